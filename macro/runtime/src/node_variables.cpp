// Variable operands of the current activation and the module: copies of the cells (kinds
// 128-134) and references to them (135-141), literals and list constants.
#include "node_evaluators.h"

#include "macro/executor_hooks.h"
#include "macro/symbol_tables.h"
#include "runtime/error.h"

namespace {

// Readers below step 8 bytes past this record, which is its size with 4-byte pointers.
struct SlotRecord {
    uint32_t header;
    const uint32_t* entry;  // the symbol entry: its second word holds the number
};

uint32_t EntryNumber(Code record) { return RecordAs<SlotRecord>(record)->entry[1] & kNumberMask; }

// Raises instead of returning null, so the cell helpers below use the result unchecked.
Activation* RunningActivation() {
    Activation* activation = CurrentActivation();
    if (!activation) RaiseError(kErrInternal);
    return activation;
}

// The number is an offset from the activation's base on the value stack, so each call level
// reaches its own cells.
ValueCell* ParameterCell(uint32_t number) { return StackCell(RunningActivation()->argumentsBase + number); }
ValueCell* LocalCell(uint32_t number) { return StackCell(RunningActivation()->localsBase + number); }
ValueCell* StaticCell(uint32_t number) {
    ValueCell* cells = RunningActivation()->procedure->staticCells;
    if (!cells) RaiseError(kErrInternal);
    return cells + number;
}
// Depends on g_execution.currentModule, which EvaluateCaptured switches so that a captured
// expression reads the variables of its own module.
ValueCell* ModuleCell(uint32_t number) {
    return g_executorModuleHooks.variableCell(g_execution.currentModule, number);
}

// Typed slots: bits 0-27 the number, bits 28-30 the class.
ValueCell* TypedSlotCell(Code record) {
    // For example 0x30000005 gives number 5 and class 3, so ParameterCell(5). Bit 31 is masked
    // off.
    const uint32_t word = RecordAs<SlotRecord>(record)->entry[1];
    const uint32_t number = word & 0x0FFFFFFF;
    switch ((word >> 28) & 7) {
        case 2: return StaticCell(number);
        case 3: return ParameterCell(number);
        // Any class other than 2 and 3 is taken as a local.
        default: return LocalCell(number);
    }
}

// The copy is shallow, so a shared payload stays borrowed from the variable; an operator that must
// keep it while other code runs calls HoldOwnPayload first.
Code CopyOf(ValueCell* cell, Code record, ValueCell* result) {
    CopyValueShallow(result, cell);
    return record + 8;
}
Code ReferenceTo(ValueCell* cell, Code record, ValueCell* result) {
    InitReferenceValue(result, cell);
    return record + 8;
}

}  // namespace

Code EvalParameter(Code r, ValueCell* out) { return CopyOf(ParameterCell(EntryNumber(r)), r, out); }
Code EvalLocal(Code r, ValueCell* out) { return CopyOf(LocalCell(EntryNumber(r)), r, out); }
Code EvalStatic(Code r, ValueCell* out) { return CopyOf(StaticCell(EntryNumber(r)), r, out); }
Code EvalModuleVariable(Code r, ValueCell* out) { return CopyOf(ModuleCell(EntryNumber(r)), r, out); }
Code EvalTypedSlot(Code r, ValueCell* out) { return CopyOf(TypedSlotCell(r), r, out); }
// The result record is a bare 4-byte header without a symbol entry, hence the shorter step.
Code EvalResult(Code r, ValueCell* out) {
    CopyValueShallow(out, RunningActivation()->result);
    return r + 4;
}

// A parameter that already holds a reference passes that reference on, marked as passed on.
Code EvalParameterRef(Code r, ValueCell* out) {
    ValueCell* cell = ParameterCell(EntryNumber(r));
    if (cell->type() == kTypeReference) {
        CopyValueShallow(out, cell);
        // The mark goes on the copy in out; the parameter's own cell keeps its words.
        out->v.words[2] |= 1;
        return r + 8;
    }
    return ReferenceTo(cell, r, out);
}
Code EvalLocalRef(Code r, ValueCell* out) { return ReferenceTo(LocalCell(EntryNumber(r)), r, out); }
Code EvalStaticRef(Code r, ValueCell* out) { return ReferenceTo(StaticCell(EntryNumber(r)), r, out); }
Code EvalModuleVariableRef(Code r, ValueCell* out) { return ReferenceTo(ModuleCell(EntryNumber(r)), r, out); }
Code EvalTypedSlotRef(Code r, ValueCell* out) { return ReferenceTo(TypedSlotCell(r), r, out); }
Code EvalResultRef(Code r, ValueCell* out) {
    InitReferenceValue(out, RunningActivation()->result);
    return r + 4;
}

// Finds the cell a read record would copy, without evaluating it. AfterPlainExpression inspects
// its tag to decide whether the read can run code, and takes null as "not plain".
const ValueCell* ReadRecordCell(Code r) {
    const uint32_t kind = RecordWord(r, 0) & 0xFF;
    if (kind < kExParameter || kind > kExModuleVariableTyped || kind == kExResult) return nullptr;
    // Tested here because RunningActivation would raise during what is only a look ahead.
    if (!CurrentActivation()) return nullptr;
    switch (kind) {
        case kExParameter: return ParameterCell(EntryNumber(r));
        case kExLocal: return LocalCell(EntryNumber(r));
        // StaticCell raises when there is no block of statics; null makes the caller hold its
        // operand instead.
        case kExStatic: return RunningActivation()->procedure->staticCells ? StaticCell(EntryNumber(r)) : nullptr;
        case kExModuleVariable:
        case kExModuleVariableTyped: return ModuleCell(EntryNumber(r));
        default: return TypedSlotCell(r);
    }
}

Code EvalLiteral(Code r, ValueCell* out) {
    CopyValueShallow(out, &RecordAs<LiteralRecord>(r)->value);
    return r + sizeof(LiteralRecord);
}

// The record carries just a number, looked up among the current module's constants, so the right
// module must be current.
Code EvalListConstant(Code r, ValueCell* out) {
    CopyValueShallow(out, g_executorModuleHooks.constantCell(g_execution.currentModule,
                                                             RecordAs<ListConstantRecord>(r)->number));
    return r + 8;
}
