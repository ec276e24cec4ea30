// Compiled code built by hand through the code emitter into a test module, in the record
// layouts the code generator writes, and run through the executor's entries.
#pragma once

#include <functional>
#include <string>

#include "macro/code_emitter.h"
#include "macro/executor.h"
#include "macro/executor_hooks.h"
#include "macro/runtime_options.h"
#include "macro/test_module.h"
#include "runtime_test_support.h"

using Emit = std::function<void()>;

class ExecutorTest : public RuntimeTest {
public:
    void SetUp() override {
        RuntimeTest::SetUp();
        moduleHooks_ = g_executorModuleHooks;
        options_ = GetOptionWords();
        module_ = new TestModule;
        taken_ = false;
        main_ = nullptr;
        position_ = 0;
        InitCodeEmitter(&em_);
        module_->operations->resetForCompile(module_, &em_);
        BeginCodeBlock(&em_, kStMainBlock, 0, sizeof(MainBlockRecord));
    }
    void TearDown() override {
        if (!taken_) Finish();
        delete module_;
        g_executorModuleHooks = moduleHooks_;
        SetOptionWords(&options_);
        g_executor.pendingControl = 0;
        RuntimeTest::TearDown();
    }

public:
    // ---- Emitting (prefix order: a record, then its operands).
    uint32_t Here() { return SegmentEnd(&em_); }
    uint32_t Record(uint32_t kind, uint32_t size) { return EmitInstruction(&em_, kind, ++position_, size); }
    void Set(uint32_t record, uint32_t offset, uint32_t word) {
        *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(InstructionAt(&em_, record)) + offset) = word;
    }
    void SetPointer(uint32_t record, uint32_t offset, const void* pointer) {
        Set(record, offset, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)));
    }
    // The distance from a record to what comes next, into its word at `offset`.
    void SetEnd(uint32_t record, uint32_t offset = 4) { Set(record, offset, Here() - record); }

    void Literal(const ValueCell& value) {
        const uint32_t r = Record(kExLiteral, sizeof(LiteralRecord));
        RecordOf<LiteralRecord>(&em_, r)->value = value;
    }
    void Int(int32_t v) {
        ValueCell c{kTagInt32};
        c.v.i32 = v;
        Literal(c);
    }
    void Real(double v) {
        ValueCell c{kTagReal8};
        c.v.r8 = v;
        Literal(c);
    }
    void Str(const wchar_t* text) {
        ValueCell c{kTagStaticString};
        CountedText* t = CountedTextFromWide(text);
        c.v.text = const_cast<CountedText*>(CopyTextToArena(&em_.arena, t));
        FreeCountedText(t);
        Literal(c);
    }
    void Nil() { Literal(ValueCell{kTagNil}); }
    void Op(uint32_t kind, Emit left, Emit right = nullptr) {
        Record(kind, 4);
        left();
        if (right) right();
    }
    void ShortCircuit(uint32_t kind, Emit left, Emit right) {
        const uint32_t r = Record(kind, 8);
        left();
        right();
        SetEnd(r);
    }

    // Module variables.
    VariableEntry* Variable(const wchar_t* name) {
        CountedText* text = CountedTextFromWide(name);
        VariableEntry* entry = DeclareTableVariable(em_.variables, em_.names, &em_.arena, text, nullptr);
        FreeCountedText(text);
        return entry;
    }
    void Get(VariableEntry* v) { SetPointer(Record(kExModuleVariable, 8), 4, v); }
    void Ref(VariableEntry* v) { SetPointer(Record(kExModuleVariableRef, 8), 4, v); }
    ValueCell* Cell(VariableEntry* v) { return &module_->variableCells[v->number & 0x7FFFFFFF]; }

    // Statements.
    void Assign(VariableEntry* target, Emit value) {
        const uint32_t r = Record(kStAssign, 8);
        value();
        Ref(target);
        SetEnd(r);
    }
    void Control(uint32_t code) { Set(Record(kStControl, 8), 4, code); }
    void EndMarker() { Record(kStEndMarker, 4); }
    // v = v + 1
    void Increment(VariableEntry* v) {
        Assign(v, [&] { Op(kExAdd, [&] { Get(v); }, [&] { Int(1); }); });
    }

    // Closes the main block and hands the code to the module.
    const MainBlockRecord* Finish() {
        if (taken_) return main_;
        EndMarker();
        SetEnd(0, 28);
        void* segment = InsertBlockByLine(&em_);
        module_->operations->takeCode(module_, segment, em_.chainWord);
        DestroyCodeEmitter(&em_);
        taken_ = true;
        main_ = static_cast<const MainBlockRecord*>(segment);
        return main_;
    }
    void Run() { RunMainBlock(Finish(), module_); }
    // Evaluates the one expression emitted after the main block's header.
    void Evaluate(ValueCell* result) {
        const MainBlockRecord* block = Finish();
        EvaluateCode(reinterpret_cast<const uint8_t*>(block) + sizeof(MainBlockRecord), module_, result);
    }

    CodeEmitter em_{};
    TestModule* module_ = nullptr;
    ExecutorModuleHooks moduleHooks_{};
    RuntimeOptionWords options_{};
    uint32_t position_ = 0;
    bool taken_ = false;
    const MainBlockRecord* main_ = nullptr;
};
