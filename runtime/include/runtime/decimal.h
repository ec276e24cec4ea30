// Exact decimals of up to 38 significant digits in their byte form: an exponent byte (the
// power of 100 of the first digit), a byte of sign bit and digit count, and up to 20 base-100
// digits, most significant first. The routines never throw: they answer 0 (success), 1
// (success with a warning: digits lost, or underflow to zero) or -1 (failure), and leave the
// reason in the decimal status.
#pragma once

#include <cstddef>
#include <cstdint>

enum DecimalStatus : int32_t {
    kDecimalNoCause = 0,
    kDecimalBadText = 1,
    kDecimalOverflow = 2,
    kDecimalBadPrecision = 3,
    kDecimalBadScale = 4,
    kDecimalBeyondPrecision = 5,
    kDecimalBufferTooSmall = 6,
    kDecimalNegativeRoot = 7,
    kDecimalUnderflow = 8,
    kDecimalDigitsLost = 9,
    kDecimalOutsideDomain = 11,
    kDecimalTextTooLong = 12,
    kDecimalDivideByZero = 13,
};

constexpr int kDecimalMaxDigits = 20;      // base-100 digits kept
constexpr int kDecimalMaxExponent = 62;
constexpr int kDecimalMinExponent = -64;
constexpr int kDecimalStoredMax = 22;      // bytes of the longest stored number
constexpr int kDecimalTextSize = 47;       // buffer of the to-text conversion

struct DecimalNumber {
    int8_t exponent;
    uint8_t signAndCount;  // bit 7 negative, bits 0-6 the digit count
    uint8_t digits[kDecimalStoredMax];  // a scratch number: room for 22 digits

    int count() const { return signAndCount & 0x7F; }
    bool negative() const { return (signAndCount & 0x80) != 0; }
    bool isZero() const { return count() == 0; }
    size_t byteSize() const { return 2 + static_cast<size_t>(count()); }
};
static_assert(sizeof(DecimalNumber) == 24);

// Construction and conversion; precision and scale (0, 0: unconstrained) are applied last.
int DecimalParse(DecimalNumber* out, const wchar_t* text, int precision, int scale);
int DecimalFromInt32(DecimalNumber* out, int32_t value, int precision, int scale);
int DecimalFromReal(DecimalNumber* out, double value, int precision, int scale);
int CurrencyToDecimal(DecimalNumber* out, int64_t amount, int precision, int scale);
int DecimalToInt32(const DecimalNumber* number, int32_t* out, bool round);
int DecimalToReal(const DecimalNumber* number, double* out);
int DecimalToCurrency(const DecimalNumber* number, int64_t* out);
void DecimalSetZero(DecimalNumber* out);

// Text: the length without the NUL, or -1 (status 6) when the buffer is too small.
int DecimalToPlainText(const DecimalNumber* number, wchar_t* buffer, int size);
int DecimalToExponentText(const DecimalNumber* number, wchar_t* buffer, int size);
int DecimalToText(const DecimalNumber* number, wchar_t* buffer, int size);
// The form the to-text conversion writes: plain for exponents -2 to 18, else the exponent
// form; the buffer holds kDecimalTextSize units.
int DecimalToValueText(const DecimalNumber* number, wchar_t* buffer);

int DecimalRound(DecimalNumber* number, int precision, int scale);

int DecimalCompare(const DecimalNumber* a, const DecimalNumber* b);
void DecimalNegate(DecimalNumber* out, const DecimalNumber* a);
void DecimalAbsolute(DecimalNumber* out, const DecimalNumber* a);
int DecimalAdd(DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b);
int DecimalSubtract(DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b);
int DecimalMultiply(DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b);
int DecimalDivide(DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b);
int DecimalIntegerDivide(DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b);
int DecimalModulo(DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b);
int DecimalSquareRoot(DecimalNumber* out, const DecimalNumber* a);
int DecimalLn(DecimalNumber* out, const DecimalNumber* a);
int DecimalPower(DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b);

// The final normalisation of the arithmetic: trailing zeros dropped, 38 significant digits
// kept (round half up), the exponent range checked.
int DecimalFinish(DecimalNumber* number);

// Oracle NUMBER byte form behind a length byte (at most 22 bytes with the length).
int DecimalToExternalForm(uint8_t* out, const DecimalNumber* a, int precision, int scale);
int DecimalFromExternalForm(DecimalNumber* out, const uint8_t* in);

// Bounds of a native-member argument: bit 0 lower inclusive, bit 1 upper inclusive,
// bit 2 lower present, bit 3 upper present.
struct DecimalRange {
    uint32_t flags;
    uint8_t lower[kDecimalStoredMax];
    uint8_t upper[kDecimalStoredMax];
};
bool DecimalInRange(const DecimalRange& range, const DecimalNumber* value);
