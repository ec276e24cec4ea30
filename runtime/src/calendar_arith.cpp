// Dates, times and datetimes moved by intervals, and their differences as intervals. Every
// result is built aside and written only on success.
#include "exact_status.h"
#include "runtime/calendar.h"
#include "runtime/interval.h"

namespace {

int Fail(int status) {
    ReportDateStatus(status);
    return -1;
}

// Zero-based and signed, so that a field can stand below 0 or above its limit until the carry is
// applied.
struct Clock {
    int hour, minute, second, hundredths;
};

// An unset field (0) and a stored zero (1) both read as 0, so an unset time moves as midnight
// does.
int ZeroBased(uint8_t oneBased) { return oneBased ? oneBased - 1 : 0; }

// The time of day moved by the small fields of the interval (sign +1 or -1), with single
// carries from the lowest field up; answers the day carry.
int MoveClock(const TimePart& t, const IntervalPart& iv, int sign, Clock* c) {
    // One carry for each field is enough only while the interval's fields stay below a full turn:
    // 59 + 59 + 1 = 119 seconds less 60 is 59.
    c->hundredths = t.hundredths + sign * iv.hundredths;
    c->second = ZeroBased(t.second1) + sign * iv.seconds;
    c->minute = ZeroBased(t.minute1) + sign * iv.minutes;
    c->hour = ZeroBased(t.hour1) + sign * iv.hours;
    // The order from low to high matters, since each carry changes the field tested next. Midnight
    // less one hundredth runs through 99, 59, 59 and 23 and answers -1.
    if (c->hundredths < 0) { c->hundredths += 100; --c->second; }
    else if (c->hundredths >= 100) { c->hundredths -= 100; ++c->second; }
    if (c->second < 0) { c->second += 60; --c->minute; }
    else if (c->second >= 60) { c->second -= 60; ++c->minute; }
    if (c->minute < 0) { c->minute += 60; --c->hour; }
    else if (c->minute >= 60) { c->minute -= 60; ++c->hour; }
    if (c->hour < 0) { c->hour += 24; return -1; }
    if (c->hour >= 24) { c->hour -= 24; return 1; }
    return 0;
}

// Adds the one back, so the result has hour, minute and second set even if the starting time was
// unset. The clock must have been through MoveClock's carries.
TimePart ClockTime(const Clock& c) {
    return TimePart{static_cast<uint8_t>(c.hundredths), static_cast<uint8_t>(c.second + 1),
                    static_cast<uint8_t>(c.minute + 1), static_cast<uint8_t>(c.hour + 1)};
}

bool HasTimeOfDay(const IntervalPart& iv) {
    return iv.hours != 0 || iv.minutes != 0 || iv.seconds != 0 || iv.hundredths != 0;
}

// A time has no day to move, so the day carry and the interval's days must cancel out. 23:00 plus
// 2 hours fails, while 23:00 plus 2 hours and -1 day gives 01:00.
int MoveTime(const TimePart& time, const IntervalPart& iv, int sign, TimePart* out) {
    Clock c;
    int carry = MoveClock(time, iv, sign, &c);
    if (carry + sign * static_cast<int64_t>(iv.days) != 0)
        return Fail(iv.days == 0 ? kDateStatusTimeRange : kDateStatusUnset);
    *out = ClockTime(c);
    return 0;
}

int MoveDateTime(const DateTimePart& dt, const IntervalPart& iv, int sign, DateTimePart* out) {
    Clock c;
    // The sum is taken in 64 bits so that the carry and the sign cannot overflow it.
    int64_t days = MoveClock(dt.time, iv, sign, &c) + sign * static_cast<int64_t>(iv.days);
    DateTimePart r;
    r.date = dt.date;
    // The date is needed only when the day changes; otherwise an unset or partial date passes
    // through as it is.
    if (days != 0) {
        int32_t n;
        if (!IsFullDate(dt.date)) return Fail(iv.days == 0 ? kDateStatusTimeRange : kDateStatusUnset);
        DateToDayNumber(dt.date, &n);
        int64_t moved = n + days;
        // Checked before the cast, which could otherwise wrap a far day number round to a valid
        // one.
        if (moved < INT32_MIN || moved > INT32_MAX) return Fail(kDateStatusDateTimeRange);
        if (DayNumberToDate(static_cast<int32_t>(moved), &r.date) != 0) return -1;
    }
    r.time = ClockTime(c);
    *out = r;
    return 0;
}

// The interval chooses the result's type, so callers must read type before using out. It is
// written only on success.
int MoveDate(const DatePart& date, const IntervalPart& iv, int sign, DateTimePart* out, ValueType* type) {
    if (HasTimeOfDay(iv)) {
        // The date starts at midnight: 1 March 2000 less one hour gives 29 February 2000 at 23:00.
        DateTimePart dt{TimePart{}, date};
        if (MoveDateTime(dt, iv, sign, out) != 0) return -1;
        *type = kTypeDateTime;
        return 0;
    }
    // With whole days only, the time part of the result stays unset.
    int32_t n;
    if (DateToDayNumber(date, &n) != 0) return -1;
    DatePart moved;
    if (DayNumberToDate(static_cast<int32_t>(n + sign * static_cast<int64_t>(iv.days)), &moved) != 0) return -1;
    *out = DateTimePart{TimePart{}, moved};
    *type = kTypeDate;
    return 0;
}

}  // namespace

int DateAddInterval(const DatePart& date, const IntervalPart& iv, DateTimePart* out, ValueType* type) {
    return MoveDate(date, iv, 1, out, type);
}
int DateSubtractInterval(const DatePart& date, const IntervalPart& iv, DateTimePart* out, ValueType* type) {
    return MoveDate(date, iv, -1, out, type);
}
int TimeAddInterval(const TimePart& time, const IntervalPart& iv, TimePart* out) { return MoveTime(time, iv, 1, out); }
int TimeSubtractInterval(const TimePart& time, const IntervalPart& iv, TimePart* out) {
    return MoveTime(time, iv, -1, out);
}
int DateTimeAddInterval(const DateTimePart& dt, const IntervalPart& iv, DateTimePart* out) {
    return MoveDateTime(dt, iv, 1, out);
}
int DateTimeSubtractInterval(const DateTimePart& dt, const IntervalPart& iv, DateTimePart* out) {
    return MoveDateTime(dt, iv, -1, out);
}

int DateDifference(const DatePart& a, const DatePart& b, IntervalPart* out) {
    *out = IntervalPart{};
    // Equal dates differ by nothing even when they are unset or partial; only unequal ones must
    // both be full.
    if (DateWord(a) == DateWord(b)) return 0;
    int32_t na, nb;
    if (!IsFullDate(a) || !IsFullDate(b)) return Fail(kDateStatusUnset);
    DateToDayNumber(a, &na);
    DateToDayNumber(b, &nb);
    return IntervalSet(out, na - nb, 0, 0, 0, 0);
}

namespace {

// Plain differences field by field; their signs can be mixed until IntervalNormalize has run.
struct FieldDifference {
    int32_t hours, minutes, seconds, hundredths;
};

FieldDifference TimeFields(const TimePart& a, const TimePart& b) {
    return {ZeroBased(a.hour1) - ZeroBased(b.hour1), ZeroBased(a.minute1) - ZeroBased(b.minute1),
            ZeroBased(a.second1) - ZeroBased(b.second1), a.hundredths - b.hundredths};
}

}  // namespace

int TimeDifference(const TimePart& a, const TimePart& b, IntervalPart* out) {
    FieldDifference f = TimeFields(a, b);
    int32_t days = 0;
    // Times carry no date, so the day count starts at 0 and takes up only what the normalizing
    // answers.
    days += IntervalNormalize(&days, &f.hours, &f.minutes, &f.seconds, &f.hundredths);
    return IntervalSet(out, days, f.hours, f.minutes, f.seconds, f.hundredths);
}

int DateTimeDifference(const DateTimePart& a, const DateTimePart& b, IntervalPart* out) {
    FieldDifference f = TimeFields(a.time, b.time);
    int64_t wordDifference = static_cast<int64_t>(DateWord(a.date)) - DateWord(b.date);
    // Only the direction of the date difference goes into the normalizing, so it works before
    // either date is known to be full.
    int32_t sign = wordDifference > 0 ? 1 : (wordDifference < 0 ? -1 : 0);
    int carry = IntervalNormalize(&sign, &f.hours, &f.minutes, &f.seconds, &f.hundredths);
    int32_t days = 0;
    // When carry and word difference cancel out, the days stay 0 and no day numbers are needed.
    // Two datetimes with the same partial date can therefore still be subtracted if no day is
    // carried.
    if (carry + wordDifference != 0) {
        int32_t na, nb;
        if (!IsFullDate(a.date) || !IsFullDate(b.date)) {
            *out = IntervalPart{};
            return Fail(kDateStatusUnset);
        }
        DateToDayNumber(a.date, &na);
        DateToDayNumber(b.date, &nb);
        // The carry corrects the plain day count: dates two days apart with a carry of -1 give 1
        // day and the remaining hours.
        days = na + carry - nb;
    }
    return IntervalSet(out, days, f.hours, f.minutes, f.seconds, f.hundredths);
}
