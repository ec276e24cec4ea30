// Line tables (positions to lines and columns, the stored image) and the source cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "classlib/exceptions.h"
#include "compiler/line_table.h"
#include "compiler_test_support.h"
#include "runtime/heap.h"

namespace {

std::vector<uint32_t> TableOf(const std::wstring& text) {
    ScopedParseContext ctx;
    ParseNode root{};
    root.kind = kNodeRoot;
    EXPECT_EQ(BuildLineTable(&root, text.c_str()), 1);
    std::vector<uint32_t> entries(root.root.lineStarts, root.root.lineStarts + GetLineCount(&root));
    FreeLineTable(TakeLineTable(&root));
    EXPECT_EQ(root.root.lineStarts, nullptr);
    return entries;
}

struct Position {
    uint32_t position, line, column;
};

TEST(LineTable, EntriesAndPositions) {
    struct Case {
        std::wstring text;
        std::vector<uint32_t> entries;
        std::vector<Position> positions;
    } cases[] = {
        {L"", {0}, {{0, 1, 1}, {5, 1, 6}}},
        {L"A\nB", {0, 2}, {{2, 2, 1}, {1, 1, 2}, {0, 1, 1}, {9, 2, 8}}},
        // A carriage return is an ordinary character of its line.
        {L"AB\r\nC\r\n", {0, 4, 7}, {{2, 1, 3}, {3, 1, 4}, {4, 2, 1}, {7, 3, 1}}},
        {L"\n\n\n", {0, 1, 2, 3}, {{0, 1, 1}, {1, 2, 1}, {3, 4, 1}}},
        // U+001A ends the text for the scanner, not for the table.
        {L"A\x1A\nB", {0, 3}, {{3, 2, 1}}},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> table = TableOf(c.text);
        EXPECT_EQ(table, c.entries);
        for (const Position& p : c.positions) {
            uint32_t line = 99, column = 99;
            OffsetToLineColumn(table.data(), static_cast<uint32_t>(table.size()), p.position, &line, &column);
            EXPECT_EQ(line, p.line) << "position " << p.position;
            EXPECT_EQ(column, p.column) << "position " << p.position;
        }
    }
    uint32_t line = 9, column = 9;
    OffsetToLineColumn(nullptr, 0, 0, &line, &column);
    EXPECT_EQ(line, 0u);
    EXPECT_EQ(column, 0u);
}

TEST(LineTable, GrowsPastTheStackBufferByWholeChunks) {
    for (uint32_t feeds : {1023u, 1024u, 2048u, 5000u}) {
        const std::vector<uint32_t> table = TableOf(std::wstring(feeds, L'\n') + L"tail");
        ASSERT_EQ(table.size(), feeds + 1);
        for (uint32_t i = 0; i <= feeds; ++i) ASSERT_EQ(table[i], i);
        uint32_t line, column;
        OffsetToLineColumn(table.data(), feeds + 1, feeds + 2, &line, &column);
        EXPECT_EQ(line, feeds + 1);
        EXPECT_EQ(column, 3u);
    }
}

// The text is read eight units at a time from a 16-byte boundary on: a text may start at any
// unit of such a block, and what follows its NUL in the last block is not part of it.
TEST(LineTable, AnyStartInABlockAndNothingAfterTheEnd) {
    const std::wstring text = L"\nA\n\nBCDEFGH\nIJKLMNO\n\n\n\n\n\n\n\nP";
    const std::vector<uint32_t> expected = {0, 1, 3, 4, 12, 20, 21, 22, 23, 24, 25, 26, 27};
    for (uint32_t shift = 0; shift < 8; ++shift) {
        for (size_t length = 0; length <= text.size(); ++length) {
            alignas(16) wchar_t buffer[64];
            std::fill(std::begin(buffer), std::end(buffer), L'\n');  // feeds past the NUL
            std::copy(text.begin(), text.begin() + length, buffer + shift);
            buffer[shift + length] = 0;
            std::vector<uint32_t> want;
            for (uint32_t entry : expected)
                if (entry <= length) want.push_back(entry);
            ScopedParseContext ctx;
            ParseNode root{};
            root.kind = kNodeRoot;
            ASSERT_EQ(BuildLineTable(&root, buffer + shift), 1);
            EXPECT_EQ(std::vector<uint32_t>(root.root.lineStarts, root.root.lineStarts + GetLineCount(&root)), want)
                << "shift " << shift << " length " << length;
            FreeLineTable(TakeLineTable(&root));
        }
    }
}

TEST(LineTable, OutOfMemoryIsRow61AndLeavesNothing) {
    const std::wstring texts[] = {L"A\nB", std::wstring(3000, L'\n')};
    for (const std::wstring& text : texts) {
        for (uint32_t failing = 1; failing <= 3; ++failing) {
            ScopedParseContext ctx;
            ParseNode root{};
            root.kind = kNodeRoot;
            const int32_t before = RuntimeLiveBlockCount();
            FailNextRuntimeAllocations(failing);
            const int built = BuildLineTable(&root, text.c_str());
            FailNextRuntimeAllocations(0);
            if (built) {
                FreeLineTable(TakeLineTable(&root));
                continue;  // fewer allocations than failures asked for: nothing left to fail
            }
            EXPECT_EQ(ctx->errorRow, 61u);
            EXPECT_EQ(root.root.lineStarts, nullptr);
            EXPECT_EQ(RuntimeLiveBlockCount(), before);
        }
    }
}

TEST(LineTable, ImageIsCountThenEntriesLittleEndian) {
    const std::vector<uint32_t> table = TableOf(L"DECLARE VARIABLE A\nA = 1 + 2\n");
    ASSERT_EQ(WriteLineTable(nullptr, static_cast<uint32_t>(table.size()), table.data()), 16u);
    uint8_t image[16];
    WriteLineTable(image, static_cast<uint32_t>(table.size()), table.data());
    const uint8_t expected[16] = {3, 0, 0, 0, 0, 0, 0, 0, 0x13, 0, 0, 0, 0x1D, 0, 0, 0};
    EXPECT_EQ(0, memcmp(image, expected, 16));

    uint32_t count = 0;
    uint32_t* copy = nullptr;
    ReadLineTable(&count, &copy, image, sizeof image);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(copy[1], 0x13u);
    EXPECT_EQ(copy[2], 0x1Du);
    FreeLineTable(copy);
}

TEST(LineTable, StoredCountThatDoesNotFitItsRecordIsTheFormatError) {
    struct Case {
        std::vector<uint8_t> image;
    } cases[] = {
        {{}},                                       // no count at all
        {{2, 0, 0}},                                // a truncated count
        {{2, 0, 0, 0, 0, 0, 0, 0}},                 // two entries promised, one stored
        {{1, 0, 0, 0x40, 0, 0, 0, 0}},              // 4 x 0x40000001 wraps to 4
        {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        uint32_t count = 7;
        uint32_t* table = nullptr;
        try {
            ReadLineTable(&count, &table, c.image.data(), static_cast<uint32_t>(c.image.size()));
            ADD_FAILURE() << "read an image of " << c.image.size() << " bytes";
            FreeLineTable(table);
        } catch (COleException* e) {
            EXPECT_EQ(static_cast<uint32_t>(e->m_sc), 0x800A0141u);
            e->Delete();
        }
        EXPECT_EQ(count, 7u);
        EXPECT_EQ(table, nullptr);
    }
    // An empty table is a valid image.
    const uint8_t empty[4] = {0, 0, 0, 0};
    uint32_t count = 7;
    uint32_t* table = nullptr;
    ReadLineTable(&count, &table, empty, 4);
    EXPECT_EQ(count, 0u);
    FreeLineTable(table);
}

TEST(SourceCursor, SkipsReturnsAndFormFeedsAndStopsAtTheEnd) {
    ScopedParseContext ctx;
    const wchar_t* text = L"A\r\nB\f \tC\x1A" L"D";
    SetSourceCursor(text);
    EXPECT_TRUE(ctx->stateBits & kStateStartPending);
    EXPECT_EQ(NextSourceChar(), L'A');
    EXPECT_EQ(SourceOffset(), 0u);
    EXPECT_EQ(NextSourceChar(), L'\n');
    EXPECT_EQ(SourceOffset(), 2u);
    UngetSourceChar();
    EXPECT_EQ(NextSourceChar(), L'\n');
    EXPECT_EQ(NextSourceChar(), L'B');
    EXPECT_EQ(NextNonBlankChar(), L'C');
    EXPECT_EQ(SourceOffset(), 7u);
    EXPECT_EQ(*SourceCharAt(0), 0x1A);
    // U+001A ends the text: 0 now and on every later call, and a character given back after
    // the end is the end again.
    EXPECT_EQ(NextSourceChar(), 0);
    EXPECT_EQ(NextSourceChar(), 0);
    UngetSourceChar();
    EXPECT_EQ(NextSourceChar(), 0);
    EXPECT_EQ(ctx->sourceEnd, text + 8);
    SetSourcePosition(text + 3);
    EXPECT_EQ(NextSourceChar(), L'B');
}

TEST(SourceCursor, BlanksAreSpacesTabsAndFullWidthSpaces) {
    // The first character after the blanks comes back as written; the cursor skips CR.
    const struct {
        const wchar_t* text;
        wchar_t first;
    } cases[] = {
        {L"\x3000\t X", L'X'},  {L"  \r\t\xFF21", 0xFF21}, {L" \x0B", 0x0B},
        {L"\t\n", L'\n'},       {L"\x3000", 0},            {L"x", L'x'},
    };
    for (const auto& c : cases) {
        ScopedParseContext ctx;
        SetSourceCursor(c.text);
        EXPECT_EQ(NextNonBlankChar(), c.first) << testing::PrintToString(std::wstring(c.text));
    }
}

}  // namespace
