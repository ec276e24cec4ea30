// LIKE against the shell's PathMatchSpecW: 100,000 texts matched with patterns that start and
// end with a star under case folding (the pattern compiled once, as a constant pattern is),
// then a many-star near miss, which the shell's matcher retries at every star and ours does not.
#include <windows.h>
#include <shlwapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "macro/like_pattern.h"

namespace {

void PrintRatio(const char* what, double peer, double ours) {
    PrintBenchRatio(what, "PathMatchSpecW", peer * 1e6, ours * 1e6, "us");
}

CountedText* Text(const std::wstring& s) { return NewCountedText(s.c_str(), static_cast<uint32_t>(s.size() + 1)); }

}  // namespace

int main() {
    BenchLcg random;
    const wchar_t* words[] = {L"report", L"Draft", L"final", L"SUMMARY", L"memo", L"2024", L"budget", L"Plan", L"notes"};
    std::vector<std::wstring> texts;
    for (int i = 0; i < 100000; ++i) {
        std::wstring t;
        for (int w = 0; w < 4; ++w) {
            t += words[random.Next() % 9];
            t += (random.Next() & 1) ? L'_' : L'-';
        }
        t += std::to_wstring(random.Next() % 1000) + L".doc";
        texts.push_back(t);
    }
    std::vector<CountedText*> counted;
    for (const auto& t : texts) counted.push_back(Text(t));

    const wchar_t* patterns[] = {L"*summary*", L"*final*plan*", L"*report?draft*", L"*memo*2024*notes*"};
    for (const wchar_t* pattern : patterns) {
        CountedText* p = Text(pattern);
        const ScopedLikePattern compiled(p, kLikeIgnoreCase);
        int peerHits = 0, ourHits = 0;
        const double t0 = BenchNow();
        for (const auto& t : texts) peerHits += PathMatchSpecW(t.c_str(), pattern) ? 1 : 0;
        const double t1 = BenchNow();
        for (const CountedText* t : counted) ourHits += LikeMatchText(compiled.get(), t) ? 1 : 0;
        const double t2 = BenchNow();
        if (peerHits != ourHits) printf("different answers: %d / %d\n", peerHits, ourHits);
        char what[64];
        snprintf(what, sizeof what, "%ls (%d hits)", pattern, ourHits);
        PrintRatio(what, t1 - t0, t2 - t1);
        FreeCountedText(p);
    }

    // Near miss: seven stars before a letter the text never has. The shell's matcher tries every
    // split; ours places each part once, so doubling the text only doubles our time.
    const wchar_t* nearMiss = L"*a*a*a*a*a*a*a*b";
    CountedText* p = Text(nearMiss);
    const ScopedLikePattern compiled(p, kLikeIgnoreCase);
    for (int length : {20, 26}) {
        const std::wstring text(length, L'a');
        CountedText* t = Text(text);
        const int rounds = 5;
        const double t0 = BenchNow();
        for (int i = 0; i < rounds; ++i) PathMatchSpecW(text.c_str(), nearMiss);
        const double t1 = BenchNow();
        for (int i = 0; i < rounds * 1000; ++i) LikeMatchText(compiled.get(), t);
        const double t2 = BenchNow();
        char what[64];
        snprintf(what, sizeof what, "near miss, %d units (per call)", length);
        PrintRatio(what, (t1 - t0) / rounds, (t2 - t1) / (rounds * 1000));
        FreeCountedText(t);
    }
    // Ours alone on long texts: time per unit stays flat.
    for (int length : {10000, 100000}) {
        CountedText* t = Text(std::wstring(length, L'a'));
        const double t0 = BenchNow();
        LikeMatchText(compiled.get(), t);
        const double t1 = BenchNow();
        printf("near miss, %6d units: ours %.1f ns per unit\n", length, (t1 - t0) / length * 1e9);
        FreeCountedText(t);
    }
    FreeCountedText(p);
    for (CountedText* t : counted) FreeCountedText(t);
    return 0;
}
