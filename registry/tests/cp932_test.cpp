// Code page 932 conversion, whatever the ANSI code page (this suite runs under 932 and 1252):
// every code of the code page and every UTF-16 unit against the platform's own code page 932.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "text/codepage.h"

namespace {

// Every code of code page 932: single bytes, then lead bytes with every trail byte.
std::vector<std::vector<char>> AllCodes() {
    std::vector<std::vector<char>> codes;
    for (int b = 1; b < 256; ++b)
        if (!IsCp932Lead(static_cast<unsigned char>(b))) codes.push_back({static_cast<char>(b)});
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsCp932Lead(static_cast<unsigned char>(lead))) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail)
            if (trail != 0x7F) codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    }
    return codes;
}

TEST(Cp932, EveryCodeToWideAndBackAsThePlatform) {
    int mapped = 0;
    for (const auto& code : AllCodes()) {
        const int n = static_cast<int>(code.size());
        wchar_t ours[4] = {}, ref[4] = {};
        const int a = WideFromCp932(code.data(), n, ours, 4);
        const int b = MultiByteToWideChar(932, 0, code.data(), n, ref, 4);
        ASSERT_EQ(a, b);
        ASSERT_EQ(std::wstring(ours, a), std::wstring(ref, b));
        wchar_t exact[4] = {}, exactRef[4] = {};
        const int e = WideFromCp932Exact(code.data(), n, exact, 4);
        ASSERT_EQ(e, MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, code.data(), n, exactRef, 4));
        if (e == 0) continue;
        ++mapped;
        ASSERT_EQ(std::wstring(exact, e), std::wstring(exactRef, e));

        char back[4] = {}, backRef[4] = {};
        const int c = Cp932FromWide(exact, e, back, 4);
        ASSERT_EQ(c, WideCharToMultiByte(932, 0, exact, e, backRef, 4, nullptr, nullptr));
        ASSERT_EQ(std::string(back, c), std::string(backRef, c));
        // The exact form gives this code or the one code of its duplicates that converts back.
        char exactBack[4] = {};
        const int d = Cp932FromWideExact(exact, e, exactBack, 4);
        ASSERT_GT(d, 0) << std::hex << int(static_cast<unsigned char>(code[0]));
        wchar_t again[4] = {};
        ASSERT_EQ(MultiByteToWideChar(932, 0, exactBack, d, again, 4), e);
        ASSERT_EQ(std::wstring(again, e), std::wstring(exact, e));
    }
    EXPECT_GT(mapped, 7000);
}

TEST(Cp932, EveryUnitConvertsExactlyOrFails) {
    int held = 0;
    for (int u = 1; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        const wchar_t unit = static_cast<wchar_t>(u);
        char bytes[4] = {};
        const int n = Cp932FromWideExact(&unit, 1, bytes, 4);
        BOOL usedDefault = FALSE;
        char ref[4] = {};
        const int r = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &unit, 1, ref, 4, nullptr, &usedDefault);
        wchar_t back = 0;
        const bool roundTrips = r > 0 && !usedDefault && MultiByteToWideChar(932, 0, ref, r, &back, 1) == 1 && back == unit;
        if (!roundTrips) {
            ASSERT_EQ(n, 0) << std::hex << u;
            continue;
        }
        ++held;
        ASSERT_EQ(std::string(bytes, n), std::string(ref, r)) << std::hex << u;
    }
    EXPECT_GT(held, 7000);
}

TEST(Cp932, NamesConvertWithoutLookAlikes) {
    char out[8];
    EXPECT_EQ(Cp932FromWideExact(L"a\u00A5b", -1, out, 8), 0);  // ¥ is no backslash
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(Cp932FromWideExact(L"\u00E9", -1, out, 8), 0);      // é is not in code page 932
    ASSERT_EQ(Cp932FromWideExact(L"\\\uFF3C\u8868", -1, out, 8), 6);
    EXPECT_STREQ(out, "\\\x81\x5F\x95\x5C");
    EXPECT_EQ(Cp932FromWideExact(L"abc", -1, out, 3), 0);  // does not fit: nothing cut
    EXPECT_EQ(Cp932FromWideExact(L"abc", -1, nullptr, 0), 4);
    wchar_t w[8];
    EXPECT_EQ(WideFromCp932Exact("\x81", -1, w, 8), 0);      // a lead byte with no trail
    EXPECT_EQ(WideFromCp932Exact("\x95\x5C", -1, w, 8), 2);  // 表 is one unit
    EXPECT_EQ(w[0], 0x8868);
    EXPECT_EQ(WideFromCp932("\x95\x5C", 2, w, 8), 1);
    EXPECT_EQ(WideFromCp932("\x83\x5C", -1, nullptr, 0), 2);
}

TEST(Cp932, CharacterSteps) {
    const char text[] = "a\x95\x5C\x83";
    EXPECT_EQ(Cp932CharBytes(text), 1);
    EXPECT_EQ(Cp932CharBytes(text + 1), 2);
    EXPECT_EQ(Cp932CharBytes(text + 3), 1);  // a lead byte before the NUL
    EXPECT_EQ(Cp932CharAt(text + 1), 0x955Cu);
    EXPECT_EQ(Cp932Prev(text, text + 3), text + 1);
    EXPECT_EQ(Cp932Prev(text, text), text);
}

}  // namespace
