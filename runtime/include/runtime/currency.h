// Currency amounts: signed 64-bit counts of 0.0001. The routines here never throw: they
// answer 0 on success and -1 on failure, leaving the reason in the decimal status
// (2 overflow, 13 division by zero, 1 bad text).
#pragma once

#include <cstdint>

constexpr int64_t kCurrencyMax = INT64_MAX;  //  922337203685477.5807
constexpr int64_t kCurrencyMin = INT64_MIN;  // -922337203685477.5808
constexpr int64_t kCurrencyScale = 10000;

int CurrencyAdd(int64_t* out, int64_t a, int64_t b);
int CurrencySubtract(int64_t* out, int64_t a, int64_t b);
int CurrencyMultiply(int64_t* out, int64_t a, int64_t b);
int CurrencyDivide(int64_t* out, int64_t a, int64_t b);
int CurrencyIntegerDivide(int64_t* out, int64_t a, int64_t b);
int CurrencyModulo(int64_t* out, int64_t a, int64_t b);
int CurrencyNegate(int64_t* out, int64_t a);

// Library routines through the decimal logarithm and power.
int CurrencyLn(int64_t* out, int64_t a);
int CurrencyPower(int64_t* out, int64_t a, int64_t b);

// Writes the text ("-", the integer digits, and the decimal places without trailing zeros)
// with a NUL; returns its length (at most 21). The buffer holds at least 22 units.
int CurrencyToText(wchar_t* buffer, int64_t amount);
int CurrencyParse(int64_t* out, const wchar_t* text);

// Rounded half away from zero to a whole number. Answers 0, or the catalogue row of the
// failure: 49 when a positive amount does not fit, 50 when a negative one does not.
int CurrencyToInt32Checked(int64_t amount, int32_t* out);
// value x 10000, rounded half away from zero; -1 (status 2) outside the amount range.
int CurrencyFromReal(int64_t* out, double value);
inline double CurrencyToReal(int64_t amount) { return static_cast<double>(amount) * 0.0001; }

// Bounds of a native-member argument: bit 0 the lower bound is inclusive, bit 1 the upper.
struct CurrencyRange {
    uint32_t flags;
    int64_t lower;
    int64_t upper;
};
bool CurrencyInRange(const CurrencyRange& range, int64_t amount);
