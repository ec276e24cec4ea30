// The conversion-table entries of currency, decimal and interval values.
#include "convert_exact.h"

#include "runtime/convert.h"
#include "runtime/currency.h"
#include "runtime/decimal.h"
#include "runtime/error.h"
#include "runtime/exact_values.h"
#include "runtime/interval.h"

namespace {

// Supplies the table handlers for values kept as currency, decimal or interval, passing the
// arithmetic to their own libraries and turning a reported failure into a raised error. Intervals
// become numbers in the current interval unit. A decimal reaches a date, time or datetime by way
// of a temporary real(8) cell and the table's own real(8) handler.
void OwnedText(TextHolder* holder, const wchar_t* text) {
    ReleaseTextHolder(holder);
    InitTextHolder(holder, text);
}

// A temporary real(8) cell, for the entries that go through the decimal's real value.
ValueCell RealCell(double value) {
    ValueCell c{};
    c.tag = kTagReal8;
    c.v.r8 = value;
    return c;
}

}  // namespace

int CurrencyIsNonZero(const ValueCell* c) { return c->v.currency != 0; }
int DecimalIsNonZero(const ValueCell* c) { return !CellDecimal(c)->isZero(); }
int IntervalIsSet(const ValueCell* c) { return IntervalIsNonZero(c->v.interval); }

void NormalizeDecimalOperand(ValueCell*) {}  // the operator cells take decimals as they are

void NormalizeIntervalOperand(ValueCell* c) {
    // The number is computed before the tag and value are overwritten, as both share the cell with
    // the interval. As in SetNumber, the range test guards the cast, and a fraction such as 1.5
    // becomes real(8).
    double x = IntervalToReal(c->v.interval, CurrentIntervalUnit());
    if (x >= -2147483648.0 && x <= 2147483647.0 && x == double(static_cast<int32_t>(x))) {
        c->tag = kTagInt32;
        c->v.i32 = static_cast<int32_t>(x);
    } else {
        c->tag = kTagReal8;
        c->v.r8 = x;
    }
}

int32_t CurrencyEntryToInt32(const ValueCell* c) { return CurrencyToInt32Rounded(c->v.currency); }
int32_t DecimalEntryToInt32(const ValueCell* c) {
    int32_t v;
    // A negative result is the failure signal, and v is used only after that test.
    if (DecimalToInt32(CellDecimal(c), &v, true) < 0) RaiseDecimalStatusError();
    return v;
}
int32_t IntervalEntryToInt32(const ValueCell* c) {
    return RealToInt32Rounded(IntervalToReal(c->v.interval, CurrentIntervalUnit()));
}

double CurrencyEntryToReal(const ValueCell* c) { return CurrencyToReal(c->v.currency); }
double DecimalEntryToReal(const ValueCell* c) {
    double v;
    if (DecimalToReal(CellDecimal(c), &v) < 0) RaiseDecimalStatusError();
    return v;
}
double IntervalEntryToReal(const ValueCell* c) { return IntervalToReal(c->v.interval, CurrentIntervalUnit()); }

void CurrencyEntryToText(const ValueCell* c, TextHolder* h) {
    wchar_t buffer[24];
    CurrencyToText(buffer, c->v.currency);
    OwnedText(h, buffer);
}
void DecimalEntryToText(const ValueCell* c, TextHolder* h) {
    wchar_t buffer[kDecimalTextSize];
    if (DecimalToValueText(CellDecimal(c), buffer) < 0) RaiseDecimalStatusError();
    OwnedText(h, buffer);
}
void IntervalEntryToText(const ValueCell* c, TextHolder* h) {
    wchar_t buffer[kIntervalTextSize];
    IntervalToText(c->v.interval, buffer);
    OwnedText(h, buffer);
}

const DatePart* DecimalEntryToDate(const ValueCell* c) {
    ValueCell real = RealCell(DecimalEntryToReal(c));
    // Using the real(8) entry applies the same units, rounding and range checks as a real. The
    // pointer returned refers to the scratch date, not to the local cell.
    return g_conversion.toDate[kTypeReal8](&real);
}
const TimePart* DecimalEntryToTime(const ValueCell* c) {
    ValueCell real = RealCell(DecimalEntryToReal(c));
    return g_conversion.toTime[kTypeReal8](&real);
}
const DateTimePart* DecimalEntryToDateTime(const ValueCell* c) {
    ValueCell real = RealCell(DecimalEntryToReal(c));
    return g_conversion.toDateTime[kTypeReal8](&real);
}

const TimePart* IntervalEntryToTime(const ValueCell* c) {
    // Separate from the scratch time of the other handlers, so a later conversion from another
    // type does not overwrite it.
    static TimePart scratch;  // valid until the next conversion, as the other entries' results
    if (!IntervalToTime(c->v.interval, &scratch)) RaiseError(kErrCannotConvert);
    return &scratch;
}
