// The error catalogue and the HRESULT map.
#include <cwchar>

#include "hresult_map_expected.h"
#include "runtime_test_support.h"

namespace {

// "指定した添字は定義されていません。" spelled as code points, so that the check does not depend
// on how the compiler reads this file.
const wchar_t kRow107[] = L"\u6307\u5B9A\u3057\u305F\u6DFB\u5B57\u306F\u5B9A\u7FA9\u3055\u308C\u3066\u3044"
                          L"\u307E\u305B\u3093\u3002";

// The stored count takes in the terminating zero, so the text proper is count - 1 units:
// "SearchError" has 11 letters and a count of 12.
std::wstring CategoryOf(uint32_t row) {
    const CountedText* text = ErrorCategoryText(ErrorCatalogueEntry(row).category);
    return std::wstring(text->units, text->count - 1);
}

}  // namespace

TEST(ErrorCatalogue, Row107IsTheUndefinedSubscriptError) {
    const ErrorCatalogueRow& row = ErrorCatalogueEntry(107);
    EXPECT_STREQ(row.message, kRow107);
    EXPECT_EQ(CategoryOf(107), L"SearchError");
    EXPECT_EQ(row.code, 0x8002000Bu);
    EXPECT_EQ(row.nvCode, 216u);
}

TEST(ErrorCatalogue, RowsAcrossTheRangesCarryTheirColumns) {
    struct Case {
        uint32_t row;
        const wchar_t* category;
        uint32_t code;
        uint32_t nvCode;
        const wchar_t* message;
    };
    // A null message means that the text of that row is not compared; its category and both codes
    // still are.
    const Case cases[] = {
        {0, L"SystemError", 0, 0, L"\u6B63\u5E38\u3067\u3059\u3002"},  // 正常です。
        {4, L"SystemError", 0x8001FFFF, 800, nullptr},
        {31, L"ProgramError", 0x8007000A, 800, nullptr},
        {47, L"ArithmeticError", 0x800A000B, 231, L"0 \u3067\u9664\u7B97\u3057\u307E\u3057\u305F\u3002"},
        {61, L"StorageError", 0x8007000E, 1, nullptr},
        {94, L"ConstraintError", 0x80020005, 212, nullptr},
        {96, L"ProgramError", 0x80070010, 305, nullptr},
        {123, L"SystemError", 0x800703E9, 3, nullptr},
        {136, L"SyntaxError", 0x800401E4, 103, nullptr},
        {167, L"SyntaxError", 0x800401E4, 102, nullptr},
        {176, L"SyntaxError", 0x800401E4, 106, nullptr},
        {179, L"VendorError", 0x8001FFFF, 800, nullptr},
        {180, L"UserError", 0x8001FFFF, 800, nullptr},
        {199, L"ShareError", 0x80030100, 301, nullptr},
        {214, L"SystemError", 0x80004001, 800, nullptr},
        {236, L"ConstraintError", 0x80070057, 9, nullptr},
        {237, L"SystemError", 0x8001FFFF, 980, nullptr},
    };
    for (const Case& c : cases) {
        // The trace adds the row number to a failure, since the checks below are the same lines
        // for each case.
        SCOPED_TRACE(c.row);
        const ErrorCatalogueRow& row = ErrorCatalogueEntry(c.row);
        EXPECT_EQ(CategoryOf(c.row), c.category);
        EXPECT_EQ(row.code, c.code);
        EXPECT_EQ(row.nvCode, c.nvCode);
        if (c.message) EXPECT_STREQ(row.message, c.message);
    }
    // Row 188 has no final full stop; every other message of the 180s ends with one.
    const wchar_t* m188 = ErrorCatalogueEntry(188).message;
    // The last character is at length - 1, so this needs a message that is not empty.
    EXPECT_NE(m188[std::wcslen(m188) - 1], L'\u3002');
    const wchar_t* m187 = ErrorCatalogueEntry(187).message;
    EXPECT_EQ(m187[std::wcslen(m187) - 1], L'\u3002');
}

TEST(ErrorCatalogue, EveryPairOfTheHResultMapGivesItsRow) {
    uint32_t expected = 0;
    for (const ExpectedHResultRange& range : kExpectedHResultRanges) {
        // Both ends of a range belong to it. The counter is 64 bits wide so that a range ending at
        // 0xFFFFFFFF would still end; a 32-bit one would wrap to 0 and go on.
        for (uint64_t code = range.first; code <= range.last; ++code) {
            ++expected;
            EXPECT_EQ(RowForHResult(static_cast<HRESULT>(code)), range.row) << std::hex << code;
        }
    }
    // The expected ranges and the map must both come to 270 codes, so an entry added to only one
    // of them fails here even if its row is right.
    EXPECT_EQ(expected, 270u);
    uint32_t count = 0;
    const HResultRowPair* map = HResultRowMap(&count);
    ASSERT_EQ(count, 270u);
    // Strictly less also rules out a code listed twice. The order is that of unsigned numbers: as
    // signed HRESULTs the codes from 0x80000000 up would come before the small ones.
    for (uint32_t i = 1; i < count; ++i) EXPECT_LT(map[i - 1].code, map[i].code) << "sorted as unsigned numbers";
}

TEST(ErrorCatalogue, AnHResultOutsideTheMapGivesRow179) {
    // The codes lie below, between and above the mapped ones; the last sum is 0x8007100C. Success
    // codes such as 1 get row 179 as well, so the function has an answer even for values that are
    // no failure.
    for (uint32_t code : {0x80040001u, 0x00000001u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x8007000Cu + 0x1000u})
        EXPECT_EQ(RowForHResult(static_cast<HRESULT>(code)), 179u) << std::hex << code;
}
