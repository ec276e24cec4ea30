// Short byte runs (names, a few units long) copied in line: under Wine a call of the library's
// memcpy costs more than such a copy.
#pragma once

#include <cstdint>
#include <cstring>

namespace small_copy {

template <uint32_t kBytes>
[[gnu::always_inline]] inline void Move(uint8_t* to, const uint8_t* from) {
    uint8_t v[kBytes];
    std::memcpy(v, from, kBytes);
    std::memcpy(to, v, kBytes);
}

// Up to 16 bytes take two moves that may overlap, so that a short name takes no loop; up to
// 64, moves of 8 bytes, the last one overlapping; longer runs go through memcpy.
[[gnu::always_inline]] inline void Copy(void* to, const void* from, uint32_t n) {
    auto* d = static_cast<uint8_t*>(to);
    const auto* f = static_cast<const uint8_t*>(from);
    if (n < 4) {
        for (uint32_t i = 0; i < n; ++i) d[i] = f[i];
    } else if (n <= 8) {
        Move<4>(d, f);
        Move<4>(d + n - 4, f + n - 4);
    } else if (n <= 16) {
        Move<8>(d, f);
        Move<8>(d + n - 8, f + n - 8);
    } else if (n <= 64) {
        for (uint32_t i = 0; i + 8 <= n; i += 8) Move<8>(d + i, f + i);
        Move<8>(d + n - 8, f + n - 8);
    } else {
        std::memcpy(d, f, n);
    }
}

}  // namespace small_copy
