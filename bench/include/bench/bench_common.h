// What every benchmark shares: a clock and a repeatable source of operands.
#pragma once

#include <windows.h>

#include <cstdint>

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
