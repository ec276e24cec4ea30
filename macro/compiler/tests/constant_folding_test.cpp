// Constant folding through the runtime's operators: expressions parsed in mode 2 with the
// constant or the operator node their tree holds.
#include <gtest/gtest.h>

#include "compiler/constant_folding.h"
#include "grammar_test_support.h"
#include "macro/imported_constants.h"

namespace {

// Gives the text that DumpParseTree prints after "value=" up to the end of that line, for example
// "integer(4):7", so one comparison checks both type and value. A null node or one that isn't a
// constant gives a marker text instead, so an expression left unfolded fails as a readable
// mismatch.
std::wstring ConstantOf(const ParseNode* node) {
    if (!node || node->kind != kNodeExpression || node->expr.exprKind != kExprConstant) return L"(not a constant)";
    std::wstring dump = DumpParseTree(node, 0);
    const size_t at = dump.find(L"value=");
    // The 6 skips the length of "value="; the same 6 comes off the count so that the text stops
    // just before the line break.
    return dump.substr(at + 6, dump.find(L'\n', at) - at - 6);
}

// The expected texts also pin grouping and result types. 2 ^ 3 ^ 2 gives 64, that is (2 ^ 3) ^ 2,
// where grouping from the right would give 512. 2147483647 + 1 no longer fits a four-byte integer
// and comes out as real(8). In FEXP(3, > 5 OR < 10) the 3 is the left operand of both comparisons:
// false OR true.
TEST(ConstantFolding, ConstantOperandsFoldToTheRuntimesResult) {
    struct Case {
        const wchar_t* text;
        const wchar_t* constant;  // type name:text
    } cases[] = {
        {L"1 + 2 * 3", L"integer(4):7"},
        {L"(1 + 2) * 3", L"integer(4):9"},
        {L"2 ^ 3 ^ 2", L"real(8):64"},
        {L"50%", L"real(8):0.5"},
        {L"7 / 2", L"real(8):3.5"},
        {L"7 DIV 2", L"integer(4):3"},
        {L"-7 MOD 2", L"integer(4):-1"},
        {L"6 ANDB 3", L"integer(4):2"},
        {L"FEXP(3, > 5 OR < 10)", L"boolean:TRUE"},
        {L"FEXP(3, = 3)", L"boolean:TRUE"},
        {L"\"A\" & 1", L"string:A1"},
        {L"\"ab\" & \"cd\" & \"\" & \"ef\" & \"g\"", L"string:abcdefg"},
        {L"\"a\" & 1 & \"b\" & (\"c\" & \"d\") & 2.5", L"string:a1bcd2.5"},
        {L"1 & 2 & TRUE & #2024/1/2# & 1E300", L"string:12TRUE2024/01/021e+300"},
        {L"3 = 3", L"boolean:TRUE"},
        {L"\"ab\" < \"abc\"", L"boolean:TRUE"},
        {L"-(-5)", L"integer(4):5"},
        {L"NOT TRUE", L"boolean:FALSE"},
        {L"NOTB 0", L"integer(4):-1"},
        {L"+\"12\"", L"integer(4):12"},
        {L"\"abc\" LIKE \"a*\"", L"boolean:TRUE"},
        {L"\"abc\" MATCH \"a\"", L"boolean:FALSE"},
        {L"2147483647 + 1", L"real(8):2147483648"},
        {L"\"12\" AS INTEGER", L"integer(4):12"},
        {L"&H1F + 1", L"integer(4):32"},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.text, 2);
        // Must be fatal: the lines below dereference the expression, which is only wanted from a
        // parse that recorded no error row.
        ASSERT_EQ(parsed.row(), 0u) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(ConstantOf(parsed.expression()), c.constant) << testing::PrintToString(std::wstring(c.text));
        // The node's declared type and the type inside its value are stored apart, so folding has
        // to set both alike.
        EXPECT_EQ(parsed.expression()->expr.type.valueType, parsed.expression()->expr.constant.value.type());
    }
}

// Constant operands alone don't make a fold: IS and the range keep their operator node even with
// literals on both sides. With kOptionNoFolding even -1 stays a negation applied to the literal 1.
TEST(ConstantFolding, IdentityRangeAndNonConstantOperandsStayOperatorNodes) {
    struct Case {
        const wchar_t* text;
        uint32_t op;
        uint32_t options;
    } cases[] = {
        {L"1 IS 1", kOpIs, 0},
        {L"A :: B", kOpDoubleColon, 0},
        {L"1 : 2", kOpRange, 0},
        {L"X + 1", kOpAdd, 0},
        {L"1 + 2", kOpAdd, kOptionNoFolding},
        {L"-1", kOpNegate, kOptionNoFolding},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.text, 2, c.options);
        ASSERT_EQ(parsed.row(), 0u) << testing::PrintToString(std::wstring(c.text));
        const ParseNode* node = parsed.expression();
        ASSERT_EQ(node->expr.exprKind, kExprOperator) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(node->expr.op.op, c.op);
        // An unfolded operator must not carry the constant flag, and its value type stays 0.
        EXPECT_EQ(node->expr.flags & kExprFlagConstant, 0u);
        EXPECT_EQ(node->expr.type.valueType, 0);
    }
}

// A row of 0 means the parse succeeded. The smallest four-byte integer is built as -2147483647 -
// 1, because 2147483648 itself doesn't fit; dividing it by -1 would give that same number, hence
// row 49. Likewise 300 is too large for a one-byte integer.
TEST(ConstantFolding, AFailingOperationAbandonsTheParseWithItsRow) {
    struct Case {
        const wchar_t* text;
        uint32_t row;
    } cases[] = {
        {L"1 / 0", 47},
        {L"5 DIV 0", 47},
        {L"1 + {1}", 0},  // a list literal is no constant: nothing folds
        {L"(-2147483647 - 1) DIV -1", 49},
        {L"300 AS INTEGER(1)", 55},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.text, 2);
        EXPECT_EQ(parsed.row(), c.row) << testing::PrintToString(std::wstring(c.text));
        // The parse result has to agree with the row: zero exactly when no error is expected.
        EXPECT_EQ(parsed.context.parseResult == 0, c.row == 0) << testing::PrintToString(std::wstring(c.text));
    }
}

// A single bound is the upper one with 0 below it, so A(2 * 5) runs from 0 to 10. The declared
// type converts the value: C AS STRING = 12 is stored as the string 12.
TEST(ConstantFolding, DeclarationsTakeConstantValuesAsNumbersAndTexts) {
    Parsed parsed(L"DECLARE VARIABLE A(2 * 5), B(-1 TO 1 + 1)\nDECLARE CONST C AS STRING = 12, D = 1 + 1\n");
    ASSERT_EQ(parsed.row(), 0u) << parsed.where();
    const std::wstring tree = parsed.tree();
    EXPECT_NE(tree.find(L"dimension 0 to 10"), std::wstring::npos) << tree;
    EXPECT_NE(tree.find(L"dimension -1 to 2"), std::wstring::npos) << tree;
    EXPECT_NE(tree.find(L"value=string:12"), std::wstring::npos) << tree;
    EXPECT_NE(tree.find(L"value=integer(4):2"), std::wstring::npos) << tree;
}

// The -1 marks a difference, not an order: a string of length 10 compared with one of length 0
// also gives -1.
TEST(ConstantFolding, TypeDescriptorsCompareByTheirTypesParameters) {
    TypeDescriptor a = {}, b = {};
    a.valueType = b.valueType = kTypeDecimal;
    a.decimal.precision = b.decimal.precision = 10;
    EXPECT_EQ(CompareTypeDescriptors(&a, &b), 0);
    b.decimal.scale = 2;
    EXPECT_EQ(CompareTypeDescriptors(&a, &b), -1);
    a = b = TypeDescriptor{};
    a.valueType = b.valueType = kTypeString;
    a.length = 10;
    EXPECT_EQ(CompareTypeDescriptors(&a, &b), -1);
    // The length of 10 set above is still in a and not in b, which is what shows that it is
    // ignored for integers.
    a.valueType = b.valueType = kTypeInt32;
    EXPECT_EQ(CompareTypeDescriptors(&a, &b), 0) << "other types compare by the value type alone";
    b.valueType = kTypeInt16;
    EXPECT_EQ(CompareTypeDescriptors(&a, &b), -1);
}

// Imported constants of stdole2 through the slot the engine object fills.
ImportedConstantTable* g_stdole;
// The slot takes a function, so the table is looked up at each call through g_stdole.
ImportedConstantTable* StdoleConstants() { return g_stdole; }

// Fills g_stdole from the enums of the type library and hooks it into the global constant sources
// for the length of one test.
class ImportedNames : public ::testing::Test {
protected:
    void SetUp() override {
        ITypeLib* lib = nullptr;
        ASSERT_EQ(LoadTypeLib(L"stdole2.tlb", &lib), S_OK);
        for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
            ITypeInfo* info = nullptr;
            lib->GetTypeInfo(i, &info);
            TYPEATTR* attr = nullptr;
            info->GetTypeAttr(&attr);
            // The count is copied out before ReleaseTypeAttr, after which attr may no longer be
            // read. Type infos that aren't enums count as 0 and are skipped.
            const uint32_t vars = attr->typekind == TKIND_ENUM ? attr->cVars : 0;
            info->ReleaseTypeAttr(attr);
            if (vars) ASSERT_EQ(ImportTypeLibConstants(&g_stdole, info, vars), 0u);
            info->Release();
        }
        lib->Release();
        saved_ = g_importedConstantSources;
        // Only this slot is replaced; the other sources stay as they were.
        g_importedConstantSources.engineObjectConstants = StdoleConstants;
    }
    void TearDown() override {
        // The sources are restored before the table is freed, so the slot doesn't lead to a freed
        // table.
        g_importedConstantSources = saved_;
        FreeImportedConstants(&g_stdole);
    }
    ImportedConstantSources saved_{};
};

// In stdole2 Gray is 2 and Color is 4, hence 6. The module's own Gray is 5, so its value can't be
// mistaken for the imported one.
TEST_F(ImportedNames, TypeLibraryConstantsFoldAndTheModulesOwnConstantWins) {
    Parsed sum(L"Gray + Color", 2);
    ASSERT_EQ(sum.row(), 0u);
    EXPECT_EQ(ConstantOf(sum.expression()), L"integer(4):6");
    Parsed own(L"DECLARE CONST Gray = 5\nX = Gray\n");
    ASSERT_EQ(own.row(), 0u) << "an imported constant of that name is no duplicate";
    EXPECT_NE(own.tree().find(L"value=integer(4):5"), std::wstring::npos) << own.tree();
    // An unknown name stays a procedure reference.
    Parsed unknown(L"Grey", 2);
    EXPECT_EQ(unknown.expression()->expr.exprKind, kExprProcedureRef);
}

}  // namespace
