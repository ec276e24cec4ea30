#include "runtime/wide_uint.h"

WideUint WideUint::FromProduct(uint64_t a, uint64_t b) {
    // Four 32 x 32 partial products, summed with their carries.
    uint64_t a0 = static_cast<uint32_t>(a), a1 = a >> 32;
    uint64_t b0 = static_cast<uint32_t>(b), b1 = b >> 32;
    uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    uint64_t middle = (p00 >> 32) + static_cast<uint32_t>(p01) + static_cast<uint32_t>(p10);
    WideUint r;
    r.lo = (middle << 32) | static_cast<uint32_t>(p00);
    r.hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    return r;
}

uint64_t DivideWide(WideUint n, uint64_t d, uint64_t* remainder) {
    if (n.hi == 0) {
        if (remainder) *remainder = n.lo % d;
        return n.lo / d;
    }
    // Restoring division one bit at a time; the running remainder stays below 2d, so it is
    // held as 64 bits plus the bit shifted out at the top.
    uint64_t rem = n.hi;
    uint64_t q = 0;
    for (int i = 63; i >= 0; --i) {
        bool top = (rem >> 63) != 0;
        rem = (rem << 1) | ((n.lo >> i) & 1);
        q <<= 1;
        if (top || rem >= d) {
            rem -= d;
            q |= 1;
        }
    }
    if (remainder) *remainder = rem;
    return q;
}
