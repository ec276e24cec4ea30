// Names that collide in the name hash, for tests of the sets that find names by it.
#pragma once

#include <cstdint>
#include <string>

// The i-th of a set of names of eight letters that all have one hash, which sums the units of
// each position modulo 4: the letters at positions k and k + 4 sum alike.
inline std::wstring OneHashName(uint32_t i) {
    std::wstring name(8, L'A');
    for (uint32_t k = 0; k < 4; ++k, i /= 26) {
        name[3 - k] = wchar_t(L'A' + i % 26);
        name[7 - k] = wchar_t(L'Z' - i % 26);
    }
    return name;
}
