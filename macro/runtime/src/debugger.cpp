// Debugger support: binding snippets to the running macro, the registered debugger object, the
// argument-step mark and the inspection of activations.
#include "macro/debugger.h"

#include "call_binding.h"
#include "macro/code_objects.h"
#include "macro/executor.h"
#include "macro/macro_engine.h"
#include "macro/reference_list.h"
#include "macro/symbol_tables.h"
#include "runtime/array.h"
#include "runtime/error.h"

namespace {

// Makes the error pending first, so that the written name can be added to its message before it is
// thrown.
[[noreturn]] void RaiseWithName(uint32_t row, const NameRecord* name) {
    SetErrorByIndex(row);
    AppendErrorMessage(PendingErrorRecord(), WrittenName(name)->units);
    RethrowPendingError();
}

// A reference that declares a type must meet the same type; one that declares none takes it.
void TakeType(TypeSpec** reference, TypeSpec* found) {
    if (!*reference) {
        *reference = found;
        return;
    }
    // A found symbol without a type also fails against a reference that declares one.
    if (!found || CompareTypeSpec(found, *reference) != 0) RaiseError(kRowDeclaredTypeDiffers);
}

// The project that was current when the debugger was registered; it is set together with
// g_engineSwitches.debugger.
void* g_debuggerProject = nullptr;

constexpr uint8_t kDebugNestedSteps = 0x10;  // bit 4 of the debugger-activation byte

bool SkipsNested() { return (g_engineSwitches.debuggerActivation & kDebugNestedSteps) != 0; }

bool IsMainBlock(const Activation* a) { return RecordKindOf(a->procedure->header) == kStMainBlock; }
const DeclaredLists& ListsOf(const Activation* a) { return a->procedure->lists; }

ValueCell* ResultCell(Activation* a) { return a->result; }
VariableEnumerator* Parameters(Activation* a) {
    return NewStackVariableEnumerator(ListsOf(a).parameters, a->argumentsBase);
}
VariableEnumerator* Locals(Activation* a) { return NewStackVariableEnumerator(ListsOf(a).locals, a->localsBase); }
VariableEnumerator* Statics(Activation* a) {
    // The main block is given an empty enumerator, so callers need no test for null.
    if (IsMainBlock(a)) return EmptyVariableEnumerator();
    return NewStaticVariableEnumerator(ListsOf(a).statics, a->procedure->staticCells);
}
const CountedText* ProcedureName(Activation* a) {
    if (IsMainBlock(a) || !a->procedure->name) return nullptr;
    return WrittenName(a->procedure->name);
}
void* ModuleOf(Activation* a) { return a->module; }

// Activations of nested text (SELF level 2) are hidden from a debugger that asks so.
Activation* Caller(Activation* a) {
    // The direct caller may itself be nested text, so the walk goes on until a module of level 1
    // or lower, or the end of the chain.
    Activation* caller = a->previous;
    if (SkipsNested())
        while (caller && ModuleSelfLevel(caller->module) > 1) caller = caller->previous;
    return caller;
}

// An activation's current record: the running one's is the engine's; a caller's is the record
// from which the activation above it was called.
const void* RecordOf(const Activation* a) {
    const Activation* above = nullptr;
    // Walks from the newest activation towards the oldest and remembers the last one passed. If A
    // called B and B called C, asking for A stops with B, whose callerRecord is the place in A.
    // For C nothing is passed and the engine's current record is used.
    for (const Activation* run = CurrentActivation(); run && run != a; run = run->previous) above = run;
    return above ? above->callerRecord : g_execution.currentRecord;
}
// For a hidden activation this answers with the record of the nearest visible one below it, or
// null when there is none.
const void* CurrentRecord(Activation* a) {
    Activation* shown = a;
    if (SkipsNested())
        while (shown && ModuleSelfLevel(shown->module) > 1) shown = shown->previous;
    return shown ? RecordOf(shown) : nullptr;
}
Activation* Itself(Activation* a) { return a; }

void ReportArgument(const void*) { MarkNestedStep(); }

// The initialiser runs with the program's static initialisation, so the hook is set without any
// call to install it.
const bool g_stepHookBound = [] {
    g_callHooks.reportArgument = ReportArgument;
    return true;
}();

}  // namespace

// The entries are matched by position, so their order must follow the fields of
// ActivationOperations.
const ActivationOperations g_activationOperations = {
    ResultCell, Parameters, Locals, Statics, ProcedureName, ModuleOf, Caller, CurrentRecord, Itself,
};

// Ties the names a snippet declares as external to the variables of the running procedure. Locals
// are searched first, then statics, then parameters, so a local hides a static of the same name. A
// name in none of them raises an error that carries the name.
void BindModulePublics(const DeclaredLists* running, DeclaredEntry* external) {
    for (DeclaredEntry* entry = external; entry; entry = entry->next) {
        const NameRecord* name = entry->name;
        uint32_t slotClass = kSlotLocal;
        DeclaredEntry* found = FindListSymbol(running->locals, name->hash, &name->normalised);
        if (!found) {
            slotClass = kSlotStatic;
            found = FindListSymbol(running->statics, name->hash, &name->normalised);
        }
        if (!found) {
            slotClass = kSlotParameter;
            found = FindListSymbol(running->parameters, name->hash, &name->normalised);
        }
        if (!found) RaiseWithName(kRowNoLocalVariable, name);
        TakeType(&entry->spec, found->spec);
        const uint32_t number = (entry->number & kDeclaredBit) | (found->number & kNumberMask);
        // Bits 28 and 29 hold the slot class, so they are cleared before it is put in; a class of
        // 2 would give 0x20000000. The declared bit was taken from the reference, the number from
        // the variable found.
        entry->number = (number & ~0x30000000u) | (slotClass << 28);
    }
}

namespace {

// One body for table entries and list entries, which both have a name, a spec and a number. A null
// variable table acts as an empty one, so each reference then fails as not found.
template <typename Entry>
void BindReference(const VariableTable* variables, Entry* entry) {
    const VariableEntry* found = variables ? FindTableSymbol(variables, entry->name) : nullptr;
    if (!found) RaiseWithName(kRowExternalNotFound, entry->name);
    TakeType(&entry->spec, found->spec);
    entry->number = (entry->number & kDeclaredBit) | (found->number & kNumberMask);
}

}  // namespace

void BindVariableReferences(const VariableTable* variables, VariableTable* references) {
    if (!references) return;
    for (uint32_t i = 0; i < references->count; ++i) BindReference(variables, references->entries[i]);
}

void BindExternalList(const VariableTable* variables, DeclaredEntry* references) {
    for (DeclaredEntry* entry = references; entry; entry = entry->next) BindReference(variables, entry);
}

void RegisterDebuggerObject(ValueCell* object) {
    // The first registration stays for good as far as this function goes: a later call returns
    // before its argument is even checked.
    if (g_engineSwitches.debugger) return;
    if (!(object->tag & (kKindObject | kKindNamed)) || !object->v.object) RaiseError(kErrBadType);
    EngineObjectInterface* kept = object->v.object;
    if (object->tag & kFlagOwned) {
        // The cell's reference becomes the kept one.
        object->tag = kTagNil;
        object->v.object = nullptr;
    } else {
        // The caller's cell does not own the object here, so the debugger slot needs a reference
        // of its own.
        kept->AddRef();
    }
    g_engineSwitches.debugger = kept;
    g_debuggerProject = CurrentProject();
}

EngineObjectInterface* RegisteredDebugger() { return g_engineSwitches.debugger; }
void* DebuggerProject() { return g_debuggerProject; }

WithEntry* CurrentWithChain() { return g_executor.withChain; }

void MarkNestedStep() {
    Activation* running = CurrentActivation();
    // The step is requested only when nested text is being hidden and the running module is itself
    // nested; in other cases the control word stays as it is.
    if (SkipsNested() && running && ModuleSelfLevel(running->module) > 1) g_execution.controlWord = kControlStepRequest;
}
