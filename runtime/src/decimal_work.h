// The unpacked working form of decimals shared by the decimal routines: the base-100
// digits with a full-width exponent, so that intermediate results may leave the stored
// range (or hold more digits) until they are finished.
#pragma once

#include <cstdint>

#include "runtime/decimal.h"

namespace decimal_detail {

constexpr int kWorkDigits = 72;
constexpr int kStoredSignificant = 38;  // decimal digits a stored number keeps

struct DecWork {
    int exp = 0;  // power of 100 of d[0]
    bool neg = false;
    int n = 0;
    uint8_t d[kWorkDigits];
};

void Unpack(const DecimalNumber* in, DecWork* out);
// Drops leading and trailing zero digits; a zero becomes the unsigned zero.
void Trim(DecWork* w);
// Rounds half up on the magnitude to `significant` decimal digits counted from the first
// non-zero one (0 keeps none: the value becomes zero or one unit above its first digit).
// Sets *lost when a non-zero digit was dropped. The number must be trimmed.
void RoundToSignificant(DecWork* w, int significant, bool* lost);
// Trims, rounds to 38 digits, checks the exponent and packs: 0, 1 (warning) or -1.
int FinishInto(DecWork* w, DecimalNumber* out, bool lost);

// Decimal digits before the point, and significant decimal digits, of a trimmed non-zero number.
int IntegerDigitCount(const DecWork& w);
int SignificantDigitCount(const DecWork& w);

int CompareMagnitude(const DecWork& a, const DecWork& b);
// Magnitude sum or difference into out, keeping the digits exactly when the exponents lie
// within `reach` digits of each other; otherwise the smaller operand is dropped and *lost set.
void AddMagnitudes(const DecWork& a, const DecWork& b, int reach, DecWork* out, bool* lost);
// |a| - |b| with |a| >= |b|.
void SubtractMagnitudes(const DecWork& a, const DecWork& b, int reach, DecWork* out, bool* lost);
void SignedAdd(const DecWork& a, const DecWork& b, bool negateB, int reach, DecWork* out, bool* lost);
void MultiplyMagnitudes(const DecWork& a, const DecWork& b, DecWork* out);

enum class DivisionKind { kQuotient, kInteger, kRemainder };
// Long division of magnitudes. kQuotient: up to `quotientDigits` significant base-100
// digits; kInteger: down to the units (or that many digits); kRemainder: the exact
// remainder of the quotient truncated at the units. *inexact says a remainder was left
// (kQuotient, kInteger). b must not be zero.
void DivideMagnitudes(const DecWork& a, const DecWork& b, DivisionKind kind, int quotientDigits,
                      DecWork* out, bool* inexact);

}  // namespace decimal_detail
