// What records point to: type descriptors, literal values in the arena, constant lists.
#include <cstring>

#include "compiler/code_generation.h"
#include "macro/module_core.h"
#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/decimal.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/name_hash.h"

bool g_methodCheckSwitch = false;

namespace {

// The array descriptor under construction: head, pairs, then the element's copy.
uint8_t* g_scratch = nullptr;
// The capacity of g_scratch in bytes. It only grows until FreeCodeGenerationScratch sets it back
// to zero.
uint32_t g_scratchBytes = 0;
// The structure descriptor of the last TypeDescriptorForCode.
TypeSpec g_structureDescriptor{};

// Descriptors of the types that carry no parameters, shared by every record.
TypeSpec SharedDescriptor(uint8_t type, uint8_t flags) {
    TypeSpec spec{};
    spec.code = type;
    spec.aux = flags;
    return spec;
}
// TypeDescriptorForCode hands out the addresses of these objects, so they must stay unchanged for
// as long as anything refers to them.
const TypeSpec kSharedVoidByRef = SharedDescriptor(kTypeVoid, kTypeByRef);
const TypeSpec kSharedExpressionByRef = SharedDescriptor(kTypeExpression, kTypeByRef);
const TypeSpec kSharedAnyByRef = SharedDescriptor(kTypeAny, kTypeByRef);
const TypeSpec kSharedFunctionName = SharedDescriptor(kTypeFunctionName, 0);
const TypeSpec kSharedFunctionNameByRef = SharedDescriptor(kTypeFunctionName, kTypeByRef);

// Every request gets the same block, and a larger one may move it. A descriptor built here
// therefore has to be used or copied before the next request.
void* ScratchOf(uint32_t bytes) {
    if (bytes > g_scratchBytes) {
        void* grown = ReallocRuntimeBlock(g_scratch, bytes);
        g_scratch = static_cast<uint8_t*>(grown);
        g_scratchBytes = bytes;
    }
    return g_scratch;
}

// Looks at the node's kind alone; unlike IsConstantNode it does not ask for kExprFlagConstant.
bool IsLiteral(const ParseNode* node) {
    return node && node->kind == kNodeExpression && node->expr.exprKind == kExprConstant;
}
bool IsList(const ParseNode* node) {
    return node && node->kind == kNodeExpression && node->expr.exprKind == kExprListElement;
}

}  // namespace

void FreeCodeGenerationScratch() {
    FreeRuntimeBlock(g_scratch);
    g_scratch = nullptr;
    // The size must be cleared together with the pointer, or the next ScratchOf would take the
    // freed block for large enough and answer null.
    g_scratchBytes = 0;
}

// Builds one contiguous block: the array's TypeSpec, one DimensionPair per bound, then a copy of
// the element's descriptor. The answer lies in the scratch block and is overwritten by the next
// call.
const TypeSpec* ArrayDescriptorFromBounds(const TypeSpec* element, const ParseNode* dimensions) {
    uint32_t n = 0;
    for (const ParseNode* d = dimensions; d; d = d->next) ++n;
    // Copied before ScratchOf is called, because the element may itself lie in the scratch block,
    // which can move there and is zeroed just after.
    const TypeSpec elementCopy = element ? *element : TypeSpec{};
    const uint32_t head = sizeof(TypeSpec) + sizeof(DimensionPair) * n;
    auto* spec = static_cast<TypeSpec*>(ScratchOf(head + sizeof(TypeSpec)));
    std::memset(spec, 0, head + sizeof(TypeSpec));
    spec->code = kTypeArray;
    spec->dimensionCount = static_cast<uint16_t>(n);
    DimensionPair* pairs = ArraySpecPairs(spec);
    uint32_t i = 0;
    for (const ParseNode* d = dimensions; d; d = d->next, ++i) {
        pairs[i].lower = d->dimension.lower;
        // Bounds are inclusive: -5 to 5 gives 11. Subtracting as unsigned avoids signed overflow
        // for wide ranges: -2000000000 to 2000000000 gives 4000000001.
        pairs[i].count = static_cast<uint32_t>(d->dimension.upper) - static_cast<uint32_t>(d->dimension.lower) + 1;
    }
    if (element) {
        auto* copy = reinterpret_cast<TypeSpec*>(reinterpret_cast<uint8_t*>(spec) + head);
        *copy = elementCopy;
        // This is an address inside the scratch block, so a copy of the descriptor kept elsewhere
        // needs its pointer set anew. Without an element it stays null from the memset.
        spec->pointer = copy;
    }
    return spec;
}

// Goes from the 1-based type index of the tree through structureNumbers to the module's own
// number: index 3 reads numbers[2], and a 5 there selects types[5]. Index 0, a missing table and a
// number outside the table give null; the index itself must lie within structureNumbers.
void* StructureTypeOfIndex(CodeEmitter* e, uint32_t index) {
    auto* module = static_cast<ModuleObject*>(e->module);
    const StructureTypeTable* table = module ? module->operations->structureTypes(module) : nullptr;
    const auto* numbers = static_cast<const int32_t*>(e->structureNumbers);
    if (!table || !numbers || index == 0) return nullptr;
    const int32_t number = numbers[index - 1];
    return number >= 0 && static_cast<uint32_t>(number) < table->count ? table->types[number] : nullptr;
}

// Null stands for a type that needs no descriptor, such as a kTypeAny that is not by reference.
// The answer's lifetime varies: a shared constant, the single g_structureDescriptor that the next
// structure overwrites, or d itself, which must then outlive the use.
const TypeSpec* TypeDescriptorForCode(CodeEmitter* e, const TypeDescriptor* d) {
    if (!d) return nullptr;
    const bool byRef = (d->flags & kTypeByRef) != 0;
    switch (d->valueType) {
    case kTypeVoid: return byRef ? &kSharedVoidByRef : nullptr;
    case kTypeExpression: return byRef ? &kSharedExpressionByRef : nullptr;
    case kTypeAny: return byRef ? &kSharedAnyByRef : nullptr;
    case kTypeFunctionName: return byRef ? &kSharedFunctionNameByRef : &kSharedFunctionName;
    case kTypeStructure: {
        const auto* numbers = static_cast<const int32_t*>(e->structureNumbers);
        g_structureDescriptor = TypeSpec{};
        g_structureDescriptor.code = kTypeStructure;
        g_structureDescriptor.aux = d->flags;
        // 0xFFFF marks a structure without a number; an entry of -1 becomes the same value through
        // the cast, and StructureTypeOfIndex answers null for it.
        g_structureDescriptor.param16 =
            static_cast<uint16_t>(numbers && d->typeIndex ? numbers[d->typeIndex - 1] : 0xFFFF);
        g_structureDescriptor.pointer = StructureTypeOfIndex(e, d->typeIndex);
        return &g_structureDescriptor;
    }
    default:
        // Every other declared type has the TypeSpec's layout already.
        return reinterpret_cast<const TypeSpec*>(d);
    }
}

// Copies the cell first, then replaces a payload that lies behind a pointer with a copy in the
// arena, so that the result does not depend on the parse tree's memory.
void CopyLiteralToArena(CodeEmitter* e, ValueCell* result, const ValueCell* literal) {
    *result = *literal;
    result->link.spec = nullptr;
    switch (literal->type()) {
    case kTypeDecimal: {
        const auto* number = reinterpret_cast<const DecimalNumber*>(literal->v.decimal.bytes);
        const uint32_t bytes = number ? static_cast<uint32_t>(number->byteSize()) : 2;
        // Room is taken for a whole DecimalNumber, though only the byteSize() bytes in use are
        // copied.
        auto* copy = static_cast<uint8_t*>(ArenaAlloc(&e->arena, sizeof(DecimalNumber)));
        if (number) std::memcpy(copy, number, bytes);
        result->v.decimal.bytes = copy;
        result->tag = 0x00C00009;
        return;
    }
    case kTypeString: {
        const CountedText* text = literal->v.text ? literal->v.text : EmptyCountedText();
        result->v.text = const_cast<CountedText*>(CopyTextToArena(&e->arena, text));
        // The count includes the NUL, so 1 is the empty text and gets the static tag; "ab" has
        // count 3 and gets kTagString.
        result->tag = text->count <= 1 ? kTagStaticString : kTagString;
        return;
    }
    case kTypeBinary: {
        const uint32_t length = literal->v.binary.length;
        auto* copy = static_cast<uint8_t*>(ArenaAlloc(&e->arena, length ? length : 4));
        if (length) std::memcpy(copy, literal->v.binary.bytes, length);
        result->v.binary.bytes = copy;
        result->tag = kTagBinary;
        return;
    }
    default:
        // The value sits in the cell and came over with the first assignment; only bits 24 to 27
        // of the tag are cleared. A literal type whose payload is pointed to needs a case of its
        // own above.
        result->tag = literal->tag & 0xF0FFFFFFu;
        return;
    }
}

void BuildConstantList(CodeEmitter* e, ValueCell* result, const ParseNode* list) {
    // The whole array lives in the arena, as the literals do: its index, its elements and
    // their keys. The payload is therefore never owned and goes with the code.
    struct ArenaAllocator : ReaderAllocator {
        CodeArena* arena;
    };
    ArenaAllocator allocator;
    // The callbacks capture nothing and find the arena through self, so they must be handed this
    // ArenaAllocator and no other ReaderAllocator.
    allocator.allocBlock = [](ReaderAllocator* self, size_t bytes) {
        return ArenaAlloc(static_cast<ArenaAllocator*>(self)->arena, static_cast<uint32_t>(bytes));
    };
    allocator.allocText = [](ReaderAllocator* self, uint32_t count) {
        // Four bytes for the count and two per unit: a count of 3 takes 10 bytes.
        auto* text = static_cast<CountedText*>(ArenaAlloc(static_cast<ArenaAllocator*>(self)->arena, 4 + 2 * count));
        text->count = count;
        return text;
    };
    allocator.storageFlags = 0;
    allocator.arena = &e->arena;

    std::memset(result, 0, sizeof(*result));
    result->tag = kTagAssocArray;
    // With keyForm 2 the head is not an item: the items hang under its value, and a null value
    // there makes an empty array.
    const ParseNode* items = list->expr.element.keyForm == 2 ? list->expr.element.value : list;
    uint32_t n = 0;
    for (const ParseNode* item = items; item; item = item->next) ++n;
    AssocArrayPayload& payload = result->v.assoc;
    // The items were counted first so that the index can be taken in one piece: 3 items take 12
    // bytes, and an empty list still gets one slot.
    payload.index = static_cast<AssocElement**>(ArenaAlloc(&e->arena, 4 * (n ? n : 1)));
    for (const ParseNode* item = items; item; item = item->next) {
        const ListElementFields& f = item->expr.element;
        ValueCell* cell = f.keyForm == 1 ? AssocAppendTextKey(&payload, f.key.text, &allocator)
                                         : AssocAppendIntKey(&payload, f.index, &allocator);
        // A nested list is built by recursion straight into the new element's cell, in the same
        // arena. A value that is neither literal nor list leaves the cell as the append made it.
        if (IsLiteral(f.value)) CopyLiteralToArena(e, cell, &f.value->expr.constant.value);
        else if (IsList(f.value)) BuildConstantList(e, cell, f.value);
    }
}
