/*
 * Compares the text that DumpCompile produces with expected pieces for a module, a failing source
 * and a lone expression. The failed flag holds the opposite value before each call, so a call that
 * did not set it would be noticed.
 */
#include <gtest/gtest.h>

#include <string>

#include "compiler/compile_dump.h"

namespace {

bool Has(const std::wstring& text, const wchar_t* piece) { return text.find(piece) != std::wstring::npos; }

TEST(CompileDump, ShowsTablesOptionsAndRecordsOrTheError) {
    bool failed = true;
    const std::wstring picture = DumpCompile(L"DECLARE VARIABLE A\nA = 1 + 2\n", 0, &failed);
    EXPECT_FALSE(failed);
    // The first line has 18 characters and a newline, so the second starts at 19; its 9 characters
    // and newline put the third at 29, or 0x1D in the image.
    EXPECT_TRUE(Has(picture, L"line table (3 lines): 0 19 29\n"));
    EXPECT_TRUE(Has(picture, L"line table image: 03 00 00 00 00 00 00 00 13 00 00 00 1D 00 00 00\n"));
    EXPECT_TRUE(Has(picture, L"declaration block (size 8): 08 00 00 00 01 00 00 00 00 00 00 FF\n"));
    EXPECT_TRUE(Has(picture, L"options 04000000 units 040C040C\n"));
    EXPECT_TRUE(Has(picture, L"segment 0\n  0000 kind 28 at 19: "));
    // 0x20 + 0x2C = 0x4C, the offset of the closing kind 0 record.
    EXPECT_TRUE(Has(picture, L"  0020 kind 2 at 19: 0000002C\n"));
    // 1 + 2 is folded into a single record holding 3, placed at the value's start: 19 + 4 = 23.
    EXPECT_TRUE(Has(picture, L"kind 155 at 23: 00400005 00000000 00000003"));
    EXPECT_TRUE(Has(picture, L"kind 139 at 19: ")) << std::string(picture.begin(), picture.end());
    EXPECT_TRUE(Has(picture, L"-> \"A\" #0 declared\n"));
    EXPECT_TRUE(Has(picture, L"  004C kind 0 at 16777215:\n"));

    const std::wstring error = DumpCompile(L"%A = 1\n%B = 2\n%C = (1 + )\n", 0, &failed);
    EXPECT_TRUE(failed);
    // Full equality, since a failed compile yields this line alone and no tables.
    EXPECT_EQ(error, L"error row 122 hresult 800401E4 line 3 column 11\n");

    const std::wstring expression = DumpCompile(L"1 + 2 * 3", 2, &failed);
    EXPECT_FALSE(failed);
    // Folding respects precedence: 1 + 2 * 3 gives 7, not 9.
    EXPECT_TRUE(Has(expression, L"expression\n  0000 kind 155 at 0: 00400005 00000000 00000007")) << std::string(expression.begin(), expression.end());
}

}  // namespace
