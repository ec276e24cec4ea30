// Decimal arithmetic, comparison, rounding to a declared precision and scale, and the
// conversions to and from integers, reals and currency.
#include "runtime/decimal.h"

#include <cstddef>
#include <cstring>

#include "decimal_work.h"
#include "exact_status.h"
#include "powers_of_ten.h"

using namespace decimal_detail;

namespace {

int Fail(int status) {
    ReportDecimalStatus(status);
    return -1;
}

// Digits further apart than this are beyond the 38 that a result keeps.
constexpr int kAddReach = 20;
constexpr int kQuotientDigits = 21;  // base-100 digits a quotient is carried to before rounding

void Store(const DecWork& w, DecimalNumber* out) {
    out->exponent = static_cast<int8_t>(w.exp);
    out->signAndCount = static_cast<uint8_t>(w.n | (w.neg && w.n ? 0x80 : 0));
    std::memcpy(out->digits, w.d, static_cast<size_t>(w.n));
}

// Applies a declared precision and scale at the end of a construction.
int ApplySpec(DecimalNumber* out, int precision, int scale, int result) {
    if (precision == 0 && scale == 0) return result;
    if (DecimalRound(out, precision, scale) < 0) return Fail(kDecimalBeyondPrecision);
    return result;
}

void FromMagnitude(uint64_t magnitude, bool negative, int exponentShift, DecWork* w) {
    uint8_t rev[12];
    int n = 0;
    while (magnitude != 0) {
        rev[n++] = static_cast<uint8_t>(magnitude % 100);
        magnitude /= 100;
    }
    w->n = n;
    for (int i = 0; i < n; ++i) w->d[i] = rev[n - 1 - i];
    w->exp = n - 1 + exponentShift;
    w->neg = negative;
    Trim(w);
    if (w->n != 0) w->neg = negative;
}

double ScaleByPowerOfTen(double m, int power) {
    while (power > kPowersOfTenCount - 1) {
        m *= kPowersOfTen[kPowersOfTenCount - 1];
        power -= kPowersOfTenCount - 1;
    }
    while (power < -(kPowersOfTenCount - 1)) {
        m /= kPowersOfTen[kPowersOfTenCount - 1];
        power += kPowersOfTenCount - 1;
    }
    return power >= 0 ? m * kPowersOfTen[power] : m / kPowersOfTen[-power];
}

}  // namespace

void DecimalSetZero(DecimalNumber* out) {
    out->exponent = 0;
    out->signAndCount = 0;
}

int DecimalFinish(DecimalNumber* number) {
    DecWork w;
    Unpack(number, &w);
    return FinishInto(&w, number, false);
}

int DecimalRound(DecimalNumber* number, int precision, int scale) {
    if (precision == 0 && scale == 0) return 0;
    DecWork w;
    Unpack(number, &w);
    bool neg = w.neg;
    Trim(&w);
    if (w.n == 0) {
        DecimalSetZero(number);
        return 0;
    }
    w.neg = neg;
    if (precision >= 39 || precision < 0) return Fail(kDecimalBadPrecision);
    if (scale < -84) return Fail(kDecimalBadScale);
    int keep = scale + IntegerDigitCount(w);
    if (keep > precision) return Fail(kDecimalBeyondPrecision);
    if (keep < 0) {
        DecimalSetZero(number);
        return 0;
    }
    if (keep < SignificantDigitCount(w)) {
        RoundToSignificant(&w, keep, nullptr);
        if (w.n == 0) {
            DecimalSetZero(number);
            return 0;
        }
        w.neg = neg;
        // A carry may have added an integer digit.
        if (scale + IntegerDigitCount(w) > precision) return Fail(kDecimalBeyondPrecision);
    }
    Store(w, number);
    return 0;
}

int DecimalCompare(const DecimalNumber* a, const DecimalNumber* b) {
    DecWork x, y;
    Unpack(a, &x);
    Unpack(b, &y);
    bool xn = x.neg, yn = y.neg;
    Trim(&x);
    Trim(&y);
    int sx = x.n == 0 ? 0 : (xn ? -1 : 1);
    int sy = y.n == 0 ? 0 : (yn ? -1 : 1);
    if (sx != sy) return sx > sy ? 1 : -1;
    if (sx == 0) return 0;
    int c = CompareMagnitude(x, y);
    return sx < 0 ? -c : c;
}

void DecimalNegate(DecimalNumber* out, const DecimalNumber* a) {
    if (out != a) std::memcpy(out, a, a->byteSize());
    if (out->count() != 0) out->signAndCount ^= 0x80;
}

void DecimalAbsolute(DecimalNumber* out, const DecimalNumber* a) {
    if (out != a) std::memcpy(out, a, a->byteSize());
    out->signAndCount &= 0x7F;
}

namespace {

int AddOrSubtract(DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b, bool subtract) {
    DecWork x, y, r;
    Unpack(a, &x);
    Unpack(b, &y);
    bool lost = false;
    SignedAdd(x, y, subtract, kAddReach, &r, &lost);
    return FinishInto(&r, out, lost);
}

}  // namespace

int DecimalAdd(DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b) {
    return AddOrSubtract(out, a, b, false);
}

int DecimalSubtract(DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b) {
    return AddOrSubtract(out, a, b, true);
}

// The product's limbs (base 10000, limb 0 holding the powers E + 1 and E of the exponent
// given) carried, trimmed and stored.
__attribute__((noinline)) static int StoreProduct(uint32_t* acc, int n, int exponent, bool negative, DecimalNumber* out) {
    DecWork r;
    uint32_t carry = 0;
    for (int k = n - 1; k >= 0; --k) {
        const uint32_t v = acc[k] + carry;
        carry = v / 10000;
        const uint32_t limb = v - carry * 10000;
        r.d[2 * k] = static_cast<uint8_t>(limb / 100);
        r.d[2 * k + 1] = static_cast<uint8_t>(limb % 100);
    }
    int first = 0;
    while (first < 2 * n && r.d[first] == 0) ++first;
    if (first == 2 * n) {  // digits that were all zero
        DecimalSetZero(out);
        return 0;
    }
    int last = 2 * n - 1;
    while (r.d[last] == 0) --last;
    const int count = last - first + 1;
    exponent -= first;
    if (count < kDecimalMaxDigits && exponent <= kDecimalMaxExponent && exponent >= kDecimalMinExponent) {
        out->exponent = static_cast<int8_t>(exponent);
        out->signAndCount = static_cast<uint8_t>(count | (negative ? 0x80 : 0));
        for (int k = 0; k < count; ++k) out->digits[k] = r.d[first + k];
        return 0;
    }
    // Twenty digits or more are rounded to the 38 significant decimal digits kept.
    std::memmove(r.d, r.d + first, static_cast<size_t>(count));
    r.n = count;
    r.exp = exponent;
    r.neg = negative;
    return FinishInto(&r, out, false);
}

namespace {

// Masks keeping the first `count` digit bytes of the two words loaded from a number of up to
// six digits (the bytes after its digits are not its own).
constexpr uint32_t kLowDigitMask[7] = {0, 0xFFu, 0xFFFFu, 0xFFFFFFu, ~0u, ~0u, ~0u};
constexpr uint32_t kHighDigitMask[7] = {0, 0, 0, 0, 0, 0xFFu, 0xFFFFu};

// A base-10000 limb as its two base-100 digits in stored order (the high digit in the low
// byte): one load in place of a division and a remainder per limb.
struct DigitPairTable {
    uint16_t pair[10000];
    constexpr DigitPairTable() : pair{} {
        for (int v = 0; v < 10000; ++v) pair[v] = static_cast<uint16_t>(v / 100 | (v % 100) << 8);
    }
};
constexpr DigitPairTable kDigitPairTable;
constexpr const uint16_t (&kDigitPairs)[10000] = kDigitPairTable.pair;

// The three base-10000 limbs of a number of up to six digits, padded with zero digits. Two
// word loads and masks instead of a test per digit: the counts vary from one operand to the
// next, and each test would be a branch mispredicted about as often as not.
inline void ShortLimbs(const DecimalNumber* v, uint32_t limb[3]) {
    uint32_t low, high;
    std::memcpy(&low, v->digits, 4);
    std::memcpy(&high, v->digits + 4, 4);
    low &= kLowDigitMask[v->count()];
    high &= kHighDigitMask[v->count()];
    limb[0] = (low & 0xFF) * 100 + ((low >> 8) & 0xFF);
    limb[1] = ((low >> 16) & 0xFF) * 100 + (low >> 24);
    limb[2] = (high & 0xFF) * 100 + ((high >> 8) & 0xFF);
}

}  // namespace

// Schoolbook in base 10000 straight from the stored digits: a column sums at most 11
// products below 10^8, which stays below 2^32. Kept out of line, so that the short product
// needs no room for these arrays.
__attribute__((noinline, optimize("O3", "no-tree-loop-distribute-patterns")))
static int MultiplyLong(DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b, int na, int nb,
                        int exponent, bool negative) {
    const int nx = (na + 1) / 2, ny = (nb + 1) / 2;
    const int n = nx + ny;
    uint32_t acc[22], x[11], y[11];
    for (int k = 0; k < na / 2; ++k) x[k] = a->digits[2 * k] * 100u + a->digits[2 * k + 1];
    if (na & 1) x[na / 2] = a->digits[na - 1] * 100u;
    for (int k = 0; k < nb / 2; ++k) y[k] = b->digits[2 * k] * 100u + b->digits[2 * k + 1];
    if (nb & 1) y[nb / 2] = b->digits[nb - 1] * 100u;
    for (int k = 0; k < n; ++k) acc[k] = 0;
    for (int i = 0; i < nx; ++i) {
        const uint32_t xi = x[i];
        uint32_t* row = acc + i + 1;
        for (int j = 0; j < ny; ++j) row[j] += xi * y[j];
    }
    return StoreProduct(acc, n, exponent, negative, out);
}

// The few bytes this clears and copies are not worth a call into the C library, which the
// compiler would otherwise make of the loops.
__attribute__((optimize("O3", "no-tree-loop-distribute-patterns")))
int DecimalMultiply(DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b) {
    if (a->isZero() || b->isZero()) {
        DecimalSetZero(out);
        return 0;
    }
    const int na = a->count(), nb = b->count();
    const int exponent = a->exponent + b->exponent + 1;
    const bool negative = a->negative() != b->negative();
    if (na <= 6 && nb <= 6 && a->digits[0] != 0 && b->digits[0] != 0) {
        // Operands of up to 12 decimal digits, each beginning with a non-zero digit: a fixed
        // 3 x 3 product of limbs, without a branch that depends on the digits.
        uint32_t x[3], y[3];
        ShortLimbs(a, x);
        ShortLimbs(b, y);
        uint32_t v = x[2] * y[2], carry = v / 10000, limb[6];
        limb[5] = v - carry * 10000;
        v = x[1] * y[2] + x[2] * y[1] + carry, carry = v / 10000, limb[4] = v - carry * 10000;
        v = x[0] * y[2] + x[1] * y[1] + x[2] * y[0] + carry, carry = v / 10000, limb[3] = v - carry * 10000;
        v = x[0] * y[1] + x[1] * y[0] + carry, carry = v / 10000, limb[2] = v - carry * 10000;
        v = x[0] * y[0] + carry, carry = v / 10000, limb[1] = v - carry * 10000;
        limb[0] = carry;  // at least 1: both leading limbs are 100 or more
        // The twelve digits as three words in stored order, built in registers: bytes stored
        // one pair at a time and read back as words would wait on each other.
        uint32_t w[3];
        for (int k = 0; k < 3; ++k) w[k] = kDigitPairs[limb[2 * k]] | uint32_t(kDigitPairs[limb[2 * k + 1]]) << 16;
        auto digit = [&w](int i) { return (w[i >> 2] >> (8 * (i & 3))) & 0xFF; };
        // The product of an na-digit and an nb-digit number ends at digit na + nb - 1 of the
        // twelve; a trailing zero there is rare (both last digits would make a multiple of 100).
        const int first = (w[0] & 0xFF) == 0;
        int last = na + nb - 1;
        while (digit(last) == 0) --last;
        const int scaled = exponent - first;
        if (scaled <= kDecimalMaxExponent && scaled >= kDecimalMinExponent) {
            // All twelve digits go out, shifted back by the leading zero digit when there is
            // one: the first lands on the count byte, which is written afterwards, and the
            // ones after the count lie within the number's room and are not looked at.
            uint8_t* to = reinterpret_cast<uint8_t*>(out) + offsetof(DecimalNumber, digits) - first;
            std::memcpy(to, w, 12);
            out->exponent = static_cast<int8_t>(scaled);
            out->signAndCount = static_cast<uint8_t>((last - first + 1) | (negative ? 0x80 : 0));
            return 0;
        }
        uint32_t acc[6] = {0, x[0] * y[0], x[0] * y[1] + x[1] * y[0], x[0] * y[2] + x[1] * y[1] + x[2] * y[0],
                           x[1] * y[2] + x[2] * y[1], x[2] * y[2]};
        return StoreProduct(acc, 6, exponent, negative, out);
    }
    return MultiplyLong(out, a, b, na, nb, exponent, negative);
}

int DecimalDivide(DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b) {
    if (b->isZero()) return Fail(kDecimalDivideByZero);
    if (a->isZero()) {
        DecimalSetZero(out);
        return 0;
    }
    DecWork x, y, r;
    Unpack(a, &x);
    Unpack(b, &y);
    bool inexact = false;
    DivideMagnitudes(x, y, DivisionKind::kQuotient, kQuotientDigits, &r, &inexact);
    r.neg = x.neg != y.neg;
    return FinishInto(&r, out, inexact);
}

int DecimalIntegerDivide(DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b) {
    if (b->isZero()) return Fail(kDecimalDivideByZero);
    if (a->isZero()) {
        DecimalSetZero(out);
        return 0;
    }
    DecWork x, y, r;
    Unpack(a, &x);
    Unpack(b, &y);
    bool inexact = false;
    DivideMagnitudes(x, y, DivisionKind::kInteger, kQuotientDigits, &r, &inexact);
    // Only a quotient with more whole digits than are carried loses digits; the fraction
    // goes by definition.
    bool lost = inexact && (x.exp - y.exp) > kQuotientDigits;
    r.neg = x.neg != y.neg;
    return FinishInto(&r, out, lost);
}

int DecimalModulo(DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b) {
    if (b->isZero()) return Fail(kDecimalDivideByZero);
    if (a->isZero()) {
        DecimalSetZero(out);
        return 0;
    }
    DecWork x, y, r;
    Unpack(a, &x);
    Unpack(b, &y);
    Trim(&x);
    Trim(&y);
    x.neg = a->negative();
    if (CompareMagnitude(x, y) < 0) {
        r = x;
    } else {
        DivideMagnitudes(x, y, DivisionKind::kRemainder, 0, &r, nullptr);
        r.neg = x.neg;
    }
    return FinishInto(&r, out, false);
}

int DecimalFromInt32(DecimalNumber* out, int32_t value, int precision, int scale) {
    DecWork w;
    int64_t v = value;
    FromMagnitude(static_cast<uint64_t>(v < 0 ? -v : v), v < 0, 0, &w);
    Store(w, out);
    return ApplySpec(out, precision, scale, 0);
}

int CurrencyToDecimal(DecimalNumber* out, int64_t amount, int precision, int scale) {
    DecWork w;
    uint64_t magnitude = amount < 0 ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
    FromMagnitude(magnitude, amount < 0, -2, &w);  // four decimal places: two base-100 digits
    Store(w, out);
    return ApplySpec(out, precision, scale, 0);
}

int DecimalToInt32(const DecimalNumber* number, int32_t* out, bool round) {
    DecWork w;
    Unpack(number, &w);
    bool neg = w.neg;
    Trim(&w);
    if (w.n == 0) {
        *out = 0;
        return 0;
    }
    if (w.exp > 5) return Fail(kDecimalOverflow);
    uint64_t magnitude = 0;
    for (int power = w.exp, i = 0; power >= 0; --power, ++i)
        magnitude = magnitude * 100 + (i < w.n ? w.d[i] : 0);
    if (round) {
        int fractionIndex = w.exp + 1;  // the digit of power -1
        if (fractionIndex >= 0 && fractionIndex < w.n && w.d[fractionIndex] >= 50) ++magnitude;
    }
    if (magnitude > (neg ? 2147483648ull : 2147483647ull)) return Fail(kDecimalOverflow);
    *out = neg ? static_cast<int32_t>(0 - static_cast<uint32_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return 0;
}

int DecimalToReal(const DecimalNumber* number, double* out) {
    int n = number->count();
    if (n == 0) {
        *out = 0.0;
        return 0;
    }
    int k = n < 9 ? n : 9;  // 18 decimal digits: the rest is below a double's precision
    uint64_t m = 0;
    for (int i = 0; i < k; ++i) m = m * 100 + number->digits[i];
    double v = ScaleByPowerOfTen(static_cast<double>(m), 2 * (number->exponent - k + 1));
    *out = number->negative() ? -v : v;
    return 0;
}

int DecimalToCurrency(const DecimalNumber* number, int64_t* out) {
    DecWork w;
    Unpack(number, &w);
    bool neg = w.neg;
    Trim(&w);
    if (w.n == 0) {
        *out = 0;
        return 0;
    }
    if (w.exp > 7 || (w.exp == 7 && w.d[0] > 9)) return Fail(kDecimalOverflow);
    if (w.exp < -2) {
        *out = (w.exp == -3 && w.d[0] >= 50) ? (neg ? -1 : 1) : 0;
        return 0;
    }
    uint64_t magnitude = 0;
    int i = 0;
    for (int power = w.exp; power >= -2; --power, ++i) magnitude = magnitude * 100 + (i < w.n ? w.d[i] : 0);
    if (i < w.n && w.d[i] >= 50) ++magnitude;  // the digit of power -3 rounds half up
    if (magnitude > (neg ? 9223372036854775808ull : 9223372036854775807ull)) return Fail(kDecimalOverflow);
    *out = neg ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return 0;
}

bool DecimalInRange(const DecimalRange& range, const DecimalNumber* value) {
    if (range.flags & 4) {
        int c = DecimalCompare(value, reinterpret_cast<const DecimalNumber*>(range.lower));
        if ((range.flags & 1) ? c < 0 : c <= 0) return false;
    }
    if (range.flags & 8) {
        int c = DecimalCompare(value, reinterpret_cast<const DecimalNumber*>(range.upper));
        if ((range.flags & 2) ? c > 0 : c >= 0) return false;
    }
    return true;
}
