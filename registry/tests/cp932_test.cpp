// Code page 932 conversion, whatever the ANSI code page (this suite runs under 932 and 1252),
// against the platform's own table of code page 932: every code it maps, and every UTF-16 unit.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "codepage/cp932.h"

namespace {

// Every code of code page 932: single bytes, then lead bytes with every trail byte.
std::vector<std::string> AllCodes() {
    std::vector<std::string> codes;
    for (int b = 1; b < 256; ++b)
        if (!IsCp932Lead(static_cast<unsigned char>(b))) codes.push_back(std::string(1, static_cast<char>(b)));
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsCp932Lead(static_cast<unsigned char>(lead))) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail)
            if (trail != 0x7F) codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    }
    return codes;
}

// The platform's table: the text of each code of code page 932 (strict: only codes it maps).
std::wstring TableText(const std::string& code, DWORD flags = MB_ERR_INVALID_CHARS) {
    wchar_t text[4] = {};
    const int n = MultiByteToWideChar(932, flags, code.data(), int(code.size()), text, 4);
    return std::wstring(text, n > 0 ? n : 0);
}

// Every text of the table converts exactly, to this code or to the one code among its duplicates
// that the table maps back to the same text.
TEST(Cp932, EveryTableTextConvertsExactlyAndBack) {
    int mapped = 0;
    for (const std::string& code : AllCodes()) {
        const std::wstring text = TableText(code);
        if (text.empty()) continue;
        ++mapped;
        char bytes[4] = {};
        const int n = Cp932FromWideExact(text.data(), int(text.size()), bytes, 4);
        ASSERT_GT(n, 0) << std::hex << int(static_cast<unsigned char>(code[0]));
        ASSERT_EQ(TableText(std::string(bytes, n)), text) << std::hex << int(static_cast<unsigned char>(code[0]));
    }
    EXPECT_GT(mapped, 7000);
}

// A unit converts exactly when and only when some code of the table reads as it: anything else
// (best-fit look-alikes included) fails.
TEST(Cp932, EveryUnitOutsideTheTableFails) {
    std::set<wchar_t> table;
    for (const std::string& code : AllCodes()) {
        const std::wstring text = TableText(code, 0);
        if (text.size() == 1) table.insert(text[0]);
    }
    int held = 0;
    for (int u = 1; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        const wchar_t unit = static_cast<wchar_t>(u);
        char bytes[4] = {};
        const int n = Cp932FromWideExact(&unit, 1, bytes, 4);
        if (table.count(unit) == 0) {
            ASSERT_EQ(n, 0) << std::hex << u;
            continue;
        }
        ++held;
        ASSERT_GT(n, 0) << std::hex << u;
        ASSERT_EQ(TableText(std::string(bytes, n), 0), std::wstring(1, unit)) << std::hex << u;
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
    // The string forms: empty for what does not convert exactly.
    EXPECT_EQ(WideFromCp932Exact("a\x95\x5C"), L"a\u8868");
    EXPECT_EQ(WideFromCp932Exact("\x81"), L"");
    EXPECT_EQ(WideFromCp932Exact(nullptr), L"");
    EXPECT_EQ(Cp932FromWideExact(L"a\u8868"), "a\x95\x5C");
    EXPECT_EQ(Cp932FromWideExact(L"a\u00A5"), "");
}

// The lossy forms never fail on an unmappable character: it becomes a look-alike or the default
// character.
TEST(Cp932, ShownTextsConvertLossily) {
    wchar_t w[8];
    EXPECT_EQ(WideFromCp932Lossy("\x95\x5C", 2, w, 8), 1);
    EXPECT_EQ(WideFromCp932Lossy("\x83\x5C", -1, nullptr, 0), 2);
    EXPECT_EQ(Cp932FromWideLossy(L"a\u00E9b"), "aeb");
    EXPECT_EQ(Cp932FromWideLossy(L"\u00A5"), "\\");
    EXPECT_EQ(Cp932FromWideLossy(L"\u8868", 1), "\x95\x5C");
    EXPECT_EQ(Cp932FromWideLossy(static_cast<const wchar_t*>(nullptr)), "");
    EXPECT_EQ(WideFromCp932Lossy(std::string("a\0\x95\x5C", 4)), std::wstring(L"a\0\u8868", 3));
    EXPECT_EQ(WideFromCp932Lossy(static_cast<const char*>(nullptr)), L"");
    LossyWideName none(nullptr), name("\x95\x5C");
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_STREQ(name.get(), L"\u8868");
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
