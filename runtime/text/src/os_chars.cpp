/*
 * Classifies and maps single UTF-16 units, partly by what they become in code page 932. The Cp932
 * tests first convert the unit to bytes: one byte is judged by its value, two bytes by the Windows
 * character type or, for the space, by the exact pair. A unit that the code page cannot hold
 * belongs to none of these classes. The other functions work from fixed ranges or the C runtime's
 * wide character functions.
 */
#include "text/os_chars.h"

#include <windows.h>

#include <wctype.h>

#include "codepage/cp932.h"

namespace {

// The code page 932 bytes of one character: 0 when it has none, else 1 or 2.
int Cp932Bytes(wchar_t c, unsigned char* bytes) {
    char out[4];
    const int n = Cp932FromWideExact(&c, 1, out, sizeof out);
    if (n > 0) {
        bytes[0] = static_cast<unsigned char>(out[0]);
        bytes[1] = n > 1 ? static_cast<unsigned char>(out[1]) : 0;
    }
    return n;
}

// A failed query gives no type bits, so the callers' tests come out false.
WORD CharType(wchar_t c) {
    WORD type = 0;
    return GetStringTypeW(CT_CTYPE1, &c, 1, &type) ? type : 0;
}

}  // namespace

bool OsIsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
bool OsIsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool OsIsAsciiLower(wchar_t c) { return c >= L'a' && c <= L'z'; }
bool OsIsAsciiUpper(wchar_t c) { return c >= L'A' && c <= L'Z'; }
bool OsIsWhiteSpace(wchar_t c) { return (c >= 0x09 && c <= 0x0D) || c == L' '; }

bool Cp932IsLetter(wchar_t c) {
    unsigned char b[2];
    const int n = Cp932Bytes(c, b);
    // Bytes 0xA6 to 0xDF are the half-width katakana with their two sound marks, and they count as
    // letters.
    if (n == 1) return OsIsAsciiLetter(b[0]) || (b[0] >= 0xA6 && b[0] <= 0xDF);
    return n == 2 && (CharType(c) & C1_ALPHA) != 0;
}
bool Cp932IsDigit(wchar_t c) {
    unsigned char b[2];
    const int n = Cp932Bytes(c, b);
    if (n == 1) return OsIsAsciiDigit(b[0]);
    return n == 2 && (CharType(c) & C1_DIGIT) != 0;
}
bool Cp932IsSpace(wchar_t c) {
    unsigned char b[2];
    const int n = Cp932Bytes(c, b);
    if (n == 1) return OsIsWhiteSpace(b[0]);
    return n == 2 && b[0] == 0x81 && b[1] == 0x40;  // the ideographic space
}
bool NeedsTwoBytesInCp932(wchar_t c) {
    unsigned char b[2];
    return Cp932Bytes(c, b) == 2;
}

// This range reaches ヶ, further than the reverse map: ヴ (0x30F4) becomes U+3094, which
// OsHiraganaToKatakana leaves as it is.
wchar_t OsKatakanaToHiragana(wchar_t c) { return (c >= 0x30A1 && c <= 0x30F6) ? static_cast<wchar_t>(c - 0x60) : c; }
wchar_t OsHiraganaToKatakana(wchar_t c) { return (c >= 0x3041 && c <= 0x3093) ? static_cast<wchar_t>(c + 0x60) : c; }
wchar_t OsToUpperChar(wchar_t c) { return iswlower(c) ? static_cast<wchar_t>(towupper(c)) : c; }
wchar_t OsToLowerChar(wchar_t c) { return iswupper(c) ? static_cast<wchar_t>(towlower(c)) : c; }

// The ranges include both ends. ASCII and half-width punctuation are not in the table and give
// false.
bool IsSymbolChar(wchar_t c) {
    struct Range {
        wchar_t from, to;
    };
    static constexpr Range kSymbols[] = {
        {0x00A1, 0x00FF}, {0x2000, 0x214F}, {0x2190, 0x245F}, {0x25A0, 0x275F}, {0x3001, 0x303F},
        {0x309B, 0x309F}, {0x30FB, 0x30FF}, {0x4EDD, 0x4EDD}, {0xFF01, 0xFF0F}, {0xFF1A, 0xFF20},
        {0xFF3B, 0xFF40}, {0xFF5B, 0xFF5F}, {0xFFE0, 0xFFE5},
    };
    for (const Range& r : kSymbols)
        if (c >= r.from && c <= r.to) return true;
    return false;
}
bool IsLetterOrHalfKatakana(wchar_t c) { return iswalpha(c) || (c >= 0xFF66 && c <= 0xFF9F); }
