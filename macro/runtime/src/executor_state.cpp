// The executor's engine-wide state, the default module slots, and the error location of the
// running record.
#include "macro/executor.h"
#include "macro/executor_hooks.h"
#include "macro/module_core.h"
#include "macro/runtime_options.h"
#include "macro/symbol_tables.h"

#include "runtime/com_values.h"
#include "runtime/error.h"
#include "runtime/hooks.h"

ExecutorState g_executor = {};

namespace {

// The module slots default to the module family's own operations.
const ModuleOperations* Ops(void* module) { return static_cast<ModuleObject*>(module)->operations; }

ValueCell* ModuleVariableCell(void* module, uint32_t number) {
    ValueCell* cell = module ? Ops(module)->variableCell(static_cast<ModuleObject*>(module), number) : nullptr;
    if (!cell) RaiseError(kErrInternal);
    return cell;
}
ValueCell* ModuleConstantCell(void* module, uint32_t number) {
    ValueCell* cell = module ? Ops(module)->constantCell(static_cast<ModuleObject*>(module), number) : nullptr;
    if (!cell) RaiseError(kErrInternal);
    return cell;
}
bool ModuleProcedure(void* module, const LookupName* name, const ScopeHeaderRecord** header, void** owner) {
    if (!module) return false;
    const ProcedureEntry* entry = Ops(module)->findProcedure(static_cast<ModuleObject*>(module), name->hash, name->normalised);
    if (!entry || !entry->procedure) return false;
    *header = static_cast<const ScopeHeaderRecord*>(entry->procedure);
    *owner = (*header)->module;
    return true;
}
// A lookup slot (17-20) of the module's table.
intptr_t AskLookup(void* module, uint32_t slot, const LookupName* name, void* out) {
    if (!module) return 0;
    const ModuleLookup lookup = Ops(module)->lookups[slot];
    return lookup ? lookup(static_cast<ModuleObject*>(module), name ? name->hash : 0, name ? name->normalised : nullptr,
                           out)
                  : 0;
}
// A lookup that answers an object and one of its members.
bool AskMemberLookup(void* module, uint32_t slot, const LookupName* name, EngineObjectInterface** object,
                     int32_t* member) {
    ModuleMemberTarget target{nullptr, -1};
    if (!AskLookup(module, slot, name, &target) || !target.object) return false;
    *object = target.object;
    *member = target.member;
    return true;
}
bool ExtendedMember(void* module, const LookupName* name, EngineObjectInterface** object, int32_t* member) {
    return AskMemberLookup(module, kLookupExtendedMember, name, object, member);
}
bool DefaultMethod(void* module, EngineObjectInterface** object, int32_t* member) {
    return AskMemberLookup(module, kLookupDefaultMethod, nullptr, object, member);
}
void ModuleBinding(void* module, uint32_t* words) {
    if (module) Ops(module)->addBoundNode(static_cast<ModuleObject*>(module), words);
}
void ModuleOptions(void* module) {
    if (!module) return;
    RuntimeOptionWords words = GetOptionWords();
    Ops(module)->loadOptions(static_cast<ModuleObject*>(module), &words);
    SetOptionWords(&words);
}
// The placeholder objects that stand for a plain or script module's SELF are no engine
// objects (their interface table ends before the member operations): code may not use them.
EngineObjectInterface* ModuleSelf(void* module) {
    if (!module) return nullptr;
    void* self = Ops(module)->selfObject(static_cast<ModuleObject*>(module));
    if (IsStaticStubObject(self)) return nullptr;
    return static_cast<EngineObjectInterface*>(self);
}
EngineObjectInterface* AtNameObject(void* module, const LookupName* name) {
    EngineObjectInterface* object = nullptr;
    return AskLookup(module, kLookupAtName, name, &object) ? object : nullptr;
}
bool NoTableObject(uint32_t, const LookupName*, uint32_t*, uint32_t*) { return false; }
bool NoTableMember(uint32_t, const LookupName*, uint32_t*, int32_t*, uint32_t*) { return false; }
EngineObjectInterface* NoIndexedObject(uint32_t, uint32_t, uint32_t) { return nullptr; }
EngineObjectInterface* NoScanObjects() { return nullptr; }

}  // namespace

ExecutorModuleHooks g_executorModuleHooks = {
    ModuleVariableCell, ModuleConstantCell, ModuleProcedure, ExtendedMember, DefaultMethod, ModuleBinding, ModuleOptions,
    ModuleSelf, AtNameObject,
    NoTableObject, NoTableMember, NoIndexedObject, NoScanObjects,
};

LookupName LookupNameOf(const NameRecord* name) { return {name->hash, &name->normalised}; }

void SetCurrentRecord(const void* record) { g_execution.currentRecord = record; }

namespace {

bool MacroRunning() { return g_executor.activeRuns > 0; }

// The object name of errors in a module: the name the module was given, if any.
const CountedText* ModuleName(void* module) {
    if (!module) return nullptr;
    ModuleItemInterface* item = Ops(module)->publicInterface(static_cast<ModuleObject*>(module));
    return item ? item->GetName() : nullptr;
}

// The argument list of a call record, or null for any other record.
const ArgumentListRecord* ArgumentsOf(const uint8_t* call) {
    switch (RecordKind(call)) {
        case kExCallName: return &RecordAs<NameCallRecord>(call)->arguments;
        case kExCallExternal: return &RecordAs<ExternalCallRecord>(call)->arguments;
        case kExCallComputed:
        case kExCallDefault:
        case kExCallDefaultTarget:
        case kExArgumentList: return RecordAs<ArgumentListRecord>(call);
        case kExCallMember:
        case kExCallObjectMember:
        case kExCallMemberTarget:
        case kExCallObjectMemberTarget:
            return RecordAs<ArgumentListRecord>(call + RecordAs<MemberCallRecord>(call)->listDistance);
        default: return nullptr;
    }
}

// The record of argument `position` (from 1) of a call, or null when the call has none there.
const void* CallArgument(const uint8_t* call, uint32_t position) {
    const ArgumentListRecord* list = ArgumentsOf(call);
    if (!list || position > list->count) return nullptr;
    return reinterpret_cast<const uint8_t*>(list) + list->distances()[position - 1];
}

// Line and column of the current record in the running module, the running procedure's name
// and the depth of the activation chain.
void LocateRunningRecord(ErrorRecord* record) {
    uint32_t line = 0, column = 0;
    const void* current = g_execution.currentRecord;
    Activation* activation = CurrentActivation();
    void* module = activation ? activation->module : g_execution.currentModule;
    // An error about one argument of a call points at that argument.
    if (current && record->argumentPosition && !record->argumentName)
        if (const void* argument = CallArgument(static_cast<const uint8_t*>(current), record->argumentPosition))
            current = argument;
    if (current) {
        const uint32_t position = RecordPositionOf(*static_cast<const uint32_t*>(current));
        if (position != kNoSourcePosition && module)
            Ops(module)->recordLineColumn(static_cast<ModuleObject*>(module), current, &line, &column);
    }
    const CountedText* macroName = nullptr;
    if (activation && activation->procedure && RecordKindOf(activation->procedure->header) == kStScopeHeader &&
        activation->procedure->name) {
        const NameRecord* name = activation->procedure->name;
        macroName = name->written ? name->written : &name->normalised;
    }
    uint32_t level = 0;
    for (Activation* a = activation; a; a = a->previous) ++level;
    StoreErrorLocation(record, line, column, ModuleName(module), macroName, level);
}

// A module's line table answers the compiler's and the loader's source offsets.
void LocateModuleOffset(ModuleLineSource* source, int32_t offset, uint32_t* line, uint32_t* column) {
    *line = 1;
    *column = 1;
    auto* module = reinterpret_cast<ModuleObject*>(source);
    const ModuleLineTable* table = module && offset >= 0 ? module->operations->lineTable(module) : nullptr;
    if (!table || !table->count) return;
    LocateSourcePosition(table->offsets, table->count, static_cast<uint32_t>(offset), line, column);
    if (*line == 0) *line = *column = 1;
}

struct InstallLocationHooks {
    InstallLocationHooks() {
        g_runtimeHooks.isMacroRunning = MacroRunning;
        g_runtimeHooks.recordErrorLocation = LocateRunningRecord;
        g_runtimeHooks.locateOffset = LocateModuleOffset;
        g_runtimeHooks.moduleObjectName = [](ModuleLineSource* source) { return ModuleName(source); };
    }
} g_installLocationHooks;

}  // namespace

void PrepareOperandValue(ValueCell* cell, uint32_t kindBits) {
    ResolveValueIfNeeded(cell, kindBits);
    if (IsSharedPointerPayload(cell->tag)) DuplicateValuePayload(cell);
}

bool ModuleCodeRuns(ModuleObject* module) {
    const Activation* running = CurrentActivation();
    if (!running) return false;
    const LabelTable* scopes = module->operations->scopeTable(module);
    const void* first = scopes ? scopes->chainHead : nullptr;
    // The module's code blocks are its procedures and its main block, one chain.
    for (const Activation* a = running; a; a = a->previous) {
        for (const void* block = first; block; block = static_cast<const MainBlockRecord*>(block)->nextSegment)
            if (block == a->procedure) return true;
    }
    return false;
}
