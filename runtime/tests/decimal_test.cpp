#include <gtest/gtest.h>

#include <string>

#include "../src/exact_status.h"
#include "runtime/currency.h"
#include "runtime/decimal.h"

namespace {

DecimalNumber D(const wchar_t* text) {
    DecimalNumber d;
    int r = DecimalParse(&d, text, 0, 0);
    EXPECT_GE(r, 0) << "bad fixture " << testing::PrintToString(std::wstring(text));
    return d;
}

std::wstring Plain(const DecimalNumber& d) {
    wchar_t buf[200];
    EXPECT_GE(DecimalToPlainText(&d, buf, 200), 0);
    return buf;
}

std::wstring ValueText(const DecimalNumber& d) {
    wchar_t buf[kDecimalTextSize];
    EXPECT_GE(DecimalToValueText(&d, buf), 0);
    return buf;
}

TEST(Decimal, ByteFormIsBase100WithAPowerOf100Exponent) {
    DecimalNumber d = D(L"123.45");
    EXPECT_EQ(d.exponent, 1);
    ASSERT_EQ(d.count(), 3);
    EXPECT_EQ(d.digits[0], 1);
    EXPECT_EQ(d.digits[1], 23);
    EXPECT_EQ(d.digits[2], 45);
    d = D(L"0.05");
    EXPECT_EQ(d.exponent, -1);
    ASSERT_EQ(d.count(), 1);
    EXPECT_EQ(d.digits[0], 5);
    d = D(L"-1234");
    EXPECT_EQ(d.exponent, 1);
    EXPECT_TRUE(d.negative());
    ASSERT_EQ(d.count(), 2);
    EXPECT_EQ(d.digits[1], 34);
}

TEST(Decimal, ParseStatuses) {
    struct Case {
        const wchar_t* text;
        int result;
        int status;        // checked when the result is not 0
        const wchar_t* value;  // plain text of the result when it succeeds
    } cases[] = {
        {L"1e126", -1, 2, nullptr},
        {L"9.9e125", 0, 0, nullptr},
        {L"1e-130", 1, 8, L"0"},
        {L"123456789012345678901234567890123456789", 1, 9, L"123456789012345678901234567890123456780"},
        {L"1.2.3", -1, 1, nullptr},
        {L"12a", -1, 1, nullptr},
        {L"1e5x", -1, 1, nullptr},
        {L"0e5", 0, 0, L"0"},        // zero with an exponent is zero, not 10^5
        {L"000.000e-3", 0, 0, L"0"},
        {L"", 0, 0, L"0"},
        {L"-0.00012e2", 0, 0, L"-0.012"},
        {L"+1.5E3", 0, 0, L"1500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        DecimalNumber d;
        ReportDecimalStatus(0);
        int r = DecimalParse(&d, c.text, 0, 0);
        ASSERT_EQ(r, c.result);
        if (r != 0) EXPECT_EQ(CurrentDecimalStatus(), c.status);
        if (c.value) EXPECT_EQ(Plain(d), c.value);
    }
    std::wstring longText(100, L'1');
    DecimalNumber d;
    EXPECT_EQ(DecimalParse(&d, longText.c_str(), 0, 0), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 12);
    longText.resize(99);
    EXPECT_EQ(DecimalParse(&d, (L"0." + longText.substr(2)).c_str(), 0, 0), 1);
}

TEST(Decimal, RoundToPrecisionAndScale) {
    struct Case {
        const wchar_t* text;
        int precision, scale;
        const wchar_t* result;  // null: fails with status 5
    } cases[] = {
        {L"123.456", 5, 2, L"123.46"},
        {L"0.05", 3, 1, L"0.1"},
        {L"-0.05", 3, 1, L"-0.1"},
        {L"1234.5", 5, 2, nullptr},
        {L"0.001", 3, 1, L"0"},
        {L"125", 5, -1, L"130"},
        {L"0.5", 0, 1, nullptr},
        {L"99.99", 3, 1, nullptr},   // the carry adds an integer digit
        {L"99.94", 3, 1, L"99.9"},
        {L"9.95", 3, 1, L"10"},
        {L"0.0449", 2, 1, L"0"},
        {L"0.045", 2, 1, L"0"},
        {L"0.05", 2, 1, L"0.1"},
        {L"-987654321.987654321", 12, 3, L"-987654321.988"},
        {L"12345678901234567890123456789012345678", 38, 0, L"12345678901234567890123456789012345678"},
        {L"0", 1, 5, L"0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        DecimalNumber d = D(c.text);
        ReportDecimalStatus(0);
        int r = DecimalRound(&d, c.precision, c.scale);
        if (!c.result) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(CurrentDecimalStatus(), 5);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(Plain(d), c.result);
        }
    }
    DecimalNumber d = D(L"1");
    EXPECT_EQ(DecimalRound(&d, 39, 0), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 3);
    EXPECT_EQ(DecimalRound(&d, 10, -85), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 4);
    // Construction applies the spec and reports a failure as status 5.
    EXPECT_EQ(DecimalParse(&d, L"123.456", 5, 2), 0);
    EXPECT_EQ(Plain(d), L"123.46");
    EXPECT_EQ(DecimalParse(&d, L"1", 39, 0), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 5);
}

enum Op { kAdd, kSub, kMul, kDiv, kIdiv, kMod };

int RunDecimalOp(Op op, DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b) {
    switch (op) {
        case kAdd: return DecimalAdd(out, a, b);
        case kSub: return DecimalSubtract(out, a, b);
        case kMul: return DecimalMultiply(out, a, b);
        case kDiv: return DecimalDivide(out, a, b);
        case kIdiv: return DecimalIntegerDivide(out, a, b);
        case kMod: return DecimalModulo(out, a, b);
    }
    return -2;
}

TEST(Decimal, Arithmetic) {
    struct Case {
        Op op;
        const wchar_t *a, *b;
        int result;
        const wchar_t* value;  // the plain text, or null when the result is -1
        int status;            // checked when the result is not 0
    } cases[] = {
        {kDiv, L"1", L"3", 1, L"0.33333333333333333333333333333333333333", 9},
        {kDiv, L"2", L"3", 1, L"0.66666666666666666666666666666666666667", 9},
        {kDiv, L"-2", L"3", 1, L"-0.66666666666666666666666666666666666667", 9},
        {kDiv, L"10", L"3", 1, L"3.3333333333333333333333333333333333333", 9},
        {kDiv, L"1", L"8", 0, L"0.125", 0},
        {kDiv, L"1", L"0", -1, nullptr, 13},
        {kDiv, L"0", L"7", 0, L"0", 0},
        {kDiv, L"123456789012345678901234567890", L"0.0000000001", 0, L"1234567890123456789012345678900000000000", 0},
        {kDiv, L"98765432109876543210987654321098765432", L"12345678901234567890", 1, L"8000000072900000663.470006037578054942", 9},
        {kDiv, L"1e-100", L"1e100", 1, L"0", 8},
        {kDiv, L"1e100", L"1e-100", -1, nullptr, 2},
        {kMul, L"1e120", L"1e10", -1, nullptr, 2},
        {kMul, L"1.5", L"-2", 0, L"-3", 0},
        {kMul, L"99999999999999999999", L"99999999999999999999", 1, L"9999999999999999999800000000000000000000", 9},
        {kMul, L"12345678901234567890123456789012345678", L"3", 0, L"37037036703703703670370370367037037034", 0},
        {kMul, L"0.5", L"0", 0, L"0", 0},
        {kAdd, L"1", L"1e-50", 1, L"1", 9},
        {kAdd, L"1", L"1e-20", 0, L"1.00000000000000000001", 0},
        {kAdd, L"99999999999999999999999999999999999999", L"1", 0, L"100000000000000000000000000000000000000", 0},
        {kAdd, L"99999999999999999999999999999999999999", L"0.5", 1, L"100000000000000000000000000000000000000", 9},
        {kAdd, L"-5", L"3", 0, L"-2", 0},
        {kAdd, L"0", L"-3", 0, L"-3", 0},
        {kAdd, L"5e125", L"5e125", -1, nullptr, 2},
        {kSub, L"5", L"5", 0, L"0", 0},
        {kSub, L"0", L"3", 0, L"-3", 0},
        {kSub, L"3", L"-4.5", 0, L"7.5", 0},
        {kSub, L"1", L"1e-50", 1, L"1", 9},
        {kSub, L"1e-50", L"1", 1, L"-1", 9},
        {kSub, L"1", L"0.00000000000000000000000000000000000001", 0, L"0.99999999999999999999999999999999999999", 0},
        {kSub, L"10", L"0.000000000000000000000000000000000000001", 1, L"10", 9},
        {kIdiv, L"7.5", L"2", 0, L"3", 0},
        {kIdiv, L"-7.5", L"2", 0, L"-3", 0},
        {kIdiv, L"1", L"3", 0, L"0", 0},
        {kIdiv, L"1e40", L"3", 1, L"3333333333333333333333333333333333333300", 9},
        {kIdiv, L"1", L"0", -1, nullptr, 13},
        {kMod, L"7.5", L"2", 0, L"1.5", 0},
        {kMod, L"-7.5", L"2", 0, L"-1.5", 0},
        {kMod, L"7.5", L"-2", 0, L"1.5", 0},
        {kMod, L"1.25", L"10", 0, L"1.25", 0},
        {kMod, L"1e40", L"7", 0, L"4", 0},
        {kMod, L"1e100", L"0.3", 0, L"0.1", 0},
        {kMod, L"123.456", L"0.01", 0, L"0.006", 0},
        {kMod, L"1", L"0", -1, nullptr, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " " << testing::PrintToString(std::wstring(c.a)) << " "
                                        << testing::PrintToString(std::wstring(c.b)));
        DecimalNumber a = D(c.a), b = D(c.b), out;
        ReportDecimalStatus(0);
        int r = RunDecimalOp(c.op, &out, &a, &b);
        ASSERT_EQ(r, c.result);
        if (r != 0) EXPECT_EQ(CurrentDecimalStatus(), c.status);
        if (c.value) EXPECT_EQ(Plain(out), c.value);
    }
}

TEST(Decimal, CompareIgnoresTheSignOfZero) {
    DecimalNumber minusZero = D(L"0");
    minusZero.signAndCount = 0x80;
    DecimalNumber zero = D(L"0");
    EXPECT_EQ(DecimalCompare(&minusZero, &zero), 0);
    const wchar_t* ordered[] = {L"-1e100", L"-12.5", L"-12.4", L"-0.001", L"0", L"1e-100", L"1", L"1.00000001", L"1.1", L"10", L"1e100"};
    for (size_t i = 0; i < std::size(ordered); ++i)
        for (size_t j = 0; j < std::size(ordered); ++j) {
            DecimalNumber a = D(ordered[i]), b = D(ordered[j]);
            EXPECT_EQ(DecimalCompare(&a, &b), i < j ? -1 : (i > j ? 1 : 0)) << i << " " << j;
        }
    DecimalNumber a = D(L"-3.5"), n;
    DecimalNegate(&n, &a);
    EXPECT_EQ(Plain(n), L"3.5");
    DecimalNegate(&n, &n);
    EXPECT_EQ(Plain(n), L"-3.5");
    DecimalAbsolute(&n, &n);
    EXPECT_EQ(Plain(n), L"3.5");
    DecimalNegate(&n, &zero);
    EXPECT_FALSE(n.negative());
}

TEST(Decimal, TextForms) {
    EXPECT_EQ(ValueText(D(L"0.0001")), L"0.0001");
    EXPECT_EQ(ValueText(D(L"0.00001")), L"1e-05");
    EXPECT_EQ(ValueText(D(L"1200")), L"1200");
    EXPECT_EQ(ValueText(D(L"-12.5")), L"-12.5");
    EXPECT_EQ(ValueText(D(L"0")), L"0");
    EXPECT_EQ(ValueText(D(L"-0.00000015")), L"-1.5e-07");
    EXPECT_EQ(ValueText(D(L"2e40")), L"2e+40");
    EXPECT_EQ(ValueText(D(L"12345678901234567890123456789012345678")), L"12345678901234567890123456789012345678");
    EXPECT_EQ(ValueText(D(L"1e38")), L"1e+38");
    EXPECT_EQ(ValueText(D(L"1e-128")), L"1e-128");
    wchar_t small[8];
    DecimalNumber d = D(L"123456.789");
    EXPECT_EQ(DecimalToText(&d, small, 8), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 6);
    d = D(L"1234567");
    EXPECT_EQ(DecimalToText(&d, small, 8), 7);
    EXPECT_EQ(std::wstring(small), L"1234567");
    d = D(L"1e20");
    EXPECT_EQ(DecimalToText(&d, small, 8), 5);
    EXPECT_EQ(std::wstring(small), L"1e+20");
}

TEST(Decimal, ConversionsToAndFromOtherNumbers) {
    DecimalNumber d;
    int32_t i = 0;
    d = D(L"1e20");
    EXPECT_EQ(DecimalToInt32(&d, &i, true), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 2);
    d = D(L"2.5");
    EXPECT_EQ(DecimalToInt32(&d, &i, true), 0);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(DecimalToInt32(&d, &i, false), 0);
    EXPECT_EQ(i, 2);
    d = D(L"-2.5");
    EXPECT_EQ(DecimalToInt32(&d, &i, true), 0);
    EXPECT_EQ(i, -3);
    d = D(L"-2147483648");
    EXPECT_EQ(DecimalToInt32(&d, &i, true), 0);
    EXPECT_EQ(i, INT32_MIN);
    d = D(L"2147483647.5");
    EXPECT_EQ(DecimalToInt32(&d, &i, true), -1);
    d = D(L"0.5");
    EXPECT_EQ(DecimalToInt32(&d, &i, true), 0);
    EXPECT_EQ(i, 1);
    d = D(L"0.005");
    EXPECT_EQ(DecimalToInt32(&d, &i, true), 0);
    EXPECT_EQ(i, 0);

    for (int32_t v : {0, 1, -1, 99, 100, -12345678, INT32_MAX, INT32_MIN}) {
        ASSERT_EQ(DecimalFromInt32(&d, v, 0, 0), 0);
        ASSERT_EQ(DecimalToInt32(&d, &i, false), 0);
        EXPECT_EQ(i, v);
    }

    double r = 0;
    d = D(L"1.5");
    DecimalToReal(&d, &r);
    EXPECT_EQ(r, 1.5);
    d = D(L"-123456789.125");
    DecimalToReal(&d, &r);
    EXPECT_EQ(r, -123456789.125);
    d = D(L"1e-100");
    DecimalToReal(&d, &r);
    EXPECT_DOUBLE_EQ(r, 1e-100);

    EXPECT_EQ(DecimalFromReal(&d, 0.1, 0, 0), 0);
    EXPECT_EQ(Plain(d), L"0.1");
    EXPECT_EQ(DecimalFromReal(&d, 1.0 / 3.0, 0, 0), 0);
    EXPECT_EQ(Plain(d), L"0.333333333333333");
    EXPECT_EQ(DecimalFromReal(&d, -2.5e-7, 0, 0), 0);
    EXPECT_EQ(Plain(d), L"-0.00000025");
    EXPECT_EQ(DecimalFromReal(&d, 1e130, 0, 0), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 2);
    EXPECT_EQ(DecimalFromReal(&d, 1e-200, 0, 0), 1);
    EXPECT_EQ(CurrentDecimalStatus(), 8);

    int64_t cy = 0;
    EXPECT_EQ(CurrencyToDecimal(&d, INT64_MIN, 0, 0), 0);
    EXPECT_EQ(Plain(d), L"-922337203685477.5808");
    EXPECT_EQ(DecimalToCurrency(&d, &cy), 0);
    EXPECT_EQ(cy, INT64_MIN);
    EXPECT_EQ(CurrencyToDecimal(&d, 15000, 0, 0), 0);
    EXPECT_EQ(Plain(d), L"1.5");
    struct CyCase {
        const wchar_t* text;
        int result;
        int64_t amount;
    } cyCases[] = {
        {L"0.00005", 0, 1},       {L"-0.00005", 0, -1},  {L"0.000049", 0, 0},
        {L"0.00001", 0, 0},       {L"1.23456", 0, 12346}, {L"-1.23455", 0, -12346},
        {L"922337203685477.5807", 0, INT64_MAX}, {L"922337203685477.58075", -1, 0},
        {L"1e15", -1, 0},         {L"999999999999999", -1, 0}, {L"1e14", 0, 1000000000000000000},
    };
    for (const auto& c : cyCases) {
        d = D(c.text);
        cy = 0;
        EXPECT_EQ(DecimalToCurrency(&d, &cy), c.result) << testing::PrintToString(std::wstring(c.text));
        if (c.result == 0) EXPECT_EQ(cy, c.amount) << testing::PrintToString(std::wstring(c.text));
    }
}

TEST(Decimal, ExternalFormRoundTrips) {
    uint8_t bytes[24];
    DecimalNumber d = D(L"0");
    ASSERT_EQ(DecimalToExternalForm(bytes, &d, 0, 0), 0);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 128);
    d = D(L"123.45");
    ASSERT_EQ(DecimalToExternalForm(bytes, &d, 0, 0), 0);
    const uint8_t positive[] = {4, 194, 2, 24, 46};
    EXPECT_EQ(0, memcmp(bytes, positive, sizeof positive));
    d = D(L"-123.45");
    ASSERT_EQ(DecimalToExternalForm(bytes, &d, 0, 0), 0);
    const uint8_t negative[] = {5, 61, 100, 78, 56, 102};
    EXPECT_EQ(0, memcmp(bytes, negative, sizeof negative));
    for (const wchar_t* t : {L"123.45", L"-123.45", L"1e-128", L"-99999999999999999999999999999999999999", L"0.5"}) {
        DecimalNumber a = D(t), back;
        ASSERT_EQ(DecimalToExternalForm(bytes, &a, 0, 0), 0);
        ASSERT_EQ(DecimalFromExternalForm(&back, bytes), 0);
        EXPECT_EQ(DecimalCompare(&a, &back), 0) << testing::PrintToString(std::wstring(t));
    }
    uint8_t bad[] = {0};
    EXPECT_EQ(DecimalFromExternalForm(&d, bad), -1);
    uint8_t tooLong[] = {22};
    EXPECT_EQ(DecimalFromExternalForm(&d, tooLong), -1);
}

TEST(Decimal, RangeTest) {
    DecimalRange range{};
    DecimalNumber lo = D(L"1.5"), hi = D(L"10");
    memcpy(range.lower, &lo, lo.byteSize());
    memcpy(range.upper, &hi, hi.byteSize());
    range.flags = 4 | 8 | 1;
    DecimalNumber v = D(L"1.5");
    EXPECT_TRUE(DecimalInRange(range, &v));
    v = D(L"10");
    EXPECT_FALSE(DecimalInRange(range, &v));
    range.flags = 4;
    EXPECT_TRUE(DecimalInRange(range, &v));
    v = D(L"1.5");
    EXPECT_FALSE(DecimalInRange(range, &v));
}

}  // namespace

namespace {

struct MathCase {
    const wchar_t* a;
    const wchar_t* b;  // the exponent of a power, or null
    int result;
    const wchar_t* value;  // exactly rounded to 38 digits, or the status when the result is -1
};

std::wstring PlainOf(const DecimalNumber& d) {
    wchar_t buf[200];
    DecimalToPlainText(&d, buf, 200);
    return buf;
}

TEST(DecimalMath, SquareRootLogarithmAndPowerAreRoundedTo38Digits) {
    // Expected values from an independent 80-digit computation, rounded half up.
    const MathCase roots[] = {
        {L"2", nullptr, 1, L"1.4142135623730950488016887242096980786"},
        {L"16", nullptr, 0, L"4"},
        {L"0.0004", nullptr, 0, L"0.02"},
        {L"1e-127", nullptr, 1, L"0.00000000000000000000000000000000000000000000000000000000000000031622776601683793319988935444327185337"},
        {L"98765432109876543210987654321", nullptr, 1, L"314269680545032.12482019843154290232013"},
    };
    for (const auto& c : roots) {
        DecimalNumber a, out;
        DecimalParse(&a, c.a, 0, 0);
        ASSERT_EQ(DecimalSquareRoot(&out, &a), c.result) << testing::PrintToString(std::wstring(c.a));
        EXPECT_EQ(PlainOf(out), c.value) << testing::PrintToString(std::wstring(c.a));
    }
    const MathCase logs[] = {
        {L"2", nullptr, 1, L"0.69314718055994530941723212145817656808"},
        {L"10", nullptr, 1, L"2.3025850929940456840179914546843642076"},
        {L"0.15", nullptr, 1, L"-1.897119984885881302039978339220015071"},
        {L"1e100", nullptr, 1, L"230.25850929940456840179914546843642076"},
        {L"1", nullptr, 0, L"0"},
    };
    for (const auto& c : logs) {
        DecimalNumber a, out;
        DecimalParse(&a, c.a, 0, 0);
        ASSERT_EQ(DecimalLn(&out, &a), c.result) << testing::PrintToString(std::wstring(c.a));
        EXPECT_EQ(PlainOf(out), c.value) << testing::PrintToString(std::wstring(c.a));
    }
    const MathCase powers[] = {
        {L"2", L"10", 0, L"1024"},
        {L"-2", L"3", 0, L"-8"},
        {L"2", L"-2", 0, L"0.25"},
        {L"2", L"0.5", 1, L"1.4142135623730950488016887242096980786"},
        {L"10", L"2.5", 1, L"316.22776601683793319988935444327185337"},
        {L"1.0001", L"10000", 1, L"2.7181459268252248640376646749131465361"},
        {L"-1", L"1000000000000000000001", 0, L"-1"},
        {L"7", L"0", 0, L"1"},
        {L"0", L"5", 0, L"0"},
        {L"3", L"-1", 1, L"0.33333333333333333333333333333333333333"},
    };
    for (const auto& c : powers) {
        DecimalNumber a, b, out;
        DecimalParse(&a, c.a, 0, 0);
        DecimalParse(&b, c.b, 0, 0);
        ASSERT_EQ(DecimalPower(&out, &a, &b), c.result) << testing::PrintToString(std::wstring(c.a)) << " ^ "
                                                          << testing::PrintToString(std::wstring(c.b));
        EXPECT_EQ(PlainOf(out), c.value) << testing::PrintToString(std::wstring(c.a)) << " ^ "
                                         << testing::PrintToString(std::wstring(c.b));
    }
}

TEST(DecimalMath, DomainAndRange) {
    DecimalNumber a, b, out;
    DecimalParse(&a, L"-4", 0, 0);
    EXPECT_EQ(DecimalSquareRoot(&out, &a), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 7);
    EXPECT_EQ(DecimalLn(&out, &a), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 11);
    DecimalParse(&b, L"0.5", 0, 0);
    EXPECT_EQ(DecimalPower(&out, &a, &b), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 11);
    DecimalParse(&a, L"0", 0, 0);
    DecimalParse(&b, L"-1", 0, 0);
    EXPECT_EQ(DecimalPower(&out, &a, &b), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 11);
    DecimalParse(&a, L"10", 0, 0);
    DecimalParse(&b, L"200", 0, 0);
    EXPECT_EQ(DecimalPower(&out, &a, &b), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 2);
    DecimalParse(&b, L"-200", 0, 0);
    EXPECT_EQ(DecimalPower(&out, &a, &b), 1);
    EXPECT_EQ(CurrentDecimalStatus(), 8);
    EXPECT_EQ(PlainOf(out), L"0");
    DecimalParse(&b, L"1e30", 0, 0);
    EXPECT_EQ(DecimalPower(&out, &a, &b), -1);
    DecimalParse(&b, L"300.5", 0, 0);
    EXPECT_EQ(DecimalPower(&out, &a, &b), -1);
    EXPECT_EQ(CurrentDecimalStatus(), 2);

    int64_t cy = 0;
    EXPECT_EQ(CurrencyPower(&cy, 20000, 100000), 0);  // 2 ^ 10
    EXPECT_EQ(cy, 10240000);
    EXPECT_EQ(CurrencyLn(&cy, 10000), 0);
    EXPECT_EQ(cy, 0);
    EXPECT_EQ(CurrencyLn(&cy, 27182818), 0);  // ln 2718.2818
    EXPECT_EQ(cy, 79078);
    EXPECT_EQ(CurrencyLn(&cy, 0), -1);
    EXPECT_EQ(CurrencyPower(&cy, 100000, 1000000), -1);  // 10 ^ 100
}

}  // namespace
