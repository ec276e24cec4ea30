// Source positions to lines and columns: a binary search for the last line start not above
// the position.
#include "macro/module_core.h"

void LocateSourcePosition(const uint32_t* offsets, uint32_t count, uint32_t position, uint32_t* line,
                          uint32_t* column) {
    *line = 0;
    *column = 0;
    if (!offsets || count == 0) return;
    int32_t lo = 0;
    int32_t hi = static_cast<int32_t>(count) - 1;
    while (hi >= lo) {
        const int32_t mid = (lo + hi) / 2;
        if (position < offsets[mid]) {
            hi = mid - 1;
            continue;
        }
        lo = mid + 1;
        if (lo == static_cast<int32_t>(count) || position < offsets[mid + 1]) {
            *line = static_cast<uint32_t>(mid) + 1;
            *column = position - offsets[mid] + 1;
            return;
        }
    }
}
