/*
 * Checks the runtime's calendar arithmetic against fixed results: dates and times to running
 * counts, to text and to numbers by unit, and moves and differences by interval. The small
 * builders at the top turn plain numbers into the packed parts, and nearly every check goes
 * through them. A conversion reports failure by returning -1 and leaves its reason in a shared
 * status, so CurrentDateStatus has to be read right after the call it belongs to. The expected
 * status tells the cases apart: 0 for a missing or unfitting part, 8 for a date, 9 for a time and
 * 10 for a datetime out of range.
 */
#include <gtest/gtest.h>

#include <string>

#include "../src/exact_status.h"
#include "runtime/calendar.h"
#include "runtime/interval.h"

namespace {

// The part is laid out day, month, year, the reverse of the arguments. Zeros are passed through,
// so a test can build a date with a part missing.
DatePart Ymd(int y, int m, int d) { return DatePart{static_cast<uint8_t>(d), static_cast<uint8_t>(m), static_cast<uint16_t>(y)}; }
// Hours, minutes and seconds are stored plus one, hundredths as they are. Midnight is therefore
// {0, 1, 1, 1}, and an all-zero TimePart stays distinct as "no time".
TimePart Hms(int h, int m, int s, int hh = 0) {
    return TimePart{static_cast<uint8_t>(hh), static_cast<uint8_t>(s + 1), static_cast<uint8_t>(m + 1), static_cast<uint8_t>(h + 1)};
}
// Interval fields carry no offset and are signed, so Iv(0, -1, -30) is minus one and a half hours.
IntervalPart Iv(int32_t d, int h = 0, int m = 0, int s = 0, int hh = 0) {
    return IntervalPart{static_cast<int8_t>(hh), static_cast<int8_t>(s), static_cast<int8_t>(m), static_cast<int8_t>(h), d};
}

// Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value; n starts at
// -1, which is no valid day number.
int32_t Day(int y, int m, int d) {
    int32_t n = -1;
    EXPECT_EQ(DateToDayNumber(Ymd(y, m, d), &n), 0);
    return n;
}

std::wstring DateTimeText(const DateTimePart& dt) {
    wchar_t buf[32];
    DateTimeToText(dt, buf);
    return buf;
}

TEST(Calendar, DayNumbersOfTheJulianAndGregorianCalendars) {
    EXPECT_EQ(Day(1, 1, 1), 1);
    EXPECT_EQ(Day(1752, 9, 2), 639798);
    // The change of calendar drops eleven dates: 2 September 1752 is followed directly by the
    // 14th, so their numbers differ by one.
    EXPECT_EQ(Day(1752, 9, 14), 639799);
    EXPECT_EQ(Day(1752, 9, 3), Day(1752, 9, 14));   // the skipped days map onto the next ones
    EXPECT_EQ(Day(1899, 12, 30), 693596);
    EXPECT_EQ(Day(1900, 1, 1), 693598);
    EXPECT_EQ(Day(2000, 3, 1), 730182);
    EXPECT_EQ(Day(9999, 12, 31), 3652061);
    // Leap years: every fourth up to 1752 (1700 included), the century rule from 1800 on.
    EXPECT_EQ(Day(1700, 3, 1) - Day(1700, 2, 28), 2);
    EXPECT_EQ(Day(1800, 3, 1) - Day(1800, 2, 28), 1);
    EXPECT_EQ(Day(1900, 3, 1) - Day(1900, 2, 28), 1);
    EXPECT_EQ(Day(2000, 3, 1) - Day(2000, 2, 28), 2);
    // 1752 is a leap year that lost eleven days, so it is 355 days long.
    EXPECT_EQ(Day(1753, 1, 1) - Day(1752, 1, 1), 366 - 11);

    int32_t n;
    // Reports another status first, so that the 0 read below must come from the failing
    // conversion.
    ReportDateStatus(-1);
    EXPECT_EQ(DateToDayNumber(Ymd(2024, 3, 0), &n), -1);
    EXPECT_EQ(CurrentDateStatus(), 0);
}

TEST(Calendar, EveryDayRoundTrips) {
    // Stands for the day before day 1, so that 1/1/1 passes the newMonth test as a January
    // following year 0.
    DatePart previous = Ymd(0, 12, 31);
    for (int32_t n = 1; n <= kLastDayNumber; ++n) {
        DatePart d;
        ASSERT_EQ(DayNumberToDate(n, &d), 0) << n;
        int32_t back = 0;
        ASSERT_EQ(DateToDayNumber(d, &back), 0);
        ASSERT_EQ(back, n);
        // DateWord has to order dates as the calendar does, since comparing the words stands in
        // for comparing dates.
        ASSERT_GT(DateWord(d), DateWord(previous)) << "dates run in order at " << n;
        bool nextDay = d.day == previous.day + 1 && d.month == previous.month && d.year == previous.year;
        bool reform = d.year == 1752 && d.month == 9 && d.day == 14 && previous.day == 2;
        bool newMonth = d.day == 1 && (d.month == previous.month + 1 || (d.month == 1 && d.year == previous.year + 1));
        ASSERT_TRUE(nextDay || reform || newMonth) << n;
        ASSERT_LE(d.day, 31);
        previous = d;
    }
    EXPECT_EQ(DateWord(previous), DateWord(Ymd(9999, 12, 31)));
    // Filled with a real date so that the zero word below proves a failed conversion clears its
    // output.
    DatePart d = Ymd(1, 1, 1);
    EXPECT_EQ(DayNumberToDate(kLastDayNumber + 1, &d), -1);
    EXPECT_EQ(CurrentDateStatus(), 8);
    EXPECT_EQ(DateWord(d), 0u);
    EXPECT_EQ(DayNumberToDate(0, &d), -1);
    EXPECT_EQ(DayNumberToDate(INT32_MAX, &d), -1);
}

TEST(Calendar, ClockAndDateTimeHundredths) {
    int32_t h;
    TimeToHundredths(Hms(23, 59, 59, 99), &h);
    EXPECT_EQ(h, 8639999);
    // Unset hours, minutes and seconds count as nothing; taking one off each blindly would give a
    // negative result.
    TimeToHundredths(TimePart{5, 0, 0, 0}, &h);
    EXPECT_EQ(h, 5);
    TimePart t;
    ASSERT_EQ(HundredthsToTime(8639999, &t), 0);
    EXPECT_EQ(TimeWord(t), TimeWord(Hms(23, 59, 59, 99)));
    // A day has 24 * 60 * 60 * 100 = 8640000 hundredths, so 8639999 is the last valid clock value
    // and this is one too many.
    EXPECT_EQ(HundredthsToTime(8640000, &t), -1);
    EXPECT_EQ(CurrentDateStatus(), 9);
    EXPECT_EQ(TimeWord(t), 0u);
    EXPECT_EQ(HundredthsToTime(-1, &t), -1);

    int64_t big;
    DateTimePart dt{Hms(12, 0, 0), Ymd(1899, 12, 30)};
    ASSERT_EQ(DateTimeToHundredths(dt, &big), 0);
    EXPECT_EQ(big, kOleOriginHundredths + 4320000);
    DateTimePart back;
    ASSERT_EQ(HundredthsToDateTime(big, &back), 0);
    EXPECT_EQ(DateTimeText(back), L"1899/12/30;12:00:00");
    EXPECT_EQ(HundredthsToDateTime(-1, &back), -1);
    EXPECT_EQ(CurrentDateStatus(), 10);
    EXPECT_EQ(HundredthsToDateTime(int64_t{kLastDayNumber + 1} * kHundredthsPerDay, &back), -1);
    EXPECT_EQ(CurrentDateStatus(), 10);
    // Divided by 8640000 this gives day 2147483648, one more than int32_t holds, so the range has
    // to be checked before the day number is narrowed.
    EXPECT_EQ(HundredthsToDateTime(int64_t{4320000} << 32, &back), -1);
    dt.date.day = 0;
    EXPECT_EQ(DateTimeToHundredths(dt, &big), -1);
    EXPECT_EQ(CurrentDateStatus(), 0);
}

TEST(Calendar, TextForms) {
    wchar_t buf[32];
    DateToText(Ymd(2024, 3, 5), buf);
    EXPECT_STREQ(buf, L"2024/03/05");
    // A zero part prints as nothing while its separators stay.
    DateToText(DatePart{}, buf);
    EXPECT_STREQ(buf, L"//");
    DateToText(Ymd(0, 5, 6), buf);
    EXPECT_STREQ(buf, L"/05/06");
    TimeToText(TimePart{}, buf);
    EXPECT_STREQ(buf, L"::");
    TimeToText(Hms(9, 5, 0), buf);
    EXPECT_STREQ(buf, L"09:05:00");
    // Hundredths appear in the text only when they are not zero.
    TimeToText(Hms(9, 5, 0, 50), buf);
    EXPECT_STREQ(buf, L"09:05:00.50");
    EXPECT_EQ(DateTimeText({Hms(9, 5, 0), Ymd(2024, 3, 5)}), L"2024/03/05;09:05:00");
    // An empty half is dropped together with the semicolon; with both halves empty the date's bare
    // slashes remain.
    EXPECT_EQ(DateTimeText({Hms(9, 5, 0), DatePart{}}), L"09:05:00");
    EXPECT_EQ(DateTimeText({TimePart{}, Ymd(2024, 3, 5)}), L"2024/03/05");
    EXPECT_EQ(DateTimeText({TimePart{}, DatePart{}}), L"//");
}

TEST(Calendar, NumbersByUnit) {
    double v;
    // Unit 12 counts days from 1899/12/30, here 693598 - 693596 = 2, while unit 4 gives the
    // calendar day number itself. Units 8 and 11 count hundredths and hours from that same origin.
    ASSERT_EQ(DateToNumber(Ymd(1900, 1, 1), 12, &v), 0);
    EXPECT_EQ(v, 2.0);
    ASSERT_EQ(DateToNumber(Ymd(1900, 1, 1), 4, &v), 0);
    EXPECT_EQ(v, 693598.0);
    ASSERT_EQ(DateToNumber(Ymd(2000, 1, 1), 8, &v), 0);
    EXPECT_EQ(v, 315584640000.0);
    ASSERT_EQ(DateToNumber(Ymd(1899, 12, 31), 11, &v), 0);
    EXPECT_EQ(v, 24.0);
    EXPECT_EQ(DateToNumber(Ymd(1900, 0, 1), 4, &v), -1);
    EXPECT_EQ(TimeToNumber(Hms(12, 0, 0), 4), 0.5);
    EXPECT_EQ(TimeToNumber(Hms(1, 30, 0), 3), 1.5);
    EXPECT_EQ(TimeToNumber(Hms(0, 0, 1, 50), 1), 1.5);
    EXPECT_EQ(TimeToNumber(Hms(0, 0, 1, 50), 0), 150.0);
    ASSERT_EQ(DateTimeToNumber({Hms(6, 0, 0), Ymd(1899, 12, 31)}, 12, &v), 0);
    EXPECT_EQ(v, 1.25);
    ASSERT_EQ(DateTimeToNumber({Hms(6, 0, 0), Ymd(1899, 12, 31)}, 11, &v), 0);
    EXPECT_EQ(v, 30.0);
    // Unit 0 counts hundredths on the calendar's own day numbers, so midnight of day 1 is already
    // one full day, 8640000.
    ASSERT_EQ(DateTimeToNumber({Hms(0, 0, 0), Ymd(1, 1, 1)}, 0, &v), 0);
    EXPECT_EQ(v, 8640000.0);
}

TEST(Calendar, MovingByIntervals) {
    DateTimePart out;
    ValueType type;
    // Whole days keep the result a date; an interval with a clock part turns it into a datetime,
    // counted from midnight.
    ASSERT_EQ(DateAddInterval(Ymd(1752, 9, 2), Iv(1), &out, &type), 0);
    EXPECT_EQ(type, kTypeDate);
    EXPECT_EQ(DateWord(out.date), DateWord(Ymd(1752, 9, 14)));
    ASSERT_EQ(DateAddInterval(Ymd(1800, 2, 28), Iv(1), &out, &type), 0);
    EXPECT_EQ(DateWord(out.date), DateWord(Ymd(1800, 3, 1)));
    ASSERT_EQ(DateAddInterval(Ymd(1700, 2, 28), Iv(1), &out, &type), 0);
    EXPECT_EQ(DateWord(out.date), DateWord(Ymd(1700, 2, 29)));
    EXPECT_EQ(DateAddInterval(Ymd(9999, 12, 31), Iv(1), &out, &type), -1);
    EXPECT_EQ(CurrentDateStatus(), 8);
    EXPECT_EQ(DateSubtractInterval(Ymd(1, 1, 1), Iv(1), &out, &type), -1);
    EXPECT_EQ(CurrentDateStatus(), 8);
    EXPECT_EQ(DateAddInterval(Ymd(2024, 3, 0), Iv(1), &out, &type), -1);
    EXPECT_EQ(CurrentDateStatus(), 0);
    ASSERT_EQ(DateAddInterval(Ymd(2024, 3, 5), Iv(1, 12), &out, &type), 0);  // 36 hours
    EXPECT_EQ(type, kTypeDateTime);
    EXPECT_EQ(DateTimeText(out), L"2024/03/06;12:00:00");
    ASSERT_EQ(DateSubtractInterval(Ymd(2024, 3, 1), Iv(0, 0, 0, 0, 1), &out, &type), 0);
    EXPECT_EQ(DateTimeText(out), L"2024/02/29;23:59:59.99");

    TimePart t;
    EXPECT_EQ(TimeAddInterval(Hms(23, 0, 0), Iv(0, 2), &t), -1);
    EXPECT_EQ(CurrentDateStatus(), 9);
    // Times do not wrap: 23:00 plus one hour would be 24:00, which is already out of range.
    EXPECT_EQ(TimeAddInterval(Hms(23, 0, 0), Iv(0, 1), &t), -1);
    EXPECT_EQ(CurrentDateStatus(), 9);
    // A plain time cannot take an interval with days. That is status 0, not the 9 of a clock
    // overflow.
    EXPECT_EQ(TimeAddInterval(Hms(23, 0, 0), Iv(1), &t), -1);
    EXPECT_EQ(CurrentDateStatus(), 0);
    ASSERT_EQ(TimeAddInterval(Hms(22, 59, 59, 99), Iv(0, 0, 0, 0, 1), &t), 0);
    EXPECT_EQ(TimeWord(t), TimeWord(Hms(23, 0, 0)));
    ASSERT_EQ(TimeAddInterval(TimePart{}, Iv(0, 1), &t), 0);
    EXPECT_EQ(TimeWord(t), TimeWord(Hms(1, 0, 0)));
    ASSERT_EQ(TimeSubtractInterval(Hms(1, 0, 0), Iv(0, -1, -30), &t), 0);
    EXPECT_EQ(TimeWord(t), TimeWord(Hms(2, 30, 0)));

    DateTimePart dt;
    ASSERT_EQ(DateTimeAddInterval({Hms(23, 0, 0), Ymd(2024, 12, 31)}, Iv(0, 1), &dt), 0);
    EXPECT_EQ(DateTimeText(dt), L"2025/01/01;00:00:00");
    ASSERT_EQ(DateTimeAddInterval({Hms(1, 0, 0), DatePart{}}, Iv(0, 1), &dt), 0);  // no day change
    EXPECT_EQ(DateTimeText(dt), L"02:00:00");
    // Without a date there is nowhere to carry the new day, so reaching 24:00 fails like a plain
    // time.
    EXPECT_EQ(DateTimeAddInterval({Hms(23, 0, 0), DatePart{}}, Iv(0, 1), &dt), -1);
    EXPECT_EQ(CurrentDateStatus(), 9);
    EXPECT_EQ(DateTimeAddInterval({Hms(1, 0, 0), DatePart{}}, Iv(1), &dt), -1);
    EXPECT_EQ(CurrentDateStatus(), 0);
    EXPECT_EQ(DateTimeAddInterval({Hms(1, 0, 0), Ymd(9999, 12, 31)}, Iv(0, 23), &dt), -1);
    EXPECT_EQ(CurrentDateStatus(), 8);
    // One day back is 29 February 01:00, and two more hours end on the 28th.
    ASSERT_EQ(DateTimeSubtractInterval({Hms(1, 0, 0), Ymd(2024, 3, 1)}, Iv(1, 2), &dt), 0);
    EXPECT_EQ(DateTimeText(dt), L"2024/02/28;23:00:00");
}

TEST(Calendar, Differences) {
    IntervalPart iv;
    ASSERT_EQ(DateDifference(Ymd(1752, 9, 14), Ymd(1752, 9, 2), &iv), 0);
    EXPECT_EQ(IntervalCompare(iv, Iv(1)), 0);
    // Two empty dates differ by nothing, but one incomplete date beside a full one is an error.
    ASSERT_EQ(DateDifference(DatePart{}, DatePart{}, &iv), 0);
    EXPECT_FALSE(IntervalIsNonZero(iv));
    EXPECT_EQ(DateDifference(Ymd(2024, 1, 1), Ymd(2024, 0, 1), &iv), -1);
    EXPECT_EQ(CurrentDateStatus(), 0);
    ASSERT_EQ(DateDifference(Ymd(1, 1, 1), Ymd(9999, 12, 31), &iv), 0);
    EXPECT_EQ(iv.days, 1 - kLastDayNumber);

    ASSERT_EQ(TimeDifference(Hms(0, 0, 30), Hms(0, 1, 0), &iv), 0);
    EXPECT_EQ(IntervalCompare(iv, Iv(0, 0, 0, -30)), 0);
    ASSERT_EQ(TimeDifference(Hms(23, 0, 0, 50), Hms(1, 30, 0), &iv), 0);
    EXPECT_EQ(IntervalCompare(iv, Iv(0, 21, 30, 0, 50)), 0);

    DateTimePart late{Hms(1, 0, 0), Ymd(2024, 3, 6)}, early{Hms(23, 0, 0), Ymd(2024, 3, 5)};
    ASSERT_EQ(DateTimeDifference(late, early, &iv), 0);
    EXPECT_EQ(IntervalCompare(iv, Iv(0, 2)), 0);
    ASSERT_EQ(DateTimeDifference(early, late, &iv), 0);
    EXPECT_EQ(IntervalCompare(iv, Iv(0, -2)), 0);
    // 30 March 23:00 to 1 April 01:00 is 26 hours, which comes out as one day and two hours.
    DateTimePart april{Hms(1, 0, 0), Ymd(2024, 4, 1)}, march{Hms(23, 0, 0), Ymd(2024, 3, 30)};
    ASSERT_EQ(DateTimeDifference(april, march, &iv), 0);
    EXPECT_EQ(IntervalCompare(iv, Iv(1, 2)), 0);
    ASSERT_EQ(DateTimeDifference({Hms(3, 0, 0), DatePart{}}, {Hms(1, 0, 0), DatePart{}}, &iv), 0);
    EXPECT_EQ(IntervalCompare(iv, Iv(0, 2)), 0);
    EXPECT_EQ(DateTimeDifference({Hms(3, 0, 0), Ymd(2024, 1, 1)}, {Hms(1, 0, 0), DatePart{}}, &iv), -1);
    EXPECT_EQ(CurrentDateStatus(), 0);
    // iv held two hours from the call before, so a zero interval here shows that the failure
    // cleared it.
    EXPECT_FALSE(IntervalIsNonZero(iv));
}

}  // namespace
