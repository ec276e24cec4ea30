// Any value to currency, decimal and interval: one handler per source type for each, in the
// shape of the other conversion tables.
#include "runtime/exact_values.h"

#include <cstring>

#include "runtime/calendar.h"
#include "runtime/convert.h"
#include "runtime/currency.h"
#include "runtime/error.h"
#include "runtime/interval.h"
#include "runtime/text_parse.h"

namespace {

// Being noreturn, it lets handlers that owe a result, such as CyRefused, end here without a return
// statement.
[[noreturn]] void Refuse() { RaiseError(kErrCannotConvert); }

// A resolvable value: the same table on a resolved copy.
template <typename R, typename F>
R OnResolvedCopy(const ValueCell* c, F&& convert) {
    // The source cell is const and stays unresolved. The copy lives just until convert has
    // returned, so R must be a value of its own, not a pointer into the copy.
    ScopedValue copy;
    CopyAndResolveValue(copy.get(), c, kResolveAll);
    return convert(copy.get());
}

bool IsResolvable(uint8_t type) {
    return type == kTypeObject || type == kTypeNamedObject || type == kTypeExpression || type == kTypeReference ||
           type == kTypeMemberRef;
}

// ---- To currency --------------------------------------------------------------------------

using CurrencyHandler = int64_t (*)(const ValueCell*);

// A negative result means failure. The raise then leaves the function before the unset amount
// could be returned.
int64_t CurrencyFromRealChecked(double x) {
    int64_t amount;
    if (CurrencyFromReal(&amount, x) < 0) RaiseDecimalStatusError();
    return amount;
}
int64_t CurrencyFromDecimalChecked(const DecimalNumber* d) {
    int64_t amount;
    if (DecimalToCurrency(d, &amount) < 0) RaiseDecimalStatusError();
    return amount;
}

int64_t CyRefused(const ValueCell*) { Refuse(); }
int64_t CyZero(const ValueCell*) { return 0; }
// In the integer handlers the value is widened to 64 bits before the multiplication; an int
// product could overflow for a large i32.
int64_t CyInt8(const ValueCell* c) { return int64_t{c->v.i8} * kCurrencyScale; }
int64_t CyInt16(const ValueCell* c) { return int64_t{c->v.i16} * kCurrencyScale; }
int64_t CyInt32(const ValueCell* c) { return int64_t{c->v.i32} * kCurrencyScale; }
int64_t CyReal4(const ValueCell* c) { return CurrencyFromRealChecked(c->v.r4); }
int64_t CyReal8(const ValueCell* c) { return CurrencyFromRealChecked(c->v.r8); }
int64_t CySame(const ValueCell* c) { return c->v.currency; }
int64_t CyDecimal(const ValueCell* c) { return CurrencyFromDecimalChecked(CellDecimal(c)); }
// Goes by way of a double. The real-number table is indexed by the cell's own type, so one handler
// serves the rows 10 to 13 of kToCurrency, intervals among them.
int64_t CyDateLike(const ValueCell* c) { return CurrencyFromRealChecked(g_conversion.toReal[c->type()](c)); }
int64_t CyString(const ValueCell* c) {
    ParsedNumber n;
    // The scan result tells which member of n holds the number. Text that is not a number counts
    // as 0, whereas the remaining results raise the error named by errorRow.
    switch (ParseNumberText(c->v.text->units, &n, kParseDecimal)) {
        case kScanDecimal: return CurrencyFromDecimalChecked(reinterpret_cast<const DecimalNumber*>(n.decimal));
        case kScanInteger: return int64_t{n.integer} * kCurrencyScale;
        case kScanReal: return CurrencyFromRealChecked(n.real);
        case kScanNotANumber: return 0;
        default: RaiseError(n.errorRow);
    }
}
// Goes back through ValueToCurrency, so the type of the resolved copy picks the handler.
int64_t CyResolved(const ValueCell* c) {
    return OnResolvedCopy<int64_t>(c, [](const ValueCell* r) { return ValueToCurrency(r); });
}

// The index is the cell's type number, so the order of the rows must follow the type numbers.
// Refused types are written out because an omitted row would be a null function pointer, not a
// refusal.
const CurrencyHandler kToCurrency[kValueTypeCount] = {
    CyRefused, CyZero, CyInt8, CyInt8, CyInt16, CyInt32, CyReal4, CyReal8,                        // 0-7
    CySame, CyDecimal, CyDateLike, CyDateLike, CyDateLike, CyDateLike, CyString, CyRefused,       // 8-15
    CyResolved, CyResolved, CyRefused, CyRefused, CyRefused, CyResolved, CyResolved, CyRefused,   // 16-23
    CyResolved, CyRefused, CyRefused, CyRefused, CyRefused, CyRefused, CyRefused, CyRefused,      // 24-31
};

// ---- To decimal ---------------------------------------------------------------------------

struct Spec {
    // The scale can be negative here. RoundedCopy takes precision 0 with scale 0 as a request to
    // keep the number as it is.
    int precision, scale;
};
using DecimalHandler = void (*)(const ValueCell*, Spec, DecimalNumber*);

// Wraps the decimal conversions, which report failure by a negative result, so that each handler
// stays a single expression.
void Checked(int result) {
    if (result < 0) RaiseDecimalStatusError();
}

void DecRefused(const ValueCell*, Spec, DecimalNumber*) { Refuse(); }
// Zero is built through DecimalFromInt32 as well, so that it gets the requested precision and
// scale like other integers.
void DecZero(const ValueCell*, Spec s, DecimalNumber* out) { Checked(DecimalFromInt32(out, 0, s.precision, s.scale)); }
void DecInt8(const ValueCell* c, Spec s, DecimalNumber* out) { Checked(DecimalFromInt32(out, c->v.i8, s.precision, s.scale)); }
void DecInt16(const ValueCell* c, Spec s, DecimalNumber* out) {
    Checked(DecimalFromInt32(out, c->v.i16, s.precision, s.scale));
}
void DecInt32(const ValueCell* c, Spec s, DecimalNumber* out) {
    Checked(DecimalFromInt32(out, c->v.i32, s.precision, s.scale));
}
void DecReal4(const ValueCell* c, Spec s, DecimalNumber* out) { Checked(DecimalFromReal(out, c->v.r4, s.precision, s.scale)); }
void DecReal8(const ValueCell* c, Spec s, DecimalNumber* out) { Checked(DecimalFromReal(out, c->v.r8, s.precision, s.scale)); }
void DecCurrency(const ValueCell* c, Spec s, DecimalNumber* out) {
    Checked(CurrencyToDecimal(out, c->v.currency, s.precision, s.scale));
}
// Copies just the byteSize() bytes the number uses, then rounds in out, so the source keeps its
// digits. On failure out already holds the unrounded copy.
void RoundedCopy(const DecimalNumber* d, Spec s, DecimalNumber* out) {
    std::memcpy(out, d, d->byteSize());
    if ((s.precision != 0 || s.scale != 0) && DecimalRound(out, s.precision, s.scale) < 0) {
        // The status is set by hand before the raise, so that the error is about precision and not
        // about whatever status was there before.
        g_decimalStatus = kDecimalBeyondPrecision;
        RaiseDecimalStatusError();
    }
}
void DecSame(const ValueCell* c, Spec s, DecimalNumber* out) { RoundedCopy(CellDecimal(c), s, out); }
void DecDateLike(const ValueCell* c, Spec s, DecimalNumber* out) {
    Checked(DecimalFromReal(out, g_conversion.toReal[c->type()](c), s.precision, s.scale));
}
void DecString(const ValueCell* c, Spec s, DecimalNumber* out) {
    ParsedNumber n;
    switch (ParseNumberText(c->v.text->units, &n, kParseDecimal)) {
        case kScanDecimal: return RoundedCopy(reinterpret_cast<const DecimalNumber*>(n.decimal), s, out);
        case kScanInteger: return Checked(DecimalFromInt32(out, n.integer, s.precision, s.scale));
        case kScanReal: return Checked(DecimalFromReal(out, n.real, s.precision, s.scale));
        // The cell is passed on just to fit the handler's signature; DecZero does not read it.
        case kScanNotANumber: return DecZero(c, s, out);
        default: RaiseError(n.errorRow);
    }
}
// Declared ahead because the table names it while its body reads the table.
void DecResolved(const ValueCell* c, Spec s, DecimalNumber* out);

const DecimalHandler kToDecimal[kValueTypeCount] = {
    DecRefused, DecZero, DecInt8, DecInt8, DecInt16, DecInt32, DecReal4, DecReal8,                          // 0-7
    DecCurrency, DecSame, DecDateLike, DecDateLike, DecDateLike, DecDateLike, DecString, DecRefused,        // 8-15
    DecResolved, DecResolved, DecRefused, DecRefused, DecRefused, DecResolved, DecResolved, DecRefused,     // 16-23
    DecResolved, DecRefused, DecRefused, DecRefused, DecRefused, DecRefused, DecRefused, DecRefused,        // 24-31
};

void DecResolved(const ValueCell* c, Spec s, DecimalNumber* out) {
    ScopedValue copy;
    CopyAndResolveValue(copy.get(), c, kResolveAll);
    // Indexes the table directly instead of calling ValueToDecimal, because the spec is already
    // unpacked and its scale already signed.
    kToDecimal[copy.cell.type()](copy.get(), s, out);
}

// ---- To interval --------------------------------------------------------------------------

using IntervalHandler = IntervalPart (*)(const ValueCell*);

// The parameter v must stay a reference. In FromInteger and FromReal the conversion that fills v
// is another argument of the same call, and C++ does not fix the order in which arguments are
// evaluated. Passed by value, v could be copied before it is filled; the reference is read after
// the conversion has run.
IntervalPart Raised(int result, const IntervalPart& v) {
    if (result < 0) RaiseDateStatusError();
    return v;
}
// A bare number carries no unit of its own, so the current interval unit decides what it counts.
IntervalPart FromInteger(int32_t n) {
    IntervalPart v;
    return Raised(IntervalFromInteger(n, CurrentIntervalUnit(), &v), v);
}
IntervalPart FromReal(double x) {
    IntervalPart v;
    return Raised(IntervalFromReal(x, CurrentIntervalUnit(), &v), v);
}

IntervalPart IvRefused(const ValueCell*) { Refuse(); }
IntervalPart IvZero(const ValueCell*) { return IntervalPart{}; }
IntervalPart IvBoolean(const ValueCell* c) { return FromInteger(c->v.boolean); }
IntervalPart IvInt8(const ValueCell* c) { return FromInteger(c->v.i8); }
IntervalPart IvInt16(const ValueCell* c) { return FromInteger(c->v.i16); }
IntervalPart IvInt32(const ValueCell* c) { return FromInteger(c->v.i32); }
IntervalPart IvReal4(const ValueCell* c) { return FromReal(c->v.r4); }
IntervalPart IvReal8(const ValueCell* c) { return FromReal(c->v.r8); }
// The amount passes through a double, so a very large one may lose its last digits.
IntervalPart IvCurrency(const ValueCell* c) { return FromReal(CurrencyToReal(c->v.currency)); }
IntervalPart IvDecimal(const ValueCell* c) {
    double x;
    if (DecimalToReal(CellDecimal(c), &x) < 0) RaiseDecimalStatusError();
    return FromReal(x);
}
IntervalPart IvTime(const ValueCell* c) {
    IntervalPart v;
    IntervalFromTime(c->v.time, &v);
    return v;
}
IntervalPart IvSame(const ValueCell* c) { return c->v.interval; }
// Unlike CyString and DecString, which take text that is not a number as zero, this raises an
// error when the text cannot be read as an interval.
IntervalPart IvString(const ValueCell* c) {
    IntervalPart v;
    if (!ReadIntervalText(&v, c->v.text->units)) RaiseDateStatusError();
    return v;
}
IntervalPart IvResolved(const ValueCell* c) {
    return OnResolvedCopy<IntervalPart>(c, [](const ValueCell* r) { return ValueToInterval(r); });
}

// Narrower than the other two tables: rows 10 and 12, which convert to currency and decimal as
// date-like values, are refused here, while the time in row 11 is accepted. Row 2 has a handler of
// its own because it reads v.boolean.
const IntervalHandler kToInterval[kValueTypeCount] = {
    IvRefused, IvZero, IvBoolean, IvInt8, IvInt16, IvInt32, IvReal4, IvReal8,                  // 0-7
    IvCurrency, IvDecimal, IvRefused, IvTime, IvRefused, IvSame, IvString, IvRefused,          // 8-15
    IvResolved, IvResolved, IvRefused, IvRefused, IvRefused, IvResolved, IvResolved, IvRefused,  // 16-23
    IvResolved, IvRefused, IvRefused, IvRefused, IvRefused, IvRefused, IvRefused, IvRefused,   // 24-31
};

}  // namespace

// The unit is the top byte of the word: 0x05001234 gives 5. It is looked up anew for each number
// converted, not kept.
uint8_t CurrentIntervalUnit() { return static_cast<uint8_t>(RuntimeCompanionWord() >> 24); }

int64_t ValueToCurrency(const ValueCell* cell) { return kToCurrency[cell->type()](cell); }

// The buffer must not be the cell's own decimal payload, since RoundedCopy fills it with memcpy,
// which does not allow overlap.
void ValueToDecimal(const ValueCell* cell, const TypeSpec* spec, DecimalNumber* out) {
    // Without a spec both stay 0, so a decimal cell is copied digit for digit. With one, the cast
    // below turns a scale byte of 0xFE into -2.
    Spec s{spec ? spec->precision : 0, spec ? spec->scale : 0};
    // The scale byte is signed: negative scales round to tens, hundreds and so on.
    if (spec) s.scale = static_cast<int8_t>(spec->scale);
    kToDecimal[cell->type()](cell, s, out);
}

IntervalPart ValueToInterval(const ValueCell* cell) { return kToInterval[cell->type()](cell); }
