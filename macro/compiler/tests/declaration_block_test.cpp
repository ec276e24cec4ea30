#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "classlib/exceptions.h"
#include "compiler/declaration_block.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "tree_builder.h"

using namespace tree;

namespace {

using Bytes = std::vector<uint8_t>;

// A parse context with a root, as a parse has while it reads declarations.
class Declarations : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_parseContext;
        context_ = ParseContext{};
        context_.declarationScope = 1;
        g_parseContext = &context_;
        root = NewParseNode();
        root->kind = kNodeRoot;
        context_.root = root;
    }
    void TearDown() override {
        FreeCountedText(context_.errorText);
        FreeLiveNodes();
        g_parseContext = saved_;
    }
    Bytes save() {
        uint8_t* block = SaveDeclarationBlock(root);
        uint32_t size;
        std::memcpy(&size, block, 4);
        Bytes bytes(block, block + 4 + size);
        FreeRuntimeBlock(block);
        return bytes;
    }
    // Every node made here bears the parse's live mark, freed at the end: a list is dropped
    // from the root by forgetting it.
    // Reads the block into the root: 1, or 0 with the row recorded; -1 for the format error.
    int read(const Bytes& block) {
        try {
            return ReadDeclarationBlock(block.data(), static_cast<uint32_t>(block.size()));
        } catch (COleException* e) {
            EXPECT_EQ(e->m_sc, static_cast<SCODE>(0x800A0141));
            e->Delete();
            return -1;
        }
    }
    uint32_t row() const { return context_.errorRow; }
    void clearError() {
        context_.errorRow = 0;
        FreeCountedText(context_.errorText);
        context_.errorText = nullptr;
    }
    ParseNode* constant(const wchar_t* name, ParseNode* value, uint8_t type, uint32_t scope = 2) {
        ParseNode* c = Node(kNodeConstant, 0);
        c->constant.name = Name(name);
        c->constant.scope = scope;
        c->constant.type.valueType = type;
        c->constant.value = value;
        return c;
    }

    ParseNode* root = nullptr;

private:
    ParseContext context_{};
    ParseContext* saved_ = nullptr;
};

Bytes WithSize(Bytes body) {
    const uint32_t size = static_cast<uint32_t>(body.size());
    Bytes out(4);
    std::memcpy(out.data(), &size, 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST_F(Declarations, NothingPublicGivesTheHeaderAndTheEndTag) {
    root->root.constants = constant(L"PRIVATE", Int(1, 0), kTypeInt32, 1);
    EXPECT_EQ(save(), (Bytes{8, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}));
}

TEST_F(Declarations, APublicStringConstantAndItsWayBack) {
    root->root.constants = constant(L"K", Str(L"ab", 0), kTypeString);
    const Bytes expected = WithSize({0x01, 0, 0, 0, 0, 0,                                // header
                                     0x00, 0x04, 0x4C, 0, 0, 0,                          // tag, hash
                                     0x08, 0, 0, 0, 0x02, 0, 0, 0, 0x4B, 0, 0, 0,       // "K"
                                     0x0E, 0, 0, 0, 0, 0, 0, 0,                          // string, length, form
                                     'T', 'v', 'm', 'D', 'a', 't', 'a', 'S', 'a', 'v', 'e', 0, 1, 0, 0, 0,
                                     0x0E, 0, 0, 0, 0x03, 0, 0, 0, 'a', 0, 'b', 0, 0, 0,  // "ab"
                                     0x00, 0xFF});
    const Bytes block = save();
    EXPECT_EQ(block.size(), 68u);
    EXPECT_EQ(block, expected);

    // Into a fresh root: the constant "ab" with its type.
    root->root.constants = nullptr;
    ASSERT_EQ(read(block), 1);
    const ParseNode* k = root->root.constants;
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(std::wstring(k->constant.name.text->units), L"K");
    EXPECT_EQ(k->constant.name.hash, 0x4Cu);
    EXPECT_EQ(k->constant.scope, 1u);  // the parse's declaration scope
    EXPECT_EQ(k->constant.type.valueType, kTypeString);
    ASSERT_NE(k->constant.value, nullptr);
    EXPECT_EQ(k->constant.value->expr.exprKind, kExprConstant);
    const ValueCell& v = k->constant.value->expr.constant.value;
    EXPECT_EQ(v.type(), kTypeString);
    EXPECT_EQ(std::wstring(v.v.text->units), L"ab");
}

// A block with one public type, constant and procedure, written by the writer.
class FullBlock : public Declarations {
protected:
    Bytes make() {
        ParseNode* type = Node(kNodeTypeDefinition, 0);
        type->typeDefinition.name = Name(L"Point");
        type->typeDefinition.index = 1;
        type->typeDefinition.scope = 2;
        type->typeDefinition.layoutWord = 4;
        ParseNode* field = Node(kNodeTypeField, 0);
        field->typeField.name = Name(L"X");
        field->typeField.type.valueType = kTypeInt32;
        ParseNode* dim = Node(kNodeDimension, 0);
        dim->dimension = {1, 3};
        field->typeField.dimensions = dim;
        type->typeDefinition.fields = field;
        root->root.types = type;
        root->root.constants = constant(L"C", Int(5, 0), kTypeInt32);
        ParseNode* params = List({Declaration(L"A", 4, 0, kTypeStructure), Declaration(L"B", 4, 0)});
        params->declaration.type.typeIndex = 1;
        ParseNode* f = Procedure(L"F", 0, nullptr, 0, params, 0);
        f->procedure.scope = 2;
        f->procedure.result = Declaration(L"F", 8, 0, kTypeReal8);
        root->root.procedures = List({Procedure(nullptr, 0, nullptr, 0), f});
        Bytes block = save();
        root->root.types = root->root.constants = root->root.procedures = nullptr;
        return block;
    }
};

TEST_F(FullBlock, ReadsBackTypesConstantsAndSignatures) {
    const Bytes block = make();
    ASSERT_EQ(read(block), 1) << row();
    const ParseNode* t = root->root.types;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->typeDefinition.index, 1u);
    EXPECT_EQ(t->typeDefinition.layoutWord, 4u);
    ASSERT_NE(t->typeDefinition.fields, nullptr);
    EXPECT_EQ(t->typeDefinition.fields->typeField.dimensions->dimension.upper, 3);
    const ParseNode* p = root->root.declaredProcedures;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::wstring(p->procedure.name.text->units), L"F");
    EXPECT_EQ(p->procedure.parameterCount, 2u);
    ASSERT_NE(p->procedure.result, nullptr);
    EXPECT_EQ(p->procedure.result->declaration.role, 8u);
    EXPECT_EQ(p->procedure.result->declaration.type.valueType, kTypeReal8);
    ASSERT_NE(p->procedure.parameters, nullptr);
    EXPECT_EQ(p->procedure.parameters->declaration.type.valueType, kTypeStructure);
    EXPECT_EQ(p->procedure.parameters->declaration.type.typeIndex, 1u);
    EXPECT_EQ(std::wstring(p->procedure.parameters->next->declaration.name.text->units), L"B");
    EXPECT_EQ(root->root.constants->constant.value->expr.constant.value.v.i32, 5);
}

TEST_F(FullBlock, ABlockReadTwiceReportsTheFirstDuplicate) {
    const Bytes block = make();
    ASSERT_EQ(read(block), 1);
    EXPECT_EQ(read(block), 0);
    EXPECT_EQ(row(), 38u);
    // Without the types, the constant is the first duplicate; without both, the procedure.
    clearError();
    root->root.types = nullptr;
    EXPECT_EQ(read(block), 0);
    EXPECT_EQ(row(), 36u);
    // That read added the type again: read once more with the type and the constant gone.
    clearError();
    root->root.types = nullptr;
    root->root.constants = nullptr;
    EXPECT_EQ(read(block), 0);
    EXPECT_EQ(row(), 42u);
}

TEST_F(FullBlock, EveryCutIsRefusedAndASizeWordBeyondTheBlockIsRow18) {
    const Bytes block = make();
    for (uint32_t cut = 0; cut < block.size() - 4; ++cut) {
        Bytes shorter(block.begin(), block.begin() + 4 + cut);
        std::memcpy(shorter.data(), &cut, 4);
        clearError();
        root->root.types = root->root.constants = root->root.declaredProcedures = nullptr;
        const int answer = read(shorter);
        EXPECT_TRUE(answer == -1 || (answer == 0 && row() == 18u)) << cut << " " << answer << " " << row();
    }
    // The size word says more than the block holds: refused before reading.
    Bytes lying = block;
    const uint32_t size = static_cast<uint32_t>(block.size() - 4 + 1);
    std::memcpy(lying.data(), &size, 4);
    clearError();
    root->root.types = root->root.constants = root->root.declaredProcedures = nullptr;
    EXPECT_EQ(read(lying), 0);
    EXPECT_EQ(row(), 18u);
    EXPECT_EQ(root->root.types, nullptr);
}

// A block of one constant K of the given declared type, its value the given value record.
Bytes ConstantK(uint8_t type, Bytes record) {
    Bytes body = {1, 0, 0, 0, 0, 0, 0x00, 0x04, 0x4C, 0, 0, 0, 8, 0, 0, 0, 2, 0, 0, 0, 'K', 0, 0, 0, type, 0,
                  'T', 'v', 'm', 'D', 'a', 't', 'a', 'S', 'a', 'v', 'e', 0, 1, 0, 0, 0};
    body.insert(body.end(), record.begin(), record.end());
    body.insert(body.end(), {0x00, 0xFF});
    return body;
}

TEST_F(Declarations, VersionsTagsAndTexts) {
    struct Case {
        Bytes body;
        int answer;
        uint32_t row;
    } cases[] = {
        {{99, 0, 0, 0, 0, 0, 0x00, 0xFF}, 1, 0},
        {{100, 0, 0, 0, 0, 0, 0x00, 0xFF}, 0, 19},
        {{1, 0, 0, 0, 0, 0, 0x00, 0x08, 0x00, 0xFF}, 1, 0},                   // tag 0x0800 stands alone
        {{1, 0, 0, 0, 0, 0, 0x00, 0xF0, 2, 0, 0, 0, 7, 7, 0x00, 0xFF}, 1, 0},  // skipped data
        // A library text whose L is not 2 x count + 4.
        {{1, 0, 0, 0, 0, 0, 0x00, 0x05, 9, 0, 0, 0, 2, 0, 0, 0, 'L', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF}, 0, 18},
        // A library text whose count makes 2 x count + 4 wrap around to its L of 6.
        {{1, 0, 0, 0, 0, 0, 0x00, 0x05, 6, 0, 0, 0, 1, 0, 0, 0x80, 'L', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF}, 0, 18},
        // A library text whose L passes the end of the block.
        {{1, 0, 0, 0, 0, 0, 0x00, 0x05, 0xF0, 0xFF, 0xFF, 0x7F, 0x00, 0xFF}, 0, 18},
        // A declared type word 0.
        {{1, 0, 0, 0, 0, 0, 0x00, 0x04, 0, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF}, 0, 18},
        // A constant K AS OBJECT holding an object record of some class with no bytes: the
        // format error before any class is asked for (one that is not there gave its own error).
        {ConstantK(0x10, {0x10, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0xBC, 0x9A, 0xF0, 0xDE, 0x44, 0x33, 0x22, 0x11,
                          1, 2, 3, 4, 0, 0, 0, 0}),
         -1, 0},
        // A constant holding an array (of one element) or an associative array (key 1): the code
        // took it as a literal whose payload went with the parse, and a run read the freed array.
        {ConstantK(5, {18, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0}), 0, 18},
        {ConstantK(5, {19, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 7, 0, 0, 0}), 0, 18},
    };
    for (const Case& c : cases) {
        clearError();
        root->root.constants = nullptr;
        EXPECT_EQ(read(WithSize(c.body)), c.answer) << c.row;
        EXPECT_EQ(row(), c.row);
    }
}

// A library record cut anywhere after its name: the format error, and the name that was read
// goes with it (no node holds it yet).
TEST_F(Declarations, ALibraryCutAfterItsNameKeepsNothing) {
    const Bytes body = {1, 0, 0, 0, 0, 0, 0x00, 0x05, 10, 0, 0, 0, 3, 0, 0, 0, 'L', 0, '1', 0, 0, 0,
                        1, 0, 0, 0, 0, 0, 0, 0, 0x00, 0xFF};
    ASSERT_EQ(read(WithSize(body)), 1);
    ASSERT_NE(root->root.libraries, nullptr);
    EXPECT_EQ(std::wstring(root->root.libraries->library.name->units), L"L1");
    for (size_t cut = 22; cut < 30; ++cut) {
        root->root.libraries = nullptr;
        const int32_t blocks = RuntimeLiveBlockCount();
        EXPECT_EQ(read(WithSize(Bytes(body.begin(), body.begin() + cut))), -1) << cut;
        EXPECT_EQ(RuntimeLiveBlockCount(), blocks) << cut;
        EXPECT_EQ(root->root.libraries, nullptr) << cut;
    }
}

// A public procedure's signature is left out exactly when a procedure of its name (as names
// fold) is DECLAREd, however long both lists are.
TEST_F(Declarations, PublicProceduresThatAreAlsoDeclaredAreLeftOut) {
    struct Case {
        int declaredCount;  // private DECLAREd procedures D0 ... besides the repeats
        int publicCount;    // public procedures F0 ...
    } const cases[] = {{2, 8}, {40, 40}, {3000, 3000}};
    // F3, F20 and F35 are DECLAREd too, as written otherwise.
    const wchar_t* const repeats[] = {L"F3", L"f20", L"\xFF26\xFF13\xFF15"};
    for (const Case& c : cases) {
        std::vector<ParseNode*> declared;
        for (int i = 0; i < c.declaredCount; ++i) declared.push_back(Procedure((L"D" + std::to_wstring(i)).c_str(), 0, nullptr, 0));
        // The repeats at the start, the middle and the end of the list.
        declared.insert(declared.begin(), Procedure(repeats[0], 0, nullptr, 0));
        declared.insert(declared.begin() + declared.size() / 2, Procedure(repeats[1], 0, nullptr, 0));
        declared.push_back(Procedure(repeats[2], 0, nullptr, 0));
        ParseNode* first = nullptr;
        for (auto at = declared.rbegin(); at != declared.rend(); ++at) {
            (*at)->kind = kNodeDeclaredProcedure;
            (*at)->procedure.scope = 1;
            (*at)->next = first;
            first = *at;
        }
        root->root.declaredProcedures = first;
        ParseNode* procedures = Procedure(nullptr, 0, nullptr, 0);
        ParseNode* last = procedures;
        for (int i = 0; i < c.publicCount; ++i) {
            ParseNode* f = Procedure((L"F" + std::to_wstring(i)).c_str(), 0, nullptr, 0);
            f->procedure.scope = 2;
            last->next = f;
            last = f;
        }
        root->root.procedures = procedures;
        const Bytes block = save();
        root->root.declaredProcedures = root->root.procedures = nullptr;

        ASSERT_EQ(read(block), 1) << row();
        std::vector<std::wstring> written;
        for (const ParseNode* p = root->root.declaredProcedures; p; p = p->next) written.push_back(p->procedure.name.text->units);
        std::vector<std::wstring> expected;
        for (int i = 0; i < c.publicCount; ++i)
            if (i != 3 && i != 20 && i != 35) expected.push_back(L"F" + std::to_wstring(i));
        std::sort(written.begin(), written.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(written, expected) << c.declaredCount << " declared, " << c.publicCount << " public";
        root->root.declaredProcedures = nullptr;
    }
}

}  // namespace
