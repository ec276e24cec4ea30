// The five operator tables. Every decision about which pairs are allowed, which conversions
// run first and which type the result has lies in which handler stands in which entry; the
// entries are computed here once, at compile time, from the type groups.
#include "runtime/operators.h"

#include <cmath>
#include <cstdint>

#include "operator_adapters.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/exact_operators.h"
#include "runtime/engine_object.h"
#include "runtime/exact_values.h"
#include "runtime/fault.h"
#include "text/normalize.h"

namespace {

// ---- Type groups --------------------------------------------------------------------------

enum Group : uint8_t {
    // The order matters: IsNumber takes everything from gI4 to gDec as a number, so a numeric
    // group placed outside that range would be refused or sent to the wrong handler.
    gVoid, gNil, gBool, gSmall /* integer(1), integer(2) */, gI4, gR4, gR8, gCur, gDec,
    gDate, gTime, gDateTime, gInterval, gString, gBinary, gResolvable, gNever, gUnassigned,
};

// Runs at compile time for each table entry and at run time in ResolveOperand. The default case
// gives every remaining type code a group, so that BuildTables can fill an entry for it too.
constexpr Group GroupOf(uint32_t type) {
    switch (type) {
    case kTypeVoid: return gVoid;
    case kTypeNil: return gNil;
    case kTypeBoolean: return gBool;
    case kTypeInt8: case kTypeInt16: return gSmall;
    case kTypeInt32: return gI4;
    case kTypeReal4: return gR4;
    case kTypeReal8: return gR8;
    case kTypeCurrency: return gCur;
    case kTypeDecimal: return gDec;
    case kTypeDate: return gDate;
    case kTypeTime: return gTime;
    case kTypeDateTime: return gDateTime;
    case kTypeInterval: return gInterval;
    case kTypeString: return gString;
    case kTypeBinary: return gBinary;
    // A member reference is a deferred member access: it resolves like a reference.
    case kTypeObject: case kTypeNamedObject: case kTypeExpression: case kTypeReference: case kTypeMemberRef:
    case kTypeVariant:
        return gResolvable;
    // Arithmetic refuses this group just as it refuses gUnassigned, but CompareEntry treats them
    // differently: an array beside nil or a boolean still gets a comparison by emptiness or truth,
    // while an unassigned code is refused before those tests.
    case kTypeArray: case kTypeAssocArray: case kTypeStructure: case kTypeIUnknown:
    case kTypeStructureRef: case kTypeTypedAssocArray:
        return gNever;
    default: return gUnassigned;
    }
}

// Nil, boolean and the small integers: the group Z of arithmetic.
constexpr bool IsZ(Group g) { return g == gNil || g == gBool || g == gSmall; }
constexpr bool IsNumber(Group g) { return IsZ(g) || (g >= gI4 && g <= gDec); }
constexpr bool IsDateLike(Group g) { return g == gDate || g == gTime || g == gDateTime; }
// Binary is left out, so arithmetic refuses it and CompareEntry has to pick out a pair of binaries
// before it tests for values.
constexpr bool IsValue(Group g) { return IsNumber(g) || IsDateLike(g) || g == gInterval || g == gString; }

enum Op { kAdd, kSubtract, kMultiply, kDivide };

// Declared ahead because the handlers below look up the table again after changing a cell, while
// the table itself is built from those handlers.
template <Op op>
void Dispatch(ValueCell* l, ValueCell* r);

// ---- Shared handlers ----------------------------------------------------------------------

[[noreturn]] void Refuse(ValueCell*, ValueCell*) { RaiseError(kErrBadType); }
[[noreturn]] int32_t RefuseCompare(ValueCell*, ValueCell*) { RaiseError(kErrBadType); }

// Converts both cells in place and looks up the entry for their new types. This ends only because
// normalised types have entries other than Normalize. The right side goes first, so its error is
// the one raised when neither side converts.
template <Op op>
void Normalize(ValueCell* l, ValueCell* r) {
    NormalizeOperand(r);
    NormalizeOperand(l);
    Dispatch<op>(l, r);
}
// Cannot come back to itself: ResolveOperand raises unless the cell has left the resolvable group,
// so the second lookup finds an entry for plain values or a refusal.
template <Op op>
void ResolveLeft(ValueCell* l, ValueCell* r) {
    ResolveOperand(l);
    Dispatch<op>(l, r);
}
template <Op op>
void ResolveRight(ValueCell* l, ValueCell* r) {
    ResolveOperand(r);
    Dispatch<op>(l, r);
}
template <Op op>
void ResolveBoth(ValueCell* l, ValueCell* r) {
    ResolveOperand(r);
    ResolveOperand(l);
    Dispatch<op>(l, r);
}

// Reads an int32 straight from the cell; nil, booleans and small integers, which the tables also
// send here, go through the conversion. RealOf follows the same pattern for real(8).
int32_t IntegerOf(const ValueCell* c) { return c->type() == kTypeInt32 ? c->v.i32 : ValueToInt32(c); }
double RealOf(const ValueCell* c) { return c->type() == kTypeReal8 ? c->v.r8 : ValueToReal(c); }

// 32-bit integer arithmetic; a result that does not fit widens to real(8) exactly.
template <Op op>
void Integer(ValueCell* l, ValueCell* r) {
    // Both operands are read before the store, which clears the left cell. In 64 bits no step can
    // overflow: the largest magnitude is INT32_MIN squared, 2^62.
    const int64_t a = IntegerOf(l);
    const int64_t b = IntegerOf(r);
    const int64_t v = op == kAdd ? a + b : op == kSubtract ? a - b : a * b;
    // For example 2147483647 + 1 gives 2147483648, one above INT32_MAX, so the left cell becomes a
    // real(8); 2147483646 + 1 still fits and stays an int32.
    if (v >= INT32_MIN && v <= INT32_MAX) StoreInt32(l, static_cast<int32_t>(v));
    else StoreReal8(l, static_cast<double>(v));
}

template <Op op>
void Real(ValueCell* l, ValueCell* r) {
    const double a = RealOf(l);
    const double b = RealOf(r);
    double v;
    switch (op) {
    case kAdd: v = CheckedRealAdd(a, b); break;
    case kSubtract: v = CheckedRealSubtract(a, b); break;
    case kMultiply: v = CheckedRealMultiply(a, b); break;
    default: v = CheckedRealDivide(a, b); break;
    }
    StoreReal8(l, v);
}

// Indexed by Op, as is kDecimal below, so the entries must stay in the order add, subtract,
// multiply, divide.
constexpr ArithmeticHandler kCurrency[] = {CurrencyAddValues, CurrencySubtractValues, CurrencyMultiplyValues,
                                           CurrencyDivideValues};
constexpr ArithmeticHandler kDecimal[] = {DecimalAddValues, DecimalSubtractValues, DecimalMultiplyValues,
                                          DecimalDivideValues};

// ---- Arithmetic entries -------------------------------------------------------------------

// Two numbers (strings among them read as numbers or, beside a decimal, as decimals).
template <Op op>
constexpr ArithmeticHandler NumberEntry(Group l, Group r) {
    // The order of these tests is the ranking of the types. Decimal comes first, so a text beside
    // a decimal goes straight to the decimal handler without being normalised to some other number
    // first.
    if (l == gDec || r == gDec) return kDecimal[op];
    // Tested before currency and real because the type of the number in the text is known only at
    // run time: Normalize converts it, and the second lookup then chooses the handler.
    if (l == gString || r == gString) return Normalize<op>;
    if (l == gCur || r == gCur) return kCurrency[op];
    if (l == gR8 || r == gR8) return Real<op>;
    // Division of integers is done in reals, so 7 / 2 gives 3.5. Integer therefore never sees
    // kDivide, which its choice of operation would treat as a multiplication.
    if ((l == gI4 && (r == gI4 || IsZ(r))) || (IsZ(l) && r == gI4)) return op == kDivide ? Real<op> : Integer<op>;
    // What remains is real(4) beside integers or another real(4), and pairs drawn only from nil,
    // booleans and small integers. They have no handler of their own and are widened first.
    return Normalize<op>;
}

constexpr ArithmeticHandler AddEntry(Group l, Group r) {
    if (IsDateLike(l)) {
        if (r == gInterval) return DateLikeAddInterval;
        // A datetime on the right takes the left date-like as the interval; a time on the
        // left of a date does the same (the date gains that time of day).
        if (r == gDateTime && l != gDateTime) return IntervalAddDateLike;
        if (l == gTime && r == gDate) return IntervalAddDateLike;
        // Takes the remaining cases with the left side as the date: date + time, date + date,
        // datetime + anything, and a date-like plus a number or text, where the right side plays
        // the interval.
        return DateLikeAddInterval;
    }
    if (l == gInterval) return IsDateLike(r) ? IntervalAddDateLike : IntervalAddValues;
    // The left side is a number or text here and plays the part of the interval, so 1 + date and
    // date + 1 use the same two roles with the sides exchanged.
    if (IsDateLike(r)) return IntervalAddDateLike;
    if (r == gInterval) return IntervalAddValues;
    return NumberEntry<kAdd>(l, r);
}

constexpr ArithmeticHandler SubtractEntry(Group l, Group r) {
    if (IsDateLike(l)) {
        if (IsDateLike(r)) return DateLikeDifference;
        return DateLikeSubtractInterval;
    }
    // Stands before the test for a date-like on the right, so interval - date is an interval
    // subtraction too and not one of the numeric cases below.
    if (l == gInterval || r == gInterval) return IntervalSubtractValues;
    if (IsDateLike(r)) {
        // A number minus a date-like is no date arithmetic.
        if (l == gDec) return kDecimal[kSubtract];
        if (l == gCur) return kCurrency[kSubtract];
        if (l == gR8) return Real<kSubtract>;
        return Normalize<kSubtract>;
    }
    return NumberEntry<kSubtract>(l, r);
}

// Multiplication and division know no dates or intervals: such an operand counts as a number, and
// the other side chooses the handler. An interval times a real(8) goes to Real, an interval times
// an int32 to Normalize, and the result is a plain number.
template <Op op>
constexpr ArithmeticHandler ScaleEntry(Group l, Group r) {
    const bool dated = IsDateLike(l) || l == gInterval || IsDateLike(r) || r == gInterval;
    if (!dated) return NumberEntry<op>(l, r);
    if (l == gDec || r == gDec) return kDecimal[op];
    if (l == gString || r == gString) return Normalize<op>;
    if (l == gCur || r == gCur) return kCurrency[op];
    if (l == gR8 || r == gR8) return Real<op>;
    return Normalize<op>;
}

template <Op op>
constexpr ArithmeticHandler ArithmeticEntry(uint32_t left, uint32_t right) {
    const Group l = GroupOf(left);
    const Group r = GroupOf(right);
    if (l == gResolvable && r == gResolvable) return ResolveBoth<op>;
    // A partner that could never take part, such as a binary or an array, is refused before
    // anything is resolved, so no object default is read for an operation that must fail anyway.
    if (l == gResolvable) return IsValue(r) ? ResolveLeft<op> : Refuse;
    if (r == gResolvable) return IsValue(l) ? ResolveRight<op> : Refuse;
    if (!IsValue(l) || !IsValue(r)) return Refuse;
    switch (op) {
    case kAdd: return AddEntry(l, r);
    case kSubtract: return SubtractEntry(l, r);
    default: return ScaleEntry<op>(l, r);
    }
}

// ---- Compare ------------------------------------------------------------------------------

int32_t DispatchCompare(ValueCell* l, ValueCell* r) { return OperatorTables::Compare(l, r); }

// Called by the mixed-kind handlers before they convert anything. Pairs of numbers of different
// types do not pass through here and stay comparable under the strict option.
void CheckStrict() {
    if (StrictComparison()) RaiseError(kErrBadType);
}

int32_t NilWithNil(ValueCell*, ValueCell*) { return 0; }
// Nil equals an empty value and is smaller than a non-empty one. The right cell may still be a
// reference or an object, because CompareEntry tests for nil before it tests for resolvable
// operands.
int32_t NilLeft(ValueCell*, ValueCell* r) {
    CheckStrict();
    return -IsNonEmpty(r);
}
int32_t NilRight(ValueCell* l, ValueCell*) {
    CheckStrict();
    return IsNonEmpty(l);
}
int32_t BooleanWithBoolean(ValueCell* l, ValueCell* r) { return int32_t(l->v.boolean) - int32_t(r->v.boolean); }
// The other operand is reduced to its truth, not converted to a number: true against 5 gives 1 - 1
// = 0, equal, and false against 5 gives -1.
int32_t BooleanLeft(ValueCell* l, ValueCell* r) {
    CheckStrict();
    return int32_t(l->v.boolean) - (IsTrue(r) ? 1 : 0);
}
int32_t BooleanRight(ValueCell* l, ValueCell* r) {
    CheckStrict();
    return (IsTrue(l) ? 1 : 0) - int32_t(r->v.boolean);
}

// Resolves the caller's cell in place. The outcome may be nil or a boolean, whose rules then apply
// through the second lookup.
int32_t CompareResolveLeft(ValueCell* l, ValueCell* r) {
    ResolveOperand(l);
    return DispatchCompare(l, r);
}
int32_t CompareResolveRight(ValueCell* l, ValueCell* r) {
    ResolveOperand(r);
    return DispatchCompare(l, r);
}

int32_t CompareIntegers(ValueCell* l, ValueCell* r) {
    const int32_t a = IntegerOf(l);
    const int32_t b = IntegerOf(r);
    // Compared, not subtracted: INT32_MIN - 1 would overflow and could not give the right sign.
    return a < b ? -1 : a > b ? 1 : 0;
}
int32_t CompareReals(ValueCell* l, ValueCell* r) { return CompareRealsNearlyEqual(RealOf(l), RealOf(r)); }
int32_t CompareCurrency(ValueCell* l, ValueCell* r) { return CompareCurrencyValues(l, r); }
int32_t CompareDecimal(ValueCell* l, ValueCell* r) { return CompareDecimalValues(l, r); }
int32_t CompareDateLike(ValueCell* l, ValueCell* r) { return CompareDateLikeValues(l, r); }
int32_t CompareInterval(ValueCell* l, ValueCell* r) { return CompareIntervalValues(l, r); }

// Normalised copies that own nothing of the operands.
int32_t CompareNormalized(ValueCell* l, ValueCell* r) {
    // A comparison must not change its operands, while NormalizeOperand converts in place; hence
    // the copies. Arithmetic can do without them because its left cell is overwritten by the
    // result.
    ScopedValue a, b;
    CopyValueShallow(a.get(), l);
    CopyValueShallow(b.get(), r);
    NormalizeOperand(b.get());
    NormalizeOperand(a.get());
    return DispatchCompare(a.get(), b.get());
}
// For pairs of different kinds that have no rule of their own, such as text with a number or a
// date with an interval. Both are compared as the numbers they normalise to, unless the strict
// option forbids it.
int32_t CompareNormalizedStrict(ValueCell* l, ValueCell* r) {
    CheckStrict();
    return CompareNormalized(l, r);
}

// Text against a date-like: the text read by its form.
int32_t CompareTextAsDateLike(ValueCell* l, ValueCell* r) {
    CheckStrict();
    ScopedValue text;
    // The handler stands in the entries for both orders, so it notes which side is the text and
    // keeps left and right in place; exchanging them would turn the sign of the result round.
    const bool leftIsText = l->type() == kTypeString;
    CopyValueShallow(text.get(), leftIsText ? l : r);
    ToDateLikeValue(text.get());
    return leftIsText ? DispatchCompare(text.get(), r) : DispatchCompare(l, text.get());
}

int32_t CompareTextAsInterval(ValueCell* l, ValueCell* r) {
    CheckStrict();
    return CompareIntervalValues(l, r);  // the text side is read as interval text
}

int32_t CompareStrings(ValueCell* l, ValueCell* r) {
    const CountedText* a = l->v.text;
    const CountedText* b = r->v.text;
    const uint32_t folding = RuntimeOptionWord() & kOptionFoldingMask;
    // The folded comparison receives no counts, whereas the loop below goes by the counts and so
    // also compares what follows a NUL inside a text.
    if (folding) return CompareTextFolded(a->units, b->units, static_cast<int>(folding));
    // By code units over the shorter count (its NUL included): equal so far, the shorter
    // text is the smaller one.
    const uint32_t n = a->count < b->count ? a->count : b->count;
    // For "ab" and "abc" the counts are 3 and 4, so n is 3; at index 2 the NUL meets 'c' and the
    // result is 0 - 99, negative.
    for (uint32_t i = 0; i < n; ++i)
        if (a->units[i] != b->units[i]) return int32_t(a->units[i]) - int32_t(b->units[i]);
    // Unequal counts get this far only when the longer text has a NUL where the shorter one ends.
    return a->count == b->count ? 0 : a->count < b->count ? -1 : 1;
}

int32_t CompareBinaries(ValueCell* l, ValueCell* r) {
    const ByteBuffer& a = l->v.binary;
    const ByteBuffer& b = r->v.binary;
    // Length decides before content, so a binary of one byte is smaller than one of two bytes
    // whatever they hold. Bytes are looked at only when the lengths agree.
    if (a.length != b.length) return a.length < b.length ? -1 : 1;
    for (uint32_t i = 0; i < a.length; ++i)
        if (a.bytes[i] != b.bytes[i]) return a.bytes[i] < b.bytes[i] ? -1 : 1;
    return 0;
}

constexpr CompareHandler CompareEntry(uint32_t left, uint32_t right) {
    const Group l = GroupOf(left);
    const Group r = GroupOf(right);
    // These refusals come before the nil and boolean rules, so a void operand is an error even
    // against nil.
    if (l == gVoid || r == gVoid || l == gUnassigned || r == gUnassigned) return RefuseCompare;
    if (l == gNil) return r == gNil ? NilWithNil : NilLeft;
    if (r == gNil) return NilRight;
    // Nil pairs are already gone, so nil against a boolean follows the nil rule. Being tested
    // before resolvable, a boolean against an object asks IsTrue about the object instead of
    // resolving it here.
    if (l == gBool) return r == gBool ? BooleanWithBoolean : BooleanLeft;
    if (r == gBool) return BooleanRight;
    if (l == gResolvable && r == gResolvable) return CompareValues;
    if (l == gResolvable) return CompareResolveLeft;
    if (r == gResolvable) return CompareResolveRight;
    if (l == gBinary && r == gBinary) return CompareBinaries;
    if (!IsValue(l) || !IsValue(r)) return RefuseCompare;
    // With nil and booleans handled above, gSmall is all that is left of the group Z here.
    if (IsNumber(l) && IsNumber(r)) {
        if (l == gDec || r == gDec) return CompareDecimal;
        if (l == gCur || r == gCur) return CompareCurrency;
        if (l == gR8 || r == gR8) return CompareReals;
        if ((l == gI4 && (r == gI4 || r == gSmall)) || (l == gSmall && r == gI4)) return CompareIntegers;
        return CompareNormalized;
    }
    if (IsDateLike(l) && IsDateLike(r)) return CompareDateLike;
    if (l == gInterval && r == gInterval) return CompareInterval;
    if (l == gString && r == gString) return CompareStrings;
    if ((l == gString && IsDateLike(r)) || (IsDateLike(l) && r == gString)) return CompareTextAsDateLike;
    if ((l == gString && r == gInterval) || (l == gInterval && r == gString)) return CompareTextAsInterval;
    return CompareNormalizedStrict;
}

constexpr OperatorTableSet BuildTables() {
    OperatorTableSet s{};
    for (uint32_t r = 0; r < 32; ++r)
        for (uint32_t l = 0; l < 32; ++l) {
            // Must agree with OperatorIndex: the right type in the upper five bits, the left in
            // the lower five. Left 3 with right 8 gives 8 * 32 + 3 = 259. All 1024 combinations
            // are filled, so a lookup finds a handler for every pair.
            const uint32_t i = (r << 5) | l;
            s.compare[i] = CompareEntry(l, r);
            s.add[i] = ArithmeticEntry<kAdd>(l, r);
            s.subtract[i] = ArithmeticEntry<kSubtract>(l, r);
            s.multiply[i] = ArithmeticEntry<kMultiply>(l, r);
            s.divide[i] = ArithmeticEntry<kDivide>(l, r);
        }
    return s;
}

template <Op op>
void Dispatch(ValueCell* l, ValueCell* r) {
    // The index comes from the types the cells have now, which is what makes a second lookup after
    // a conversion reach a different handler.
    const uint32_t i = OperatorIndex(l, r);
    switch (op) {
    case kAdd: g_operatorTables.add[i](l, r); break;
    case kSubtract: g_operatorTables.subtract[i](l, r); break;
    case kMultiply: g_operatorTables.multiply[i](l, r); break;
    default: g_operatorTables.divide[i](l, r); break;
    }
}

}  // namespace

// The tables are constants of a read-only section of their own: nothing writes them.
__attribute__((section(".rdata$optables"))) constexpr OperatorTableSet g_operatorTables = BuildTables();

void ResolveOperand(ValueCell* cell) {
    ResolveValue(cell, kResolveAll);
    // This check is what keeps the resolving handlers from looking themselves up again without
    // end.
    if (GroupOf(cell->type()) == gResolvable) RaiseError(kErrBadType);
}

// The four entry points resolve both sides before the first lookup. The result replaces the left
// cell, and the right cell may be left resolved or normalised.
void AddValues(ValueCell* l, ValueCell* r) { ResolveBoth<kAdd>(l, r); }
void SubtractValues(ValueCell* l, ValueCell* r) { ResolveBoth<kSubtract>(l, r); }
void MultiplyValues(ValueCell* l, ValueCell* r) { ResolveBoth<kMultiply>(l, r); }
void DivideValues(ValueCell* l, ValueCell* r) { ResolveBoth<kDivide>(l, r); }

// Resolves left before right, the reverse of ResolveBoth; the order shows when resolving has side
// effects or when both sides fail. It also serves as the table entry for two resolvable operands.
int32_t CompareValues(ValueCell* l, ValueCell* r) {
    ResolveOperand(l);
    ResolveOperand(r);
    return DispatchCompare(l, r);
}

// Resolves into a copy, so the const operand keeps its reference or object. The other side goes to
// the table as it is and may still be resolved in place there.
int32_t CompareResolvedLeft(const ValueCell* left, ValueCell* right) {
    ScopedValue l;
    CopyResolvedValue(l.get(), left, kResolveAll);
    return DispatchCompare(l.get(), right);
}
int32_t CompareResolvedRight(ValueCell* left, const ValueCell* right) {
    ScopedValue r;
    CopyResolvedValue(r.get(), right, kResolveAll);
    return DispatchCompare(left, r.get());
}
int32_t CompareResolvedBoth(const ValueCell* left, const ValueCell* right) {
    ScopedValue l, r;
    CopyResolvedValue(l.get(), left, kResolveAll);
    CopyResolvedValue(r.get(), right, kResolveAll);
    return DispatchCompare(l.get(), r.get());
}

// ---- Integer division and remainder -------------------------------------------------------

namespace {

// Works without a table: both sides are normalised, then the higher ranking type decides, in the
// order decimal, currency, real(8), int32.
template <bool remainder>
void DivideIntegral(ValueCell* l, ValueCell* r) {
    NormalizeOperand(l);
    NormalizeOperand(r);
    const uint32_t a = l->type();
    const uint32_t b = r->type();
    if (a == kTypeDecimal || b == kTypeDecimal) {
        remainder ? DecimalModuloValues(l, r) : DecimalIntegerDivideValues(l, r);
        return;
    }
    if (a == kTypeCurrency || b == kTypeCurrency) {
        remainder ? CurrencyModuloValues(l, r) : CurrencyIntegerDivideValues(l, r);
        return;
    }
    if (a == kTypeReal8 || b == kTypeReal8) {
        const double x = RealOf(l);
        const double y = RealOf(r);
        if (remainder) {
            ClearFloatStatus();
            // The volatile result keeps the calculation between clearing and checking the status.
            // The remainder takes the sign of the dividend: -7.5 and 2 give -1.5, which matches
            // the quotient -3 cut towards zero below.
            volatile double v = std::fmod(x, y);
            CheckFloatStatus();
            StoreReal8(l, v);
        } else {
            StoreReal8(l, std::trunc(CheckedRealDivide(x, y)));
        }
        return;
    }
    const int32_t x = l->v.i32;
    const int32_t y = r->v.i32;
    if (y == 0) RaiseError(kErrDivideByZero);
    // The quotient 2147483648 does not fit an int32. The remainder is stopped as well, since C++
    // leaves x % y undefined whenever x / y does not fit.
    if (x == INT32_MIN && y == -1) RaiseError(kErrOverflow);
    StoreInt32(l, remainder ? x % y : x / y);
}

}  // namespace

void IntegerDivide(ValueCell* l, ValueCell* r) { DivideIntegral<false>(l, r); }
void ModuloValues(ValueCell* l, ValueCell* r) { DivideIntegral<true>(l, r); }
