// An unsigned 128-bit integer for the few places where exact money arithmetic needs a wider
// intermediate than 64 bits: the 32-bit compiler offers no native 128-bit type.
#pragma once

#include <cstdint>

struct WideUint {
    uint64_t hi = 0;
    uint64_t lo = 0;

    static WideUint FromProduct(uint64_t a, uint64_t b);

    friend bool operator<(const WideUint& a, const WideUint& b) {
        return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
    }
    friend bool operator>=(const WideUint& a, const WideUint& b) { return !(a < b); }
    friend bool operator==(const WideUint& a, const WideUint& b) = default;

    WideUint& operator-=(const WideUint& b) {
        uint64_t borrow = lo < b.lo ? 1 : 0;
        lo -= b.lo;
        hi -= b.hi + borrow;
        return *this;
    }
    WideUint& operator+=(uint64_t b) {
        uint64_t old = lo;
        lo += b;
        hi += lo < old ? 1 : 0;
        return *this;
    }
    WideUint Shifted(unsigned bits) const {
        if (bits == 0) return *this;
        if (bits >= 64) return {lo << (bits - 64), 0};
        return {(hi << bits) | (lo >> (64 - bits)), lo << bits};
    }
};

// Quotient and remainder of a 128-bit value by a 64-bit divisor; the caller guarantees that
// the quotient fits in 64 bits (n.hi < d).
uint64_t DivideWide(WideUint n, uint64_t d, uint64_t* remainder);
