// The module's list constants: a table of cells in the arena, registered with the module, and
// a name index through which named list constants in code find their number.
#include <cstring>

#include "compiler/code_generation.h"
#include "macro/module_core.h"
#include "runtime/error.h"
#include "runtime/heap.h"

// Numbers the module's list constants and turns named uses of them into instructions that carry
// the number. BuildListConstants must run first: it fills the cell table and this index in the
// same order, so an entry's position is also its cell's number. GenerateNamedList then searches
// the index by hash and name.
struct ListConstantIndex {
    uint32_t count;
    struct Entry {
        uint32_t hash;
        const CountedText* name;  // comparison form, in the arena
    } entries[1];
};

namespace {

void FreeIndex(ListConstantIndex* index) { FreeRuntimeBlock(index); }

bool IsListConstant(const ParseNode* c) { return c->constant.type.valueType == kTypeAssocArray; }

}  // namespace

// Two passes with the same filter: the first sizes both blocks, the second fills them. For a list,
// an integer and another list, count is 2 and the lists get numbers 0 and 1.
void BuildListConstants(CodeEmitter* e, ParseNode* constants) {
    uint32_t count = 0;
    for (const ParseNode* c = constants; c; c = c->next)
        if (IsListConstant(c)) ++count;
    e->listConstantCount = count;
    if (count == 0) return;
    auto* table = static_cast<ConstantTable*>(ArenaAlloc(&e->arena, 4 + count * sizeof(ValueCell)));
    table->count = count;
    auto* index = static_cast<ListConstantIndex*>(
        AllocRuntimeBlock(sizeof(ListConstantIndex) + count * sizeof(ListConstantIndex::Entry)));
    index->count = 0;
    e->listConstantIndex = index;
    e->freeListConstantIndex = FreeIndex;
    // Each cell is a valid nil before the module receives the table, and a constant without a
    // value stays nil.
    for (uint32_t i = 0; i < count; ++i) {
        std::memset(&table->cells[i], 0, sizeof(ValueCell));
        table->cells[i].tag = kTagNil;
    }
    if (auto* module = static_cast<ModuleObject*>(e->module)) module->operations->setConstants(module, table);
    for (const ParseNode* c = constants; c; c = c->next) {
        if (!IsListConstant(c)) continue;
        const uint32_t number = index->count;
        const NameRecord* symbol = FindOrAddSymbolText(e->names, &e->arena, c->constant.name.text);
        // The entry borrows the symbol's name, so the arena must outlive the index.
        index->entries[number] = {symbol->hash, &symbol->normalised};
        index->count = number + 1;
        if (c->constant.value) BuildConstantList(e, &table->cells[number], c->constant.value);
    }
}

void GenerateNamedList(CodeEmitter* e, ParseNode* node) {
    const ListConstantIndex* index = e->listConstantIndex;
    const NameRecord* symbol = FindOrAddSymbolText(e->names, &e->arena, node->expr.namedList.name.text);
    for (uint32_t i = 0; index && i < index->count; ++i) {
        // Comparing hashes first spares most name comparisons; if a name occurs twice, the lowest
        // number wins.
        if (index->entries[i].hash != symbol->hash) continue;
        if (CompareSymbolNames(symbol->hash, &symbol->normalised, index->entries[i].hash, index->entries[i].name) != 0)
            continue;
        const uint32_t record = EmitInstruction(e, kExListConstant, node->offset, InstructionSize(kExListConstant));
        RecordOf<ListConstantRecord>(e, record)->number = i;
        return;
    }
    RaiseError(kErrInternal);  // the grammar makes this node only for a known list constant
}
