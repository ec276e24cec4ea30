// The data shared by every module class: freeing it, making it ready for a compilation or an
// image load, and taking the code over when one ends.
#include <cstring>

#include "macro/executor.h"
#include "module_classes_internal.h"
#include "runtime/heap.h"

// The counted type blocks of a module's structure-type table.
struct StructureType;
void ReleaseStructureType(StructureType* type);

namespace {

void ClearCells(ValueCell* cells, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) ClearValue(&cells[i]);
}

// Fills the cells from `from` up to but not including `to`. It overwrites without clearing, so it
// suits raw memory only: a value already there would be lost unreleased.
void NilCells(ValueCell* cells, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) {
        std::memset(&cells[i], 0, sizeof(ValueCell));
        cells[i].tag = kTagNil;
    }
}

}  // namespace

// Walks the chain of blocks and lets go of what their code and static cells hold. The blocks' own
// memory stays, since it goes with the code chain.
void ReleaseBlockHoldings(LabelTable* blocks) {
    for (void* at = blocks->chainHead; at; at = static_cast<MainBlockRecord*>(at)->nextSegment) {
        auto* block = static_cast<MainBlockRecord*>(at);
        if (block->releaseChain)
            ReleaseCodeRecords(static_cast<uint8_t*>(block->releaseChain), reinterpret_cast<uint8_t*>(block));
        // Nulled so that a second walk over the same block does not release its records twice.
        block->releaseChain = nullptr;
        // New entries go to the head of the list, numbered one after the old head, so the head
        // gives the cell count: statics 0, 1 and 2 leave 2 at the head, hence 3 cells.
        if (block->staticCells && block->lists.statics)
            ClearCells(block->staticCells, (block->lists.statics->number & kNumberMask) + 1);
    }
}

// Values are released before the storage they stand in: blocks before the code chain, constants
// before the arena.
void FreeModuleCoreData(ModuleCore* m) {
    ReleaseBlockHoldings(&m->scopes);
    if (m->structureTypes) {
        for (uint32_t i = 0; i < m->structureTypes->count; ++i)
            if (m->structureTypes->types[i]) ReleaseStructureType(static_cast<StructureType*>(m->structureTypes->types[i]));
        m->structureTypes = nullptr;
    }
    if (m->constants) {
        ClearCells(m->constants->cells, m->constants->count);
        // Only the pointer is dropped: an image load takes this table from the arena, which is
        // freed below.
        m->constants = nullptr;
    }
    if (m->variableCells) {
        ClearCells(m->variableCells, m->variableCellCount);
        FreeRuntimeBlock(m->variableCells);
    }
    m->variableCells = nullptr;
    m->variableCellCount = 0;
    if (m->name && (m->options.options & kModuleOwnsName)) FreeCountedText(m->name);
    m->name = nullptr;
    m->options.options &= ~kModuleOwnsName;
    FreeLabelTable(&m->scopes);
    FreeRuntimeBlock(m->lineTable.offsets);
    m->lineTable = ModuleLineTable{};
    FreeCodeChain(m->code);
    m->code = nullptr;
    FreeArenaChain(m->arena);
    m->arena = nullptr;
    FreeVariableTable(&m->variables);
    FreeNameTable(&m->names);
    m->compiledCode = nullptr;
    // -1 means an empty release chain; 0 is a valid record offset.
    m->chainWord = -1;
}

// Overwrites every pointer without freeing it, so earlier data must have gone through
// FreeModuleCoreData first.
void InitModuleCoreData(ModuleCore* m, uint32_t keptOptions) {
    m->state = 0;
    m->variableCells = nullptr;
    m->variableCellCount = 0;
    m->variables = VariableTable{};
    m->names = NameTable{};
    m->arena = nullptr;
    m->scopes = LabelTable{};
    m->lineTable = ModuleLineTable{};
    m->options = RuntimeOptionWords{kModuleCreationOptions | (keptOptions & kModuleSelfFlag), kModuleOptionBytes};
    m->code = nullptr;
    m->constants = nullptr;
    m->structureTypes = nullptr;
    m->name = nullptr;
    m->compiledCode = nullptr;
    m->chainWord = -1;
}

// The emitter then writes straight into the module's own tables, which leaves TakeCoreCode only
// the entry point and chain word to store.
void PointEmitterAtCore(ModuleCore* m, CodeEmitter* emitter) {
    PointEmitterAtTables(emitter, &m->names, &m->variables, &m->arena);
    PointEmitterAtCode(emitter, &m->scopes, &m->code, static_cast<ModuleObject*>(m));
    m->state |= kModuleCompiled;
}

void TakeCoreCode(ModuleCore* m, void* code, int32_t chainWord) {
    m->compiledCode = code;
    m->chainWord = chainWord;
    const uint32_t count = m->variables.count;
    if (count > m->variableCellCount) {
        auto* cells = static_cast<ValueCell*>(AllocRuntimeBlock(count * sizeof(ValueCell)));
        // The values move bitwise, so the old block is freed without clearing its cells. With 3
        // cells and 5 variables, cells 0 to 2 are copied and 3 and 4 become nil.
        if (m->variableCells) std::memcpy(cells, m->variableCells, m->variableCellCount * sizeof(ValueCell));
        NilCells(cells, m->variableCellCount, count);
        FreeRuntimeBlock(m->variableCells);
        m->variableCells = cells;
        m->variableCellCount = count;
    }
    // Declared module variables start with the initial value of their type.
    if (!(m->options.options & kOptionModuleVariables)) return;
    for (uint32_t i = 0; i < m->variables.count; ++i) {
        const VariableEntry* entry = m->variables.entries[i];
        // The cell is chosen by the entry's number without its flag bits, not by its place in the
        // table.
        const uint32_t number = entry->number & kNumberMask;
        if (entry->spec && number < m->variableCellCount) InitValueForTypeSpec(&m->variableCells[number], entry->spec);
    }
}
