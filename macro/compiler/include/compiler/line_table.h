// Line tables and the source cursor.
//
// A source position is the offset, in UTF-16 units, of a character from the start of a module's
// source text. A LineTable holds the positions of the line starts (entry 0 is 0; every line
// feed at p adds p + 1) and maps positions to 1-based lines and columns. Carriage returns are
// ordinary characters for the table.
//
// The source cursor reads the text of the current parse (g_parseContext) for the scanner.
#pragma once

#include <cstdint>

#include "compiler/parse_tree.h"
#include "text/normalize.h"

struct TokenValue;

// Builds the table of the text (up to its NUL) into the root node; 0 after recording row 61.
int BuildLineTable(ParseNode* root, const wchar_t* text);
// Hands the root's table over (the root forgets it).
uint32_t* TakeLineTable(ParseNode* root);
uint32_t GetLineCount(const ParseNode* root);
void FreeLineTable(uint32_t* table);  // null is allowed

// Line and column of a position (both 0 when there is no table or no entry fits).
void OffsetToLineColumn(const uint32_t* table, uint32_t count, uint32_t position, uint32_t* line,
                        uint32_t* column);

// The image: u32 count, then the entries, little-endian. With a null buffer only the size.
uint32_t WriteLineTable(uint8_t* buffer, uint32_t count, const uint32_t* table);
// Reads an image of `size` bytes: a new heap copy of the entries (free it with FreeLineTable).
// A count that does not fit the image raises the format error (SCODE 0x800A0141); a failing
// allocation raises the memory exception.
void ReadLineTable(uint32_t* count, uint32_t** table, const uint8_t* image, uint32_t size);

// ---- Source cursor (on g_parseContext) ------------------------------------------------------

// The scanner reads every character through these: the small ones are inline.
void SetSourceCursor(const wchar_t* text);

// 0 at the end of the text; CR and FF are skipped.
inline wchar_t NextSourceChar() {
    ParseContext* ctx = g_parseContext;
    for (;;) {
        // Past the end the cursor stays put, so that giving a character back still works.
        if (ctx->sourceEnd && ctx->sourceCurrent > ctx->sourceEnd) return 0;
        const wchar_t c = *ctx->sourceCurrent++;
        if (c == 0 || c == 0x1A) {
            ctx->sourceEnd = ctx->sourceCurrent - 1;
            return 0;
        }
        if (c == L'\r' || c == L'\f') continue;
        return c;
    }
}

inline void UngetSourceChar() { --g_parseContext->sourceCurrent; }

// The first character that is no blank (as written). Every token starts here, so an ASCII
// character is told without its comparison form: only a space is an ASCII blank there.
inline wchar_t NextNonBlankChar() {
    for (;;) {
        const wchar_t c = NextSourceChar();
        if (c == L' ' || c == L'\t') continue;
        if (c < 0x80 || NormalizeWideCharForCompare(c) != L' ') return c;
    }
}

// The position of the character read last.
inline uint32_t SourceOffset() {
    const ParseContext* ctx = g_parseContext;
    return static_cast<uint32_t>(ctx->sourceCurrent - ctx->sourceStart) - 1;
}

// The character i places after the current one.
inline const wchar_t* SourceCharAt(int32_t i) { return g_parseContext->sourceCurrent + i; }

inline void SetSourcePosition(const wchar_t* address) { g_parseContext->sourceCurrent = address; }

// ---- Names and number literals for the scanner ----------------------------------------------

int IsEngineObjectName(const wchar_t* name);
int IsHostObjectName(const wchar_t* name);
// 1 for a name (comparison form and its NameHash) of the host's objects, 0 for one of the
// engine's (asked in that order), -1 for neither; in line, as the scanner asks it for nearly
// every name it reads.
extern const bool g_engineNamesBound;
inline int ObjectNameOriginOf(const wchar_t* normalizedName, uint32_t hash) {
    if (g_compilerHooks.isHostObjectName && g_compilerHooks.isHostObjectName(normalizedName, hash)) return 1;
    if (g_engineNamesBound && g_compilerHooks.isEngineObjectName &&
        g_compilerHooks.isEngineObjectName(normalizedName, hash))
        return 0;
    return -1;
}

// Scans a number from text into the token value (code 258): answers the characters used, or 0
// (after recording the number scanner's row when it rejected the text).
uint32_t ScanNumberLiteral(const wchar_t* text, TokenValue* value);
// Reads hexadecimal digits from the cursor into the current token: 260, or 0 after row 146.
int32_t ScanHexLiteral();
// The next ScanNumberLiteral reads a decimal.
void RequestDecimalLiteral();
