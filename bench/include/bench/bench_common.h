// What every benchmark shares: a clock, a repeatable source of operands, the best of repeated
// runs, and the one way a result line reads.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>

// Seconds on the performance counter.
inline double BenchNow() {
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return double(counter.QuadPart) / double(frequency.QuadPart);
}

// A small linear congruential generator: the same operands on every run and for both sides.
struct BenchLcg {
    explicit BenchLcg(uint64_t seed = 2024) : state(seed) {}
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
};

// The best of `runs` runs of pass(), each doing `operations` operations: nanoseconds per operation.
template <typename F>
double BenchBestNsPerOperation(double operations, F&& pass, int runs = 5) {
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        const double start = BenchNow();
        pass();
        const double ns = (BenchNow() - start) / operations * 1e9;
        if (ns < best) best = ns;
    }
    return best;
}

// One result line: both times in the same unit, then the ratio peer time / our time (above 1:
// ours is faster) and the words that say which. A note (null for none) follows in brackets.
inline void PrintBenchRatio(const char* what, const char* peer, double peerTime, double ourTime, const char* unit,
                            const char* note = nullptr) {
    std::printf("%-44s ours %10.2f %s  %s %10.2f %s  peer time / our time %6.2f (%s)%s%s%s\n", what, ourTime, unit,
                peer, peerTime, unit, peerTime / ourTime, peerTime >= ourTime ? "ours faster" : "ours slower",
                note ? " (" : "", note ? note : "", note ? ")" : "");
}
