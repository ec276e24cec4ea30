// The conversion tables: one handler per source type for each of the nine conversions.
#include "runtime/convert.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/assoc.h"
#include "runtime/calendar.h"
#include "runtime/error.h"
#include "runtime/text_parse.h"
#include "convert_exact.h"
#include "convert_adapters.h"

namespace {

// Converts a value cell to a test result, an integer(4), a real(8), text, a date, a time or a
// datetime, or rewrites it as an operand. The public functions near the end pick a handler from
// g_conversion by the cell's type; a cell whose tag carries a resolve flag is first copied and
// resolved, and the copy's type then picks the handler. Numbers and dates meet in hundredths of a
// second, scaled by the units packed in this word. Dates, times and datetimes come back as
// pointers to scratch variables that a later conversion overwrites.
uint32_t g_companionWord = 0;

// Indexed by unit number: hundredth, second, minute, hour and day. Each entry divides 8640000
// exactly, which DateTimeFromInteger relies on when it expresses the origin in units.
constexpr int64_t kUnitHundredths[5] = {1, 100, 6000, 360000, 8640000};
constexpr int64_t kShiftedOrigin = int64_t(kOleOriginDay) * kHundredthsPerDay;  // 5992669440000

// Hundredths per unit and whether the unit counts from day 693596.
struct Unit {
    int64_t factor;
    bool shifted;
};
// Units 0 to 4 count from day 0. Units 8 to 11 are the same sizes as 0 to 3 but count from day
// 693596, so 11 means hours from that day. Whatever is left, such as 5 or 12, means whole days
// from day 693596.
Unit DateLikeUnit(uint8_t u) {
    if (u <= 4) return {kUnitHundredths[u], false};
    if (u >= 8 && u <= 11) return {kUnitHundredths[u - 8], true};
    return {kHundredthsPerDay, true};
}
// A time has no origin, so only the size matters: units 0 to 3 index the table and any higher
// number means a fraction of a day.
int64_t TimeUnitFactor(uint8_t u) { return u <= 3 ? kUnitHundredths[u] : kHundredthsPerDay; }

[[noreturn]] void Refuse() { RaiseError(kErrCannotConvert); }
[[noreturn]] void BadType() { RaiseError(kErrBadType); }


// ---- Numbers of dates, times and datetimes ------------------------------------------------

double DateNumber(const DatePart& d) {
    // The day count is scaled in double because hundredths soon leave the 32-bit range. In hours
    // (unit 3) day 2 gives 2 * 8640000 / 360000 = 48.
    const int64_t day = CalendarDayNumber(d);
    const Unit u = DateLikeUnit(CurrentDateUnits().date);
    const int64_t days = u.shifted ? day - kOleOriginDay : day;
    return double(days) * double(kHundredthsPerDay) / double(u.factor);
}
double TimeNumber(const TimePart& t) {
    // Noon is 4320000 hundredths: 12 in hours (unit 3), 0.5 when the unit is a day.
    return double(TimeHundredths(t)) / double(TimeUnitFactor(CurrentDateUnits().time));
}
double DateTimeNumber(const DateTimePart& dt) {
    const Unit u = DateLikeUnit(CurrentDateUnits().datetime);
    // The origin is subtracted while the value is still an exact integer, so only the final
    // division can lose precision.
    const int64_t h = DateTimeHundredths(dt) - (u.shifted ? kShiftedOrigin : 0);
    return double(h) / double(u.factor);
}

// ---- Tests --------------------------------------------------------------------------------

int TestBadType(const ValueCell*) { BadType(); }
int TestFalse(const ValueCell*) { return 0; }
int TestTrue(const ValueCell*) { return 1; }
// The byte is read as signed, so a stored 0xFF gives -1 and not 1. Callers should compare the
// result with zero.
int TestBoolean(const ValueCell* c) { return static_cast<int8_t>(c->v.boolean); }
int TestInt8(const ValueCell* c) { return c->v.i8 != 0; }
int TestInt16(const ValueCell* c) { return c->v.i16 != 0; }
int TestInt32(const ValueCell* c) { return c->v.i32 != 0; }
int TestReal4(const ValueCell* c) { return c->v.r4 != 0.0f; }
int TestReal8(const ValueCell* c) { return c->v.r8 != 0.0; }
int TestAnyOf4(const ValueCell* c) { return c->v.words[0] != 0; }
int TestAnyOf8(const ValueCell* c) { return c->v.words[0] != 0 || c->v.words[1] != 0; }
// A count of 1 is what tests as empty, so the count is not simply the number of visible
// characters.
int TestString(const ValueCell* c) { return c->v.text->count != 1; }
int TestBinary(const ValueCell* c) { return c->v.binary.length != 0; }
// A null spec is an array with no dimensions yet and tests false; the pointer has to be checked
// before its dimension count is read.
int TestArray(const ValueCell* c) { return c->v.array.spec && c->v.array.spec->dimensionCount > 0; }
int TestAssoc(const ValueCell* c) { return c->v.assoc.count != 0; }
int TestUnknown(const ValueCell* c) { return c->v.unknown != nullptr; }
// Truth needs every part to be nonzero, while the non-empty table uses TestAnyOf4, which is
// satisfied by any nonzero bit.
int TestDateTrue(const ValueCell* c) { return c->v.date.year && c->v.date.month && c->v.date.day; }
int TestTimeTrue(const ValueCell* c) { return c->v.time.hour1 && c->v.time.minute1 && c->v.time.second1; }
// Stricter than the non-empty test: a datetime built by DateTimeDate has a zero time part, so it
// is not true here although its date makes it non-empty.
int TestDateTimeTrue(const ValueCell* c) {
    const DateTimePart& dt = c->v.dateTime;
    return dt.date.year && dt.date.month && dt.date.day && dt.time.hour1 && dt.time.minute1 && dt.time.second1;
}

// Indirect and object types: the same table on a resolved copy.
int NonEmptyResolved(const ValueCell* c) {
    ScopedValue copy;
    // Resolving works on a copy because the caller's cell is const; the handler is then chosen by
    // the type found after resolving, not by the original one.
    CopyAndResolveValue(copy.get(), c, kResolveAll);
    return g_conversion.nonEmpty[copy.cell.type()](copy.get());
}
int TruthResolved(const ValueCell* c) {
    ScopedValue copy;
    CopyAndResolveValue(copy.get(), c, kResolveAll);
    return g_conversion.truth[copy.cell.type()](copy.get());
}

// ---- To integer(4) ------------------------------------------------------------------------

int32_t IntRefused(const ValueCell*) { Refuse(); }
int32_t IntZero(const ValueCell*) { return 0; }
int32_t IntInt8(const ValueCell* c) { return c->v.i8; }
int32_t IntInt16(const ValueCell* c) { return c->v.i16; }
int32_t IntInt32(const ValueCell* c) { return c->v.i32; }
int32_t IntReal4(const ValueCell* c) { return RealToInt32Rounded(c->v.r4); }
int32_t IntReal8(const ValueCell* c) { return RealToInt32Rounded(c->v.r8); }
int32_t IntDate(const ValueCell* c) {
    // Plain day units stay in integer arithmetic. The smaller units go through the checked
    // rounding, since they can overflow: in hundredths day 248 gives 2142720000, which fits, but
    // day 249 gives 2151360000 and raises an error.
    const uint8_t u = CurrentDateUnits().date;
    const int32_t day = CalendarDayNumber(c->v.date);
    if (u == 4) return day;
    if (u <= 3 || (u >= 8 && u <= 11)) return RealToInt32Rounded(DateNumber(c->v.date));
    return day - kOleOriginDay;
}
int32_t IntTime(const ValueCell* c) {
    const uint8_t u = CurrentDateUnits().time;
    const int64_t h = TimeHundredths(c->v.time);
    if (u == 0) return static_cast<int32_t>(h);
    // Adding 0.5 before the truncation rounds halves up, which suffices because a time is not
    // negative. In minutes 9000 hundredths is 1.5 and becomes 2; counted in days, noon becomes 1.
    return static_cast<int32_t>(double(h) / double(TimeUnitFactor(u)) + 0.5);
}
int32_t IntDateTime(const ValueCell* c) { return RealToInt32Rounded(DateTimeNumber(c->v.dateTime)); }
int32_t IntString(const ValueCell* c) {
    ParsedNumber n;
    // Text that is not a number counts as 0, whereas a scan error raises the row the parser
    // reported. Any other result, a real included, is refused in this mode.
    switch (ParseNumberText(c->v.text->units, &n, kParseInteger)) {
    case kScanInteger: return n.integer;
    case kScanNotANumber: return 0;
    case kScanError: RaiseError(n.errorRow);
    default: Refuse();
    }
}
int32_t IntResolved(const ValueCell* c) {
    ScopedValue copy;
    CopyAndResolveValue(copy.get(), c, kResolveAll);
    return g_conversion.toInt32[copy.cell.type()](copy.get());
}

// ---- To real(8) ---------------------------------------------------------------------------

double RealRefused(const ValueCell*) { Refuse(); }
double RealZero(const ValueCell*) { return 0.0; }
double RealInt8(const ValueCell* c) { return c->v.i8; }
double RealInt16(const ValueCell* c) { return c->v.i16; }
double RealInt32(const ValueCell* c) { return c->v.i32; }
double RealReal4(const ValueCell* c) { return c->v.r4; }
double RealReal8(const ValueCell* c) { return c->v.r8; }
double RealDate(const ValueCell* c) { return DateNumber(c->v.date); }
double RealTime(const ValueCell* c) { return TimeNumber(c->v.time); }
double RealDateTime(const ValueCell* c) { return DateTimeNumber(c->v.dateTime); }
double RealString(const ValueCell* c) {
    ParsedNumber n;
    switch (ParseNumberText(c->v.text->units, &n, kParseReal)) {
    case kScanReal: return n.real;
    // The parser may still report an integer in real mode, so that result is accepted and widened.
    case kScanInteger: return n.integer;
    case kScanNotANumber: return 0.0;
    case kScanError: RaiseError(n.errorRow);
    default: Refuse();
    }
}
double RealResolved(const ValueCell* c) {
    ScopedValue copy;
    CopyAndResolveValue(copy.get(), c, kResolveAll);
    return g_conversion.toReal[copy.cell.type()](copy.get());
}

// ---- To text ------------------------------------------------------------------------------

const StaticCountedText kTrueText(L"TRUE");
const StaticCountedText kFalseText(L"FALSE");

// Points the holder at text it does not own, so nothing is allocated. The shared state is what
// marks the text as not the holder's to free; the const_cast only fits the field's type and the
// text must not be written through it.
void SharedText(TextHolder* h, const CountedText* text) {
    ReleaseTextHolder(h);
    h->state = kHolderShared;
    h->text = const_cast<CountedText*>(text);
}
// The holder's old text is released first, so the text passed in must not be the one the holder
// currently has.
void OwnedText(TextHolder* h, const wchar_t* text) {
    ReleaseTextHolder(h);
    InitTextHolder(h, text);
}

void TextRefused(const ValueCell*, TextHolder*) { Refuse(); }
void TextNil(const ValueCell*, TextHolder* h) { SharedText(h, EmptyCountedText()); }
void TextBoolean(const ValueCell* c, TextHolder* h) { SharedText(h, c->v.boolean ? kTrueText.get() : kFalseText.get()); }
void TextInteger(int32_t v, TextHolder* h) {
    // The longest result, -2147483648, takes 11 characters and a terminator, so 16 is enough.
    wchar_t buffer[16];
    std::swprintf(buffer, 16, L"%ld", static_cast<long>(v));
    OwnedText(h, buffer);
}
void TextInt8(const ValueCell* c, TextHolder* h) { TextInteger(c->v.i8, h); }
void TextInt16(const ValueCell* c, TextHolder* h) { TextInteger(c->v.i16, h); }
void TextInt32(const ValueCell* c, TextHolder* h) { TextInteger(c->v.i32, h); }
// Seven digits hide the noise of widening: the real(4) nearest 0.1 would read 0.100000001490116
// with the 15 digits used for real(8).
void TextReal4(const ValueCell* c, TextHolder* h) { RealToText(c->v.r4, 7, h); }
void TextReal8(const ValueCell* c, TextHolder* h) { RealToText(c->v.r8, 15, h); }
void TextDate(const ValueCell* c, TextHolder* h) {
    wchar_t buffer[16];
    DateToText(c->v.date, buffer);
    OwnedText(h, buffer);
}
void TextTime(const ValueCell* c, TextHolder* h) { TimeValueText(c->v.time, h); }
void TextDateTime(const ValueCell* c, TextHolder* h) { DateTimeValueText(c->v.dateTime, h); }
void TextString(const ValueCell* c, TextHolder* h) {
    ReleaseTextHolder(h);
    // No copy is made in either case. A borrowed text lives only as long as the cell keeps it, so
    // whoever clears the cell must duplicate the text first, as ConvertValueToTextInPlace does.
    h->state = (c->tag & kFlagStatic) ? kHolderShared : kHolderBorrowed;
    h->text = c->v.text;
}
void TextResolved(const ValueCell* c, TextHolder* h) {
    ScopedValue copy;
    CopyAndResolveValue(copy.get(), c, kResolveAll);
    ReleaseTextHolder(h);
    // The text is moved out of the copy instead of going through TextString, which would leave the
    // holder borrowing from a cell that ends with this function.
    MoveValueTextToHolder(copy.get(), h);
}

// ---- To date / time / datetime -----------------------------------------------------------

DatePart g_scratchDate;
TimePart g_scratchTime;
DateTimePart g_scratchDateTime;

[[noreturn]] void RaiseDateStatus(int status) {
    // The status is stored first because RaiseDateStatusError takes no argument. This path is for
    // range failures found here; the calendar and parsing calls report theirs themselves.
    g_dateStatus = status;
    RaiseDateStatusError();
}

const DatePart* DateFromDays(int64_t days) {
    if (!CalendarDateFromDayNumber(days, &g_scratchDate)) RaiseDateStatusError();
    return &g_scratchDate;
}
// The products are 64-bit and the division truncates: 36 hours (unit 3) is 12960000 / 8640000,
// which gives day 1, while DateFromReal rounds the same 1.5 to day 2. For shifted units the origin
// is added after the division, so unit 11 gives day 693597.
const DatePart* DateFromInteger(int64_t n) {
    const uint8_t u = CurrentDateUnits().date;
    if (u == 4) return DateFromDays(n);
    if (u <= 3) return DateFromDays(n * kUnitHundredths[u] / kHundredthsPerDay);
    if (u >= 8 && u <= 11) return DateFromDays(n * kUnitHundredths[u - 8] / kHundredthsPerDay + kOleOriginDay);
    return DateFromDays(n + kOleOriginDay);
}
const DatePart* DateFromReal(double x) {
    const Unit u = DateLikeUnit(CurrentDateUnits().date);
    double days = x * double(u.factor) / double(kHundredthsPerDay);
    if (u.shifted) days += kOleOriginDay;
    // Written as a negated range test so that NaN fails too. It must come before the cast, which
    // is undefined for a double outside the target's range; the upper bound keeps the rounded day
    // at or below 2147483647.
    if (!(days >= 0.0 && days < 2147483647.5)) RaiseDateStatus(8);
    return DateFromDays(static_cast<int64_t>(days + 0.5));
}
const DatePart* DateRefused(const ValueCell*) { Refuse(); }
const DatePart* DateNil(const ValueCell*) { g_scratchDate = {}; return &g_scratchDate; }
const DatePart* DateBoolean(const ValueCell* c) { return DateFromInteger(static_cast<int8_t>(c->v.boolean)); }
const DatePart* DateInt8(const ValueCell* c) { return DateFromInteger(c->v.i8); }
const DatePart* DateInt16(const ValueCell* c) { return DateFromInteger(c->v.i16); }
const DatePart* DateInt32(const ValueCell* c) { return DateFromInteger(c->v.i32); }
const DatePart* DateReal4(const ValueCell* c) { return DateFromReal(c->v.r4); }
const DatePart* DateReal8(const ValueCell* c) { return DateFromReal(c->v.r8); }
// Currency amounts are counted in ten-thousandths, so 15000 is 1.5 and, with a day unit, rounds to
// 2 days.
const DatePart* DateCurrency(const ValueCell* c) { return DateFromReal(double(c->v.currency) * 0.0001); }
const DatePart* DateDate(const ValueCell* c) { g_scratchDate = c->v.date; return &g_scratchDate; }
// Only the date part is kept; the time of day is dropped, not rounded into the next day.
const DatePart* DateDateTime(const ValueCell* c) { g_scratchDate = c->v.dateTime.date; return &g_scratchDate; }
const DatePart* DateString(const ValueCell* c) {
    DateFields d;
    if (!ParseDateText(&d, c->v.text->units)) RaiseDateStatusError();
    // A byte copy, so DateFields and DatePart must keep the same size and field layout. Parsing
    // into a local first leaves the scratch date untouched when the text is rejected.
    std::memcpy(&g_scratchDate, &d, sizeof d);
    return &g_scratchDate;
}
const DatePart* DateResolved(const ValueCell* c) {
    ScopedValue copy;
    CopyAndResolveValue(copy.get(), c, kResolveAll);
    // The result points at the scratch date and not into the copy, so it outlives the copy.
    return g_conversion.toDate[copy.cell.type()](copy.get());
}

const TimePart* TimeFromHundredthsChecked(int64_t h) {
    if (!TimeFromHundredths(h, &g_scratchTime)) RaiseDateStatusError();
    return &g_scratchTime;
}
const TimePart* TimeFromInteger(int64_t n) {
    // A 32-bit count times at most 8640000 cannot overflow 64 bits. In hours 23 gives 8280000, a
    // valid time; 24 gives 8640000, which passes the test below but is rejected by
    // TimeFromHundredths, whose last value is 8639999.
    const int64_t h = n * TimeUnitFactor(CurrentDateUnits().time);
    if (h < INT32_MIN || h > INT32_MAX) RaiseDateStatus(9);
    return TimeFromHundredthsChecked(h);
}
const TimePart* TimeFromReal(double x) {
    const double h = x * double(TimeUnitFactor(CurrentDateUnits().time));
    if (!(h >= 0.0 && h < 2147483647.5)) RaiseDateStatus(9);
    // Rounding can push a value just under a full day out of range: 0.99999999 of a day is
    // 8639999.9136, becomes 8640000 and raises an error instead of wrapping to midnight.
    return TimeFromHundredthsChecked(static_cast<int64_t>(h + 0.5));
}
const TimePart* TimeRefused(const ValueCell*) { Refuse(); }
const TimePart* TimeNil(const ValueCell*) { g_scratchTime = {}; return &g_scratchTime; }
const TimePart* TimeBoolean(const ValueCell* c) { return TimeFromInteger(static_cast<int8_t>(c->v.boolean)); }
const TimePart* TimeInt8(const ValueCell* c) { return TimeFromInteger(c->v.i8); }
const TimePart* TimeInt16(const ValueCell* c) { return TimeFromInteger(c->v.i16); }
const TimePart* TimeInt32(const ValueCell* c) { return TimeFromInteger(c->v.i32); }
const TimePart* TimeReal4(const ValueCell* c) { return TimeFromReal(c->v.r4); }
const TimePart* TimeReal8(const ValueCell* c) { return TimeFromReal(c->v.r8); }
const TimePart* TimeCurrency(const ValueCell* c) { return TimeFromReal(double(c->v.currency) * 0.0001); }
const TimePart* TimeTime(const ValueCell* c) { g_scratchTime = c->v.time; return &g_scratchTime; }
const TimePart* TimeDateTime(const ValueCell* c) { g_scratchTime = c->v.dateTime.time; return &g_scratchTime; }
const TimePart* TimeString(const ValueCell* c) {
    TimeFields t;
    if (!ParseTimeText(&t, c->v.text->units)) RaiseDateStatusError();
    std::memcpy(&g_scratchTime, &t, sizeof t);
    return &g_scratchTime;
}
const TimePart* TimeResolved(const ValueCell* c) {
    ScopedValue copy;
    CopyAndResolveValue(copy.get(), c, kResolveAll);
    return g_conversion.toTime[copy.cell.type()](copy.get());
}

const DateTimePart* DateTimeFromHundredthsChecked(int64_t h) {
    if (!DateTimeFromHundredths(h, &g_scratchDateTime)) RaiseDateStatusError();
    return &g_scratchDateTime;
}
const DateTimePart* DateTimeFromInteger(int64_t n) {
    const uint8_t u = CurrentDateUnits().datetime;
    if (u <= 4) return DateTimeFromHundredthsChecked(n * kUnitHundredths[u]);
    const Unit unit = DateLikeUnit(u);
    // The origin is a whole number of days, so this division is exact for each unit. One day after
    // it gives (1 + 693596) * 8640000 = 5992678080000 hundredths.
    const int64_t originInUnits = kShiftedOrigin / unit.factor;
    return DateTimeFromHundredthsChecked((n + originInUnits) * unit.factor);
}
const DateTimePart* DateTimeFromReal(double x) {
    const Unit u = DateLikeUnit(CurrentDateUnits().datetime);
    double h = x * double(u.factor);
    if (u.shifted) h += double(kShiftedOrigin);
    // The upper bound is 2 to the power 63, the first value the cast to int64_t could not hold.
    // Negative values and NaN fail here as well.
    if (!(h >= 0.0 && h < 9223372036854775808.0)) RaiseDateStatus(10);
    return DateTimeFromHundredthsChecked(static_cast<int64_t>(h + 0.5));
}
const DateTimePart* DateTimeRefused(const ValueCell*) { Refuse(); }
const DateTimePart* DateTimeNil(const ValueCell*) { g_scratchDateTime = {}; return &g_scratchDateTime; }
const DateTimePart* DateTimeBoolean(const ValueCell* c) { return DateTimeFromInteger(static_cast<int8_t>(c->v.boolean)); }
const DateTimePart* DateTimeInt8(const ValueCell* c) { return DateTimeFromInteger(c->v.i8); }
const DateTimePart* DateTimeInt16(const ValueCell* c) { return DateTimeFromInteger(c->v.i16); }
const DateTimePart* DateTimeInt32(const ValueCell* c) { return DateTimeFromInteger(c->v.i32); }
const DateTimePart* DateTimeReal4(const ValueCell* c) { return DateTimeFromReal(c->v.r4); }
const DateTimePart* DateTimeReal8(const ValueCell* c) { return DateTimeFromReal(c->v.r8); }
const DateTimePart* DateTimeCurrency(const ValueCell* c) { return DateTimeFromReal(double(c->v.currency) * 0.0001); }
const DateTimePart* DateTimeDate(const ValueCell* c) {
    // The whole scratch is cleared first; otherwise the time of an earlier conversion would stay
    // attached to this date.
    g_scratchDateTime = {};
    g_scratchDateTime.date = c->v.date;
    return &g_scratchDateTime;
}
const DateTimePart* DateTimeTime(const ValueCell* c) {
    g_scratchDateTime = {};
    g_scratchDateTime.time = c->v.time;
    return &g_scratchDateTime;
}
const DateTimePart* DateTimeDateTime(const ValueCell* c) { g_scratchDateTime = c->v.dateTime; return &g_scratchDateTime; }
const DateTimePart* DateTimeString(const ValueCell* c) {
    DateTimeFields dt;
    if (!ParseDateTimeText(&dt, c->v.text->units)) RaiseDateStatusError();
    std::memcpy(&g_scratchDateTime, &dt, sizeof dt);
    return &g_scratchDateTime;
}
const DateTimePart* DateTimeResolved(const ValueCell* c) {
    ScopedValue copy;
    CopyAndResolveValue(copy.get(), c, kResolveAll);
    return g_conversion.toDateTime[copy.cell.type()](copy.get());
}

// ---- Operand normalisation ----------------------------------------------------------------

void SetInt32(ValueCell* c, int32_t v) {
    ClearValue(c);
    c->tag = kTagInt32;
    c->v.i32 = v;
}
void SetReal8(ValueCell* c, double v) {
    ClearValue(c);
    c->tag = kTagReal8;
    c->v.r8 = v;
}
// A number that is integral and fits becomes integer(4), any other real(8).
void SetNumber(ValueCell* c, double x) {
    // The range test has to precede the cast, which is undefined outside 32 bits; NaN fails it and
    // stays real(8). A time of noon in days is 0.5 and becomes real(8), in hours it is 12 and
    // becomes integer(4).
    if (x >= -2147483648.0 && x <= 2147483647.0 && x == double(static_cast<int32_t>(x))) SetInt32(c, static_cast<int32_t>(x));
    else SetReal8(c, x);
}
void NormRefused(ValueCell*) { Refuse(); }
void NormNil(ValueCell* c) { SetInt32(c, 0); }
void NormBoolean(ValueCell* c) { SetInt32(c, static_cast<int8_t>(c->v.boolean)); }
void NormInt8(ValueCell* c) { SetInt32(c, c->v.i8); }
void NormInt16(ValueCell* c) { SetInt32(c, c->v.i16); }
void NormSame(ValueCell*) {}
void NormReal4(ValueCell* c) { SetReal8(c, c->v.r4); }
void NormDate(ValueCell* c) { SetNumber(c, DateNumber(c->v.date)); }
void NormTime(ValueCell* c) { SetNumber(c, TimeNumber(c->v.time)); }
void NormDateTime(ValueCell* c) { SetNumber(c, DateTimeNumber(c->v.dateTime)); }
void NormString(ValueCell* c) {
    ParsedNumber n;
    // The parsed number sits in a local before the cell is changed, since SetInt32 and SetReal8
    // clear the text it came from.
    switch (ParseNumberText(c->v.text->units, &n, kParseAutomatic)) {
    case kScanInteger: SetInt32(c, n.integer); return;
    case kScanReal: SetReal8(c, n.real); return;
    case kScanNotANumber: SetInt32(c, 0); return;
    case kScanError: RaiseError(n.errorRow);
    default: Refuse();  // decimals come only from the decimal mode
    }
}
void NormResolved(ValueCell* c) {
    // Unlike the other Resolved handlers this one resolves the caller's own cell, because
    // normalising is meant to replace it.
    ResolveValue(c, kResolveAll);
    g_conversion.normalize[c->type()](c);
}

}  // namespace

// Filled by position: the nine rows follow the member order of ConversionTables, and within a row
// the index is the type number, 0 to 31, eight to a line. A new type or a moved member must be
// changed in each row together. The rows differ on purpose: a date cannot become a time, and an
// interval can become a time but neither a date nor a datetime.
ConversionTables g_conversion = {
    // non-empty test
    {TestBadType, TestFalse, TestBoolean, TestInt8, TestInt16, TestInt32, TestReal4, TestReal8,
     CurrencyIsNonZero, DecimalIsNonZero, TestAnyOf4, TestAnyOf4, TestAnyOf8, IntervalIsSet, TestString, TestBinary,
     NonEmptyResolved, NonEmptyResolved, TestArray, TestAssoc, TestTrue, NonEmptyResolved, NonEmptyResolved, TestUnknown,
     NonEmptyResolved, TestBadType, TestBadType, TestBadType, TestBadType, TestBadType, TestBadType, TestBadType},
    // truth test
    {TestBadType, TestFalse, TestBoolean, TestInt8, TestInt16, TestInt32, TestReal4, TestReal8,
     CurrencyIsNonZero, DecimalIsNonZero, TestDateTrue, TestTimeTrue, TestDateTimeTrue, IntervalIsSet, TestString, TestBinary,
     TruthResolved, TruthResolved, TestArray, TestAssoc, TestTrue, TruthResolved, TruthResolved, TestUnknown,
     TruthResolved, TestBadType, TestBadType, TestBadType, TestBadType, TestBadType, TestBadType, TestBadType},
    // operand normalisation
    {NormRefused, NormNil, NormBoolean, NormInt8, NormInt16, NormSame, NormReal4, NormSame,
     NormSame, NormalizeDecimalOperand, NormDate, NormTime, NormDateTime, NormalizeIntervalOperand, NormString, NormRefused,
     NormResolved, NormResolved, NormRefused, NormRefused, NormRefused, NormResolved, NormResolved, NormRefused,
     NormResolved, NormRefused, NormRefused, NormRefused, NormRefused, NormRefused, NormRefused, NormRefused},
    // to integer(4)
    {IntRefused, IntZero, IntInt8, IntInt8, IntInt16, IntInt32, IntReal4, IntReal8,
     CurrencyEntryToInt32, DecimalEntryToInt32, IntDate, IntTime, IntDateTime, IntervalEntryToInt32, IntString, IntRefused,
     IntResolved, IntResolved, IntRefused, IntRefused, IntRefused, IntResolved, IntResolved, IntRefused,
     IntResolved, IntRefused, IntRefused, IntRefused, IntRefused, IntRefused, IntRefused, IntRefused},
    // to real(8)
    {RealRefused, RealZero, RealInt8, RealInt8, RealInt16, RealInt32, RealReal4, RealReal8,
     CurrencyEntryToReal, DecimalEntryToReal, RealDate, RealTime, RealDateTime, IntervalEntryToReal, RealString, RealRefused,
     RealResolved, RealResolved, RealRefused, RealRefused, RealRefused, RealResolved, RealResolved, RealRefused,
     RealResolved, RealRefused, RealRefused, RealRefused, RealRefused, RealRefused, RealRefused, RealRefused},
    // to text
    {TextRefused, TextNil, TextBoolean, TextInt8, TextInt16, TextInt32, TextReal4, TextReal8,
     CurrencyEntryToText, DecimalEntryToText, TextDate, TextTime, TextDateTime, IntervalEntryToText, TextString, TextRefused,
     TextResolved, TextResolved, TextRefused, TextRefused, TextRefused, TextResolved, TextResolved, TextRefused,
     TextResolved, TextRefused, TextRefused, TextRefused, TextRefused, TextRefused, TextRefused, TextRefused},
    // to date
    {DateRefused, DateNil, DateBoolean, DateInt8, DateInt16, DateInt32, DateReal4, DateReal8,
     DateCurrency, DecimalEntryToDate, DateDate, DateRefused, DateDateTime, DateRefused, DateString, DateRefused,
     DateResolved, DateResolved, DateRefused, DateRefused, DateRefused, DateResolved, DateResolved, DateRefused,
     DateResolved, DateRefused, DateRefused, DateRefused, DateRefused, DateRefused, DateRefused, DateRefused},
    // to time
    {TimeRefused, TimeNil, TimeBoolean, TimeInt8, TimeInt16, TimeInt32, TimeReal4, TimeReal8,
     TimeCurrency, DecimalEntryToTime, TimeRefused, TimeTime, TimeDateTime, IntervalEntryToTime, TimeString, TimeRefused,
     TimeResolved, TimeResolved, TimeRefused, TimeRefused, TimeRefused, TimeResolved, TimeResolved, TimeRefused,
     TimeResolved, TimeRefused, TimeRefused, TimeRefused, TimeRefused, TimeRefused, TimeRefused, TimeRefused},
    // to datetime
    {DateTimeRefused, DateTimeNil, DateTimeBoolean, DateTimeInt8, DateTimeInt16, DateTimeInt32, DateTimeReal4, DateTimeReal8,
     DateTimeCurrency, DecimalEntryToDateTime, DateTimeDate, DateTimeTime, DateTimeDateTime, DateTimeRefused, DateTimeString, DateTimeRefused,
     DateTimeResolved, DateTimeResolved, DateTimeRefused, DateTimeRefused, DateTimeRefused, DateTimeResolved, DateTimeResolved, DateTimeRefused,
     DateTimeResolved, DateTimeRefused, DateTimeRefused, DateTimeRefused, DateTimeRefused, DateTimeRefused, DateTimeRefused, DateTimeRefused},
};

// The casts keep one byte each: date lowest, then time, then datetime. The word 0x000B0300 means
// date unit 0, time unit 3 and datetime unit 11.
DateUnits CurrentDateUnits() {
    return {static_cast<uint8_t>(g_companionWord), static_cast<uint8_t>(g_companionWord >> 8),
            static_cast<uint8_t>(g_companionWord >> 16)};
}
void SetDateUnits(DateUnits u) {
    // The top byte is no unit and is carried over unchanged.
    g_companionWord = (g_companionWord & 0xFF000000u) | u.date | (uint32_t(u.time) << 8) | (uint32_t(u.datetime) << 16);
}
uint32_t RuntimeCompanionWord() { return g_companionWord; }
// Replaces all four bytes, so it changes the three units as well as the top byte.
void SetRuntimeCompanionWord(uint32_t word) { g_companionWord = word; }

namespace {
// The same mask serves as this test and as the argument to the resolving calls. Types with a
// Resolved entry in the tables are resolved even when no flag is set.
bool NeedsResolve(const ValueCell* c) { return (c->tag & kResolveAll) != 0; }
}  // namespace

int IsNonEmpty(const ValueCell* c) { return NeedsResolve(c) ? NonEmptyResolved(c) : g_conversion.nonEmpty[c->type()](c); }
int IsTrue(const ValueCell* c) { return NeedsResolve(c) ? TruthResolved(c) : g_conversion.truth[c->type()](c); }
int32_t ValueToInt32(const ValueCell* c) { return NeedsResolve(c) ? IntResolved(c) : g_conversion.toInt32[c->type()](c); }
double ValueToReal(const ValueCell* c) { return NeedsResolve(c) ? RealResolved(c) : g_conversion.toReal[c->type()](c); }
void ValueToText(const ValueCell* c, TextHolder* h) {
    if (NeedsResolve(c)) TextResolved(c, h);
    else g_conversion.toText[c->type()](c, h);
}
const DatePart* ValueToDate(const ValueCell* c) { return NeedsResolve(c) ? DateResolved(c) : g_conversion.toDate[c->type()](c); }
const TimePart* ValueToTime(const ValueCell* c) { return NeedsResolve(c) ? TimeResolved(c) : g_conversion.toTime[c->type()](c); }
const DateTimePart* ValueToDateTime(const ValueCell* c) {
    return NeedsResolve(c) ? DateTimeResolved(c) : g_conversion.toDateTime[c->type()](c);
}
// Rewrites the cell itself. The type alone picks the handler; the flags NeedsResolve looks at are
// not tested here.
void NormalizeOperand(ValueCell* c) { g_conversion.normalize[c->type()](c); }

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. On success only out is written, on
// failure only row, so the caller must look at the result before using either.
bool RealToInt32RoundedChecked(double x, int32_t* out, int* row) {
    if (x >= 0) {
        // The limit is half a unit above the largest integer: 2147483647.4 still truncates to
        // 2147483647 after the addition, while 2147483647.5 would reach 2147483648.
        if (x < 2147483647.5) {
            *out = static_cast<int32_t>(x + 0.5);
            return true;
        }
    } else if (x > -2147483648.5) {
        *out = static_cast<int32_t>(x - 0.5);
        return true;
    }
    *row = kErrOverflow;  // also NaN
    return false;
}

int32_t RealToInt32Rounded(double x) {
    int32_t v;
    int row;
    if (!RealToInt32RoundedChecked(x, &v, &row)) RaiseError(row);
    return v;
}

// The amount is in ten-thousandths: 14999 gives 1, 15000 gives 2 and -15000 gives -2. Zero takes
// the second branch, where -5000 / 10000 truncates to 0.
int32_t CurrencyToInt32Rounded(int64_t amount) {
    // Away from zero by adding or subtracting half a unit; near the limits the quotient alone
    // decides, so the addition must not overflow.
    const int64_t q = amount > 0 ? (amount <= INT64_MAX - 5000 ? (amount + 5000) / 10000 : INT64_MAX / 10000)
                                 : (amount >= INT64_MIN + 5000 ? (amount - 5000) / 10000 : INT64_MIN / 10000);
    // The quotient is tested in 64 bits before it is narrowed. Unlike the real conversion, the
    // sign of the amount decides between overflow and underflow.
    if (q > INT32_MAX || q < INT32_MIN) RaiseError(amount > 0 ? kErrOverflow : kErrUnderflow);
    return static_cast<int32_t>(q);
}

void ConvertValueToTextInPlace(ValueCell* cell) {
    ScopedTextHolder text;
    ValueToText(cell, text.get());
    // The text may be borrowed from the cell itself: take a copy of its own first.
    if (text.get()->state == kHolderBorrowed) {
        // The state is switched to owned along with the pointer, so that the holder answers for
        // the copy. Shared text is left alone, since it does not depend on the cell.
        CountedText* own = DuplicateCountedText(text.get()->text);
        text.get()->state = kHolderOwned;
        text.get()->text = own;
    }
    ClearValue(cell);
    MoveTextHolderToValue(cell, text.get());
}

void ConvertValueToInt32InPlace(ValueCell* cell) {
    // Converting comes before clearing because the source is still needed; a refused conversion
    // raises here and leaves the cell as it was.
    const int32_t v = ValueToInt32(cell);
    ClearValue(cell);
    cell->tag = kTagInt32;
    cell->v.i32 = v;
}

// Brings a key to one of two forms, integer(4) or string. Resolving comes first because the tag
// tests must see the final type. A real key of numeric kind is rounded, so 2.5 and 3 end up as the
// same key.
void NormalizeKeyInPlace(ValueCell* cell) {
    ResolveValueIfNeeded(cell, kResolveAll);
    if (cell->tag & kKindNumeric) ConvertValueToInt32InPlace(cell);
    else if (cell->type() != kTypeString) ConvertValueToTextInPlace(cell);
}

