// The text of a double, as the engine shows real values.
#pragma once

// Room for any result of DoubleToText and FormatDoubleGeneral, with the NUL.
inline constexpr int kDoubleTextSize = 32;

// The general form of value with digits significant digits (1-17): the exponent form (mantissa
// with its point, "e", sign, three exponent digits) when the decimal exponent is below -1 or
// above digits - 1, else the fixed form with its point; trailing zeros of the fraction removed.
// Infinities and NaNs give "1.#INF", "-1.#INF", "1.#QNAN" and "-1.#IND". Answers out.
char* FormatDoubleGeneral(double value, int digits, char* out);

// Rewrites a general form: a point at the end is dropped, the exponents e-002 to e-004 and
// e+014 are written out as plain numbers, other exponents are kept.
void RewriteExponentText(const char* in, char* out);

// FormatDoubleGeneral, then RewriteExponentText, as UTF-16 in out (kDoubleTextSize units).
wchar_t* DoubleToText(double value, int digits, wchar_t* out);
