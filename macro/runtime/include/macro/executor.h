// The executor: compiled code records run. Expression records are evaluated through
// NodeKindTable (an evaluator takes a record and a nil result cell and answers the address after
// the whole expression), case items through CaseItemTable, designators through DesignatorTable;
// statement records are dispatched through StatementHandlerTable by the block run, which goes
// on at the record each handler answers until one answers none.
#pragma once

#include <cstdint>

#include "macro/code_records.h"
#include "macro/execution_state.h"
#include "macro/like_pattern.h"
#include "runtime/engine_object.h"
#include "runtime/value.h"
#include "runtime/value_stack.h"

struct ForeachState;

// One running procedure.
struct Activation {
    const void* operations;         // the debugger's inspection table (ActivationOperations)
    uint32_t localsBase;            // ValueStack index of the first local cell
    uint32_t argumentsBase;         // ValueStack index of the first argument cell
    uint32_t argumentCount;         // the caller's two words
    uint32_t argumentData;
    ValueCell* result;              // receives a function's result
    ForeachState* loops;            // the innermost running FOREACH of this activation
    const ScopeHeaderRecord* procedure;
    Activation* previous;
    const void* callerRecord;       // the current record when the call was made
    void* module;                   // the module that holds the procedure
    uint32_t one;
};

// A FOREACH loop's state, on the handler's stack while the loop runs.
struct ForeachState {
    ForeachState* previous;
    uint32_t position;              // the counter (arrays and objects)
    AssocElement* element;          // the current element of an associative array
    ValueCell collection;
    EngineEnumInterface* enumerator;
};

// One WITH statement's object.
struct WithEntry {
    WithEntry* previous;
    EngineObjectInterface* object;  // one reference held by the entry
    Activation* activation;
};

// The executor's part of the engine-wide state (the rest is g_execution).
struct ExecutorState {
    uint32_t pendingControl;        // PendingControl
    WithEntry* withChain;
    uint32_t activeRuns;            // block runs in progress ("is a macro running")
};
extern ExecutorState g_executor;

inline Activation* CurrentActivation() { return static_cast<Activation*>(g_execution.currentActivation); }

// Whether code of the module runs now: one of its procedures, or its main block, has an
// activation on the running chain, however far down. (Statements only attached to a running
// activation do not run their own code.)
struct ModuleObject;
bool ModuleCodeRuns(ModuleObject* module);

// The object of an extension record (kind 159): operation 0 releases it with the code,
// operation 1 evaluates it into a result.
struct CodeExtension {
    virtual void STDMETHODCALLTYPE Release() = 0;
    virtual void STDMETHODCALLTYPE Evaluate(ValueCell* result) = 0;
};

// Dispatch tables.
using NodeEvaluator = const uint8_t* (*)(const uint8_t* record, ValueCell* result);
using CaseItemHandler = const uint8_t* (*)(const uint8_t* item, ValueCell* selector);
using DesignatorHandler = EngineObjectInterface* (*)(const uint8_t* record, ValueCell* holder);
using StatementHandler = const uint8_t* (*)(const uint8_t* record);
extern const NodeEvaluator NodeKindTable[66];       // kinds 128-193 by kind & 0x7F
extern const CaseItemHandler CaseItemTable[13];     // kinds 194-206
extern const DesignatorHandler DesignatorTable[7];  // designator kinds 0-6
extern const StatementHandler StatementHandlerTable[30];

// Evaluates the expression record into the (nil) result; answers the address after it. The
// shared empty expression (kind 194 where an expression stands) is nil; any kind that is no
// expression raises row 1.
const uint8_t* EvaluateRecord(const uint8_t* record, ValueCell* result);

// Runs statements from `first` until a handler answers none (an end marker, STOP, an EXIT or
// CONTINUE that is left pending).
void RunBlock(const uint8_t* first);

// The designated object of a call or object record (kind at offset 4, data at offset 8). The
// object is answered without a new reference; `holder` keeps whatever owns it until the caller
// clears it.
EngineObjectInterface* DesignatedObject(const uint8_t* record, ValueCell* holder);

// Record walkers.
const uint8_t* SkipNode(const uint8_t* record);
uint32_t ListRecordSize(const uint8_t* record);
const uint8_t* EndOfListRecord(const uint8_t* record);
const uint8_t* NextRecordBySize(const uint8_t* record);
const uint8_t* ReleaseCodeRecord(uint8_t* record);
void ReleaseCodeRecords(uint8_t* newest, uint8_t* stop);

// Resolves the kind bits, then makes a borrowed pointer payload the cell's own.
void PrepareOperandValue(ValueCell* cell, uint32_t kindBits);

// Entries from outside the executor: a module's main block, and a bare expression's code (into
// a nil result). Each keeps the engine's execution state as it found it.
void RunMainBlock(const MainBlockRecord* block, void* module);
void EvaluateCode(const void* code, void* module, ValueCell* result);

// The index of the innermost running FOREACH of the current activation (row 21 without one).
void ForeachIndex(ValueCell* result);

// Evaluates one resize item's bounds and re-dimensions the array that the item's reference
// names (found through it before the bounds, and again after them); answers the next record.
const uint8_t* BuildArrayBounds(const uint8_t* item, ValueCell* reference);

// Makes the record current for error locations.
void SetCurrentRecord(const void* record);

inline uint32_t RecordKind(const uint8_t* record) {
    return RecordKindOf(*reinterpret_cast<const uint32_t*>(record));
}
inline uint32_t RecordWord(const uint8_t* record, uint32_t offset) {
    return *reinterpret_cast<const uint32_t*>(record + offset);
}
template <typename T>
inline const T* RecordAs(const uint8_t* record) {
    return reinterpret_cast<const T*>(record);
}
