// Number texts of real values, checked against texts written out by hand.
#include <gtest/gtest.h>

#include <limits>

#include "text/number.h"

namespace {

TEST(DoubleText, GivesTheEngineTexts) {
    struct Case {
        double value;
        int digits;
        const wchar_t* text;
    };
    // The digit count and the exponent together choose the form. 999.96 to 4 digits rounds to
    // 1000, whose four digits fit, so it stays plain; 100.0 to 2 digits needs three and becomes
    // 1e+002. 1e14 is written out even with 7 digits, while 1e15 keeps its exponent. The float
    // 0.1f is slightly off 0.1 as a double, which 7 digits round away.
    const Case cases[] = {
        {1.234e-2, 15, L"0.01234"},           {1.25e-3, 15, L"0.00125"},
        {-5e-4, 7, L"-0.0005"},               {1e-5, 15, L"1e-005"},
        {0.5, 15, L"0.5"},                    {0.1, 15, L"0.1"},
        {12345.0, 15, L"12345"},              {-2.5, 15, L"-2.5"},
        {0.0, 15, L"0"},                      {1.0 / 3, 15, L"0.333333333333333"},
        {2.0 / 3, 7, L"0.6666667"},           {static_cast<double>(0.1f), 7, L"0.1"},
        {1.2345e14, 7, L"123450000000000"},   {1e14, 7, L"100000000000000"},
        {1e14, 15, L"100000000000000"},       {1e15, 15, L"1e+015"},
        {1.5e20, 15, L"1.5e+020"},            {123456789012345678.0, 15, L"1.23456789012346e+017"},
        {99.0, 2, L"99"},                     {100.0, 2, L"1e+002"},
        {999.96, 4, L"1000"},                 {1e300, 15, L"1e+300"},
        {4.9406564584124654e-324, 15, L"4.94065645841247e-324"},
        {-1.5e-10, 15, L"-1.5e-010"},         {std::numeric_limits<double>::infinity(), 15, L"1.#INF"},
        {-std::numeric_limits<double>::infinity(), 7, L"-1.#INF"},
    };
    for (const Case& c : cases) {
        wchar_t out[kDoubleTextSize];
        EXPECT_STREQ(DoubleToText(c.value, c.digits, out), c.text) << c.value << " with " << c.digits;
    }
}

TEST(DoubleText, GeneralFormHasThreeExponentDigitsAndItsPoint) {
    struct Case {
        double value;
        int digits;
        const char* text;
    };
    // This form keeps the decimal point even with nothing behind it, and has an exponent already
    // for 1.234e-002, where DoubleToText gives 0.01234.
    const Case cases[] = {{1.234e-2, 15, "1.234e-002"}, {12345.0, 15, "12345."}, {-5e-4, 7, "-5.e-004"},
                          {0.25, 15, "0.25"},           {1e100, 15, "1.e+100"}, {0.0, 7, "0."}};
    for (const Case& c : cases) {
        char out[kDoubleTextSize];
        EXPECT_STREQ(FormatDoubleGeneral(c.value, c.digits, out), c.text);
    }
}

TEST(DoubleText, RewriteExponent) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Small exponents move the point: -5.e-004 becomes -0.0005, while e-005 stays. For 1.2345e+014
    // the four decimals use up four of the 14 places and ten zeros fill the rest. A bare point is
    // dropped, with an exponent behind it (7.e+020) or without (12345.).
    const Case cases[] = {
        {"1.234e-002", "0.01234"}, {"-5.e-004", "-0.0005"},      {"1.2345e+014", "123450000000000"},
        {"12345.", "12345"},       {"-1.5e+014", "-150000000000000"}, {"2.5e-003", "0.0025"},
        {"1.5e-005", "1.5e-005"},  {"0.125", "0.125"},          {"7.e+020", "7e+020"},
    };
    for (const Case& c : cases) {
        char out[kDoubleTextSize];
        RewriteExponentText(c.in, out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

}  // namespace
