// Character helpers and network names of the wrapper.
#include <gtest/gtest.h>
#include <windows.h>

#include "text/os_chars.h"
#include "text/os_network.h"
#include "text/os_state.h"

namespace {

TEST(OsChars, ClassesByCodePage932) {
    struct Case {
        wchar_t c;
        bool twoBytes, letter, digit, space, symbol;
    };
    // The classes overlap: ー and 仝 count as letter and symbol at once. Width follows the code
    // page, not the look: half-width ｱ takes one byte, ￥ takes two, and U+00A5, having no code, is
    // not reported as two bytes although it is still a symbol.
    const Case cases[] = {
        {L'a', false, true, false, false, false},     {L'5', false, false, true, false, false},
        {L'\t', false, false, false, true, false},    {L'ｱ', false, true, false, false, false},
        {L'Ａ', true, true, false, false, false},     {L'５', true, false, true, false, false},
        {0x3000, true, false, false, true, false},    {L'表', true, true, false, false, false},
        {L'、', true, false, false, false, true},     {L'゛', true, false, false, false, true},
        {L'＄', true, false, false, false, true},     {L'￥', true, false, false, false, true},
        {0x00A5, false, false, false, false, true},  // ¥ has no code page 932 code at all
        {L'ー', true, true, false, false, true},      {0x4EDD, true, true, false, false, true},  // 仝
    };
    for (const Case& c : cases) {
        // The cast to int makes a failure message show the character's code as a hexadecimal
        // number.
        EXPECT_EQ(NeedsTwoBytesInCp932(c.c), c.twoBytes) << std::hex << int(c.c);
        EXPECT_EQ(Cp932IsLetter(c.c), c.letter) << std::hex << int(c.c);
        EXPECT_EQ(Cp932IsDigit(c.c), c.digit) << std::hex << int(c.c);
        EXPECT_EQ(Cp932IsSpace(c.c), c.space) << std::hex << int(c.c);
        EXPECT_EQ(IsSymbolChar(c.c), c.symbol) << std::hex << int(c.c);
    }
    // The two kana blocks lie 0x60 apart, so 0x30F6 gives 0x3096. KatakanaToHiragana stops earlier
    // and leaves even 0x30F4 unchanged.
    EXPECT_EQ(OsKatakanaToHiragana(0x30F6), 0x3096);  // this layer's range runs to ヶ
    EXPECT_EQ(OsHiraganaToKatakana(L'ん'), L'ン');
    EXPECT_EQ(OsToUpperChar(L'q'), L'Q');
    EXPECT_EQ(OsToLowerChar(L'Q'), L'q');
    EXPECT_TRUE(OsIsWhiteSpace(L'\r'));
    // The ideographic space is a space to Cp932IsSpace above but not to this function.
    EXPECT_FALSE(OsIsWhiteSpace(0x3000));
    EXPECT_TRUE(IsLetterOrHalfKatakana(L'ﾟ'));
}

TEST(OsNetwork, LocalDrivesHaveNoNetworkName) {
    wchar_t out[MAX_PATH];
    int size = MAX_PATH;
    // This expects C: to be a local drive on the machine that runs the test. The next path has no
    // drive letter, and that refusal is the one whose error code is checked.
    EXPECT_EQ(UncFromDriveLetter(L"C:\\x", out, &size), 0);
    EXPECT_EQ(UncFromDriveLetter(L"\\\\srv\\x", out, &size), 0);
    EXPECT_EQ(LastErrorCode(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
    char narrow[MAX_PATH];
    DWORD units = MAX_PATH;
    EXPECT_EQ(OsRemoteName("C:", narrow, &units), RemoteKind::kNone);
    EXPECT_EQ(OsUniversalName("C:\\x", narrow, MAX_PATH), 0);
}

}  // namespace
