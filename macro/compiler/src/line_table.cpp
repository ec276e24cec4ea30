// Line tables: the positions of the line starts of a source text.
#include "compiler/line_table.h"

#include <cstring>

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

}  // namespace

int BuildLineTable(ParseNode* root, const wchar_t* text) {
    // Most modules have fewer than 1024 lines: they are collected on the stack and copied once.
    uint32_t local[kLineChunk];
    uint32_t* entries = local;
    uint32_t capacity = kLineChunk;
    uint32_t count = 0;
    entries[count++] = 0;
    for (uint32_t p = 0; text[p] != 0; ++p) {
        if (text[p] != L'\n') continue;
        if (count == capacity) {
            uint32_t* grown;
            if (entries == local) {
                grown = static_cast<uint32_t*>(TryAllocRuntimeBlock((capacity + kLineChunk) * sizeof(uint32_t)));
                if (grown) std::memcpy(grown, local, sizeof local);
            } else {
                grown = static_cast<uint32_t*>(
                    TryReallocRuntimeBlock(entries, (capacity + kLineChunk) * sizeof(uint32_t)));
            }
            if (!grown) {
                if (entries != local) FreeRuntimeBlock(entries);
                ReportParseError(kErrOutOfMemory);
                return 0;
            }
            entries = grown;
            capacity += kLineChunk;
        }
        entries[count++] = p + 1;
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
