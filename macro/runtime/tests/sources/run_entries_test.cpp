// The compile-and-run entries and the debugger support, driven as a debugger or an embedding
// application drives them: texts handed to the entries, breakpoints set through a plain
// module's operations, and a running macro looked at from a member it calls.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "code_objects_support.h"
#include "macro/breakpoints.h"
#include "macro/code_objects.h"
#include "macro/debugger.h"
#include "macro/executor.h"
#include "macro/macro_engine.h"
#include "macro/module_classes.h"
#include "macro/run_entries.h"
#include "macro/system_objects.h"
#include "runtime/name_hash.h"

namespace {

// A system object whose member LOOK runs the test's code while the macro that called it runs.
class Probe : public FakeEngineObject {
public:
    std::function<void(ArgumentFrame*)> look;
    int32_t STDMETHODCALLTYPE FindMember(const wchar_t* name) override { return Is(name) ? 0 : -1; }
    int32_t STDMETHODCALLTYPE FindMemberHashed(const wchar_t* name, uint32_t) override { return Is(name) ? 0 : -1; }
    int32_t STDMETHODCALLTYPE CheckMemberName(int32_t member, const wchar_t* name) override {
        return member == 0 && Is(name) ? 0 : -1;
    }
    Probe() {
        members[0] = [this](ArgumentFrame* frame, ValueCell*, uint32_t, void*) { look(frame); };
    }

private:
    static bool Is(const wchar_t* name) { return std::wstring(name) == L"LOOK"; }
};

class RunEntries : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        // The compiler knows the name as a system object's; the running code finds it in the
        // root object table.
        Text name(L"PROBE");
        project_->systemObjects()->RegisterFixed(name.text, &probe_);
        RootObjectTable()->AddItem(name.text, &probe_);
    }
    void TearDown() override {
        RootObjectTable()->RemoveItem(&probe_);
        ProjectTest::TearDown();
    }
    // Compiles the text into a plain module and runs its main block; LOOK runs `look` inside.
    void RunMacro(const wchar_t* source, std::function<void(ArgumentFrame*)> look, bool selfFlag = false) {
        probe_.look = std::move(look);
        PlainModuleInterface* module = NewPlainModule(selfFlag, CurrentProject());
        try {
            Compile(module, source, 0);
        } catch (CTvmException* e) {
            ADD_FAILURE() << "compile: row " << e->m_record.innerCode << " line " << e->m_record.line;
            ResetErrorState();
            module->Release();
            return;
        }
        module_ = module->GetImplementation();
        try {
            RunMainBlock(static_cast<const MainBlockRecord*>(module->CompiledCode()), module_);
        } catch (CTvmException* e) {
            ADD_FAILURE() << "row " << e->m_record.innerCode << " line " << e->m_record.line << ": "
                          << testing::PrintToString(std::wstring(e->m_record.message ? e->m_record.message : L""));
            ResetErrorState();
        }
        module->Release();
        module_ = nullptr;
    }
    uint32_t LineOf(const void* record) {
        uint32_t line = 0, column = 0;
        module_->operations->recordLineColumn(module_, record, &line, &column);
        return line;
    }
    Probe probe_;
    ModuleObject* module_ = nullptr;
};

// Compile errors reach the caller with their place; nothing the entry made stays behind, and
// the option words are as they were.
TEST_F(RunEntries, CompileErrorsArriveWithTheirPlaceAndLeaveNothing) {
    struct Case {
        std::function<int()> entry;
        uint32_t line, column;
    };
    Text module(L"%A = 1\n%B = (2\n");
    const Case cases[] = {
        {[&] { return RunModuleText(module.text, nullptr); }, 2, 8},
        {[&] { return RunModuleTextNoName(L"%A = 1\n%B = (2\n", nullptr); }, 2, 8},
        {[&] { return RunModuleTextNarrow("%A = 1\n%B = (2\n", nullptr); }, 2, 8},
        {[&] { return EvaluateText(L"1 +* 2", nullptr); }, 1, 4},
    };
    const RuntimeOptionWords before = GetOptionWords();
    for (const Case& c : cases) {
        const int32_t blocks = RuntimeLiveBlockCount();
        EXPECT_GT(RaisedRowKeep(c.entry), 0);
        EXPECT_EQ(PendingErrorRecord()->line, c.line);
        EXPECT_EQ(PendingErrorRecord()->column, c.column);
        ResetErrorState();
        EXPECT_EQ(RuntimeLiveBlockCount(), blocks);
        EXPECT_EQ(GetOptionWords().options, before.options);
    }
    // Texts that compile run to the run operation's answer.
    EXPECT_EQ(RunModuleText(Text(L"DECLARE VARIABLE R\nR = 1\n").text, nullptr), 0);
    EXPECT_EQ(EvaluateText(L"2 * 21", nullptr), 0);
}

// A narrow text is read as code page 932: the error's column counts the Japanese name as the
// two characters it is.
TEST_F(RunEntries, NarrowTextIsReadAsCodePage932) {
    const char narrow[] = "%\x82\xa0\x82\xa2 = (\n";  // "%あい = ("
    EXPECT_GT(RaisedRowKeep([&] { RunModuleTextNarrow(narrow, nullptr); }), 0);
    const uint32_t column = PendingErrorRecord()->column;
    ResetErrorState();
    EXPECT_GT(RaisedRowKeep([&] { RunModuleTextNoName(L"%あい = (\n", nullptr); }), 0);
    EXPECT_EQ(PendingErrorRecord()->column, column);
    ResetErrorState();
}

TEST_F(RunEntries, EntriesIntoTheRunningMacroNeedOneAndCompileNothingWithout) {
    // The texts do not even parse: row 22 comes first.
    EXPECT_EQ(RaisedRow([] { EvaluateInActivation(L"1 +* 2", nullptr); }), 22);
    EXPECT_EQ(RaisedRow([] { ExecuteInActivation(Text(L"%A = (\n").text); }), 22);
}

constexpr const wchar_t* kMacro =
    L"FUNCTION INNER(X, Y)\n"
    L"DECLARE STATIC VARIABLE S\n"
    L"%L = X * 10\n"
    L"PROBE.LOOK(1)\n"
    L"INNER = %L\n"
    L"END FUNCTION\n"
    L"DECLARE VARIABLE R\n"
    L"%M = 5\n"
    L"R = INNER(3, 4)\n";

TEST_F(RunEntries, TheRunningActivationCanBeLookedAt) {
    bool looked = false;
    RunMacro(kMacro, [&](ArgumentFrame*) {
        looked = true;
        Activation* inner = CurrentActivation();
        ASSERT_NE(inner, nullptr);
        const ActivationOperations* ops = OperationsOf(inner);
        ASSERT_EQ(ops, &g_activationOperations);
        EXPECT_EQ(ops->self(inner), inner);
        EXPECT_EQ(std::wstring(ops->procedureName(inner)->units), L"INNER");
        EXPECT_EQ(ops->module(inner), module_);
        EXPECT_EQ(ops->resultCell(inner), inner->result);
        EXPECT_EQ(Listed(ops->parameters(inner), 2), L"Y=4;X=3;");
        EXPECT_EQ(Listed(ops->locals(inner), 1), L"L=30;");
        EXPECT_EQ(Listed(ops->statics(inner), 1), L"S=;");
        EXPECT_EQ(LineOf(ops->currentRecord(inner)), 4u);
        // The module's own enumerators: its variables, and a procedure's statics by name.
        EXPECT_EQ(Listed(module_->operations->newVariableEnumerator(module_), 1), L"R=;");
        Text name(L"INNER");
        EXPECT_EQ(Listed(module_->operations->newStaticEnumerator(module_, NameHash(name.text->units), name.text), 1),
                  L"S=;");

        Activation* main = ops->caller(inner);
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(ops->procedureName(main), nullptr);
        EXPECT_EQ(Listed(ops->locals(main), 1), L"M=5;");
        VariableEnumerator* none = ops->statics(main);
        EXPECT_EQ(none, EmptyVariableEnumerator());
        EXPECT_EQ(Listed(none, 0), L"");
        EXPECT_EQ(LineOf(ops->currentRecord(main)), 9u);
        EXPECT_EQ(ops->caller(main), nullptr);
    });
    EXPECT_TRUE(looked);
}

TEST_F(RunEntries, SnippetsBindToTheRunningProceduresVariables) {
    RunMacro(kMacro, [&](ArgumentFrame*) {
        Activation* inner = CurrentActivation();
        void* head = inner->module;
        const int32_t blocks = RuntimeLiveBlockCount();
        EXPECT_EQ(EvaluateInActivation(L"%L + %X * %Y & %S", nullptr), 0);
        EXPECT_EQ(ExecuteInActivation(Text(L"%L = %L + %Y\n").text), 0);
        // An unknown name is row 115 with the name, and the activation is left as it was.
        EXPECT_EQ(RaisedRowKeep([] { EvaluateInActivation(L"%L + %NOSUCH", nullptr); }), 115);
        EXPECT_NE(std::wstring(PendingErrorRecord()->message).find(L"NOSUCH"), std::wstring::npos);
        ResetErrorState();
        EXPECT_EQ(RaisedRow([] { ExecuteInActivation(Text(L"%Q = 1\n").text); }), 115);
        EXPECT_EQ(inner->module, head);
        EXPECT_EQ(CurrentActivation(), inner);
        EXPECT_EQ(g_execution.currentModule, module_);
        EXPECT_EQ(RuntimeLiveBlockCount(), blocks);
        // Procedures of the statements join the running module only while they are attached (its
        // scope table keeps the room they took).
        EXPECT_EQ(ExecuteInActivation(Text(L"SUB HELPER\nEND SUB\n%L = 1\n").text), 0);
        Text helper(L"HELPER");
        EXPECT_EQ(module_->operations->findProcedure(module_, NameHash(helper.text->units), helper.text), nullptr);
    });
    EXPECT_EQ(probe_.calls, 1);
}

// With bit 4 of the debugger-activation byte, activations of nested text (SELF level 2) are
// hidden and a call's arguments from such text ask for a step.
TEST_F(RunEntries, NestedTextIsSkippedAndMarksArgumentSteps) {
    const uint8_t activation = g_engineSwitches.debuggerActivation;
    const uint32_t control = g_execution.controlWord;
    g_engineSwitches.debuggerActivation = 0x10;
    g_execution.controlWord = kControlReportArguments;
    RunMacro(
        kMacro,
        [&](ArgumentFrame*) {
            Activation* inner = CurrentActivation();
            EXPECT_EQ(ModuleSelfLevel(inner->module), 2u);
            EXPECT_EQ(OperationsOf(inner)->caller(inner), nullptr);
            EXPECT_EQ(OperationsOf(inner)->currentRecord(inner), nullptr);
        },
        true);
    EXPECT_EQ(probe_.calls, 1);
    EXPECT_EQ(g_execution.controlWord, kControlStepRequest);
    // A level-1 macro asks for nothing.
    g_execution.controlWord = kControlReportArguments;
    RunMacro(kMacro, [](ArgumentFrame*) {});
    EXPECT_EQ(g_execution.controlWord, kControlReportArguments);
    g_engineSwitches.debuggerActivation = activation;
    g_execution.controlWord = control;
}

TEST_F(RunEntries, TheFirstDebuggerObjectStays) {
    FakeEngineObject first, second;
    // A macro registers one through "MacroEngine", a system object of the root table.
    RunMacro(L"MACROENGINE.REGISTERDEBUGGEROBJECT(PROBE)\n", [](ArgumentFrame*) {});
    EXPECT_EQ(RegisteredDebugger(), &probe_);
    if (RegisteredDebugger() == &probe_) {
        g_engineSwitches.debugger = nullptr;
        probe_.Release();
    }
    // Through the engine object's member, which gets its argument as an owned object value.
    EngineObjectInterface* engine = RootObjectTable()->systemObjects()->LookupText(L"MacroEngine");
    ASSERT_NE(engine, nullptr);
    {
        ScopedValueFrame frame(1, 1);
        SetOwnedObject(frame.arg(0), &first);
        ScopedValue result;
        engine->CallMember(engine->FindMember(L"REGISTERDEBUGGEROBJECT"), nullptr, kCallMethod, frame.get(),
                           result.get());
    }
    engine->Release();
    EXPECT_EQ(RegisteredDebugger(), &first);
    EXPECT_EQ(DebuggerProject(), project_);
    EXPECT_EQ(first.refs, 2u);  // the test's and the debugger's, taken over from the argument

    // A second registration changes nothing, whoever owns the cell's reference.
    ValueCell borrowed{};
    borrowed.tag = kTagObject;
    borrowed.v.object = &second;
    RegisterDebuggerObject(&borrowed);
    ScopedValue owned;
    SetOwnedObject(owned.get(), &second);
    RegisterDebuggerObject(owned.get());
    EXPECT_EQ(RegisteredDebugger(), &first);
    EXPECT_EQ(owned.get()->v.object, &second);
    ClearValue(owned.get());
    EXPECT_EQ(second.refs, 1u);
    g_engineSwitches.debugger = nullptr;
    first.Release();

    // Without one registered: a cell that owns its reference hands it over, a borrowing one
    // gives a new one.
    SetOwnedObject(owned.get(), &second);
    RegisterDebuggerObject(owned.get());
    EXPECT_EQ(owned.get()->type(), kTypeNil);
    EXPECT_EQ(second.refs, 2u);
    g_engineSwitches.debugger = nullptr;
    second.Release();
    RegisterDebuggerObject(&borrowed);
    EXPECT_EQ(second.refs, 2u);
    g_engineSwitches.debugger = nullptr;
    second.Release();
}

// CURRENTDEBUGGER answers the registered object only once DEBUGGERACTIVATION has activated it.
TEST_F(RunEntries, TheDebuggerIsCurrentOnceActivated) {
    EngineObjectInterface* engine = RootObjectTable()->systemObjects()->LookupText(L"MacroEngine");
    ASSERT_NE(engine, nullptr);
    auto current = [&](ValueCell* result) {
        ScopedValueFrame none(0, 0);
        engine->CallMember(engine->FindMember(L"CURRENTDEBUGGER"), nullptr, kCallGet, none.get(), result);
    };
    auto activate = [&] {
        ScopedValueFrame frame(1, 1);
        frame.arg(0)->tag = kTagInt32;
        frame.arg(0)->v.i32 = 18;
        ScopedValue ignored;
        engine->CallMember(engine->FindMember(L"DEBUGGERACTIVATION"), nullptr, kCallPut, frame.get(), ignored.get());
    };
    const uint8_t activation = g_engineSwitches.debuggerActivation;
    ScopedValue result;
    activate();  // nothing registered: nothing to activate
    EXPECT_EQ(RaisedRow([&] { current(result.get()); }), 25);

    FakeEngineObject debugger;
    ValueCell borrowed{};
    borrowed.tag = kTagObject;
    borrowed.v.object = &debugger;
    RegisterDebuggerObject(&borrowed);
    EXPECT_EQ(RaisedRow([&] { current(result.get()); }), 25);  // registered, not yet active
    activate();
    current(result.get());
    EXPECT_EQ(result.get()->type(), kTypeObject);
    EXPECT_EQ(result.get()->v.object, &debugger);
    EXPECT_EQ(g_engineSwitches.debuggerActivation, 18);

    g_engineSwitches.debugger = nullptr;
    g_engineSwitches.debuggerActive = 0;
    g_engineSwitches.debuggerActivation = activation;
    debugger.Release();
    engine->Release();
}

// Breakpoints through a plain module's operations 5 and 6.
class Breakpoints : public ProjectTest {
protected:
    void SetUp() override {
        ProjectTest::SetUp();
        module_ = NewPlainModule(false, CurrentProject());
        impl_ = module_->GetImplementation();
    }
    void TearDown() override {
        module_->Release();
        ProjectTest::TearDown();
    }
    uint32_t StatementWord(uint32_t index) {
        const auto* s = static_cast<const uint8_t*>(module_->CompiledCode()) + sizeof(MainBlockRecord);
        for (uint32_t i = 0; i < index; ++i) s = NextInstruction(s);
        return *reinterpret_cast<const uint32_t*>(s);
    }
    int Set(uint32_t line, uint32_t mode) { return impl_->operations->setBreakpoint(impl_, line, mode); }
    PlainModuleInterface* module_ = nullptr;
    ModuleObject* impl_ = nullptr;
};

TEST_F(Breakpoints, LinesModesAndProcedures) {
    Compile(module_, L"%A = 1\n\n%B = 2\n", 0);
    // An empty line marks the last statement that starts before its end.
    EXPECT_EQ(Set(2, kBreakpointSet), 1);
    EXPECT_EQ(StatementWord(0) & 0xE0, kBreakpointBit);
    EXPECT_EQ(StatementWord(1) & 0xE0, 0u);
    EXPECT_EQ(Set(3, kBreakpointTemporary), 3);
    EXPECT_EQ(Set(3, kBreakpointClear), 3);
    EXPECT_EQ(StatementWord(1) & 0xE0, kTemporaryBreakpointBit);
    EXPECT_EQ(RaisedRow([&] { Set(1, 3); }), 66);
    EXPECT_EQ(RaisedRow([&] { Set(0, kBreakpointSet); }), 66);
    EXPECT_EQ(RaisedRow([&] { Set(5, kBreakpointSet); }), 66);

    Compile(module_, L"SUB P\n%X = 1\nEND SUB\nP\n", 0);
    Text p(L"P"), q(L"Q");
    EXPECT_EQ(impl_->operations->setProcedureBreakpoint(impl_, NameHash(p.text->units), p.text, kBreakpointSet), 1);
    EXPECT_EQ(impl_->operations->setProcedureBreakpoint(impl_, NameHash(q.text->units), q.text, kBreakpointSet), -1);
}

}  // namespace
