// Narrow primitives step by code page 932 character; wide ones by unit. The narrow cases hold
// the trail bytes that look like ASCII: 表 95 5C and ソ 83 5C ("\"), ア 83 41 ("A").
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cp932_samples.h"
#include "text/primitives.h"

namespace {

// ア is 83 41 and ャ is 83 61, so lowering the trail byte as if it were "A" would turn one kana into
// the other.
TEST(NarrowText, CaseConversionLeavesTrailBytes) {
    struct Case {
        const char* in;
        const char* lower;
        const char* upper;
    };
    const Case cases[] = {
        {"Ab" A_KANA "Z" SO, "ab" A_KANA "z" SO, "AB" A_KANA "Z" SO},
        {"\x83\x61x", "\x83\x61x", "\x83\x61X"},  // ャ: trail byte 'a' stays
        {"", "", ""},
        {"\x83", "\x83", "\x83"},  // a lead byte at the end stands alone
    };
    for (const Case& c : cases) {
        // Both conversions write into the buffer they are given, so the text is copied out of the
        // literal and loaded afresh before the second call.
        std::string s = c.in;
        EXPECT_STREQ(LowerNarrowText(s.data()), c.lower);
        s = c.in;
        EXPECT_STREQ(UpperNarrowText(s.data()), c.upper);
    }
}

TEST(NarrowText, SearchFindsOnlyWholeCharacters) {
    // Byte offsets: C 0, colon 1, 表 2, backslash 4, ソ 5, x 7, ア 8, A 10, NUL 11. A plain byte
    // search would stop at 3 for the backslash and at 9 for "A".
    const char text[] = "C:" HYO "\\" SO "x" A_KANA "A";
    EXPECT_EQ(FindNarrowChar(text, '\\'), text + 4);
    EXPECT_EQ(FindLastNarrowChar(text, '\\'), text + 4);
    EXPECT_EQ(FindNarrowChar(text, 'A'), text + 10);
    // A double-byte character is passed as one number with its lead byte high; searching for 0
    // finds the terminator.
    EXPECT_EQ(FindNarrowChar(text, 0x835C), text + 5);
    EXPECT_EQ(FindNarrowChar(text, 0), text + 11);
    EXPECT_EQ(FindNarrowChar(HYO SO, '\\'), nullptr);
    EXPECT_EQ(FindNarrowSubstring(text, "\\x"), nullptr);  // only at the trail byte of ソ
    EXPECT_EQ(FindNarrowSubstring(text, SO "x"), text + 5);
    EXPECT_EQ(FindNarrowCharIn(text, "x\\"), text + 4);
    // Spans are counted in bytes, not characters: two double-byte characters and "ab" make 6.
    EXPECT_EQ(SpanNarrowNotIn(HYO SO "ab\\", "\\"), 6);
    EXPECT_EQ(SpanNarrowIn(SO SO "\\" HYO, SO "\\"), 5);
}

TEST(NarrowText, FileNamePartAndSplitStepByCharacter) {
    EXPECT_STREQ(FileNamePart("C:\\dir\\" HYO), HYO);
    EXPECT_STREQ(FileNamePart("C:\\" SO "\\" HYO SO ".txt"), HYO SO ".txt");
    EXPECT_STREQ(FileNamePart(SO), SO);
    EXPECT_STREQ(FileNamePart(L"C:\\a\\b.txt"), L"b.txt");
    EXPECT_STREQ(FileNamePart(L"name"), L"name");
}

TEST(NarrowText, StepCountReverseTokenise) {
    // Byte offsets: a 0, 表 1, b 3, ソ 4, NUL 6. Steps count characters, and a step past the end
    // stops at the NUL.
    const char text[] = "a" HYO "b" SO;
    EXPECT_EQ(NextNarrowChar(text + 1), text + 3);
    EXPECT_EQ(StepNarrowChars(text, 3), text + 4);
    EXPECT_EQ(StepNarrowChars(text, 10), text + 6);
    // Stepping back needs the start of the text, since a byte such as 5C does not show by itself
    // whether it is a trail byte.
    EXPECT_EQ(PrevNarrowChar(text, text + 4), text + 3);
    EXPECT_EQ(PrevNarrowChar(text, text + 3), text + 1);
    EXPECT_EQ(StepNarrowCharsBack(text, text + 6, 2), text + 3);
    EXPECT_EQ(CountNarrowChars(text, 6), 4);
    EXPECT_EQ(CountNarrowChars(text, 2), 1);  // half of 表 does not count
    std::string r = text;
    EXPECT_STREQ(ReverseNarrowText(r.data()), SO "b" HYO "a");
    char copy[4];
    // The count includes the NUL, so 3 leaves two bytes for text: "a" fits, and 表 would be split.
    EXPECT_STREQ(CopyNarrowTextN(copy, "a" HYO, 3), "a");  // never half a character
    char tokens[] = "a" SO "b\\c" HYO;
    char* ctx = nullptr;
    // The text is passed once; later calls pass null and go on from ctx. The 5C in ソ ends no
    // token.
    EXPECT_STREQ(TokenizeNarrow(tokens, "\\", &ctx), "a" SO "b");
    EXPECT_STREQ(TokenizeNarrow(nullptr, "\\", &ctx), "c" HYO);
    EXPECT_EQ(TokenizeNarrow(nullptr, "\\", &ctx), nullptr);
}

TEST(NarrowText, CompareWithoutCaseKeepsKanjiApart) {
    EXPECT_EQ(CompareNarrowTextNoCase("abc", "ABC"), 0);
    // ア (83 41) and ャ (83 61) differ only in a trail byte that looks like a letter.
    EXPECT_NE(CompareNarrowTextNoCase(A_KANA, "\x83\x61"), 0);
    EXPECT_LT(CompareNarrowTextNoCase("ab", "abc"), 0);
    EXPECT_EQ(CompareNarrowTextNoCaseN("abX", "ABy", 2), 0);
    EXPECT_LT(CompareNarrowText("a", "b"), 0);
    EXPECT_GT(CompareNarrowText("\x95", "a"), 0);  // byte values, unsigned
}

TEST(WideText, CountedCompareAndCopies) {
    EXPECT_EQ(CompareWideTextCount(L"abcd", L"abcx", 3), 0);
    // The result is the difference of the first two units that differ, here -20, not just a sign.
    EXPECT_EQ(CompareWideTextCount(L"abcd", L"abcx", 4), L'd' - L'x');
    wchar_t buf[8];
    EXPECT_STREQ(CopyWideTextN(buf, L"abcdef", 4), L"abc");
    wchar_t* end = CopyWideTextEnd(buf, L"xy");
    // The returned end lies one past the NUL: x, y and the NUL fill three units.
    EXPECT_EQ(end, buf + 3);
    EXPECT_EQ(WideCharSizeBytes(L"a"), 2);
    EXPECT_EQ(WideCharSizeBytes(L""), 0);
    const wchar_t* t = L"abcdef";
    EXPECT_EQ(LastWholeUnitWithin(t, 0), t);
    // The limit is in bytes: 5 bytes hold units 0 and 1 whole and half of unit 2.
    EXPECT_EQ(LastWholeUnitWithin(t, 5), t + 1);
    EXPECT_EQ(FindWideCharInN(L"abcdef", L"fe", 4), nullptr);
    EXPECT_EQ(FindWideCharInN(t, L"fd", 4), t + 3);
    wchar_t joined[16] = L"ab";
    // The count is in bytes too, so 4 appends two units.
    EXPECT_STREQ(AppendWideTextBytes(joined, L"cdef", 4), L"abcd");
    wchar_t* p = DuplicateWideText(L"dup");
    ASSERT_NE(p, nullptr);
    // Reversal works in place and returns its argument, so p is still the block to free.
    EXPECT_STREQ(ReverseWideText(p), L"pud");
    free(p);
}

TEST(WideText, BlanksAndFields) {
    wchar_t text[] = L"  ab  ";
    EXPECT_STREQ(TrimBlanks(text), L"ab");
    wchar_t blank[] = L"   ";
    // Text of blanks alone gives back the buffer itself here, whereas SkipLeadingBlanks and
    // LastNonBlank give null.
    EXPECT_EQ(TrimBlanks(blank), blank);
    EXPECT_EQ(SkipLeadingBlanks(L"   "), nullptr);
    EXPECT_EQ(LastNonBlank(L"   "), nullptr);
    const wchar_t* s = L" a b ";
    EXPECT_EQ(LastNonBlank(s), s + 3);

    // The number is right-aligned in exactly count units, and the minus sign takes one of them:
    // -42 needs 3 and fails in 2. The lowest long is written as a subtraction because 2147483648
    // does not fit a long before it is negated.
    struct Case {
        int count;
        long value;
        const wchar_t* field;  // null: does not fit
    };
    const Case cases[] = {{5, 42, L"   42"}, {4, -42, L" -42"}, {3, -42, L"-42"}, {1, 0, L"0"},
                          {11, -2147483647L - 1, L"-2147483648"}, {2, -42, nullptr}, {2, 123, nullptr}};
    for (const Case& c : cases) {
        wchar_t buf[16];
        // The filler makes a write beyond the field visible, a terminating NUL included; that is
        // why the field is read back by its count.
        wmemset(buf, L'#', 16);
        const bool fit = FormatIntegerField(c.count, buf, c.value);
        EXPECT_EQ(buf[c.count], L'#');  // nothing written after the field
        if (c.field == nullptr) {
            EXPECT_FALSE(fit);
        } else {
            EXPECT_TRUE(fit);
            EXPECT_EQ(std::wstring(buf, c.count), c.field);
        }
    }
}

}  // namespace
