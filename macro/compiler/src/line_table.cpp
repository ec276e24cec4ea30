// Line tables: the positions of the line starts of a source text.
#include "compiler/line_table.h"

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "classlib/exceptions.h"
#include "runtime/error.h"
#include "runtime/heap.h"

namespace {

constexpr uint32_t kLineChunk = 1024;
constexpr SCODE kFormatError = static_cast<SCODE>(0x800A0141);

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void WriteU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Grows the full table by a chunk; false, with the entries freed and the error recorded, when
// it cannot grow.
[[gnu::noinline]] bool GrowLineTable(uint32_t*& entries, uint32_t* local, uint32_t& capacity) {
    uint32_t* grown;
    if (entries == local) {
        grown = static_cast<uint32_t*>(TryAllocRuntimeBlock((capacity + kLineChunk) * sizeof(uint32_t)));
        if (grown) std::memcpy(grown, local, kLineChunk * sizeof(uint32_t));
    } else {
        grown = static_cast<uint32_t*>(TryReallocRuntimeBlock(entries, (capacity + kLineChunk) * sizeof(uint32_t)));
    }
    if (!grown) {
        if (entries != local) FreeRuntimeBlock(entries);
        ReportParseError(kErrOutOfMemory);
        return false;
    }
    entries = grown;
    capacity += kLineChunk;
    return true;
}

// Appends one line start (in line for every line feed; the growth out of line).
inline bool AddLineStart(uint32_t*& entries, uint32_t* local, uint32_t& capacity, uint32_t& count, uint32_t start) {
    if (count == capacity && !GrowLineTable(entries, local, capacity)) return false;
    entries[count++] = start;
    return true;
}

}  // namespace

int BuildLineTable(ParseNode* root, const wchar_t* text) {
    // Most modules have fewer than 1024 lines: they are collected on the stack and copied once.
    uint32_t local[kLineChunk];
    uint32_t* entries = local;
    uint32_t capacity = kLineChunk;
    uint32_t count = 0;
    entries[count++] = 0;
    // Unit by unit up to a 16-byte boundary (a text that is not even 2-byte aligned never gets
    // there and is read unit by unit to its end), then eight units a load. An aligned load
    // never reaches past the page that holds the text's NUL.
    uint32_t p = 0;
    bool ended = false;
    for (; reinterpret_cast<uintptr_t>(text + p) & 15; ++p) {
        if (text[p] == 0) {
            ended = true;
            break;
        }
        if (text[p] == L'\n' && !AddLineStart(entries, local, capacity, count, p + 1)) return 0;
    }
    const __m128i lineFeed = _mm_set1_epi16(L'\n');
    const __m128i zero = _mm_setzero_si128();
    for (; !ended; p += 8) {
        const __m128i units = _mm_load_si128(reinterpret_cast<const __m128i*>(text + p));
        // One bit per unit: the low bit of each 16-bit lane's byte pair.
        uint32_t feeds = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, lineFeed))) & 0x5555;
        const uint32_t ends = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, zero))) & 0x5555;
        if (ends) {
            feeds &= (ends & (0u - ends)) - 1;  // only the line feeds before the NUL
            ended = true;
        }
        for (; feeds; feeds &= feeds - 1) {
            if (!AddLineStart(entries, local, capacity, count, p + static_cast<uint32_t>(__builtin_ctz(feeds)) / 2 + 1))
                return 0;
        }
    }
    uint32_t* table;
    if (entries == local) {
        table = static_cast<uint32_t*>(TryAllocRuntimeBlock(count * sizeof(uint32_t)));
        if (table) std::memcpy(table, local, count * sizeof(uint32_t));
    } else {
        table = static_cast<uint32_t*>(TryReallocRuntimeBlock(entries, count * sizeof(uint32_t)));
        if (!table) FreeRuntimeBlock(entries);
    }
    if (!table) {
        ReportParseError(kErrOutOfMemory);
        return 0;
    }
    FreeLineTable(root->root.lineStarts);
    root->root.lineStarts = table;
    root->root.lineCount = count;
    return 1;
}

uint32_t* TakeLineTable(ParseNode* root) {
    uint32_t* table = root->root.lineStarts;
    root->root.lineStarts = nullptr;
    return table;
}

uint32_t GetLineCount(const ParseNode* root) { return root->root.lineCount; }

void FreeLineTable(uint32_t* table) { FreeRuntimeBlock(table); }

void OffsetToLineColumn(const uint32_t* table, uint32_t count, uint32_t position, uint32_t* line,
                        uint32_t* column) {
    *line = 0;
    *column = 0;
    if (!table || count == 0) return;
    int32_t lo = 0;
    int32_t hi = static_cast<int32_t>(count) - 1;
    while (hi >= lo) {
        const int32_t mid = (lo + hi) / 2;
        if (position < table[mid]) {
            hi = mid - 1;
            continue;
        }
        lo = mid + 1;
        if (lo == static_cast<int32_t>(count) || position < table[mid + 1]) {
            *line = static_cast<uint32_t>(mid) + 1;
            *column = position - table[mid] + 1;
            return;
        }
    }
}

uint32_t WriteLineTable(uint8_t* buffer, uint32_t count, const uint32_t* table) {
    const uint32_t size = 4 + 4 * count;
    if (!buffer) return size;
    WriteU32(buffer, count);
    for (uint32_t i = 0; i < count; ++i) WriteU32(buffer + 4 + 4 * i, table[i]);
    return size;
}

void ReadLineTable(uint32_t* count, uint32_t** table, const uint8_t* image, uint32_t size) {
    // The count comes from a stored file: it must fit the record it came with.
    if (size < 4) AfxThrowOleException(kFormatError);
    const uint32_t n = ReadU32(image);
    if (n > (size - 4) / 4) AfxThrowOleException(kFormatError);
    uint32_t* copy = static_cast<uint32_t*>(AllocRuntimeBlock(n ? n * sizeof(uint32_t) : 1));
    for (uint32_t i = 0; i < n; ++i) copy[i] = ReadU32(image + 4 + 4 * i);
    *count = n;
    *table = copy;
}
