// What every entry into the executor from outside keeps: the execution state it changes, the
// run count that says a macro is running, and the fault translation while it runs.
#pragma once

#include "macro/executor.h"
#include "runtime/error.h"
#include "runtime/fault.h"

// The activation, module, record, WITH chain and run count, put back when the entry ends.
struct EntryScope {
    EngineFaultScope faults;
    void* activation = g_execution.currentActivation;
    void* module = g_execution.currentModule;
    const void* record = g_execution.currentRecord;
    uint32_t withDepth = g_execution.withDepth;
    WithEntry* withChain = g_executor.withChain;
    EntryScope() { ++g_executor.activeRuns; }
    ~EntryScope() {
        --g_executor.activeRuns;
        g_execution.currentActivation = activation;
        g_execution.currentModule = module;
        g_execution.currentRecord = record;
        g_execution.withDepth = withDepth;
        g_executor.withChain = withChain;
        g_executor.pendingControl = kControlNone;
    }
    EntryScope(const EntryScope&) = delete;
    EntryScope& operator=(const EntryScope&) = delete;
};

// Runs the body; a stack overflow that passes re-arms the stack guard for the next run.
template <typename Body>
void RunGuarded(Body body) {
    try {
        body();
    } catch (CTvmException* e) {
        if (e->m_record.innerCode == kErrStackShortage) RearmStackGuard();
        throw;
    }
}
