// The block run: statement records dispatched through StatementHandlerTable until a handler
// answers none, the pending-control word is set, or the block's end is reached; the simple
// statements (assignments, calls, STOP, EXIT/CONTINUE/RESUME) and the entries from outside.
#include "statement_support.h"
#include "entry_scope.h"

#include "macro/debugger.h"
#include "macro/executor_hooks.h"
#include "runtime/array.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/fault.h"

// Handlers of the other statement files.
Code DoLoopHandler(Code record);
Code ForHandler(Code record);
Code ForeachHandler(Code record);
Code ScanHandler(Code record);
Code WithHandler(Code record);
Code TryHandler(Code record);
Code IfHandler(Code record);
Code SelectHandler(Code record);
Code RaiseHandler(Code record);
Code ResizeHandler(Code record);

namespace {

Code EndsBlock(Code) { return nullptr; }

Code CallStatement(Code record) {
    ScopedValue ignored;
    return EvaluateRecord(record + 4, ignored.get());
}

// S = S & E1 & ... & Ek, S an untyped variable that owns its text and each E a plain expression:
// the text grows in its own block. The evaluation copied S's text into a new block at each "&"
// and the store copied the result again, so a text built by "&" in a loop took time quadratic
// in its length. Nothing runs code between reading S and storing into it, so the result is the
// one the evaluation gives. False when the statement has another shape (the parts, if
// evaluated, ran no code).
bool AppendedInPlace(Code record, Code end) {
    if (RecordKind(record) != kStAssign) return false;
    // ((S & E1) & E2) ...: the concatenations down the left side, S's read, then E1 to Ek.
    Code left = record + 8;
    uint32_t parts = 0;
    for (; (RecordWord(left, 0) & 0xFF) == kExConcatenate; left += 4) ++parts;
    if (parts == 0) return false;
    // S: a plain read of a variable that owns its text.
    ValueCell* variable = const_cast<ValueCell*>(ReadRecordCell(left));
    if (!variable || variable->tag != kTagOwnedString) return false;
    const uint32_t kind = RecordWord(left, 0) & 0xFF;
    const Code first = left + InstructionSize(kind);
    Code target = first;
    for (uint32_t i = 0; i < parts && target && target < end; ++i) target = AfterPlainExpression(target);
    // One target: the reference to the variable the left side reads.
    if (!target || target + 8 != end || (RecordWord(target, 0) & 0xFF) != kind + (kExParameterRef - kExParameter) ||
        RecordWord(target, 4) != RecordWord(left, 4))
        return false;
    // Each part as the concatenation takes it: its text; a binary (or anything not plain) makes
    // the concatenation a binary one, which goes the long way.
    ScopedValueFrame texts(parts);
    uint64_t n = variable->v.text->count;
    Code next = first;
    for (uint32_t i = 0; i < parts; ++i) {
        ValueCell* part = texts.arg(i);
        next = EvaluateRecord(next, part);
        if (part->type() > kTypeString) return false;
        if (part->type() == kTypeString) {
            // A part may be S itself: its text is the block about to grow.
            if (part->v.text == variable->v.text) MakeValueOwned(part);
        } else {
            ScopedTextHolder text;
            GetValueText(part, text.get());
            ClearValue(part);
            MoveTextHolderToValue(part, text.get());
        }
        n += part->v.text->count - 1;
    }
    if (n > 0x3FFFFFFF) RaiseError(kErrOutOfMemory);
    if (n == variable->v.text->count) return true;
    // The text gets room ahead, so that a loop of appends copies it a few times in all; without
    // memory for that, the exact size. A failure leaves the variable its text. With the room
    // taken, the appends neither move the text nor fail.
    CountedText* grown = TryReserveCountedText(variable->v.text, static_cast<uint32_t>(n));
    if (!grown) grown = ReallocCountedText(variable->v.text, static_cast<uint32_t>(n));
    for (uint32_t i = 0; i < parts; ++i) {
        const CountedText* part = texts.arg(i)->v.text;
        grown = AppendToGrowingText(grown, part->units, part->count - 1);
    }
    variable->v.text = grown;
    return true;
}

// The value, then a store through each target in turn.
Code Assignment(Code record) {
    const Code end = record + RecordAs<EndRecord>(record)->end;
    if (AppendedInPlace(record, end)) return end;
    const uint32_t storeKind = RecordKind(record) == kStSetAssign ? kStoreObjectReference : kStoreValue;
    ScopedValue value;
    Code target = EvaluateRecord(record + 8, value.get());
    ResolveValueIfNeeded(value.get(), kResolveIndirect);
    while (target < end) {
        // A target's indexes may call code that assigns the variable the value was read from.
        HoldOperand(value.get(), target);
        ScopedValue reference;
        target = EvaluateRecord(target, reference.get());
        StoreThroughTarget(reference.get(), value.get(), storeKind);
    }
    return end;
}

Code SetPendingControl(Code record) {
    g_executor.pendingControl = RecordAs<ControlRecord>(record)->code;
    return record + sizeof(ControlRecord);
}

}  // namespace

const StatementHandler StatementHandlerTable[30] = {
    EndsBlock,     EndsBlock,     Assignment,    Assignment,   CallStatement,  // 0-4
    CallStatement, CallStatement, CallStatement, CallStatement,                // 5-8
    DoLoopHandler, DoLoopHandler, DoLoopHandler, DoLoopHandler, DoLoopHandler,  // 9-13
    ForHandler,    ForeachHandler, ScanHandler,  WithHandler,  TryHandler,     // 14-18
    IfHandler,     EndsBlock,     SelectHandler, EndsBlock,    RaiseHandler,   // 19-23
    SetPendingControl, ResizeHandler, EndsBlock, EndsBlock,    EndsBlock,      // 24-28
    EndsBlock,                                                                 // 29
};

void StoreThroughTarget(ValueCell* target, const ValueCell* value, uint32_t storeKind) {
    ScopedValue copy;
    CopyValueShallow(copy.get(), value);
    // The target keeps what it is given: a payload borrowed from elsewhere gets its own copy.
    MakeValueOwned(copy.get());
    copy.cell.link.storeKind = storeKind;
    g_elementStore[target->type()](target, copy.get());
}

bool ConditionHolds(Code condition) {
    ScopedValue value;
    EvaluateRecord(condition, value.get());
    return IsTrue(value.get()) != 0;
}

void RunStatements(Code record, Code limit) {
    while (record && record != limit) {
        // Bits 5-7 of a statement's kind byte are breakpoint marks.
        const uint32_t kind = RecordWord(record, 0) & 0x1F;
        if (kind >= 30) RaiseError(kErrInternal);
        SetCurrentRecord(record);
        record = StatementHandlerTable[kind](record);
        if (g_executor.pendingControl != kControlNone) return;
    }
}

void RunBlock(Code first) { RunStatements(first, nullptr); }


void RunMainBlock(const MainBlockRecord* block, void* module) {
    EntryScope scope;
    g_execution.currentModule = module;
    if (module) g_executorModuleHooks.loadOptions(module);
    RunGuarded([&] {
        // The main block runs as an activation of its own, so that its locals and statics and
        // ForeachIndex work as in a procedure.
        ValueStack* stack = TheValueStack();
        const uint32_t mark = stack->top;
        const DeclaredEntry* locals = block->lists.locals;
        const uint32_t count = locals ? (reinterpret_cast<const uint32_t*>(locals)[1] & 0x7FFFFFFF) + 1 : 0;
        Activation activation{};
        activation.operations = &g_activationOperations;
        activation.localsBase = ReserveCells(stack, count);
        activation.argumentsBase = stack->top;
        activation.procedure = reinterpret_cast<const ScopeHeaderRecord*>(block);
        activation.previous = CurrentActivation();
        activation.module = module;
        activation.one = 1;
        struct Pop {
            uint32_t mark;
            ~Pop() { PopValueStack(TheValueStack(), mark); }
        } pop{mark};
        ScopedValue result;
        activation.result = result.get();
        g_execution.currentActivation = &activation;
        RunBlock(reinterpret_cast<Code>(block) + sizeof(MainBlockRecord));
    });
}

void EvaluateCode(const void* code, void* module, ValueCell* result) {
    EntryScope scope;
    g_execution.currentModule = module;
    if (module) g_executorModuleHooks.loadOptions(module);
    RunGuarded([&] { EvaluateRecord(static_cast<Code>(code), result); });
}
