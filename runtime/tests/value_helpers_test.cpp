/*
 * Checks the helpers that build counted texts, take them out of holders and put them into value
 * cells. The results differ mainly in ownership: a text may be copied, handed over or merely
 * borrowed, and each test frees exactly what it was left owning. Failed parse allocations are
 * observed through a runtime hook that records the reported row.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/convert.h"
#include "runtime/value_helpers.h"
#include "runtime_test_support.h"

namespace {

using ValueHelpers = RuntimeTest;

TEST_F(ValueHelpers, ConcatenatesCountedTexts) {
    CountedText* two = CountedTextFromWide(L"ab");
    CountedText* joined = ConcatCountedTexts(EmptyCountedText(), two);
    ASSERT_NE(joined, nullptr);
    // The count includes the terminator, and joining keeps only one: 1 + 3 - 1 = 3 here, and 3 + 3
    // - 1 = 5 for the next join.
    EXPECT_EQ(joined->count, 3u);
    EXPECT_STREQ(joined->units, L"ab");
    CountedText* again = ConcatCountedTexts(joined, two);
    EXPECT_EQ(again->count, 5u);
    EXPECT_STREQ(again->units, L"abab");
    FreeCountedText(again);
    FreeCountedText(joined);
    FreeCountedText(two);
}

TEST_F(ValueHelpers, ParseAllocationsSetTheCountOrReportOutOfMemory) {
    // A lambda without captures can still reach a static local; the vector is cleared first
    // because it outlives a single run of the test.
    static std::vector<uint32_t> reported;
    reported.clear();
    g_runtimeHooks.reportParseError = [](uint32_t row) { reported.push_back(row); };
    CountedText* text = AllocCountedTextForParse(4);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->count, 4u);
    std::memcpy(text->units, L"xyz", 8);
    CountedText* copy = DuplicateCountedTextForParse(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->units, L"xyz");
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(AllocCountedTextForParse(0x7FFFFFF0u), nullptr);  // far beyond any heap
    EXPECT_EQ(AllocCountedTextForParse(0x80000000u), nullptr);  // its byte size would wrap to 4
    EXPECT_EQ(reported, (std::vector<uint32_t>{61, 61}));
    FreeCountedText(copy);
    FreeCountedText(text);
}

TEST_F(ValueHelpers, TakesTextsFromHolders) {
    TextHolder owned{kHolderOwned, CountedTextFromWide(L"mine")};
    CountedText* taken = TakeTextHolderText(&owned);
    // The holder keeps its pointer but drops to borrowed, so the caller now has to free the text.
    EXPECT_EQ(taken, owned.text);
    EXPECT_EQ(owned.state, kHolderBorrowed);
    ReleaseTextHolder(&owned);  // borrowed now: frees nothing
    // Taking from a borrowed holder yields a duplicate, which is why both copy and taken are freed
    // below.
    TextHolder borrowed{kHolderBorrowed, taken};
    CountedText* copy = TakeTextHolderText(&borrowed);
    EXPECT_NE(copy, taken);
    EXPECT_STREQ(copy->units, L"mine");
    FreeCountedText(copy);
    FreeCountedText(taken);
}

TEST_F(ValueHelpers, StringValuesAndNil) {
    CountedText* text = CountedTextFromWide(L"abc");
    ScopedValue owned;
    InitStringValue(owned.get(), text, 1);
    EXPECT_EQ(owned.cell.tag, kTagOwnedString);
    // With 1 as the last argument the cell gets its own copy, and text stays with the test; with 0
    // the cell points at text itself.
    EXPECT_NE(owned.cell.v.text, text);
    ScopedValue fixed;
    InitStringValue(fixed.get(), EmptyCountedText(), kFlagStatic);
    EXPECT_EQ(fixed.cell.tag, kTagStaticString);
    ScopedValue borrowed;
    InitStringValue(borrowed.get(), text, 0);
    EXPECT_EQ(borrowed.cell.tag, kTagString);
    EXPECT_EQ(borrowed.cell.v.text, text);
    ResetValueToNil(owned.get());
    EXPECT_EQ(owned.cell.tag, kTagNil);
    FreeCountedText(text);
}

TEST_F(ValueHelpers, IntegerOrText) {
    ScopedValue real;
    real.cell.tag = kTagReal8;
    real.cell.v.r8 = 2.5;
    ToIntegerOrText(real.get());
    EXPECT_EQ(real.cell.tag, kTagInt32);
    // 2.5 becomes 3, so a half is rounded up here and not to the even neighbour 2.
    EXPECT_EQ(real.cell.v.i32, 3);
    ScopedValue date;
    date.cell.tag = kTagDate;
    // DatePart is filled as day, month, year, while the text comes out year first.
    date.cell.v.date = DatePart{5, 3, 2024};
    ToIntegerOrText(date.get());
    ASSERT_EQ(date.cell.type(), kTypeString);
    EXPECT_STREQ(date.cell.v.text->units, L"2024/03/05");
    ScopedValue text;
    SetOwnedString(text.get(), L"12");
    ToIntegerOrText(text.get());
    // The text "12" stays a string although it reads as a number.
    EXPECT_EQ(text.cell.type(), kTypeString);
}

}  // namespace
