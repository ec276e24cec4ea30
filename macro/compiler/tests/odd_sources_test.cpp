// Odd but well-formed sources, and damaged ones, that once crashed the compiler, lost part of
// the text or reported no place: each compiles as its words say or ends in a located row, and
// leaves no node or block behind.
#include <gtest/gtest.h>

#include <string>

#include "compiler/parse_tree.h"
#include "macro/executor.h"
#include "macro/test_module.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "compile_outcome.h"
#include "compiler_test_support.h"

namespace {

// Counts the nodes and runtime blocks of a test's compiles: none may be left.
class OddSources : public testing::Test {
protected:
    void SetUp() override {
        blocks_ = RuntimeLiveBlockCount();
        nodes_ = GetParseNodeCounters();
    }
    void TearDown() override {
        const ParseNodeCounters now = GetParseNodeCounters();
        EXPECT_EQ(now.allocated - nodes_.allocated, now.freed - nodes_.freed);
        EXPECT_EQ(RuntimeLiveBlockCount(), blocks_);
    }

private:
    int32_t blocks_ = 0;
    ParseNodeCounters nodes_{};
};

// The row the main block raises (0 when it runs through).
uint32_t RunRow(TestModule& module) {
    try {
        RunMainBlock(static_cast<const MainBlockRecord*>(module.compiledCode), &module);
    } catch (CTvmException* e) {
        const uint32_t row = e->m_record.innerCode;
        ClearPendingError();
        return row;
    }
    return 0;
}

// NOTHING has no name to call a member through: its members take it as their object, compile,
// and fail as members of no object do when they run.
TEST_F(OddSources, MembersOfNothingCompileAndFailWhenRun) {
    const wchar_t* const sources[] = {
        L"DECLARE VARIABLE X\nX = NOTHING.ABC\n",
        L"DECLARE VARIABLE X\nX = NOTHING.ABC(1, 2)\n",
        L"NOTHING.ABC = 1\n",
        L"NOTHING.ABC\n",
        L"DECLARE VARIABLE X\nX = NOTHING.A.B\n",
    };
    for (const wchar_t* source : sources) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(source)));
        TestModule module;
        ASSERT_EQ(CompileText(module, source).row, 0u);
        ASSERT_NE(module.compiledCode, nullptr);
        EXPECT_EQ(RunRow(module), 113u);
    }
    ParseContext context{};
    const std::wstring tree = DumpTreeOf(L"NOTHING.ABC\n", &context);
    EXPECT_NE(tree.find(L"expression.member @0 type=25/0/0/0 flags=0 name=ABC"), std::wstring::npos) << tree;
    EXPECT_NE(tree.find(L"expression.object @0 type=25/0/0/0 flags=0 level=0 object=2"), std::wstring::npos) << tree;
}

// An engine object's name written in full-width letters is the same object as in ASCII, with
// its name kept for the code.
TEST_F(OddSources, AnObjectNameInFullWidthLettersIsTheObject) {
    const std::wstring ascii = L"DECLARE VARIABLE X\nX = MACROENGINE\nX = MACROENGINE.A\n";
    const std::wstring wide =
        L"DECLARE VARIABLE X\nX = \xFF2D\xFF21\xFF23\xFF32\xFF2F\xFF25\xFF2E\xFF27\xFF29\xFF2E\xFF25\n"
        L"X = \xFF4D\xFF41\xFF43\xFF52\xFF4F\xFF45\xFF4E\xFF47\xFF49\xFF4E\xFF45.A\n";
    ParseContext a{}, b{};
    const std::wstring asciiTree = DumpTreeOf(ascii, &a);
    ASSERT_NE(asciiTree.find(L"expression.object @23 type=25/0/0/0 flags=0 name=MACROENGINE"), std::wstring::npos);
    EXPECT_EQ(DumpTreeOf(wide, &b), asciiTree);
    for (uint32_t mode : {0u, 2u}) {
        TestModule module;
        const std::wstring text = mode == 2 ? std::wstring(L"\xFF2D\xFF21\xFF23\xFF32\xFF2F\xFF25\xFF2E\xFF27\xFF29\xFF2E\xFF25.A") : wide;
        EXPECT_EQ(CompileText(module, text.c_str(), mode).row, 0u) << mode;
        EXPECT_NE(module.compiledCode, nullptr);
    }
}

// A number starts at a digit right after the stop; with a CR or FF between them the stop is a
// member's, and the text after them is still compiled (a stray line end there once ended the
// whole text, dropping the lines after it).
TEST_F(OddSources, AStopBeforeACarriageReturnDoesNotEndTheText) {
    struct Case {
        const wchar_t* text;
        Outcome out;
    } const cases[] = {
        {L"DECLARE VARIABLE X\nX = 1\n.\r5\nX = 2 +\n", {122, 3, 3}},
        {L"DECLARE VARIABLE X\nX = 1\n.\f5\n", {122, 3, 3}},
        {L"DECLARE VARIABLE X\nX = .\r5\n", {122, 2, 7}},
        {L"DECLARE VARIABLE X\nX = .5 + 1.\r5\n", {122, 2, 13}},
        {L"DECLARE VARIABLE X\nX = .5 + \xFF0E\xFF15\r\n", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        TestModule module;
        const Outcome out = CompileText(module, c.text);
        EXPECT_EQ(out.row, c.out.row);
        EXPECT_EQ(out.line, c.out.line);
        EXPECT_EQ(out.column, c.out.column);
    }
}

// A bare expression that fails before any of its code is made stands at the expression.
TEST_F(OddSources, AnExpressionsErrorBeforeItsFirstRecordIsLocated) {
    TestModule module;
    const Outcome out = CompileText(module, L"  %I", 2);
    EXPECT_EQ(out.row, 132u);
    EXPECT_EQ(out.line, 1u);
    EXPECT_EQ(out.column, 3u);
    EXPECT_EQ(CompileText(module, L"1 + 2", 2).row, 0u);
}

// What fails while the module makes its variables' initial values (a declared array too large to
// make, a type that has no initial value) is the row of the module as a whole, with no
// statement's place (the position the generation ended at gave a line and column past the
// text); the module is left reset, and the next compile into it works.
TEST_F(OddSources, AModuleVariableThatCannotBeMadeIsPlacedAtNoStatementAndLeavesTheModuleReset) {
    struct Case {
        const wchar_t* text;
        uint32_t row;
    } const cases[] = {
        {L"DECLARE VARIABLE A(2147483647)\nA(1) = 2\n", 61},
        {L"DECLARE VARIABLE FIRST, COUNT AS FUNCTION\nCOUNT = 1\n", 67},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        TestModule module;
        const Outcome out = CompileText(module, c.text);
        EXPECT_EQ(out.row, c.row);
        EXPECT_EQ(out.line, 0u);
        EXPECT_EQ(out.column, 0u);
        EXPECT_EQ(module.compiledCode, nullptr);
        EXPECT_EQ(module.variableCells, nullptr);
        EXPECT_EQ(CompileText(module, L"DECLARE VARIABLE X\nX = 1\n").row, 0u);
        EXPECT_NE(module.compiledCode, nullptr);
    }
}

// A text of declarations only has no procedure to hold a local: its locals are dropped with
// everything they own (they were once left behind, names and bounds with them).
TEST_F(OddSources, LocalsInATextOfDeclarationsOnlyLeaveNothingBehind) {
    TestModule module;
    EXPECT_EQ(CompileText(module, L"DECLARE VARIABLE %X, %Y AS INTEGER, %Z(3), G\nDECLARE VARIABLE %X\n", 4).row, 0u);
    EXPECT_EQ(CompileText(module, L"OPTION EXPLICIT\nDECLARE VARIABLE %W\n", 4).row, 0u);
}

}  // namespace
