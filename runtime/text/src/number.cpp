// Number texts. Formatted here rather than by the C runtime, whose general conversion differs
// between runtimes in the exponent digits and the trailing point.
#include "text/number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "codepage/cp932.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Writes the shortest digits left after rounding to the given count, with a point in every finite
// result, so 1200 becomes "1200." and 0 becomes "0.". RewriteExponentText later drops a bare
// point.
char* FormatDoubleGeneral(double value, int digits, char* out) {
    if (std::isinf(value)) return strcpy(out, value < 0 ? "-1.#INF" : "1.#INF");
    if (std::isnan(value)) return strcpy(out, std::signbit(value) ? "-1.#IND" : "1.#QNAN");
    if (digits < 1) digits = 1;
    // Seventeen significant digits are enough to tell any two doubles apart, and the bound keeps
    // mant and sci large enough.
    if (digits > 17) digits = 17;

    // Correctly rounded scientific form: [-]d.ddd…e±xx
    char sci[40];
    // The precision counts the digits after the point, hence one less than digits. The end passed
    // in leaves a byte for the NUL.
    const auto res = std::to_chars(sci, sci + sizeof sci - 1, value, std::chars_format::scientific, digits - 1);
    *res.ptr = 0;
    const char* p = sci;
    char* o = out;
    if (*p == '-') *o++ = *p++;
    char mant[20];
    int k = 0;
    for (; *p != 'e'; ++p)
        if (IsDigit(*p)) mant[k++] = *p;
    while (k > 1 && mant[k - 1] == '0') --k;  // trailing zeros of the fraction
    const int exponent = static_cast<int>(strtol(p + 1, nullptr, 10));

    // Plain notation covers exponents from -1 to digits - 1. With 15 digits 0.5 gives "0.5", while
    // 0.05 has exponent -2 and gives "5.e-002".
    if (exponent < -1 || exponent > digits - 1) {
        *o++ = mant[0];
        *o++ = '.';
        for (int i = 1; i < k; ++i) *o++ = mant[i];
        const int mag = exponent < 0 ? -exponent : exponent;
        *o++ = 'e';
        *o++ = exponent < 0 ? '-' : '+';
        *o++ = static_cast<char>('0' + mag / 100);
        *o++ = static_cast<char>('0' + mag / 10 % 10);
        *o++ = static_cast<char>('0' + mag % 10);
    } else if (exponent == -1) {
        *o++ = '0';
        *o++ = '.';
        for (int i = 0; i < k; ++i) *o++ = mant[i];
    } else {
        // Places beyond the kept digits are the zeros stripped above: 1200 has the digits "12" and
        // exponent 3, so two zeros are added.
        for (int i = 0; i <= exponent; ++i) *o++ = i < k ? mant[i] : '0';
        *o++ = '.';
        for (int i = exponent + 1; i < k; ++i) *o++ = mant[i];
    }
    *o = 0;
    return out;
}

void RewriteExponentText(const char* in, char* out) {
    constexpr int kLookAt = 25;
    const char* end = in + strnlen(in, kLookAt);
    const char* p = in;
    char* o = out;
    const bool negative = p < end && *p == '-';
    if (negative) *o++ = *p++;
    // A leading zero is copied but kept out of mant, which must hold significant digits for the
    // rebuilding below.
    if (p < end && *p == '0') *o++ = *p++;
    char mant[kLookAt + 1];
    int n = 0;
    while (p < end && IsDigit(*p)) mant[n++] = *o++ = *p++;
    // The point is written only when a digit follows, which turns "1200." into "1200".
    if (p < end && *p == '.') {
        ++p;
        if (p < end && IsDigit(*p)) {
            *o++ = '.';
            while (p < end && IsDigit(*p)) mant[n++] = *o++ = *p++;
        }
    }
    // Five characters, the e, the sign and three digits, must remain for the compares and the copy
    // below.
    if (p < end && (*p == 'e' || *p == 'E') && end - p >= 5) {
        const int zeros = strncmp(p + 1, "-002", 4) == 0   ? 0
                          : strncmp(p + 1, "-003", 4) == 0 ? 1
                          : strncmp(p + 1, "-004", 4) == 0 ? 2
                                                           : -1;
        if (zeros >= 0) {
            // Starts the output again from the digits in mant: "1.5e-003" has one extra zero and
            // becomes "0.0015".
            o = out;
            if (negative) *o++ = '-';
            *o++ = '0';
            *o++ = '.';
            *o++ = '0';
            for (int i = 0; i < zeros; ++i) *o++ = '0';
            for (int i = 0; i < n; ++i) *o++ = mant[i];
        } else if (strncmp(p + 1, "+014", 4) == 0) {
            o = out;
            if (negative) *o++ = '-';
            for (int i = 0; i < n; ++i) *o++ = mant[i];
            for (int i = n; i < 15; ++i) *o++ = '0';
        } else {
            for (int i = 0; i < 5; ++i) *o++ = *p++;
        }
    } else if (p < end && *p == '#') {
        // The runtime's texts of infinities and NaNs ("1.#INF") are kept whole.
        *o++ = '.';
        while (p < end) *o++ = *p++;
    }
    *o = 0;
}

// out needs room for kDoubleTextSize units whatever the value, as that size is what the conversion
// is given.
wchar_t* DoubleToText(double value, int digits, wchar_t* out) {
    char general[kDoubleTextSize];
    char rewritten[kDoubleTextSize];
    FormatDoubleGeneral(value, digits, general);
    RewriteExponentText(general, rewritten);
    if (WideFromCp932Lossy(rewritten, -1, out, kDoubleTextSize) == 0) out[0] = 0;
    return out;
}
