// Our currency, decimal and calendar arithmetic against the platform's OLE Automation
// (oleaut32) wherever both define the same result, and a table of the places where the two
// differ by design.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

#include "runtime/calendar.h"
#include "runtime/currency.h"
#include "runtime/decimal.h"

namespace {

// A small deterministic generator, so that a failure can be replayed.
struct Lcg {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
};

// A decimal text of `digits` significant digits with `scale` of them after the point.
std::wstring RandomDecimalText(Lcg& g, int digits, int scale) {
    std::wstring s;
    if (g.Below(2)) s += L'-';
    std::wstring body;
    for (int i = 0; i < digits; ++i) body += static_cast<wchar_t>(L'0' + (i == 0 ? 1 + g.Below(9) : g.Below(10)));
    if (scale >= digits) body = std::wstring(scale - digits + 1, L'0') + body;
    if (scale > 0) body.insert(body.size() - scale, 1, L'.');
    return s + body;
}

DECIMAL OleDecimal(const std::wstring& text) {
    DECIMAL d{};
    HRESULT hr = VarDecFromStr(const_cast<LPOLESTR>(text.c_str()), LOCALE_INVARIANT, 0, &d);
    EXPECT_EQ(hr, S_OK) << testing::PrintToString(text);
    return d;
}

// The OLE decimal read back through its own text form.
DecimalNumber FromOle(const DECIMAL& d) {
    BSTR text = nullptr;
    EXPECT_EQ(VarBstrFromDec(const_cast<DECIMAL*>(&d), LOCALE_INVARIANT, 0, &text), S_OK);
    DecimalNumber n;
    EXPECT_GE(DecimalParse(&n, text, 0, 0), 0) << testing::PrintToString(std::wstring(text));
    SysFreeString(text);
    return n;
}

DecimalNumber Ours(const std::wstring& text) {
    DecimalNumber n;
    EXPECT_EQ(DecimalParse(&n, text.c_str(), 0, 0), 0);
    return n;
}

std::wstring Plain(const DecimalNumber& d) {
    wchar_t buf[200];
    DecimalToPlainText(&d, buf, 200);
    return buf;
}

TEST(OleCrossCheck, DecimalAddSubtractMultiplyWhereTheExactResultFitsBoth) {
    Lcg g{12345};
    for (int i = 0; i < 3000; ++i) {
        bool multiply = i % 3 == 2;
        // Sums keep at most 22 digits and products at most 28: exact in both forms.
        int da = multiply ? 1 + g.Below(14) : 1 + g.Below(20), db = multiply ? 1 + g.Below(14) : 1 + g.Below(20);
        int sa = g.Below(da + 1) % 9, sb = g.Below(db + 1) % 9;
        std::wstring ta = RandomDecimalText(g, da, sa), tb = RandomDecimalText(g, db, sb);
        DECIMAL oa = OleDecimal(ta), ob = OleDecimal(tb), oleResult;
        DecimalNumber a = Ours(ta), b = Ours(tb), ours;
        HRESULT hr;
        int r;
        switch (i % 3) {
            case 0: hr = VarDecAdd(&oa, &ob, &oleResult); r = DecimalAdd(&ours, &a, &b); break;
            case 1: hr = VarDecSub(&oa, &ob, &oleResult); r = DecimalSubtract(&ours, &a, &b); break;
            default: hr = VarDecMul(&oa, &ob, &oleResult); r = DecimalMultiply(&ours, &a, &b); break;
        }
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(r, 0);
        DecimalNumber theirs = FromOle(oleResult);
        ASSERT_EQ(DecimalCompare(&ours, &theirs), 0)
            << "op " << i % 3 << " " << testing::PrintToString(ta) << " " << testing::PrintToString(tb) << ": ours "
            << testing::PrintToString(Plain(ours)) << " theirs " << testing::PrintToString(Plain(theirs));
    }
}

TEST(OleCrossCheck, DecimalRoundingOfValuesThatAreNotTies) {
    // Wine's VarDecRound answers wrongly once more than one digit is dropped (1.44 to 0 places
    // gives 2), so the comparison drops exactly one digit, which is not a 5 (a tie: Windows
    // rounds it to even; Wine, like us, away from zero).
    Lcg g{777};
    int compared = 0;
    for (int i = 0; i < 3000; ++i) {
        int digits = 2 + g.Below(20), scale = 1 + g.Below(digits) % 12;
        std::wstring t = RandomDecimalText(g, digits, scale);
        if (t.back() == L'5') continue;
        int places = scale - 1;
        DECIMAL o = OleDecimal(t), rounded;
        ASSERT_EQ(VarDecRound(&o, places, &rounded), S_OK);
        DecimalNumber ours = Ours(t);
        ASSERT_EQ(DecimalRound(&ours, 38, places), 0);
        DecimalNumber theirs = FromOle(rounded);
        ASSERT_EQ(DecimalCompare(&ours, &theirs), 0) << testing::PrintToString(t) << " to " << places << ": ours "
                                                     << testing::PrintToString(Plain(ours)) << " theirs "
                                                     << testing::PrintToString(Plain(theirs));
        ++compared;
    }
    EXPECT_GT(compared, 2500);
}

CY Cy(int64_t v) {
    CY c;
    c.int64 = v;
    return c;
}

// Amounts below 2^bits in magnitude.
int64_t RandomAmount(Lcg& g, int bits) {
    int64_t v = ((static_cast<int64_t>(g.Next()) << 31) ^ g.Next()) & ((int64_t{1} << bits) - 1);
    v >>= g.Below(bits);
    return g.Below(2) ? -v : v;
}

TEST(OleCrossCheck, CurrencyAddSubtractCompareMultiply) {
    // Wine's VarCyAdd and VarCySub compute through doubles: the amounts stay where a double
    // holds them exactly (the range checks at the limits are our own tests').
    Lcg g{99};
    for (int i = 0; i < 5000; ++i) {
        int64_t a = RandomAmount(g, 46), b = RandomAmount(g, 46);
        CY out;
        int64_t ours = 0;
        HRESULT hr = VarCyAdd(Cy(a), Cy(b), &out);
        int r = CurrencyAdd(&ours, a, b);
        ASSERT_EQ(hr == S_OK, r == 0) << a << " + " << b;
        if (r == 0) ASSERT_EQ(ours, out.int64);
        hr = VarCySub(Cy(a), Cy(b), &out);
        r = CurrencySubtract(&ours, a, b);
        ASSERT_EQ(hr == S_OK, r == 0) << a << " - " << b;
        if (r == 0) ASSERT_EQ(ours, out.int64);
        HRESULT order = VarCyCmp(Cy(a), Cy(b));
        int expected = a < b ? VARCMP_LT : (a == b ? VARCMP_EQ : VARCMP_GT);
        ASSERT_EQ(order, expected);
        // Products that need no tie-breaking (the rounding digit is not exactly a half).
        int64_t x = RandomAmount(g, 31), y = RandomAmount(g, 31);
        if ((x % 10000) * (y % 10000) % 10000 == 5000 || (x % 10000) * (y % 10000) % 10000 == -5000) continue;
        ASSERT_EQ(VarCyMul(Cy(x), Cy(y), &out), S_OK);
        ASSERT_EQ(CurrencyMultiply(&ours, x, y), 0);
        ASSERT_EQ(ours, out.int64) << x << " x " << y;
    }
}

TEST(OleCrossCheck, DayNumbersFromTheGregorianReformOn) {
    int32_t first;
    ASSERT_EQ(DateToDayNumber(DatePart{14, 9, 1752}, &first), 0);
    for (int32_t n = first; n <= kLastDayNumber; ++n) {
        DatePart d;
        ASSERT_EQ(DayNumberToDate(n, &d), 0);
        SYSTEMTIME st{};
        st.wYear = d.year;
        st.wMonth = d.month;
        st.wDay = d.day;
        double ole = 0;
        ASSERT_TRUE(SystemTimeToVariantTime(&st, &ole)) << d.year << "-" << int(d.month) << "-" << int(d.day);
        ASSERT_EQ(ole, static_cast<double>(n - kOleOriginDay)) << d.year << "-" << int(d.month) << "-" << int(d.day);
    }
}

// Where the platform deliberately answers otherwise: it rounds halves to even, and it counts
// days in the Gregorian calendar carried back before 1752 (a proleptic calendar).
TEST(OleCrossCheck, DifferencesByDesign) {
    CY product;
    int64_t ours;
    // Products that end in half a unit: ours away from zero; Windows to even; Wine's VarCyMul
    // breaks these ties toward the odd unit instead.
    struct MulCase {
        int64_t a, b, ours, even, wine;
    } mul[] = {
        {1, 5000, 1, 0, 1},       // 0.0001 x 0.5
        {3, 5000, 2, 2, 1},       // 0.0003 x 0.5
        {5, 5000, 3, 2, 3},
        {-1, 5000, -1, 0, -1},
    };
    for (const auto& c : mul) {
        ASSERT_EQ(CurrencyMultiply(&ours, c.a, c.b), 0);
        EXPECT_EQ(ours, c.ours);
        ASSERT_EQ(VarCyMul(Cy(c.a), Cy(c.b), &product), S_OK);
        EXPECT_TRUE(product.int64 == c.even || product.int64 == c.wine) << c.a << " x " << c.b << ": " << product.int64;
    }
    struct IntCase {
        double real;
        int32_t ours, theirs;
    } toInt[] = {{2.5, 3, 2}, {3.5, 4, 4}, {-2.5, -3, -2}, {2.4, 2, 2}};
    for (const auto& c : toInt) {
        int64_t amount;
        int32_t i = 0;
        ASSERT_EQ(CurrencyFromReal(&amount, c.real), 0);
        ASSERT_EQ(CurrencyToInt32Checked(amount, &i), 0);
        EXPECT_EQ(i, c.ours) << c.real;
        LONG theirs = 0;
        ASSERT_EQ(VarI4FromR8(c.real, &theirs), S_OK);
        EXPECT_EQ(theirs, c.theirs) << c.real;
    }
    struct DayCase {
        DatePart date;
        int oursMinusTheirs;
    } days[] = {
        {{2, 9, 1752}, 11},       // the day before the reform: ours is Julian
        {{1, 3, 1700}, 11},       // past the Julian leap day of 1700
        {{28, 2, 1700}, 10},
        {{1, 1, 1600}, 10},
        {{14, 9, 1752}, 0},
    };
    for (const auto& c : days) {
        int32_t n;
        ASSERT_EQ(DateToDayNumber(c.date, &n), 0);
        SYSTEMTIME st{};
        st.wYear = c.date.year;
        st.wMonth = c.date.month;
        st.wDay = c.date.day;
        double ole;
        ASSERT_TRUE(SystemTimeToVariantTime(&st, &ole));
        EXPECT_EQ(n - kOleOriginDay - static_cast<int>(ole), c.oursMinusTheirs) << c.date.year;
    }
}

}  // namespace
