// The scanner: tables of source texts with the tokens they give ("code kind aux value"), read
// through the front end's dump in-process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compiler/parse_tree.h"
#include "compiler/parser.h"
#include "compiler/scanner.h"
#include "compiler_test_support.h"
#include "runtime/name_hash.h"

namespace {

using Tokens = std::vector<std::wstring>;

constexpr uint32_t kCellsOn = 0x1000;          // runtime option: cell references
constexpr uint32_t kCellsRowColumn = 0x3000;   // and the row/column style first

struct TokenCase {
    const wchar_t* text;
    uint32_t mode;
    uint32_t options;
    Tokens tokens;
};

void ExpectTokens(const TokenCase& c) {
    const FrontEndRun run = ScanOnly(c.text, c.mode, c.options);
    EXPECT_EQ(run.row, 0u) << "text: " << testing::PrintToString(std::wstring(c.text));
    EXPECT_EQ(run.tokens, c.tokens) << "text: " << testing::PrintToString(std::wstring(c.text));
}

TEST(Scanner, LineEndsCommentsAndContinuations) {
    const TokenCase cases[] = {
        // A comment line gives one line end, and runs of line ends are one.
        {L"A\n!! c\nB", 0, 0, {L"274 2 0", L"268 2 0 \"A\"", L"278 2 0", L"268 2 0 \"B\"", L"278 2 0", L"0 2 0"}},
        {L"A\n\n\n  \nB\n\n", 0, 0, {L"274 2 0", L"268 2 0 \"A\"", L"278 2 0", L"268 2 0 \"B\"", L"278 2 0", L"0 2 0"}},
        // Nothing before the first token gives a line end of its own.
        {L"", 0, 0, {L"274 2 0", L"0 2 0"}},
        {L"!! only a comment\n\n", 0, 0, {L"274 2 0", L"0 2 0"}},
        {L"REM note\nA", 0, 0, {L"274 2 0", L"268 2 0 \"A\"", L"278 2 0", L"0 2 0"}},
        // A backslash pair continues the statement on the next line; a comment line between
        // loses its line end too.
        {L"A = 1 \\\\ note\n+ 2", 0, 0,
         {L"274 2 0", L"268 2 0 \"A\"", L"61 2 0 '='", L"258 8 0 1", L"43 2 0 '+'", L"258 8 0 2", L"278 2 0", L"0 2 0"}},
        {L"A = 1 \\\\\n!! note\n+ 2", 0, 0,
         {L"274 2 0", L"268 2 0 \"A\"", L"61 2 0 '='", L"258 8 0 1", L"43 2 0 '+'", L"258 8 0 2", L"278 2 0", L"0 2 0"}},
        {L"A \\\\\nREM note\nB", 0, 0, {L"274 2 0", L"268 2 0 \"A\"", L"268 2 0 \"B\"", L"278 2 0", L"0 2 0"}},
        // Carriage returns never reach the scanner; U+001A ends the text.
        {L"A\r\nB\x1A" L"C\n", 0, 0, {L"274 2 0", L"268 2 0 \"A\"", L"278 2 0", L"268 2 0 \"B\"", L"278 2 0", L"0 2 0"}},
        // An expression has no line ends.
        {L"A\nB\n", 2, 0, {L"273 2 0", L"268 2 0 \"A\"", L"268 2 0 \"B\"", L"0 2 0"}},
        {L"A", 3, 0, {L"275 2 0", L"268 2 0 \"A\"", L"278 2 0", L"0 2 0"}},
        {L"A", 4, 0, {L"276 2 0", L"268 2 0 \"A\"", L"278 2 0", L"0 2 0"}},
    };
    for (const TokenCase& c : cases) ExpectTokens(c);
}

TEST(Scanner, KeywordsNamesAndOperators) {
    const TokenCase cases[] = {
        // Type keywords are names carrying their code; DIM is no keyword.
        {L"DIM End NUMBER decimal", 2, 0,
         {L"273 2 0", L"268 2 0 \"DIM\"", L"291 2 0", L"268 2 354 \"NUMBER\"", L"268 2 354 \"decimal\"", L"0 2 0"}},
        // After "." the next name is a plain name.
        {L"A.END", 2, 0, {L"273 2 0", L"268 2 0 \"A\"", L"46 2 0 '.'", L"268 2 0 \"END\"", L"0 2 0"}},
        {L"@IF", 2, 0, {L"273 2 0", L"64 2 0 '@'", L"268 2 0 \"IF\"", L"0 2 0"}},
        {L".5 1.25 7", 2, 0, {L"273 2 0", L"258 10 0 0.5", L"258 10 0 1.25", L"258 8 0 7", L"0 2 0"}},
        {L"=> =< >< >= <= <> :: : < = >", 2, 0,
         {L"273 2 0", L"370 2 0", L"371 2 0", L"372 2 0", L"370 2 0", L"371 2 0", L"372 2 0", L"289 2 0",
          L"58 2 0 ':'", L"60 2 0 '<'", L"61 2 0 '='", L"62 2 0 '>'", L"0 2 0"}},
        // Unknown characters come back as themselves.
        {L"~ \\ ;", 2, 0, {L"273 2 0", L"126 2 0 '~'", L"92 2 0 '\\'", L"59 2 0 ';'", L"0 2 0"}},
        // Full-width letters are folded for keywords and kept as written in names.
        {L"\xFF25\xFF2E\xFF24 \xFF41\xFF42 \x540D\x524D _x?", 2, 0,
         {L"273 2 0", L"291 2 0", L"268 2 0 \"\xFF41\xFF42\"", L"268 2 0 \"\x540D\x524D\"", L"268 2 0 \"_x?\"", L"0 2 0"}},
        // "#[" and "@[" give two tokens; the bracket is no bracketed name there.
        {L"#[ @[ [Item]", 2, 0,
         {L"273 2 0", L"35 2 0 '#'", L"91 2 0 '['", L"64 2 0 '@'", L"91 2 0 '['", L"267 2 0 \"Item\"", L"0 2 0"}},
        {L"[] [a b]", 2, 0, {L"273 2 0", L"267 2 0 \"\"", L"267 2 0 \"a b\"", L"0 2 0"}},
    };
    for (const TokenCase& c : cases) ExpectTokens(c);
}

// Integers of every length up to the 32-bit limit, whatever ends them; a point or an exponent
// that leaves a whole number in range still makes an integer, a fraction or a larger number a
// real.
TEST(Scanner, NumberLiterals) {
    const TokenCase cases[] = {
        {L"0 007 9)", 2, 0, {L"273 2 0", L"258 8 0 0", L"258 8 0 7", L"258 8 0 9", L"41 2 0 ')'", L"0 2 0"}},
        {L"123456789 1234567890 2147483647", 2, 0,
         {L"273 2 0", L"258 8 0 123456789", L"258 8 0 1234567890", L"258 8 0 2147483647", L"0 2 0"}},
        {L"2147483648", 2, 0, {L"273 2 0", L"258 10 0 2147483648", L"0 2 0"}},
        {L"12.5 3e2 4E1 5.", 2, 0, {L"273 2 0", L"258 10 0 12.5", L"258 8 0 300", L"258 8 0 40", L"258 8 0 5", L"0 2 0"}},
        // A name or an operator right after the digits ends the number; full-width digits go on.
        {L"4x 6+1 7\r\n", 0, 0,
         {L"274 2 0", L"258 8 0 4", L"268 2 0 \"x\"", L"258 8 0 6", L"43 2 0 '+'", L"258 8 0 1", L"258 8 0 7",
          L"278 2 0", L"0 2 0"}},
        {L"1\xFF12 3\xFF0E" L"5", 2, 0, {L"273 2 0", L"258 8 0 12", L"258 10 0 3.5", L"0 2 0"}},
    };
    for (const TokenCase& c : cases) ExpectTokens(c);
}

TEST(Scanner, StringAndDateLiterals) {
    const TokenCase cases[] = {
        {L"'It''s' \"a'b\" \"\" \"x\"\"\"", 2, 0,
         {L"273 2 0", L"259 2 0 \"It's\"", L"259 2 0 \"a'b\"", L"259 2 0 \"\"", L"259 2 0 \"x\\\"\"", L"0 2 0"}},
        {L"#2024/1/31# #D;2024/2/29#", 2, 0,
         {L"273 2 0", L"261 4 0 date 2024/1/31", L"261 4 0 date 2024/2/29", L"0 2 0"}},
    };
    for (const TokenCase& c : cases) ExpectTokens(c);

    // The type letter before ";" chooses the parser.
    const FrontEndRun kinds = ScanOnly(L"#T;12:30# #S;2024/1/31 12:30:15# #I;26:03:04#", 2);
    ASSERT_EQ(kinds.tokens.size(), 5u);
    EXPECT_EQ(kinds.tokens[1].substr(0, 6), L"262 5 ");
    EXPECT_EQ(kinds.tokens[2].substr(0, 6), L"263 6 ");
    EXPECT_EQ(kinds.tokens[3], L"264 7 0 interval 1 2:3:4.0");

    // A literal longer than the stack buffer is measured and taken whole.
    const std::wstring body(300, L'x');
    const FrontEndRun longer = ScanOnly(L"\"" + body + L"\"\"y\"", 2);
    ASSERT_EQ(longer.tokens.size(), 3u);
    EXPECT_EQ(longer.tokens[1], L"259 2 0 \"" + body + L"\\\"y\"");
}

TEST(Scanner, ANameEndsAtItsFirstCharacterThatIsNoNameCharacter) {
    struct Case {
        const wchar_t* text;
        const wchar_t* name;
    };
    const Case cases[] = {
        {L"AB\rCD", L"ABCD"},  // the cursor skips CR and FF, also inside a name
        {L"AB\fCD", L"ABCD"},
        {L"AB\r\nCD", L"AB"},
        {L"AB\x1A" L"CD", L"AB"},  // the text ends there
        {L"AB", L"AB"},
        {L"AB(1)", L"AB"},
        {L"AB\x540D", L"AB\x540D"},
        {L"a_?9 ", L"a_?9"},
    };
    for (const Case& c : cases) {
        const FrontEndRun run = ScanOnly(c.text, 2);
        ASSERT_GE(run.tokens.size(), 2u) << c.name;
        EXPECT_EQ(run.tokens[1], L"268 2 0 \"" + std::wstring(c.name) + L"\"") << c.name;
    }
}

// A name of ASCII units carries after its text the comparison form and hash that its lookups
// would make, in a plain position and in member-name position; any other name carries none.
TEST(Scanner, AsciiNamesCarryTheirComparisonFormAndHash) {
    const std::wstring names[] = {
        L"q", L"Ab", L"abc", L"x_?9", L"decimal", L"Gh5iJ", L"abcdefghijklmnopqrstuvwxyz",
        std::wstring(255, L'z'), L"z" + std::wstring(254, L'?'), L"\xFF41\xFF42", L"ab\x540D",
        L"Ab\rcD",  // the cursor skips the CR inside the name
        // Written in the comparison form already, or all but one unit of it (in a whole step of
        // eight units, in the last one)
        L"Q", L"AB", L"X_?9", L"G10000", L"ABc", L"ABCd", L"G1000z", L"ABCDEFGH", L"ABCDEFGhIJK",
        std::wstring(255, L'Z'),
    };
    for (const std::wstring& source : names) {
        std::wstring name = source;
        std::erase(name, L'\r');
        const std::wstring text = source + L" + Q." + source;
        ParseContext context{};
        ASSERT_TRUE(BeginParse(&context, text.c_str(), kModeExpression, nullptr));
        std::vector<TokenValue> found;
        for (int32_t token; (token = NextToken(1)) != 0;)
            if (token == kTokName) found.push_back(context.token);
        ASSERT_EQ(found.size(), 3u) << testing::PrintToString(name);
        for (size_t i : {size_t{0}, size_t{2}}) {
            const TokenValue& token = found[i];
            const auto* written = static_cast<const CountedText*>(TextBlockData(token.payload.block));
            EXPECT_EQ(std::wstring(written->units), name);
            const bool ascii = std::all_of(name.begin(), name.end(), [](wchar_t c) { return c < 0x80; });
            ASSERT_EQ((token.kindWord & kTokenComparisonFormFollows) != 0, ascii) << testing::PrintToString(name);
            if (!ascii) continue;
            const NormalizedName expected(name.c_str());
            EXPECT_EQ(std::wstring(ComparisonFormAfter(token.kindWord, written)), std::wstring(expected.text()));
            EXPECT_EQ(NameHashAfter(token.kindWord, written), expected.hash()) << testing::PrintToString(name);
        }
        for (const TokenValue& token : found) FreeTextBlock(token.payload.block);
        if (ParseNode* tree = FinishParse(&context)) FreeParseTree(tree, true);
    }
}

TEST(Scanner, NameLengthLimits) {
    const std::wstring name255(255, L'N');
    const FrontEndRun taken = ScanOnly(name255, 2);
    ASSERT_EQ(taken.tokens.size(), 3u);
    EXPECT_EQ(taken.tokens[1], L"268 2 0 \"" + name255 + L"\"");
    // The limit counts every character, ASCII or not.
    const std::wstring mixed = std::wstring(254, L'n') + L"\x540D";
    EXPECT_EQ(ScanOnly(mixed, 2).tokens[1], L"268 2 0 \"" + mixed + L"\"");
    EXPECT_EQ(ScanOnly(mixed + L"x", 2).row, 144u);
    EXPECT_EQ(ScanOnly(L"\x540D" + std::wstring(255, L'n'), 2).row, 144u);
    const FrontEndRun refused = ScanOnly(L"X = " + name255 + L"N", 3);
    EXPECT_EQ(refused.row, 144u);
    EXPECT_EQ(refused.line, 1u);
    EXPECT_EQ(refused.column, 5u);
}

TEST(Scanner, CellReferences) {
    const TokenCase cases[] = {
        {L"A1 $A$1 IV32767 r1c1 R[-1]C RC[2] R[ -3 ]C[4]", 2, kCellsOn,
         {L"273 2 0", L"265 2 0 cell 6 1 1", L"265 2 0 cell 0 1 1", L"265 2 0 cell 6 256 32767",
          L"265 2 0 cell 1 1 1", L"265 2 0 cell 7 0 -1", L"265 2 0 cell 7 2 0", L"265 2 0 cell 7 4 -3", L"0 2 0"}},
        {L"$A1 A$1", 2, kCellsOn, {L"273 2 0", L"265 2 0 cell 4 1 1", L"265 2 0 cell 2 1 1", L"0 2 0"}},
        // Not references: past IV, row 0, past 32767, followed by a name character.
        {L"IW1 A0 A32768 A1B RX", 2, kCellsOn,
         {L"273 2 0", L"268 2 0 \"IW1\"", L"268 2 0 \"A0\"", L"268 2 0 \"A32768\"", L"268 2 0 \"A1B\"",
          L"268 2 0 \"RX\"", L"0 2 0"}},
        // The style decides which form C5 is.
        {L"C5", 2, kCellsOn, {L"273 2 0", L"265 2 0 cell 6 3 5", L"0 2 0"}},
        {L"C5", 2, kCellsRowColumn, {L"273 2 0", L"265 2 0 cell 5 5 0", L"0 2 0"}},
        // Keywords and type names stay what they are; without the option there are none.
        {L"IF STRING A1", 2, 0, {L"273 2 0", L"311 2 0", L"268 2 351 \"STRING\"", L"268 2 0 \"A1\"", L"0 2 0"}},
        // After "." the name is a member name, not a reference.
        {L"X.A1", 2, kCellsOn, {L"273 2 0", L"268 2 0 \"X\"", L"46 2 0 '.'", L"268 2 0 \"A1\"", L"0 2 0"}},
    };
    for (const TokenCase& c : cases) ExpectTokens(c);
}

// Name tests that other pieces answer through the hook table.
class ScannerHooks : public ::testing::Test {
protected:
    void SetUp() override { saved_ = g_compilerHooks; }
    void TearDown() override { g_compilerHooks = saved_; }
    CompilerHooks saved_{};
};

TEST_F(ScannerHooks, ObjectNamesAliasesAndTheOwnFunctionName) {
    g_compilerHooks.isEngineObjectName = [](const wchar_t* name, uint32_t) { return wcscmp(name, L"ENGINE") == 0 ? 1 : 0; };
    g_compilerHooks.isHostObjectName = [](const wchar_t* name, uint32_t) { return wcscmp(name, L"HOST") == 0 ? 1 : 0; };
    g_compilerHooks.isOwnProcedureName = [](const wchar_t* name, uint32_t) { return wcscmp(name, L"OWN") == 0 ? 1 : 0; };
    const TokenCase plain = {L"engine Host Own Own (1) Other .Host", 2, 0,
                             {L"273 2 0", L"269 2 0 \"engine\"", L"269 2 1 \"Host\"", L"272 2 0", L"268 2 0 \"Own\"",
                              L"40 2 0 '('", L"258 8 0 1", L"41 2 0 ')'", L"268 2 0 \"Other\"", L"46 2 0 '.'",
                              L"268 2 0 \"Host\"", L"0 2 0"}};
    ExpectTokens(plain);
    // Aliases are asked only while WITH aliases are active.
    g_compilerHooks.withAliasLevel = [](const wchar_t* name) -> uint32_t { return wcscmp(name, L"AL") == 0 ? 3 : 0; };
    EXPECT_EQ(ScanOnly(L"al", 2).tokens[1], L"268 2 0 \"al\"");
}

TEST(Scanner, IsValidIdentifier) {
    struct {
        const wchar_t* text;
        int valid, plain;
    } cases[] = {
        {L"A1", 1, 0}, {L"1A", 0, 0}, {L"", 0, 0}, {L"\x540D\x524D", 1, 1}, {L"_x", 1, 1},
        {L"?", 1, 1},  {L"A-B", 0, 0}, {L"ABC", 1, 1}, {L"\xFF21\xFF11", 1, 0}, {L"R1C1", 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidIdentifier(c.text), c.valid) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(IsPlainIdentifier(c.text), c.plain) << testing::PrintToString(std::wstring(c.text));
    }
}

TEST(Scanner, KeywordTableIsSortedAndComplete) {
    uint32_t count = 0;
    const KeywordEntry* table = KeywordTable(&count);
    ASSERT_EQ(count, 92u);
    for (uint32_t i = 0; i < count; ++i) {
        if (i) EXPECT_LT(wcscmp(table[i - 1].keyword, table[i].keyword), 0) << i;
        EXPECT_EQ(FindKeyword(table[i].keyword), table[i].code);
    }
    EXPECT_EQ(FindKeyword(L"end"), 0) << "the table holds the comparison form";
    EXPECT_EQ(FindKeyword(L"DIM"), 0);
    EXPECT_EQ(FindKeyword(L"NUMBER"), FindKeyword(L"DECIMAL"));
    // Near misses of each keyword: its last unit changed, cut by one, grown by one (up to twelve
    // letters). A variant that is itself a keyword (ORB cut is OR) gives that keyword's code,
    // any other none.
    auto codeOf = [&](const std::wstring& text) {
        for (uint32_t j = 0; j < count; ++j)
            if (text == table[j].keyword) return table[j].code;
        return 0;
    };
    for (uint32_t i = 0; i < count; ++i) {
        const std::wstring keyword = table[i].keyword;
        std::wstring changed = keyword;
        changed.back() = changed.back() == L'Z' ? L'Y' : static_cast<wchar_t>(changed.back() + 1);
        const std::wstring variants[] = {changed, keyword.substr(0, keyword.size() - 1), keyword + L"Q",
                                         keyword + L"S"};
        for (const std::wstring& v : variants) EXPECT_EQ(FindKeyword(v.c_str()), codeOf(v)) << testing::PrintToString(v);
    }
}

TEST(Scanner, TokenOffsetsAreSourcePositions) {
    const FrontEndRun run = ScanOnly(L"AB = \"x\"\r\n  C", 0);
    const std::vector<uint32_t> offsets = {0, 0, 3, 5, 9, 12, 13, 13};
    EXPECT_EQ(run.offsets, offsets);
}

// Scanner errors: the first recorded row wins and ends the scan; the position is the start
// of the token being scanned.
TEST(Scanner, Errors) {
    struct Case {
        std::wstring text;
        uint32_t row, line, column;
    } cases[] = {
        {L"X = \"abc", 136, 1, 5},
        {L"X = 'abc\nY = 1", 136, 1, 5},
        {L"X = [abc\n]", 140, 1, 5},
        {L"[" + std::wstring(256, L'b') + L"]", 142, 1, 1},
        {L"X = #2024/1/1\n#", 141, 1, 5},
        {L"#" + std::wstring(256, L'1') + L"#", 143, 1, 1},
        {L"X = #X;1#", 206, 1, 5},
        {L"X = #2024/13/1#", 208, 1, 5},
        {L"\nX = 1E", 139, 2, 5},
        {L"X = 1E999", 52, 1, 5},
    };
    for (const Case& c : cases) {
        const FrontEndRun run = ScanOnly(c.text, 0);
        EXPECT_EQ(run.row, c.row) << testing::PrintToString(c.text);
        EXPECT_EQ(run.line, c.line) << testing::PrintToString(c.text);
        EXPECT_EQ(run.column, c.column) << testing::PrintToString(c.text);
        ASSERT_FALSE(run.tokens.empty());
        EXPECT_EQ(run.tokens.back(), L"0 2 0");
    }
}

}  // namespace
