// Conversion of a whole text by case, width and kana flags.
#include <string>

#include "text/kana.h"

namespace {

constexpr int kAllForms = kFormUpper | kFormLower | kFormFullWidth | kFormHalfWidth | kFormKatakana | kFormHiragana;

bool BothOfPair(int flags, int a, int b) { return (flags & a) && (flags & b); }

}  // namespace

int ConvertTextForm(wchar_t* out, const wchar_t* in, int outSize, int flags) {
    // Flags of 0 give a plain copy. Nonzero flags that name none of the six forms are refused with
    // 0, and out stays untouched.
    if (flags != 0 && (flags & kAllForms) == 0) return 0;
    if (BothOfPair(flags, kFormUpper, kFormLower) || BothOfPair(flags, kFormFullWidth, kFormHalfWidth) ||
        BothOfPair(flags, kFormKatakana, kFormHiragana))
        return 0;

    std::wstring text(in);
    for (wchar_t& c : text) {
        if (flags & kFormUpper) c = FullWidthLowerToUpper(ToUpperChar(c));
        if (flags & kFormLower) c = FullWidthUpperToLower(ToLowerChar(c));
    }
    // Width comes before kana because the kana maps know only full-width katakana: with the
    // full-width and hiragana flags ｶ becomes カ here and か below. In the other order it would stop
    // at カ.
    if (flags & (kFormFullWidth | kFormHalfWidth)) {
        std::wstring converted;
        converted.reserve(text.size() * 2);
        for (size_t i = 0; i < text.size(); ++i) {
            if (flags & kFormFullWidth) {
                wchar_t c;
                // A true result means that the next unit was a sound mark now held in c, so it is
                // skipped. At the last character the next unit is the NUL of c_str().
                if (ToFullWidthWithMark(text.c_str() + i, &c)) ++i;
                converted += c;
            } else {
                const uint32_t half = ToHalfWidthChar(text[i]);
                converted += static_cast<wchar_t>(half & 0xFFFF);
                if (half >> 16) converted += static_cast<wchar_t>(half >> 16);
            }
        }
        text.swap(converted);
    }
    for (wchar_t& c : text) {
        if (flags & kFormKatakana) c = HiraganaToKatakana(c);
        if (flags & kFormHiragana) c = KatakanaToHiragana(c);
    }

    // The NUL needs a place too: three units fit an outSize of 4 but not of 3.
    if (outSize <= 0 || text.size() >= static_cast<size_t>(outSize)) return 0;
    text.copy(out, text.size());
    out[text.size()] = 0;
    return static_cast<int>(text.size());
}
