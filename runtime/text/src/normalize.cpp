// The comparison form of names and the folded text comparison. Both run for every name lookup
// of the engine: one switch and one table lookup per unit, no allocation.
#include "text/normalize.h"

#include <array>

#include "kana_tables.h"
#include "text/kana.h"

using namespace text_detail;

namespace {

// Comparison form of U+FF00-U+FFFF by the low byte.
constexpr std::array<wchar_t, 256> MakeCompareMap() {
    std::array<wchar_t, 256> m{};
    for (int i = 0; i < 256; ++i) m[i] = static_cast<wchar_t>(0xFF00 + i);
    auto ascii = [&m](int from, int to) {
        for (int c = from; c <= to; ++c) m[c & 0xFF] = static_cast<wchar_t>(c - 0xFEE0);
    };
    // Full-width symbols, digits and letters to ASCII; ＂ ＇ ＼ ｀ keep their full-width form.
    ascii(0xFF01, 0xFF01);
    ascii(0xFF03, 0xFF06);
    ascii(0xFF08, 0xFF3B);
    ascii(0xFF3D, 0xFF3F);
    ascii(0xFF5B, 0xFF5E);
    for (int c = 0xFF41; c <= 0xFF5A; ++c) m[c & 0xFF] = static_cast<wchar_t>(c - 0xFF41 + L'A');
    // Half-width katakana and sound marks to full width; half-width punctuation stays.
    for (int c = 0xFF66; c <= 0xFF9F; ++c) m[c & 0xFF] = FullOfHalf(static_cast<wchar_t>(c));
    m[0xE5] = L'\\';  // ￥
    return m;
}
constexpr std::array<wchar_t, 256> kCompareMap = MakeCompareMap();

// One unit folded for CompareTextFolded; *pos moves past the unit (and a mark it absorbed).
wchar_t FoldAt(const wchar_t* text, int* pos, int mode) {
    wchar_t c = text[*pos];
    if (c == 0) return 0;
    if (mode & kFoldCase) c = FullWidthUpperToLower(ToLowerChar(c));
    if (mode & kFoldWidth) {
        const wchar_t pair[2] = {c, text[*pos + 1]};
        if (ToFullWidthWithMark(pair, &c)) ++*pos;
    }
    if (mode & kFoldKana) c = HiraganaToKatakana(c);
    ++*pos;
    return c;
}

}  // namespace

wchar_t NormalizeWideCharForCompare(wchar_t unit) {
    if (unit < 0x80) return NormalizeCharForCompare(unit);
    if (unit >= 0xFF00) return kCompareMap[unit & 0xFF];
    switch (unit) {
        case 0x2019: return L'\'';
        case 0x201D: return L'"';
        case 0x3000: return L' ';
        case 0x3001: return L',';
        case 0x3002: return 0xFF61;
        case 0x300C: return 0xFF62;
        case 0x300D: return 0xFF63;
        default:
            return unit;
    }
}

int NormalizeTextForCompare(wchar_t* out, const wchar_t* text) {
    int written = 0;
    for (int i = 0; text[i] != 0; ++i) {
        const wchar_t unit = text[i];
        if (unit < 0x80) {  // names are mostly ASCII: no call, no sound marks
            out[written++] = (unit >= L'a' && unit <= L'z') ? static_cast<wchar_t>(unit - 0x20) : unit;
            continue;
        }
        wchar_t n = NormalizeCharForCompare(unit);
        if (n < 0x3000 || n > 0x30FF) {  // only kana take a following sound mark
            out[written++] = n;
            continue;
        }
        const wchar_t next = text[i + 1];
        const uint8_t marks = SoundMarkFlags(n);
        if (IsVoicedMark(next)) {
            if (marks & kTakesVoiced) {
                n = static_cast<wchar_t>(n + 1);
                ++i;
            } else if (n == kKatakanaU) {
                n = kKatakanaVu;
                ++i;
            }
        } else if (IsSemiVoicedMark(next) && (marks & kTakesSemiVoiced)) {
            n = static_cast<wchar_t>(n + 2);
            ++i;
        }
        // Writing never overtakes reading (written <= i), so out may be text itself.
        out[written++] = n;
    }
    out[written] = 0;
    return written;
}

int CompareTextFolded(const wchar_t* first, const wchar_t* second, int mode) {
    if (mode < 1 || mode > 7) mode = 0;
    int i = 0, j = 0;
    while (first[i] != 0) {
        const wchar_t a = FoldAt(first, &i, mode);
        const wchar_t b = FoldAt(second, &j, mode);
        if (a != b) return a < b ? -1 : 1;
        if (b == 0) break;  // unreachable: a is not NUL
    }
    return second[j] == 0 ? 0 : -1;
}
