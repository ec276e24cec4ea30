// The debug dump formats every line within its buffers.
#include <cstring>
#include <string>

#include "runtime_test_support.h"

namespace {

class Dumps : public RuntimeTest {};

// Filling the buffer with 'X' leaves no stray zero byte behind, so the length check holds only if
// the formatter wrote its own terminator inside the given size.
std::string Line(const ValueCell* cell, const wchar_t* name, int level, const char* prefix) {
    char line[256];
    std::memset(line, 'X', sizeof line);
    FormatValueDumpLine(line, sizeof line, cell, name, level, prefix);
    EXPECT_LT(std::strlen(line), sizeof line);
    return line;
}

}  // namespace

TEST_F(Dumps, LinesCarryLevelNamePrefixLabelAndValue) {
    ValueCell number = {kTagInt32, {nullptr}, {}};
    number.v.i32 = 255;
    // Level 1 gives the two leading spaces, and the value appears in decimal and as eight hex
    // digits.
    EXPECT_EQ(Line(&number, L"n", 1, nullptr), "  n : long 255 (0x000000FF)\n");
    ValueCell b = {kTagBoolean, {nullptr}, {}};
    b.v.boolean = 1;
    EXPECT_EQ(Line(&b, nullptr, 0, "[1] : "), "[1] : BOOL TRUE\n");
    ValueCell c = {kTagInt8, {nullptr}, {}};
    // 'A' is 0x41, so the line shows the hex code first and then the character.
    c.v.i8 = 'A';
    EXPECT_EQ(Line(&c, nullptr, 0, nullptr), "char 41 'A' \n");
    EXPECT_EQ(Line(nullptr, L"p", 0, nullptr), "p : NULL pointer \n");
    EXPECT_EQ(Line(&g_nilCell, nullptr, 0, nullptr), "NIL \n");
    ValueCell text = {};
    SetOwnedString(&text, L"hi");
    EXPECT_EQ(Line(&text, nullptr, 0, nullptr), "CTvmString \"hi\"\n");
    ClearValue(&text);
}

TEST_F(Dumps, LongNamesAndTextsAreCutNotOverrun) {
    const std::wstring longName(1000, L'n');
    const std::wstring longText(1000, L't');
    ValueCell text = {};
    SetOwnedString(&text, longText.c_str());
    // Name and text are both far longer than the 256-byte buffer, so the result is 255 characters
    // plus the terminator.
    const std::string line = Line(&text, longName.c_str(), 40, "prefix");
    EXPECT_EQ(line.size(), 255u);
    ClearValue(&text);
    // The text alone is cut at 128 characters inside its quotes.
    SetOwnedString(&text, longText.c_str());
    // Without a name the line needs 12 + 128 + 2 = 142 characters, which fits the buffer, so the
    // cut seen here comes from the text limit.
    const std::string value = Line(&text, nullptr, 0, nullptr);
    EXPECT_EQ(value, "CTvmString \"" + std::string(128, 't') + "\"\n");
    DumpValue(&text, longName.c_str(), 3, nullptr);  // reaches the debugger without a crash
    ClearValue(&text);
}
