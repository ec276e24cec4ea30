// The image's declared types and structure-type record, kept apart from the module headers
// (the runtime's structure table and the module's table are two views of one layout).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "macro/code_records.h"
#include "runtime/value_stream.h"

// Stream hooks that carry structure types as references into stream->structureTypes.
const StructureTypeHooks* ImageTypeHooks();
void WriteImageTypeSpec(ValueStream* stream, const TypeSpec* spec);
void WriteImageStructureTypes(ValueStream* stream, const void* table);
// Reads record 0x7002; answers a heap table {count, types} (free the array with FreeRuntimeBlock
// once its entries are copied) or throws with nothing allocated.
void* ReadImageStructureTypes(ValueStream* stream);

// How the reader's and the writer's expression loops take a kind: in the loop itself (leaves,
// variables, literals, plain unary and binary operators) or through their general path. A leaf
// and a plain operator are one four-byte record, read and written alike: `PlainOperands` tells
// how many operand trees follow it, for the operands still to come.
enum LoopKind : uint8_t { kLoopOther, kLoopLeaf, kLoopUnary, kLoopBinary, kLoopVariable, kLoopLiteral };
constexpr bool IsPlainLoopKind(uint32_t loop) { return loop >= kLoopLeaf && loop <= kLoopBinary; }
constexpr uint32_t PlainOperands(uint32_t loop) { return loop - kLoopLeaf; }
struct LoopKinds {
    uint8_t of[128] = {};  // by kind - 128
    constexpr LoopKinds() {
        for (uint32_t k : {kExParameter, kExLocal, kExStatic, kExModuleVariable, kExTypedSlot, kExModuleVariableTyped,
                           kExParameterRef, kExLocalRef, kExStaticRef, kExModuleVariableRef, kExTypedSlotRef,
                           kExModuleVariableTypedRef})
            of[k - 128] = kLoopVariable;
        for (uint32_t k : {kExResult, kExResultRef, kExApplication}) of[k - 128] = kLoopLeaf;
        of[kExLiteral - 128] = kLoopLiteral;
        for (uint32_t k = kExUnaryPlus; k <= kExBitNot; ++k) of[k - 128] = kLoopUnary;
        for (uint32_t k = kCaseEqual; k <= kCaseMatch; ++k) of[k - 128] = kLoopUnary;
        for (uint32_t k = kExPower; k <= kExConcatenate; ++k) of[k - 128] = kLoopBinary;
        for (uint32_t k = kExBitAnd; k <= kExMatch; ++k) of[k - 128] = kLoopBinary;
    }
};
inline constexpr LoopKinds kLoopKinds;
