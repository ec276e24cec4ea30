// The eight folding functions of LIKE, chosen by compare-mode bits 0-2 (case, width, kana).
#include "macro/like_pattern.h"

#include "text/kana.h"

namespace {

wchar_t FoldCase(wchar_t c) { return FullWidthLowerToUpper(ToUpperChar(c)); }

// Width folding: everything to half width. A hiragana character keeps being hiragana (its
// half-width katakana base goes back to full-width hiragana), so that only the voiced mark that
// half width splits off stays a unit of its own.
int FoldWidth(wchar_t c, wchar_t out[2]) {
    uint32_t half;
    if (IsHiraganaChar(c)) {
        half = ToHalfWidthChar(HiraganaToKatakana(c));
        out[0] = KatakanaToHiragana(ToFullWidthChar(half & 0xFFFF));
    } else {
        half = ToHalfWidthChar(c);
        out[0] = static_cast<wchar_t>(half & 0xFFFF);
    }
    out[1] = static_cast<wchar_t>(half >> 16);
    return out[1] != 0 ? 2 : 1;
}

}  // namespace

int FoldLikeChar(wchar_t c, uint32_t mode, wchar_t out[2]) {
    // ASCII has no width or kana forms; only its case folds.
    if (c < 0x80) {
        out[0] = (mode & kLikeIgnoreCase) && c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 0x20) : c;
        return 1;
    }
    if (mode & kLikeIgnoreKana) c = HiraganaToKatakana(c);
    if (mode & kLikeIgnoreCase) c = FoldCase(c);
    if (mode & kLikeIgnoreWidth) return FoldWidth(c, out);
    out[0] = c;
    return 1;
}
