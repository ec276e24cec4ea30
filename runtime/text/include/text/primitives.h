// The primitive routines on narrow (code page 932) and wide (UTF-16) texts that the tools use
// instead of a runtime's own. Narrow routines that look at characters step by code page 932
// character, so that a trail byte (the 5C of 表 or ソ, or an ASCII letter) is never taken for a
// character of its own; wide routines work on 16-bit units.
#pragma once

#include <cstddef>

// --- narrow ---------------------------------------------------------------------------------
int NarrowTextLength(const char* text);
char* CopyNarrowText(char* dest, const char* src);                 // returns dest
char* CopyNarrowTextN(char* dest, const char* src, int n);         // at most n bytes, terminated
char* AppendNarrowText(char* dest, const char* src);
char* AppendNarrowTextN(char* dest, const char* src, int n);       // at most n bytes, terminated
int CompareNarrowText(const char* a, const char* b);               // by byte values
int CompareNarrowTextN(const char* a, const char* b, int n);
// ch is a single byte or lead << 8 | trail.
const char* FindNarrowChar(const char* text, unsigned ch);
const char* FindLastNarrowChar(const char* text, unsigned ch);
int SpanNarrowIn(const char* text, const char* set);               // bytes of leading characters in set
int SpanNarrowNotIn(const char* text, const char* set);
const char* FindNarrowCharIn(const char* text, const char* set);
char* DuplicateNarrowText(const char* text);                       // free(); null when memory is short
char* ReverseNarrowText(char* text);                               // two-byte characters stay whole
char* SetNarrowText(char* text, char value);
char* SetNarrowTextN(char* text, char value, int n);
char* LowerNarrowText(char* text);                                 // single-byte characters only
char* UpperNarrowText(char* text);
const char* NextNarrowChar(const char* p);
const char* StepNarrowChars(const char* p, int n);                 // n characters forward (not past the NUL)
const char* PrevNarrowChar(const char* start, const char* p);
const char* StepNarrowCharsBack(const char* start, const char* p, int n);
int CountNarrowChars(const char* text, int n);                     // characters within the first n bytes
const char* SkipNarrowCharsIn(const char* text, const char* set);
const char* FindNarrowSubstring(const char* text, const char* part);  // at character starts only
// Tokenise: *context keeps the position between calls (pass the text first, then null).
char* TokenizeNarrow(char* text, const char* delimiters, char** context);
int CompareNarrowTextNoCase(const char* a, const char* b);         // single-byte letters folded
int CompareNarrowTextNoCaseN(const char* a, const char* b, int n);
int CollateNarrowText(const char* a, const char* b);
size_t TransformNarrowText(char* out, const char* in, size_t size);
void* CopyNarrowBytes(void* dest, const void* src, int n);

// --- wide -----------------------------------------------------------------------------------
int WideTextLength(const wchar_t* text);
wchar_t* CopyWideText(wchar_t* dest, const wchar_t* src);
wchar_t* CopyWideTextN(wchar_t* dest, const wchar_t* src, int n);  // at most n units, terminated
wchar_t* AppendWideText(wchar_t* dest, const wchar_t* src);
wchar_t* AppendWideTextN(wchar_t* dest, const wchar_t* src, int n);
int CompareWideText(const wchar_t* a, const wchar_t* b);           // by unit values
int CompareWideTextN(const wchar_t* a, const wchar_t* b, int n);
// 0 when the first count units are equal, else the difference of the first unequal units.
int CompareWideTextCount(const wchar_t* text, const wchar_t* counted, int count);
const wchar_t* FindWideChar(const wchar_t* text, wchar_t ch);
const wchar_t* FindLastWideChar(const wchar_t* text, wchar_t ch);
int SpanWideIn(const wchar_t* text, const wchar_t* set);
int SpanWideNotIn(const wchar_t* text, const wchar_t* set);
const wchar_t* FindWideCharIn(const wchar_t* text, const wchar_t* set);
const wchar_t* FindWideCharInN(const wchar_t* text, const wchar_t* set, int n);  // among the first n units
wchar_t* DuplicateWideText(const wchar_t* text);
wchar_t* ReverseWideText(wchar_t* text);
wchar_t* SetWideText(wchar_t* text, wchar_t value);
wchar_t* SetWideTextN(wchar_t* text, wchar_t value, int n);
wchar_t* LowerWideText(wchar_t* text);
wchar_t* UpperWideText(wchar_t* text);
const wchar_t* NextWideChar(const wchar_t* p);
const wchar_t* StepWideChars(const wchar_t* p, int n);
const wchar_t* PrevWideChar(const wchar_t* start, const wchar_t* p);
const wchar_t* StepWideCharsBack(const wchar_t* start, const wchar_t* p, int n);
int CountWideChars(const wchar_t* text, int n);
const wchar_t* SkipWideCharsIn(const wchar_t* text, const wchar_t* set);
// Byte-count forms: n is halved to units.
wchar_t* AppendWideTextBytes(wchar_t* dest, const wchar_t* src, int bytes);
int CompareWideTextBytes(const wchar_t* a, const wchar_t* b, int bytes);
wchar_t* CopyWideTextBytes(wchar_t* dest, const wchar_t* src, int bytes);
wchar_t* SetWideTextBytes(wchar_t* text, wchar_t value, int bytes);
const wchar_t* FindWideSubstring(const wchar_t* text, const wchar_t* part);
wchar_t* TokenizeWide(wchar_t* text, const wchar_t* delimiters, wchar_t** context);
int CompareWideTextNoCase(const wchar_t* a, const wchar_t* b);
int CompareWideTextNoCaseN(const wchar_t* a, const wchar_t* b, int n);
int CollateWideText(const wchar_t* a, const wchar_t* b);
size_t TransformWideText(wchar_t* out, const wchar_t* in, size_t size);
wchar_t* CopyWideTextEnd(wchar_t* dest, const wchar_t* src);      // the address after the copied NUL
int WideCharSizeBytes(const wchar_t* p);                           // 2, or 0 at the NUL
// The last unit that lies whole within the first bytes bytes (0 gives the text itself).
const wchar_t* LastWholeUnitWithin(const wchar_t* text, int bytes);

// --- other helpers --------------------------------------------------------------------------
const wchar_t* SkipLeadingBlanks(const wchar_t* text);  // first non-blank unit, or null
const wchar_t* LastNonBlank(const wchar_t* text);       // last non-blank unit, or null
// Ends the text after its last non-blank unit; answers its first non-blank unit (the text itself
// when it is blank).
wchar_t* TrimBlanks(wchar_t* text);
const wchar_t* FileNamePart(const wchar_t* path);        // after the last backslash
const char* FileNamePart(const char* path);              // by code page 932 character
// Fills count blanks and writes value right-aligned in them ("-" before negative values);
// answers false, with the field all blanks, when the digits and sign do not fit.
bool FormatIntegerField(int count, wchar_t* buffer, long value);
