// Number and date/time texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "runtime/calendar.h"
#include "runtime/error.h"
#include "runtime/text_parse.h"

namespace {

// One double serves both kinds, since it holds an Int32 exactly. The value is ignored for refused
// texts, and the row is used just for them.
struct NumberCase {
    const wchar_t* text;
    int mode;
    int kind;
    double value;  // the integer or real value
    int row;
};

// In automatic mode the value decides the kind, not the spelling: 1.5e3 is the integer 1500, while
// 2147483648 is one beyond Int32 and becomes real. Integer mode rounds halves away from zero, so
// 2.5 gives 3 and -2.5 gives -3, and it refuses 3000000000. An exponent mark without digits is an
// error, but other trailing text, as in 12abc, ends the number.
TEST(ParseNumber, TextsGiveTheirKindValueOrRow) {
    std::wstring forty(40, L'1');
    // Forty zeros after the point are accepted and give 5e-41, whereas forty ones are refused, so
    // leading zeros do not use up the digit limit.
    std::wstring zeros = L"0." + std::wstring(40, L'0') + L"5";
    const NumberCase cases[] = {
        {L"2147483647", kParseAutomatic, kScanInteger, 2147483647.0, 0},
        {L"2147483648", kParseAutomatic, kScanReal, 2147483648.0, 0},
        {L"-2147483647", kParseAutomatic, kScanInteger, -2147483647.0, 0},
        {L"12abc", kParseAutomatic, kScanInteger, 12, 0},
        {L"abc", kParseAutomatic, kScanNotANumber, 0, 0},
        {L"", kParseAutomatic, kScanNotANumber, 0, 0},
        {L".5", kParseAutomatic, kScanReal, 0.5, 0},
        {L"1.5e3", kParseAutomatic, kScanInteger, 1500, 0},
        {L"１２３", kParseAutomatic, kScanInteger, 123, 0},  // full width
        {L"2.5E-1", kParseAutomatic, kScanReal, 0.25, 0},
        {L"0.1", kParseAutomatic, kScanReal, 0.1, 0},
        {L"3.14159", kParseAutomatic, kScanReal, 3.14159, 0},
        {L"-2.5E10", kParseAutomatic, kScanReal, -2.5e10, 0},
        {L"123456789012345678", kParseAutomatic, kScanReal, 123456789012345678.0, 0},
        {L"4.9E-324", kParseAutomatic, kScanError, 0, 53},
        {L"1E309", kParseAutomatic, kScanError, 0, 52},
        {L"1E-330", kParseAutomatic, kScanError, 0, 53},
        {L"1E", kParseAutomatic, kScanError, 0, 139},
        {L"1E+", kParseAutomatic, kScanError, 0, 139},
        {forty.c_str(), kParseAutomatic, kScanError, 0, 54},
        {zeros.c_str(), kParseAutomatic, kScanReal, 5e-41, 0},
        {L"2.5", kParseInteger, kScanInteger, 3, 0},
        {L"-2.5", kParseInteger, kScanInteger, -3, 0},
        {L"3000000000", kParseInteger, kScanError, 0, 49},
        {L"7", kParseReal, kScanReal, 7, 0},
        {L"1.79769313486231E308", kParseAutomatic, kScanReal, 1.79769313486231e308, 0},
        {L"1.79769313486232E308", kParseAutomatic, kScanError, 0, 52},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << std::wstring(c.text).size() << " units, mode " << c.mode);
        ParsedNumber n;
        EXPECT_EQ(ParseNumberText(c.text, &n, c.mode), c.kind);
        if (c.kind == kScanInteger) EXPECT_EQ(n.integer, static_cast<int32_t>(c.value));
        if (c.kind == kScanReal) EXPECT_EQ(n.real, c.value);  // correctly rounded
        if (c.kind == kScanError) EXPECT_EQ(n.errorRow, c.row);
    }
}

TEST(ParseNumber, DecimalModeGivesTheDecimalByteForm) {
    ParsedNumber n;
    ASSERT_EQ(ParseNumberText(L"123.45", &n, kParseDecimal), kScanDecimal);
    // The first byte carries the sign, 1 here and 0xFF for the negative number below. The digits
    // end the form in pairs counted from the point: 123.45 gives 1, 23, 45. Just these five bytes
    // are compared.
    const uint8_t expected[] = {1, 3, 1, 23, 45};
    EXPECT_EQ(0, std::memcmp(n.decimal, expected, 5));
    ASSERT_EQ(ParseNumberText(L"-0.05", &n, kParseDecimal), kScanDecimal);
    const uint8_t negative[] = {0xFF, 0x81, 5};
    EXPECT_EQ(0, std::memcmp(n.decimal, negative, 3));
}

// The last argument limits the digits. Success returns the value and moves the position past the
// digits, -1 means that no digit was found, and -2 that the number is too long or too large.
TEST(ParseNumber, ScanDigits) {
    int pos = 0;
    EXPECT_EQ(ScanDigits(L"123x", &pos, 5), 123);
    EXPECT_EQ(pos, 3);
    pos = 0;
    EXPECT_EQ(ScanDigits(L"123456", &pos, 5), -2);
    EXPECT_EQ(ScanDigits(L"x", &pos, 5), -1);
    pos = 0;
    // Ten digits are within the limit of 12, but 9999999999 exceeds the Int32 range, so the value
    // is checked as well as the length.
    EXPECT_EQ(ScanDigits(L"9999999999", &pos, 12), -2);
}

struct DateCase {
    const wchar_t* text;
    int year, month, day;  // 0: not set
    int status;            // 0: accepted
};

// Status 4 is a text that does not read as a date, and 8 a date that does not exist. Era years are
// converted: the first Heisei year and Showa 64 are both 1989. Meiji ended in its 45th year, so
// year 46 is refused.
TEST(ParseDate, AcceptedAndRefusedDates) {
    const DateCase cases[] = {
        {L"2024/5/6", 2024, 5, 6, 0},
        {L"2024-05-06", 2024, 5, 6, 0},
        {L"2024.5.6", 2024, 5, 6, 0},
        {L"2024年5月6日", 2024, 5, 6, 0},
        {L"平成元年5月6日", 1989, 5, 6, 0},
        {L"昭和64年1月7日", 1989, 1, 7, 0},
        {L"H.1/5/6", 1989, 5, 6, 0},
        {L"h1/5/6", 1989, 5, 6, 0},
        {L"'98/5/6", 1998, 5, 6, 0},
        {L"MAY 6, 2024", 2024, 5, 6, 0},
        {L"january 1", 0, 1, 1, 0},
        {L"Sept 1", 0, 0, 0, 4},
        {L"5/6", 0, 5, 6, 0},
        {L"/5/6", 0, 5, 6, 0},
        {L"２０２４／５／６", 2024, 5, 6, 0},
        {L"2024/2/29", 2024, 2, 29, 0},
        {L"2023/2/29", 0, 0, 0, 8},
        {L"2024/13/1", 0, 0, 0, 8},
        {L"2024/0/1", 0, 0, 0, 8},
        {L"12345/1/1", 0, 0, 0, 8},   // a five-digit year does not fit the year field
        {L"99999年1月1日", 0, 0, 0, 8},
        {L"明治46年1月1日", 0, 0, 0, 8},
        {L"2024/5/6x", 0, 0, 0, 4},
        {L"2024/5/6 13:00", 0, 0, 0, 4},  // a time only in datetime mode
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        DateFields d;
        // The status is a global, so it is cleared first; otherwise the value from an earlier row
        // could satisfy the check for this one.
        g_dateStatus = 0;
        const int ok = ParseDateText(&d, c.text);
        if (c.status == 0) {
            // Ends the test at the first row wrongly refused, because its fields would mean
            // nothing.
            ASSERT_EQ(ok, 1);
            EXPECT_EQ(d.year, c.year);
            EXPECT_EQ(d.month, c.month);
            EXPECT_EQ(d.day, c.day);
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(g_dateStatus, c.status);
        }
    }
}

struct TimeCase {
    const wchar_t* text;
    int hour, minute, second, hundredths;  // -1: not set
    int status;
};

// Two numbers with one colon are minute and second, so 13:05 has no hour, and the PM in 1:00 PM
// has none to move. With an hour, PM adds 12 to 1 and gives 13, while 12 PM is stored as hour 0
// and 12 AM as hour 12.
TEST(ParseTime, AcceptedAndRefusedTimes) {
    const TimeCase cases[] = {
        {L"1時5分", 1, 5, -1, 0, 0},
        {L"13:05:07.5", 13, 5, 7, 50, 0},
        {L"13:05", -1, 13, 5, 0, 0},
        {L"午後1時", 13, -1, -1, 0, 0},
        {L"午後12時", 0, -1, -1, 0, 0},
        {L"午前12時", 12, -1, -1, 0, 0},
        {L"PM 1:00:00", 13, 0, 0, 0, 0},
        {L"1:00 PM", -1, 1, 0, 0, 0},
        {L"1時 p.m.", 13, -1, -1, 0, 0},
        {L"1*2'3\"", 1, 2, 3, 0, 0},
        {L"24:00:00", 0, 0, 0, 0, 9},
        {L"1:60", 0, 0, 0, 0, 9},
        {L"1234:00", 0, 0, 0, 0, 9},
        {L"13時 PX", 0, 0, 0, 0, 5},
        {L"午", 0, 0, 0, 0, 5},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        TimeFields t;
        g_dateStatus = 0;
        const int ok = ParseTimeText(&t, c.text);
        if (c.status == 0) {
            ASSERT_EQ(ok, 1);
            // Fields are stored one higher than their value, so 0 can mean not set: hour 0 is
            // stored as 1, and the table's -1 as 0.
            EXPECT_EQ(t.hour, c.hour + 1);
            EXPECT_EQ(t.minute, c.minute + 1);
            EXPECT_EQ(t.second, c.second + 1);
            // Stored without the shift, so a text without a fraction gives 0; .5 gives 50.
            EXPECT_EQ(t.hundredths, c.hundredths);
        } else {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(g_dateStatus, c.status);
        }
    }
}

// The stored fields (hour, minute and second one-based, -1 for not set).
void ExpectFields(const DateTimeFields& dt, int year, int month, int day, int hour, int minute, int second) {
    EXPECT_EQ(dt.date.year, year);
    EXPECT_EQ(dt.date.month, month);
    EXPECT_EQ(dt.date.day, day);
    EXPECT_EQ(dt.time.hour, hour + 1);
    EXPECT_EQ(dt.time.minute, minute + 1);
    EXPECT_EQ(dt.time.second, second + 1);
}

// Japan is nine hours ahead of Greenwich, so the shift is 9 less the stated offset. 20:00 GMT
// becomes 29:00, which is 5:00 on the next day. 1:00 at GMT+12 moves back three hours to 22:00 on
// 29 February, so the carry has to know leap years. JST or no zone leaves the time alone.
TEST(ParseDateTime, TimeZonesMoveGreenwichTimeToJapanTime) {
    struct Case {
        const wchar_t* text;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {L"2024/5/6 13:05:00 GMT+0", 2024, 5, 6, 22, 5, 0},
        {L"2024/5/6 20:00:00 GMT", 2024, 5, 7, 5, 0, 0},
        {L"2024/12/31 20:00:00 GMT", 2025, 1, 1, 5, 0, 0},
        {L"2024/3/1 1:00:00 GMT+12", 2024, 2, 29, 22, 0, 0},
        {L"2024/5/6 13:05:00 JST", 2024, 5, 6, 13, 5, 0},
        {L"2024/5/6 13:05:00", 2024, 5, 6, 13, 5, 0},
        {L"2024/5/6;13:05:00", 2024, 5, 6, 13, 5, 0},
        {L"2024年5月6日午後1時", 2024, 5, 6, 13, -1, -1},
        // a number after 年 or 月 that the time marks take: the hour, no day
        {L"2024年5月13時", 2024, 5, 0, 13, -1, -1},
        {L"2024年13時5分", 2024, 0, 0, 13, 5, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        DateTimeFields dt;
        ASSERT_EQ(ParseDateTimeText(&dt, c.text), 1) << g_dateStatus;
        ExpectFields(dt, c.year, c.month, c.day, c.hour, c.minute, c.second);
    }
    DateTimeFields dt;
    // The shift would carry the date into the year 10000, which is refused instead of wrapping.
    EXPECT_EQ(ParseDateTimeText(&dt, L"9999/12/31 20:00:00 GMT"), 0);
    EXPECT_EQ(g_dateStatus, 10);
    // An offset of 12 passes in the table above and 13 is refused, with the same status as the
    // date beyond the range.
    EXPECT_EQ(ParseDateTimeText(&dt, L"2024/5/6 13:05:00 GMT+13"), 0);
    EXPECT_EQ(g_dateStatus, 10);
}

// The return value is the kind found, or 0 for a refusal. A colon pair is again minute and second,
// and a weekday after the date is accepted without making it a date with a time.
TEST(ParseDateOrTime, FindsTheKindByItself) {
    struct Case {
        const wchar_t* text;
        int kind;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {L"2024/5/6", kDateTextDate, 2024, 5, 6, -1, -1, -1},
        {L"5/6", kDateTextDate, 0, 5, 6, -1, -1, -1},
        {L"13:05:07", kDateTextTime, 0, 0, 0, 13, 5, 7},
        {L"13:05", kDateTextTime, 0, 0, 0, -1, 13, 5},
        {L"2024/5/6 13:05:07", kDateTextDateTime, 2024, 5, 6, 13, 5, 7},
        {L"2024/5/6;13:05:07", kDateTextDateTime, 2024, 5, 6, 13, 5, 7},
        {L"2024/5/6 Mon", kDateTextDate, 2024, 5, 6, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        DateTimeFields dt;
        ASSERT_EQ(ParseDateOrTimeText(&dt, c.text), c.kind) << g_dateStatus;
        // Checks both halves for each kind, so a plain date must leave the time not set and a
        // plain time must leave the date at 0.
        ExpectFields(dt, c.year, c.month, c.day, c.hour, c.minute, c.second);
    }
    DateTimeFields dt;
    EXPECT_EQ(ParseDateOrTimeText(&dt, L"2023/2/30"), 0);
    EXPECT_EQ(g_dateStatus, 8);
    EXPECT_EQ(ParseDateOrTimeText(&dt, L"25:00:00"), 0);
    EXPECT_EQ(g_dateStatus, 9);
}

// A century year is a leap year only if 400 divides it, so 1900 has 28 days in February and 2000
// has 29. Year 0 stands for a date without a year and allows 29 February; month 0, not set, allows
// 31 days.
TEST(ParseDate, DaysInMonth) {
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DaysInMonth(0, 2), 29);
    EXPECT_EQ(DaysInMonth(2023, 0), 31);
    EXPECT_EQ(DaysInMonth(2023, 4), 30);
}

}  // namespace
