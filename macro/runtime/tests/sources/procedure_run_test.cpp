// Module procedures run with a frame their caller bound, as a script module's member call runs
// them: their options, arguments and errors, and what is left of the engine's state afterwards.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "compiled_source_fixture.h"
#include "macro/executor.h"
#include "macro/procedure_run.h"

namespace {

// Compiles short script texts into modules and runs single procedures of them through
// RunModuleProcedure, then checks the result cell, the error raised and the engine's global state.
// Tests that need only a value or a row number go through Compile and then Run. Those that inspect
// the error record bind the frame themselves, catch the exception and clear the pending error
// before going on. Execution state, option words and the value stack are shared by the whole
// process, so what one run leaves behind could disturb the next.
class ModuleProcedures : public CompiledSourceTest {
protected:
    static void Compile(TestModule& module, const wchar_t* text) { CompileInto(module, text); }

    // Runs the procedure over integer arguments; answers the row raised (0 for none).
    static uint32_t Run(TestModule& module, const wchar_t* name, std::initializer_list<int32_t> arguments,
                        ValueCell* result) {
        // A missing name only records a failure here; the null header still goes on to
        // RunModuleProcedure, which refuses it with row 1.
        const void* header = Procedure(module, name);
        EXPECT_NE(header, nullptr) << "no procedure " << testing::PrintToString(std::wstring(name));
        // The frame gets exactly as many cells as there are arguments, with no padding to the
        // parameter count, so a short call such as DIVIDE with {1} reaches the engine short.
        ScopedValueFrame frame(static_cast<uint32_t>(arguments.size()));
        uint32_t i = 0;
        for (int32_t value : arguments) {
            ValueCell* cell = frame.get()->arg(i++);
            cell->tag = kTagInt32;
            cell->v.i32 = value;
        }
        return RowRaisedBy([&] { RunModuleProcedure(&module, header, frame.get(), result); });
    }
};

TEST_F(ModuleProcedures, AFunctionAnswersThroughTheResultCell) {
    TestModule module;
    Compile(module,
            L"FUNCTION SUM(A, B)\nSUM = A + B\nEND FUNCTION\n"
            L"FUNCTION TOTAL(N)\nDECLARE VARIABLE I, S\nS = 0\nFOR I = 1 TO N\nS = S + I\nNEXT\nTOTAL = S\n"
            L"END FUNCTION\n"
            L"FUNCTION TWICE_TOTAL(N)\nTWICE_TOTAL = SUM(TOTAL(N), TOTAL(N))\nEND FUNCTION\n");
    // TOTAL(0) covers a FOR loop whose end lies below its start: the body is skipped and S stays
    // 0. TWICE_TOTAL(10) adds 55 and 55. The lower-case "sum" must find the same procedure as
    // "SUM".
    const struct {
        const wchar_t* name;
        std::initializer_list<int32_t> arguments;
        int32_t expected;
    } cases[] = {
        {L"SUM", {20, 22}, 42},
        {L"sum", {-1, 1}, 0},
        {L"TOTAL", {100}, 5050},
        {L"TOTAL", {0}, 0},
        {L"TWICE_TOTAL", {10}, 110},  // calls of the module's other procedures by name
    };
    for (const auto& c : cases) {
        // A fresh cell for each case keeps an earlier answer from passing as this one's.
        ScopedValue result;
        ASSERT_EQ(Run(module, c.name, c.arguments, result.get()), 0u);
        EXPECT_EQ(result.cell.type(), kTypeInt32);
        EXPECT_EQ(ValueToInt32(result.get()), c.expected) << testing::PrintToString(std::wstring(c.name));
    }
    EXPECT_EQ(g_execution.currentActivation, nullptr);
    EXPECT_EQ(g_execution.currentModule, nullptr);
    EXPECT_EQ(g_executor.activeRuns, 0u);
}

// A static keeps its value from one run to the next, and the value goes with the module: the
// fixture counts the blocks left once the module is gone.
TEST_F(ModuleProcedures, AStaticsValueLastsAcrossRunsAndGoesWithTheModule) {
    TestModule module;
    Compile(module,
            L"FUNCTION MORE(N)\nDECLARE STATIC VARIABLE S\nS = S & \"ab\" & N\nMORE = S\nEND FUNCTION\n");
    for (const wchar_t* expected : {L"ab1", L"ab1ab2"}) {
        ScopedValue result;
        // The fourth character picks the argument: in "ab1" it is the terminating zero, so N is 1;
        // in "ab1ab2" it is 'a', so N is 2. The second run appends "ab2" to the "ab1" kept from
        // the first.
        ASSERT_EQ(Run(module, L"MORE", {expected[3] ? 2 : 1}, result.get()), 0u);
        // This has to stop the test on a mismatch, because the next line reads the cell as a
        // string.
        ASSERT_EQ(result.cell.type(), kTypeString);
        EXPECT_EQ(std::wstring(result.cell.v.text->units), expected);
    }
}

TEST_F(ModuleProcedures, TheModulesOptionsHoldForTheRunOnly) {
    TestModule based;
    Compile(based, L"OPTION BASE 1\nFUNCTION PICK(X)\nPICK = {10, 20, 30}(X)\nEND FUNCTION\n");
    RuntimeOptionWords outside = GetOptionWords();
    // The caller's base bit is cleared first so that it differs from the module's. Under base 0,
    // PICK(1) would give 20 instead of 10.
    outside.options &= ~kOptionBase1;
    SetOptionWords(&outside);

    ScopedValue result;
    ASSERT_EQ(Run(based, L"PICK", {1}, result.get()), 0u);
    EXPECT_EQ(ValueToInt32(result.get()), 10) << "the module's OPTION BASE 1 is in force";
    EXPECT_EQ(GetOptionWords().options, outside.options) << "and the caller's options come back";

    ScopedValue failed;
    // Index 0 lies below the module's base of 1 and raises row 107.
    EXPECT_EQ(Run(based, L"PICK", {0}, failed.get()), 107u);
    EXPECT_EQ(GetOptionWords().options, outside.options) << "also after an error";
}

TEST_F(ModuleProcedures, ErrorsLeaveTheEngineAsTheyFoundIt) {
    TestModule module;
    Compile(module,
            L"FUNCTION DIVIDE(A, B)\nDIVIDE = A DIV B\nEND FUNCTION\n"
            L"FUNCTION DEEP(N)\nDEEP = DEEP(N + 1)\nEND FUNCTION\n");
    // Taken once before the loop, so a slot leaked by any case also shows in the cases after it.
    const uint32_t top = TheValueStack()->top;
    const struct {
        const wchar_t* name;
        std::initializer_list<int32_t> arguments;
        uint32_t row;
    } cases[] = {
        {L"DIVIDE", {1, 0}, 47},
        {L"DIVIDE", {1}, 76},  // fewer arguments than parameters
        {L"DEEP", {1}, 3},
        {L"DIVIDE", {84, 2}, 0},  // the stack guard is armed again after the overflow
    };
    // The order of the cases matters: the plain division has to come after DEEP, whose endless
    // recursion ends in row 3.
    for (const auto& c : cases) {
        ScopedValue result;
        EXPECT_EQ(Run(module, c.name, c.arguments, result.get()), c.row)
            << testing::PrintToString(std::wstring(c.name));
        EXPECT_EQ(TheValueStack()->top, top);
        EXPECT_EQ(g_execution.currentActivation, nullptr);
        EXPECT_EQ(g_executor.activeRuns, 0u);
    }
}

TEST_F(ModuleProcedures, AnErrorNamesTheLineOfTheProcedure) {
    TestModule module;
    Compile(module, L"FUNCTION SUM(A, B)\nSUM = 0\nSUM = A DIV B\nEND FUNCTION\n");
    ScopedValue result;
    const void* header = Procedure(module, L"SUM");
    // The frame is bound by hand because Run hands back only the row, while this test needs the
    // whole error record.
    ScopedValueFrame frame(2);
    for (ValueCell* cell : {frame.get()->arg(0), frame.get()->arg(1)}) {
        cell->tag = kTagInt32;
        // A becomes 1 and B becomes 0, so the division on the text's third line fails.
        cell->v.i32 = cell == frame.get()->arg(0) ? 1 : 0;
    }
    try {
        RunModuleProcedure(&module, header, frame.get(), result.get());
        ADD_FAILURE() << "no error";
    } catch (CTvmException* e) {
        EXPECT_EQ(e->m_record.innerCode, 47u);
        EXPECT_EQ(e->m_record.raisedLine, 3u);
        ASSERT_NE(e->m_record.raisedMacroName, nullptr);
        EXPECT_STREQ(e->m_record.raisedMacroName->units, L"SUM");
        // Catching the exception does not end the error state; the pending error has to be cleared
        // separately.
        ClearPendingError();
    }
}

// An object member that the procedure calls, which fails with one of the class library's
// exceptions instead of a script error.
class ThrowingMember : public FakeEngineObject {
public:
    // The indexes must match the numbers that Number gives out. The exceptions are thrown as
    // pointers, the class library's convention, so only a handler for a pointer type can catch
    // them by type.
    ThrowingMember() {
        members[1] = [](ArgumentFrame*, ValueCell*, uint32_t, void*) { throw new CNotSupportedException; };
        members[2] = [](ArgumentFrame*, ValueCell*, uint32_t, void*) { throw new COleException(E_ACCESSDENIED); };
    }
    // All three lookups go through this one mapping, so they agree on a member's number; -1 means
    // no such member.
    static int32_t Number(const wchar_t* name) {
        const std::wstring n(name);
        return n == L"UNSUPPORTED" ? 1 : n == L"DENIED" ? 2 : -1;
    }
    int32_t STDMETHODCALLTYPE FindMember(const wchar_t* name) override { return Number(name); }
    int32_t STDMETHODCALLTYPE FindMemberHashed(const wchar_t* name, uint32_t) override { return Number(name); }
    int32_t STDMETHODCALLTYPE CheckMemberName(int32_t member, const wchar_t* name) override {
        return Number(name) == member ? 0 : -1;
    }
};

TEST_F(ModuleProcedures, ClassLibraryExceptionsBecomeTheScriptError) {
    TestModule module;
    Compile(module,
            L"FUNCTION CALLS(O)\nCALLS = O.UNSUPPORTED()\nEND FUNCTION\n"
            L"FUNCTION DENIES(O)\nDENIES = O.DENIED()\nEND FUNCTION\n");
    ThrowingMember object;
    // A zero in row or code means that field is not checked for the case.
    const struct {
        const wchar_t* name;
        uint32_t row;
        HRESULT code;
    } cases[] = {
        {L"CALLS", 5, 0},
        {L"DENIES", 0, E_ACCESSDENIED},
    };
    for (const auto& c : cases) {
        // Frame and result live inside the loop body, so their references are gone before the
        // count is checked after the loop.
        ScopedValueFrame frame(1);
        SetOwnedObject(frame.get()->arg(0), &object);
        ScopedValue result;
        try {
            RunModuleProcedure(&module, Procedure(module, c.name), frame.get(), result.get());
            ADD_FAILURE() << "no error";
        } catch (CTvmException* e) {
            if (c.row) EXPECT_EQ(e->m_record.innerCode, c.row);
            if (c.code) EXPECT_EQ(e->m_record.code, c.code);
            EXPECT_TRUE(IsErrorPending());
            ClearPendingError();
        } catch (...) {
            // An exception that was not translated ends up here as a test failure, and the
            // remaining cases still run.
            ADD_FAILURE() << "a class-library exception left the run";
        }
    }
    // Only the reference the object started with may remain, although both calls were left by an
    // exception.
    EXPECT_EQ(object.refs, 1u);
}

TEST_F(ModuleProcedures, WhatIsNoProcedureIsRefused) {
    TestModule module;
    Compile(module, L"DECLARE VARIABLE R\nR = 1\n");
    ScopedValue result;
    // With no arguments, the refusal cannot come from an argument count.
    ScopedValueFrame frame(0);
    EXPECT_EQ(RowRaisedBy([&] { RunModuleProcedure(&module, module.compiledCode, frame.get(), result.get()); }), 1u)
        << "a main block is no procedure";
    EXPECT_EQ(RowRaisedBy([&] { RunModuleProcedure(&module, nullptr, frame.get(), result.get()); }), 1u);
}

}  // namespace
