// The comparison form of names, which the engine computes for every name lookup, against the
// platform's own folding of the same names (LCMapStringW, Japanese locale, upper case and half
// width, into a caller buffer). Prints the time of each side and the ratio through bench_common.
#include "bench/bench_common.h"
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "text/normalize.h"

namespace {

// Names as scripts write them: ASCII, full width, half-width katakana with marks, kana.
std::vector<std::wstring> Names() {
    const wchar_t* stems[] = {L"Document", L"ｄｏｃｕｍｅｎｔ", L"ｶﾞｲﾄﾞﾗｲﾝ", L"ガイドライン", L"ActiveWindow",
                              L"ぱらめーた", L"Selection_Range2", L"ﾊﾟﾗﾒｰﾀ"};
    std::vector<std::wstring> names;
    for (int i = 0; i < 512; ++i) names.push_back(stems[i % 8] + std::to_wstring(i));
    return names;
}

template <typename F>
double Time(const std::vector<std::wstring>& names, int rounds, F fold) {
    wchar_t out[64];
    unsigned sum = 0;
    const double start = BenchNow();
    for (int r = 0; r < rounds; ++r)
        for (const std::wstring& n : names) sum += fold(out, n);
    const double elapsed = BenchNow() - start;
    if (sum == 0) printf("(no output)\n");
    return elapsed;
}

}  // namespace

int main() {
    const auto names = Names();
    constexpr int kRounds = 2000;
    const double ours = Time(names, kRounds, [](wchar_t* out, const std::wstring& n) {
        return static_cast<unsigned>(NormalizeTextForCompare(out, n.c_str()));
    });
    const double platform = Time(names, kRounds, [](wchar_t* out, const std::wstring& n) {
        return static_cast<unsigned>(LCMapStringW(0x411, LCMAP_UPPERCASE | LCMAP_HALFWIDTH, n.c_str(),
                                                  static_cast<int>(n.size()), out, 64));
    });
    const double calls = double(names.size()) * kRounds;
    PrintBenchRatio("name comparison form, per name", "LCMapStringW", platform / calls * 1e9,
                    ours / calls * 1e9, "ns");
    return 0;
}
