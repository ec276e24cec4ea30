/*
 * Implements a module object for tests by filling the runtime's table of module operations with
 * functions that read and write the fields of a TestModule. A compilation starts with Reset, which
 * empties the module and points the emitter at its tables, and ends with TakeCode, which stores
 * the code and provides a cell for each variable. The lookups then answer from those tables and
 * cells, while operations the module does not support return zero or null. A small COM-style
 * object serves as its public side and shares its state. freeAll returns the module to the empty
 * state, both before a compilation and at destruction.
 */
#include "macro/test_module.h"
#include "macro/item_cursors.h"

#include <cstring>
#include <new>

#include "runtime/heap.h"

// The counted type blocks of the structure-type table.
struct StructureType;
void ReleaseStructureType(StructureType* type);

namespace {

// The cast is unchecked. It holds because the operation table is local here and is installed only
// by TestModule's constructor.
TestModule* Self(ModuleObject* self) { return static_cast<TestModule*>(self); }

template <typename R, typename... A>
R Nothing(ModuleObject*, A...) {
    return R{};
}

void LoadOptions(ModuleObject* self, RuntimeOptionWords* out) {
    *out = Self(self)->optionWords;
    // Bit 28 is cleared in the caller's copy only; the module's own word keeps it.
    out->options &= ~(1u << 28);
}

ModuleLineTable* LineTable(ModuleObject* self) {
    TestModule* m = Self(self);
    return m->hasLineTable ? &m->lineTable : nullptr;
}

uint8_t* Options(ModuleObject* self, const RuntimeOptionWords* store) {
    TestModule* m = Self(self);
    if (store) {
        // The top four bits stay the module's own and the lower 28 come from the store: 0xA0000001
        // with a store of 0x50000002 becomes 0xA0000002.
        m->optionWords.options = (m->optionWords.options & 0xF0000000u) | (store->options & 0x0FFFFFFFu);
        m->optionWords.units = store->units;
    }
    // The address is returned with or without a store, and it points into the module, so writes
    // through it change the stored units.
    return reinterpret_cast<uint8_t*>(&m->optionWords.units);
}

uint32_t Reset(ModuleObject* self, CodeEmitter* emitter) {
    TestModule* m = Self(self);
    // Must come before the emitter is attached, because the emitter receives the addresses of
    // these tables and chains and has to find them empty.
    m->freeAll();
    ++m->resetCount;
    m->compiledOnce = true;
    PointEmitterAtTables(emitter, &m->names, &m->variables, &m->arena);
    PointEmitterAtCode(emitter, &m->scopes, &m->code, static_cast<ModuleObject*>(m));
    return m->emitterFlags;
}

void TakeCode(ModuleObject* self, void* code, int32_t chainWord) {
    TestModule* m = Self(self);
    m->compiledCode = code;
    m->chainWord = chainWord;
    const uint32_t count = m->variables.count;
    // Cells are never taken away here, so code with no more variables than before keeps the
    // existing cells and their values.
    if (count <= m->variableCellCount) return;
    auto* cells = static_cast<ValueCell*>(AllocRuntimeBlock(count * sizeof(ValueCell)));
    // The values are moved bit by bit and the old block is freed without clearing them, since the
    // new cells now own their contents. Growing from 2 to 5 keeps cells 0 and 1 and makes 2 to 4
    // nil.
    if (m->variableCells) std::memcpy(cells, m->variableCells, m->variableCellCount * sizeof(ValueCell));
    for (uint32_t i = m->variableCellCount; i < count; ++i) {
        std::memset(&cells[i], 0, sizeof(ValueCell));
        cells[i].tag = kTagNil;
    }
    FreeRuntimeBlock(m->variableCells);
    m->variableCells = cells;
    m->variableCellCount = count;
    if (!(m->optionWords.options & kOptionModuleVariables)) return;
    for (uint32_t i = 0; i < m->variables.count; ++i) {
        const VariableEntry* entry = m->variables.entries[i];
        // The mask strips the other bits of the number to leave the cell's index. Variables
        // without a type specification stay as they are.
        if (entry->spec) InitValueForTypeSpec(&cells[entry->number & kNumberMask], entry->spec);
    }
}

ValueCell* VariableCell(ModuleObject* self, uint32_t number) {
    TestModule* m = Self(self);
    return number < m->variableCellCount ? &m->variableCells[number] : nullptr;
}

// The module's procedures by name: the slot of its scope table holds the procedure's header.
ProcedureEntry* FindProcedure(ModuleObject* self, uint32_t hash, const CountedText* name) {
    TestModule* m = Self(self);
    const int32_t slot = FindLabelSlot(&m->scopes, hash, name);
    if (slot < 0 || !m->scopes.slots[slot]) return nullptr;
    // The answer lives in the module and the next successful lookup overwrites it, so a caller
    // that needs two procedures must copy the first.
    m->foundProcedure = ProcedureEntry{0, m->scopes.slots[slot]};
    return &m->foundProcedure;
}

ValueCell* ConstantCell(ModuleObject* self, uint32_t number) {
    TestModule* m = Self(self);
    return m->constants && number < m->constants->count ? &m->constants->cells[number] : nullptr;
}

uint8_t** DeclarationHolder(ModuleObject* self, int forCompile) {
    TestModule* m = Self(self);
    // Returns the address of the pointer, so a compilation can store a block there; freeAll later
    // frees that block.
    return forCompile && m->hasDeclarationHolder ? &m->declarationBlock : nullptr;
}

void** SpecialProcedures(ModuleObject* self) {
    TestModule* m = Self(self);
    return m->hasSpecialProcedures ? m->specialProcedures : nullptr;
}

// The entries are matched by position, so their order must follow ModuleOperations; the braced
// group of four takes positions 17 to 20.
const ModuleOperations kTestModuleOperations = {
    [](ModuleObject* self) { return Self(self)->publicInterface(); },  // 0
    Nothing<void*>,                                                     // 1
    Nothing<VariableEnumerator*>,                                       // 2
    Nothing<VariableEnumerator*, uint32_t, const CountedText*>,         // 3
    [](ModuleObject* self, const void* record, uint32_t* line, uint32_t* column) {  // 4
        // The low eight bits of the record's first word are not part of the position: 0x00123405
        // gives 0x1234.
        const uint32_t position = *static_cast<const uint32_t*>(record) >> 8;
        const ModuleLineTable& t = Self(self)->lineTable;
        LocateSourcePosition(t.offsets, t.count, position, line, column);
    },
    Nothing<int, uint32_t, uint32_t>,                                   // 5
    Nothing<int, uint32_t, const CountedText*, uint32_t>,               // 6
    Nothing<void, void*>,                                               // 7
    Nothing<void, ModuleObject*>,                                       // 8
    Nothing<void>,                                                      // 9
    VariableCell,                                                       // 10
    Nothing<void>,                                                      // 11
    [](ModuleObject* self) { return Self(self)->optionWords.options & 0x0FFFFFFFu; },  // 12
    LoadOptions,                                                        // 13
    Nothing<void, void*>,                                               // 14
    [](ModuleObject* self) { return &Self(self)->variables; },          // 15
    FindProcedure,                                                      // 16
    {Nothing<intptr_t, uint32_t, const CountedText*, void*>, Nothing<intptr_t, uint32_t, const CountedText*, void*>,
     Nothing<intptr_t, uint32_t, const CountedText*, void*>, Nothing<intptr_t, uint32_t, const CountedText*, void*>},
    ConstantCell,                                                       // 21
    Nothing<void, void*>,                                               // 22
    LineTable,                                                          // 23
    Options,                                                            // 24
    [](ModuleObject* self) { return &Self(self)->scopes; },             // 25
    Nothing<void, const LabelTable*>,                                   // 26
    Nothing<void, const LabelTable*>,                                   // 27
    Reset,                                                              // 28
    TakeCode,                                                           // 29
    [](ModuleObject* self, StructureTypeTable* table) { Self(self)->structureTypes = table; },  // 30
    [](ModuleObject* self) { return Self(self)->structureTypes; },      // 31
    [](ModuleObject* self, ConstantTable* table) { Self(self)->constants = table; },  // 32
    [](ModuleObject* self) { return Self(self)->constants; },           // 33
    DeclarationHolder,                                                  // 34
    [](ModuleObject* self) -> const uint8_t* { return Self(self)->declarationBlock; },  // 35
    [](ModuleObject* self) { return Self(self)->declarationsToRead; },  // 36
    Nothing<ItemCursor*>,                                               // 37
    SpecialProcedures,                                                  // 38
    [](ModuleObject*, uint32_t* arenaBytes, uint32_t* codeBytes) { *arenaBytes = *codeBytes = 0; },  // 39
};

}  // namespace

// The public face: context and implementation; the other operations belong to the full
// module classes and answer nothing here.
struct TestModule::PublicPart final : ModuleItemInterface {
    TestModule* module;
    explicit PublicPart(TestModule* m) : module(m) {}
    // Only IUnknown is answered; any other interface sets the output to null. No reference is
    // added, because the counts here are constant.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = IsEqualIID(iid, IID_IUnknown) ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    // The object is not reference counted: it belongs to the TestModule, whose destructor deletes
    // it, so a pointer to it must not be used after the module is gone.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    void STDMETHODCALLTYPE SetContext(void* context) override { module->context = context; }
    void* STDMETHODCALLTYPE GetContext() override { return module->context; }
    void STDMETHODCALLTYPE ClearContext() override { module->context = nullptr; }
    IUnknown* STDMETHODCALLTYPE Compile(const CountedText*, uint32_t) override { return nullptr; }
    int STDMETHODCALLTYPE LoadImage(const ModuleImageBuffer*) override { return 0; }
    uint32_t STDMETHODCALLTYPE SaveImage(ModuleImageBuffer*) override { return 0; }
    void* STDMETHODCALLTYPE CompiledCode() override { return module->compiledCode; }
    ItemCursor* STDMETHODCALLTYPE CreateCursor(uint32_t kind) override { return NewModuleCursor(module, kind); }
    void STDMETHODCALLTYPE SetName(const CountedText* name, BOOL) override { module->name = name; }
    const CountedText* STDMETHODCALLTYPE GetName() override { return module->name; }
    void* STDMETHODCALLTYPE GetOwnerProject() override { return nullptr; }
    // The way back from the public side to the module; operation 0 goes in the other direction.
    ModuleObject* STDMETHODCALLTYPE GetImplementation() override { return module; }
};

TestModule::TestModule() : public_(new PublicPart(this)) { operations = &kTestModuleOperations; }

TestModule::~TestModule() {
    freeAll();
    delete public_;
}

ModuleItemInterface* TestModule::publicInterface() { return public_; }

// Runs from Reset as well as from the destructor, so each freed pointer is also set back to null,
// and a second run finds nothing to release.
void TestModule::freeAll() {
    if (constants) {
        // The cells are cleared while the arena and the code still exist, before the blocks
        // further down are freed.
        for (uint32_t i = 0; i < constants->count; ++i) ClearValue(&constants->cells[i]);
        constants = nullptr;
    }
    if (variableCells) {
        for (uint32_t i = 0; i < variableCellCount; ++i) ClearValue(&variableCells[i]);
        FreeRuntimeBlock(variableCells);
        variableCells = nullptr;
        variableCellCount = 0;
    }
    if (structureTypes) {
        for (uint32_t i = 0; i < structureTypes->count; ++i)
            ReleaseStructureType(static_cast<StructureType*>(structureTypes->types[i]));
        structureTypes = nullptr;
    }
    // Works through the scope table, whose slots lead to the procedure headers, so it must run
    // before the code chain and the table itself are freed.
    ReleaseBlockHoldings(&scopes);
    FreeCodeChain(code);
    code = nullptr;
    compiledCode = nullptr;
    chainWord = -1;
    FreeArenaChain(arena);
    arena = nullptr;
    FreeNameTable(&names);
    FreeLabelTable(&scopes);
    FreeVariableTable(&variables);
    FreeRuntimeBlock(lineTable.offsets);
    // Resetting the whole structure sets the count to zero along with the freed offsets, so a
    // position lookup does not read them.
    lineTable = ModuleLineTable{};
    FreeRuntimeBlock(declarationBlock);
    declarationBlock = nullptr;
}
