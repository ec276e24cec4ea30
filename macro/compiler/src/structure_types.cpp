// The run-time structure types of a module's TYPE definitions, each a counted heap block (as
// the image reader makes them) that the module releases with its code, registered with the
// module; TYPE indexes map to their numbers in the module's table.
//
// A type is one block: {u32 reference count 1; u8 0, u8 member count, u16 block size; the type
// name; the sorted member index (null until first used); member count pointers to the member
// definitions, then room for member count u32 index entries; the member definitions, each
// {i32 hash, name, TypeSpec (an array with its pairs and element), the name's CountedText}; the
// type name's CountedText}.
#include <cstring>
#include <vector>

#include "compiler/code_generation.h"
#include "compiler/parser.h"
#include "macro/module_core.h"
#include "macro/type_descriptor.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/name_hash.h"

namespace {

uint32_t Round4(uint32_t n) { return (n + 3) & ~3u; }
uint32_t TextBytes(const CountedText* t) { return Round4(4 + 2 * t->count); }

const TypeSpec* FieldDescriptor(CodeEmitter* e, const ParseNode* field, TypeSpec* any) {
    const TypeSpec* descriptor = TypeDescriptorForCode(e, &field->typeField.type);
    if (field->typeField.dimensions) return ArrayDescriptorFromBounds(descriptor, field->typeField.dimensions);
    if (descriptor) return descriptor;
    *any = TypeSpec{};
    any->code = kTypeAny;
    return any;
}

void* BuildType(CodeEmitter* e, const ParseNode* definition) {
    uint32_t members = 0;
    for (const ParseNode* f = definition->typeDefinition.fields; f; f = f->next) ++members;
    uint32_t bytes = 16 + 8 * members;
    for (const ParseNode* f = definition->typeDefinition.fields; f; f = f->next) {
        TypeSpec any;
        bytes += 8 + Round4(TypeDescriptorSize(FieldDescriptor(e, f, &any))) + TextBytes(f->typeField.name.text);
    }
    bytes += TextBytes(definition->typeDefinition.name.text);
    // The block keeps its member count in a byte and its size in 16 bits, in memory and in
    // images: a type beyond either is too complex (row 123), at its TYPE line.
    if (members > 0xFF || bytes > 0xFFFF) {
        g_currentSourcePosition = static_cast<int32_t>(RecordPosition(definition->offset));
        RaiseError(kParseErrorTooComplex);
    }
    auto* block = static_cast<uint8_t*>(AllocRuntimeBlock(bytes));
    std::memset(block, 0, bytes);
    auto* words = reinterpret_cast<uint32_t*>(block);
    words[0] = 1;
    block[5] = static_cast<uint8_t>(members);
    *reinterpret_cast<uint16_t*>(block + 6) = static_cast<uint16_t>(bytes);
    auto** memberPointers = reinterpret_cast<uint8_t**>(block + 16);
    uint8_t* at = block + 16 + 8 * members;
    uint32_t i = 0;
    for (const ParseNode* f = definition->typeDefinition.fields; f; f = f->next, ++i) {
        memberPointers[i] = at;
        const CountedText* name = f->typeField.name.text;
        NormalizedName normal(name->units, name->count);
        TypeSpec any;
        const TypeSpec* descriptor = FieldDescriptor(e, f, &any);
        const uint32_t specBytes = Round4(TypeDescriptorSize(descriptor));
        *reinterpret_cast<int32_t*>(at) = static_cast<int32_t>(normal.hash());
        CopyTypeDescriptor(at + 8, descriptor);
        auto* nameCopy = reinterpret_cast<CountedText*>(at + 8 + specBytes);
        std::memcpy(nameCopy, name, 4 + 2 * name->count);
        *reinterpret_cast<CountedText**>(at + 4) = nameCopy;
        at += 8 + specBytes + TextBytes(name);
    }
    const CountedText* typeName = definition->typeDefinition.name.text;
    std::memcpy(at, typeName, 4 + 2 * typeName->count);
    *reinterpret_cast<uint8_t**>(block + 8) = at;
    return block;
}

void FreeNumbers(CodeEmitter* e) {
    FreeRuntimeBlock(e->structureNumbers);
    e->structureNumbers = nullptr;
}

}  // namespace

void BuildStructureTypes(CodeEmitter* e, ParseNode* types) {
    uint32_t count = 0;
    uint32_t highest = 0;
    for (const ParseNode* t = types; t; t = t->next) {
        ++count;
        if (t->typeDefinition.index > highest) highest = t->typeDefinition.index;
    }
    FreeNumbers(e);
    auto* numbers = static_cast<int32_t*>(AllocRuntimeBlock(4 * (highest ? highest : 1)));
    for (uint32_t i = 0; i < highest; ++i) numbers[i] = -1;
    e->structureNumbers = numbers;
    auto* table = static_cast<StructureTypeTable*>(ArenaAlloc(&e->arena, 4 + 4 * (count + 1)));
    table->count = 0;
    // Empty until each type is built, so that a compilation failing on the way releases only
    // the types it made.
    std::memset(table->types, 0, 4 * (count + 1));
    // Numbered in declaration order, so that a field may refer to a type declared before it.
    // Each index is one type's: the definitions are put in index order once, not searched for
    // each index.
    std::vector<const ParseNode*> byIndex(highest, nullptr);
    for (const ParseNode* t = types; t; t = t->next)
        if (t->typeDefinition.index) byIndex[t->typeDefinition.index - 1] = t;
    for (uint32_t index = 1; index <= highest; ++index)
        if (byIndex[index - 1]) numbers[index - 1] = static_cast<int32_t>(table->count++);
    table->types[table->count] = nullptr;
    if (auto* module = static_cast<ModuleObject*>(e->module)) module->operations->setStructureTypes(module, table);
    for (uint32_t index = 1; index <= highest; ++index)
        if (const ParseNode* t = byIndex[index - 1]) table->types[numbers[index - 1]] = BuildType(e, t);
}
