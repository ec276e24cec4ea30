// Symbol lookups over hand-built lists and parsed trees; the hash index against the list walk.
#include <cwctype>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/symbol_lookups.h"
#include "compiler_test_support.h"
#include "grammar_test_support.h"
#include "runtime/name_hash.h"
#include "text/normalize.h"

namespace {

CountedText* Text(const std::wstring& s) { return CountedTextFromWide(s.c_str()); }

// A context whose root and main procedure are made by hand.
class Lookups : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_->root = NewParseNode();
        ctx_->root->kind = kNodeRoot;
        main_ = NewParseNode();
        main_->kind = kNodeProcedure;
        main_->procedure.procedureKind = 0;
        main_->procedure.name = NodeName{Text(L"Own"), NameHash(L"OWN")};
        ctx_->currentProcedure = ctx_->mainProcedureNode = main_;
        ResetSymbolIndex();
    }
    void TearDown() override {
        FreeWithNames();
        FreeLiveNodes();
    }
    ParseNode* Declare(const std::wstring& name, uint32_t role) {
        return DeclareVariable(Text(name), role, 1, nullptr, nullptr);
    }
    ScopedParseContext ctx_;
    ParseNode* main_ = nullptr;
};

TEST_F(Lookups, VariablesAreFoundByRoleFlagsInOrderAndByTheirComparisonForm) {
    ParseNode* global = Declare(L"Same", kRoleGlobal);
    ParseNode* local = Declare(L"same", kRoleLocal);
    ParseNode* parameter = NewParseNode();
    parameter->kind = kNodeDeclaration;
    parameter->declaration.role = kRoleParameter;
    parameter->declaration.name = NodeName{Text(L"Param"), NameHash(L"PARAM")};
    main_->procedure.parameters = parameter;

    EXPECT_EQ(FindVariable(L"SAME", kRoleLocal | kRoleGlobal), local);
    EXPECT_EQ(FindVariable(L"SAME", kRoleGlobal), global);
    EXPECT_EQ(FindVariable(L"ｐａｒａｍ", kRoleParameter), parameter) << "width and case fold";
    EXPECT_EQ(FindVariable(L"param", kRoleLocal | kRoleGlobal), nullptr);
    EXPECT_EQ(FindVariable(L"anything", kRoleResult), nullptr) << "no result declaration";
    main_->procedure.result = Declare(L"", 8);
    EXPECT_EQ(FindVariable(L"anything", kRoleResult), main_->procedure.result);
    EXPECT_EQ(global->declaration.type.valueType, kTypeAny);
    EXPECT_EQ(global->declaration.name.hash, NameHash(L"SAME"));

    // The newest of equal names wins, as the walk of the list answers.
    ParseNode* newer = Declare(L"SAME", kRoleGlobal);
    EXPECT_EQ(FindVariable(L"same", kRoleGlobal), newer);
    EXPECT_EQ(IsOwnProcedureName(L"own"), 1);
    main_->procedure.procedureKind = 1;
    EXPECT_EQ(IsOwnProcedureName(L"own"), 0) << "a SUB has no result variable";
}

TEST_F(Lookups, WithAliasesNestByDepthAndARepeatIs37) {
    ctx_->withDepth = 1;
    EXPECT_EQ(PushWithName(Text(L"Doc")), 1u);
    ctx_->withDepth = 2;
    EXPECT_EQ(PushWithName(Text(L"Row")), 2u);
    EXPECT_EQ(WithAliasLevel(L"ＤＯＣ"), 1u);
    EXPECT_EQ(WithAliasLevel(L"row"), 2u);
    EXPECT_EQ(WithAliasLevel(L"Col"), 0u);
    EXPECT_EQ(PushWithName(Text(L"doc")), 0u);
    EXPECT_EQ(ctx_->errorRow, 37u);
    PopWithName();
    EXPECT_EQ(WithAliasLevel(L"row"), 0u);
    EXPECT_STREQ(ctx_->withAliases->name->units, L"DOC") << "kept in its comparison form";
}

TEST_F(Lookups, JoiningListsKeepsTheTailOnTheFirstNode) {
    TokenValue a{}, b{}, c{};
    ParseNode* n1 = NewParseNode();
    ParseNode* n2 = NewParseNode();
    ParseNode* n3 = NewParseNode();
    b.setLiteralKind(kLiteralNode);
    b.payload.node = n1;
    c.setLiteralKind(kLiteralNode);
    c.payload.node = n2;
    JoinNodeLists(&a, &b);  // an empty first value takes the second
    EXPECT_EQ(a.payload.node, n1);
    EXPECT_EQ(JoinNodeLists(&a, &c), n2);
    c.payload.node = n3;
    EXPECT_EQ(JoinNodeLists(&a, &c), n3);
    EXPECT_EQ(n1->next, n2);
    EXPECT_EQ(n2->next, n3);
    EXPECT_EQ(n1->tail, n3);
    TokenValue flag{};
    flag.setLiteralKind(kLiteralFlag);
    EXPECT_EQ(JoinNodeLists(&a, &flag), nullptr);
    EXPECT_EQ(n3->next, nullptr);
}

// The index answers exactly what a walk of the list answers, while the list grows at its head,
// for names that differ only by case or width, and for names absent from it. The stems cover
// short names of letters and digits, names of ten and eleven units, names with units outside
// the letters and digits ("$", kana) and a name that is empty after its stem.
TEST_F(Lookups, TheHashIndexAnswersAsTheListWalk) {
    const std::wstring stems[] = {L"N", L"Name_ab", L"Name_abc", L"n$", L"ナ", L"_?"};
    std::mt19937 random(17);
    auto nameOf = [&](uint32_t number) {
        const std::wstring& stem = stems[random() % std::size(stems)];
        return stem + std::to_wstring(number);
    };
    std::vector<std::wstring> names;
    for (int i = 0; i < 3000; ++i) {
        std::wstring name = nameOf(random() % 2500);  // some repeat
        if (i % 7 == 0 && name[0] == L'N') name = L"ｎ" + name.substr(1);  // the same name in full width
        names.push_back(name);
    }
    names.push_back(L"");
    size_t declared = 0;
    for (int round = 0; round < 62; ++round) {
        for (int k = 0; k < 50 && declared < names.size(); ++k, ++declared) {
            Declare(names[declared], kRoleGlobal);
            Declare(names[declared], kRoleLocal);
        }
        for (int probe = 0; probe < 40; ++probe) {
            std::wstring name = nameOf(random() % 3000);
            if (probe % 3 == 0) name[0] = static_cast<wchar_t>(towlower(name[0]));
            if (probe == 39) name = L"";
            NormalizedName normalized(name.c_str());
            EXPECT_EQ(FindVariable(name.c_str(), kRoleGlobal),
                      WalkListForName(ctx_->root->root.globals, normalized.text(), normalized.hash()))
                << name;
            EXPECT_EQ(FindVariable(name.c_str(), kRoleLocal),
                      WalkListForName(main_->procedure.locals, normalized.text(), normalized.hash()))
                << name;
        }
    }
    // A list changed otherwise than at its head (an entry taken out) is indexed anew.
    ParseNode* head = ctx_->root->root.globals;
    ctx_->root->root.globals = head->next;
    NormalizedName gone(head->declaration.name.text->units);
    EXPECT_EQ(FindVariable(head->declaration.name.text->units, kRoleGlobal),
              WalkListForName(ctx_->root->root.globals, gone.text(), gone.hash()));
}

// A long list's index tells a plain declaration (plain name, no type) without its node being
// read, and only such a one: not a typed one, not one without the plain-name flag, not one whose
// stored hash is not its name's (the walk does not find that one at all), and not a plain one
// that a newer declaration of another kind has taken over (nor the other way round); a newer
// declaration with a wrong hash leaves the older one found, as the walk does. The
// declarations indexed once the list is long are all told.
TEST_F(Lookups, TheIndexTellsAPlainDeclarationOnlyWhenItIsOne) {
    enum Kind { kPlain, kTyped, kUnflagged, kBadHash };
    constexpr int kCount = 3000;
    TypeDescriptor integer{};
    integer.valueType = kTypeInt32;
    auto declare = [&](const std::wstring& name, Kind kind) {
        ParseNode* node = DeclareVariable(Text(name), kRoleGlobal, 1, kind == kTyped ? &integer : nullptr, nullptr);
        if (kind != kUnflagged) node->declaration.flags = kDeclarationPlainName;
        if (kind == kBadHash) node->declaration.name.hash += 1;
        return node;
    };
    for (int i = 0; i < kCount; ++i) declare(L"G" + std::to_wstring(i), static_cast<Kind>(i % 4));
    EXPECT_EQ(FindVariable(L"G0", kRoleGlobal), ctx_->root->root.globals->tail) << "the index is made";
    declare(L"G2000", kTyped);      // was plain
    declare(L"G2001", kPlain);      // was typed
    declare(L"g2002", kPlain);      // was unflagged
    declare(L"Ｇ２００４", kUnflagged);  // was plain; full width
    declare(L"G2008", kBadHash);    // plain, and stays found: the walk passes the newer one by
    auto expectedKind = [](int i) {
        switch (i) {
        case 2000: return kTyped;
        case 2001:
        case 2002: return kPlain;
        case 2004: return kUnflagged;
        default: return static_cast<Kind>(i % 4);
        }
    };
    for (int i = 0; i < kCount; ++i) {
        const std::wstring name = L"g" + std::to_wstring(i);
        NormalizedName normalized(name.c_str());
        const FoundVariable found = FindVariableOf(NameKey(name.c_str()), kRoleGlobal);
        ASSERT_EQ(found.declaration, WalkListForName(ctx_->root->root.globals, normalized.text(), normalized.hash()))
            << name;
        const Kind kind = expectedKind(i);
        EXPECT_EQ(found.declaration == nullptr, kind == kBadHash) << name;
        if (found.plain) {
            EXPECT_EQ(kind, kPlain) << name;
            EXPECT_EQ(found.declaration->declaration.type.valueType, kTypeAny) << name;
        }
        if (i >= kCount / 2) EXPECT_EQ(found.plain, kind == kPlain) << name;
    }
}

TEST(LookupsInTrees, ProceduresConstantsTypesAndLibrariesOfAParsedModule) {
    Parsed parsed(
        L"DECLARE LIBRARY \"k.dll\" SUB Beep()\nDECLARE CONST Limit = 3\nDECLARE TYPE Pt\nX\nEND TYPE\n"
        L"FUNCTION Area(P AS Pt) AS REAL\nEND\n");
    ASSERT_EQ(parsed.row(), 0u) << parsed.where();
    ScopedParseContext ctx;
    ctx->root = parsed.root;
    ResetSymbolIndex();
    EXPECT_EQ(FindProcedure(L"AREA", nullptr), parsed.procedure(L"Area"));
    EXPECT_EQ(FindProcedure(L"beep", nullptr), parsed.root->root.declaredProcedures);
    EXPECT_EQ(FindDeclaredProcedure(L"Area", nullptr), nullptr);
    EXPECT_EQ(FindConstant(L"limit", false), parsed.root->root.constants);
    EXPECT_EQ(FindType(L"PT"), parsed.root->root.types);
    EXPECT_EQ(FindTypeByIndex(1), parsed.root->root.types);
    EXPECT_EQ(FindTypeByIndex(2), nullptr);
    EXPECT_NE(FindLibrary(L"k.dll"), nullptr);
    EXPECT_EQ(FindLibrary(L"K.DLL"), nullptr) << "library names compare as written";
    ctx->root = nullptr;
    ResetSymbolIndex();
}

// Enough module variables for their lookups to be started as the scanner meets each name.
// Every use finds its own declaration, also of the variable declared last, whose first uses
// the scanner meets before the index has caught up with the list; an undeclared name stays a
// procedure reference.
TEST(LookupsInTrees, EveryUseOfManyModuleVariablesFindsItsDeclaration) {
    constexpr int kCount = 9000;
    std::wstring text;
    for (int i = 0; i < kCount; ++i) text += L"DECLARE VARIABLE G" + std::to_wstring(i) + L"\n";
    text += L"DECLARE VARIABLE Late\nDECLARE VARIABLE Typed AS INTEGER\nLate = Late + G1\nTyped = Typed + G3\n";
    for (int i = 0; i < kCount; ++i)
        text += L"g" + std::to_wstring(i) + L" = G" + std::to_wstring(7 * i % kCount) + L" + 1\n";
    text += L"G2 = H1\n";
    Parsed parsed(text);
    ASSERT_EQ(parsed.row(), 0u) << parsed.where();
    std::vector<const ParseNode*> declared(kCount);
    const ParseNode* late = nullptr;
    for (const ParseNode* d = parsed.root->root.globals; d; d = d->next) {
        const std::wstring name = d->declaration.name.text->units;
        if (name == L"Late") late = d;
        else if (name != L"Typed") declared[std::stoi(name.substr(1))] = d;
    }
    ASSERT_NE(late, nullptr);
    const ParseNode* statement = parsed.main()->procedure.body;
    EXPECT_EQ(statement->assign.targets->expr.variable.entry, late);
    EXPECT_EQ(statement->assign.value->expr.op.left->expr.variable.entry, late);
    EXPECT_EQ(statement->assign.value->expr.op.right->expr.variable.entry, declared[1]);
    statement = statement->next;
    // A typed variable among many plain ones keeps its type in its references.
    EXPECT_EQ(statement->assign.value->expr.op.left->expr.type.valueType, kTypeInt32);
    EXPECT_EQ(statement->assign.value->expr.op.right->expr.type.valueType, kTypeAny);
    statement = statement->next;
    for (int i = 0; i < kCount; ++i, statement = statement->next) {
        ASSERT_EQ(statement->kind, kNodeAssignment) << i;
        EXPECT_EQ(statement->assign.targets->expr.variable.entry, declared[i]) << i;
        EXPECT_EQ(statement->assign.value->expr.op.left->expr.variable.entry, declared[7 * i % kCount]) << i;
    }
    EXPECT_EQ(statement->assign.targets->expr.variable.entry, declared[2]);
    EXPECT_EQ(statement->assign.value->expr.exprKind, kExprProcedureRef);
}

}  // namespace
