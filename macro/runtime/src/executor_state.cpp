// The executor's engine-wide state, the default module slots, and the error location of the
// running record.
#include "macro/executor.h"
#include "macro/executor_hooks.h"
#include "macro/module_core.h"
#include "macro/runtime_options.h"
#include "macro/symbol_tables.h"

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
bool NoMember(void*, const LookupName*, EngineObjectInterface**, int32_t*) { return false; }
bool NoDefault(void*, EngineObjectInterface**, int32_t*) { return false; }
void ModuleBinding(void* module, uint32_t* words) {
    if (module) Ops(module)->addBoundNode(static_cast<ModuleObject*>(module), words);
}
void ModuleOptions(void* module) {
    if (!module) return;
    RuntimeOptionWords words = GetOptionWords();
    Ops(module)->loadOptions(static_cast<ModuleObject*>(module), &words);
    SetOptionWords(&words);
}
EngineObjectInterface* ModuleSelf(void* module) {
    return module ? static_cast<EngineObjectInterface*>(Ops(module)->selfObject(static_cast<ModuleObject*>(module)))
                  : nullptr;
}
EngineObjectInterface* NoAtName(void*, const LookupName*) { return nullptr; }
bool NoTableObject(uint32_t, const LookupName*, uint32_t*, uint32_t*) { return false; }
EngineObjectInterface* NoIndexedObject(uint32_t, uint32_t, uint32_t) { return nullptr; }
EngineObjectInterface* NoScanObjects() { return nullptr; }

}  // namespace

ExecutorModuleHooks g_executorModuleHooks = {
    ModuleVariableCell, ModuleConstantCell, ModuleProcedure, NoMember, NoDefault, ModuleBinding, ModuleOptions,
    ModuleSelf, NoAtName,
    NoTableObject, NoIndexedObject, NoScanObjects,
};

LookupName LookupNameOf(const NameRecord* name) { return {name->hash, &name->normalised}; }

void SetCurrentRecord(const void* record) { g_execution.currentRecord = record; }

namespace {

bool MacroRunning() { return g_executor.activeRuns > 0; }

// Line and column of the current record in the running module, the running procedure's name
// and the depth of the activation chain.
void LocateRunningRecord(ErrorRecord* record) {
    uint32_t line = 0, column = 0;
    const void* current = g_execution.currentRecord;
    Activation* activation = CurrentActivation();
    void* module = activation ? activation->module : g_execution.currentModule;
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
    StoreErrorLocation(record, line, column, nullptr, macroName, level);
}

struct InstallLocationHooks {
    InstallLocationHooks() {
        g_runtimeHooks.isMacroRunning = MacroRunning;
        g_runtimeHooks.recordErrorLocation = LocateRunningRecord;
    }
} g_installLocationHooks;

}  // namespace

void PrepareOperandValue(ValueCell* cell, uint32_t kindBits) {
    ResolveValueIfNeeded(cell, kindBits);
    if (IsSharedPointerPayload(cell->tag)) DuplicateValuePayload(cell);
}
