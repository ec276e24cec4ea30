// What the conversion tables take from the calendar, the option words and the text library.
#pragma once

#include <cstdint>

#include "runtime/hooks.h"
#include "runtime/value.h"

inline uint32_t RuntimeOptionWord() {
    return g_runtimeHooks.runtimeOptionWord ? g_runtimeHooks.runtimeOptionWord() : 0;
}

// The calendar's day numbers (day 693596 is 30 December 1899): the day number of a date, and
// the date of a day number (false with the date status set when it is out of range).
int32_t CalendarDayNumber(const DatePart& date);
bool CalendarDateFromDayNumber(int64_t day, DatePart* date);
// The texts of time and datetime values.
void TimeValueText(const TimePart& time, TextHolder* holder);
void DateTimeValueText(const DateTimePart& datetime, TextHolder* holder);
// Hundredths to a time (false with status 9 outside 0 .. 8639999) and to a datetime (status 10).
bool TimeFromHundredths(int64_t hundredths, TimePart* time);
bool DateTimeFromHundredths(int64_t hundredths, DateTimePart* datetime);
int64_t DateTimeHundredths(const DateTimePart& datetime);
int64_t TimeHundredths(const TimePart& time);

// Formats a double with the given significant digits (the text library's DoubleToText).
void RealToText(double value, int digits, TextHolder* holder);
