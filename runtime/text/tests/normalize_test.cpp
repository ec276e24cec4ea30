// Name normalisation, folded comparison and width/kana conversion: the platform's own
// LCMapStringW (Japanese locale) is the independent reference wherever the two agree.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "text/kana.h"
#include "text/normalize.h"

namespace {

constexpr LCID kJapanese = 0x411;

std::wstring LcMap(DWORD flags, const std::wstring& in) {
    wchar_t out[16] = {};
    const int n = LCMapStringW(kJapanese, flags, in.c_str(), static_cast<int>(in.size()), out, 16);
    return std::wstring(out, n > 0 ? n : 0);
}

std::wstring Normalized(const std::wstring& in) {
    std::wstring out(in.size() + 1, L'?');
    const int n = NormalizeTextForCompare(out.data(), in.c_str());
    EXPECT_EQ(out[n], 0);
    out.resize(n);
    return out;
}

std::wstring HalfOf(wchar_t c) {
    const uint32_t h = ToHalfWidthChar(c);
    std::wstring s(1, static_cast<wchar_t>(h & 0xFFFF));
    if (h >> 16) s += static_cast<wchar_t>(h >> 16);
    return s;
}

TEST(Normalize, OwnCases) {
    struct Case {
        const wchar_t* in;
        const wchar_t* out;
    };
    const Case cases[] = {
        {L"ｶﾞｲﾄﾞ", L"ガイド"},
        {L"ｶ゛", L"ガ"},
        {L"ウ゛", L"ヴ"},
        {L"ｳﾞ", L"ヴ"},
        {L"ア゛", L"ア゛"},    // ア takes no mark: the mark stays, in its full-width form
        {L"ｱﾞ", L"ア゛"},
        {L"ﾊﾟﾋﾟﾌﾟ", L"パピプ"},
        {L"ﾏﾟ", L"マ゜"},
        {L"は゜ば", L"ぱば"},  // hiragana composes but stays hiragana
        {L"ゝ゛ヽﾞ", L"ゞヾ"},
        {L"abcＡＢＣａｂｃ０１２", L"ABCABCABC012"},
        {L"＼￥", L"＼\\"},
        {L"＂＇｀", L"＂＇｀"},
        {L"\u2019\u201D\u3000、。「」", L"'\" ,｡｢｣"},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(Normalized(c.in), c.out) << "input " << testing::PrintToString(std::wstring(c.in));
}

TEST(Normalize, InPlaceGivesTheSameForm) {
    wchar_t text[] = L"ｶﾞｲﾄﾞｂｏｏｋ";
    EXPECT_EQ(NormalizeTextForCompare(text, text), 7);
    EXPECT_STREQ(text, L"ガイドBOOK");
}

TEST(Normalize, CharMatchesThePlatformWidthAndCaseMapping) {
    // Full-width forms fold to half-width upper case; half-width katakana to full width. The
    // folding's own exceptions (＂ ＇ ＼ ｀ keep their form, ￥ is a backslash) are left out.
    int checked = 0;
    for (int c = 0xFF01; c <= 0xFF5E; ++c) {
        if (c == 0xFF02 || c == 0xFF07 || c == 0xFF3C || c == 0xFF40) {  // keep their form
            EXPECT_EQ(NormalizeCharForCompare(static_cast<wchar_t>(c)), c);
            continue;
        }
        const std::wstring ref = LcMap(LCMAP_HALFWIDTH | LCMAP_UPPERCASE, std::wstring(1, static_cast<wchar_t>(c)));
        ASSERT_EQ(ref.size(), 1u);
        EXPECT_EQ(NormalizeCharForCompare(static_cast<wchar_t>(c)), ref[0]) << std::hex << c;
        ++checked;
    }
    for (int c = 0xFF66; c <= 0xFF9D; ++c) {
        const std::wstring ref = LcMap(LCMAP_FULLWIDTH, std::wstring(1, static_cast<wchar_t>(c)));
        ASSERT_EQ(ref.size(), 1u);
        EXPECT_EQ(NormalizeCharForCompare(static_cast<wchar_t>(c)), ref[0]) << std::hex << c;
        ++checked;
    }
    for (int c = L'a'; c <= L'z'; ++c) EXPECT_EQ(NormalizeCharForCompare(static_cast<wchar_t>(c)), c - 0x20);
    EXPECT_EQ(checked, 90 + 56);
    // The marks by themselves become the spacing marks ゛ ゜ (not the combining ones).
    EXPECT_EQ(NormalizeCharForCompare(kHalfVoicedMark), kVoicedMark);
    EXPECT_EQ(NormalizeCharForCompare(kHalfSemiVoicedMark), kSemiVoicedMark);
    EXPECT_EQ(NormalizeCharForCompare(0xFFE5), L'\\');
    EXPECT_EQ(NormalizeCharForCompare(0xFF00), 0xFF00);
    EXPECT_EQ(NormalizeCharForCompare(0xFF64), 0xFF64);
}

TEST(Normalize, HalfWidthKanaWithMarksMatchesThePlatform) {
    // Every half-width kana followed by each mark: where the platform composes, so do we,
    // except ｦﾞ and ﾜﾞ (ヺ, ヷ), which the comparison form leaves as two units.
    int composed = 0;
    for (int c = 0xFF66; c <= 0xFF9D; ++c) {
        const std::wstring base = LcMap(LCMAP_FULLWIDTH, std::wstring(1, static_cast<wchar_t>(c)));
        for (wchar_t mark : {kHalfVoicedMark, kHalfSemiVoicedMark}) {
            const std::wstring pair{static_cast<wchar_t>(c), mark};
            const std::wstring ref = LcMap(LCMAP_FULLWIDTH, pair);
            const std::wstring ours = Normalized(pair);
            if (ref.size() == 1 && c != 0xFF66 && c != 0xFF9C) {
                EXPECT_EQ(ours, ref) << std::hex << c;
                ++composed;
            } else {
                // Not composed: the mark is normalised by itself (the platform may give the
                // combining form U+3099/U+309A there; the comparison form is U+309B/U+309C).
                const wchar_t full = mark == kHalfVoicedMark ? kVoicedMark : kSemiVoicedMark;
                EXPECT_EQ(ours, base + full) << std::hex << c;
            }
        }
    }
    EXPECT_EQ(composed, 15 + 5 + 5 + 1);  // ｶ-ﾄ and ﾊ-ﾎ voiced, ﾊ-ﾎ semi-voiced, ｳﾞ
}

TEST(Width, FullAndHalfMapsMatchThePlatform) {
    // ASCII to full width, except the five that the folding maps to typographic or yen forms.
    for (int c = 0x21; c <= 0x7D; ++c) {
        if (c == 0x22 || c == 0x27 || c == 0x5C) continue;
        const std::wstring ref = LcMap(LCMAP_FULLWIDTH, std::wstring(1, static_cast<wchar_t>(c)));
        EXPECT_EQ(std::wstring(1, ToFullWidthChar(c)), ref) << std::hex << c;
    }
    EXPECT_EQ(ToFullWidthChar(0x20), 0x3000);
    EXPECT_EQ(ToFullWidthChar(0x22), 0x201D);
    EXPECT_EQ(ToFullWidthChar(0x27), 0x2019);
    EXPECT_EQ(ToFullWidthChar(0x5C), 0xFFE5);
    EXPECT_EQ(ToFullWidthChar(0x7E), 0xFFE3);
    // With the following unit in the high half: a half-width kana and its mark compose.
    EXPECT_EQ(ToFullWidthChar(L'ｶ' | (uint32_t{kHalfVoicedMark} << 16)), L'ガ');
    EXPECT_EQ(ToFullWidthChar(L'ﾎ' | (uint32_t{kHalfSemiVoicedMark} << 16)), L'ポ');
    EXPECT_EQ(ToFullWidthChar(L'ｱ' | (uint32_t{kHalfVoicedMark} << 16)), L'ア');
    EXPECT_EQ(ToFullWidthChar(L'a' | (uint32_t{kHalfVoicedMark} << 16)), L'ａ');
    wchar_t out;
    const wchar_t pair[] = {L'ｳ', kVoicedMark};
    EXPECT_TRUE(ToFullWidthWithMark(pair, &out));
    EXPECT_EQ(out, L'ヴ');
    const wchar_t hiragana[] = {L'は', kHalfSemiVoicedMark};
    EXPECT_TRUE(ToFullWidthWithMark(hiragana, &out));
    EXPECT_EQ(out, L'ぱ');
    const wchar_t noMark[] = {L'ア', kVoicedMark};
    EXPECT_FALSE(ToFullWidthWithMark(noMark, &out));
    EXPECT_EQ(out, L'ア');
    // Katakana to half width: voiced ones become two units, as the platform gives them.
    for (int c = 0x30A1; c <= 0x30F6; ++c) {
        if (c == 0x30EE || c == 0x30F0 || c == 0x30F1 || c == 0x30F5 || c == 0x30F6) continue;
        const std::wstring ref = LcMap(LCMAP_HALFWIDTH, std::wstring(1, static_cast<wchar_t>(c)));
        EXPECT_EQ(HalfOf(static_cast<wchar_t>(c)), ref) << std::hex << c;
        // And back: the half-width form composes to the katakana again.
        EXPECT_EQ(Normalized(HalfOf(static_cast<wchar_t>(c))), std::wstring(1, static_cast<wchar_t>(c)));
    }
    const std::pair<wchar_t, wchar_t> oldKana[] = {{0x30EE, 0xFF9C}, {0x30F0, 0xFF72}, {0x30F1, 0xFF74},
                                                   {0x30F5, 0xFF76}, {0x30F6, 0xFF79}};
    for (auto [k, h] : oldKana) EXPECT_EQ(HalfOf(k), std::wstring(1, h));
    for (int c = 0xFF01; c <= 0xFF5E; ++c)
        if (c != 0xFF3C)  // ＼ is a backslash here; the platform keeps it
            EXPECT_EQ(HalfOf(static_cast<wchar_t>(c)), LcMap(LCMAP_HALFWIDTH, std::wstring(1, static_cast<wchar_t>(c))));
    EXPECT_EQ(HalfOf(0xFFE3), L"~");
    EXPECT_EQ(HalfOf(0xFFE5), L"\\");
    EXPECT_EQ(HalfOf(L'、'), L"､");
    EXPECT_EQ(HalfOf(L'ー'), L"ｰ");
}

TEST(Kana, HiraganaKatakanaMatchThePlatform) {
    for (int c = 0x3041; c <= 0x3093; ++c) {
        const std::wstring s(1, static_cast<wchar_t>(c));
        EXPECT_EQ(std::wstring(1, HiraganaToKatakana(c)), LcMap(LCMAP_KATAKANA, s)) << std::hex << c;
        EXPECT_TRUE(IsHiraganaChar(c));
    }
    for (int c = 0x30A1; c <= 0x30F3; ++c) {
        const std::wstring s(1, static_cast<wchar_t>(c));
        EXPECT_EQ(std::wstring(1, KatakanaToHiragana(c)), LcMap(LCMAP_HIRAGANA, s)) << std::hex << c;
    }
    EXPECT_EQ(KatakanaToHiragana(0x30F4), 0x30F4);  // ヴ has no hiragana in this range
    EXPECT_EQ(HiraganaToKatakana(L'a'), L'a');
}

TEST(Kana, ComposedAndClassTests) {
    int composed = 0;
    for (int c = 0x3000; c <= 0x30FF; ++c) composed += IsComposedKanaChar(c);
    EXPECT_EQ(composed, 26);
    EXPECT_TRUE(IsComposedKanaChar(L'ヅ'));
    EXPECT_FALSE(IsComposedKanaChar(L'ッ'));
    EXPECT_TRUE(IsComposedKanaChar(L'ポ'));
    EXPECT_FALSE(IsComposedKanaChar(L'ホ'));
    EXPECT_TRUE(IsCharInClasses(L' ', kClassSpaceSymbols));
    EXPECT_FALSE(IsCharInClasses(L'ｱ', 0x100 | kClassHalfPunctuation));
    EXPECT_TRUE(IsCharInClasses(L'ｱ', kClassHalfKatakana));
    EXPECT_TRUE(IsCharInClasses(L'ﾟ', kClassDigits | kClassHalfSoundMarks));
    EXPECT_TRUE(IsCharInClasses(L'＠', kClassFullSymbols2));
    EXPECT_TRUE(IsFullWidthHexDigitChar(L'ｆ'));
    EXPECT_FALSE(IsFullWidthHexDigitChar(L'ｇ'));
    EXPECT_TRUE(HalfPairComposes(L'ﾎ', kHalfSemiVoicedMark));
    EXPECT_FALSE(HalfPairComposes(L'ｷ', kHalfSemiVoicedMark));
    EXPECT_TRUE(HalfPairComposes(L'ｷ', kHalfVoicedMark));
    EXPECT_TRUE(IsCp932LeadByte(0x81));
    EXPECT_FALSE(IsCp932LeadByte(0xA0));
    EXPECT_TRUE(IsCp932LeadByte(0xFC));
}

TEST(CompareFolded, EachMode) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int mode;
        int result;
    };
    const Case cases[] = {
        {L"abc", L"ABC", 1, 0},     {L"abc", L"ABC", 0, 1},     {L"ａｂｃ", L"ＡＢＣ", 1, 0},
        {L"ｱ", L"ア", 2, 0},        {L"ｱ", L"ア", 1, 1},        {L"ｶﾞｲﾄﾞ", L"ガイド", 2, 0},
        {L"ab", L"ａｂ", 2, 0},      {L"ab", L"ＡＢ", 2, 1},      {L"ab", L"ＡＢ", 3, 0},
        {L"あ", L"ア", 4, 0},        {L"あ", L"ア", 3, -1},       {L"ｱ", L"あ", 6, 0},
        {L"ab", L"abc", 1, -1},     {L"abc", L"ab", 1, 1},      {L"", L"", 7, 0},
        {L"", L"a", 7, -1},         {L"abc", L"ABC", 8, 1},     {L"abc", L"ABC", -1, 1},
        {L"b", L"a", 0, 1},         {L"a", L"b", 7, -1},        {L"ｶﾞ", L"ｶ", 2, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareTextFolded(c.a, c.b, c.mode), c.result)
            << testing::PrintToString(std::wstring(c.a)) << " vs " << testing::PrintToString(std::wstring(c.b))
            << " mode " << c.mode;
}

TEST(ConvertForm, FlagsAndSizes) {
    struct Case {
        const wchar_t* in;
        int flags;
        int size;
        const wchar_t* out;  // null: refused
    };
    const Case cases[] = {
        {L"abc", 3, 16, nullptr},          {L"abc", 12, 16, nullptr},      {L"abc", 0x30, 16, nullptr},
        {L"abc", 0x40, 16, nullptr},       {L"ｶﾞ", 4, 16, L"ガ"},          {L"aBｃ", 1, 16, L"ABＣ"},
        {L"aBＣ", 2, 16, L"abｃ"},          {L"ガパ", 8, 16, L"ｶﾞﾊﾟ"},       {L"ガパ", 8, 5, L"ｶﾞﾊﾟ"},
        {L"ガパ", 8, 4, nullptr},          {L"abc", 4 | 1, 16, L"ＡＢＣ"},   {L"ひらがな", 0x10, 16, L"ヒラガナ"},
        {L"カタカナ", 0x20, 16, L"かたかな"}, {L"ｶﾀｶﾅ", 4 | 0x20, 16, L"かたかな"}, {L"copy", 0, 16, L"copy"},
        {L"copy", 0, 4, nullptr},
    };
    for (const Case& c : cases) {
        wchar_t out[16] = L"unchanged";
        const int n = ConvertTextForm(out, c.in, c.size, c.flags);
        if (c.out == nullptr) {
            EXPECT_EQ(n, 0) << c.flags;
            EXPECT_STREQ(out, L"unchanged");
        } else {
            EXPECT_EQ(n, static_cast<int>(wcslen(c.out))) << c.flags;
            EXPECT_STREQ(out, c.out);
        }
    }
}

}  // namespace
