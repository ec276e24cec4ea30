// Texts of random tokens: every parse ends with a tree or a recorded row, never a crash, and a
// failed parse leaves no node behind.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "grammar_test_support.h"
#include "runtime/heap.h"

namespace {

TEST(GrammarRobustness, RandomTokenTextsEndInATreeOrARowAndLeaveNoNodes) {
    static const wchar_t* const kWords[] = {
        L"A", L"B", L"%I", L"$G", L"1", L"2.5", L"\"s\"", L"{", L"}", L"(", L")", L",", L".", L"..", L"=", L"+",
        L"-", L"*", L"/", L"%", L"^", L"&", L"<", L">", L"<=", L"AND", L"NOT", L"IS", L"IN", L"LIKE", L"AS",
        L"INTEGER", L"STRING", L"FEXP", L"IF", L"THEN", L"ELSE", L"END", L"FOR", L"TO", L"NEXT", L"DO",
        L"LOOP", L"WITH", L"SELECT", L"CASE", L"TRY", L"EXCEPTION", L"EXIT", L"SUB", L"FUNCTION", L"DECLARE",
        L"VARIABLE", L"CONST", L"TYPE", L"OPTION", L"BASE", L"RESIZE", L"RAISE", L"SELF", L"@", L"#", L"[",
        L"]", L":", L"::", L"TEXT", L"\n", L"\n", L"\n",
    };
    // A fixed seed, with plain remainders instead of a library distribution, gives the same 2000
    // texts on every run and platform, so a failing text can be reproduced.
    std::mt19937 random(2024);
    const int32_t blocks = RuntimeLiveBlockCount();
    int trees = 0;
    for (int round = 0; round < 2000; ++round) {
        std::wstring text;
        const int length = 1 + static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) {
            text += kWords[random() % (sizeof kWords / sizeof kWords[0])];
            // The blank keeps neighbouring tokens apart: without it "1" and "2.5" would run
            // together as "12.5".
            text += L' ';
        }
        const ParseNodeCounters before = GetParseNodeCounters();
        {
            // Every third round, starting with round 0, parses in mode 2 and the rest in mode 0.
            // The braces end Parsed, and so free its tree, before the counters are read again;
            // otherwise each successful parse would look like a leak.
            Parsed parsed(text, round % 3 == 0 ? 2 : 0);
            if (parsed.root) ++trees;
            else EXPECT_NE(parsed.row(), 0u) << testing::PrintToString(text);
        }
        const ParseNodeCounters after = GetParseNodeCounters();
        EXPECT_EQ(after.allocated - before.allocated, after.freed - before.freed) << testing::PrintToString(text);
    }
    // Guards against a parser that refuses everything, which would satisfy the checks inside the
    // loop.
    EXPECT_GT(trees, 0);
    EXPECT_EQ(RuntimeLiveBlockCount(), blocks);
}

}  // namespace
