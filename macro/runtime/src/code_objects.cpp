// Code objects and code scopes: their public interfaces and module operations.
#include "macro/code_objects.h"

#include <cstring>

#include "engine_new.h"
#include "macro/breakpoints.h"
#include "macro/debugger.h"
#include "macro/executor.h"
#include "macro/item_cursors.h"
#include "macro/module_compile.h"
#include "macro/module_image.h"
#include "macro/reference_list.h"
#include "macro/variable_enumerators.h"
#include "runtime/com_values.h"
#include "runtime/error.h"
#include "runtime/heap.h"

// runtime/structure.h defines its own StructureTypeTable; only this entry of it is needed.
struct StructureType;
void ReleaseStructureType(StructureType* type);

namespace {

// State bit that PointEmitter sets when a compile begins. releaseCode does not touch state, so the
// bit stays set after the code itself is gone.
constexpr uint32_t kCompiledOnce = 1;

// Maps the creation flag to one of two static stub objects: 2 with the flag set, 1 without.
// ModuleSelfLevel turns the stub back into that number by comparing pointers, so both must agree
// on the mapping.
void* PlaceholderFor(uint32_t optionWord) {
    return StubObjectUnknown(StaticStubObject((optionWord & kCreationFlag) ? 2 : 1));
}

// Fills operation slots that have nothing to do. R is named in the table and the argument types
// must match the slot's signature; the result is R's zero value, so pointer slots answer null.
template <typename R, typename... A>
R Nothing(ModuleObject*, A...) {
    return R{};
}
// Writes through both pointers unconditionally, so a caller has to pass both even if it wants just
// the line.
void NoPosition(ModuleObject*, const void*, uint32_t* line, uint32_t* column) { *line = *column = 0; }
intptr_t NoLookup(ModuleObject*, uint32_t, const CountedText*, void*) { return 0; }
VariableEnumerator* NoStatics(ModuleObject*, uint32_t, const CountedText*) { return EmptyVariableEnumerator(); }

// ---- The scope.

CodeScope* S(ModuleObject* self) { return CodeScope::FromModule(self); }

// A number at or past cellCount gives null. The pointer goes into the current cell block, which
// ScopeGrowCells may replace, so it must not be kept across a compile.
ValueCell* ScopeCell(ModuleObject* self, uint32_t number) {
    CodeScope* s = S(self);
    return number < s->cellCount ? &s->cells[number] : nullptr;
}

// Compares project pointers and leaves through RaiseError on a mismatch; a normal return means the
// scope belongs to the current project.
void ScopeCheckProject(ModuleObject* self) {
    if (S(self)->owner != CurrentProject()) RaiseError(kRowOtherProject);
}

// The owned-name bit is internal bookkeeping and is masked out of what the runtime sees. The units
// come from the default bytes, since a scope stores none.
void ScopeLoadOptions(ModuleObject* self, RuntimeOptionWords* out) {
    out->options = S(self)->optionWord & ~kOwnedNameFlag;
    out->units = kDefaultOptionBytes;
}

void ScopePointEmitter(ModuleObject* self, CodeEmitter* emitter) {
    CodeScope* s = S(self);
    // Names and variable entries live as long as the scope: its arena takes them.
    PointEmitterAtTables(emitter, &s->names, &s->variables, &s->arena);
}

// Gives every variable entry a cell after a compile has added entries to the table. Cells never
// shrink, and existing values keep their numbers, so code compiled earlier still finds its
// variables.
void ScopeGrowCells(ModuleObject* self) {
    CodeScope* s = S(self);
    const uint32_t count = s->variables.count;
    if (count <= s->cellCount) return;
    auto* cells = static_cast<ValueCell*>(AllocRuntimeBlock(count * sizeof(ValueCell)));
    // The bitwise copy moves the values together with whatever they hold. That is why the old
    // block is later freed without ClearValue; clearing it would release contents the new cells
    // still use.
    if (s->cells) std::memcpy(cells, s->cells, s->cellCount * sizeof(ValueCell));
    // New cells start as nil before the typed pass below, so a cell whose entry has no type spec
    // still holds a valid value. Growing from 3 to 5 cells touches cells 3 and 4.
    for (uint32_t i = s->cellCount; i < count; ++i) {
        std::memset(&cells[i], 0, sizeof(ValueCell));
        cells[i].tag = kTagNil;
    }
    // Walks the whole table, not just its tail, because an entry's number and not its position
    // picks the cell. With 3 old cells and 5 entries, number 4 is initialised to its type while
    // number 1 is skipped, keeping its current value.
    for (uint32_t i = 0; i < count; ++i) {
        const VariableEntry* entry = s->variables.entries[i];
        const uint32_t number = entry->number & kNumberMask;
        if (entry->spec && number >= s->cellCount && number < count) InitValueForTypeSpec(&cells[number], entry->spec);
    }
    FreeRuntimeBlock(s->cells);
    s->cells = cells;
    // Changed last: the copy and both loops above need the old count to tell existing cells from
    // new ones.
    s->cellCount = count;
}

// The initialisers are positional, so their order must follow the fields of CodeScopeOperations.
// Code objects forward many of their own operations to this table.
const CodeScopeOperations kCodeScopeOperations = {
    Nothing<ModuleItemInterface*>,                                                         // 0
    [](ModuleObject* self) { return PlaceholderFor(S(self)->optionWord); },               // 1
    [](ModuleObject* self) { return NewTableVariableEnumerator(&S(self)->variables, S(self)->cells); },  // 2
    NoStatics,                                                                            // 3
    NoPosition,                                                                           // 4
    RefuseBreakpoint,                                                                     // 5
    RefuseProcedureBreakpoint,                                                            // 6
    Nothing<void, void*>,                                                                 // 7
    Nothing<void, ModuleObject*>,                                                         // 8
    Nothing<void>,                                                                        // 9
    ScopeCell,                                                                            // 10
    ScopeCheckProject,                                                                    // 11
    [](ModuleObject* self) { return S(self)->optionWord & 0x0FFFFFFFu; },                  // 12
    ScopeLoadOptions,                                                                     // 13
    [](ModuleObject* self, void* references) {                                            // 14
        // The list is matched against the scope's variables, and these are shared by all code
        // objects that use the same scope.
        BindExternalList(&S(self)->variables, static_cast<DeclaredEntry*>(references));
    },
    [](ModuleObject* self) { return &S(self)->variables; },                               // 15
    [](ModuleObject* self) { return S(self)->owner; },                                    // 16
    ScopePointEmitter,                                                                    // 17
    ScopeGrowCells,                                                                       // 18
};

// ---- The code objects.

CodeObjectCore* C(ModuleObject* self) { return CodeObjectCore::FromModule(self); }
// Scope operations recover their object with CodeScope::FromModule, so they must be handed this
// module and not the code object's own.
ModuleObject* ScopeModule(ModuleObject* self) { return C(self)->scope()->asModule(); }
const CodeScopeOperations* ScopeOps(ModuleObject* self) { return C(self)->scope()->operations; }
// Valid just for modules built as ActivationCodeObject; kActivationCodeObjectOperations is the
// table whose functions use it.
ActivationCodeObject* A(ModuleObject* self) { return static_cast<ActivationCodeObject*>(C(self)); }

// The end of a compiled code: behind the expression, or the main block's end marker.
const void* CodeEndOf(const void* code) {
    if (!code) return nullptr;
    const auto* record = static_cast<const uint8_t*>(code);
    // A kind with the high bit set is an expression node. It stores no length here, so the end is
    // found by skipping over the node.
    if (RecordKind(record) & 0x80) return SkipNode(record);
    // The main block carries its own end distance, counted in bytes from the start of the record.
    // Other kinds fall through to null.
    if (RecordKind(record) == kStMainBlock) return record + RecordAs<MainBlockRecord>(record)->endDistance;
    return nullptr;
}

// This and the forwarders below use the scope's table, so a code object and its scope give the
// same answers for variables, options and project.
void* Self(ModuleObject* self) { return ScopeOps(self)->selfObject(ScopeModule(self)); }
VariableEnumerator* Variables(ModuleObject* self) { return ScopeOps(self)->newVariableEnumerator(ScopeModule(self)); }
ValueCell* VariableCell(ModuleObject* self, uint32_t n) { return ScopeOps(self)->variableCell(ScopeModule(self), n); }
void CheckProject(ModuleObject* self) { ScopeOps(self)->checkProject(ScopeModule(self)); }
uint32_t OptionWord(ModuleObject* self) { return ScopeOps(self)->optionWord(ScopeModule(self)); }
void LoadOptions(ModuleObject* self, RuntimeOptionWords* out) { ScopeOps(self)->loadOptions(ScopeModule(self), out); }
void Bind(ModuleObject* self, void* references) { ScopeOps(self)->bindExternalReferences(ScopeModule(self), references); }
VariableTable* Table(ModuleObject* self) { return ScopeOps(self)->variableTable(ScopeModule(self)); }

// The answer is built in the object's single foundProcedure field, so the next successful lookup
// overwrites it; copy the entry if it must last. A negative or empty slot gives null.
ProcedureEntry* FindProcedure(ModuleObject* self, uint32_t hash, const CountedText* name) {
    CodeObjectCore* c = C(self);
    const int32_t slot = FindLabelSlot(&c->blocks, hash, name);
    if (slot < 0 || !c->blocks.slots[slot]) return nullptr;
    c->foundProcedure = ProcedureEntry{0, c->blocks.slots[slot]};
    return &c->foundProcedure;
}

// Null covers both a missing constant table and a number past its count. releaseCode clears these
// cells, so the pointer lasts no longer than the current code.
ValueCell* ConstantCell(ModuleObject* self, uint32_t number) {
    CodeObjectCore* c = C(self);
    return c->constants && number < c->constants->count ? &c->constants->cells[number] : nullptr;
}

// Code objects keep their scope's options; they have no option bytes of their own.
uint8_t* StoreOptions(ModuleObject* self, const RuntimeOptionWords* store) {
    // The word lands in the scope, so with a shared scope it changes the options of the other code
    // objects too. A null store leaves them as they were.
    if (store) C(self)->scope()->SetOptionWord(store->options);
    return nullptr;
}

// Points the emitter at the object's own block list and code chain after the scope's tables.
void PointEmitter(ModuleObject* self, CodeEmitter* emitter) {
    CodeObjectCore* c = C(self);
    // Old code goes first, so the emitter starts with an empty block table and code chain. The
    // previous code is therefore lost as soon as a compile begins, even if that compile fails.
    c->releaseCode();
    // The scope's names and variables are not reset, which lets a later compile see variables
    // declared by an earlier one.
    ScopeOps(self)->pointEmitter(ScopeModule(self), emitter);
    PointEmitterAtCode(emitter, &c->blocks, &c->code, self);
    c->state |= kCompiledOnce;
}

uint32_t Reset(ModuleObject* self, CodeEmitter* emitter) {
    PointEmitter(self, emitter);
    return kCodeObjectEmitterFlags;
}

// Receives the finished code. chainWord is a byte offset from the start of the code to its chain
// of records, negative when there is none; releaseCode relies on that meaning.
void TakeCode(ModuleObject* self, void* code, int32_t chainWord) {
    CodeObjectCore* c = C(self);
    c->compiledCode = code;
    c->codeEnd = CodeEndOf(code);
    c->chainWord = chainWord;
    // Variables declared during this compile have table entries but no cells until this call, so
    // it has to come before the code runs.
    ScopeOps(self)->growCells(ScopeModule(self));
}

// Builds a ModuleOperations by position, so the order here must follow its fields. The parameters
// are the slots in which the two kinds of code object differ; the rest is shared.
#define CODE_OBJECT_OPERATIONS(SELF, VARIABLES, ATTACH, SET_MODULE, DETACH, CELL, FIND, RESET)                   \
    {                                                                                                             \
        [](ModuleObject* self) -> ModuleItemInterface* { return static_cast<CodeObjectInterface*>(C(self)); },   \
        SELF, VARIABLES, NoStatics, NoPosition, RefuseBreakpoint, RefuseProcedureBreakpoint, ATTACH, SET_MODULE, \
        DETACH, CELL, CheckProject, OptionWord, LoadOptions, Bind, Table, FIND,                                   \
        {NoLookup, NoLookup, NoLookup, NoLookup}, ConstantCell, Nothing<void, void*>,                             \
        Nothing<ModuleLineTable*>, StoreOptions, [](ModuleObject* self) { return &C(self)->blocks; },            \
        Nothing<void, const LabelTable*>, Nothing<void, const LabelTable*>, RESET, TakeCode,                      \
        [](ModuleObject* self, StructureTypeTable* table) { C(self)->structureTypes = table; },                   \
        [](ModuleObject* self) { return C(self)->structureTypes; },                                              \
        [](ModuleObject* self, ConstantTable* table) { C(self)->constants = table; },                             \
        [](ModuleObject* self) { return C(self)->constants; }, Nothing<uint8_t**, int>,                          \
        Nothing<const uint8_t*>, Nothing<const uint8_t*>, Nothing<ItemCursor*>, Nothing<void**>,                    \
        [](ModuleObject*, uint32_t* arenaBytes, uint32_t* codeBytes) { *arenaBytes = *codeBytes = 0; },           \
    }

// Template names containing a comma are wrapped in parentheses, or the preprocessor would split
// them into two macro arguments.
const ModuleOperations kCodeObjectOperations = CODE_OBJECT_OPERATIONS(
    Self, Variables, (Nothing<void, void*>), (Nothing<void, ModuleObject*>), Nothing<void>, VariableCell, FindProcedure, Reset);

// ---- The activation code object: most lookups go to the running module once it is known.

ModuleObject* Running(ModuleObject* self) { return A(self)->runningModule; }

// The running module's operation gets that module as its self, never the code object, since it
// converts the pointer to its own type.
void* ActivationSelf(ModuleObject* self) {
    if (ModuleObject* m = Running(self)) return m->operations->selfObject(m);
    return Self(self);
}

VariableEnumerator* ActivationVariables(ModuleObject* self) {
    if (ModuleObject* m = Running(self)) return m->operations->newVariableEnumerator(m);
    return Variables(self);
}

// Once a running module is set, numbers index that module's cells; before that they index the
// snippet's own scope. The same number can thus name different variables.
ValueCell* ActivationCell(ModuleObject* self, uint32_t number) {
    if (ModuleObject* m = Running(self)) return m->operations->variableCell(m, number);
    return VariableCell(self, number);
}

// With a running module the entry belongs to that module's lookup, and this object's
// foundProcedure is left untouched.
ProcedureEntry* ActivationFindProcedure(ModuleObject* self, uint32_t hash, const CountedText* name) {
    if (ModuleObject* m = Running(self)) return m->operations->findProcedure(m, hash, name);
    return FindProcedure(self, hash, name);
}

// Puts back the module that headed the activation before Attach, and does nothing when not
// attached, so repeated calls are harmless. Because it restores a saved pointer, objects stacked
// on one activation must detach in reverse order: after X then Y, Y goes first.
void Detach(ModuleObject* self) {
    ActivationCodeObject::Attachment& a = A(self)->attachment;
    if (!a.attached) return;
    a.activation->module = a.previousHead;
    a.activation = nullptr;
    a.previousHead = nullptr;
    a.attached = 0;
}

void Attach(ModuleObject* self, void* activation) {
    auto* running = static_cast<Activation*>(activation);
    // Raised before anything changes, so an earlier attachment survives a failed call.
    if (!running) RaiseError(kRowNoRunningMacro);
    ActivationCodeObject* object = A(self);
    // Removes this object from its old activation first. Otherwise attaching again to the same
    // activation would save the object as its own previousHead, and the original module would be
    // lost.
    Detach(self);
    const DeclaredLists& lists = object->attachment.lists;
    // References to procedure variables, gathered while compiling, are matched against the lists
    // of the procedure being run. The activation must therefore have a procedure.
    for (DeclaredEntry* external : {lists.locals, lists.statics, lists.parameters})
        BindModulePublics(&running->procedure->lists, external);
    // The snippet's module-variable references are its scope's table; they bind against the
    // running module's variables.
    auto* module = static_cast<ModuleObject*>(object->runningModule ? object->runningModule : running->module);
    // A module set explicitly wins over the one heading the activation. With neither, the
    // references stay unbound.
    if (module) BindVariableReferences(module->operations->variableTable(module), &object->scope()->variables);
    // The old head is saved before running->module is overwritten below. Linking comes after
    // binding, so the activation does not point here while the references are still being matched.
    object->attachment.previousHead = running->module;
    object->attachment.activation = running;
    object->attachment.attached = 1;
    running->module = self;
}

uint32_t ActivationReset(ModuleObject* self, CodeEmitter* emitter) {
    // Must precede the recompile: the attachment was bound for the old code, whose lists are
    // emptied below.
    Detach(self);
    PointEmitter(self, emitter);
    // The snippet's references to procedure variables collect in the attachment's lists.
    ActivationCodeObject::Attachment& a = A(self)->attachment;
    a.lists = DeclaredLists{};
    // The emitter gets the address of the member, not a copy, so the entries it adds are the ones
    // Attach later binds. The object must outlive the emitter's use of it.
    emitter->listsInUse = &a.lists;
    return kActivationCodeEmitterFlags;
}

// Lookups differ from the plain table by preferring runningModule. The module setter stores a bare
// pointer without taking a reference, so the module has to stay alive while it is set.
const ModuleOperations kActivationCodeObjectOperations = CODE_OBJECT_OPERATIONS(
    ActivationSelf, ActivationVariables, Attach, ([](ModuleObject* self, ModuleObject* module) { A(self)->runningModule = module; }), Detach,
    ActivationCell, ActivationFindProcedure, ActivationReset);

#undef CODE_OBJECT_OPERATIONS

}  // namespace

// ---- CodeScope.

CodeScope::CodeScope(bool flag, ReferenceList* owner_, IUnknown* outer)
    : CodeScopeObject{&kCodeScopeOperations},
      optionWord((flag ? kCreationFlag : 0) | kCodeScopeOptions),
      owner(owner_),
      outer_(outer) {}

CodeScope::~CodeScope() {
    // Values are cleared before their block is freed, so that what they hold is released.
    for (uint32_t i = 0; i < cellCount; ++i) ClearValue(&cells[i]);
    FreeRuntimeBlock(cells);
    FreeVariableTable(&variables);
    FreeNameTable(&names);
    // Last, because names and variable entries lie in the arena and the table cleanup above may
    // still read them.
    FreeArenaChain(arena);
}

HRESULT STDMETHODCALLTYPE CodeScope::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_CodeScopeInterface) || IsEqualIID(iid, IID_IUnknown)) {
        *out = static_cast<CodeScopeInterface*>(this);
        // Goes through AddRef, so for a scope with an outer object the new reference is counted on
        // that outer object.
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// A scope embedded in a code object has no lifetime of its own: a reference to it keeps the whole
// code object alive.
ULONG STDMETHODCALLTYPE CodeScope::AddRef() { return outer_ ? outer_->AddRef() : ++references_; }

ULONG STDMETHODCALLTYPE CodeScope::Release() {
    // Must return before the delete below. An embedded scope is a member of its outer object and
    // cannot be deleted separately.
    if (outer_) return outer_->Release();
    if (references_ < 2) {
        delete this;
        return 0;
    }
    return --references_;
}

uint32_t STDMETHODCALLTYPE CodeScope::GetOptionWord() { return optionWord & 0x0FFFFFFFu; }
// The top four bits keep their current value whatever the caller passes. With 0x80000001 stored,
// setting 0xF0000002 gives 0x80000002.
void STDMETHODCALLTYPE CodeScope::SetOptionWord(uint32_t word) {
    optionWord = (optionWord & 0xF0000000u) | (word & 0x0FFFFFFFu);
}
ModuleObject* STDMETHODCALLTYPE CodeScope::GetImplementation() { return asModule(); }

// ---- The code-object core.

CodeObjectCore::CodeObjectCore(const ModuleOperations* ops, CodeScope* scope) : ModuleObject{ops}, scope_(scope) {}

CodeObjectCore::~CodeObjectCore() {
    // The derived destructors have already done this while their scope was alive; this second call
    // finds the fields reset and nothing left to release.
    releaseCode();
    if (nameOwned) FreeCountedText(const_cast<CountedText*>(name));
}

// Returns the object to its uncompiled state. What the code, blocks, constants and types hold is
// released first, while the records can still be read; the memory follows. Scope variables and
// their values stay.
void CodeObjectCore::releaseCode() {
    auto* first = static_cast<uint8_t*>(compiledCode);
    // Just expression code keeps its records on this chain; a statement list's holdings are
    // reached through its blocks. A chainWord of 24 means the chain starts 24 bytes into the code,
    // while -1 skips the step.
    if (first && chainWord >= 0 && (RecordKind(first) & 0x80)) ReleaseCodeRecords(first + chainWord, first);
    ReleaseBlockHoldings(&blocks);
    // The cells are cleared but the table is not freed, as its memory belongs to the scope's
    // arena.
    if (constants)
        for (uint32_t i = 0; i < constants->count; ++i) ClearValue(&constants->cells[i]);
    if (structureTypes)
        for (uint32_t i = 0; i < structureTypes->count; ++i)
            ReleaseStructureType(static_cast<StructureType*>(structureTypes->types[i]));
    constants = nullptr;
    structureTypes = nullptr;
    FreeCodeChain(code);
    code = nullptr;
    FreeLabelTable(&blocks);
    blocks = LabelTable{};
    compiledCode = nullptr;
    codeEnd = nullptr;
    // Zero would pass the test above as a real offset, so "no chain" has to be negative.
    chainWord = -1;
}

HRESULT STDMETHODCALLTYPE CodeObjectCore::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_CodeObjectInterface) || IsEqualIID(iid, IID_ModuleItemInterface) ||
        IsEqualIID(iid, IID_IUnknown)) {
        *out = static_cast<CodeObjectInterface*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CodeObjectCore::AddRef() { return ++references_; }

ULONG STDMETHODCALLTYPE CodeObjectCore::Release() {
    // The last reference deletes the object without lowering the count. Releases of an embedded
    // scope arrive here too, through its outer pointer.
    if (references_ < 2) {
        delete this;
        return 0;
    }
    return --references_;
}

// Keeps a bare pointer: no reference is taken and none is dropped on clearing, so the caller
// manages its lifetime.
void STDMETHODCALLTYPE CodeObjectCore::SetContext(void* value) { context = value; }
void* STDMETHODCALLTYPE CodeObjectCore::GetContext() { return context; }
void STDMETHODCALLTYPE CodeObjectCore::ClearContext() { context = nullptr; }

IUnknown* STDMETHODCALLTYPE CodeObjectCore::Compile(const CountedText* source, uint32_t mode) {
    return CompileModuleObject(this, source, mode);
}

// Without a buffer: a load reads an empty image, a save answers the length only.
int STDMETHODCALLTYPE CodeObjectCore::LoadImage(const ModuleImageBuffer* buffer) {
    return LoadModuleImage(this, buffer ? buffer->data() : nullptr, buffer ? static_cast<uint32_t>(buffer->size()) : 0);
}

uint32_t STDMETHODCALLTYPE CodeObjectCore::SaveImage(ModuleImageBuffer* buffer) {
    // The first pass has no output and just measures; the second writes into a buffer resized to
    // exactly that many bytes. The module must not change in between.
    const uint32_t size = SaveModuleImage(this, nullptr, 0);
    if (!buffer) return size;
    buffer->resize(size);
    return SaveModuleImage(this, buffer->data(), size);
}

void* STDMETHODCALLTYPE CodeObjectCore::CompiledCode() { return compiledCode; }

// Over the blocks of a compiled statement list (an expression has none).
ItemCursor* STDMETHODCALLTYPE CodeObjectCore::CreateCursor(uint32_t kind) { return NewModuleCursor(this, kind); }

// With owned set, the object takes over the text and frees it on replacement or destruction.
// Otherwise the caller must keep it alive as long as it is the name.
void STDMETHODCALLTYPE CodeObjectCore::SetName(const CountedText* text, BOOL owned) {
    // Setting the same text again must not free it, as it remains the name; that call just updates
    // the ownership flag.
    if (nameOwned && name != text) FreeCountedText(const_cast<CountedText*>(name));
    name = text;
    nameOwned = owned != FALSE;
}
const CountedText* STDMETHODCALLTYPE CodeObjectCore::GetName() { return name; }

void* STDMETHODCALLTYPE CodeObjectCore::GetOwnerProject() { return owningProject(); }
void* CodeObjectCore::owningProject() { return scope_->owner; }

// While attached with a running module set, the snippet counts as part of that module's project;
// otherwise the scope's owner answers. The module needs a non-null public interface, which a code
// scope's table does not give.
void* ActivationCodeObject::owningProject() {
    if (attachment.attached && runningModule)
        return runningModule->operations->publicInterface(runningModule)->GetOwnerProject();
    return CodeObjectCore::owningProject();
}

ModuleObject* STDMETHODCALLTYPE CodeObjectCore::GetImplementation() { return this; }

int STDMETHODCALLTYPE CodeObjectCore::Run() { return 0; }

int STDMETHODCALLTYPE CodeObjectCore::LoadCodeRecord(const ModuleImageBuffer* buffer) {
    return LoadModuleCodeRecord(this, buffer ? buffer->data() : nullptr, buffer ? static_cast<uint32_t>(buffer->size()) : 0);
}

uint32_t STDMETHODCALLTYPE CodeObjectCore::SaveCodeRecords(ModuleImageBuffer* buffer, uint32_t version,
                                                           uint32_t* outVersion) {
    // The requested version is just an upper limit: a higher one raises before any output is
    // touched. A lower one is accepted, and outVersion reports kImageVersion as the version
    // written.
    if (version > kImageVersion) RaiseError(kRowImageVersion);
    const uint32_t size = SaveModuleCodeRecord(this, nullptr, 0);
    if (outVersion) *outVersion = kImageVersion;
    if (!buffer) return size;
    buffer->resize(size);
    return SaveModuleCodeRecord(this, buffer->data(), size);
}

// ---- The three classes.

CodeObject::CodeObject(bool flag, ReferenceList* owner)
    : CodeObjectCore(&kCodeObjectOperations, &ownScope_),
      ownScope_(flag, owner, static_cast<CodeObjectInterface*>(this)) {}

// The code goes before the scope whose arena its constants live in.
CodeObject::~CodeObject() { releaseCode(); }

// Takes its own reference, so the scope outlives its creator's. Objects built on one scope share
// its variables, cells and options.
SharedScopeCodeObject::SharedScopeCodeObject(CodeScope* scope) : CodeObjectCore(&kCodeObjectOperations, scope) {
    scope->AddRef();
}

SharedScopeCodeObject::~SharedScopeCodeObject() {
    // Must come before the scope's Release, which may free the arena holding the constants. The
    // base destructor would be too late, since it runs after this body.
    releaseCode();
    scope_->Release();
}

ActivationCodeObject::ActivationCodeObject()
    : CodeObjectCore(&kActivationCodeObjectOperations, &ownScope_),
      ownScope_(false, CurrentProject(), static_cast<CodeObjectInterface*>(this)) {}

ActivationCodeObject::~ActivationCodeObject() {
    // Unhooks first, so the activation is not left pointing at a destroyed object. The code then
    // goes while ownScope_ still exists, because members are destroyed before the base class.
    Detach(this);
    releaseCode();
}

CodeScopeInterface* CreateCodeScope(bool flag, ReferenceList* owner) {
    // No outer object, so this scope counts its own references, unlike one embedded in a code
    // object.
    return NewEngineObject<CodeScope>(flag, owner, nullptr);
}

CodeObjectInterface* CreateCodeObject(bool flag, ReferenceList* owner) {
    return NewEngineObject<CodeObject>(flag, owner);
}

CodeObjectInterface* CreateSharedScopeCodeObject(CodeScopeInterface* scope) {
    // The module behind the interface is converted to CodeScope without a check, so the argument
    // must be a real code scope and not null.
    return NewEngineObject<SharedScopeCodeObject>(CodeScope::FromModule(scope->GetImplementation()));
}

// The owner is whichever project is current at this moment; a later switch of project does not
// change it.
CodeObjectInterface* CreateActivationCodeObject() { return NewEngineObject<ActivationCodeObject>(); }

// Answers 2 just when the module's self object is static stub 2. Everything else gives 1,
// including a null module or one without a selfObject operation. An activation code object with a
// running module answers for that module.
uint32_t ModuleSelfLevel(void* module) {
    auto* m = static_cast<ModuleObject*>(module);
    if (!m || !m->operations || !m->operations->selfObject) return 1;
    return m->operations->selfObject(m) == StubObjectUnknown(StaticStubObject(2)) ? 2 : 1;
}
