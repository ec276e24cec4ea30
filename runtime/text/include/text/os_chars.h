// Character helpers of the operating-system wrapper.
#pragma once

bool OsIsAsciiLetter(wchar_t c);
bool OsIsAsciiDigit(wchar_t c);
bool OsIsAsciiLower(wchar_t c);
bool OsIsAsciiUpper(wchar_t c);
bool OsIsWhiteSpace(wchar_t c);  // tab to carriage return, and blank

// Tests of a character by its code page 932 code (letters include the half-width katakana and
// the double-byte letters; digits and spaces include their full-width forms).
bool Cp932IsLetter(wchar_t c);
bool Cp932IsDigit(wchar_t c);
bool Cp932IsSpace(wchar_t c);
bool NeedsTwoBytesInCp932(wchar_t c);

wchar_t OsKatakanaToHiragana(wchar_t c);  // U+30A1-U+30F6 minus 0x60
wchar_t OsHiraganaToKatakana(wchar_t c);  // U+3041-U+3093 plus 0x60
wchar_t OsToUpperChar(wchar_t c);         // by the C runtime's class test
wchar_t OsToLowerChar(wchar_t c);

// Latin-1 U+00A1-U+00FF, U+2000-U+214F, U+2190-U+245F, U+25A0-U+275F, U+3001-U+303F,
// U+309B-U+309F, U+30FB-U+30FF, U+4EDD, and the full-width symbols.
bool IsSymbolChar(wchar_t c);
bool IsLetterOrHalfKatakana(wchar_t c);
