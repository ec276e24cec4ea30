// What compiled code asks of the module it runs in: members of an extended object, "@" names,
// the default method, and the names and lines that errors report.
#include <gtest/gtest.h>

#include <string>

#include "compiled_source_fixture.h"
#include "macro/executor.h"
#include "macro/macro_engine.h"
#include "runtime/hooks.h"

namespace {

// Member 1 (F) answers 10 x its argument (or 10 without one), under any name the lookups give
// it; member 2 (G) refuses its second argument as the engine's argument preparation does.
class Answering : public FakeEngineObject {
public:
    Answering() {
        members[1] = [](ArgumentFrame* frame, ValueCell* result, uint32_t, void*) {
            result->tag = kTagInt32;
            result->v.i32 = 10 * (frame->count ? ValueToInt32(frame->arg(0)) : 1);
        };
        // The global context is filled in before the raise because RaiseError leaves the method at
        // once. The 2 is the argument's number counted from one, and it is what later shows up as
        // argumentPosition in the record.
        members[2] = [](ArgumentFrame*, ValueCell*, uint32_t, void*) {
            g_argumentContext = ArgumentContext{nullptr, 2};
            RaiseError(kErrBadType);
        };
    }
    // Names match exactly, case included, and -1 stands for a name the object does not have.
    int32_t STDMETHODCALLTYPE FindMember(const wchar_t* name) override {
        const std::wstring n(name);
        return n == L"F" ? 1 : n == L"G" ? 2 : -1;
    }
    // The hash is ignored, so both ways of finding a member give the same numbers.
    int32_t STDMETHODCALLTYPE FindMemberHashed(const wchar_t* name, uint32_t) override { return FindMember(name); }
    // Answers 0 when the number still belongs to the name and -1 otherwise. An unknown name gives
    // -1 from FindMember, so it cannot pass for member 1 or 2.
    int32_t STDMETHODCALLTYPE CheckMemberName(int32_t member, const wchar_t* name) override {
        return FindMember(name) == member ? 0 : -1;
    }
};

// The lookups below are lambdas without captures, stored as plain function pointers, so they can
// reach the fixture's object only through a global. It is set for the length of one test.
Answering* g_object = nullptr;

bool Named(const CountedText* name, const wchar_t* text) { return name && std::wstring(name->units) == text; }

// A module whose lookups 17-19 answer the object: EXTRA as a member of its extended object,
// "@THING", and its default method.
class LookupModule : public TestModule {
public:
    // The shared table is copied and only three entries are replaced, so the other lookups behave
    // as in a plain TestModule and other modules are not affected.
    LookupModule() {
        table_ = *operations;
        table_.lookups[kLookupExtendedMember] = [](ModuleObject*, uint32_t, const CountedText* name, void* out) -> intptr_t {
            // Returning 0 means not found and leaves the out parameter unwritten; returning 1
            // promises that it is filled.
            if (!Named(name, L"EXTRA")) return 0;
            *static_cast<ModuleMemberTarget*>(out) = {g_object, 1};
            return 1;
        };
        // The name arrives without its "@". Only the object is answered here, not a member, so the
        // F in @THING.F(3) is still to be found on the object itself.
        table_.lookups[kLookupAtName] = [](ModuleObject*, uint32_t, const CountedText* name, void* out) -> intptr_t {
            if (!Named(name, L"THING")) return 0;
            *static_cast<EngineObjectInterface**>(out) = g_object;
            return 1;
        };
        // No name is compared: whatever object is set answers, always with member 1. DEFAULT(7)
        // therefore runs F's code and gives 70.
        table_.lookups[kLookupDefaultMethod] = [](ModuleObject*, uint32_t, const CountedText*, void* out) -> intptr_t {
            if (!g_object) return 0;
            *static_cast<ModuleMemberTarget*>(out) = {g_object, 1};
            return 1;
        };
        // Done last, once the entries are in place. The module points into its own member, so the
        // table lives exactly as long as the module does.
        operations = &table_;
    }

private:
    ModuleOperations table_;
};

class ModuleLookups : public CompiledSourceTest {
protected:
    void SetUp() override {
        CompiledSourceTest::SetUp();
        g_object = &object_;
    }
    void TearDown() override {
        // The object must have only its own reference left at the end. A higher count means that a
        // run kept a reference it took through one of the lookups.
        g_object = nullptr;
        CompiledSourceTest::TearDown();
        EXPECT_EQ(object_.refs, 1u);
    }

    // Compiles and runs the main block; answers the row raised (0 for none) and R's value.
    uint32_t Run(TestModule& module, const wchar_t* text, int32_t* r = nullptr) {
        CompileInto(module, text);
        try {
            RunMainBlock(static_cast<const MainBlockRecord*>(module.compiledCode), &module);
        } catch (CTvmException* e) {
            // The record is copied out of the exception first, since the tests look at its names
            // and positions after Run has returned. Clearing the pending error then lets the next
            // run of a loop start without it.
            record_ = e->m_record;
            ClearPendingError();
            return record_.innerCode;
        }
        // Reached only when nothing was raised. After an error the caller's variable keeps the
        // value it had.
        if (r) *r = IntegerVariable(module, L"R");
        return 0;
    }

    Answering object_;
    // Holds the record of the last run that failed; a run that succeeds does not reset it.
    ErrorRecord record_{};
};

TEST_F(ModuleLookups, CodeReachesWhatTheModuleLooksUp) {
    const struct {
        const wchar_t* source;
        int32_t r;
        uint32_t row;
    } cases[] = {
        {L"DECLARE VARIABLE R\nR = EXTRA(4)\n", 40, 0},
        {L"DECLARE VARIABLE R\nR = NOWHERE(4)\n", 0, 117},
        {L"DECLARE VARIABLE R\nR = @THING.F(3)\n", 30, 0},
        {L"DECLARE VARIABLE R\nR = @OTHER.F(3)\n", 0, 120},
        {L"DECLARE VARIABLE R\nR = DEFAULT(7)\n", 70, 0},
    };
    for (const auto& c : cases) {
        LookupModule module;
        // The starting value -1 differs from every expected result, so a run that never stored R
        // cannot look right. For the failing rows R is not compared.
        int32_t r = -1;
        EXPECT_EQ(Run(module, c.source, &r), c.row) << testing::PrintToString(std::wstring(c.source));
        if (!c.row) EXPECT_EQ(r, c.r) << testing::PrintToString(std::wstring(c.source));
    }
}

// The same sources as above, run on a module with the unchanged table. EXTRA fails with the same
// row as the unknown NOWHERE did, and @THING with the row of @OTHER.
TEST_F(ModuleLookups, WithoutThoseLookupsTheRowsOfMissingTargets) {
    const struct {
        const wchar_t* source;
        uint32_t row;
    } cases[] = {
        {L"DECLARE VARIABLE R\nR = EXTRA(4)\n", 117},
        {L"DECLARE VARIABLE R\nR = @THING.F(3)\n", 120},
        {L"DECLARE VARIABLE R\nR = DEFAULT(7)\n", 23},
    };
    for (const auto& c : cases) {
        TestModule module;
        EXPECT_EQ(Run(module, c.source), c.row) << testing::PrintToString(std::wstring(c.source));
    }
}

TEST_F(ModuleLookups, ErrorsNameTheModuleTheProcedureAndTheLine) {
    CountedText* name = CountedTextFromWide(L"Sheet1");
    TestModule module;
    module.publicInterface()->SetName(name, FALSE);
    ASSERT_EQ(Run(module, L"DECLARE VARIABLE R\nFUNCTION F(N)\nF = 1\nF = N DIV 0\nEND FUNCTION\nR = F(2)\n"), 47u);
    ASSERT_NE(record_.raisedObjectName, nullptr);
    EXPECT_STREQ(record_.raisedObjectName->units, L"Sheet1");
    ASSERT_NE(record_.raisedMacroName, nullptr);
    EXPECT_STREQ(record_.raisedMacroName->units, L"F");
    EXPECT_EQ(record_.raisedLine, 4u);
    FreeCountedText(name);
}

// A record's position has 24 bits: a procedure that starts past them has no place to name, and
// must not name one near the start of the text.
TEST_F(ModuleLookups, AnErrorPastTheLastPositionARecordHoldsNamesNoLine) {
    const std::wstring source = L"DECLARE VARIABLE R\nR = F(2)\n" + std::wstring(kNoSourcePosition, L' ') +
                                L"\nFUNCTION F(N)\nF = N DIV 0\nEND FUNCTION\n";
    TestModule module;
    ASSERT_EQ(Run(module, source.c_str()), 47u);
    ASSERT_NE(record_.raisedMacroName, nullptr);
    EXPECT_STREQ(record_.raisedMacroName->units, L"F");
    // Zero means that no place is known, as real lines and columns start at 1. The procedure's
    // name does not depend on the position and is still reported.
    EXPECT_EQ(record_.raisedLine, 0u);
    EXPECT_EQ(record_.raisedColumn, 0u);
}

TEST_F(ModuleLookups, AnErrorAboutOneArgumentPointsAtIt) {
    LookupModule module;
    ASSERT_EQ(Run(module, L"DECLARE VARIABLE R\nR = @THING.G(1, 22)\n"), 67u);
    EXPECT_EQ(record_.argumentPosition, 2u);
    EXPECT_EQ(record_.raisedLine, 2u);
    // In "R = @THING.G(1, 22)" the bracket is column 13, the 1 is column 14 and the comma column
    // 15, so 22 starts at column 17.
    EXPECT_EQ(record_.raisedColumn, 17u) << "the column of 22";
    // G wrote this global, so it is put back to empty for the tests that follow.
    g_argumentContext = ArgumentContext{};
}

// SCAN without a collection takes the one the engine's SCANOBJECTS object calls current.
TEST_F(ModuleLookups, ScanAsksTheEnginesScanObjects) {
    const wchar_t* scan = L"DECLARE VARIABLE R\nSCAN\nR = 1\nNEXT\n";
    ASSERT_EQ(g_engineSwitches.scanObjects, nullptr);
    TestModule without;
    EXPECT_EQ(Run(without, scan), 28u) << "no SCANOBJECTS";

    FakeEngineObject objects;
    g_engineSwitches.scanObjects = &objects;
    TestModule noCurrent;
    EXPECT_EQ(Run(noCurrent, scan), 112u) << "SCANOBJECTS without a current collection";
    // The role is mapped to a member number and the member is then called by that number; 7 is
    // arbitrary but must be the same in both places.
    objects.roles[kRoleCurrent] = 7;
    objects.members[7] = [](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
        result->tag = kTagInt32;
        result->v.i32 = 5;
    };
    TestModule current;
    EXPECT_EQ(Run(current, scan), 79u) << "its current collection must be an object";
    // Exactly one call over both runs: without the role nothing was called, and with it the member
    // was asked once.
    EXPECT_EQ(objects.calls, 1);
    // The object is a local of this test, so the global must not outlive it. The checks above are
    // EXPECTs, so a failed one still gets here.
    g_engineSwitches.scanObjects = nullptr;
}

TEST_F(ModuleLookups, OffsetsOfTheCompilerAndLoaderMapThroughTheModulesLineTable) {
    TestModule module;
    ASSERT_EQ(Run(module, L"DECLARE VARIABLE R\nR = 1\n\nR = 2\n"), 0u);
    const struct {
        int32_t offset;
        uint32_t line, column;
    } cases[] = {
        {0, 1, 1}, {19, 2, 1}, {22, 2, 4}, {25, 3, 1}, {26, 4, 1}, {28, 4, 3}, {-5, 1, 1},
    };
    for (const auto& c : cases) {
        uint32_t line = 0, column = 0;
        g_runtimeHooks.locateOffset(reinterpret_cast<ModuleLineSource*>(static_cast<ModuleObject*>(&module)), c.offset,
                                    &line, &column);
        EXPECT_EQ(line, c.line) << c.offset;
        EXPECT_EQ(column, c.column) << c.offset;
    }
    // The compiler's and the loader's errors: located there, named after the module.
    CountedText* name = CountedTextFromWide(L"Book1");
    module.publicInterface()->SetName(name, FALSE);
    try {
        RaiseErrorAtOffset(reinterpret_cast<ModuleLineSource*>(static_cast<ModuleObject*>(&module)), 22, nullptr,
                           L"m", E_FAIL, 0, 122, nullptr, 0, 0);
    } catch (CTvmException* e) {
        EXPECT_EQ(e->m_record.raisedLine, 2u);
        EXPECT_EQ(e->m_record.raisedColumn, 4u);
        ASSERT_NE(e->m_record.raisedObjectName, nullptr);
        EXPECT_STREQ(e->m_record.raisedObjectName->units, L"Book1");
        ResetErrorState();
    }
    // The name is taken off the module before its text is freed.
    module.publicInterface()->SetName(nullptr, FALSE);
    FreeCountedText(name);
    module.hasLineTable = false;
    uint32_t line = 0, column = 0;
    g_runtimeHooks.locateOffset(reinterpret_cast<ModuleLineSource*>(static_cast<ModuleObject*>(&module)), 27, &line,
                                &column);
    EXPECT_EQ(line, 1u) << "no line table: line 1, column 1";
}

}  // namespace
