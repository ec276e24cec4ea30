// Intervals: signed spans of days, hours, minutes, seconds and hundredths whose non-zero
// fields all share one sign. The routines never throw: they answer 0 or -1 (the text reader
// 1 or 0) and leave the reason in the date status (7 bad text, 11 out of range).
#pragma once

#include <cstdint>

#include "runtime/value.h"

constexpr int32_t kIntervalMaxDays = 999999999;
constexpr int64_t kIntervalMaxHundredths = 8639999999999999;  // 999999999 days 23:59:59.99
constexpr int kIntervalTextSize = 22;

int IntervalSet(IntervalPart* out, int32_t days, int32_t hours, int32_t minutes, int32_t seconds,
                int32_t hundredths);
void IntervalToHundredths(const IntervalPart& interval, int64_t* hundredths);
int IntervalFromHundredths(int64_t hundredths, IntervalPart* out);
// Sign-aware single carries; answers the day carry (-1, 0 or 1) for the caller to add.
int IntervalNormalize(int32_t* days, int32_t* hours, int32_t* minutes, int32_t* seconds, int32_t* hundredths);
int IntervalAdd(IntervalPart* out, const IntervalPart& a, const IntervalPart& b);
int IntervalSubtract(IntervalPart* out, const IntervalPart& a, const IntervalPart& b);
void IntervalNegate(IntervalPart* out, const IntervalPart& a);
int IntervalCompare(const IntervalPart& a, const IntervalPart& b);
inline bool IntervalIsNonZero(const IntervalPart& v) {
    return v.days != 0 || v.hours != 0 || v.minutes != 0 || v.seconds != 0 || v.hundredths != 0;
}

int IntervalToText(const IntervalPart& interval, wchar_t* buffer);  // "26:03:04", "-1:30:00.50"
int ReadIntervalText(IntervalPart* out, const wchar_t* text);       // 1 read, 0 refused
int ParseIntervalTextNormalized(IntervalPart* out, const wchar_t* text);

// Numbers under the interval unit (0 hundredths, 1 seconds, 2 minutes, 3 hours, 4 or more days).
int64_t IntervalUnitHundredths(int unit);
double IntervalToReal(const IntervalPart& interval, int unit);
int IntervalFromInteger(int32_t value, int unit, IntervalPart* out);
int IntervalFromReal(double value, int unit, IntervalPart* out);
void IntervalFromTime(const TimePart& time, IntervalPart* out);
// Only an interval of 0 days with no negative field is a time of day.
bool IntervalToTime(const IntervalPart& interval, TimePart* out);
