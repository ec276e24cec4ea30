// Names are compared in a normalised form (case and width folded, half-width kana composed)
// and found by a 32-bit hash of that form: byte k of the hash sums, modulo 256, the low bytes
// of the units at positions k, k + 4, ...; the length in units is then added to the word.
#pragma once

#include <cstdint>

#include "runtime/counted_text.h"

// The hash word of the four byte sums (one per position modulo 4) and the length.
constexpr uint32_t NameHashOfSums(uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3, uint32_t length) {
    return ((s0 & 0xFF) | (s1 & 0xFF) << 8 | (s2 & 0xFF) << 16 | (s3 & 0xFF) << 24) + length;
}
// NameHash of `length` units of a text in comparison form.
// (The sums are four scalars, not an array: a caller that has it in line keeps them in
// registers and needs no aligned stack slot for them.)
constexpr uint32_t NameHashOfUnits(const wchar_t* text, uint32_t length) {
    uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t unit = static_cast<uint32_t>(text[i]) & 0xFF;
        switch (i & 3) {
        case 0: s0 += unit; break;
        case 1: s1 += unit; break;
        case 2: s2 += unit; break;
        default: s3 += unit; break;
        }
    }
    return NameHashOfSums(s0, s1, s2, s3, length);
}

uint32_t NameHash(const wchar_t* text);
uint32_t NameHashTo28(const wchar_t* text);  // stops also at the unit 0x1C
uint32_t HashCountedText(const wchar_t* units, uint32_t count);

// Flags of CompareCountedTexts: which side is normalised first.
enum : uint32_t {
    kCompareNormalizeA = 1,
    kCompareNormalizeB = 2,
};
int CompareCountedTexts(const CountedText* a, const CountedText* b, uint32_t flags);
int CompareTextWithNormalized(const CountedText* a, const wchar_t* normalizedB);
int CompareWideWithCountedText(const wchar_t* normalizedA, const CountedText* b);

// A normalised copy of a text: a fixed buffer for ordinary names, the heap for long ones.
class NormalizedName {
public:
    NormalizedName(const wchar_t* units, uint32_t count);  // count includes the NUL
    explicit NormalizedName(const wchar_t* text);
    ~NormalizedName();
    NormalizedName(const NormalizedName&) = delete;
    NormalizedName& operator=(const NormalizedName&) = delete;

    const wchar_t* text() const { return text_; }
    uint32_t length() const { return length_; }  // units without the NUL
    uint32_t hash() const { return hashed_ ? hash_ : NameHash(text_); }  // NameHash of the form

private:
    static constexpr uint32_t kFixedUnits = 256;
    wchar_t fixed_[kFixedUnits];
    wchar_t* text_;
    uint32_t length_;
    uint32_t hash_;
    bool hashed_ = true;  // false: hash_ is not made yet (a text with non-ASCII units)
};
