// Semantic errors of the grammar's actions: a table of module texts with the row each records
// and where, and the option word that an OPTION statement leaves behind.
#include <gtest/gtest.h>

#include "grammar_test_support.h"

namespace {

// One text that must fail. The last two fields have defaults, so most entries give only text, row
// and place; an entry that needs a mode must also spell out its options, as the PUBLIC EVENT one
// does with 0, 6.
struct RowCase {
    const wchar_t* text;
    uint32_t row;
    // Both numbers count from 1. In "%X = 1 / 0" the prefix is column 1 and the dividend column 6,
    // so 1:6 is the start of the division, not of the statement or the operator.
    const wchar_t* where;  // line:column, or null when not checked
    // The option word in force when the parse starts. kOptionLocked makes setters such as OPTION
    // BASE 1 fail with row 169, though the same text is accepted without it; kOptionNoFolding
    // leaves 1 + 2 unfolded, so it cannot serve as a bound.
    uint32_t options = 0;
    uint32_t mode = 0;
};

TEST(GrammarRows, EachMisuseRecordsItsRowAtItsConstruct) {
    // Several entries differ by one detail to pin down a rule. EXIT FUNCTION is refused at module
    // level and inside a SUB alike, and EXIT FOREACH is refused inside a plain FOR, so the kind of
    // the enclosing construct counts, not just its presence. The bounds from -2147483648 to
    // 2147483647 are each valid 32-bit values in ascending order, but they span 4294967296
    // elements, one more than 32 bits can count, and so get the same row as the reversed 5 TO 2.
    const RowCase cases[] = {
        {L"%X = 1 / 0\n", 47, L"1:6"},
        {L"FUNCTION F(A, B) AS INTEGER\nEND SUB\n", 126, L"2:1"},
        {L"SUB S() AS STRING\nEND SUB\n", 134, nullptr},
        {L"DECLARE FUNCTION F(X) AS INTEGER\nFUNCTION F(X AS STRING) AS INTEGER\nEND FUNCTION\n", 71, L"2:1"},
        {L"DECLARE FUNCTION F(X)\nSUB F(X)\nEND\n", 71, nullptr},
        {L"FUNCTION F\nEND\nFUNCTION F\nEND\n", 42, L"3:1"},
        {L"FUNCTION F\nEND\nDECLARE FUNCTION F()\n", 43, nullptr},
        {L"SUB S(A, a)\nEND\n", 44, nullptr},
        {L"DECLARE VARIABLE A, A\n", 45, nullptr},
        {L"DECLARE PUBLIC VARIABLE X\n", 147, nullptr},
        {L"DECLARE STATIC VARIABLE $G\n", 148, nullptr},
        {L"DECLARE STATIC CONST C = 1\n", 150, nullptr},
        {L"DECLARE CONST C = 1, C = 2\n", 36, nullptr},
        {L"DECLARE PUBLIC CONST L = {1, 2}\n", 153, nullptr},
        {L"DECLARE CONST L AS INTEGER = {1, 2}\n", 152, nullptr},
        {L"DECLARE CONST O AS OBJECT = 1\n", 154, nullptr},
        {L"DECLARE PUBLIC CONST P AS FUNCTION = \"F\"\n", 151, nullptr},
        {L"DECLARE VARIABLE V AS EXPRESSION\n", 156, nullptr},
        {L"DECLARE VARIABLE A(5 TO 2)\n", 68, nullptr},
        {L"DECLARE VARIABLE A(-2147483647 - 1 TO 2147483647)\n", 68, L"1:20"},
        {L"DECLARE VARIABLE A AS STRING(1, 2, 3)\n", 173, nullptr},
        {L"DECLARE VARIABLE A AS INTEGER(3)\n", 174, nullptr},
        {L"DECLARE VARIABLE A AS BOOLEAN(1)\n", 122, nullptr},
        {L"DECLARE VARIABLE A AS NOSUCHTYPE\n", 118, nullptr},
        {L"DECLARE TYPE T\nEND TYPE\nDECLARE TYPE T\nEND TYPE\n", 38, nullptr},
        {L"DECLARE TYPE T\nA\na\nEND TYPE\n", 39, nullptr},
        {L"DECLARE METHOD M()\n", 128, nullptr},
        {L"DECLARE STATIC SUB S()\n", 131, nullptr},
        {L"INCLUDE \"NoSuchProject\"\n", 34, nullptr},
        {L"OPTION BASE 2\n", 170, nullptr},
        {L"OPTION BASE 1\nOPTION BASE 1\n", 168, L"2:8"},
        {L"OPTION COMPARE TEXT, 3\n", 170, nullptr},
        {L"OPTION TIME 6\n", 170, nullptr},
        {L"OPTION COLOUR 1\n", 122, nullptr},
        {L"OPTION BASE 1\n", 169, nullptr, kOptionLocked},
        {L"OPTION EXPLICIT\n", 169, nullptr, kOptionLocked},
        {L"OPTION DATE 1\n", 169, nullptr, kOptionLocked},
        {L"METHOD M\nEND\n", 129, nullptr},
        {L"PUBLIC EVENT E\nEND\n", 133, nullptr, 0, 6},
        {L"EXIT SUB\n", 163, L"1:1"},
        {L"EXIT FUNCTION\n", 162, nullptr},
        {L"SUB S\nEXIT FUNCTION\nEND\n", 162, nullptr},
        {L"EXIT DO\n", 157, nullptr},
        {L"FOR I = 1 TO 2\nEXIT FOREACH\nNEXT\n", 159, nullptr},
        {L"CONTINUE SCAN\n", 160, nullptr},
        {L"EXIT TRY\n", 161, nullptr},
        {L"RESUME\n", 167, nullptr},
        {L"RAISE\n", 175, nullptr},
        {L"LET F(1)\n", 124, L"1:1"},
        {L"CALL X = 1\n", 125, nullptr},
        {L"DECLARE VARIABLE V\nV\n", 127, L"2:1"},
        {L"DO WHILE X\nLOOP UNTIL Y\n", 137, nullptr},
        {L"TRY\nEXCEPTION\nEND TRY\n", 138, nullptr},
        {L"WITH A TO W\nWITH B TO W\nEND WITH\nEND WITH\n", 37, nullptr},
        {L"X = {.A = 1, .A = 2}\n", 46, nullptr},
        {L"X = {1, .(0) = 2}\n", 46, nullptr},
        {L"X = < 3\n", 122, nullptr},
        {L"X = ..Y\n", 166, nullptr},
        {L"X = 1 AS EXPRESSION\n", 155, nullptr},
        {L"RESIZE G(10)\n", 74, nullptr},
        {L"DECLARE CONST C = 1\nRESIZE C(10)\n", 74, nullptr},
        {L"OPTION EXPLICIT\nRESIZE $G(10)\n", 114, nullptr},
        {L"OPTION EXPLICIT\nFOR I = 1 TO 2\nNEXT\n", 114, nullptr},
        // A declaration or parameter written with "%" or "$" starts at the prefix.
        {L"DECLARE VARIABLE $G, $g\n", 45, L"1:22"},
        {L"SUB S(A, %a)\nEND\n", 44, L"1:10"},
        {L"SUB S\nDECLARE VARIABLE %X AS EXPRESSION\nEND\n", 156, L"2:18"},
        // Folding off: a bound is no constant.
        {L"DECLARE VARIABLE A(1 + 2)\n", 132, nullptr, kOptionNoFolding},
    };
    for (const RowCase& c : cases) {
        Parsed parsed(c.text, c.mode, c.options);
        EXPECT_EQ(parsed.row(), c.row) << testing::PrintToString(std::wstring(c.text)) << " at " << parsed.where();
        // A recorded row and a tree exclude each other: even an error found late in the text
        // leaves no partial tree for the caller.
        EXPECT_EQ(parsed.root, nullptr);
        if (c.where) EXPECT_EQ(parsed.where(), c.where) << testing::PrintToString(std::wstring(c.text));
        if (c.options & kOptionLocked) EXPECT_EQ(parsed.optionsAfter, c.options) << "a refused setter changes nothing";
    }
}

// An array descriptor counts its dimensions in 16 bits: a longer list of bounds, declared or
// resized, is refused at its name instead of giving an array of the count cut to 16 bits.
TEST(GrammarRows, MoreBoundsThanADescriptorCountsIsRow123) {
    // Builds a list of n zero bounds, the first written before the loop: bounds(3) is "(0, 0, 0)".
    auto bounds = [](uint32_t n) {
        std::wstring text = L"(0";
        for (uint32_t i = 1; i < n; ++i) text += L", 0";
        return text + L")";
    };
    const struct {
        const wchar_t* before;
        const wchar_t* after;
        const wchar_t* where;
    } forms[] = {
        {L"DECLARE VARIABLE A", L"\n", L"1:18"},
        {L"DECLARE TYPE T\nX", L"\nEND TYPE\n", L"2:1"},
        {L"DECLARE VARIABLE A\nRESIZE A", L"\n", L"2:8"},
    };
    for (const auto& f : forms) {
        // The two sides of the limit: 65535 is the largest 16-bit count and must parse, while
        // 65536 cut to 16 bits would be 0.
        for (const uint32_t n : {65535u, 65536u}) {
            Parsed parsed(f.before + bounds(n) + f.after);
            EXPECT_EQ(parsed.row(), n > 65535 ? 123u : 0u) << testing::PrintToString(std::wstring(f.before)) << n;
            if (n > 65535) EXPECT_EQ(parsed.where(), f.where) << testing::PrintToString(std::wstring(f.before));
        }
    }
}

TEST(GrammarRows, MethodsAndPropertiesAreCheckedByTheMacrosMode) {
    // In mode 5 the parse is given the name its METHOD must have: another name is row 172, a
    // second METHOD of that name row 41, and an EVENT row 130 even when the name fits.
    const StaticCountedText<5> name(L"Open");
    EXPECT_EQ(Parsed(L"METHOD Open\nEND METHOD\n", 5, 0, name.get()).row(), 0u);
    EXPECT_EQ(Parsed(L"METHOD ｏｐｅｎ\nEND\n", 5, 0, name.get()).row(), 0u) << "compared in the normalised form";
    EXPECT_EQ(Parsed(L"METHOD Close\nEND\n", 5, 0, name.get()).row(), 172u);
    EXPECT_EQ(Parsed(L"METHOD Open\nEND\nMETHOD Open\nEND\n", 5, 0, name.get()).row(), 41u);
    EXPECT_EQ(Parsed(L"EVENT Open\nEND\n", 5, 0, name.get()).row(), 130u);
    // Kept in a variable, unlike the parses above, because the checks below look into its tree.
    // Slot 0 holds the getter and slot 1 the setter, whatever case the names are written in.
    Parsed property(L"FUNCTION GetProperty\nEND\nSUB SETPROPERTY(V)\nEND\n", 7);
    ASSERT_EQ(property.row(), 0u);
    ASSERT_NE(property.root->root.modeProcedures, nullptr);
    EXPECT_EQ(property.root->root.modeProcedures->propertyProcedures[0], property.procedure(L"GetProperty"));
    EXPECT_EQ(property.root->root.modeProcedures->propertyProcedures[1], property.procedure(L"SETPROPERTY"));
    EXPECT_EQ(Parsed(L"FUNCTION GETPROPERTY\nEND\nFUNCTION GETPROPERTY\nEND\n", 7).row(), 40u);
}

TEST(GrammarRows, OptionStatementsSetTheEngineWordTheModuleWordAndTheScanner) {
    struct Case {
        const wchar_t* text;
        // The module word records what was written, so OPTION BASE 0 sets a bit here though it
        // leaves the engine word at 0; SPREADSHEET does the reverse. Date, time and interval are
        // numbers shifted to bits 12, 14 and 17: 2, 3 and 5 give 0xAE000.
        uint32_t moduleBits;
        uint32_t engineBits;
    } cases[] = {
        {L"OPTION BASE 1\n", 2, kOptionBase1},
        {L"OPTION BASE 0\n", 1, 0},
        {L"OPTION EXPLICIT\n", 0x100, kOptionExplicit},
        {L"OPTION COMPARE TEXT, 2\n", 4 | 0x10, kOptionCompareText | kOptionCompareForm2},
        {L"OPTION COMPARE BINARY\n", 8, 0},
        {L"OPTION BINARY 2\n", 0x80, kOptionBinary2},
        {L"OPTION MATCH\n", 0x400, kOptionMatch},
        {L"OPTION SPREADSHEET 2\n", 0, kOptionCellReferences | kOptionRowColumnFirst},
        {L"OPTION DATE 2\nOPTION TIME 3\nOPTION INTERVAL 5\n", (2 << 12) | (3 << 14) | (5 << 17), 0},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.text);
        ASSERT_EQ(parsed.row(), 0u) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(parsed.root->root.optionWord, c.moduleBits) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(parsed.optionsAfter, c.engineBits) << testing::PrintToString(std::wstring(c.text));
    }
    // The companion word's units: date and datetime 12, time 2, interval 4.
    const RuntimeOptionWords saved = GetOptionWords();
    {
        ParseContext context{};
        // The context is local to this block, so the global pointer is put back before the block
        // ends and cannot be left pointing at a dead object.
        ParseContext* const outer = g_parseContext;
        ParseNode* root = context.ParseSource(L"OPTION DATE 2\nOPTION TIME 3\nOPTION INTERVAL 5\n", 0, nullptr);
        // One unit per byte: from the top, interval 4, then 12, time 2 and 12 again. The units are
        // not the numbers in the statements, where DATE 2 stands for 12 and INTERVAL 5 for 4.
        EXPECT_EQ(GetOptionWords().units, 0x040C020Cu);
        FreeParseTree(root, true);
        g_parseContext = outer;
    }
    SetOptionWords(&saved);
    // After OPTION EXPLICIT an undeclared variable is refused; after SPREADSHEET, A1 is a cell.
    EXPECT_EQ(Parsed(L"OPTION EXPLICIT\n%X = 1\n").row(), 114u);
    EXPECT_EQ(Parsed(L"OPTION EXPLICIT\nDECLARE VARIABLE %X\n%X = 1\n").row(), 0u);
    Parsed cells(L"OPTION SPREADSHEET 1\nX = A1\n");
    ASSERT_EQ(cells.row(), 0u);
    EXPECT_NE(cells.tree().find(L"expression.cell"), std::wstring::npos);
}

}  // namespace
