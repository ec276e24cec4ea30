// The engine's calendar and clock: day numbers (1 for 0001-01-01; the Julian calendar up to
// 1752, whose September skips from the 2nd to the 14th, the Gregorian century rule from 1800),
// hundredths of a second, the text forms of times and datetimes, the numbers that dates stand
// for in arithmetic, and date arithmetic with intervals. The routines never throw: they answer
// 0 or -1 and leave the reason in the date status.
#pragma once

#include <cstdint>

#include "runtime/value.h"

enum DateStatusCode : int32_t {
    kDateStatusUnset = 0,         // row 200: a field is not set, or a bad date
    kDateStatusBadDateText = 4,
    kDateStatusBadTimeText = 5,
    kDateStatusBadDateTimeText = 6,
    kDateStatusBadIntervalText = 7,
    kDateStatusDateRange = 8,     // row 208
    kDateStatusTimeRange = 9,     // row 209
    kDateStatusDateTimeRange = 10,
    kDateStatusIntervalRange = 11,
};

constexpr int32_t kOleOriginDay = 693596;              // 1899-12-30
constexpr int32_t kLastDayNumber = 3652061;            // 9999-12-31
constexpr int64_t kHundredthsPerDay = 8640000;
constexpr int64_t kOleOriginHundredths = 5992669440000;  // kOleOriginDay days

inline uint32_t DateWord(const DatePart& d) { return d.day | d.month << 8 | static_cast<uint32_t>(d.year) << 16; }
inline uint32_t TimeWord(const TimePart& t) {
    return t.hundredths | t.second1 << 8 | t.minute1 << 16 | static_cast<uint32_t>(t.hour1) << 24;
}
inline bool IsFullDate(const DatePart& d) { return d.day != 0 && d.month != 0 && d.year != 0; }

int32_t YearStartDayNumber(int32_t year);
int DateToDayNumber(const DatePart& date, int32_t* dayNumber);
int DayNumberToDate(int32_t dayNumber, DatePart* date);
int TimeToHundredths(const TimePart& time, int32_t* hundredths);
int HundredthsToTime(int32_t hundredths, TimePart* time);
int DateTimeToHundredths(const DateTimePart& dateTime, int64_t* hundredths);
int HundredthsToDateTime(int64_t hundredths, DateTimePart* dateTime);

// Text forms, NUL-terminated; each answers its length. Buffers: 11, 12 and 23 units.
int DateToText(const DatePart& date, wchar_t* buffer);          // 2024/03/05, "//" when empty
int TimeToText(const TimePart& time, wchar_t* buffer);          // 09:05:00, 23:59:59.50
int DateTimeToText(const DateTimePart& dateTime, wchar_t* buffer);  // 2024/03/05;09:05:00

// The number a value stands for under a unit code of the runtime options (see the unit table
// of the date and time options). Dates and datetimes must be full dates (else status 0, -1).
int DateToNumber(const DatePart& date, int unit, double* out);
double TimeToNumber(const TimePart& time, int unit);
int DateTimeToNumber(const DateTimePart& dateTime, int unit, double* out);

// Arithmetic with intervals. A date plus an interval with a time of day is a datetime:
// *resultType says which (kTypeDate or kTypeDateTime) and out holds it (a date in out->date).
int DateAddInterval(const DatePart& date, const IntervalPart& interval, DateTimePart* out, ValueType* resultType);
int DateSubtractInterval(const DatePart& date, const IntervalPart& interval, DateTimePart* out,
                         ValueType* resultType);
int TimeAddInterval(const TimePart& time, const IntervalPart& interval, TimePart* out);
int TimeSubtractInterval(const TimePart& time, const IntervalPart& interval, TimePart* out);
int DateTimeAddInterval(const DateTimePart& dateTime, const IntervalPart& interval, DateTimePart* out);
int DateTimeSubtractInterval(const DateTimePart& dateTime, const IntervalPart& interval, DateTimePart* out);

int DateDifference(const DatePart& a, const DatePart& b, IntervalPart* out);
int TimeDifference(const TimePart& a, const TimePart& b, IntervalPart* out);
int DateTimeDifference(const DateTimePart& a, const DateTimePart& b, IntervalPart* out);
