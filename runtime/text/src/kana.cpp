// Japanese character classes and single-character width, kana and case conversions.
#include "text/kana.h"

#include <ctype.h>
#include <wctype.h>

#include "kana_tables.h"
#include "text/normalize.h"

using namespace text_detail;

namespace {

// Half-width forms of the katakana U+30A1-U+30F6: the base in the low half, a sound mark (or 0)
// in the high half. Built from the inverse of the half-to-full table and the sound-mark table.
struct HalfKatakanaTable {
    // Indexed by the code unit less 0x30A1. After the constructor each entry is nonzero, so
    // ToHalfWidthChar needs no check for a missing form.
    uint32_t forms[0x30F6 - 0x30A1 + 1]{};
    constexpr HalfKatakanaTable() {
        for (int h = 0xFF66; h <= 0xFF9D; ++h) {
            const wchar_t k = FullOfHalf(static_cast<wchar_t>(h));
            if (k <= 0x30F6) forms[k - 0x30A1] = h;  // ｰ is the prolonged mark U+30FC
        }
        // The voiced and semi-voiced kana have no half-width unit of their own and are derived
        // from the plain kana one or two places before. ガ (0x30AC) follows カ, which takes the
        // voiced mark, and becomes ｶ with ﾞ; パ (0x30D1) is two after ハ and becomes ﾊ with ﾟ. The
        // plain forms must already be filled in by the first loop.
        for (int k = 0x30A1; k <= 0x30F6; ++k) {
            uint32_t& f = forms[k - 0x30A1];
            if (f != 0) continue;
            const uint8_t prev = SoundMarkFlags(static_cast<wchar_t>(k - 1));
            const uint8_t prev2 = SoundMarkFlags(static_cast<wchar_t>(k - 2));
            if (prev & kTakesVoiced)
                f = forms[k - 1 - 0x30A1] | (uint32_t{kHalfVoicedMark} << 16);
            else if (prev2 & kTakesSemiVoiced)
                f = forms[k - 2 - 0x30A1] | (uint32_t{kHalfSemiVoicedMark} << 16);
        }
        // Kana without a half-width form borrow that of a related kana, so converting them back to
        // full width does not restore the original.
        auto set = [this](int k, int from) { forms[k - 0x30A1] = forms[from - 0x30A1]; };
        // ヴ is set by hand because it is not the code point after ウ, which is the rule that the
        // sound-mark flags describe.
        forms[kKatakanaVu - 0x30A1] = forms[kKatakanaU - 0x30A1] | (uint32_t{kHalfVoicedMark} << 16);
        set(0x30EE, 0x30EF);  // ヮ → ﾜ
        set(0x30F0, 0x30A4);  // ヰ → ｲ
        set(0x30F1, 0x30A8);  // ヱ → ｴ
        set(0x30F5, 0x30AB);  // ヵ → ｶ
        set(0x30F6, 0x30B1);  // ヶ → ｹ
    }
};
constexpr HalfKatakanaTable kHalfKatakana;

// The full-width map of one unit (ASCII, half-width punctuation, katakana and marks).
wchar_t FullWidthMap(wchar_t c) {
    // These five do not follow the constant offset used below: a space plus 0xFEE0 would give
    // 0xFF00, not the ideographic space 0x3000. They must be caught before the range test, which
    // would take the quotes and the backslash.
    switch (c) {
        case 0x20: return 0x3000;
        case 0x22: return 0x201D;
        case 0x27: return 0x2019;
        case 0x5C: return 0xFFE5;
        case 0x7E: return 0xFFE3;
        default: break;
    }
    // For example, A (0x41) becomes Ａ (0xFF21).
    if (c >= 0x21 && c <= 0x7D) return static_cast<wchar_t>(c + 0xFEE0);
    if (const wchar_t f = FullOfHalf(c)) return f;
    return c;
}

}  // namespace

bool TakesVoicedMark(wchar_t kana) { return (SoundMarkFlags(kana) & kTakesVoiced) != 0; }
bool TakesSemiVoicedMark(wchar_t kana) { return (SoundMarkFlags(kana) & kTakesSemiVoiced) != 0; }

// Narrower than FullOfHalf: half-width punctuation and the two sound marks give 0, so the result
// also serves as the test for a half-width kana.
wchar_t FullWidthOfHalfKatakana(wchar_t c) {
    return (c >= 0xFF66 && c <= 0xFF9D) ? FullOfHalf(c) : 0;
}

// Maps the first unit and joins it with a following sound mark where the kana takes one. True
// tells the caller to step over two units instead of one. The kana is widened first, so ｶ, カ and か
// can all take a mark.
bool ToFullWidthWithMark(const wchar_t* pair, wchar_t* out) {
    const wchar_t c = FullWidthMap(pair[0]);
    *out = c;
    // Tested before pair[1] is read, so a pointer at a terminator does not lead to a read past it.
    if (pair[0] == 0) return false;
    const wchar_t mark = pair[1];
    if (IsVoicedMark(mark)) {
        // The voiced form is the next code point, カ (0x30AB) to ガ (0x30AC). The semi-voiced form
        // below is two further, ハ (0x30CF) to パ (0x30D1).
        if (TakesVoicedMark(c)) {
            *out = static_cast<wchar_t>(c + 1);
            return true;
        }
        if (c == kKatakanaU) {
            *out = kKatakanaVu;
            return true;
        }
    } else if (IsSemiVoicedMark(mark) && TakesSemiVoicedMark(c)) {
        *out = static_cast<wchar_t>(c + 2);
        return true;
    }
    return false;
}

// The low 16 bits are the unit and the high 16 bits the unit after it. The result does not tell
// whether the mark was absorbed; a caller that walks a text needs ToFullWidthWithMark for that.
wchar_t ToFullWidthChar(uint32_t unitAndNext) {
    const wchar_t pair[3] = {static_cast<wchar_t>(unitAndNext & 0xFFFF),
                             static_cast<wchar_t>(unitAndNext >> 16), 0};
    // Two units and a NUL are enough for normal, since composing never lengthens the text. If the
    // kana does not take the mark, normal[0] is the full-width kana alone.
    if (FullWidthOfHalfKatakana(pair[0]) && (IsVoicedMark(pair[1]) || IsSemiVoicedMark(pair[1]))) {
        // The comparison form composes a half-width kana with its mark.
        wchar_t normal[3];
        NormalizeTextForCompare(normal, pair);
        return normal[0];
    }
    return FullWidthMap(pair[0]);
}

// The second unit of the result, if there is one, is in the high 16 bits: ガ gives 0xFF9EFF76, that
// is ｶ followed by ﾞ. A caller must write the low half first and the high half only when it is
// nonzero.
uint32_t ToHalfWidthChar(wchar_t c) {
    // These units either lie outside the two ranges below or do not keep the constant offset. They
    // undo the special cases of FullWidthMap and cover the punctuation and marks of the half-width
    // block.
    switch (c) {
        case 0x2019: return L'\'';
        case 0x201D: return L'"';
        case 0x3000: return L' ';
        case 0x3001: return 0xFF64;
        case 0x3002: return 0xFF61;
        case 0x300C: return 0xFF62;
        case 0x300D: return 0xFF63;
        case 0x309B: return kHalfVoicedMark;
        case 0x309C: return kHalfSemiVoicedMark;
        case 0x30FB: return 0xFF65;
        case 0x30FC: return 0xFF70;
        case 0xFFE3: return L'~';
        case 0xFFE5: return L'\\';
        default: break;
    }
    if (c >= 0x30A1 && c <= 0x30F6) return kHalfKatakana.forms[c - 0x30A1];
    if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0u;
    return c;
}

// The range stops at ン (0x30F3), the counterpart of the last hiragana that HiraganaToKatakana
// accepts. ヴ, ヵ and ヶ therefore stay katakana.
wchar_t KatakanaToHiragana(wchar_t c) {
    return (c >= 0x30A1 && c <= 0x30F3) ? static_cast<wchar_t>(c - 0x60) : c;
}
wchar_t HiraganaToKatakana(wchar_t c) {
    return (c >= 0x3041 && c <= 0x3093) ? static_cast<wchar_t>(c + 0x60) : c;
}
wchar_t FullWidthLowerToUpper(wchar_t c) { return IsFullWidthLowerChar(c) ? static_cast<wchar_t>(c - 0x20) : c; }
wchar_t FullWidthUpperToLower(wchar_t c) { return IsFullWidthUpperChar(c) ? static_cast<wchar_t>(c + 0x20) : c; }
wchar_t ToUpperChar(wchar_t c) { return static_cast<wchar_t>(towupper(c)); }
wchar_t ToLowerChar(wchar_t c) { return static_cast<wchar_t>(towlower(c)); }

bool IsHiraganaChar(wchar_t c) { return c >= 0x3041 && c <= 0x3093; }
bool IsKatakanaChar(wchar_t c) { return c >= 0x30A1 && c <= 0x30F6; }
bool IsDigitChar(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsAsciiLetterChar(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
bool IsHexDigitChar(wchar_t c) {
    return IsDigitChar(c) || (c >= L'A' && c <= L'F') || (c >= L'a' && c <= L'f');
}
bool IsFullWidthUpperChar(wchar_t c) { return c >= 0xFF21 && c <= 0xFF3A; }
bool IsFullWidthLowerChar(wchar_t c) { return c >= 0xFF41 && c <= 0xFF5A; }
bool IsFullWidthDigitChar(wchar_t c) { return c >= 0xFF10 && c <= 0xFF19; }
bool IsFullWidthHexDigitChar(wchar_t c) {
    return IsFullWidthDigitChar(c) || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
}
// True for a kana that already contains its sound mark. ッ (0x30C3) lies inside the first range but
// is rejected, because the unit before it, ヂ, takes no mark.
bool IsComposedKanaChar(wchar_t c) {
    if (c == kKatakanaVu) return true;
    if (c >= 0x30AC && c <= 0x30C9) return TakesVoicedMark(static_cast<wchar_t>(c - 1));  // ガ-ド
    if (c >= 0x30D0 && c <= 0x30DD) {  // バ-ポ
        // From ハ on the kana come in threes, plain, voiced and semi-voiced: バ gives 1, パ gives 2
        // and ヒ (0x30D2) gives 0.
        const int k = (c - 0x30CF) % 3;
        return k != 0;
    }
    return false;
}

bool IsCharOfCtype(wchar_t c, int mask) { return iswctype(c, static_cast<wctype_t>(mask)) != 0; }
bool IsUpperChar(wchar_t c) { return IsCharOfCtype(c, _UPPER); }
bool IsLowerChar(wchar_t c) { return IsCharOfCtype(c, _LOWER); }
bool IsCtypeDigitChar(wchar_t c) { return IsCharOfCtype(c, _DIGIT); }
bool IsBlankChar(wchar_t c) { return IsCharOfCtype(c, _SPACE); }
// The range limit leaves out the full-width and ideographic punctuation that the runtime's table
// may class as punctuation.
bool IsPunctuationChar(wchar_t c) {
    return (c < 256 || (c >= 0xFF60 && c <= 0xFF9F)) && IsCharOfCtype(c, _PUNCT);
}
bool IsControlChar(wchar_t c) { return IsCharOfCtype(c, _CONTROL); }
bool IsCtypeHexDigitChar(wchar_t c) { return IsCharOfCtype(c, _HEX); }
// The mask is that of IsGraphicChar plus _BLANK, which is what lets a space pass here.
bool IsPrintableChar(wchar_t c) { return IsCharOfCtype(c, _BLANK | _PUNCT | _ALPHA | _DIGIT); }
bool IsGraphicChar(wchar_t c) { return IsCharOfCtype(c, _PUNCT | _ALPHA | _DIGIT); }
bool IsAsciiChar(wchar_t c) { return c < 0x80; }
bool IsAsciiOrUnderscoreChar(wchar_t c) { return c < 0x80 || c == L'_'; }
bool IsAlnumBelow256Char(wchar_t c) { return c < 256 && IsCharOfCtype(c, _ALPHA | _DIGIT); }
// The gap between the two ranges holds the single-byte half-width katakana.
bool IsCp932LeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The classes are bits that may be combined, and one matching range is enough. A unit outside the
// table, such as U+007F or a full-width kana, belongs to no class.
bool IsCharInClasses(wchar_t c, uint32_t classes) {
    struct Range {
        uint32_t bit;
        wchar_t from, to;
    };
    static constexpr Range kRanges[] = {
        {kClassControl, 0x0000, 0x001F},        {kClassSpaceSymbols, 0x0020, 0x002F},
        {kClassDigits, 0x0030, 0x0039},         {kClassColonToAt, 0x003A, 0x0040},
        {kClassUpper, 0x0041, 0x005A},          {kClassBracketToGrave, 0x005B, 0x0060},
        {kClassLower, 0x0061, 0x007A},          {kClassBraceToTilde, 0x007B, 0x007E},
        {kClassFullSymbols1, 0xFF01, 0xFF0F},   {kClassFullDigits, 0xFF10, 0xFF19},
        {kClassFullSymbols2, 0xFF1A, 0xFF20},   {kClassFullUpper, 0xFF21, 0xFF3A},
        {kClassFullSymbols3, 0xFF3B, 0xFF40},   {kClassFullLower, 0xFF41, 0xFF5A},
        {kClassFullSymbols4, 0xFF5B, 0xFF5E},   {kClassHalfPunctuation, 0xFF61, 0xFF65},
        {kClassHalfKatakana, 0xFF66, 0xFF9D},   {kClassHalfSoundMarks, 0xFF9E, 0xFF9F},
    };
    for (const Range& r : kRanges)
        if ((classes & r.bit) && c >= r.from && c <= r.to) return true;
    return false;
}

// The units from ｶ to ﾄ take the voiced mark only, while ﾊ to ﾎ take either mark.
bool HalfTakesVoicedMark(wchar_t c) { return (c >= 0xFF76 && c <= 0xFF84) || HalfTakesSemiVoicedMark(c); }
bool HalfTakesSemiVoicedMark(wchar_t c) { return c >= 0xFF8A && c <= 0xFF8E; }
bool HalfPairComposes(wchar_t c, wchar_t mark) {
    if (mark == kHalfVoicedMark) return HalfTakesVoicedMark(c);
    if (mark == kHalfSemiVoicedMark) return HalfTakesSemiVoicedMark(c);
    return false;
}
