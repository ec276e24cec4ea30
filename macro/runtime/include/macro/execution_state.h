// Engine-wide execution state: one set per process, used by one thread at a time and never
// locked. Compiling, guarded evaluation and calls into another module save what they change
// and put it back.
#pragma once

#include <cstdint>

// Bits of the execution-control word.
enum : uint32_t {
    kControlReportArguments = 1u << 2,  // the argument binder reports each argument position
    kControlStopRequest = 1u << 5,
    kControlStepRequest = 0x100,        // the debugger's step request
};

// One frame of the trap chain: pushed by an object's construction, popped by its destruction,
// so the chain is restored also when an error passes through.
class TrapFrame {
public:
    TrapFrame();
    ~TrapFrame();
    TrapFrame(const TrapFrame&) = delete;
    TrapFrame& operator=(const TrapFrame&) = delete;
    TrapFrame* previous() const { return previous_; }

private:
    TrapFrame* previous_;
};

struct EngineExecutionState {
    void* currentProject;
    void* currentActivation;
    void* currentModule;
    const void* currentRecord;   // the record being run (error locations)
    uint32_t executionWord;      // the further word saved with the activation
    TrapFrame* trapChain;
    uint32_t withDepth;
    uint32_t controlWord;        // execution-control word
    uint32_t errorRaiseWord;     // the error-handler word, cleared with the pending error
};
extern EngineExecutionState g_execution;

// What SaveExecutionState keeps.
struct ExecutionStateRecord {
    void* project;
    void* activation;
    uint32_t executionWord;
    TrapFrame* trapChain;
};

// What a caller keeps for RestoreExecutionContext.
struct ExecutionContextRecord {
    void* activation;
    TrapFrame* trapChain;
    uint32_t withDepth;
};

// The project operations that the module objects provide (they do nothing until set).
struct ProjectStateHooks {
    void (*saveProcessCounters)(void* project);
    void (*makeProjectCurrent)(void* project);
};
extern ProjectStateHooks g_projectStateHooks;

// Stores the four items, lets the current project save its counters, makes `project` current,
// then clears the current activation, the further execution word and the trap chain.
void SaveExecutionState(ExecutionStateRecord* record, void* project);
void RestoreExecutionState(const ExecutionStateRecord* record);
void SaveExecutionContext(ExecutionContextRecord* record);
void RestoreExecutionContext(const ExecutionContextRecord* record);
void RequestStop();
