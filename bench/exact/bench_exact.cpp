// Decimal and currency arithmetic and the calendar against OLE Automation (oleaut32) on the
// same operands. Prints the time per operation of each side and the ratio through bench_common.
#include "bench/bench_common.h"
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/calendar.h"
#include "runtime/currency.h"
#include "runtime/decimal.h"

namespace {

// Operands of 8 to 20 significant digits with up to 6 places: within both forms.
std::wstring OperandText(BenchLcg& g) {
    // Gives 8 to 20 digits and 0 to 6 places, so at least two digits always stand before the
    // point.
    int digits = 8 + g.Next() % 13, scale = g.Next() % 7;
    std::wstring s = g.Next() % 2 ? L"-" : L"";
    std::wstring body;
    // The first digit is drawn from 1 to 9. This keeps the digit count exact and the operand
    // nonzero, which the division test needs for its divisors.
    for (int i = 0; i < digits; ++i) body += static_cast<wchar_t>(L'0' + (i == 0 ? 1 + g.Next() % 9 : g.Next() % 10));
    // Counts the places from the right: 12345678 with scale 3 becomes 12345.678, and with scale 0
    // it ends in a bare point.
    body.insert(body.size() - scale, 1, L'.');
    return s + body;
}

constexpr int kOperands = 512;
// A volatile store must be carried out, so the compiler cannot discard the calendar loops whose
// sums end here.
volatile uint32_t g_sink;

// Best of five runs of `rounds` passes over the operands, in nanoseconds per operation.
template <typename F>
double Measure(int rounds, F&& pass) {
    // The operation count is rounds times operands: 200 rounds make 102,400 operations per run.
    // Results are per operation, so tests with different round counts stay comparable.
    return BenchBestNsPerOperation(double(rounds) * kOperands, [&] {
        for (int r = 0; r < rounds; ++r) pass();
    });
}

// The callers pass our time first, while PrintBenchRatio expects the peer's first; the swap
// happens here.
void Report(const char* what, double ours, double theirs) { PrintBenchRatio(what, "oleaut32", theirs, ours, "ns"); }

}  // namespace

int main() {
    // The fixed default seed repeats the same sequence on each run. All tests draw from this one
    // generator, so an extra draw in one place changes the operands of everything after it.
    BenchLcg g;
    std::vector<DecimalNumber> a(kOperands), b(kOperands), out(kOperands);
    std::vector<DECIMAL> oa(kOperands), ob(kOperands), oout(kOperands);
    for (int i = 0; i < kOperands; ++i) {
        std::wstring ta = OperandText(g), tb = OperandText(g);
        // Both libraries parse the same text, so they work on equal values.
        DecimalParse(&a[i], ta.c_str(), 0, 0);
        DecimalParse(&b[i], tb.c_str(), 0, 0);
        // The invariant locale makes the point the decimal separator whatever the user's settings
        // are.
        VarDecFromStr(const_cast<LPOLESTR>(ta.c_str()), LOCALE_INVARIANT, 0, &oa[i]);
        VarDecFromStr(const_cast<LPOLESTR>(tb.c_str()), LOCALE_INVARIANT, 0, &ob[i]);
    }
    // Multiplication keeps to 14-digit operands: the products fit the platform's 28 digits.
    std::vector<DecimalNumber> ma(kOperands), mb(kOperands);
    std::vector<DECIMAL> oma(kOperands), omb(kOperands);
    for (int i = 0; i < kOperands; ++i) {
        wchar_t x[32], y[32];
        // Zero padding keeps the number of places fixed: a fraction of 42 is written .0042. At
        // most 12 digits here times 10 in y give a product of at most 22 digits.
        swprintf(x, 32, L"%u.%04u", g.Next() % 100000000u, g.Next() % 10000u);
        swprintf(y, 32, L"-%u.%03u", g.Next() % 10000000u, g.Next() % 1000u);
        DecimalParse(&ma[i], x, 0, 0);
        DecimalParse(&mb[i], y, 0, 0);
        VarDecFromStr(x, LOCALE_INVARIANT, 0, &oma[i]);
        VarDecFromStr(y, LOCALE_INVARIANT, 0, &omb[i]);
    }

    double ours = Measure(200, [&] {
        for (int i = 0; i < kOperands; ++i) DecimalAdd(&out[i], &a[i], &b[i]);
    });
    double theirs = Measure(200, [&] {
        for (int i = 0; i < kOperands; ++i) VarDecAdd(&oa[i], &ob[i], &oout[i]);
    });
    Report("decimal add (VarDecAdd)", ours, theirs);

    ours = Measure(200, [&] {
        for (int i = 0; i < kOperands; ++i) DecimalMultiply(&out[i], &ma[i], &mb[i]);
    });
    theirs = Measure(200, [&] {
        for (int i = 0; i < kOperands; ++i) VarDecMul(&oma[i], &omb[i], &oout[i]);
    });
    Report("decimal multiply (VarDecMul)", ours, theirs);

    // At full width: 38 significant digits for ours, the platform's 28 for VarDecMul; both
    // products are rounded back to their width.
    std::vector<DecimalNumber> wa(kOperands), wb(kOperands);
    std::vector<DECIMAL> owa(kOperands), owb(kOperands);
    for (int i = 0; i < kOperands; ++i) {
        // Builds n digits, the first nonzero, with point of them after the decimal point:
        // digits(28, 27) leaves one digit before it.
        auto digits = [&](int n, int point) {
            std::wstring t;
            for (int k = 0; k < n; ++k) t += static_cast<wchar_t>(L'0' + (k == 0 ? 1 + g.Next() % 9 : g.Next() % 10));
            t.insert(t.size() - point, 1, L'.');
            return t;
        };
        // The two sides get different operands in this test, because 38 digits do not fit a
        // DECIMAL. Each temporary string lives until its parse call has returned.
        DecimalParse(&wa[i], digits(38, 19).c_str(), 0, 0);
        DecimalParse(&wb[i], (L"-" + digits(38, 30)).c_str(), 0, 0);
        VarDecFromStr(const_cast<LPOLESTR>(digits(28, 14).c_str()), LOCALE_INVARIANT, 0, &owa[i]);
        // The exact product has 14 + 27 = 41 places, more than the 28 a DECIMAL can hold, so
        // VarDecMul has to round. Its integer part stays within 15 digits, so it cannot overflow.
        VarDecFromStr(const_cast<LPOLESTR>((L"-" + digits(28, 27)).c_str()), LOCALE_INVARIANT, 0, &owb[i]);
    }
    ours = Measure(100, [&] {
        for (int i = 0; i < kOperands; ++i) DecimalMultiply(&out[i], &wa[i], &wb[i]);
    });
    theirs = Measure(100, [&] {
        for (int i = 0; i < kOperands; ++i) VarDecMul(&owa[i], &owb[i], &oout[i]);
    });
    Report("decimal multiply, full width (VarDecMul)", ours, theirs);

    ours = Measure(20, [&] {
        for (int i = 0; i < kOperands; ++i) DecimalDivide(&out[i], &a[i], &b[i]);
    });
    theirs = Measure(20, [&] {
        for (int i = 0; i < kOperands; ++i) VarDecDiv(&oa[i], &ob[i], &oout[i]);
    });
    Report("decimal divide (VarDecDiv)", ours, theirs);

    std::vector<int64_t> ca(kOperands), cb(kOperands), cout(kOperands);
    for (int i = 0; i < kOperands; ++i) {
        // The cast comes before the sign is applied, so the negation is done in signed 64-bit
        // arithmetic. With four implied places, ca stays within 199,999.9999 either way and cb
        // below 20,000, which keeps the products in range.
        ca[i] = static_cast<int64_t>(g.Next() % 2000000000u) * (g.Next() % 2 ? 1 : -1);
        cb[i] = static_cast<int64_t>(g.Next() % 200000000u);
    }
    ours = Measure(500, [&] {
        for (int i = 0; i < kOperands; ++i) CurrencyMultiply(&cout[i], ca[i], cb[i]);
    });
    theirs = Measure(500, [&] {
        for (int i = 0; i < kOperands; ++i) {
            // Wrapping the integers in CY and unwrapping the result counts towards the peer's
            // time.
            CY x, y, r;
            x.int64 = ca[i];
            y.int64 = cb[i];
            VarCyMul(x, y, &r);
            cout[i] = r.int64;
        }
    });
    Report("currency multiply (VarCyMul)", ours, theirs);

    std::vector<DatePart> dates(kOperands);
    std::vector<SYSTEMTIME> times(kOperands);
    for (int i = 0; i < kOperands; ++i) {
        DayNumberToDate(kOleOriginDay + static_cast<int32_t>(g.Next() % 3000000u) - 1000000, &dates[i]);
        // Clearing the structure sets the time of day to midnight.
        times[i] = SYSTEMTIME{};
        times[i].wYear = dates[i].year;
        times[i].wMonth = dates[i].month;
        times[i].wDay = dates[i].day;
    }
    ours = Measure(500, [&] {
        uint32_t sum = 0;
        for (int i = 0; i < kOperands; ++i) {
            int32_t n;
            DatePart d;
            // Moving on by one day between the conversions means the second one does not simply
            // reproduce the input.
            DateToDayNumber(dates[i], &n);
            DayNumberToDate(n + 1, &d);
            sum += d.day;
        }
        // Stored once per pass rather than per date, so the volatile write hardly affects the
        // timing.
        g_sink = sum;
    });
    theirs = Measure(500, [&] {
        uint32_t sum = 0;
        for (int i = 0; i < kOperands; ++i) {
            double v;
            SYSTEMTIME st;
            SystemTimeToVariantTime(&times[i], &v);
            VariantTimeToSystemTime(v + 1, &st);
            sum += st.wDay;
        }
        g_sink = sum;
    });
    Report("date to day number and back", ours, theirs);
    return 0;
}
