// Name hashing and normalised comparison.
#include <string>

#include "runtime/name_hash.h"
#include "runtime_test_support.h"

namespace {

class NameHashing : public RuntimeTest {};

CountedText* Text(const wchar_t* s) { return CountedTextFromWide(s); }

}  // namespace

TEST(NameHashValues, ByteLanesSumModulo256AndTheLengthIsAdded) {
    struct Case {
        const wchar_t* name;
        uint32_t hash;
    };
    const Case cases[] = {
        {L"", 0},
        {L"A", 0x42},
        {L"AB", 0x4243},
        {L"ABCD", 0x44434245},
        // Lane 0 gets A and E: 0x41 + 0x45 = 0x86; length 5.
        {L"ABCDE", 0x4443428B},
        // Only the low byte of a unit counts: U+3042 adds 0x42.
        {L"\u3042", 0x43},
        // Sums wrap within their byte: 0xFF + 0xFF = 0x1FE -> 0xFE, no carry into lane 1.
        {L"\u00FFxyz\u00FF", 0x7A7978FE + 5},
    };
    for (const Case& c : cases) EXPECT_EQ(NameHash(c.name), c.hash) << std::hex << NameHash(c.name);
    EXPECT_EQ(NameHash(L"\u00FF\u0000"), 0xFFu + 1);
    EXPECT_EQ(NameHashTo28(L"AB\x1C" L"CD"), 0x4243u);
    EXPECT_EQ(NameHashTo28(L"ABCD"), NameHash(L"ABCD"));
}

TEST_F(NameHashing, FullWidthAndLowerCaseNamesHashAsTheirAsciiForms) {
    struct Case {
        const wchar_t* written;
        const wchar_t* ascii;
    };
    const Case cases[] = {
        {L"\uFF41\uFF42\uFF43", L"ABC"},                 // ａｂｃ
        {L"\uFF2C\uFF41\uFF53\uFF54\uFF25rror", L"LASTERROR"},  // ＬａｓｔＥrror
        {L"item", L"ITEM"},
        {L"\uFF11\uFF12x", L"12X"},                      // full-width digits
    };
    for (const Case& c : cases) {
        CountedText* text = Text(c.written);
        EXPECT_EQ(HashCountedText(text->units, text->count), NameHash(c.ascii)) << c.ascii;
        CountedText* asciiText = Text(c.ascii);
        EXPECT_EQ(CompareCountedTexts(text, asciiText, kCompareNormalizeA), 0) << c.ascii;
        EXPECT_EQ(CompareTextWithNormalized(text, c.ascii), 0);
        EXPECT_EQ(CompareWideWithCountedText(c.ascii, text), 0);
        FreeCountedText(asciiText);
        FreeCountedText(text);
    }
    // Half-width katakana with a sound mark compose: ｶﾞｲﾄﾞ is ガイド.
    NormalizedName half(L"\uFF76\uFF9E\uFF72\uFF84\uFF9E");
    EXPECT_EQ(std::wstring(half.text()), L"\u30AC\u30A4\u30C9");
    EXPECT_EQ(half.hash(), NameHash(L"\u30AC\u30A4\u30C9"));
}

// ASCII names take a one-pass path, anything else the whole-text form: a text that turns
// non-ASCII after an ASCII start, and units whose NUL lies past the count, give the same form,
// length and hash as the plain ones.
TEST_F(NameHashing, NormalizedFormLengthAndHashOfEachPath) {
    struct Case {
        std::wstring units;  // count = size + 1 with its NUL, or size without one
        bool withNul;
        std::wstring form;
    };
    const Case cases[] = {
        {L"", true, L""},
        {L"x", true, L"X"},
        {L"ab_9?z", true, L"AB_9?Z"},
        {L"Count1", true, L"COUNT1"},
        {L"LongerNameOf13", true, L"LONGERNAMEOF13"},
        {L"ab\uFF43d", true, L"ABCD"},           // full-width c after an ASCII start
        {L"\uFF76\uFF9Eab", true, L"\u30ACAB"},  // half-width ga composes, then ASCII
        {L"abcdef", false, L"ABCDE"},             // the count stops before the last unit
        {L"a\uFF42c", false, L"AB"},
    };
    for (const Case& c : cases) {
        const uint32_t count = static_cast<uint32_t>(c.units.size()) + (c.withNul ? 1 : 0);
        NormalizedName name(c.units.c_str(), count);
        EXPECT_EQ(std::wstring(name.text()), c.form);
        EXPECT_EQ(name.length(), c.form.size());
        EXPECT_EQ(name.hash(), NameHash(c.form.c_str())) << std::hex << name.hash();
    }
    NormalizedName none(nullptr, 0);
    EXPECT_EQ(std::wstring(none.text()), L"");
    EXPECT_EQ(none.hash(), 0u);
}

TEST_F(NameHashing, NamesThatDifferOnlyInAHighByteHashAlikeButCompareApart) {
    CountedText* a = Text(L"X\u0141");
    CountedText* b = Text(L"X\u0241");
    EXPECT_EQ(HashCountedText(a->units, a->count), HashCountedText(b->units, b->count));
    EXPECT_LT(CompareCountedTexts(a, b, kCompareNormalizeA | kCompareNormalizeB), 0);
    EXPECT_GT(CompareCountedTexts(b, a, 0), 0);
    FreeCountedText(a);
    FreeCountedText(b);
}

TEST_F(NameHashing, AVeryLongKeyIsNormalisedOnTheHeapNotTheStack) {
    // 2 MB of units: as large as the whole stack of the thread.
    const uint32_t units = 1024 * 1024;
    std::wstring key(units, L'\uFF41');  // ａ
    const int32_t before = RuntimeLiveBlockCount();
    {
        NormalizedName name(key.c_str(), units + 1);
        EXPECT_EQ(RuntimeLiveBlockCount(), before + 1);
        EXPECT_EQ(name.length(), units);
        EXPECT_EQ(name.text()[units - 1], L'A');
        // Every lane sums 0x41 a quarter of a million times (0x40000 * 0x41 = 0x1040000 -> 0x00).
        EXPECT_EQ(name.hash(), units);
    }
    EXPECT_EQ(RuntimeLiveBlockCount(), before);
}
