// The parser and ParseSource: which texts the grammar takes in each mode, syntax errors with
// their row, line and column, the stack limit, and what a parse leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/line_table.h"
#include "compiler/parser.h"
#include "compiler/parse_tree.h"
#include "compiler/program_actions.h"
#include "compiler_test_support.h"
#include "runtime/heap.h"
#include "runtime/hooks.h"

namespace {

// Builds the deep and long texts of NestingLimits; a count of 0 gives an empty text.
std::wstring Repeat(const std::wstring& piece, int n) {
    std::wstring out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// A module with the declaration forms: options, variables with bounds, constants, a user
// type, a library declaration and a block of declarations.
const wchar_t kDeclarationsModule[] =
    L"OPTION EXPLICIT\n"
    L"OPTION BASE 1\n"
    L"OPTION COMPARE TEXT, 2\n"
    L"DECLARE VARIABLE A, %B(10), $C(1 TO 3, 0 TO 2) AS INTEGER(2)\n"
    L"DECLARE PUBLIC CONST K = 1, S AS STRING(10, 2) = \"x\"\nDECLARE CONST L = {1, .K = 2, }\n"
    L"DECLARE TYPE POINT3\n"
    L"  X AS REAL\n"
    L"  BYREF Y(2) AS DECIMAL(10, 2)\n"
    L"END TYPE\n"
    L"DECLARE LIBRARY \"user32.dll\" FUNCTION MessageBoxW(BYREF %H, T AS STRING, ...) AS INTEGER ALIAS \"MessageBoxW\"\n"
    L"DECLARE BEGIN\n"
    L"  STATIC VARIABLE %S2\n"
    L"  SUB Notify(X AS OBJECT)\n"
    L"END DECLARE\n"
    L"INCLUDE PUBLIC \"OtherProject\"\n";

// Procedures of every kind with the statement forms.
const wchar_t kStatementsModule[] =
    L"PUBLIC FUNCTION Total(A, BYREF %B() AS VARIANT, ...) AS CURRENCY\n"
    L"  DECLARE VARIABLE I AS INTEGER\n"
    L"  FOR %I = 1 TO 10 STEP 2\n"
    L"    IF %I MOD 2 = 0 THEN\n"
    L"      CONTINUE FOR\n"
    L"    ELSEIF %I > 5\n"
    L"      EXIT FOR\n"
    L"    ELSE IF NOT %I < 3 THEN\n"
    L"      Total = Total + %B(%I) * 1.5\n"
    L"    ELSE\n"
    L"      STOP\n"
    L"    END IF\n"
    L"  NEXT\n"
    L"  FOREACH $X IN A\n"
    L"    SELECT CASE $X\n"
    L"    CASE 1, 2 TO 4, IS >= 10, IS LIKE \"a*\"\n"
    L"      LET Total = -$X ^ 2\n"
    L"    CASE ELSE\n"
    L"      CALL Log(.Level = 1, .(\"k\" & 1) = 2, .\"Text\" = $X)\n"
    L"    END SELECT\n"
    L"  NEXT\n"
    L"END FUNCTION\n"
    L"PRIVATE SUB Work\n"
    L"  DO WHILE Ready()\n"
    L"    SCAN Items\n"
    L"      EXIT SCAN\n"
    L"    NEXT\n"
    L"  LOOP\n"
    L"  DO\n"
    L"  LOOP UNTIL Done\n"
    L"  TRY\n"
    L"    RESIZE %A(10), $G(1 TO 5, 3)\n"
    L"    SET O, P = NOTHING\n"
    L"    O.Items[First].Value(1)(2).(\"Dyn\") = @Sheet!Cell\n"
    L"  EXCEPTION\n"
    L"  CASE \"Error\", 12\n"
    L"    RESUME\n"
    L"  CASE ELSE\n"
    L"    RAISE\n"
    L"    RAISE CreateError(1)\n"
    L"  END TRY\n"
    L"  WITH GetObject() TO W\n"
    L"    ..Name = W.Name & ..(\"Other\")\n"
    L"  END WITH\n"
    L"END SUB\n"
    L"TEXT Greeting\n"
    L">Hello\n"
    L">  World\n"
    L"END TEXT\n";

// Main statements between procedures, closed by END, with the expression forms.
const wchar_t kMainProgramModule[] =
    L"DECLARE VARIABLE R\n"
    L"R = #[1, 2] & @[3 POLAR 45, 6] & @[] & #[, , 1]\n"
    L"R = FEXP(R, > 1 AND < 10 OR IN {1, 2}) XORB 3 ORB 4 ANDB NOTB 5\n"
    L"R = #2024/1/31# + #T;12:00# - 50% DIV 3 :: 4 : 5\n"
    L"R = IF(R, &HFF, &N1.5) AS DECIMAL(10) IS NIL\n"
    L"R = (R) [Item] .Member AS FUNCTION\n"
    L"R = SELF.X + DEFAULT(1) + [Book]Sheet1:Sheet2!Item + 'S'!A\n"
    L"Show(ON, OFF, TRUE, FALSE, , COMPARE(\"a\", \"b\"), BINARY(1))\n"
    L"END\n"
    L"SUB Show(...)\n"
    L"END\n";

// A text that must parse without an error, with the mode and option bits handed to RunFrontEnd.
struct Accept {
    std::wstring text;
    uint32_t mode;
    uint32_t options;
};

// The mode picks what a text may be: 2 takes an expression, 3 a single statement (a whole FOR
// block counts as one), 4 declarations only, and 5 to 7 a method, an event and a property
// procedure. The large modules run in both 0 and 1, and the empty text is tried in several modes
// because it has to be accepted there too.
TEST(Parser, AcceptedTexts) {
    const Accept cases[] = {
        {L"", 0, 0},
        {L"!! a leading comment\n\nA = 1\n", 0, 0},
        {L"A = 1", 3, 0},
        {L"FOR I = 1 TO 3\nNEXT", 3, 0},
        {L"", 3, 0},
        {L"", 2, 0},
        {L"IF A.B THEN\nX = 1\nEND IF", 0, 0},
        {L"WITH D\nIF ..X THEN\nEND IF\nEND WITH", 0, 0},
        {L"Sheet1:Sheet3!B2", 2, 0},
        {L"Sheet1:Sheet3!B2", 2, 0x1000},
        {L"1 : 2", 2, 0},
        {L"%A : B", 2, 0},
        {L"FEXP(X, > 1 AND < 10)", 2, 0},
        {L"-A ^ 2 * B AS INTEGER", 2, 0},
        {L"DECLARE VARIABLE A\nOPTION EXPLICIT\nINCLUDE \"P\"\n", 4, 0},
        {L"", 4, 0},
        {kDeclarationsModule, 0, 0},
        {kDeclarationsModule, 1, 0},
        {kStatementsModule, 0, 0},
        {kStatementsModule, 1, 0},
        {kMainProgramModule, 0, 0},
        {kMainProgramModule, 1, 0},
        {L"METHOD M\nEND METHOD", 5, 0},
        {L"EVENT E()\nEND", 6, 0},
        {L"FUNCTION GETPROPERTY\nEND", 7, 0},
        {L"A = 1\nEND\nSUB S\nEND SUB\n", 0, 0},
        {L"SUB S\nEND\nA = 1\n", 0, 0},
        {L"A, B(1), (C).D = 0", 3, 0},
    };
    // A project named by INCLUDE is found; the procedure of a method or event macro has its name.
    auto* const loader = g_loadDeclarationsByName;
    // Answers 0 for every name, so the INCLUDE cases depend on no real project. The lambda
    // captures nothing, as it must to become a plain function pointer.
    g_loadDeclarationsByName = [](const CountedText*) -> uint32_t { return 0; };
    const StaticCountedText<2> method(L"M"), event(L"E");
    for (const Accept& c : cases) {
        // Only modes 5 and 6 get a name, and it equals the one written in their texts, M and E.
        // Mode 7 runs without one.
        const CountedText* name = c.mode == 5 ? method.get() : c.mode == 6 ? event.get() : nullptr;
        const FrontEndRun run = RunFrontEnd(c.text, c.mode, c.options, false, name);
        EXPECT_EQ(run.result, 0) << "mode " << c.mode << ": " << testing::PrintToString(c.text);
        EXPECT_EQ(run.row, 0u) << "mode " << c.mode << ": " << testing::PrintToString(c.text) << " at "
                               << run.line << ":" << run.column;
    }
    // The loader is a global that later tests share, so the stub must not outlive this test.
    g_loadDeclarationsByName = loader;
}

// A text that must fail: the parser's result, then the error row and its place, with line and
// column counted from 1.
struct Reject {
    std::wstring text;
    uint32_t mode;
    int32_t result;
    uint32_t row, line, column;
};

TEST(Parser, RejectedTextsWithTheirPositions) {
    const Reject cases[] = {
        {L"%A = 1\n%B = 2\n%C = (1 + )\n", 0, 1, 122, 3, 11},
        {L"%X = \"abc", 0, 1, 136, 1, 6},   // the scanner's row, not the parser's
        {L"X = 1 ~ 2", 0, 1, 122, 1, 7},
        {L"DIM X", 0, 1, 122, 1, 5},
        {L"A = (1))", 0, 1, 122, 1, 8},
        {L"A, B", 0, 1, 122, 1, 5},
        {L"A = \\", 0, 1, 122, 1, 5},
        {L"A B", 2, 1, 122, 1, 3},
        {L"A = 1\nB = 2", 3, 1, 122, 2, 1},  // one statement only
        {L"A = 1\nDECLARE VARIABLE B\nB = 2\n", 0, 1, 122, 3, 1},
        {L"IF A THEN\nB = 1\n", 0, 1, 122, 3, 1},
        {L"&X", 2, 1, 122, 1, 2},
    };
    // The row and the place are compared separately, so a right error reported at a wrong position
    // still fails.
    for (const Reject& c : cases) {
        const FrontEndRun run = RunFrontEnd(c.text, c.mode);
        // Names the case in each message, as all cases share the same checks.
        const std::string where = "mode " + std::to_string(c.mode) + ": " + testing::PrintToString(c.text);
        EXPECT_EQ(run.result, c.result) << where;
        EXPECT_EQ(run.row, c.row) << where;
        EXPECT_EQ(run.line, c.line) << where;
        EXPECT_EQ(run.column, c.column) << where;
    }
}

// The ampersand is a token of its own (38), and the literal follows as a 260 token holding its
// value. Eight hex digits fill 32 bits and are read as signed, so ffffffff gives -1; the nine
// digits of 123456789 do not fit, and the tokens end there with row 146.
TEST(Parser, PrefixedNumbersAfterTheAmpersand) {
    struct {
        const wchar_t* text;
        std::vector<std::wstring> tokens;
        uint32_t row;
    } cases[] = {
        {L"&H1F", {L"273 2 0", L"38 2 0 '&'", L"260 8 0 31", L"0 2 0"}, 0},
        {L"&hffffffff", {L"273 2 0", L"38 2 0 '&'", L"260 8 0 -1", L"0 2 0"}, 0},
        {L"&N12.5", {L"273 2 0", L"38 2 0 '&'", L"260 9 0 decimal 00 02 0C 32", L"0 2 0"}, 0},
        // Only right after "&": a plain H1F is a name, and the switch is off again after the literal.
        {L"&H1 & H1", {L"273 2 0", L"38 2 0 '&'", L"260 8 0 1", L"38 2 0 '&'", L"268 2 0 \"H1\"", L"0 2 0"}, 0},
        {L"&H123456789", {L"273 2 0", L"38 2 0 '&'", L"0 2 0"}, 146},
    };
    for (const auto& c : cases) {
        const FrontEndRun run = RunFrontEnd(c.text, 2);
        EXPECT_EQ(run.tokens, c.tokens) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(run.row, c.row) << testing::PrintToString(std::wstring(c.text));
    }
}

TEST(Parser, MemberNamePositionFollowsTheLookAhead) {
    // After "." the member name is read first; the keyword after it must stay a keyword.
    const FrontEndRun run = RunFrontEnd(L"IF A.B THEN\nEND IF", 0);
    // The checks below index up to 5, so a shorter list has to stop the test here. Token 0 is the
    // start token that precedes the text, then come IF, A, the stop, B and THEN.
    ASSERT_GE(run.tokens.size(), 6u);
    EXPECT_EQ(run.tokens[4], L"268 2 0 \"B\"");
    EXPECT_EQ(run.tokens[5], L"312 2 0");
    // After "%" (no look-ahead yet) the name is a plain name even when it is a keyword.
    const FrontEndRun local = RunFrontEnd(L"%END = 1", 3);
    // The row is checked along with the token because a keyword in this place would also break the
    // grammar.
    EXPECT_EQ(local.row, 0u);
    EXPECT_EQ(local.tokens[2], L"268 2 0 \"END\"");
    // ".(" turns the position off: the name inside is a name again, and a keyword a keyword.
    const FrontEndRun computed = RunFrontEnd(L"A.(NOT B)", 2);
    EXPECT_EQ(computed.row, 0u);
    // Token 4 follows the start token, A, the stop and the parenthesis; 284 is NOT read as a
    // keyword, where a member name would have been a 268.
    EXPECT_EQ(computed.tokens[4], L"284 2 0");
}

// A line after ">" becomes one 271 token that keeps its leading space, ends in \r\n even though
// the source has a bare \n, and uses up its own line end. The 278 between the two raw lines is
// therefore the blank line's. After END TEXT the ">" in "A > B" is the ordinary operator 62 again.
TEST(Parser, RawLinesOfATextProcedure) {
    const FrontEndRun run = RunFrontEnd(L"TEXT T\n>line one\n\n> two\nEND TEXT\nX = A > B\n", 0);
    EXPECT_EQ(run.row, 0u);
    const std::vector<std::wstring> expected = {
        L"274 2 0", L"280 2 0", L"268 2 0 \"T\"", L"278 2 0", L"271 2 0 \"line one\\r\\n\"", L"278 2 0",
        L"271 2 0 \" two\\r\\n\"", L"291 2 0", L"280 2 0", L"278 2 0", L"268 2 0 \"X\"", L"61 2 0 '='",
        L"268 2 0 \"A\"", L"62 2 0 '>'", L"268 2 0 \"B\"", L"278 2 0", L"0 2 0"};
    EXPECT_EQ(run.tokens, expected);
}

// Too deep a nesting is result 2 with row 123, apart from the result 1 of a syntax error. The
// limit is only bracketed: 400 parentheses must fit and 600 must not, so the exact depth may move
// between them.
TEST(Parser, NestingLimits) {
    const FrontEndRun deep = RunFrontEnd(Repeat(L"(", 600) + L"1" + Repeat(L")", 600), 2);
    EXPECT_EQ(deep.result, 2);
    EXPECT_EQ(deep.row, 123u);
    const FrontEndRun fits = RunFrontEnd(Repeat(L"(", 400) + L"1" + Repeat(L")", 400), 2);
    EXPECT_EQ(fits.result, 0);
    EXPECT_EQ(fits.row, 0u);
    // Open blocks take up depth as parentheses do, so a hundred nested IFs have to fit as well.
    const FrontEndRun blocks = RunFrontEnd(Repeat(L"IF A THEN\n", 100) + L"X = 1\n" + Repeat(L"END IF\n", 100), 0);
    EXPECT_EQ(blocks.result, 0);
    EXPECT_EQ(blocks.row, 0u);
    // A long flat module needs no depth at all.
    const FrontEndRun flat = RunFrontEnd(Repeat(L"A = B + C * 2\n", 5000), 0);
    EXPECT_EQ(flat.row, 0u);
}

// Drives one context directly, without RunFrontEnd. The counters run on from test to test, so
// SetUp notes where they stand and the checks compare differences.
class ParseSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        blocks_ = RuntimeLiveBlockCount();
        counters_ = GetParseNodeCounters();
        saved_ = g_parseContext;
    }
    // The global context pointer is put back because ctx_ dies with the fixture, and a pointer
    // left on it would dangle in the next test.
    void TearDown() override { g_parseContext = saved_; }
    // Called by the tests themselves and not from TearDown, since it holds only after the test has
    // freed the tree it was handed.
    void ExpectNothingLeft() {
        const ParseNodeCounters now = GetParseNodeCounters();
        EXPECT_EQ(now.allocated - counters_.allocated, now.freed - counters_.freed);
        EXPECT_EQ(RuntimeLiveBlockCount(), blocks_);
    }
    // Starts all zero and is not cleared between the parses of one test, so a second parse also
    // shows what the first left in it.
    ParseContext ctx_{};
    int32_t blocks_ = 0;
    ParseNodeCounters counters_{};
    ParseContext* saved_ = nullptr;
};

// On success the caller owns the root and must free it with its children; the context keeps no
// pointer to it. The line count is 3 for two lines of text, since the last line end opens a
// further, empty line.
TEST_F(ParseSourceTest, ASuccessfulParseHandsOverTheRootWithItsLineTable) {
    ParseNode* root = ctx_.ParseSource(L"A = \"text\"\nB = [name]\n", 0, nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, kNodeRoot);
    EXPECT_EQ(GetLineCount(root), 3u);
    EXPECT_EQ(ctx_.root, nullptr);
    EXPECT_EQ(ctx_.liveMark, 0u) << "the tree's nodes are no longer the parse's";
    EXPECT_EQ(ctx_.chunks, nullptr);
    FreeParseTree(root, true);
    ExpectNothingLeft();  // texts no action took are freed with the blocks
}

TEST_F(ParseSourceTest, AFailedParseLeavesNoNodeAndNoBlock) {
    // The first line is complete when the second fails, so finished nodes and texts exist that
    // have to be thrown away. Column 9 is the line end right after the eight characters of "B = (1
    // +".
    EXPECT_EQ(ctx_.ParseSource(L"A = \"x\" + [y]\nB = (1 +\n", 0, nullptr), nullptr);
    EXPECT_EQ(ctx_.errorRow, 122u);
    EXPECT_EQ(ctx_.errorLine, 2u);
    EXPECT_EQ(ctx_.errorColumn, 9u);
    ExpectNothingLeft();
}

TEST_F(ParseSourceTest, NothingToParseOrNoFirstBlockIsAnError) {
    EXPECT_EQ(ctx_.ParseSource(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(ctx_.errorRow, 1u);
    // The context still holds row 1 from the parse before, so the 61 expected next must replace an
    // older error. The call with 0 afterwards disarms the failure for later allocations.
    FailNextRuntimeAllocations(1);
    EXPECT_EQ(ctx_.ParseSource(L"A = 1", 0, nullptr), nullptr);
    FailNextRuntimeAllocations(0);
    EXPECT_EQ(ctx_.errorRow, 61u);
    ExpectNothingLeft();
}

// Each runtime option bit is tried alone and has to give exactly its scanner bit. With all options
// set the result is 0xF8, five bits, as many as the single cases, so the remaining options must
// not reach the scanner.
TEST_F(ParseSourceTest, OptionsSetTheScannerBitsAndEveryOtherBitStartsClear) {
    // Static, because the hook is a plain function pointer and its lambda can capture nothing.
    static uint32_t options;
    const auto savedHook = g_runtimeHooks.runtimeOptionWord;
    g_runtimeHooks.runtimeOptionWord = [] { return options; };
    struct {
        uint32_t options, scanner;
    } cases[] = {
        {1u << 10, kScanMustDeclare}, {1u << 12, kScanCellReferences}, {1u << 13, kScanRowColumnStyle},
        {1u << 15, kScanNoFolding},   {1u << 8, kScanBaseOne},          {0xFFFFFFFFu, 0xF8u},
    };
    for (const auto& c : cases) {
        options = c.options;
        ctx_.scanFlags = 0xFFFFFFFF;  // a leftover of an earlier parse
        // Another planted leftover: a parse that kept it would begin as though inside three WITH
        // blocks.
        ctx_.withDepth = 3;
        ASSERT_TRUE(BeginParse(&ctx_, L"", 0, nullptr));
        EXPECT_EQ(ctx_.scanFlags, c.scanner);
        EXPECT_EQ(ctx_.withDepth, 0u);
        EXPECT_EQ(ctx_.declarationScope, 1u);
        EXPECT_EQ(ctx_.stateBits, kStateStartPending | kStateAfterLineEnd);
        // Each BeginParse is closed by FinishParse, which gives back the tree to free; a tree left
        // over from one case would show in the count at the end.
        FreeParseTree(FinishParse(&ctx_), true);
    }
    // Restored before the last check, as the hook table is shared by the whole program.
    g_runtimeHooks.runtimeOptionWord = savedHook;
    ExpectNothingLeft();
}

TEST_F(ParseSourceTest, ModeValueAndPropertyNames) {
    const StaticCountedText<2> name(L"M");
    ASSERT_TRUE(BeginParse(&ctx_, L"", 5, name.get()));
    // The context holds the caller's own pointer and not a copy, so the name has to live as long
    // as the parse.
    EXPECT_EQ(ctx_.modeValue, name.get());
    FreeParseTree(FinishParse(&ctx_), true);
    ASSERT_TRUE(BeginParse(&ctx_, L"", 0, name.get()));
    // Mode 0 takes no name: the one passed is ignored, and the one from the mode 5 parse just
    // before is gone.
    EXPECT_EQ(ctx_.modeValue, nullptr);
    FreeParseTree(FinishParse(&ctx_), true);
    ASSERT_TRUE(BeginParse(&ctx_, L"", 7, nullptr));
    // Mode 7 fills the property names by itself, without a name from the caller, and gives them
    // their hashes too.
    EXPECT_STREQ(ctx_.propertyNames[1].text->units, L"SETPROPERTY");
    EXPECT_NE(ctx_.propertyNames[1].hash, 0u);
    FreeParseTree(FinishParse(&ctx_), true);
}

// A hook result other than 0 means failure here. The text itself is correct, so row 1 can come
// only from the hook.
TEST_F(ParseSourceTest, ADeclarationBlockThatFailsToLoadIsRow1) {
    const CompilerHooks saved = g_compilerHooks;
    g_compilerHooks.loadModuleDeclarations = [](ParseContext*) { return 1; };
    EXPECT_EQ(ctx_.ParseSource(L"A = 1", 0, nullptr), nullptr);
    EXPECT_EQ(ctx_.errorRow, 1u);
    g_compilerHooks = saved;
    ExpectNothingLeft();
}

TEST_F(ParseSourceTest, AnExceptionDuringTheParseIsRow1) {
    const CompilerHooks saved = g_compilerHooks;
    // Reached while the names of "A = B" are looked up, when the parse already holds nodes and
    // texts. The exception must not leave ParseSource, and the cleanup must be as complete as
    // after a syntax error.
    g_compilerHooks.isOwnProcedureName = [](const wchar_t*, uint32_t) -> int { throw 1; };
    EXPECT_EQ(ctx_.ParseSource(L"A = B", 0, nullptr), nullptr);
    EXPECT_EQ(ctx_.errorRow, 1u);
    // The whole hook table is put back, or the throwing hook would fail later parses.
    g_compilerHooks = saved;
    ExpectNothingLeft();
}

}  // namespace
