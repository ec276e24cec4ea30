/*
 * Checks interval arithmetic and its conversions to and from text, numbers and times of day,
 * without cells, and then the writers that print integers in a chosen radix. An interval is held
 * as days, hours, minutes, seconds and hundredths that share one sign, and a count of hundredths
 * is its flat form. The interval functions that can fail report it by their return value and,
 * where the tests look, by a shared date status, so tests that repeat such calls reset the status
 * first. Most results are compared with IntervalCompare, and the text form mainly serves the
 * messages.
 */
#include <gtest/gtest.h>

#include <string>

#include "../src/exact_status.h"
#include "runtime/interval.h"
#include "runtime/radix_text.h"

namespace {

// The fields are taken as given, without the checks of IntervalSet, so callers keep to valid
// ranges and one sign.
IntervalPart Iv(int32_t d, int h = 0, int m = 0, int s = 0, int hh = 0) {
    return IntervalPart{static_cast<int8_t>(hh), static_cast<int8_t>(s), static_cast<int8_t>(m), static_cast<int8_t>(h), d};
}

std::wstring Text(const IntervalPart& v) {
    wchar_t buf[kIntervalTextSize];
    int n = IntervalToText(v, buf);
    // The length must stay below the buffer size to leave room for the terminator.
    EXPECT_LT(n, kIntervalTextSize);
    return buf;
}

TEST(Interval, SetEnforcesOneSignAndTheFieldRanges) {
    IntervalPart v;
    EXPECT_EQ(IntervalSet(&v, 999999999, 23, 59, 59, 99), 0);
    // Zero fields go with either sign, so they may stand between negative ones.
    EXPECT_EQ(IntervalSet(&v, -1, -2, 0, -3, 0), 0);
    // Each row breaks one rule: a field one step past its limit, two signs in one interval, or a
    // day count far below the minimum.
    struct Bad {
        int32_t d, h, m, s, hh;
    } bad[] = {{1000000000, 0, 0, 0, 0}, {0, 24, 0, 0, 0}, {0, 0, 60, 0, 0}, {0, 0, 0, -60, 0},
               {0, 0, 0, 0, 100}, {1, -1, 0, 0, 0}, {0, 0, -1, 0, 1}, {INT32_MIN, 0, 0, 0, 0}};
    for (const auto& b : bad) {
        // The status is cleared so that 11 can only come from this call. When the loop starts v
        // still holds the negative interval set above, so the first refusal must also reset it to
        // zero.
        ReportDateStatus(0);
        EXPECT_EQ(IntervalSet(&v, b.d, b.h, b.m, b.s, b.hh), -1);
        EXPECT_EQ(CurrentDateStatus(), 11);
        EXPECT_FALSE(IntervalIsNonZero(v));
    }
}

TEST(Interval, HundredthsBothWays) {
    int64_t h;
    IntervalToHundredths(Iv(999999999, 23, 59, 59, 99), &h);
    EXPECT_EQ(h, kIntervalMaxHundredths);
    IntervalPart v;
    // The range is symmetric: the shortest interval is the longest with every field negated.
    ASSERT_EQ(IntervalFromHundredths(-kIntervalMaxHundredths, &v), 0);
    EXPECT_EQ(IntervalCompare(v, Iv(-999999999, -23, -59, -59, -99)), 0);
    EXPECT_EQ(IntervalFromHundredths(kIntervalMaxHundredths + 1, &v), -1);
    EXPECT_EQ(CurrentDateStatus(), 11);
    EXPECT_EQ(IntervalFromHundredths(INT64_MIN, &v), -1);  // its magnitude has no signed form
    EXPECT_EQ(IntervalFromHundredths(INT64_MAX, &v), -1);
    // -9000 hundredths are -90 seconds, which split into -1 minute and -30 seconds, both negative.
    ASSERT_EQ(IntervalFromHundredths(-9000, &v), 0);
    EXPECT_EQ(IntervalCompare(v, Iv(0, 0, -1, -30)), 0);
}

TEST(Interval, ArithmeticCarriesAcrossFieldsAndSigns) {
    struct Case {
        IntervalPart a, b;
        bool subtract;
        IntervalPart expected;
    } cases[] = {
        {Iv(0, 23, 59, 59, 99), Iv(0, 0, 0, 0, 1), false, Iv(1)},
        {Iv(1), Iv(0, 0, 0, 0, 1), true, Iv(0, 23, 59, 59, 99)},
        {Iv(1, 1), Iv(2), true, Iv(0, -23)},
        {Iv(0, 0, 0, 30), Iv(0, 0, 1), true, Iv(0, 0, 0, -30)},
        {Iv(-1, -12), Iv(0, -12), false, Iv(-2)},
        {Iv(0, -1, -30), Iv(0, 2), false, Iv(0, 0, 30)},
    };
    // The third row shows why fields cannot be subtracted one by one: 1 day 1 hour less 2 days
    // would give -1 day and +1 hour, while the valid result is -23 hours.
    for (const auto& c : cases) {
        IntervalPart out;
        ASSERT_EQ(c.subtract ? IntervalSubtract(&out, c.a, c.b) : IntervalAdd(&out, c.a, c.b), 0);
        EXPECT_EQ(IntervalCompare(out, c.expected), 0) << Text(c.a) << (c.subtract ? " - " : " + ") << Text(c.b)
                                                         << " = " << Text(out);
    }
    IntervalPart out;
    // The hours carry into a day, and 1000000000 days is one past the limit.
    EXPECT_EQ(IntervalAdd(&out, Iv(999999999, 23), Iv(0, 1)), -1);
    EXPECT_EQ(CurrentDateStatus(), 11);
    EXPECT_EQ(IntervalCompare(Iv(0, -1), Iv(0, 1)), -1);
    EXPECT_EQ(IntervalCompare(Iv(0, -1), Iv(0, 0, 0, 0, 1)), -1);
    EXPECT_EQ(IntervalCompare(Iv(1), Iv(0, 23, 59, 59, 99)), 1);
    IntervalNegate(&out, Iv(1, 2, 3, 4, 5));
    EXPECT_EQ(IntervalCompare(out, Iv(-1, -2, -3, -4, -5)), 0);
}

TEST(Interval, Text) {
    // Days have no place of their own in the text and are added to the hours: 24 + 2 = 26.
    EXPECT_EQ(Text(Iv(1, 2, 3, 4)), L"26:03:04");
    EXPECT_EQ(Text(Iv(0, -1, -30)), L"-1:30:00");
    EXPECT_EQ(Text(Iv(0)), L"0:00:00");
    EXPECT_EQ(Text(Iv(0, 0, 0, 0, 5)), L"0:00:00.05");
    // The hours come to 999999999 x 24 + 23 = 23999999999, more than 32 bits hold. The minus is
    // written once, in front.
    EXPECT_EQ(Text(Iv(-999999999, -23, -59, -59, -99)), L"-23999999999:59:59.99");
}

// The number of colon parts sets their meaning: two are minutes and seconds, three add hours, four
// add days. A lone number is seconds, but a bare number after a unit counts hundredths, so 1日2
// ends in 0.02 seconds and 1日100 is out of range. Fields that are too large carry, as 90 minutes
// do. Status 7 marks a wrong form and 11 a number that is too large, even 23999999999 hours, whose
// total would still fit.
TEST(Interval, ReadingText) {
    struct Case {
        const wchar_t* text;
        int result;
        IntervalPart value;  // or the status in days when refused
    } cases[] = {
        {L"1日2時間3分4秒", 1, Iv(1, 2, 3, 4)},
        {L"1,2°3′4″", 1, Iv(1, 2, 3, 4)},
        {L"1,2*3'4\"", 1, Iv(1, 2, 3, 4)},
        {L"1:30", 1, Iv(0, 0, 1, 30)},
        {L"1:02:03", 1, Iv(0, 1, 2, 3)},
        {L"2:01:02:03", 1, Iv(2, 1, 2, 3)},
        {L"2:01:02:03.5", 1, Iv(2, 1, 2, 3, 50)},
        {L"90", 1, Iv(0, 0, 1, 30)},
        {L"90.05", 1, Iv(0, 0, 1, 30, 5)},
        {L"-1:30:00.5", 1, Iv(0, -1, -30, 0, -50)},
        {L"36時", 1, Iv(1, 12)},
        {L"1日2", 1, Iv(1, 0, 0, 0, 2)},
        {L"1時90分", 1, Iv(0, 2, 30)},
        {L"100000秒", 1, Iv(1, 3, 46, 40)},
        {L" - 1 : 30 ", 1, Iv(0, 0, -1, -30)},
        {L"１：３０", 1, Iv(0, 0, 1, 30)},   // full-width forms fold first
        {L"", 1, Iv(0)},
        {L"999999999:23:59:59.99", 1, Iv(999999999, 23, 59, 59, 99)},
        {L"1:2:3:4:5", 0, Iv(7)},
        {L"1.5.5", 0, Iv(7)},
        {L"1:30.5x", 0, Iv(7)},
        {L"1:", 0, Iv(7)},
        {L"1日2\"", 0, Iv(7)},
        {L"1,2秒", 0, Iv(7)},
        {L"1日100", 0, Iv(11)},
        {L"1000000000日", 0, Iv(11)},
        {L"99999999999", 0, Iv(11)},
        {L"123456789012", 0, Iv(11)},
        {L"23999999999時", 0, Iv(11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        // Starting from five days shows that a refused text resets the result to zero.
        IntervalPart v = Iv(5);
        ReportDateStatus(0);
        ASSERT_EQ(ReadIntervalText(&v, c.text), c.result);
        if (c.result == 1) {
            EXPECT_EQ(IntervalCompare(v, c.value), 0) << Text(v);
        } else {
            EXPECT_EQ(CurrentDateStatus(), c.value.days);
            EXPECT_FALSE(IntervalIsNonZero(v));
        }
    }
    IntervalPart v;
    ASSERT_EQ(ReadIntervalText(&v, L"1日2時間3分4秒"), 1);
    EXPECT_EQ(Text(v), L"26:03:04");
}

TEST(Interval, Numbers) {
    IntervalPart v;
    // The second argument is the unit, numbered as in the interval option: 4 for days, 3 for
    // hours, 1 for seconds, 0 for hundredths.
    ASSERT_EQ(IntervalFromInteger(2, 4, &v), 0);
    EXPECT_EQ(IntervalCompare(v, Iv(2)), 0);
    ASSERT_EQ(IntervalFromReal(1.5, 3, &v), 0);
    EXPECT_EQ(IntervalCompare(v, Iv(0, 1, 30)), 0);
    ASSERT_EQ(IntervalFromReal(-0.005, 1, &v), 0);   // half away from zero
    EXPECT_EQ(IntervalCompare(v, Iv(0, 0, 0, 0, -1)), 0);
    // Counts that a rounded "+ 0.5" would move: just below a half, and odd counts past 2^52
    // up to the longest interval.
    const struct { double real; int64_t hundredths; } rounded[] = {
        {0.49999999999999994, 0}, {-0.49999999999999994, 0}, {4503599627370497.0, 4503599627370497},
        {-4503599627370499.0, -4503599627370499}, {8639999999999999.0, 8639999999999999},
    };
    // Adding 0.5 to 0.49999999999999994 rounds to 1.0 in a double, and 4503599627370497 + 0.5
    // rounds to the even neighbour ending in 8. Either would shift the count by one.
    for (const auto& r : rounded) {
        ASSERT_EQ(IntervalFromReal(r.real, 0, &v), 0) << r.hundredths;
        // The start value -1 makes sure that an expected 0 was really written.
        int64_t h = -1;
        IntervalToHundredths(v, &h);
        EXPECT_EQ(h, r.hundredths);
    }
    EXPECT_EQ(IntervalFromReal(1e300, 0, &v), -1);
    EXPECT_EQ(CurrentDateStatus(), 11);
    EXPECT_EQ(IntervalFromReal(-1e300, 0, &v), -1);
    // NaN compares false with every bound, so a plain "greater than the limit" check would let it
    // through.
    EXPECT_EQ(IntervalFromReal(0.0 / 0.0, 0, &v), -1);
    // INT32_MAX days is about 2.1 billion, more than twice the longest interval.
    EXPECT_EQ(IntervalFromInteger(INT32_MAX, 4, &v), -1);
    EXPECT_EQ(IntervalToReal(Iv(0, 1, 30), 3), 1.5);
    EXPECT_EQ(IntervalToReal(Iv(0, 0, 0, 1, 50), 1), 1.5);
    EXPECT_EQ(IntervalToReal(Iv(-1, -12), 4), -1.5);
    EXPECT_EQ(IntervalToReal(Iv(0, 0, 0, 1), 0), 100.0);

    TimePart t;
    // A time of day has no place for whole days or a negative length, so both are refused.
    EXPECT_FALSE(IntervalToTime(Iv(1), &t));
    EXPECT_FALSE(IntervalToTime(Iv(0, 0, -30), &t));
    ASSERT_TRUE(IntervalToTime(Iv(0, 0, 30), &t));
    EXPECT_EQ(t.hour1, 1);
    EXPECT_EQ(t.minute1, 31);
    EXPECT_EQ(t.second1, 1);
    // The seconds byte is 0, meaning not set, and must count as 0 seconds and not as -1.
    IntervalFromTime(TimePart{7, 0, 3, 2}, &v);
    EXPECT_EQ(IntervalCompare(v, Iv(0, 1, 2, 0, 7)), 0);
}

TEST(RadixText, DigitsInEveryRadix) {
    // 70 characters hold the longest case, 64 binary digits, with room for a sign and the
    // terminator.
    char n[70];
    wchar_t w[70];
    EXPECT_STREQ(IntegerToRadixText(n, 16, 255), "FF");
    EXPECT_STREQ(IntegerToRadixText(n, 2, 5), "101");
    EXPECT_STREQ(IntegerToRadixText(n, 10, 0), "0");
    EXPECT_STREQ(IntegerToRadixText(n, 36, 35), "Z");
    EXPECT_STREQ(IntegerToRadixText(n, 99, 36), "10");  // above 36 counts as 36
    EXPECT_STREQ(IntegerToRadixText(n, 2, UINT64_MAX), std::string(64, '1').c_str());
    EXPECT_STREQ(IntegerToRadixText(n, 10, UINT64_MAX), "18446744073709551615");
    EXPECT_STREQ(IntegerToRadixText(w, 16, 0x123456789ABCDEFull), L"123456789ABCDEF");
    // The magnitude of INT64_MIN fits only in an unsigned type, so the digits must be taken from
    // there.
    EXPECT_STREQ(SignedIntegerToRadixText(w, 10, INT64_MIN), L"-9223372036854775808");
    // Negative numbers print as a minus and a magnitude in every radix, not as a two's complement
    // pattern.
    EXPECT_STREQ(SignedIntegerToRadixText(n, 16, -255), "-FF");
    EXPECT_STREQ(SignedIntegerToRadixText(n, 10, 42), "42");
    // No digits exist below radix 2: the writers refuse rather than divide by 0 or loop.
    EXPECT_STREQ(IntegerToRadixText(n, 0, 5), "");
    EXPECT_STREQ(IntegerToRadixText(w, 1, 5), L"");
    // The refusal comes before the sign, so not even a minus is left in the buffer.
    EXPECT_STREQ(SignedIntegerToRadixText(n, 1, -5), "");
}

}  // namespace
