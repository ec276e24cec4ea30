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

// The works under way, innermost first (each one's frame holds it).
ModuleWork* g_moduleWork = nullptr;
uint32_t g_moduleCodeEpoch = 0;

}  // namespace

bool ModuleWork::UnderWay(ModuleObject* module, bool anyKind) {
    for (const ModuleWork* w = g_moduleWork; w; w = w->outer_)
        if (w->module_ == module && (anyKind || w->kind_ == kBuilds)) return true;
    return false;
}

ModuleWork::ModuleWork(ModuleObject* module, Kind kind) : module_(module), kind_(kind), outer_(g_moduleWork) {
    if (UnderWay(module, kind == kBuilds)) RaiseError(kRowNotSupported);
    g_moduleWork = this;
}

ModuleWork::~ModuleWork() {
    g_moduleWork = outer_;
    if (kind_ == kBuilds) ++g_moduleCodeEpoch;
}

uint32_t ModuleCodeEpoch() { return g_moduleCodeEpoch & 0x3FFFFFFF; }

void ModuleWork::RefuseWhileBuilt(ModuleObject* module) {
    if (UnderWay(module, false)) RaiseError(kRowNotSupported);
}

void RefuseWhileModuleRuns(ModuleObject* module) {
    if (ModuleCodeRuns(module)) RaiseError(kRowNotSupported);
}

IUnknown* CompileModuleObject(ModuleObject* module, const CountedText* source, uint32_t mode) {
    if (!g_moduleCompiler) RaiseError(kErrCannotRun);
    RefuseWhileModuleRuns(module);
    KeepCurrentModule kept;
    return g_moduleCompiler(module, source, mode);
}
