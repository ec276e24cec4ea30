// The calendar (day numbers), the hundredth-of-a-second clock, the text forms of times and
// datetimes and the numbers that dates, times and datetimes stand for.
#include "runtime/calendar.h"

#include "exact_status.h"

namespace {

// Answers -1 so that a check can report its status and leave in one statement.
int Fail(int status) {
    ReportDateStatus(status);
    return -1;
}

// Days before each month of a common year; index 12 is the whole year.
constexpr int kDaysBefore[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

constexpr int kReformYear = 1752;       // September skips from the 2nd to the 14th
constexpr int kReformSkipped = 11;
constexpr int kGregorianLeapFrom = 1800;  // the century rule counts from here

// Answers 1 for a leap year and 0 otherwise. Before 1800 only the four-year rule counts, so 1700
// is leap; 1800 gives 1 - 1 = 0 and 2000 gives 1 - 1 + 1 = 1.
int LeapDay(int year) {
    int leap = year % 4 == 0 ? 1 : 0;
    if (year >= kGregorianLeapFrom) {
        if (year % 100 == 0) --leap;
        if (year % 400 == 0) ++leap;
    }
    return leap;
}

// Cumulative days of the year at the end of a month (1-12).
int MonthEnd(int year, int month) {
    int end = kDaysBefore[month];
    if (month >= 2) end += LeapDay(year);
    // September 1752 thus ends on day 273 + 1 - 11 = 263 of its year.
    if (year == kReformYear && month >= 9) end -= kReformSkipped;
    return end;
}

// Fills the width from the right, so 7 in width 2 gives 07 and a value too wide loses its high
// digits. It writes no terminator; the caller goes on at the returned pointer.
wchar_t* PutDigits(wchar_t* p, unsigned value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        p[i] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    }
    return p + width;
}

}  // namespace

// The count begins at 1: 1 January of year 1 is day 1.
int32_t YearStartDayNumber(int32_t y) {
    int32_t centuries = 0;
    // The first year to start after a dropped leap day is 1801: 200 / 400 - 100 / 100 = -1. For
    // 2001 it is 1 - 3 = -2, the days dropped in 1800 and 1900.
    if (y > kGregorianLeapFrom) centuries = (y - 1601) / 400 - (y - 1701) / 100;
    int32_t skipped = y > kReformYear ? kReformSkipped : 0;
    return 365 * (y - 1) + (y - 1) / 4 + centuries + 1 - skipped;
}

// An incomplete date is reported and leaves dayNumber unwritten.
int DateToDayNumber(const DatePart& date, int32_t* dayNumber) {
    if (!IsFullDate(date)) return Fail(kDateStatusUnset);
    int y = date.year, m = date.month, d = date.day;
    int32_t n = YearStartDayNumber(y) + kDaysBefore[m - 1] + (m >= 3 ? LeapDay(y) : 0) + d - 1;
    // 2 September 1752 is the month's start + 1 and the 14th is start + 13 - 11 = start + 2, so
    // the two get consecutive numbers.
    if (y == kReformYear && (m > 9 || (m == 9 && d > 13))) n -= kReformSkipped;
    *dayNumber = n;
    return 0;
}

int DayNumberToDate(int32_t n, DatePart* date) {
    if (n <= 0 || n / 365 > 65535) {
        *date = DatePart{};
        return Fail(kDateStatusDateRange);
    }
    // The estimate can miss on either side: day 1 gives 0, and 1 January 9999 (day 3651697) gives
    // 10004. The two loops then settle on the last year that starts no later than n.
    int32_t year = n / 365;
    if (year < 1) year = 1;
    while (YearStartDayNumber(year) > n) --year;
    while (YearStartDayNumber(year + 1) <= n) ++year;
    // Tested only after the walk, since the estimate for a valid late date can itself exceed 9999.
    if (year > 9999) {
        *date = DatePart{};
        return Fail(kDateStatusDateRange);
    }
    int dayOfYear = n - YearStartDayNumber(year) + 1;
    int month = 1;
    while (month < 12 && MonthEnd(year, month) < dayOfYear) ++month;
    // Day 60 of 2000 stops at February, whose end is 60, and gives 60 - 31 = 29.
    int day = dayOfYear - (month == 1 ? 0 : MonthEnd(year, month - 1));
    // Undoes the skip for the days after the 2nd: the third day of that September is the 14th.
    if (year == kReformYear && month == 9 && day >= 3) day += kReformSkipped;
    date->day = static_cast<uint8_t>(day);
    date->month = static_cast<uint8_t>(month);
    date->year = static_cast<uint16_t>(year);
    return 0;
}

// Hour, minute and second are stored plus one, with 0 for unset, and an unset field adds nothing.
// 01:02:03.04 gives 360000 + 12000 + 300 + 4 = 372304. It cannot fail.
int TimeToHundredths(const TimePart& t, int32_t* hundredths) {
    int32_t h = t.hundredths;
    if (t.second1) h += (t.second1 - 1) * 100;
    if (t.minute1) h += (t.minute1 - 1) * 6000;
    if (t.hour1) h += (t.hour1 - 1) * 360000;
    *hundredths = h;
    return 0;
}

// Sets hour, minute and second even when they are zero, so 0 becomes a set midnight and not an
// unset time.
int HundredthsToTime(int32_t n, TimePart* t) {
    if (n < 0 || n >= kHundredthsPerDay) {
        *t = TimePart{};
        return Fail(kDateStatusTimeRange);
    }
    t->hundredths = static_cast<uint8_t>(n % 100);
    t->second1 = static_cast<uint8_t>(n / 100 % 60 + 1);
    t->minute1 = static_cast<uint8_t>(n / 6000 % 60 + 1);
    t->hour1 = static_cast<uint8_t>(n / 360000 + 1);
    return 0;
}

int DateTimeToHundredths(const DateTimePart& dt, int64_t* hundredths) {
    int32_t day;
    if (DateToDayNumber(dt.date, &day) != 0) return -1;
    int32_t t;
    TimeToHundredths(dt.time, &t);
    *hundredths = day * kHundredthsPerDay + t;
    return 0;
}

int HundredthsToDateTime(int64_t h, DateTimePart* dt) {
    // Keeps the day number below within 32 bits: 4320000 * 2^32 / 8640000 hundredths a day would
    // be 2^31, one too many.
    if (h < 0 || (h >> 32) > 4319999) {
        *dt = DateTimePart{};
        return Fail(kDateStatusDateTimeRange);
    }
    // Built aside so that dt never holds a date without its time. A failing part has already
    // reported its own status when the datetime status is reported.
    DateTimePart r;
    if (DayNumberToDate(static_cast<int32_t>(h / kHundredthsPerDay), &r.date) != 0 ||
        HundredthsToTime(static_cast<int32_t>(h % kHundredthsPerDay), &r.time) != 0) {
        *dt = DateTimePart{};
        return Fail(kDateStatusDateTimeRange);
    }
    *dt = r;
    return 0;
}

// Both slashes are written even for unset fields, so an unset date reads // and has length 2. The
// buffer needs room for 10 characters and the terminator.
int DateToText(const DatePart& date, wchar_t* buffer) {
    wchar_t* p = buffer;
    if (date.year) p = PutDigits(p, date.year, 4);
    *p++ = L'/';
    if (date.month) p = PutDigits(p, date.month, 2);
    *p++ = L'/';
    if (date.day) p = PutDigits(p, date.day, 2);
    *p = 0;
    return static_cast<int>(p - buffer);
}

int TimeToText(const TimePart& time, wchar_t* buffer) {
    wchar_t* p = buffer;
    if (time.hour1) p = PutDigits(p, time.hour1 - 1u, 2);
    *p++ = L':';
    if (time.minute1) p = PutDigits(p, time.minute1 - 1u, 2);
    *p++ = L':';
    if (time.second1) p = PutDigits(p, time.second1 - 1u, 2);
    // Hundredths appear only when they are not zero; the longest text is 11 characters and the
    // terminator.
    if (time.hundredths) {
        *p++ = L'.';
        p = PutDigits(p, time.hundredths, 2);
    }
    *p = 0;
    return static_cast<int>(p - buffer);
}

int DateTimeToText(const DateTimePart& dt, wchar_t* buffer) {
    bool dateSet = DateWord(dt.date) != 0, timeSet = TimeWord(dt.time) != 0;
    if (!dateSet && timeSet) return TimeToText(dt.time, buffer);
    int len = DateToText(dt.date, buffer);
    if (timeSet) {
        // The semicolon overwrites the terminator that DateToText left; TimeToText writes a new
        // one.
        buffer[len++] = L';';
        len += TimeToText(dt.time, buffer + len);
    }
    return len;
}

// Codes 0 to 4 count from the calendar's own day 0, codes 8 to 11 the same first four units from
// kOleOriginDay, and any other code days from that origin. Day 1 in code 3 is 24.
int DateToNumber(const DatePart& date, int unit, double* out) {
    int32_t day;
    if (DateToDayNumber(date, &day) != 0) return -1;
    double shifted = static_cast<double>(day - kOleOriginDay);
    switch (unit) {
        case 0: *out = day * 8640000.0; break;
        case 1: *out = day * 86400.0; break;
        case 2: *out = day * 1440.0; break;
        case 3: *out = day * 24.0; break;
        case 4: *out = day; break;
        case 8: *out = shifted * 8640000.0; break;
        case 9: *out = shifted * 86400.0; break;
        case 10: *out = shifted * 1440.0; break;
        case 11: *out = shifted * 24.0; break;
        default: *out = shifted; break;
    }
    return 0;
}

namespace {

// Hundredths in the unit of a time or datetime number (codes 0-3; anything else counts days).
double HundredthsInUnit(double h, int unit) {
    switch (unit) {
        case 0: return h;
        case 1: return h / 100.0;
        case 2: return h / 6000.0;
        case 3: return h / 360000.0;
        default: return h / 8640000.0;
    }
}

}  // namespace

// Returns the number directly, as the conversion has no failure: 06:00 in code 4 is 2160000 /
// 8640000 = 0.25.
double TimeToNumber(const TimePart& time, int unit) {
    int32_t h;
    TimeToHundredths(time, &h);
    return HundredthsInUnit(h, unit);
}

int DateTimeToNumber(const DateTimePart& dt, int unit, double* out) {
    int64_t h;
    if (DateTimeToHundredths(dt, &h) != 0) return -1;
    if (unit >= 0 && unit <= 4) {
        *out = HundredthsInUnit(static_cast<double>(h), unit);
    } else {
        double shifted = static_cast<double>(h - kOleOriginHundredths);
        *out = HundredthsInUnit(shifted, unit >= 8 && unit <= 11 ? unit - 8 : 4);
    }
    return 0;
}
