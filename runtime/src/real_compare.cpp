// Reals compared with a tolerance of the last mantissa bits, for the real comparison
// operators and the range tests of native-member arguments.
#include <cstdint>
#include <cstring>

#include "runtime/engine_object.h"

namespace {

// Order of the classes: NaN below everything, then negative infinity, negative normals, the
// zeros and denormals (all one class), positive normals, positive infinity.
enum RealClass { kNaN, kNegativeInfinity, kNegativeNormal, kTiny, kPositiveNormal, kPositiveInfinity };

uint64_t Bits(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

RealClass Classify(uint64_t bits) {
    const uint32_t exponent = static_cast<uint32_t>(bits >> 52) & 0x7FF;
    const bool negative = (bits >> 63) != 0;
    if (exponent == 0x7FF)
        return (bits & 0xFFFFFFFFFFFFFull) ? kNaN : (negative ? kNegativeInfinity : kPositiveInfinity);
    if (exponent == 0) return kTiny;
    return negative ? kNegativeNormal : kPositiveNormal;
}

}  // namespace

int CompareRealsNearlyEqual(double a, double b) {
    const uint64_t ba = Bits(a);
    const uint64_t bb = Bits(b);
    const RealClass ca = Classify(ba);
    const RealClass cb = Classify(bb);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca != kNegativeNormal && ca != kPositiveNormal) return 0;
    // Same sign, both normal. With equal exponents the values are equal when their mantissas
    // lie less than 64 units of the last place apart; the difference is taken over the whole
    // mantissa, so a carry into a higher mantissa word is no nearness.
    if (((ba ^ bb) >> 52) == 0) {
        const int64_t ma = static_cast<int64_t>(ba & 0xFFFFFFFFFFFFFull);
        const int64_t mb = static_cast<int64_t>(bb & 0xFFFFFFFFFFFFFull);
        const int64_t d = ma - mb;
        if (d > -64 && d < 64) return 0;
    }
    return a > b ? 1 : -1;
}
