// Japanese character classes and the single-character conversions between half and full
// width, hiragana and katakana, upper and lower case.
#pragma once

#include <cstdint>

// Sound marks: the half-width and full-width voiced (dakuten) and semi-voiced (handakuten) marks.
inline constexpr wchar_t kHalfVoicedMark = 0xFF9E;
inline constexpr wchar_t kHalfSemiVoicedMark = 0xFF9F;
inline constexpr wchar_t kVoicedMark = 0x309B;
inline constexpr wchar_t kSemiVoicedMark = 0x309C;

inline bool IsVoicedMark(wchar_t c) { return c == kHalfVoicedMark || c == kVoicedMark; }
inline bool IsSemiVoicedMark(wchar_t c) { return c == kHalfSemiVoicedMark || c == kSemiVoicedMark; }

// Whether a full-width kana (hiragana or katakana) takes the voiced / semi-voiced mark.
bool TakesVoicedMark(wchar_t kana);
bool TakesSemiVoicedMark(wchar_t kana);

// The full-width katakana of a half-width katakana U+FF66-U+FF9D, else 0.
wchar_t FullWidthOfHalfKatakana(wchar_t c);

// Converts pair[0] to full width and, when pair[1] is a sound mark that the converted character
// takes, composes the two. *out receives the result; answers whether the mark was used.
// pair[1] is read only when pair[0] is not NUL.
bool ToFullWidthWithMark(const wchar_t* pair, wchar_t* out);

// The full-width form of the low 16 bits, with the unit that follows it in the high 16 bits
// (a half-width katakana followed by its mark gives the composed kana).
wchar_t ToFullWidthChar(uint32_t unitAndNext);

// The half-width form of one unit; a voiced or semi-voiced katakana gives two units, the base in
// the low 16 bits and the mark in the high 16 bits.
uint32_t ToHalfWidthChar(wchar_t unit);

wchar_t KatakanaToHiragana(wchar_t c);  // U+30A1-U+30F3 minus 0x60
wchar_t HiraganaToKatakana(wchar_t c);  // U+3041-U+3093 plus 0x60
wchar_t FullWidthLowerToUpper(wchar_t c);
wchar_t FullWidthUpperToLower(wchar_t c);
wchar_t ToUpperChar(wchar_t c);  // the C runtime's wide case mapping
wchar_t ToLowerChar(wchar_t c);

bool IsHiraganaChar(wchar_t c);   // U+3041-U+3093
bool IsKatakanaChar(wchar_t c);   // U+30A1-U+30F6
bool IsDigitChar(wchar_t c);      // below 256 and a digit
bool IsAsciiLetterChar(wchar_t c);
bool IsHexDigitChar(wchar_t c);
bool IsFullWidthUpperChar(wchar_t c);
bool IsFullWidthLowerChar(wchar_t c);
bool IsFullWidthDigitChar(wchar_t c);
bool IsFullWidthHexDigitChar(wchar_t c);  // Ａ-Ｆ, ａ-ｆ, ０-９
bool IsComposedKanaChar(wchar_t c);       // ガ-ド, バ-ポ, ヴ

// The C runtime's character class tests by mask (the _UPPER, _LOWER, ... bits of ctype.h).
bool IsCharOfCtype(wchar_t c, int mask);
bool IsUpperChar(wchar_t c);
bool IsLowerChar(wchar_t c);
bool IsCtypeDigitChar(wchar_t c);
bool IsBlankChar(wchar_t c);
bool IsPunctuationChar(wchar_t c);  // only below 256 and U+FF60-U+FF9F
bool IsControlChar(wchar_t c);
bool IsCtypeHexDigitChar(wchar_t c);
bool IsPrintableChar(wchar_t c);
bool IsGraphicChar(wchar_t c);
bool IsAsciiChar(wchar_t c);             // below 128
bool IsAsciiOrUnderscoreChar(wchar_t c); // ASCII or "_"
bool IsAlnumBelow256Char(wchar_t c);     // letter or digit below 256
bool IsCp932LeadByte(unsigned char b);

// Character classes of IsCharInClasses (a bit set).
enum : uint32_t {
    kClassControl = 0x1,         // below U+0020
    kClassSpaceSymbols = 0x2,    // U+0020-U+002F
    kClassDigits = 0x4,
    kClassColonToAt = 0x8,       // U+003A-U+0040
    kClassUpper = 0x10,
    kClassBracketToGrave = 0x20, // U+005B-U+0060
    kClassLower = 0x40,
    kClassBraceToTilde = 0x80,   // U+007B-U+007E
    kClassFullSymbols1 = 0x200,  // U+FF01-U+FF0F
    kClassFullDigits = 0x400,
    kClassFullSymbols2 = 0x800,  // U+FF1A-U+FF20
    kClassFullUpper = 0x1000,
    kClassFullSymbols3 = 0x2000, // U+FF3B-U+FF40
    kClassFullLower = 0x4000,
    kClassFullSymbols4 = 0x8000, // U+FF5B-U+FF5E
    kClassHalfPunctuation = 0x10000,  // U+FF61-U+FF65
    kClassHalfKatakana = 0x20000,     // U+FF66-U+FF9D
    kClassHalfSoundMarks = 0x40000,   // U+FF9E-U+FF9F
};
bool IsCharInClasses(wchar_t c, uint32_t classes);

// Half-width sound marks: ｶ-ﾄ take the voiced mark, ﾊ-ﾎ both.
bool HalfTakesVoicedMark(wchar_t c);
bool HalfTakesSemiVoicedMark(wchar_t c);
bool HalfPairComposes(wchar_t c, wchar_t mark);

// ConvertTextForm flags; conversions run in the order case, width, kana.
enum : int {
    kFormUpper = 1,
    kFormLower = 2,
    kFormFullWidth = 4,
    kFormHalfWidth = 8,
    kFormKatakana = 0x10,  // hiragana to katakana
    kFormHiragana = 0x20,  // katakana to hiragana
};
// Converts in by flags into out (outSize units with the NUL) and answers the result's length;
// refuses (0, out untouched) flags without any of the six bits, with both bits of a pair, and a
// result that does not fit. Flags 0 copy the text.
int ConvertTextForm(wchar_t* out, const wchar_t* in, int outSize, int flags);
