// Name hashing and normalised comparison of names.
#include "runtime/name_hash.h"

#include <cstring>
#include <cwchar>

#include "runtime/heap.h"
#include "text/normalize.h"

namespace {

template <typename StopAt>
uint32_t HashUnits(const wchar_t* text, StopAt stop) {
    // Four byte sums, one per position modulo 4, kept in whole registers and cut to bytes at
    // the end (byte stores read back as a word would stall every call).
    // Four units a round, each sum in a register of its own.
    uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    uint32_t length = 0;
    for (;;) {
        if (stop(text[length])) break;
        s0 += text[length++] & 0xFF;
        if (stop(text[length])) break;
        s1 += text[length++] & 0xFF;
        if (stop(text[length])) break;
        s2 += text[length++] & 0xFF;
        if (stop(text[length])) break;
        s3 += text[length++] & 0xFF;
    }
    return NameHashOfSums(s0, s1, s2, s3, length);
}

// Compares n units of two texts: negative, 0 or positive.
int CompareUnits(const wchar_t* a, const wchar_t* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

}  // namespace

uint32_t NameHash(const wchar_t* text) {
    return HashUnits(text, [](wchar_t c) { return c == 0; });
}

uint32_t NameHashTo28(const wchar_t* text) {
    return HashUnits(text, [](wchar_t c) { return c == 0 || c == 0x1C; });
}

NormalizedName::NormalizedName(const wchar_t* units, uint32_t count) : text_(fixed_), length_(0) {
    if (count == 0 || !units) {
        fixed_[0] = L'\0';
        hash_ = 0;
        return;
    }
    // Names are short: a fixed buffer holds them; a long text (a big key) goes to the heap
    // instead of a stack buffer sized from the text.
    wchar_t* source = const_cast<wchar_t*>(units);
    if (count > kFixedUnits) text_ = static_cast<wchar_t*>(AllocRuntimeBlock(2 * static_cast<size_t>(count)));
    // The units carry their NUL at count - 1; normalisation never lengthens a text.
    if (units[count - 1] != L'\0') {
        std::memcpy(text_, units, 2 * static_cast<size_t>(count - 1));
        text_[count - 1] = L'\0';
        source = text_;
    }
    // An ASCII name (nearly every name) is upper-cased and hashed in one pass; the first unit
    // from U+0080 on sends the whole text through the full comparison form.
    uint32_t sums[4] = {0, 0, 0, 0};
    for (uint32_t i = 0;; ++i) {
        wchar_t unit = source[i];
        if (unit >= 0x80) break;
        if (unit >= L'a' && unit <= L'z') unit = static_cast<wchar_t>(unit - 0x20);
        text_[i] = unit;
        if (unit == 0) {
            length_ = i;
            hash_ = NameHashOfSums(sums[0], sums[1], sums[2], sums[3], i);
            return;
        }
        sums[i & 3] += unit & 0xFF;
    }
    length_ = static_cast<uint32_t>(NormalizeTextForCompare(text_, source));
    hashed_ = false;  // measured only if asked
}

NormalizedName::NormalizedName(const wchar_t* text)
    : NormalizedName(text, text ? static_cast<uint32_t>(std::wcslen(text)) + 1 : 0) {}

NormalizedName::~NormalizedName() {
    if (text_ != fixed_) FreeRuntimeBlock(text_);
}


uint32_t HashCountedText(const wchar_t* units, uint32_t count) { return NormalizedName(units, count).hash(); }

int CompareCountedTexts(const CountedText* a, const CountedText* b, uint32_t flags) {
    const wchar_t* left = a->units;
    const wchar_t* right = b->units;
    uint32_t count = a->count;
    NormalizedName normalA((flags & kCompareNormalizeA) ? a->units : nullptr, (flags & kCompareNormalizeA) ? a->count : 0);
    NormalizedName normalB((flags & kCompareNormalizeB) ? b->units : nullptr, (flags & kCompareNormalizeB) ? b->count : 0);
    if (flags & kCompareNormalizeA) {
        left = normalA.text();
        count = normalA.length() + 1;
    }
    if (flags & kCompareNormalizeB) right = normalB.text();
    // Compare a's units with b's for a's count, the NUL included; stop at b's end.
    const uint32_t rightCount = (flags & kCompareNormalizeB) ? normalB.length() + 1 : b->count;
    if (rightCount < count) {
        const int c = CompareUnits(left, right, rightCount);
        return c ? c : 1;
    }
    return CompareUnits(left, right, count);
}

int CompareTextWithNormalized(const CountedText* a, const wchar_t* normalizedB) {
    NormalizedName normal(a->units, a->count);
    const uint32_t n = normal.length() + 1;
    for (uint32_t i = 0; i < n; ++i) {
        if (normal.text()[i] != normalizedB[i]) return normal.text()[i] < normalizedB[i] ? -1 : 1;
        if (normalizedB[i] == 0) return 0;
    }
    return 0;
}

int CompareWideWithCountedText(const wchar_t* normalizedA, const CountedText* b) {
    NormalizedName normal(b->units, b->count);
    const uint32_t n = normal.length() + 1;
    for (uint32_t i = 0; i < n; ++i) {
        if (normalizedA[i] != normal.text()[i]) return normalizedA[i] < normal.text()[i] ? -1 : 1;
        if (normalizedA[i] == 0) return 0;
    }
    return 0;
}
