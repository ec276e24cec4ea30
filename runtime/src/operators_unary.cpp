// The operators outside the tables: unary minus, NOT, the bitwise operators, power and the
// forms that constant folding calls.
#include <cmath>

#include "operator_adapters.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/exact_operators.h"
#include "runtime/fault.h"
#include "runtime/operators.h"

// Expects a cell that is already normalised: small integers, booleans and text are not converted
// here but raise an error.
void NegateNumber(ValueCell* cell) {
    switch (cell->type()) {
    case kTypeInt32:
        // The positive counterpart, 2147483648, is one above INT32_MAX, so this single value
        // changes the type to real(8).
        if (cell->v.i32 == INT32_MIN) StoreReal8(cell, 2147483648.0);
        else cell->v.i32 = -cell->v.i32;
        return;
    case kTypeReal8: cell->v.r8 = -cell->v.r8; return;
    case kTypeCurrency: NegateCurrencyValue(cell); return;
    case kTypeDecimal: NegateDecimalValue(cell); return;
    default: RaiseError(kErrCannotConvert);
    }
}

void NegateValue(ValueCell* cell) {
    // Resolving comes first so that an interval behind a reference is recognised, and the interval
    // test comes before NormalizeOperand, which would make a plain number of it.
    if (cell->tag & kResolveAll) ResolveValue(cell, kResolveAll);
    if (cell->type() == kTypeInterval) {
        NegateIntervalValue(cell);
        return;
    }
    NormalizeOperand(cell);
    NegateNumber(cell);
}

// The truth is taken while the cell still holds its value; StoreBoolean then clears it.
void NotValue(ValueCell* cell) { StoreBoolean(cell, !IsTrue(cell)); }

// Converts to 32 bits first, so the result is always an int32: 5 becomes -6.
void BitNotValue(ValueCell* cell) { StoreInt32(cell, ~ValueToInt32(cell)); }

namespace {
template <typename Op>
void Bitwise(ValueCell* l, ValueCell* r, Op op) {
    // Both sides are converted before the store releases the left payload, so a failing conversion
    // leaves the left cell's value in place.
    const int32_t a = ValueToInt32(l);
    const int32_t b = ValueToInt32(r);
    StoreInt32(l, op(a, b));
}
double CheckedPower(double base, double exponent) {
    ClearFloatStatus();
    volatile double v = std::pow(base, exponent);
    CheckFloatStatus();
    // The C library answers its special cases with constants and leaves the status alone:
    // zero to a negative power (a pole) and a negative base to a fraction (no real result)
    // must report as the division by zero and the invalid operation they are.
    const double result = v;
    // Only finite operands are judged: 0 to the power -1 is a division by zero, 10 to the power
    // 400 an overflow. An infinite operand may properly give an infinite result, which is
    // returned.
    if (std::isinf(result) && std::isfinite(base) && std::isfinite(exponent))
        RaiseError(base == 0.0 ? kErrDivideByZero : kErrOverflow);
    // Reached for instance by -8 to the power 0.5. A NaN that was already in an operand passes
    // through without an error.
    if (std::isnan(result) && !std::isnan(base) && !std::isnan(exponent)) RaiseError(kErrArithmetic);
    return result;
}
}  // namespace

void AndValues(ValueCell* l, ValueCell* r) { Bitwise(l, r, [](int32_t a, int32_t b) { return a & b; }); }
void OrValues(ValueCell* l, ValueCell* r) { Bitwise(l, r, [](int32_t a, int32_t b) { return a | b; }); }
void XorValues(ValueCell* l, ValueCell* r) { Bitwise(l, r, [](int32_t a, int32_t b) { return a ^ b; }); }

// The result is a real(8) even for two integers, so 2 to the power 3 is 8.0. The exponent is
// converted first, and FoldPower keeps the same order.
void PowerValues(ValueCell* l, ValueCell* r) {
    const double exponent = ValueToReal(r);
    const double base = ValueToReal(l);
    StoreReal8(l, CheckedPower(base, exponent));
}

// ---- Constant folding ---------------------------------------------------------------------

void FoldSubtract(ValueCell* result, const ValueCell* l, ValueCell* r) {
    // The operators write into their left cell, so the folding forms let them work on a copy in
    // result and the constant l stays as it was. The right cell is passed on directly and may be
    // converted.
    CopyValueShallow(result, l);
    OperatorTables::Subtract(result, r);
}
void FoldMultiply(ValueCell* result, const ValueCell* l, ValueCell* r) {
    CopyValueShallow(result, l);
    OperatorTables::Multiply(result, r);
}
void FoldDivide(ValueCell* result, const ValueCell* l, ValueCell* r) {
    CopyValueShallow(result, l);
    OperatorTables::Divide(result, r);
}
void FoldIntegerDivide(ValueCell* result, const ValueCell* l, ValueCell* r) {
    CopyValueShallow(result, l);
    IntegerDivide(result, r);
}
void FoldModulo(ValueCell* result, const ValueCell* l, ValueCell* r) {
    CopyValueShallow(result, l);
    ModuloValues(result, r);
}
void FoldConcatenate(ValueCell* result, const ValueCell* l, ValueCell* r) {
    // The shallow copy does not own its text, so ConcatenateTexts allocates a new block instead of
    // growing the constant's own block in place.
    CopyValueShallow(result, l);
    ConcatenateValues(result, r);
}

namespace {
// Overwrites the cell without clearing it, unlike StoreInt32, so result must not own a payload
// when it is passed in.
void SetFoldedInt32(ValueCell* result, int32_t v) {
    result->tag = kTagInt32;
    result->v.i32 = v;
}
}  // namespace

void FoldAnd(ValueCell* result, const ValueCell* l, const ValueCell* r) {
    const int32_t a = ValueToInt32(l);
    SetFoldedInt32(result, a & ValueToInt32(r));
}
void FoldOr(ValueCell* result, const ValueCell* l, const ValueCell* r) {
    const int32_t a = ValueToInt32(l);
    SetFoldedInt32(result, a | ValueToInt32(r));
}
void FoldXor(ValueCell* result, const ValueCell* l, const ValueCell* r) {
    const int32_t a = ValueToInt32(l);
    SetFoldedInt32(result, a ^ ValueToInt32(r));
}
void FoldPower(ValueCell* result, const ValueCell* l, const ValueCell* r) {
    const double exponent = ValueToReal(r);
    const double v = CheckedPower(ValueToReal(l), exponent);
    result->tag = kTagReal8;
    result->v.r8 = v;
}

// The right side's truth is not asked for when the left is false, so a conversion that would fail
// there has no effect. LogicalOrValues stops in the same way once the left is true.
int32_t LogicalAndValues(const ValueCell* l, const ValueCell* r) { return IsTrue(l) && IsTrue(r) ? 1 : 0; }
int32_t LogicalOrValues(const ValueCell* l, const ValueCell* r) { return IsTrue(l) || IsTrue(r) ? 1 : 0; }
