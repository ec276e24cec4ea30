// Number and date text parsing against OLE Automation's VarR8FromStr and VarDateFromStr
// (Japanese locale) on the same texts. Prints the time per text of each side and the ratio
// through bench_common.
#include "bench/bench_common.h"
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/text_parse.h"

namespace {

// Builds 512 number texts and 512 date texts from one seeded generator, then times two parsers
// over the same vectors. The date texts continue the generator's sequence where the number texts
// stopped, so changing the draws in NumberTexts changes the dates too. Before timing, main
// compares the two number results and counts the differences; the count is printed but neither
// stops the run nor changes the exit code.
constexpr LCID kJapanese = 0x411;

std::vector<std::wstring> NumberTexts(BenchLcg& g) {
    std::vector<std::wstring> texts;
    wchar_t buffer[64];
    for (int i = 0; i < 512; ++i) {
        switch (i % 4) {
        case 0: std::swprintf(buffer, 64, L"%u", g.Next()); break;
        case 1: std::swprintf(buffer, 64, L"%u.%04u", g.Next() % 100000, g.Next() % 10000); break;
        // The cast to int comes before the subtraction, so the exponent runs from -20 to 19: a
        // remainder of 5 gives E-15, where unsigned arithmetic would wrap.
        case 2: std::swprintf(buffer, 64, L"-%u.%uE%d", g.Next() % 10, g.Next() % 1000000, int(g.Next() % 40) - 20); break;
        default: std::swprintf(buffer, 64, L"0.000%u", g.Next() % 100000); break;
        }
        texts.push_back(buffer);
    }
    return texts;
}

std::vector<std::wstring> DateTexts(BenchLcg& g) {
    std::vector<std::wstring> texts;
    wchar_t buffer[64];
    for (int i = 0; i < 512; ++i) {
        // Days stop at 28 so that the date exists in whatever month is drawn, February included;
        // years run from 1950 to 2029.
        const unsigned y = 1950 + g.Next() % 80, m = 1 + g.Next() % 12, d = 1 + g.Next() % 28;
        // Odd entries are bare dates without padding (month 3 prints as 3); even ones pad month
        // and day (03) and add a time, so both shapes are timed.
        if (i % 2) std::swprintf(buffer, 64, L"%u/%u/%u", y, m, d);
        else std::swprintf(buffer, 64, L"%u/%02u/%02u %u:%02u:%02u", y, m, d, g.Next() % 24, g.Next() % 60, g.Next() % 60);
        texts.push_back(buffer);
    }
    return texts;
}

// Each timed lambda stores its result here; a volatile write cannot be optimized away, so the
// parsed value stays needed.
volatile double g_sink;

// Best of five runs of 40 passes over the texts, in nanoseconds per text.
template <typename F>
double Measure(const std::vector<std::wstring>& texts, F&& parse) {
    return BenchBestNsPerOperation(40.0 * texts.size(), [&] {
        for (int r = 0; r < 40; ++r)
            for (const std::wstring& t : texts) parse(t);
    });
}

void Report(const char* what, double ours, double theirs) { PrintBenchRatio(what, "oleaut32", theirs, ours, "ns"); }

}  // namespace

int main() {
    BenchLcg g(1998);
    const auto numbers = NumberTexts(g);
    const auto dates = DateTexts(g);

    // Both sides must read the same values, or the comparison means nothing.
    int disagreements = 0;
    for (const std::wstring& t : numbers) {
        ParsedNumber n;
        double theirs = 0;
        ParseNumberText(t.c_str(), &n, kParseReal);
        // The doubles are compared without a tolerance, so a difference in the last bit counts,
        // and so does a text that the platform rejects.
        if (FAILED(VarR8FromStr(const_cast<wchar_t*>(t.c_str()), kJapanese, 0, &theirs)) || n.real != theirs) ++disagreements;
    }
    std::printf("number texts: %d of %zu read differently\n", disagreements, numbers.size());

    const double ourNumbers = Measure(numbers, [](const std::wstring& t) {
        ParsedNumber n;
        ParseNumberText(t.c_str(), &n, kParseReal);
        g_sink = n.real;
    });
    const double theirNumbers = Measure(numbers, [](const std::wstring& t) {
        double d = 0;
        VarR8FromStr(const_cast<wchar_t*>(t.c_str()), kJapanese, 0, &d);
        g_sink = d;
    });
    Report("number text to real(8)", ourNumbers, theirNumbers);

    const double ourDates = Measure(dates, [](const std::wstring& t) {
        DateTimeFields dt;
        ParseDateTimeText(&dt, t.c_str());
        g_sink = dt.date.day;
    });
    const double theirDates = Measure(dates, [](const std::wstring& t) {
        DATE d = 0;
        VarDateFromStr(const_cast<wchar_t*>(t.c_str()), kJapanese, 0, &d);
        g_sink = d;
    });
    Report("date text to datetime", ourDates, theirDates);
    return 0;
}
