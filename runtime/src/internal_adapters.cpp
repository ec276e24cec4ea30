// The conversion tables, the parsers and the value stream on the calendar, decimal, interval
// and number-text routines.
#include <cstring>

#include "runtime/calendar.h"
#include "runtime/decimal.h"
#include "runtime/error.h"
#include "runtime/interval.h"
#include "runtime/value.h"
#include "text/number.h"
#include "convert_adapters.h"
#include "parse_adapters.h"
#include "stream_adapters.h"

// Lets callers that hold raw bytes, 64-bit counts or text holders use the decimal, interval,
// calendar and number-text routines. The decimal adapters copy through a local DecimalNumber and
// report failure by their return value. The calendar and interval ones either raise the stored
// date status or return false. The text ones format into a stack buffer first, then release the
// holder and initialise it again.
int DecimalFromScientificText(unsigned char* out, const char* text) {
    wchar_t wide[64];
    size_t i = 0;
    // The cast keeps a byte such as 0xE9 at 0x00E9; a signed char would widen to a negative value.
    // At most 63 characters are copied, which leaves room for the terminator.
    for (; text[i] && i + 1 < sizeof wide / sizeof wide[0]; ++i) wide[i] = static_cast<unsigned char>(text[i]);
    wide[i] = 0;
    DecimalNumber number;
    const int result = DecimalParse(&number, wide, 0, 0);
    // On a negative result out keeps its old bytes.
    if (result >= 0) std::memcpy(out, &number, sizeof number);
    return result;
}

bool DecimalBytesToInt32(const unsigned char* number, int32_t* out) {
    DecimalNumber n;
    std::memcpy(&n, number, sizeof n);
    return DecimalToInt32(&n, out, true) >= 0;
}

bool DecimalBytesToReal(const unsigned char* number, double* out) {
    DecimalNumber n;
    std::memcpy(&n, number, sizeof n);
    return DecimalToReal(&n, out) >= 0;
}

void SetStreamInterval(ValueCell* cell, int32_t days, int8_t hours, int8_t minutes, int8_t seconds,
                       int8_t hundredths) {
    IntervalPart interval{};
    const int result = IntervalSet(&interval, days, hours, minutes, seconds, hundredths);
    // The cell is cleared and tagged before the status is looked at, so it already holds a zero
    // interval when an error is raised.
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    cell->tag = kTagInterval;
    if (result < 0) RaiseDateStatusError();
    cell->v.interval = interval;
}

int32_t CalendarDayNumber(const DatePart& date) {
    int32_t day = 0;
    if (DateToDayNumber(date, &day) < 0) RaiseDateStatusError();
    return day;
}

bool CalendarDateFromDayNumber(int64_t day, DatePart* date) {
    // Tested in 64 bits before the cast: 4294967296 would otherwise narrow to day 0.
    if (day < 0 || day > kLastDayNumber) {
        *date = {};
        g_dateStatus = kDateStatusDateRange;
        return false;
    }
    return DayNumberToDate(static_cast<int32_t>(day), date) >= 0;
}

void TimeValueText(const TimePart& time, TextHolder* holder) {
    wchar_t buffer[16];
    TimeToText(time, buffer);
    ReleaseTextHolder(holder);
    InitTextHolder(holder, buffer);
}

void DateTimeValueText(const DateTimePart& datetime, TextHolder* holder) {
    wchar_t buffer[32];
    DateTimeToText(datetime, buffer);
    ReleaseTextHolder(holder);
    InitTextHolder(holder, buffer);
}

bool TimeFromHundredths(int64_t hundredths, TimePart* time) {
    // A full day is refused too; the last value accepted is 23:59:59.99.
    if (hundredths < 0 || hundredths >= kHundredthsPerDay) {
        *time = {};
        g_dateStatus = kDateStatusTimeRange;
        return false;
    }
    return HundredthsToTime(static_cast<int32_t>(hundredths), time) >= 0;
}

bool DateTimeFromHundredths(int64_t hundredths, DateTimePart* datetime) {
    return HundredthsToDateTime(hundredths, datetime) >= 0;
}

int64_t DateTimeHundredths(const DateTimePart& datetime) {
    int64_t h = 0;
    if (DateTimeToHundredths(datetime, &h) < 0) RaiseDateStatusError();
    return h;
}

int64_t TimeHundredths(const TimePart& time) {
    int32_t h = 0;
    if (TimeToHundredths(time, &h) < 0) RaiseDateStatusError();
    return h;
}

void RealToText(double value, int digits, TextHolder* holder) {
    wchar_t buffer[kDoubleTextSize];
    DoubleToText(value, digits, buffer);
    ReleaseTextHolder(holder);
    InitTextHolder(holder, buffer);
}
