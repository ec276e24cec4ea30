// Decimal text: reading decimal text and reals, and the plain and exponent text forms.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "decimal_work.h"
#include "exact_status.h"
#include "runtime/decimal.h"

using namespace decimal_detail;

namespace {

// Converts text and doubles to stored decimals and back to text. Both readers reduce their input
// to significant decimal digits and a power f, meaning 0.d1d2... x 10^f; PackDigits pairs these
// into base-100 bytes and ApplySpec then applies an optional precision and scale. The text forms
// go the other way: SignificantDigits recovers the digits and f, PlainForm or ExponentForm lays
// them out in a local buffer, and Emit widens the result for the caller. Failures answer -1,
// readers answer 1 for a value that was cut or underflowed, and writers answer the text length.
constexpr int kMaxTextLength = 100;  // texts this long or longer are refused
constexpr int kMaxExponentReading = 100000;  // beyond every range: larger exponents saturate
// The longest plain text: "-0." then the 127 zeros before a first digit at 10^-128, and 38
// significant digits.
constexpr int kLongestPlainText = 3 + 127 + kStoredSignificant;

int Fail(int status) {
    ReportDecimalStatus(status);
    return -1;
}

// Packs significant decimal digits (values 0-9, the first non-zero) of 0.d1d2... x 10^f,
// after the range checks of f. Answers 0, 1 (underflow to zero) or -1 (overflow).
int PackDigits(const uint8_t* digits, int count, int f, bool negative, DecimalNumber* out) {
    while (count > 0 && digits[count - 1] == 0) --count;
    if (count == 0) {
        DecimalSetZero(out);
        return 0;
    }
    // These limits keep the base-100 exponent between -64 (f = -127) and 62 (f = 126).
    if (f >= 127) return Fail(kDecimalOverflow);
    if (f < -127) {
        ReportDecimalStatus(kDecimalUnderflow);
        DecimalSetZero(out);
        return 1;
    }
    // An odd f puts a single digit in the first byte.
    int exp = (f % 2 != 0) ? (f - 1) / 2 : (f - 2) / 2;
    int n = 0;
    int i = 0;
    // Pairs must line up with the decimal point: 123.45 has f = 3 and packs as 1, 23, 45 with
    // exponent 1, while 12.5 has f = 2 and packs as 12, 50 with exponent 0. At 38 digits an odd f
    // needs 20 bytes, one more than an even f.
    if (f % 2 != 0) out->digits[n++] = digits[i++];
    for (; i < count; i += 2)
        out->digits[n++] = static_cast<uint8_t>(digits[i] * 10 + (i + 1 < count ? digits[i + 1] : 0));
    while (out->digits[n - 1] == 0) --n;
    out->exponent = static_cast<int8_t>(exp);
    out->signAndCount = static_cast<uint8_t>(n | (negative ? 0x80 : 0));
    return 0;
}

// Precision and scale both 0 mean no rounding. Otherwise a successful rounding keeps the earlier
// result, so a 1 for lost digits or underflow still reaches the caller.
int ApplySpec(DecimalNumber* out, int precision, int scale, int result) {
    if (result < 0 || (precision == 0 && scale == 0)) return result;
    if (DecimalRound(out, precision, scale) < 0) return Fail(kDecimalBeyondPrecision);
    return result;
}

// The significant decimal digits of a stored number, and the count of its integer digits.
int SignificantDigits(const DecimalNumber* number, char* out, int* integerDigits) {
    int n = number->count();
    int len = 0;
    for (int i = 0; i < n; ++i) {
        uint8_t d = number->digits[i];
        if (i != 0 || d >= 10) out[len++] = static_cast<char>('0' + d / 10);
        out[len++] = static_cast<char>('0' + d % 10);
    }
    while (len > 1 && out[len - 1] == '0') --len;
    *integerDigits = 2 * number->exponent + (number->digits[0] >= 10 ? 2 : 1);
    return len;
}

int Emit(const char* text, int len, wchar_t* buffer, int size) {
    // The size counts wide characters including the terminator, and the buffer stays untouched
    // when the text does not fit.
    if (len + 1 > size) return Fail(kDecimalBufferTooSmall);
    for (int i = 0; i < len; ++i) buffer[i] = static_cast<wchar_t>(text[i]);
    buffer[len] = 0;
    return len;
}

// The text has no terminator; the returned length delimits it. The position of the point against
// the j digits picks the layout: 1200 is "12" with f = 4 and gets two zeros appended, 12.5 is
// split after f = 2 digits, and 0.005 is "5" with f = -2 and gets two zeros after the point.
int PlainForm(const DecimalNumber* number, char* out) {
    if (number->isZero()) {
        out[0] = '0';
        return 1;
    }
    char s[48];
    int f;
    int j = SignificantDigits(number, s, &f);
    int len = 0;
    if (number->negative()) out[len++] = '-';
    if (f >= j) {
        std::memcpy(out + len, s, static_cast<size_t>(j));
        len += j;
        for (int i = j; i < f; ++i) out[len++] = '0';
    } else if (f > 0) {
        std::memcpy(out + len, s, static_cast<size_t>(f));
        len += f;
        out[len++] = '.';
        std::memcpy(out + len, s + f, static_cast<size_t>(j - f));
        len += j - f;
    } else {
        out[len++] = '0';
        out[len++] = '.';
        for (int i = f; i < 0; ++i) out[len++] = '0';
        std::memcpy(out + len, s, static_cast<size_t>(j));
        len += j;
    }
    return len;
}

int ExponentForm(const DecimalNumber* number, char* out) {
    if (number->isZero()) {
        out[0] = '0';
        return 1;
    }
    char s[48];
    int f;
    int j = SignificantDigits(number, s, &f);
    int len = 0;
    if (number->negative()) out[len++] = '-';
    out[len++] = s[0];
    if (j > 1) {
        out[len++] = '.';
        std::memcpy(out + len, s + 1, static_cast<size_t>(j - 1));
        len += j - 1;
    }
    // One digit stands before the point, so the exponent is one less than f: 1200 has f = 4 and
    // becomes 1.2e+03. At least two exponent digits are written, a third only from 100 up.
    int e = f - 1;
    out[len++] = 'e';
    out[len++] = e < 0 ? '-' : '+';
    if (e < 0) e = -e;
    if (e >= 100) out[len++] = static_cast<char>('0' + e / 100);
    out[len++] = static_cast<char>('0' + e / 10 % 10);
    out[len++] = static_cast<char>('0' + e % 10);
    return len;
}

}  // namespace

int DecimalParse(DecimalNumber* out, const wchar_t* text, int precision, int scale) {
    size_t length = std::wcslen(text);
    if (length >= kMaxTextLength) return Fail(kDecimalTextTooLong);
    const wchar_t* p = text;
    bool negative = false;
    if (*p == L'-' || *p == L'+') negative = *p++ == L'-';
    uint8_t digits[kStoredSignificant];
    int count = 0;
    bool lost = false;
    bool point = false;
    int beforePoint = 0;      // digits (leading zeros included) before the point
    int firstSignificant = -1;
    int seen = 0;
    for (; *p && *p != L'e' && *p != L'E'; ++p) {
        if (*p == L'.') {
            if (point) return Fail(kDecimalBadText);
            point = true;
            continue;
        }
        if (*p < L'0' || *p > L'9') return Fail(kDecimalBadText);
        uint8_t d = static_cast<uint8_t>(*p - L'0');
        if (!point) ++beforePoint;
        // Counted over all digits, the point excluded, so that leading zeros can be taken off the
        // power later.
        if (firstSignificant < 0 && d != 0) firstSignificant = seen;
        ++seen;
        if (firstSignificant < 0) continue;
        if (count < kStoredSignificant) digits[count++] = d;
        else if (d != 0) lost = true;  // the excess is cut, not rounded
    }
    int exponent = 0;
    if (*p == L'e' || *p == L'E') {
        ++p;
        bool expNegative = false;
        if (*p == L'-' || *p == L'+') expNegative = *p++ == L'-';
        for (; *p; ++p) {
            if (*p < L'0' || *p > L'9') return Fail(kDecimalBadText);
            // The cap keeps a long run of exponent digits from overflowing the int, while the
            // value stays far outside the storable range.
            if (exponent < kMaxExponentReading) exponent = exponent * 10 + (*p - L'0');
        }
        if (expNegative) exponent = -exponent;
    }
    // Without a significant digit the text is zero, whatever exponent it carries ("0e5").
    if (firstSignificant < 0) {
        DecimalSetZero(out);
        return 0;
    }
    // For "0.05" one digit precedes the point and the 5 has index 2, so f = -1; for "123.45" it is
    // 3 - 0 = 3.
    int f = beforePoint - firstSignificant + exponent;
    int result = PackDigits(digits, count, f, negative, out);
    // Overflow and underflow have already reported their own status, which the lost digits must
    // not replace.
    if (result == 0 && lost) {
        ReportDecimalStatus(kDecimalDigitsLost);
        result = 1;
    }
    return ApplySpec(out, precision, scale, result);
}

int DecimalFromReal(DecimalNumber* out, double value, int precision, int scale) {
    // Negative zero compares equal too, so it is stored as plain zero.
    if (value == 0.0) {
        DecimalSetZero(out);
        return ApplySpec(out, precision, scale, 0);
    }
    // NaN is reported as overflow along with the infinities.
    if (!std::isfinite(value)) return Fail(kDecimalOverflow);
    // 15 significant digits, correctly rounded: d.dddddddddddddde[+-]x
    char text[40];
    // to_chars writes no terminator, and atoi below needs one.
    auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 14);
    *r.ptr = 0;
    const char* p = text;
    bool negative = *p == '-';
    if (negative) ++p;
    uint8_t digits[15];
    int count = 0;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits[count++] = static_cast<uint8_t>(*p - '0');
    int exponent = std::atoi(p + 1);
    // The text has one digit before its point while PackDigits expects none, hence the added 1:
    // 0.1 prints with exponent -1 and packs with f = 0.
    int result = PackDigits(digits, count, exponent + 1, negative, out);
    return ApplySpec(out, precision, scale, result);
}

int DecimalToPlainText(const DecimalNumber* number, wchar_t* buffer, int size) {
    char text[kLongestPlainText];
    return Emit(text, PlainForm(number, text), buffer, size);
}

int DecimalToExponentText(const DecimalNumber* number, wchar_t* buffer, int size) {
    char text[64];
    return Emit(text, ExponentForm(number, text), buffer, size);
}

int DecimalToText(const DecimalNumber* number, wchar_t* buffer, int size) {
    char text[kLongestPlainText];
    int len = PlainForm(number, text);
    // The exponent form is only a fallback for a plain text that does not fit; if it is too long
    // as well, Emit fails.
    if (len + 1 > size) len = ExponentForm(number, text);
    return Emit(text, len, buffer, size);
}

int DecimalToValueText(const DecimalNumber* number, wchar_t* buffer) {
    char text[kLongestPlainText];
    int e = number->exponent;
    // Exponents -2 to 18 cover magnitudes from 0.0001 to just below 10^38, so plain integers here
    // have at most 38 digits. The caller's buffer must hold kDecimalTextSize wide characters, as
    // no size is passed.
    int len = (number->isZero() || (e >= -2 && e <= 18)) ? PlainForm(number, text) : ExponentForm(number, text);
    return Emit(text, len, buffer, kDecimalTextSize);
}
