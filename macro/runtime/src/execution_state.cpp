// Engine-wide execution state and its save and restore around nested work.
#include "macro/execution_state.h"

#include "runtime/hooks.h"

// Holds the one global execution state and swaps parts of it around nested work. The full pair,
// SaveExecutionState and RestoreExecutionState, moves to another project with activation,
// execution word and trap chain emptied, then puts the old values back from the caller's record.
// The context pair covers activation, trap chain and with depth, and leaves the project alone.
EngineExecutionState g_execution = {};

namespace {

void NoProjectOperation(void*) {}

void ClearErrorRaiseWord() { g_execution.errorRaiseWord = 0; }

// The slot is constant-initialised, so this runs after it has its stand-in.
const bool g_handlerHookInstalled = [] {
    g_runtimeHooks.clearErrorHandlerWord = ClearErrorRaiseWord;
    return true;
}();

}  // namespace

ProjectStateHooks g_projectStateHooks = {NoProjectOperation, NoProjectOperation};

// Frames form a stack through previous_, so they must be destroyed in the reverse order of their
// construction.
TrapFrame::TrapFrame() : previous_(g_execution.trapChain) { g_execution.trapChain = this; }
TrapFrame::~TrapFrame() { g_execution.trapChain = previous_; }

void SaveExecutionState(ExecutionStateRecord* record, void* project) {
    record->project = g_execution.currentProject;
    record->activation = g_execution.currentActivation;
    record->executionWord = g_execution.executionWord;
    record->trapChain = g_execution.trapChain;
    // The outgoing project's counters are saved while it is still the current one; with no current
    // project there is nothing to save.
    if (g_execution.currentProject) g_projectStateHooks.saveProcessCounters(g_execution.currentProject);
    g_projectStateHooks.makeProjectCurrent(project);
    g_execution.currentProject = project;
    g_execution.currentActivation = nullptr;
    g_execution.executionWord = 0;
    g_execution.trapChain = nullptr;
}

void RestoreExecutionState(const ExecutionStateRecord* record) {
    g_execution.currentActivation = record->activation;
    g_execution.executionWord = record->executionWord;
    g_execution.trapChain = record->trapChain;
    // currentProject still names the nested project here, so its counters are saved before the
    // switch back overwrites it.
    if (g_execution.currentProject) g_projectStateHooks.saveProcessCounters(g_execution.currentProject);
    g_projectStateHooks.makeProjectCurrent(record->project);
    g_execution.currentProject = record->project;
}

void SaveExecutionContext(ExecutionContextRecord* record) {
    record->activation = g_execution.currentActivation;
    record->trapChain = g_execution.trapChain;
    record->withDepth = g_execution.withDepth;
}

void RestoreExecutionContext(const ExecutionContextRecord* record) {
    g_execution.currentActivation = record->activation;
    g_execution.trapChain = record->trapChain;
    g_execution.withDepth = record->withDepth;
}

void RequestStop() { g_execution.controlWord |= kControlStopRequest; }
