/*
 * Checks fixed-point money on 64-bit amounts that count ten-thousandths. The arithmetic and
 * parsing tests walk tables: each row makes one call, then checks the return code, then the amount
 * on success or the recorded status on failure. That status is held apart from the return value
 * and is still readable after the call, so the loops set it to 0 first and read it straight
 * afterwards. The text, integer, real and range tests call their functions directly with values at
 * the rounding and range limits.
 */
#include <gtest/gtest.h>

#include <string>

#include "../src/exact_status.h"
#include "runtime/currency.h"

namespace {

// Both parts must carry the same sign because the places are simply added: -1.5 is C(-1, -5000),
// or -15000, while C(-1, 5000) would be -0.5.
constexpr int64_t C(int64_t whole, int64_t places = 0) { return whole * 10000 + places; }

// The returned length leaves out the terminator. The longest text, that of the minimum, has 21
// characters, so 32 are enough.
std::wstring Text(int64_t amount) {
    wchar_t buf[32];
    int n = CurrencyToText(buf, amount);
    EXPECT_EQ(n, static_cast<int>(std::wstring(buf).size()));
    return buf;
}

enum Op { kAdd, kSub, kMul, kDiv, kIdiv, kMod };

struct ArithCase {
    Op op;
    int64_t a, b;
    int result;
    int64_t expected;  // amount, or the decimal status when the result is -1
};

// An operation without a case answers -2, which no row expects, so the result check stops the
// test.
int RunCurrencyOp(Op op, int64_t* out, int64_t a, int64_t b) {
    switch (op) {
        case kAdd: return CurrencyAdd(out, a, b);
        case kSub: return CurrencySubtract(out, a, b);
        case kMul: return CurrencyMultiply(out, a, b);
        case kDiv: return CurrencyDivide(out, a, b);
        case kIdiv: return CurrencyIntegerDivide(out, a, b);
        case kMod: return CurrencyModulo(out, a, b);
    }
    return -2;
}

// Products and quotients are rounded once, after rescaling by 10000: 1 x 5000 is half a unit and
// gives 1, while 1 x 4000 gives 0. The range applies to the final amount, so kCurrencyMax times
// 1.0 must survive although the raw product passes 64 bits.
TEST(Currency, ArithmeticRoundsHalfAwayFromZeroAndChecksTheRange) {
    const ArithCase cases[] = {
        {kAdd, kCurrencyMax, 1, -1, 2},
        {kSub, kCurrencyMin, 1, -1, 2},
        {kAdd, C(1, 5000), C(-3), 0, C(-1, -5000)},
        {kMul, 1, 5000, 0, 1},      // 0.0001 x 0.5
        {kMul, -1, 5000, 0, -1},
        {kMul, 1, 4000, 0, 0},
        {kMul, C(2), C(-3, -5000), 0, C(-7)},
        {kMul, C(1000000000), C(1000000), -1, 2},
        {kMul, kCurrencyMax, C(1), 0, kCurrencyMax},
        {kMul, kCurrencyMin, C(1), 0, kCurrencyMin},
        {kMul, kCurrencyMax, C(-1), 0, -kCurrencyMax},
        {kDiv, C(1), C(3), 0, 3333},
        {kDiv, C(2), C(3), 0, 6667},
        {kDiv, C(-2), C(3), 0, -6667},
        {kDiv, -1, C(2), 0, -1},
        {kDiv, C(1), 0, -1, 13},
        // The remainder times 10000 passes 64 bits here.
        {kDiv, C(100000000000), C(300000000000), 0, 3333},
        {kDiv, C(200000000000), C(-300000000000), 0, -6667},
        {kDiv, kCurrencyMax, 1, -1, 2},
        {kDiv, kCurrencyMax, C(1), 0, kCurrencyMax},
        {kDiv, kCurrencyMin, C(-1), -1, 2},
        {kIdiv, C(7, 5000), C(2), 0, C(3)},
        {kIdiv, C(-7, -5000), C(2), 0, C(-3)},
        {kIdiv, C(1), 0, -1, 13},
        {kIdiv, kCurrencyMin, -1, -1, 2},   // the machine division itself would trap
        {kIdiv, kCurrencyMax, 1, -1, 2},
        {kMod, C(7, 5000), C(2), 0, C(1, 5000)},
        {kMod, C(-7, -5000), C(2), 0, C(-1, -5000)},
        {kMod, C(1), 0, -1, 13},
        {kMod, kCurrencyMin, -1, 0, 0},
    };
    for (const auto& c : cases) {
        int64_t out = 12345;
        ReportDecimalStatus(0);
        int r = RunCurrencyOp(c.op, &out, c.a, c.b);
        SCOPED_TRACE(testing::Message() << "op " << c.op << " a " << c.a << " b " << c.b);
        ASSERT_EQ(r, c.result);
        if (r == 0) EXPECT_EQ(out, c.expected);
        else {
            EXPECT_EQ(CurrentDecimalStatus(), c.expected);
            EXPECT_EQ(out, 12345) << "a failed operation leaves its output alone";
        }
    }
}

TEST(Currency, TextDropsTrailingPlaces) {
    EXPECT_EQ(Text(0), L"0");
    EXPECT_EQ(Text(C(100)), L"100");
    EXPECT_EQ(Text(5000), L"0.5");
    EXPECT_EQ(Text(C(1, 5000)), L"1.5");
    EXPECT_EQ(Text(500), L"0.05");
    EXPECT_EQ(Text(C(10, 1)), L"10.0001");
    EXPECT_EQ(Text(C(-2, -2500)), L"-2.25");
    EXPECT_EQ(Text(kCurrencyMin), L"-922337203685477.5808");
    EXPECT_EQ(Text(kCurrencyMax), L"922337203685477.5807");
}

// In 1.00005x the fifth place rounds up and ends the reading before the x, whereas in 1x the x is
// reached and gives status 1. Leading zeros do not count towards the size.
TEST(Currency, ParseReadsPlacesRoundsTheFifthAndChecksBothSigns) {
    struct Case {
        const wchar_t* text;
        int result;
        int64_t expected;
    } cases[] = {
        {L"12.5", 0, C(12, 5000)},
        {L"-0.05", 0, -500},
        {L"+3", 0, C(3)},
        {L"1.2.3", 0, C(1, 2300)},            // a further point is passed over
        {L"0.00005", 0, 1},
        {L"0.00004", 0, 0},
        {L"1.00005x", 0, C(1, 1)},            // the fifth place ends the reading
        {L"1x", -1, 1},
        {L"1234567890123456", -1, 2},
        {L"922337203685477.5807", 0, kCurrencyMax},
        {L"922337203685477.5808", -1, 2},
        {L"-922337203685477.5808", 0, kCurrencyMin},
        {L"-922337203685477.5809", -1, 2},
        {L"-999999999999999", -1, 2},
        {L"000000000000000000001", 0, C(1)},
    };
    for (const auto& c : cases) {
        int64_t out = 0;
        ReportDecimalStatus(0);
        SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(std::wstring(c.text)));
        ASSERT_EQ(CurrencyParse(&out, c.text), c.result);
        if (c.result == 0) EXPECT_EQ(out, c.expected);
        else EXPECT_EQ(CurrentDecimalStatus(), c.expected);
    }
}

// The limits apply after rounding, so 2147483647.4999 still fits. The return value itself tells
// the side: 49 above the range, 50 below it.
TEST(Currency, ToInt32RoundsWithoutOverflowNearTheLimits) {
    int32_t v = 0;
    EXPECT_EQ(CurrencyToInt32Checked(C(2, 5000), &v), 0);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(CurrencyToInt32Checked(C(-2, -5000), &v), 0);
    EXPECT_EQ(v, -3);
    EXPECT_EQ(CurrencyToInt32Checked(C(2, 4999), &v), 0);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(CurrencyToInt32Checked(C(3000000000), &v), 49);
    EXPECT_EQ(CurrencyToInt32Checked(C(-3000000000), &v), 50);
    EXPECT_EQ(CurrencyToInt32Checked(kCurrencyMax, &v), 49);
    EXPECT_EQ(CurrencyToInt32Checked(kCurrencyMin, &v), 50);
    EXPECT_EQ(CurrencyToInt32Checked(C(2147483647, 4999), &v), 0);
    EXPECT_EQ(v, 2147483647);
    EXPECT_EQ(CurrencyToInt32Checked(C(-2147483648, -4999), &v), 0);
    EXPECT_EQ(v, INT32_MIN);
}

TEST(Currency, FromRealRoundsHalfAwayAndRefusesWhatDoesNotFit) {
    int64_t out = 0;
    EXPECT_EQ(CurrencyFromReal(&out, 0.00005), 0);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(CurrencyFromReal(&out, -0.00005), 0);
    EXPECT_EQ(out, -1);
    EXPECT_EQ(CurrencyFromReal(&out, 1.5), 0);
    EXPECT_EQ(out, C(1, 5000));
    EXPECT_EQ(CurrencyFromReal(&out, 1e15), -1);
    EXPECT_EQ(CurrencyFromReal(&out, -1e15), -1);
    EXPECT_EQ(CurrencyFromReal(&out, 0.0 / 0.0), -1);
    // Doubles of this size are 0.125 apart, so the argument is really -922337203685477.625, a
    // little past the minimum, and must still be accepted as the minimum.
    EXPECT_EQ(CurrencyFromReal(&out, -922337203685477.5808), 0);
    EXPECT_EQ(out, kCurrencyMin);
}

TEST(Currency, RangeTestHonoursInclusiveBits) {
    // The first field holds the inclusive bits: 3 admits both bounds, 0 neither.
    CurrencyRange closed{3, C(1), C(2)};
    CurrencyRange open{0, C(1), C(2)};
    EXPECT_TRUE(CurrencyInRange(closed, C(1)));
    EXPECT_TRUE(CurrencyInRange(closed, C(2)));
    EXPECT_FALSE(CurrencyInRange(open, C(1)));
    EXPECT_FALSE(CurrencyInRange(open, C(2)));
    EXPECT_TRUE(CurrencyInRange(open, C(1, 1)));
    EXPECT_FALSE(CurrencyInRange(closed, C(2, 1)));
}

}  // namespace
