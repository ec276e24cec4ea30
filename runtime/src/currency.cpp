// Currency arithmetic. Every result is exact or rounded half away from zero to 0.0001; the
// range checks are made before anything could overflow, so no signed overflow ever happens.
#include "runtime/currency.h"

#include <cmath>

#include "exact_status.h"
#include "runtime/wide_uint.h"

namespace {

constexpr int kStatusOverflow = 2;
constexpr int kStatusBadText = 1;
constexpr int kStatusDivideByZero = 13;

int Fail(int status) {
    ReportDecimalStatus(status);
    return -1;
}

uint64_t Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

// A magnitude with a sign back into an amount; false when it lies outside the range.
bool SignedFromMagnitude(uint64_t magnitude, bool negative, int64_t* out) {
    if (negative) {
        if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return false;
        *out = static_cast<int64_t>(0 - magnitude);
    } else {
        if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
        *out = static_cast<int64_t>(magnitude);
    }
    return true;
}

}  // namespace

int CurrencyAdd(int64_t* out, int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return Fail(kStatusOverflow);
    *out = r;
    return 0;
}

int CurrencySubtract(int64_t* out, int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r)) return Fail(kStatusOverflow);
    *out = r;
    return 0;
}

int CurrencyMultiply(int64_t* out, int64_t a, int64_t b) {
    // a * b / 10000 = bi * a + bf * ai + (af * bf) / 10000 with a = ai * 10000 + af: every
    // term carries the sign of the exact product, so a term or sum that overflows means the
    // product is out of range.
    int64_t ai = a / kCurrencyScale, af = a % kCurrencyScale;
    int64_t bi = b / kCurrencyScale, bf = b % kCurrencyScale;
    int64_t fractions = af * bf;
    int64_t t1, t2, sum;
    if (__builtin_mul_overflow(bi, a, &t1) || __builtin_mul_overflow(bf, ai, &t2) ||
        __builtin_add_overflow(t1, t2, &sum) ||
        __builtin_add_overflow(sum, fractions / kCurrencyScale, &sum))
        return Fail(kStatusOverflow);
    int64_t rest = fractions % kCurrencyScale;
    if (rest >= 5000) {
        if (sum == INT64_MAX) return Fail(kStatusOverflow);
        ++sum;
    } else if (rest <= -5000) {
        if (sum == INT64_MIN) return Fail(kStatusOverflow);
        --sum;
    }
    *out = sum;
    return 0;
}

int CurrencyIntegerDivide(int64_t* out, int64_t a, int64_t b) {
    if (b == 0) return Fail(kStatusDivideByZero);
    // The one quotient that overflows the machine division itself: the minimum by -0.0001.
    if (a == INT64_MIN && b == -1) return Fail(kStatusOverflow);
    int64_t q = a / b;
    constexpr int64_t kLargestWhole = INT64_MAX / kCurrencyScale;  // 922337203685477
    if (q > kLargestWhole || q < -kLargestWhole) return Fail(kStatusOverflow);
    *out = q * kCurrencyScale;
    return 0;
}

int CurrencyModulo(int64_t* out, int64_t a, int64_t b) {
    if (b == 0) return Fail(kStatusDivideByZero);
    // The minimum by -0.0001 would trap in the machine division; its remainder is 0.
    *out = (b == -1) ? 0 : a % b;
    return 0;
}

int CurrencyDivide(int64_t* out, int64_t a, int64_t b) {
    if (b == 0) return Fail(kStatusDivideByZero);
    int64_t whole;
    if (CurrencyIntegerDivide(&whole, a, b) != 0) return -1;
    bool negative = (a < 0) != (b < 0);
    uint64_t ma = Magnitude(a), mb = Magnitude(b);
    // The remainder times 10000 needs more than 64 bits once the remainder passes 9.2e14.
    uint64_t r = ma % mb;
    uint64_t rest;
    uint64_t fraction = DivideWide(WideUint::FromProduct(r, kCurrencyScale), mb, &rest);
    if (rest >= mb - rest) ++fraction;  // twice the remainder at least the divisor
    uint64_t magnitude = Magnitude(whole) + fraction;  // below 2^64: whole <= 9.2e18, fraction <= 1e4
    int64_t result;
    if (!SignedFromMagnitude(magnitude, negative, &result)) return Fail(kStatusOverflow);
    *out = result;
    return 0;
}

int CurrencyNegate(int64_t* out, int64_t a) {
    if (a == INT64_MIN) return Fail(kStatusOverflow);
    *out = -a;
    return 0;
}

int CurrencyToText(wchar_t* buffer, int64_t amount) {
    uint64_t m = Magnitude(amount);
    uint64_t whole = m / kCurrencyScale;
    unsigned places = static_cast<unsigned>(m % kCurrencyScale);
    wchar_t digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    int len = 0;
    if (amount < 0) buffer[len++] = L'-';
    while (n > 0) buffer[len++] = digits[--n];
    if (places != 0) {
        buffer[len++] = L'.';
        unsigned divisor = 1000;
        while (places != 0) {
            buffer[len++] = static_cast<wchar_t>(L'0' + places / divisor);
            places %= divisor;
            divisor /= 10;
        }
    }
    buffer[len] = 0;
    return len;
}

int CurrencyParse(int64_t* out, const wchar_t* text) {
    const wchar_t* p = text;
    bool negative = false;
    if (*p == L'-' || *p == L'+') negative = *p++ == L'-';
    uint64_t whole = 0, places = 0;
    int wholeDigits = 0, placeDigits = 0;
    bool inPlaces = false;
    bool roundUp = false;
    for (; *p; ++p) {
        wchar_t c = *p;
        if (c == L'.') {
            inPlaces = true;  // a further point is passed over
            continue;
        }
        if (c < L'0' || c > L'9') return Fail(kStatusBadText);
        unsigned d = static_cast<unsigned>(c - L'0');
        if (!inPlaces) {
            if (whole == 0 && d == 0) continue;  // leading zeros are not digits of the number
            if (++wholeDigits > 15) return Fail(kStatusOverflow);
            whole = whole * 10 + d;
        } else if (placeDigits < 4) {
            places = places * 10 + d;
            ++placeDigits;
        } else {
            roundUp = d >= 5;  // the fifth place decides and ends the reading
            break;
        }
    }
    for (; placeDigits < 4; ++placeDigits) places *= 10;
    uint64_t magnitude = whole * kCurrencyScale + places + (roundUp ? 1 : 0);
    int64_t result;
    if (!SignedFromMagnitude(magnitude, negative, &result)) return Fail(kStatusOverflow);
    *out = result;
    return 0;
}

int CurrencyToInt32Checked(int64_t amount, int32_t* out) {
    // Rounded with the remainder, never with amount +- 5000, which overflows near the limits.
    int64_t q = amount / kCurrencyScale, rest = amount % kCurrencyScale;
    if (rest >= 5000) ++q;
    else if (rest <= -5000) --q;
    if (q > INT32_MAX) return 49;
    if (q < INT32_MIN) return 50;
    *out = static_cast<int32_t>(q);
    return 0;
}

int CurrencyFromReal(int64_t* out, double value) {
    double scaled = value * static_cast<double>(kCurrencyScale);
    scaled = scaled >= 0 ? scaled + 0.5 : scaled - 0.5;
    // Both limits are powers of two, exact in a double: -2^63 fits, 2^63 does not (nor a NaN).
    if (!(scaled < 9223372036854775808.0 && scaled >= -9223372036854775808.0)) return Fail(kStatusOverflow);
    *out = static_cast<int64_t>(std::trunc(scaled));
    return 0;
}

bool CurrencyInRange(const CurrencyRange& range, int64_t amount) {
    bool lowerOk = (range.flags & 1) ? amount >= range.lower : amount > range.lower;
    bool upperOk = (range.flags & 2) ? amount <= range.upper : amount < range.upper;
    return lowerOk && upperOk;
}
