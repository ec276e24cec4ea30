/*
 * Gives errors raised during compilation a line and column in the source. Installing it puts two
 * functions in front of the runtime's error hooks and keeps the earlier ones, which still answer
 * whenever no compile position is set. While an emitter is active with a position of 0 or more,
 * the runtime is told that a macro is running, and the position is looked up in the current
 * module's line table.
 */
#include "macro/compile_location.h"

#include "macro/execution_state.h"
#include "macro/code_emitter.h"
#include "macro/module_core.h"
#include "runtime/error.h"
#include "runtime/hooks.h"

namespace {

bool (*g_previousIsRunning)() = nullptr;
void (*g_previousRecordLocation)(ErrorRecord*) = nullptr;

bool RunningOrCompiling() { return IsLocatingCompileErrors() || g_previousIsRunning(); }

void RecordCompileLocation(ErrorRecord* record) {
    if (!IsLocatingCompileErrors()) {
        g_previousRecordLocation(record);
        return;
    }
    g_errorOffsetOverride = {true, g_currentSourcePosition};
    uint32_t line = 1;
    uint32_t column = 1;
    auto* module = static_cast<ModuleObject*>(g_execution.currentModule);
    if (module) {
        if (const ModuleLineTable* table = module->operations->lineTable(module)) {
            LocateSourcePosition(table->offsets, table->count, static_cast<uint32_t>(g_currentSourcePosition), &line,
                                 &column);
            if (line == 0) line = column = 1;
        }
    }
    StoreErrorLocation(record, line, column, nullptr, nullptr, 0);
}

}  // namespace

bool IsLocatingCompileErrors() { return g_currentEmitter && g_currentSourcePosition >= 0; }

void InstallCompileErrorLocation() {
    // A second installation would save these functions as their own predecessors and make them
    // call themselves without end.
    if (g_runtimeHooks.recordErrorLocation == RecordCompileLocation) return;
    g_previousIsRunning = g_runtimeHooks.isMacroRunning;
    g_previousRecordLocation = g_runtimeHooks.recordErrorLocation;
    g_runtimeHooks.isMacroRunning = RunningOrCompiling;
    g_runtimeHooks.recordErrorLocation = RecordCompileLocation;
}
