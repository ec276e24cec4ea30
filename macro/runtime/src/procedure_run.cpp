// A module procedure run with a frame the caller bound: the member call of the script modules'
// dispatch part comes here.
#include "macro/procedure_run.h"

#include "call_binding.h"
#include "entry_scope.h"
#include "macro/runtime_options.h"
#include "runtime/error.h"

namespace {

// The option word, its companion and the current record, put back however the run ends.
struct SavedOptions {
    OptionState* state = SaveOptionState();
    ~SavedOptions() {
        RestoreRuntimeOptions(state);
        FreeOptionState(state);
    }
    SavedOptions() = default;
    SavedOptions(const SavedOptions&) = delete;
    SavedOptions& operator=(const SavedOptions&) = delete;
};

void LoadModuleOptions(ModuleObject* module) {
    RuntimeOptionWords words = GetOptionWords();
    module->operations->loadOptions(module, &words);
    SetOptionWords(&words);
}

}  // namespace

void RunModuleProcedure(ModuleObject* module, const void* scopeHeader, ValueFrame* arguments, ValueCell* result) {
    const auto* header = static_cast<const ScopeHeaderRecord*>(scopeHeader);
    if (!module || !header || RecordKindOf(header->header) != kStScopeHeader) RaiseError(kErrInternal);
    try {
        SavedOptions options;
        EntryScope scope;
        g_execution.currentModule = module;
        LoadModuleOptions(module);
        RunGuarded([&] { CallPreparedProcedure(header, arguments, result); });
    } catch (CException* e) {
        if (e == TheTvmException()) throw;
        // The class library's own exceptions (memory, files, OLE) reach the caller as the
        // script error they stand for.
        CaughtExceptionGuard foreign;
        foreign.exception = e;
        if (TranslateMfcException(e) != 0 && !IsErrorPending()) SetErrorByIndex(kErrInternal);
        RethrowPendingError();
    }
}
