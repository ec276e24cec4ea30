// LIKE through its operator entries, checked case by case and against an exhaustive matcher of
// this file's own in every compare mode; the text searcher's own operations.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "macro/like_pattern.h"
#include "macro/like_searcher.h"
#include "runtime_test_support.h"

namespace {

// Checks LIKE matching from four sides: a table of cases, long or repetitive inputs, the segments
// of a built pattern, and random pairs compared with the slow matcher Naive. Most tests go through
// Like, which puts both strings into value cells and calls LikeMatchValues; the compare mode is
// taken from g_option by way of the runtime hook, so a test sets g_option before it matches.
// CompileLikePattern fixes the mode early, while LikeSearcher is given its own. The last test
// walks the searcher through finding, replacing and changing mode.
uint32_t g_option = 0;
uint32_t TestOptionWord() { return g_option; }

class LikeTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        g_runtimeHooks.runtimeOptionWord = TestOptionWord;
        // The mode is a global and would otherwise carry over from the test before.
        g_option = 0;
    }

    // The counts come from the strings' sizes plus the closing NUL, so a NUL inside a pattern
    // reaches the matcher instead of cutting the text here.
    static bool Like(const std::wstring& text, const std::wstring& pattern) {
        ScopedValue t, p;
        t.cell.v.text = NewCountedText(text.c_str(), static_cast<uint32_t>(text.size() + 1));
        t.cell.tag = kTagOwnedString;
        p.cell.v.text = NewCountedText(pattern.c_str(), static_cast<uint32_t>(pattern.size() + 1));
        p.cell.tag = kTagOwnedString;
        return LikeMatchValues(&t.cell, &p.cell);
    }
};

// Repeats the whole part, so a part of two units repeated 32761 times gives 65522 units.
std::wstring Repeat(const std::wstring& part, size_t times) {
    std::wstring out;
    for (size_t i = 0; i < times; ++i) out += part;
    return out;
}

// The mode is a set of bits: 1 folds case, 2 folds width, 4 folds the two kana scripts together
// and 8 ignores control characters. Mode 6 is therefore width and kana.
struct LikeCase {
    uint32_t mode;
    const wchar_t* text;
    const wchar_t* pattern;
    bool matches;
};

// A pattern may match anywhere in the text unless it is anchored: "b" is found in "abc", "^b" is
// not. A line break in the pattern takes any carriage returns together with one line feed, so
// "\r\r\n" is one break, but "\n\n" is two and fails against a single one.
TEST_F(LikeTest, MatchesTheOperatorsCases) {
    const LikeCase cases[] = {
        {0, L"abc", L"a*c", true},
        {0, L"xabcx", L"a*c", true},
        {0, L"ab", L"a?c", false},
        {0, L"abc", L"?", true},
        {0, L"", L"?", false},
        {0, L"abc", L"b", true},
        {0, L"abc", L"^b", false},
        {0, L"abc", L"^abc$", true},
        {0, L"xabc", L"^abc", false},
        {0, L"abcx", L"abc$", false},
        {0, L"a^b", L"a^b", true},
        {0, L"cost $5", L"$5", true},
        {0, L"a$", L"a$", false},  // the last dollar is the end anchor, not a literal
        {0, L"a$", L"a\\$", true},
        {0, L"a$b", L"a$", false},  // "a" is not at the end
        {0, L"xa", L"a$", true},
        {0, L"a*b", L"a\\*b", true},
        {0, L"axb", L"a\\*b", false},
        {0, L"a?b", L"a\\?b", true},
        {0, L"a\\b", L"a\\\\b", true},
        {0, L"a\\xb", L"a\\xb", true},  // a backslash before another character is itself
        {0, L"a\tb", L"a\\tb", true},
        {0, L"line1\r\nline2", L"line1\\nline2", true},
        {0, L"line1\nline2", L"line1\\nline2", true},
        {0, L"line1\r\r\nline2", L"line1\\nline2", true},
        {0, L"line1 line2", L"line1\\nline2", false},
        {0, L"line1\n\nline2", L"line1\\nline2", false},
        {0, L"ABC", L"abc", false},
        {1, L"ABC", L"abc", true},
        {1, L"ＡＢＣ", L"ａｂｃ", true},
        {2, L"ABC", L"ＡＢＣ", true},
        {2, L"ｶﾞ", L"ガ", true},
        {4, L"ひらがな", L"ヒラガナ", true},
        {0, L"ひらがな", L"ヒラガナ", false},
        {6, L"ﾋﾗｶﾞﾅ", L"ひらがな", true},
        {8, L"a\r\nb", L"ab", true},
        {0, L"a\r\nb", L"ab", false},
        {8, L"ab\r\n", L"ab$", true},
        {8, L"a\x01" L"b", L"a?", true},
        {0, L"", L"", true},
        {0, L"anything", L"", true},
        {0, L"", L"*", true},
        {0, L"ab", L"a**b", true},
    };
    for (const LikeCase& c : cases) {
        g_option = c.mode;
        EXPECT_EQ(Like(c.text, c.pattern), c.matches) << "mode " << c.mode << " text \"" << testing::PrintToString(std::wstring(c.text))
                                                      << "\" pattern " << testing::PrintToString(std::wstring(c.pattern));
    }
}

// A NUL unit ends the pattern: a dollar sign before it is the end anchor, and what follows is
// never read.
TEST_F(LikeTest, ANulUnitEndsThePattern) {
    using namespace std::string_literals;
    // The string suffix keeps the units behind the NUL, which a plain wide literal would lose on
    // conversion. The dollar is the last unit before the NUL, so "a" has to end the text: true for
    // "xa", false for "a$".
    EXPECT_TRUE(Like(L"xa", L"a$\0z"s));
    EXPECT_FALSE(Like(L"a$", L"a$\0z"s));
    EXPECT_TRUE(Like(L"ab", L"ab\0z"s));
}

TEST_F(LikeTest, MatchIsFalseForEveryPairAndStillConvertsItsOperands) {
    ScopedValue t, empty, star, digits, n;
    SetOwnedString(&t.cell, L"abc");
    SetOwnedString(&empty.cell, L"");
    SetOwnedString(&star.cell, L"*");
    // Under LIKE an empty pattern and a lone star match every text, so these pairs show that this
    // operator is not LIKE.
    EXPECT_FALSE(MatchOperatorValues(&t.cell, &empty.cell));
    EXPECT_FALSE(MatchOperatorValues(&t.cell, &star.cell));
    // Numbers become their texts.
    n.cell.tag = kTagInt32;
    n.cell.v.i32 = 1234;
    SetOwnedString(&digits.cell, L"2?4");
    // The number's text "1234" contains "234", which fits "2?4".
    EXPECT_TRUE(LikeMatchValues(&n.cell, &digits.cell));
    EXPECT_FALSE(MatchOperatorValues(&n.cell, &digits.cell));
}

// Many stars before a letter that never comes: every star's retry at every position would be
// exponential in the stars; the matcher ends at once.
TEST_F(LikeTest, ManyStarNearMissEnds) {
    const std::wstring text(4000, L'a');
    EXPECT_FALSE(Like(text, L"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b"));
    // The same pattern with the missing letter supplied, so the quick end above cannot come from
    // giving up early.
    EXPECT_TRUE(Like(text + L"b", L"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b"));
}

// A literal run longer than a segment's 16-bit counts is split; with width folding a text
// character may be a base and its sound mark, and the split must not fall between the two.
TEST_F(LikeTest, ALiteralRunLongerThanOneSegmentMatchesAsAWhole) {
    // The pattern spells base and mark as two characters, while the text has one character that
    // folds to two units. Both sides come to 2 * 32761 = 65522 units, and the last base is
    // followed by just its mark.
    const struct {
        uint32_t mode;
        std::wstring text, pattern;
    } cases[] = {
        {2, Repeat(L"ガ", 32761), Repeat(L"ｶﾞ", 32761)},   // the base is unit 65521
        {6, Repeat(L"が", 32761), Repeat(L"ｶﾞ", 32761)},
        {2, Repeat(L"゛", 70000), Repeat(L"ﾞ", 70000)},    // marks alone still split
    };
    for (const auto& c : cases) {
        g_option = c.mode;
        // Anchored at both ends, so a match of only some of the split segments cannot pass.
        EXPECT_TRUE(Like(c.text, L"^" + c.pattern + L"$")) << "mode " << c.mode << " " << c.pattern.size() << " units";
    }
}

// A constant pattern takes the compare mode of its compile time, not of its use.
TEST_F(LikeTest, CompiledPatternKeepsItsCompareMode) {
    // 1024 words are the 4096 bytes that the allocator below checks against.
    std::vector<uint32_t> arena(1024);
    auto alloc = [](void* a, uint32_t bytes) -> void* {
        EXPECT_LE(bytes, 4096u);
        // Hands out the start of the arena each time, so it can serve just one allocation per
        // compilation.
        return a;
    };
    g_option = 3;  // OPTION COMPARE TEXT: case and width folded
    const StaticCountedText abc(L"abc");
    const LikePattern* pattern = CompileLikePattern(alloc, arena.data(), abc.get());
    // Changed between compiling and matching: in mode 0 the full-width letters would not equal
    // "abc", so a match proves that the pattern kept mode 3.
    g_option = 0;
    ScopedValue t;
    SetOwnedString(&t.cell, L"xＡＢＣ");
    EXPECT_TRUE(LikeMatchCompiled(&t.cell, pattern));
    EXPECT_EQ(pattern->segmentCount, 1u);
    EXPECT_EQ(pattern->segments[0].kind, kLikeFirstLiteral);
}

// The pattern splits into the start anchor, "ab", two question marks, the star, two line breaks
// and "c". Neighbouring tokens of one kind share a segment, and charCount tells how many. The
// first literal has a kind of its own, apart from later ones.
TEST_F(LikeTest, SegmentsGroupTokensOfOneKind) {
    const StaticCountedText text(L"^ab??*\\n\\nc");
    // The size is in bytes; dividing by 4 rounds down, so one word is added.
    std::vector<uint32_t> memory(LikePatternBytes(text.get()) / 4 + 1);
    const LikePattern* p = BuildLikePattern(memory.data(), text.get(), 0);
    const struct {
        uint16_t kind, chars;
    } expected[] = {{kLikeStartAnchor, 1}, {kLikeFirstLiteral, 2}, {kLikeAnyRun, 2},
                    {kLikeStar, 1},        {kLikeLineBreaks, 2},   {kLikeLiteral, 1}};
    ASSERT_EQ(p->segmentCount, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(p->segments[i].kind, expected[i].kind) << i;
        EXPECT_EQ(p->segments[i].charCount, expected[i].chars) << i;
    }
    // The first 256 entries hold the places of "a" and "b" in "ab", 1 and 2. In the second 256,
    // "a" has 2, its place counted from the end.
    EXPECT_EQ(p->skip[L'a'], 1);
    EXPECT_EQ(p->skip[L'b'], 2);
    EXPECT_EQ(p->skip[256 + L'a'], 2);
}

// ---- An exhaustive matcher of its own: the pattern text read token by token, every star
// tried at every position, the text folded character by character.

struct NaiveToken {
    // The unit matters for literals only.
    enum Kind { Literal, Star, Any, Start, End, Break } kind;
    wchar_t unit;
};

// Turns the pattern into one token per pattern character. A caret is an anchor only as the very
// first unit, even if just ignored control characters precede it. A backslash at the end of the
// pattern, or before a character with no special meaning, stays a literal.
std::vector<NaiveToken> NaiveTokens(const std::wstring& p, uint32_t mode) {
    const bool ctl = mode & 8;
    std::vector<NaiveToken> out;
    for (size_t i = 0; i < p.size(); ++i) {
        const wchar_t c = p[i];
        // Mode 8 drops control characters from the pattern as well as from the text.
        if (ctl && c < 32) continue;
        if (c == L'*') out.push_back({NaiveToken::Star, 0});
        else if (c == L'?') out.push_back({NaiveToken::Any, 0});
        else if (c == L'^' && i == 0) out.push_back({NaiveToken::Start, 0});
        else if (c == L'$') {
            // The dollar is the end anchor if nothing but ignored control characters follows it.
            bool last = true;
            for (size_t k = i + 1; k < p.size(); ++k)
                if (!(ctl && p[k] < 32)) last = false;
            out.push_back({last ? NaiveToken::End : NaiveToken::Literal, c});
        } else if (c == L'\\' && i + 1 < p.size() && std::wstring(L"$*?\\^").find(p[i + 1]) != std::wstring::npos) {
            // The increment takes the escaped character and steps over it, so it is not read again
            // as a wildcard.
            out.push_back({NaiveToken::Literal, p[++i]});
        } else if (c == L'\\' && i + 1 < p.size() && p[i + 1] == L'n') {
            ++i;
            out.push_back({NaiveToken::Break, 0});
        } else if (c == L'\\' && i + 1 < p.size() && p[i + 1] == L't') {
            ++i;
            // A tab is itself a control character, so mode 8 leaves no token for it.
            if (!ctl) out.push_back({NaiveToken::Literal, L'\t'});
        } else {
            out.push_back({NaiveToken::Literal, c});
        }
    }
    return out;
}

// Answers by plain backtracking over tokens and text positions, which is slow but easy to verify.
// It shares FoldLikeChar with the real matcher, so a comparison tests the matching, not the
// folding.
struct Naive {
    std::vector<NaiveToken> tokens;
    std::wstring text;
    uint32_t mode;
    bool ctl() const { return mode & 8; }
    bool isCtl(size_t i) const { return text[i] < 32; }

    // One character folds to one or two units; two arise when a kana splits into its base and
    // sound mark.
    std::wstring Fold(wchar_t c) const {
        wchar_t f[2];
        const int n = FoldLikeChar(c, mode, f);
        return std::wstring(f, n);
    }

    // Position: character i, unit k of its folding (k > 0 only inside a literal run).
    bool From(size_t t, size_t i, size_t k) const {
        // A match may not end halfway through a folded character: when one text character folds to
        // a base and a mark, a pattern with only the base leaves k at 1 and fails.
        if (t == tokens.size()) return k == 0;
        const NaiveToken& tok = tokens[t];
        // For the same reason no wildcard, anchor or line break can begin between a base and its
        // mark.
        if (tok.kind != NaiveToken::Literal && k != 0) return false;
        switch (tok.kind) {
            case NaiveToken::Star:
                // Runs up to and including the end of the text, so a star can also take nothing or
                // everything that is left.
                for (size_t j = i; j <= text.size(); ++j)
                    if (From(t + 1, j, 0)) return true;
                return false;
            case NaiveToken::Any:
                while (ctl() && i < text.size() && isCtl(i)) ++i;
                // Takes one text character whatever it folds to, after any ignored control
                // characters.
                return i < text.size() && From(t + 1, i + 1, 0);
            case NaiveToken::Start: return i == 0 && From(t + 1, i, 0);
            case NaiveToken::End: {
                // What is left may consist only of ignored control characters; without mode 8 a
                // single further character fails.
                for (size_t j = i; j < text.size(); ++j)
                    if (!(ctl() && isCtl(j))) return false;
                return From(t + 1, i, 0);
            }
            case NaiveToken::Break:
                while (ctl() && i < text.size() && isCtl(i) && text[i] != 13 && text[i] != 10) ++i;
                if (i >= text.size()) return false;
                if (text[i] == 13) {
                    while (i < text.size() && text[i] == 13) ++i;
                    // The line feed is optional after carriage returns, so "\r" alone is a break
                    // as well.
                    if (i < text.size() && text[i] == 10) ++i;
                } else if (text[i] == 10) {
                    ++i;
                } else {
                    return false;
                }
                return From(t + 1, i, 0);
            case NaiveToken::Literal: {
                // The literal's units are compared with the folded text one at a time, and k may
                // be left inside a character. This lets two pattern characters, a base and then a
                // mark, match one text character that combines them.
                const std::wstring want = Fold(tok.unit);
                for (wchar_t u : want) {
                    if (k == 0) {
                        while (ctl() && i < text.size() && isCtl(i)) ++i;
                        if (i >= text.size()) return false;
                    }
                    const std::wstring have = Fold(text[i]);
                    // k is below the size of the folding here, because it returns to 0 as soon as
                    // a character is used up.
                    if (have[k] != u) return false;
                    if (++k == have.size()) {
                        ++i;
                        k = 0;
                    }
                }
                // Hands the open position on, since the next token may be the mark that completes
                // the character.
                return From(t + 1, i, k);
            }
        }
        return false;
    }

    bool Matches() const {
        // The position behind the last character is tried too; an empty text can match an empty
        // pattern or a star only there.
        for (size_t p = 0; p <= text.size(); ++p)
            if (From(0, p, 0)) return true;
        return false;
    }
};

TEST_F(LikeTest, AgreesWithAnExhaustiveMatcherInEveryMode) {
    const std::vector<std::wstring> textUnits = {L"a", L"A", L"b", L"ａ", L"か", L"カ", L"ｶ", L"ﾞ", L"が", L"ガ",
                                                 L"\r", L"\n", L"\x01", L"$", L"*", L"^"};
    // The star is listed twice, which makes it 2 of 16 choices and so twice as frequent as the
    // other units.
    const std::vector<std::wstring> patternUnits = {L"a", L"A", L"b", L"ａ", L"か", L"ガ", L"ｶ", L"ﾞ", L"*", L"*",
                                                    L"?", L"^", L"$", L"\\n", L"\\*", L"\x01"};
    // The seed is fixed and the generator's sequence is defined by the standard, so a failing pair
    // comes up again on the next run.
    std::mt19937 random(19);
    // All 16 combinations of the four mode bits, with 1500 pairs each, 24000 in all.
    for (uint32_t mode = 0; mode < 16; ++mode) {
        g_option = mode;
        for (int round = 0; round < 1500; ++round) {
            std::wstring text, pattern;
            // Texts have 0 to 8 units and patterns 0 to 6 pieces, short enough for the
            // backtracking and including the empty ones.
            for (int n = random() % 9; n > 0; --n) text += textUnits[random() % textUnits.size()];
            for (int n = random() % 7; n > 0; --n) pattern += patternUnits[random() % patternUnits.size()];
            const Naive naive{NaiveTokens(pattern, mode), text, mode};
            ASSERT_EQ(Like(text, pattern), naive.Matches())
                << "mode " << mode << " text " << testing::PrintToString(text) << " pattern "
                << testing::PrintToString(pattern);
        }
    }
}

// ---- The searcher.

TEST_F(LikeTest, SearcherFindsEachMatchAndReplacesIt) {
    uint32_t mode = 1;
    LikeSearcher s(&mode);
    EXPECT_EQ(s.SetCursor(0), kLikeNoText);
    EXPECT_FALSE(s.Search());
    EXPECT_EQ(s.status(), kLikeNoPattern);
    s.SetTextUnits(L"xAbyaBz", 7);
    const StaticCountedText ab(L"ab");
    s.SetPattern(ab.get());
    uint32_t start = 0, length = 0;
    // Setting a pattern finds nothing by itself; a match exists only after a successful search.
    EXPECT_EQ(s.MatchStart(&start), kLikeNoMatch);
    ASSERT_TRUE(s.Search());
    s.MatchStart(&start);
    s.MatchLength(&length);
    // With case folded, "ab" occurs in "xAbyaBz" at 1 and 4.
    EXPECT_EQ(start, 1u);
    EXPECT_EQ(length, 2u);
    ASSERT_TRUE(s.FindNext());
    s.MatchStart(&start);
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(s.Replace(), kLikeNoReplacement);
    const StaticCountedText q(L"<Q>");
    s.SetReplacement(q.get());
    // Replaces the current match, the one at 4; the earlier one at 1 stays. Only "z" follows the
    // inserted text, so the next search fails.
    EXPECT_EQ(s.Replace(), kLikeOk);
    EXPECT_FALSE(s.FindNext());
    CountedText* out = s.CopyText();
    EXPECT_STREQ(out->units, L"xAby<Q>z");
    // The copy belongs to the caller.
    FreeCountedText(out);

    // Backward from the end finds the last match; a constant text is never replaced.
    const StaticCountedText held(L"ab.ab.ab");
    s.SetText(held.get(), true);
    s.SetBackward(true);
    // A cursor of -1 stands for the end of the text. Going backward, the matches at 6 and then 3
    // are found.
    EXPECT_EQ(s.SetCursor(-1), kLikeOk);
    ASSERT_TRUE(s.Search());
    s.MatchStart(&start);
    EXPECT_EQ(start, 6u);
    ASSERT_TRUE(s.FindNext());
    s.MatchStart(&start);
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(s.Replace(), kLikeConstantText);
    // The text has 8 units, so 9 lies beyond its end.
    EXPECT_EQ(s.SetCursor(9), kLikeOutOfRange);
    // A new compare mode recompiles the pattern.
    s.SetBackward(false);
    s.SetText(held.get(), true);
    s.SetCompareMode(0);
    const StaticCountedText AB(L"AB");
    s.SetPattern(AB.get());
    EXPECT_FALSE(s.Search());
    s.SetCompareMode(1);
    // The pattern was not set again: "AB" fails on the lower-case text in mode 0 and is found once
    // mode 1 folds case.
    EXPECT_TRUE(s.Search());
}

}  // namespace
