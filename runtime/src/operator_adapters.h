// What the operator files share: the option bits they read and the store helpers of results.
#pragma once

#include <cstdint>

#include "convert_adapters.h"
#include "runtime/value.h"

// Bits of the runtime option word that the operators read.
constexpr uint32_t kOptionFoldingMask = 0xFF;     // compare options: the text folding flags
constexpr uint32_t kOptionNarrowBinary = 0x200;   // text bytes in "&" with a binary: code page 932
constexpr uint32_t kOptionStrictCompare = 0x4000; // no mixed-kind comparison

inline bool StrictComparison() { return (RuntimeOptionWord() & kOptionStrictCompare) != 0; }

// Replace the left cell's value by a result (an owned payload is released first).
inline void StoreInt32(ValueCell* cell, int32_t v) {
    ClearValue(cell);
    cell->tag = kTagInt32;
    cell->v.i32 = v;
}
inline void StoreReal8(ValueCell* cell, double v) {
    ClearValue(cell);
    cell->tag = kTagReal8;
    cell->v.r8 = v;
}
inline void StoreBoolean(ValueCell* cell, bool v) {
    ClearValue(cell);
    cell->tag = kTagBoolean;
    cell->v.words[0] = 0;
    cell->v.boolean = v ? 1 : 0;
}

// Resolves what stands for a value (references, expressions, object defaults, named objects);
// a value that still is no plain value afterwards is refused with row 67.
void ResolveOperand(ValueCell* cell);
