// The module classes: one object layout, seven operation tables and the public interface of
// the module family.
#include <cstring>
#include <new>

#include "classlib/exceptions.h"
#include "macro/breakpoints.h"
#include "macro/debugger.h"
#include "macro/execution_state.h"
#include "macro/executor.h"
#include "macro/module_compile.h"
#include "macro/module_image.h"
#include "macro/reference_list.h"
#include "macro/variable_enumerators.h"
#include "module_classes_internal.h"
#include "macro/item_cursors.h"
#include "runtime/array.h"
#include "runtime/com_values.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/value_stack.h"

IUnknown* (*g_moduleCompiler)(ModuleObject* module, const CountedText* source, uint32_t mode) = nullptr;

namespace {

// What script modules answer for their compiled code: they hand out no code address.
uint8_t g_codeMarker;

ModuleInstance* M(ModuleObject* self) { return Instance(self); }

// Fills a slot that a class does not support. The slot's signature picks the instantiation, and
// the answer is a null pointer, zero or, for void, nothing.
template <typename R, typename... A>
R Nothing(ModuleObject*, A...) {
    return R{};
}

// The running module an attached ActivationModule stands for, else the module itself.
ModuleObject* Target(ModuleObject* self) {
    // The result may itself be an attached activation module. Callers go on through that module's
    // own table, so a chain of attachments is followed one step at a time.
    ModuleInstance* m = M(self);
    return m->attachedModule ? m->attachedModule : self;
}

// ---- slots shared by the classes ------------------------------------------------------------

ModuleItemInterface* PublicInterface(ModuleObject* self) { return &M(self)->publicPart; }

void* PlaceholderSelf(ModuleObject* self) {
    return StaticStubObject((M(self)->options.options & kModuleSelfFlag) ? 2 : 1);
}
void* GivenSelf(ModuleObject* self) { return M(self)->self; }
// While attached, the running module's own slot decides, so a host-bound module gives its real
// object here. The target test keeps a detached module from calling itself without end.
void* RunningSelf(ModuleObject* self) {
    ModuleObject* target = Target(self);
    return target == self ? PlaceholderSelf(self) : target->operations->selfObject(target);
}

// The first word of a record carries its source position, and the module's line table turns that
// into line and column. The record must therefore belong to this module's code.
void RecordLineColumn(ModuleObject* self, const void* record, uint32_t* line, uint32_t* column) {
    const uint32_t position = RecordPositionOf(*static_cast<const uint32_t*>(record));
    const ModuleLineTable& t = M(self)->lineTable;
    LocateSourcePosition(t.offsets, t.count, position, line, column);
}

// Valid numbers run from 0 to variableCellCount - 1; anything beyond gives null, which the caller
// has to expect.
ValueCell* VariableCell(ModuleObject* self, uint32_t number) {
    ModuleInstance* m = M(self);
    return number < m->variableCellCount ? &m->variableCells[number] : nullptr;
}

// Raises when the module belongs to another project than the current one, which includes a module
// whose owner ForgetOwningProject has set to null while a project is current.
void CheckProject(ModuleObject* self) {
    if (M(self)->owner != CurrentProject()) RaiseError(kRowOtherProject);
}

// The top four bits are withheld, the same ones that Options refuses to overwrite.
uint32_t OptionWord(ModuleObject* self) { return M(self)->options.options & 0x0FFFFFFFu; }

void LoadOptions(ModuleObject* self, RuntimeOptionWords* out) {
    *out = M(self)->options;
    // Ownership of the name concerns this module alone. A copy of the options that kept the bit
    // would claim a text that the module still frees.
    out->options &= ~kModuleOwnsName;
}

// Entries of the code's external list name module variables: each takes the variable's
// number, and its type when it declares none.
void BindExternalReferences(ModuleObject* self, void* code) {
    // Entries are bound one after the other and changed in place, so an error raised at a later
    // entry leaves the earlier ones bound.
    ModuleInstance* m = M(self);
    for (auto* entry = static_cast<ExternalReference*>(code); entry; entry = entry->next) {
        const NameRecord* name = entry->name;
        VariableEntry* variable = nullptr;
        // The variable table is keyed by the module's own name records. The entry's name is first
        // matched by hash and text to such a record, and that record then finds the variable.
        if (NameRecord* own = FindSymbol(&m->names, name->hash, &name->normalised))
            variable = FindTableSymbol(&m->variables, own);
        if (!variable) {
            SetErrorByIndex(kRowExternalNotFound);
            AppendErrorMessage(PendingErrorRecord(), name->normalised.units);
            RethrowPendingError();
        }
        // Two declared types must agree. A type declared only by the entry is an error, while an
        // entry without one takes the variable's, which may be null as well.
        if (entry->spec && variable->spec) {
            if (CompareTypeSpec(entry->spec, variable->spec) != 0) RaiseError(kRowDeclaredTypeDiffers);
        } else if (entry->spec) {
            RaiseError(kRowDeclaredTypeDiffers);
        } else {
            entry->spec = variable->spec;
        }
        // Only the number part is replaced; the bits outside kNumberMask belong to the entry and
        // stay.
        entry->number = (entry->number & ~kNumberMask) | (variable->number & kNumberMask);
    }
}

VariableTable* Variables(ModuleObject* self) { return &M(self)->variables; }

// The answer points at the module's single `found` record, which the next successful search
// overwrites. A caller that needs two procedures must copy the first before it looks for the
// second.
ProcedureEntry* FindProcedure(ModuleObject* self, uint32_t hash, const CountedText* name) {
    ModuleInstance* m = M(self);
    const int32_t slot = FindLabelSlot(&m->scopes, hash, name);
    if (slot < 0 || !m->scopes.slots[slot]) return nullptr;
    const auto* header = static_cast<const ScopeHeaderRecord*>(m->scopes.slots[slot]);
    m->found = ProcedureEntry{header->flags, m->scopes.slots[slot]};
    return &m->found;
}

VariableEnumerator* NewVariableEnumerator(ModuleObject* self) {
    ModuleInstance* m = M(self);
    return NewTableVariableEnumerator(&m->variables, m->variableCells);
}

// The statics of a procedure by name; without a name those of the main block of a text run at
// once (plain and activation modules), else none.
VariableEnumerator* NewStaticEnumerator(ModuleObject* self, uint32_t hash, const CountedText* name) {
    ModuleInstance* m = M(self);
    const MainBlockRecord* block = nullptr;
    // A given name that is not found ends at the empty enumerator; it does not fall back to the
    // main block.
    if (name) {
        if (const ProcedureEntry* found = FindProcedure(self, hash, name))
            block = static_cast<const MainBlockRecord*>(found->procedure);
    } else if ((m->kind == ModuleKind::Plain || m->kind == ModuleKind::Activation) && m->compiledCode &&
               RecordKindOf(*static_cast<const uint32_t*>(m->compiledCode)) == kStMainBlock) {
        block = static_cast<const MainBlockRecord*>(m->compiledCode);
    }
    if (!block) return EmptyVariableEnumerator();
    return NewStaticVariableEnumerator(block->lists.statics, block->staticCells);
}

// The lookups some classes pass on to their SELF object through its engine-object interface.
// A member of that name (slot 17).
intptr_t SelfMember(ModuleObject* self, uint32_t hash, const CountedText* name, void* out) {
    // The answer carries a borrowed object pointer: the module's own reference to SELF keeps it
    // alive, and the receiver must not release it.
    EngineObjectInterface* object = M(self)->self;
    if (!object || !name) return 0;
    const int32_t member = object->FindMemberHashed(name->units, hash);
    if (member == -1) return 0;
    *static_cast<ModuleMemberTarget*>(out) = ModuleMemberTarget{object, member};
    return 1;
}
// The object an "@" name stands for: the object its member of that name gives (slot 18). The
// module keeps the last such object, so that the answer holds no reference of its own.
intptr_t SelfAtName(ModuleObject* self, uint32_t hash, const CountedText* name, void* out) {
    ModuleInstance* m = M(self);
    if (!m->self || !name) return 0;
    const int32_t member = m->self->FindMemberHashed(name->units, hash);
    if (member == -1) return 0;
    // The member is read with no arguments. The scoped value frees whatever the get answered, so
    // the object has to be taken out of it as a reference of its own.
    ScopedValueFrame none(0);
    ScopedValue value;
    m->self->CallMember(member, name->units, kCallGet, none.get(), value.get());
    EngineObjectInterface* object = GetValueObjectRef(value.get());
    if (!object) return 0;
    // The previous object goes only after a new one has been obtained, so a failed lookup leaves
    // the last answer usable. A successful one ends it: a receiver that needs the object longer
    // must take its own reference. The destructor releases the last one.
    if (m->atObject) m->atObject->Release();
    m->atObject = object;
    *static_cast<EngineObjectInterface**>(out) = object;
    return 1;
}
// The default method: the SELF object's value member (slot 19).
intptr_t SelfDefaultMethod(ModuleObject* self, uint32_t, const CountedText*, void* out) {
    // No lookup is made: any SELF object is answered with DISPID_VALUE, and whether it has a value
    // member shows only when the member is called.
    EngineObjectInterface* object = M(self)->self;
    if (!object) return 0;
    *static_cast<ModuleMemberTarget*>(out) = ModuleMemberTarget{object, DISPID_VALUE};
    return 1;
}
// Whether SELF has a member of that name (slot 20).
intptr_t SelfHasMember(ModuleObject* self, uint32_t hash, const CountedText* name, void*) {
    // Only the existence of the name is tested, and `out` is left untouched, so this lookup can be
    // called without a target to fill.
    EngineObjectInterface* object = M(self)->self;
    return object && name && object->FindMemberHashed(name->units, hash) != -1 ? 1 : 0;
}

ValueCell* ConstantCell(ModuleObject* self, uint32_t number) {
    ModuleInstance* m = M(self);
    return m->constants && number < m->constants->count ? &m->constants->cells[number] : nullptr;
}

// The list keeps plain pointers to the nodes and owns none of them. Reset empties it together with
// the compiled code.
void AddBoundNode(ModuleObject* self, void* node) { M(self)->bound.push_back(static_cast<uint32_t*>(node)); }

ModuleLineTable* LineTable(ModuleObject* self) { return &M(self)->lineTable; }

// Storing keeps the module's top four bits: with 0xA0000005 held and 0x50000003 given, 0xA0000003
// results. The answer points at the live units word, so a write through it changes the module, and
// a null store only fetches that address.
uint8_t* Options(ModuleObject* self, const RuntimeOptionWords* store) {
    ModuleInstance* m = M(self);
    if (store) {
        m->options.options = (m->options.options & 0xF0000000u) | (store->options & 0x0FFFFFFFu);
        m->options.units = store->units;
    }
    return reinterpret_cast<uint8_t*>(&m->options.units);
}

LabelTable* Scopes(ModuleObject* self) { return &M(self)->scopes; }

// The copies are made with this module's names and an arena chained to its own blocks, so they do
// not lean on the arena of the module the table came from.
void AddScopesFrom(ModuleObject* self, const LabelTable* other) {
    ModuleInstance* m = M(self);
    CodeArena arena{};
    arena.holder = &m->arena;
    CopyLabelTable(&m->scopes, &m->names, &arena, other);
}
void RemoveScopesFrom(ModuleObject* self, const LabelTable* other) { ClearLabelSlotsOf(&M(self)->scopes, other); }

void Detach(ModuleObject* self);

// Prepares the module for new code: attached statements are taken off, the old compiled state is
// dropped and the emitter is pointed at the module's core. A module that was never compiled skips
// the middle part, but its emitter still has to be set.
uint32_t Reset(ModuleObject* self, CodeEmitter* emitter) {
    ModuleInstance* m = M(self);
    // Attached statements lend their procedures to the running module: those go before the
    // code they are in.
    Detach(self);
    // The special procedures are scopes of the code that goes now.
    std::memset(m->specialProcedures, 0, sizeof m->specialProcedures);
    if (m->state & kModuleCompiled) {
        // An owned name outlives the reset; everything else the module held goes.
        CountedText* keptName = (m->options.options & kModuleOwnsName) ? m->name : nullptr;
        // The pointer and its ownership bit are taken away together, so that freeing the core data
        // cannot free the kept name. A name the module does not own is simply forgotten here.
        m->name = nullptr;
        m->options.options &= ~kModuleOwnsName;
        FreeModuleCoreData(m);
        // The options go back in as they were, less the ownership bit, which returns below only
        // together with a kept name.
        InitModuleCoreData(m, m->options.options);
        if (keptName) {
            m->name = keptName;
            m->options.options |= kModuleOwnsName;
        }
        // For other kinds the declaration block outlives the reset.
        if (m->isScriptModule()) {
            FreeRuntimeBlock(m->declarationBlock);
            m->declarationBlock = nullptr;
        }
        // The nodes in this list would otherwise outlast the code that was just freed.
        m->bound.clear();
    }
    PointEmitterAtCore(m, emitter);
    return m->kind == ModuleKind::Activation ? 3 : 0;
}

void TakeCode(ModuleObject* self, void* code, int32_t chainWord) { TakeCoreCode(M(self), code, chainWord); }

void SetStructureTypes(ModuleObject* self, StructureTypeTable* table) { M(self)->structureTypes = table; }
StructureTypeTable* StructureTypes(ModuleObject* self) { return M(self)->structureTypes; }
void SetConstants(ModuleObject* self, ConstantTable* table) { M(self)->constants = table; }
ConstantTable* Constants(ModuleObject* self) { return M(self)->constants; }

// A script module hands out the place for its block only to a compile; any other request gets
// null. The host-bound version below makes no such difference.
uint8_t** ScriptDeclarationHolder(ModuleObject* self, int forCompile) {
    return forCompile ? &M(self)->declarationBlock : nullptr;
}
uint8_t** HostBoundDeclarationHolder(ModuleObject* self, int) { return &M(self)->declarationBlock; }

const uint8_t* OwnDeclarations(ModuleObject* self) { return M(self)->declarationBlock; }
// Without a block of its own, the one the owning project fetches for the module's context.
const uint8_t* ScriptDeclarationsToSave(ModuleObject* self) {
    // The module's own block comes first. The fallback reads the context as a counted text, so a
    // script module with an owner must have been given such a text or null. The owner can be null
    // after ForgetOwningProject, and then there is no block to fetch.
    ModuleInstance* m = M(self);
    if (m->declarationBlock) return m->declarationBlock;
    if (!m->owner || !m->context) return nullptr;
    return m->owner->FetchMacroCode(static_cast<const CountedText*>(m->context));
}

// The declarations of the extended object's own module, when it is one.
const uint8_t* ExtendedDeclarations(ModuleObject* self) {
    // Not every extended object is a module, so a failed query is an ordinary case and answers
    // null.
    EngineObjectInterface* extended = M(self)->self;
    if (!extended) return nullptr;
    ModuleItemInterface* item = nullptr;
    if (FAILED(extended->QueryInterface(IID_ModuleItemInterface, reinterpret_cast<void**>(&item))) || !item)
        return nullptr;
    // The fetch of a project's block may raise: the reference goes on every way out.
    struct Held {
        ModuleItemInterface* item;
        ~Held() { item->Release(); }
    } held{item};
    ModuleObject* other = item->GetImplementation();
    // The test against self stops a module from asking itself. The other module's table picks the
    // block: a host-bound one gives its own, a plain one has none and gives null.
    return other && other != self ? other->operations->declarationBlockToSave(other) : nullptr;
}

// An item cursor over the module's code blocks.
ItemCursor* BlockEnumerator(ModuleObject* self) { return NewModuleCursor(self, kItemCursorKind); }

void** SpecialProcedures(ModuleObject* self) { return M(self)->specialProcedures; }

// Sums the bytes used, not those allocated, over both block chains. An empty chain counts as 0.
void SizeHints(ModuleObject* self, uint32_t* arenaBytes, uint32_t* codeBytes) {
    ModuleInstance* m = M(self);
    uint32_t a = 0, c = 0;
    for (const ArenaBlock* b = m->arena; b; b = b->previous) a += b->used;
    for (const CodeBlock* b = m->code; b; b = b->previous) c += b->used;
    *arenaBytes = a;
    *codeBytes = c;
}

// ---- ActivationModule: while attached, the running module answers ---------------------------

void Attach(ModuleObject* self, void* activation) {
    // Puts this module at the head of the activation's list, so that it answers as the running
    // module and forwards what it lacks to the module that was there before. A null activation
    // means the current one.
    ModuleInstance* m = M(self);
    // Attached once only: a second attach would make the module its own previous head.
    Detach(self);
    auto* running = static_cast<Activation*>(activation ? activation : g_execution.currentActivation);
    // Raised before any field changes, so the module is simply detached afterwards.
    if (!running) RaiseError(kRowNoRunningMacro);
    auto* module = static_cast<ModuleObject*>(running->module);
    // The text's references to the running procedure's variables (its main block's lists) and to
    // module variables bind before the module goes to the head of the activation's list.
    if (m->compiledCode && RecordKindOf(*static_cast<const uint32_t*>(m->compiledCode)) == kStMainBlock) {
        // All three lists of the text's main block are bound against the running procedure's
        // lists, because a reference in any of them may name one of its variables.
        DeclaredLists& lists = static_cast<MainBlockRecord*>(m->compiledCode)->lists;
        for (DeclaredEntry* list : {lists.locals, lists.statics, lists.parameters})
            BindModulePublics(&running->procedure->lists, list);
    }
    // The running module's slot is asked, not its field: if that module is an attached activation
    // module too, the slot leads on to the variables of the module beneath it.
    if (module) BindVariableReferences(module->operations->variableTable(module), &m->variables);
    m->activation = running;
    // The old head is saved both as the module to restore and as the one to forward to.
    m->previousHead = running->module;
    m->attachedModule = module;
    running->module = self;
    if (module && m->scopes.count) {
        module->operations->addScopesFrom(module, &m->scopes);
        // Detach removes scopes only when this is set, so a text without procedures leaves the
        // running module's table alone.
        m->scopesAdded = true;
    }
}
// Sets the forwarding target alone. With no activation recorded Detach returns at once and leaves
// the target standing; passing null here ends the forwarding.
void SetActivationModule(ModuleObject* self, ModuleObject* module) { M(self)->attachedModule = module; }
// Does nothing on a module without an activation, which lets Attach, Reset and the destructor call
// it freely.
void Detach(ModuleObject* self) {
    ModuleInstance* m = M(self);
    if (!m->activation) return;
    // The scopes are matched against this module's own table, so this has to happen while that
    // table still exists and before attachedModule is cleared.
    if (m->scopesAdded && m->attachedModule)
        m->attachedModule->operations->removeScopesFrom(m->attachedModule, &m->scopes);
    // The saved head is restored without a search, so nested attachments must come off in reverse
    // order. With M running, attaching A and then B saves M in A and A in B; detaching B makes A
    // the head again, and detaching A then brings back M.
    static_cast<Activation*>(m->activation)->module = m->previousHead;
    m->activation = nullptr;
    m->previousHead = nullptr;
    m->attachedModule = nullptr;
    m->scopesAdded = false;
}

// Operations that the running module answers while one is attached.
#define FORWARD(slot, ...) \
    ModuleObject* t = Target(self); \
    if (t != self) return t->operations->slot(t, ##__VA_ARGS__)

// Its references carry the running module's variable numbers: the cells listed are that
// module's.
VariableEnumerator* ActivationVariableEnumerator(ModuleObject* self) {
    // A forwarded call goes through the target's table, so a target with its own version of the
    // slot uses that one.
    FORWARD(newVariableEnumerator);
    return NewVariableEnumerator(self);
}
ValueCell* ActivationVariableCell(ModuleObject* self, uint32_t n) {
    // While attached, the number counts in the running module's cells, even if this module has a
    // cell of the same number.
    FORWARD(variableCell, n);
    return VariableCell(self, n);
}
void ActivationCheckProject(ModuleObject* self) {
    // The project that matters is that of the running module; the one this module was created
    // under is tested only while it is detached.
    FORWARD(checkProject);
    CheckProject(self);
}
void ActivationLoadOptions(ModuleObject* self, RuntimeOptionWords* out) {
    // The text runs under the running module's options while attached, and the target's version
    // also strips the name ownership bit.
    FORWARD(loadOptions, out);
    LoadOptions(self, out);
}
void ActivationBind(ModuleObject* self, void* code) {
    // The entries receive the running module's numbers and types, which fits
    // ActivationVariableCell: both must look at the same module, or a number would pick a wrong
    // cell.
    FORWARD(bindExternalReferences, code);
    BindExternalReferences(self, code);
}
VariableTable* ActivationVariables(ModuleObject* self) {
    FORWARD(variableTable);
    return Variables(self);
}
ProcedureEntry* ActivationFindProcedure(ModuleObject* self, uint32_t hash, const CountedText* name) {
    // Its own procedures first, then the running module's.
    if (ProcedureEntry* own = FindProcedure(self, hash, name)) return own;
    FORWARD(findProcedure, hash, name);
    return nullptr;
}
ValueCell* ActivationConstantCell(ModuleObject* self, uint32_t n) {
    // Constant numbers are resolved in the running module while attached, so this module's own
    // constant table is reached only when it is detached.
    FORWARD(constantCell, n);
    return ConstantCell(self, n);
}
void ActivationBoundNode(ModuleObject* self, void* node) {
    // A detached module drops the node. An attached one passes it on, and it is kept only if the
    // target's class fills this slot, as the library and extension tables do.
    FORWARD(addBoundNode, node);
}
#undef FORWARD

// ---- the operation tables -------------------------------------------------------------------

constexpr ModuleLookup kNoLookups[4] = {Nothing<intptr_t, uint32_t, const CountedText*, void*>,
                                        Nothing<intptr_t, uint32_t, const CountedText*, void*>,
                                        Nothing<intptr_t, uint32_t, const CountedText*, void*>,
                                        Nothing<intptr_t, uint32_t, const CountedText*, void*>};

// The table of a class with a line table and its own options; classes differ in a few slots.
constexpr ModuleOperations BaseOperations() {
    // The initialisers go by position, so their order must follow the fields of ModuleOperations
    // exactly. The four lookups form one array field, which is why a single line stands for slots
    // 17 to 20. Derived tables start from this one and replace slots by name.
    return ModuleOperations{
        PublicInterface,                                     // 0
        PlaceholderSelf,                                     // 1
        NewVariableEnumerator,                               // 2
        NewStaticEnumerator,                                 // 3
        RecordLineColumn,                                    // 4
        SetBreakpoint,                                       // 5
        SetProcedureBreakpoint,                              // 6
        Nothing<void, void*>,                                // 7
        Nothing<void, ModuleObject*>,                        // 8
        Nothing<void>,                                       // 9
        VariableCell,                                        // 10
        CheckProject,                                        // 11
        OptionWord,                                          // 12
        LoadOptions,                                         // 13
        BindExternalReferences,                              // 14
        Variables,                                           // 15
        FindProcedure,                                       // 16
        {kNoLookups[0], kNoLookups[1], kNoLookups[2], kNoLookups[3]},  // 17-20
        ConstantCell,                                        // 21
        Nothing<void, void*>,                                // 22
        LineTable,                                           // 23
        Options,                                             // 24
        Scopes,                                              // 25
        AddScopesFrom,                                       // 26
        RemoveScopesFrom,                                    // 27
        Reset,                                               // 28
        TakeCode,                                            // 29
        SetStructureTypes,                                   // 30
        StructureTypes,                                      // 31
        SetConstants,                                        // 32
        Constants,                                           // 33
        Nothing<uint8_t**, int>,                             // 34
        Nothing<const uint8_t*>,                             // 35
        Nothing<const uint8_t*>,                             // 36
        BlockEnumerator,                                     // 37
        Nothing<void**>,                                     // 38
        SizeHints,                                           // 39
    };
}

constexpr ModuleOperations ScriptOperations() {
    ModuleOperations o = BaseOperations();
    o.declarationBlockHolder = ScriptDeclarationHolder;
    o.declarationBlockToSave = ScriptDeclarationsToSave;
    return o;
}
// Builds on the script table, so library modules share its handling of declaration blocks and
// differ only in keeping bound nodes.
constexpr ModuleOperations LibraryOperations() {
    ModuleOperations o = ScriptOperations();
    o.addBoundNode = AddBoundNode;
    return o;
}
// Of the four lookups only two are filled. Asking a host-bound module for an extended member or a
// member name answers 0 even though it has a SELF object.
constexpr ModuleOperations HostBoundOperations() {
    ModuleOperations o = BaseOperations();
    o.selfObject = GivenSelf;
    o.lookups[kLookupAtName] = SelfAtName;
    o.lookups[kLookupDefaultMethod] = SelfDefaultMethod;
    o.declarationBlockHolder = HostBoundDeclarationHolder;
    o.declarationBlockToSave = OwnDeclarations;
    return o;
}
// All four lookups go to the extended object. Its declarations are read from that object's module,
// while the holder slot and the slot for saving a block stay empty.
constexpr ModuleOperations ExtensionOperations() {
    ModuleOperations o = BaseOperations();
    o.selfObject = GivenSelf;
    o.lookups[kLookupExtendedMember] = SelfMember;
    o.lookups[kLookupAtName] = SelfAtName;
    o.lookups[kLookupDefaultMethod] = SelfDefaultMethod;
    o.lookups[kLookupMemberName] = SelfHasMember;
    o.addBoundNode = AddBoundNode;
    o.declarationsToRead = ExtendedDeclarations;
    o.specialProcedures = SpecialProcedures;
    return o;
}
// The placeholder item holds no code: no line table, no options, no breakpoints.
constexpr ModuleOperations ValueItemOperations() {
    ModuleOperations o = BaseOperations();
    o.recordLineColumn = Nothing<void, const void*, uint32_t*, uint32_t*>;
    o.setBreakpoint = RefuseBreakpoint;
    o.setProcedureBreakpoint = RefuseProcedureBreakpoint;
    o.lineTable = Nothing<ModuleLineTable*>;
    o.options = Nothing<uint8_t*, const RuntimeOptionWords*>;
    return o;
}
// Only this class fills the attach, activation module and detach slots; in the other tables
// calling them has no effect. Scopes, line table and options stay the module's own even while
// attached.
constexpr ModuleOperations ActivationOperations() {
    ModuleOperations o = BaseOperations();
    o.selfObject = RunningSelf;
    o.attach = Attach;
    o.setActivationModule = SetActivationModule;
    o.detach = Detach;
    o.newVariableEnumerator = ActivationVariableEnumerator;
    o.variableCell = ActivationVariableCell;
    o.checkProject = ActivationCheckProject;
    o.loadOptions = ActivationLoadOptions;
    o.bindExternalReferences = ActivationBind;
    o.variableTable = ActivationVariables;
    o.findProcedure = ActivationFindProcedure;
    o.constantCell = ActivationConstantCell;
    o.addBoundNode = ActivationBoundNode;
    return o;
}

const ModuleOperations kScriptOperations = ScriptOperations();
const ModuleOperations kLibraryOperations = LibraryOperations();
const ModuleOperations kHostBoundOperations = HostBoundOperations();
const ModuleOperations kExtensionOperations = ExtensionOperations();
const ModuleOperations kValueItemOperations = ValueItemOperations();
const ModuleOperations kPlainOperations = BaseOperations();
const ModuleOperations kActivationOperations = ActivationOperations();

// Script, library and host-bound modules share one interface id, extensions and value items
// another; plain and activation modules fall to the default. A new kind would silently get the
// plain interface.
const IID& InterfaceOf(ModuleKind kind) {
    switch (kind) {
        case ModuleKind::Script:
        case ModuleKind::Library:
        case ModuleKind::HostBound: return IID_ScriptModuleInterface;
        case ModuleKind::ObjectExtension:
        case ModuleKind::ValueItem: return IID_ExtensionModuleInterface;
        default: return IID_PlainModuleInterface;
    }
}

// Counts variables as content too, so an extension that only declares variables still reports
// compiled code.
bool HoldsAnything(const ModuleInstance* m) { return m->compiledCode || m->scopes.chainHead || m->variables.count; }

}  // namespace

// ---- the object ------------------------------------------------------------------------------

namespace {
// The list holds no references: a module enters it in its constructor and leaves it in its
// destructor, so each link points to a living module.
ModuleInstance* g_modules = nullptr;  // the newest first
}  // namespace

// The count starts at 1, and this reference belongs to whoever called the create function: those
// functions return the public part without adding another. Both interface parts point back to the
// module and share its one count.
ModuleInstance::ModuleInstance(ModuleKind k, const ModuleOperations* ops, ReferenceList* ownerProject, bool selfFlag)
    : ModuleCore{}, kind(k) {
    operations = ops;
    references = 1;
    // A null owner means the current project. The pointer is not counted, which is why
    // ForgetOwningProject has to clear it when a project goes.
    owner = ownerProject ? ownerProject : CurrentProject();
    InitModuleCoreData(this, selfFlag ? kModuleSelfFlag : 0);
    publicPart.module = this;
    dispatch.module = this;
    nextModule = g_modules;
    if (g_modules) g_modules->previousModule = this;
    g_modules = this;
}

ModuleInstance::~ModuleInstance() {
    // Without a predecessor this module is the head of the list, so the head moves on instead.
    if (previousModule) previousModule->nextModule = nextModule;
    else g_modules = nextModule;
    if (nextModule) nextModule->previousModule = previousModule;
    // Detaching has to come before the core data is freed, because it compares the running
    // module's scopes with this module's table and restores the activation's head.
    Detach(this);
    FreeModuleCoreData(this);
    FreeRuntimeBlock(declarationBlock);
    // A library module's context is this same text, so the context is not freed separately.
    FreeCountedText(libraryName);
    ClearValue(&value);
    if (atObject) atObject->Release();
    if (self) self->Release();
}

// Clears the owner in every living module that has this one, since they hold it as a plain
// pointer. Those modules stay usable as objects but have no project from then on.
void ForgetOwningProject(const ReferenceList* project) {
    for (ModuleInstance* m = g_modules; m; m = m->nextModule)
        if (m->owner == project) m->owner = nullptr;
}

uint32_t ModuleInstance::release() {
    // A count of 1 is the last reference. The module is gone after the delete, so 0 is returned as
    // a constant and no member is read.
    if (references < 2) {
        delete this;
        return 0;
    }
    return --references;
}

// ---- the public interface -------------------------------------------------------------------

HRESULT ModulePublicPart::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The kind-specific id is accepted only for the module's own kind, so a script module refuses
    // the plain interface. All accepted ids share this part's address, and IUnknown is among them,
    // which gives a client one identity for the module.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ModuleItemInterface) || IsEqualIID(iid, InterfaceOf(module->kind)))
        *out = this;
    else if (module->isScriptModule() && (IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_EngineObjectInterface)))
        *out = static_cast<EngineObjectInterface*>(&module->dispatch);
    if (!*out) return E_NOINTERFACE;
    module->addRef();
    return S_OK;
}
ULONG ModulePublicPart::AddRef() { return module->addRef(); }
ULONG ModulePublicPart::Release() { return module->release(); }

void ModulePublicPart::SetContext(void* context) {
    // A library's context is its own name text, set once when it is created; a new pointer here
    // would break that tie. ClearContext leaves the library alone without an error instead.
    if (module->kind == ModuleKind::Library) RaiseError(kRowNotSupported);
    // The pointer is stored as given and never freed by the module, so the text or object behind
    // it must live as long as it is set.
    module->context = context;
}
void* ModulePublicPart::GetContext() { return module->context; }
void ModulePublicPart::ClearContext() {
    if (module->kind != ModuleKind::Library) module->context = nullptr;
}

IUnknown* ModulePublicPart::Compile(const CountedText* source, uint32_t mode) {
    // A value item holds no code. Compiling it gives null, loading reports 1 and saving gives size
    // 0, none of them raising an error.
    if (module->kind == ModuleKind::ValueItem) return nullptr;
    return CompileModuleObject(module, source, mode);
}

int ModulePublicPart::LoadImage(const ModuleImageBuffer* buffer) {
    if (module->kind == ModuleKind::ValueItem) return 1;
    // A missing buffer is passed on as a null address with length 0.
    return LoadModuleImage(module, buffer ? buffer->data() : nullptr, buffer ? static_cast<uint32_t>(buffer->size()) : 0);
}

uint32_t ModulePublicPart::SaveImage(ModuleImageBuffer* buffer) {
    if (module->kind == ModuleKind::ValueItem) return 0;
    // The first pass has no target and only measures. With a null buffer that size is the whole
    // answer; otherwise the buffer is resized to it and a second pass writes, so the module must
    // not change between the two.
    const uint32_t size = SaveModuleImage(module, nullptr, 0);
    if (!buffer) return size;
    buffer->resize(size);
    return SaveModuleImage(module, buffer->data(), size);
}

// Only plain and activation modules give the real address. For the others a non-null answer just
// says that there is code: it is the address of one shared marker byte and must not be read as a
// record.
void* ModulePublicPart::CompiledCode() {
    switch (module->kind) {
        case ModuleKind::Plain:
        case ModuleKind::Activation: return module->compiledCode;
        case ModuleKind::ObjectExtension:
        case ModuleKind::ValueItem: return HoldsAnything(module) ? &g_codeMarker : nullptr;
        // A module made only of procedures has no main code but does have a scope chain, and it
        // counts as compiled as well.
        default: return module->compiledCode || module->scopes.chainHead ? &g_codeMarker : nullptr;
    }
}

// Kind 2: the item cursor over the module's code blocks; any other: the code-record cursor.
ItemCursor* ModulePublicPart::CreateCursor(uint32_t kind) { return NewModuleCursor(module, kind); }

void ModulePublicPart::SetName(const CountedText* name, BOOL owned) {
    // The name it holds already changes only its owner.
    if (module->name && module->name != name && (module->options.options & kModuleOwnsName))
        FreeCountedText(module->name);
    // The text itself is not copied. Without ownership the caller must keep it alive for as long
    // as the module names it.
    module->name = const_cast<CountedText*>(name);
    if (owned)
        module->options.options |= kModuleOwnsName;
    else
        module->options.options &= ~kModuleOwnsName;
}
const CountedText* ModulePublicPart::GetName() { return module->name; }

void* ModulePublicPart::GetOwnerProject() {
    if (module->kind == ModuleKind::ValueItem) return RootObjectTable();
    // An attached activation module belongs to the project of the running module. The call goes
    // through that module's public part, so stacked attachments are followed down to the module
    // beneath them.
    if (module->kind == ModuleKind::Activation && module->attachedModule)
        return module->attachedModule->operations->publicInterface(module->attachedModule)->GetOwnerProject();
    return module->owner;
}

ModuleObject* ModulePublicPart::GetImplementation() { return module; }

// Running is left to the executor's entries; the slot itself runs nothing.
int ModulePublicPart::Run() { return 0; }

int ModulePublicPart::LoadCodeRecord(const ModuleImageBuffer*) {
    // The buffer is ignored; what the call does is drop an extension's list of bound nodes.
    if (module->kind == ModuleKind::ObjectExtension) ForgetBoundList(module);
    return 0;
}
// Answers 0 and writes neither the buffer nor the word behind the last argument, so a caller must
// not rely on them being set.
uint32_t ModulePublicPart::SaveCodeRecords(ModuleImageBuffer*, uint32_t, uint32_t*) { return 0; }

// ---- create functions -----------------------------------------------------------------------

namespace {

// Out of memory is the class library's memory exception, as everywhere in the engine.
ModuleInstance* NewInstance(ModuleKind kind, const ModuleOperations* ops, ReferenceList* owner, bool selfFlag) {
    // The non-throwing form gives null on failure, which lets the next line raise the class
    // library's exception instead of std::bad_alloc.
    auto* m = new (std::nothrow) ModuleInstance(kind, ops, owner, selfFlag);
    if (!m) AfxThrowMemoryException();
    return m;
}

}  // namespace

ModuleItemInterface* NewScriptModule(void* context, bool selfFlag, ReferenceList* owner) {
    auto* m = NewInstance(ModuleKind::Script, &kScriptOperations, owner, selfFlag);
    // The context is kept as a plain pointer. ScriptDeclarationsToSave later reads it as a counted
    // text to fetch the module's block, so the caller has to keep it alive.
    m->context = context;
    return &m->publicPart;
}

ModuleItemInterface* NewLibraryModule(const CountedText* libraryName, bool selfFlag) {
    auto* m = NewInstance(ModuleKind::Library, &kLibraryOperations, CurrentProject(), selfFlag);
    try {
        // The module keeps its own copy of the name, so the caller may free the text it passed.
        m->libraryName = libraryName ? DuplicateCountedText(libraryName) : nullptr;
    } catch (...) {
        // Nobody else has the module yet, so giving up its single reference deletes it and takes
        // it off the module list before the error travels on.
        m->release();
        throw;
    }
    m->context = m->libraryName;
    return &m->publicPart;
}

ModuleItemInterface* NewHostBoundModule(void* context, EngineObjectInterface* self, ReferenceList* owner) {
    auto* m = NewInstance(ModuleKind::HostBound, &kHostBoundOperations, owner, false);
    m->context = context;
    m->self = self;
    // The destructor releases SELF, so the module needs a reference of its own. A null object is
    // allowed, and the lookups through SELF then answer 0.
    if (self) self->AddRef();
    return &m->publicPart;
}

ModuleItemInterface* NewObjectExtensionModule(EngineObjectInterface* extended, uint32_t value, ReferenceList* owner) {
    auto* m = NewInstance(ModuleKind::ObjectExtension, &kExtensionOperations, owner, false);
    m->self = extended;
    // This reference keeps the extended object alive for as long as the extension exists, so the
    // lookups can hand it out without counting.
    if (extended) extended->AddRef();
    m->word = value;
    return &m->publicPart;
}

ModuleItemInterface* NewValueItem() {
    // A value item belongs to the root object table whatever project is current. Its value starts
    // as nil and is cleared by the destructor.
    auto* m = NewInstance(ModuleKind::ValueItem, &kValueItemOperations, RootObjectTable(), false);
    m->value.tag = kTagNil;
    return &m->publicPart;
}

PlainModuleInterface* NewPlainModule(bool selfFlag, ReferenceList* owner) {
    auto* m = NewInstance(ModuleKind::Plain, &kPlainOperations, owner, selfFlag);
    return &m->publicPart;
}

// The new module is detached and answers for itself: its forwarding starts only once the attach
// slot or setActivationModule has given it a target.
PlainModuleInterface* NewActivationModule() {
    auto* m = NewInstance(ModuleKind::Activation, &kActivationOperations, CurrentProject(), false);
    return &m->publicPart;
}

// The answer carries a reference from QueryInterface that the caller must release. A null item and
// a module kind without a dispatch part both give null.
EngineObjectInterface* ModuleDispatchPart(ModuleItemInterface* item) {
    EngineObjectInterface* part = nullptr;
    if (item && SUCCEEDED(item->QueryInterface(IID_EngineObjectInterface, reinterpret_cast<void**>(&part)))) return part;
    return nullptr;
}
