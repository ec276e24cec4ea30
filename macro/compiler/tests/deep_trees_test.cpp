// Sources whose trees are far deeper than the parser's own stack, made by chains that the
// grammar builds left-deep (operators, postfixes, conversions): compiling one ends with row 123
// at a position that does not depend on the stack, leaves nothing behind, and the next compile
// works; a chain of a thousand still compiles and runs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <windows.h>

#include "compiler/compilation_driver.h"
#include "compiler/parse_tree.h"
#include "macro/executor.h"
#include "macro/runtime_options.h"
#include "macro/symbol_tables.h"
#include "macro/test_module.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "compile_outcome.h"
#include "compiler_test_support.h"

namespace {

Outcome Compile(TestModule& module, const std::wstring& text, uint32_t mode = 0) {
    return CompileText(module, text.c_str(), mode);
}

std::wstring Repeat(const std::wstring& part, int count) {
    std::wstring out;
    out.reserve(part.size() * count);
    for (int i = 0; i < count; ++i) out += part;
    return out;
}

// Declarations on lines 1-3; the statement under test starts on line 4 at column 3.
const wchar_t kHead[] = L"DECLARE VARIABLE B, O, R\nB = 1\nO = 1\n";

struct DeepCase {
    const wchar_t* what;
    std::wstring before;  // the text of line 4 (and on) up to the chain
    std::wstring link;    // repeated 200,000 times
    std::wstring after;
    uint32_t line;        // of row 123
    uint32_t column;
};

TEST(DeepTrees, ChainsTooDeepForTheStackEndInRow123AtTheirStatement) {
    constexpr int kLinks = 200000;
    const std::wstring function = L"\nFUNCTION F(X)\nF = X\nEND FUNCTION\n";
    const DeepCase cases[] = {
        {L"+", L"  R = B", L" + B", L"", 4, 3},
        {L"AND", L"  R = B", L" AND B", L"", 4, 3},
        {L"OR", L"  R = B", L" OR B", L"", 4, 3},
        {L"&", L"  R = B", L" & B", L"", 4, 3},
        {L"<", L"  R = B", L" < B", L"", 4, 3},
        {L"^", L"  R = B", L" ^ B", L"", 4, 3},
        {L"ANDB", L"  R = B", L" ANDB B", L"", 4, 3},
        {L"LIKE", L"  R = B", L" LIKE B", L"", 4, 3},
        {L"constants, not folded", L"  R = B", L" + 1", L"", 4, 3},
        {L"calls", L"  R = F(B)", L" + F(B)", function, 4, 3},
        {L"members", L"  R = O", L".A", L"", 4, 3},
        {L"computed members", L"  R = O", L".(\"A\")", L"", 4, 3},
        {L"indexes", L"  R = B", L"(1)", L"", 4, 3},
        {L"conversions", L"  R = B", L" AS INTEGER", L"", 4, 3},
        {L"percent", L"  R = B", L" %", L"", 4, 3},
        {L"a CALL's argument", L"  CALL F(B", L" + B", L")" + function, 4, 3},
        {L"WITH dots", L"  WITH O\n    R = ..A", L".A", L"\n  END WITH", 5, 5},
        {L"an IF condition", L"  IF B", L" + B", L" THEN\n  END IF", 4, 3},
        {L"an ELSEIF condition", L"  IF B THEN\n  ELSEIF B", L" + B", L" THEN\n  END IF", 4, 3},
        {L"a CASE item", L"  SELECT CASE B\n  CASE B", L" + B", L"\n  END SELECT", 4, 3},
        {L"a FOR bound", L"  FOR R = 1 TO B", L" + B", L"\n  NEXT", 4, 3},
        // The subject of a partial comparison is copied while parsing: the parse stops at the
        // token it stands on (the closing parenthesis).
        {L"a FEXP subject", L"  R = FEXP(B", L" + B", L", < 1)", 4, 3 + 10 + 4 * kLinks + 5},
    };
    const int32_t blocks = RuntimeLiveBlockCount();
    const ParseNodeCounters before = GetParseNodeCounters();
    for (const DeepCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.what)));
        TestModule module;
        const Outcome deep = Compile(module, kHead + c.before + Repeat(c.link, kLinks) + c.after + L"\n");
        EXPECT_EQ(deep.row, 123u);
        EXPECT_EQ(deep.line, c.line);
        EXPECT_EQ(deep.column, c.column);
        EXPECT_EQ(Compile(module, L"DECLARE VARIABLE X\nX = 1\n").row, 0u) << "the next compile";
        EXPECT_NE(module.compiledCode, nullptr);
    }
    const ParseNodeCounters after = GetParseNodeCounters();
    EXPECT_EQ(after.allocated - before.allocated, after.freed - before.freed);
    EXPECT_EQ(RuntimeLiveBlockCount(), blocks);
}

template <typename Body>
DWORD WINAPI RunBody(void* body) {
    (*static_cast<Body*>(body))();
    return 0;
}

// Runs `body` on a new thread whose stack reserves `bytes`, and waits for it.
template <typename Body>
void OnThreadWithStack(size_t bytes, Body body) {
    HANDLE thread = CreateThread(nullptr, bytes, RunBody<Body>, &body, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// How deep a tree may be follows the stack; where a too-deep one is reported does not.
TEST(DeepTrees, TheErrorsPositionDoesNotDependOnTheStack) {
    const std::wstring deep = kHead + std::wstring(L"  R = B") + Repeat(L" + B", 200000) + L"\n";
    const std::wstring middling = kHead + std::wstring(L"  R = B") + Repeat(L" + B", 20000) + L"\n";
    for (const size_t stack : {size_t{512} << 10, size_t{4} << 20}) {
        SCOPED_TRACE(stack);
        Outcome atDeep, atMiddling;
        OnThreadWithStack(stack, [&] {
            TestModule module;
            atDeep = Compile(module, deep);
            atMiddling = Compile(module, middling);
        });
        EXPECT_EQ(atDeep.row, 123u);
        EXPECT_EQ(atDeep.line, 4u);
        EXPECT_EQ(atDeep.column, 3u);
        if (stack > (size_t{1} << 20)) {
            EXPECT_EQ(atMiddling.row, 0u);
        } else {
            EXPECT_EQ(atMiddling.row, 123u);
            EXPECT_EQ(atMiddling.line, 4u);
            EXPECT_EQ(atMiddling.column, 3u);
        }
    }
}

TEST(DeepTrees, ATooDeepExpressionParseIsLocatedAtTheExpression) {
    TestModule module;
    module.optionWords.options |= kOptionNoFolding;
    const Outcome deep = Compile(module, L"  1" + Repeat(L" + 1", 200000), 2);
    EXPECT_EQ(deep.row, 123u);
    EXPECT_EQ(deep.line, 1u);
    EXPECT_EQ(deep.column, 3u);
    EXPECT_EQ(Compile(module, L"1 + 2", 2).row, 0u);
}

// "mcdump tree": a tree too deep to picture gives the result line with row 123 at the innermost
// statement (an ELSEIF arm is part of its IF) and no picture; the next dump is whole.
TEST(DeepTrees, ATreeTooDeepToPictureIsReportedAtItsStatement) {
    struct Case {
        std::wstring text;
        const wchar_t* result;
    } const cases[] = {
        {kHead + std::wstring(L"  R = B") + Repeat(L" + B", 200000) + L"\n", L"result 0 row 123 line 4 column 3\n"},
        {kHead + std::wstring(L"  R = O") + Repeat(L".A", 200000) + L"\n", L"result 0 row 123 line 4 column 3\n"},
        {kHead + std::wstring(L"  IF B THEN\n") + Repeat(L"  ELSEIF B THEN\n", 200000) + L"  END IF\n",
         L"result 0 row 123 line 4 column 3\n"},
        {kHead + std::wstring(L"  IF B THEN\n    R = B") + Repeat(L" & B", 200000) + L"\n  END IF\n",
         L"result 0 row 123 line 5 column 5\n"},
        {L"B = 1\n", nullptr},
    };
    for (const Case& c : cases) {
        ParseContext context{};
        const std::wstring dump = DumpTreeOf(c.text, &context);
        if (c.result) {
            EXPECT_EQ(dump, c.result);
            EXPECT_EQ(context.errorRow, 123u);
        } else {
            EXPECT_EQ(dump.find(L"result 0 row 0 line 0 column 0\nroot @0"), 0u) << dump;
        }
    }
}

TEST(DeepTrees, AChainOfAThousandCompilesAndRuns) {
    struct Case {
        std::wstring text;
        int32_t r;
    } const cases[] = {
        {L"DECLARE VARIABLE B, R\nB = 2\nR = B" + Repeat(L" + B", 999) + L"\n", 2000},
        {L"DECLARE VARIABLE B, R\nB = 3\nR = B" + Repeat(L" ANDB B", 999) + L"\n", 3},
        {L"DECLARE VARIABLE B, R\nB = 1\nR = 5" + Repeat(L" - B", 1000) + L"\n", -995},
        {L"DECLARE VARIABLE R\nR = F(1)" + Repeat(L" + F(1)", 999) + L"\nFUNCTION F(X)\nF = X + 1\nEND FUNCTION\n", 2000},
    };
    for (const Case& c : cases) {
        TestModule module;
        module.optionWords.options |= kOptionNoFolding;
        ASSERT_EQ(Compile(module, c.text).row, 0u);
        EXPECT_EQ(RunForR(module), c.r);
    }
}

// Each ELSEIF part joins the chain's end without walking the chain: 200,000 of them compile
// (walking each time would take minutes), and the last arm is reached.
TEST(DeepTrees, ALongElseIfChainCompilesAndRuns) {
    const std::wstring text = L"DECLARE VARIABLE B, R\nB = 200000\nIF B = 0 THEN\nR = 0\n" +
                              Repeat(L"ELSEIF B = 1 THEN\nR = 1\n", 199999) + L"ELSEIF B = 200000 THEN\nR = 7\nEND IF\n";
    TestModule module;
    module.optionWords.options |= kOptionNoFolding;
    ASSERT_EQ(Compile(module, text).row, 0u);
    EXPECT_EQ(RunForR(module), 7);
}

// Many public types, each holding the one declared before it: they are numbered, built and
// written through tables by index, and the declaration block names each field's type.
TEST(DeepTrees, ALongChainOfStructureTypesCompiles) {
    constexpr int kTypes = 60000;
    std::wstring text = L"DECLARE PUBLIC TYPE T0\nA AS INTEGER\nEND TYPE\n";
    for (int i = 1; i < kTypes; ++i)
        text += L"DECLARE PUBLIC TYPE T" + std::to_wstring(i) + L"\nA AS T" + std::to_wstring(i - 1) + L"\nEND TYPE\n";
    text += L"DECLARE VARIABLE R AS T" + std::to_wstring(kTypes - 1) + L"\n";
    TestModule module;
    ASSERT_EQ(Compile(module, text).row, 0u);
    ASSERT_NE(module.declarationBlock, nullptr);
    uint32_t size;
    std::memcpy(&size, module.declarationBlock, 4);
    // The texts are UTF-16 at any byte offset: searched as bytes.
    const std::string block(reinterpret_cast<const char*>(module.declarationBlock + 4), size);
    const std::wstring name = L"T" + std::to_wstring(kTypes - 2);
    const std::string last(reinterpret_cast<const char*>(name.c_str()), 2 * name.size());
    size_t found = 0;
    for (size_t at = block.find(last); at != std::wstring::npos; at = block.find(last, at + 1)) ++found;
    EXPECT_EQ(found, 2u) << "the type's name, and the next type's field";
}

// A type past the 65,535 that a 16-bit index tells apart is row 123 at its TYPE, not a field
// that silently refers to another type.
TEST(DeepTrees, MoreStructureTypesThanAnIndexTellsApartIsRow123) {
    std::wstring text;
    for (uint32_t i = 0; i <= kMaxStructureTypes; ++i)
        text += L"DECLARE TYPE T" + std::to_wstring(i) + L"\nA AS INTEGER\nEND TYPE\n";
    TestModule module;
    const Outcome out = Compile(module, text);
    EXPECT_EQ(out.row, 123u);
    EXPECT_EQ(out.line, 3 * kMaxStructureTypes + 1);
    EXPECT_EQ(out.column, 9u);  // the word TYPE
}

}  // namespace
