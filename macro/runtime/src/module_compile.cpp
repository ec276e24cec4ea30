#include "macro/module_compile.h"

#include "macro/execution_state.h"
#include "macro/executor.h"
#include "macro/module_classes.h"
#include "runtime/error.h"

namespace {

// The compiler clears the current module when it ends; a compile made while a macro runs (a
// debugger's watch, text run from a macro) must leave the running macro its module.
struct KeepCurrentModule {
    void* module = g_execution.currentModule;
    ~KeepCurrentModule() { g_execution.currentModule = module; }
};

}  // namespace

void RefuseWhileModuleRuns(ModuleObject* module) {
    if (ModuleCodeRuns(module)) RaiseError(kRowNotSupported);
}

IUnknown* CompileModuleObject(ModuleObject* module, const CountedText* source, uint32_t mode) {
    if (!g_moduleCompiler) RaiseError(kErrCannotRun);
    RefuseWhileModuleRuns(module);
    KeepCurrentModule kept;
    return g_moduleCompiler(module, source, mode);
}
