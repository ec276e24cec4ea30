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

// Base of the executor tests. SetUp opens a main block in the emitter, the helpers append records
// to it, and Finish closes the block and hands it to the module; Run and Evaluate call Finish
// themselves. All emitting has to happen before Finish, because it destroys the emitter. Offsets
// returned by the emitting helpers count from the start of the current block.
class ExecutorTest : public RuntimeTest {
public:
    void SetUp() override {
        RuntimeTest::SetUp();
        // The module hooks and option words are global. They are saved before the module is made
        // and put back in TearDown, so a test may change them.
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
        // A test that never ran its code still has a live emitter. Finishing here destroys it and
        // gives the code to the module, which is deleted next.
        if (!taken_) Finish();
        delete module_;
        g_executorModuleHooks = moduleHooks_;
        SetOptionWords(&options_);
        // An EXIT or CONTINUE left pending by a failed test must not steer the next one.
        g_executor.pendingControl = 0;
        RuntimeTest::TearDown();
    }

public:
    // ---- Emitting (prefix order: a record, then its operands).
    uint32_t Here() { return SegmentEnd(&em_); }
    // The size is in bytes and includes the header word, so a record of 4 has no words of its own.
    // Every record gets the next position number. The return value is an offset, which Set turns
    // into an address at each write.
    uint32_t Record(uint32_t kind, uint32_t size) { return EmitInstruction(&em_, kind, ++position_, size); }
    void Set(uint32_t record, uint32_t offset, uint32_t word) {
        *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(InstructionAt(&em_, record)) + offset) = word;
    }
    // A record's word is 32 bits wide, so a pointer fits into it whole only where pointers are 32
    // bits too.
    void SetPointer(uint32_t record, uint32_t offset, const void* pointer) {
        Set(record, offset, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)));
    }
    // The distance from a record to what comes next, into its word at `offset`.
    void SetEnd(uint32_t record, uint32_t offset = 4) { Set(record, offset, Here() - record); }

    // The cell is assigned as it is: an array it refers to stays with the caller and has to live
    // as long as the code is used.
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
    // The text is copied into the emitter's arena, so the temporary one can be freed at once.
    void Str(const wchar_t* text) {
        ValueCell c{kTagStaticString};
        CountedText* t = CountedTextFromWide(text);
        c.v.text = const_cast<CountedText*>(CopyTextToArena(&em_.arena, t));
        FreeCountedText(t);
        Literal(c);
    }
    void Nil() { Literal(ValueCell{kTagNil}); }
    // Leaving out right emits a unary operator. No operand count is stored; the kind alone says
    // how many expressions follow.
    void Op(uint32_t kind, Emit left, Emit right = nullptr) {
        Record(kind, 4);
        left();
        if (right) right();
    }
    // Unlike Op, the record has a word with the distance past both operands, which can only be
    // written once they are emitted.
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
    // The top bit of the number is not part of the index, so it is masked off: 0x80000002 gives
    // cell 2.
    ValueCell* Cell(VariableEntry* v) { return &module_->variableCells[v->number & 0x7FFFFFFF]; }

    // Statements.
    void Assign(VariableEntry* target, Emit value) {
        // The value comes before the target in the code, and the target is a reference record, not
        // a read of the variable.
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

    // Closes the main block's segment; procedures may follow.
    const MainBlockRecord* CloseMain() {
        // Procedure and Finish both call this, so a second call must return the block already
        // closed.
        if (main_) return main_;
        EndMarker();
        // The main block's own record is at offset 0 and has its length at 28. The end marker is
        // emitted first so that the length covers it.
        SetEnd(0, 28);
        main_ = static_cast<const MainBlockRecord*>(InsertBlockByLine(&em_));
        return main_;
    }
    // A procedure of n parameters (flag bytes as given) whose body `body` emits.
    const ScopeHeaderRecord* Procedure(const wchar_t* name, uint16_t parameters, std::initializer_list<uint8_t> flags,
                                       Emit body) {
        // A procedure is a block of its own, so the main block is closed first, and nothing can be
        // added to it afterwards.
        CloseMain();
        const uint32_t n = static_cast<uint32_t>(flags.size());
        const uint32_t header = EmitScopeHeader(&em_, ++position_, Name(name), n);
        auto* scope = RecordOf<ScopeHeaderRecord>(&em_, header);
        scope->parameterCount = parameters;
        uint32_t i = 0;
        for (uint8_t f : flags) scope->parameterFlags()[i++] = f;
        body();
        EndMarker();
        SetEnd(header, 28);
        return static_cast<const ScopeHeaderRecord*>(InsertBlockByLine(&em_));
    }
    NameRecord* Name(const wchar_t* name) {
        CountedText* text = CountedTextFromWide(name);
        NameRecord* record = FindOrAddSymbolText(em_.names, &em_.arena, text);
        FreeCountedText(text);
        return record;
    }
    // A call by name with its arguments.
    void Call(const wchar_t* name, std::initializer_list<Emit> arguments) {
        const uint32_t n = static_cast<uint32_t>(arguments.size());
        const uint32_t r = EmitListNode(&em_, ++position_, n);
        SetPointer(r, 20, Name(name));
        uint32_t i = 0;
        for (const Emit& argument : arguments) {
            // A call's distances are measured from r + 24, not from r. Argument i has its word at
            // 36 + 4 * i, so the second is at 40, written just before the argument is emitted. The
            // end distance at 28 follows the last argument.
            Set(r, 36 + 4 * i++, Here() - (r + 24));
            argument();
        }
        Set(r, 28, Here() - (r + 24));
    }
    // Parameter i of the running procedure, and the procedure's result as a target.
    void Parameter(uint32_t i) {
        // The record points into parameterEntries_, so the entry must live as long as the code,
        // and i must stay below 8.
        parameterEntries_[i][1] = i;
        SetPointer(Record(kExParameter, 8), 4, parameterEntries_[i]);
    }
    void AssignResult(Emit value) {
        const uint32_t r = Record(kStAssign, 8);
        value();
        Record(kExResultRef, 4);
        SetEnd(r);
    }

    // Hands the code to the module.
    const MainBlockRecord* Finish() {
        if (taken_) return main_;
        CloseMain();
        // The chain word goes along with the code and has to be read before the emitter is
        // destroyed.
        module_->operations->takeCode(module_, const_cast<MainBlockRecord*>(main_), em_.chainWord);
        DestroyCodeEmitter(&em_);
        taken_ = true;
        return main_;
    }
    void Run() { RunMainBlock(Finish(), module_); }
    // Evaluates the one expression emitted after the main block's header.
    void Evaluate(ValueCell* result) {
        const MainBlockRecord* block = Finish();
        // The expression starts right behind the block's header, so it must be the first thing a
        // test emits.
        EvaluateCode(reinterpret_cast<const uint8_t*>(block) + sizeof(MainBlockRecord), module_, result);
    }

    CodeEmitter em_{};
    TestModule* module_ = nullptr;
    ExecutorModuleHooks moduleHooks_{};
    RuntimeOptionWords options_{};
    uint32_t position_ = 0;
    bool taken_ = false;
    const MainBlockRecord* main_ = nullptr;
    uint32_t parameterEntries_[8][2] = {};
};
