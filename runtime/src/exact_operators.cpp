// Operator handlers of the exact numbers and the calendar types. Each builds its result aside
// and writes the left cell only when nothing can fail any more.
#include "runtime/exact_operators.h"

#include <cstring>

#include "runtime/calendar.h"
#include "runtime/currency.h"
#include "runtime/decimal.h"
#include "runtime/error.h"
#include "runtime/exact_values.h"
#include "runtime/interval.h"

namespace {

// ---- Currency -----------------------------------------------------------------------------

int64_t AmountOf(const ValueCell* c) { return c->type() == kTypeCurrency ? c->v.currency : ValueToCurrency(c); }

// The amount comes by value and so outlives the clearing. ClearValue must run before the new tag
// is set, while the old tag still tells what the cell holds. Zeroing raw leaves no old bytes
// beside the amount.
void StoreAmount(ValueCell* cell, int64_t amount) {
    ClearValue(cell);
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    cell->v.currency = amount;
    cell->tag = kTagCurrency;
}

using CurrencyOperation = int (*)(int64_t*, int64_t, int64_t);

// Both operands are read and the result is checked before the store, so a raised error leaves the
// left cell as it was, and both arguments may be the same cell.
void CurrencyArithmetic(ValueCell* left, ValueCell* right, CurrencyOperation op) {
    int64_t a = AmountOf(left), b = AmountOf(right), r;
    if (op(&r, a, b) < 0) RaiseDecimalStatusError();
    StoreAmount(left, r);
}

// ---- Decimal ------------------------------------------------------------------------------

// The operand as a decimal: its own bytes, or its conversion in the caller's scratch.
const DecimalNumber* DecimalOf(const ValueCell* c, DecimalNumber* scratch) {
    // The returned pointer aims into the cell or into the scratch, so both must stay unchanged
    // until the number has been used.
    if (c->type() == kTypeDecimal) return CellDecimal(c);
    ValueToDecimal(c, nullptr, scratch);
    return scratch;
}

// The number must not lie inside the cell, because the cell is cleared before the number is read.
// The callers here pass a local.
void StoreDecimal(ValueCell* cell, const DecimalNumber* number) {
    ClearValue(cell);
    StoreDecimalPayload(cell, number);
}

using DecimalOperation = int (*)(DecimalNumber*, const DecimalNumber*, const DecimalNumber*);

void DecimalArithmetic(ValueCell* left, ValueCell* right, DecimalOperation op) {
    // Either operand pointer may aim straight into its cell, so the result is built apart and the
    // left cell is replaced after op has read both. Two scratches are needed because both sides
    // may need converting.
    DecimalNumber sa, sb, result;
    const DecimalNumber* a = DecimalOf(left, &sa);
    const DecimalNumber* b = DecimalOf(right, &sb);
    if (op(&result, a, b) < 0) RaiseDecimalStatusError();
    StoreDecimal(left, &result);
}

// ---- Dates and intervals ------------------------------------------------------------------

bool IsDateLike(uint8_t type) { return type == kTypeDate || type == kTypeTime || type == kTypeDateTime; }

IntervalPart IntervalOf(const ValueCell* c) { return c->type() == kTypeInterval ? c->v.interval : ValueToInterval(c); }

// The interval is a reference read after the cell has been cleared and zeroed, so it must not be
// the cell's own v.interval.
void StoreInterval(ValueCell* cell, const IntervalPart& v) {
    ClearValue(cell);
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    cell->v.interval = v;
    cell->tag = kTagInterval;
}

// The date-like `base` moved by the interval, written into `out` (which may be base).
void MoveDateLike(const ValueCell* base, const IntervalPart& iv, bool subtract, ValueCell* out) {
    // Built aside because out may be base, and the branches below still read base while they
    // compute.
    ValueCell result{};
    switch (base->type()) {
        case kTypeDate: {
            DateTimePart moved;
            ValueType type;
            // A date moved by an interval may turn into a datetime. The call reports which through
            // type, and that decides whether the date part alone or the whole of moved is stored.
            int r = subtract ? DateSubtractInterval(base->v.date, iv, &moved, &type)
                             : DateAddInterval(base->v.date, iv, &moved, &type);
            if (r < 0) RaiseDateStatusError();
            if (type == kTypeDate) {
                result.v.date = moved.date;
                result.tag = kTagDate;
            } else {
                result.v.dateTime = moved;
                result.tag = kTagDateTime;
            }
            break;
        }
        case kTypeTime: {
            int r = subtract ? TimeSubtractInterval(base->v.time, iv, &result.v.time)
                             : TimeAddInterval(base->v.time, iv, &result.v.time);
            if (r < 0) RaiseDateStatusError();
            result.tag = kTagTime;
            break;
        }
        // Whatever is neither a date nor a time is read as a datetime here, so the caller must
        // have made sure that base is date-like.
        default: {
            int r = subtract ? DateTimeSubtractInterval(base->v.dateTime, iv, &result.v.dateTime)
                             : DateTimeAddInterval(base->v.dateTime, iv, &result.v.dateTime);
            if (r < 0) RaiseDateStatusError();
            result.tag = kTagDateTime;
            break;
        }
    }
    // From here on base must not be read, as it may be the cell being cleared. The failure checks
    // are all behind, so a raised date error leaves out untouched.
    ClearValue(out);
    std::memcpy(out->v.raw, result.v.raw, sizeof out->v.raw);
    out->tag = result.tag;
}

// The half that the value lacks stays zero from the initialiser: a time of 10:30 becomes a zero
// date with 10:30. Other types fall into the last branch, so callers must pass date-like cells.
DateTimePart AsDateTime(const ValueCell* c) {
    DateTimePart dt{};
    if (c->type() == kTypeDate) dt.date = c->v.date;
    else if (c->type() == kTypeTime) dt.time = c->v.time;
    else dt = c->v.dateTime;
    return dt;
}

// Compares instead of subtracting, because unsigned words wrap: 1 - 0xFFFFFFFF gives 2, which
// would rank the smaller word above the larger.
int CompareWords(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

// In these handlers the left cell takes the result and the right one is just read. Neither has to
// be a currency beforehand, as AmountOf converts other types.
void CurrencyAddValues(ValueCell* l, ValueCell* r) { CurrencyArithmetic(l, r, CurrencyAdd); }
void CurrencySubtractValues(ValueCell* l, ValueCell* r) { CurrencyArithmetic(l, r, CurrencySubtract); }
void CurrencyMultiplyValues(ValueCell* l, ValueCell* r) { CurrencyArithmetic(l, r, CurrencyMultiply); }
void CurrencyDivideValues(ValueCell* l, ValueCell* r) { CurrencyArithmetic(l, r, CurrencyDivide); }
void CurrencyIntegerDivideValues(ValueCell* l, ValueCell* r) { CurrencyArithmetic(l, r, CurrencyIntegerDivide); }
void CurrencyModuloValues(ValueCell* l, ValueCell* r) { CurrencyArithmetic(l, r, CurrencyModulo); }

int CompareCurrencyValues(ValueCell* left, ValueCell* right) {
    int64_t a = AmountOf(left), b = AmountOf(right);
    // A difference would not fit the int result: two amounts 2^32 apart would come out as 0, that
    // is, equal.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Reads v.currency without converting, so the cell must already hold a currency.
void NegateCurrencyValue(ValueCell* cell) {
    int64_t r;
    // The lowest 64-bit integer has no positive counterpart, so negation can overflow. The result
    // goes through r, and the cell keeps its amount when the error is raised.
    if (CurrencyNegate(&r, cell->v.currency) < 0) RaiseError(kErrOverflow);
    cell->v.currency = r;
}

void DecimalAddValues(ValueCell* l, ValueCell* r) { DecimalArithmetic(l, r, DecimalAdd); }
void DecimalSubtractValues(ValueCell* l, ValueCell* r) { DecimalArithmetic(l, r, DecimalSubtract); }
void DecimalMultiplyValues(ValueCell* l, ValueCell* r) { DecimalArithmetic(l, r, DecimalMultiply); }
void DecimalDivideValues(ValueCell* l, ValueCell* r) { DecimalArithmetic(l, r, DecimalDivide); }
void DecimalIntegerDivideValues(ValueCell* l, ValueCell* r) { DecimalArithmetic(l, r, DecimalIntegerDivide); }
void DecimalModuloValues(ValueCell* l, ValueCell* r) { DecimalArithmetic(l, r, DecimalModulo); }

// Neither cell is changed: converted operands live in the two scratches, which last until the
// comparison is done.
int CompareDecimalValues(ValueCell* left, ValueCell* right) {
    DecimalNumber sa, sb;
    return DecimalCompare(DecimalOf(left, &sa), DecimalOf(right, &sb));
}

void NegateDecimalValue(ValueCell* cell) {
    if (cell->tag & kFlagStatic) {  // a static constant is never written: negate a copy
        DecimalNumber copy;
        DecimalNegate(&copy, CellDecimal(cell));
        StoreDecimal(cell, &copy);
        return;
    }
    // Past the static case the number is negated in place, so the cell must first own its payload;
    // the pointer is taken after this call for the same reason.
    MakeValueOwned(cell);
    auto* number = reinterpret_cast<DecimalNumber*>(cell->v.decimal.bytes);
    DecimalNegate(number, number);
}

void DateLikeAddInterval(ValueCell* left, ValueCell* right) { MoveDateLike(left, IntervalOf(right), false, left); }

// The left cell holds the interval and also receives the result, so the interval is copied out
// first. The left cell then changes type, to a date, time or datetime.
void IntervalAddDateLike(ValueCell* left, ValueCell* right) {
    IntervalPart iv = IntervalOf(left);
    MoveDateLike(right, iv, false, left);
}

void DateLikeSubtractInterval(ValueCell* left, ValueCell* right) {
    MoveDateLike(left, IntervalOf(right), true, left);
}

void DateLikeDifference(ValueCell* left, ValueCell* right) {
    IntervalPart v;
    int r;
    uint8_t lt = left->type(), rt = right->type();
    // This check has to come first, because AsDateTime would read the bytes of an unrelated type
    // as a datetime.
    if (!IsDateLike(lt) || !IsDateLike(rt)) RaiseError(kErrCannotConvert);
    // Two dates or two times are subtracted directly. Mixed pairs and datetimes are widened first,
    // so a date minus a datetime counts the date with a zero time.
    if (lt == rt && lt == kTypeDate) r = DateDifference(left->v.date, right->v.date, &v);
    else if (lt == rt && lt == kTypeTime) r = TimeDifference(left->v.time, right->v.time, &v);
    else r = DateTimeDifference(AsDateTime(left), AsDateTime(right), &v);
    if (r < 0) RaiseDateStatusError();
    StoreInterval(left, v);
}

int CompareDateLikeValues(ValueCell* left, ValueCell* right) {
    // Every pair follows the datetime rule: date words first, then time words, unset fields
    // counting 0. So a date with any field set is above every time, a datetime above its own
    // date once its time is set, and a datetime with no date compares as its time.
    DateTimePart a = AsDateTime(left), b = AsDateTime(right);
    // The date words decide alone when they differ; the time words matter just on a tie.
    int byDate = CompareWords(DateWord(a.date), DateWord(b.date));
    return byDate != 0 ? byDate : CompareWords(TimeWord(a.time), TimeWord(b.time));
}

void IntervalAddValues(ValueCell* left, ValueCell* right) {
    // Both operands are copied out before the store, so the left cell may be overwritten and may
    // be the same as the right one.
    IntervalPart a = IntervalOf(left), b = IntervalOf(right), r;
    if (IntervalAdd(&r, a, b) < 0) RaiseDateStatusError();
    StoreInterval(left, r);
}

void IntervalSubtractValues(ValueCell* left, ValueCell* right) {
    IntervalPart a = IntervalOf(left), b = IntervalOf(right), r;
    if (IntervalSubtract(&r, a, b) < 0) RaiseDateStatusError();
    StoreInterval(left, r);
}

int CompareIntervalValues(ValueCell* left, ValueCell* right) {
    return IntervalCompare(IntervalOf(left), IntervalOf(right));
}

// Works in place and without converting, so the cell must already hold an interval.
void NegateIntervalValue(ValueCell* cell) { IntervalNegate(&cell->v.interval, cell->v.interval); }
