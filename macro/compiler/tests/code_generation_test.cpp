/*
 * Builds parse trees by hand, runs them through the code generator and checks the records that
 * come out: their kinds in order, their source positions, the distances stored between them and
 * the table entries they point to. The fixture ties one emitter to one module, starts with the
 * option bits cleared and owns the trees. A test either generates a whole module tree and reads
 * the finished segment, or generates a single expression and reads it straight from the emitter's
 * buffer. Refusals are checked through the row number of the exception raised.
 */
#include <gtest/gtest.h>

#include <vector>

#include "compiler/code_generation.h"
#include "macro/runtime_options.h"
#include "macro/test_module.h"
#include "runtime/error.h"
#include "tree_builder.h"

using namespace tree;

namespace {

// Gives the row of the runtime exception that f raises, or 0 when it returns normally, so an
// expected 0 means "accepted". Exceptions of other types are not caught and fail the test.
template <typename F>
uint32_t RowRaisedBy(F&& f) {
    try {
        f();
    } catch (CTvmException* e) {
        // Copied before the clear, so the result does not depend on what clearing does to the
        // exception.
        const uint32_t row = e->m_record.innerCode;
        ClearPendingError();
        return row;
    }
    return 0;
}

// Generation into a fresh module, its tree freed afterwards.
class Generation : public ::testing::Test {
protected:
    // The option words are global to the process and steer generation, so each test starts with
    // the option bits at 0 and the units as they were. The emitter is initialised before the
    // module's reset, which works on it and supplies its flags.
    void SetUp() override {
        savedOptions_ = GetOptionWords();
        RuntimeOptionWords clear{0, savedOptions_.units};
        SetOptionWords(&clear);
        InitCodeEmitter(&e);
        e.flags = module.operations->resetForCompile(&module, &e);
    }
    // Runs after a failed ASSERT as well, so neither trees nor changed options leak into the next
    // test. The module is a member and still exists while the emitter is taken down.
    void TearDown() override {
        for (ParseNode* tree : trees_) FreeParseTree(tree, true);
        DestroyCodeEmitter(&e);
        FreeEmitterOwnData(&e);
        FreeCodeGenerationScratch();
        SetOptionWords(&savedOptions_);
    }
    // Hands a tree to the fixture for freeing. Keep a root once and never a node inside it. A
    // variable reference does not own its declaration, so a declaration that is in no list of a
    // kept tree needs a keep of its own.
    ParseNode* keep(ParseNode* tree) {
        trees_.push_back(tree);
        return tree;
    }
    // The main segment of a module tree.
    MainBlockRecord* main(ParseNode* root) {
        // Kept before generating, so the tree is freed even when generation throws.
        keep(root);
        return static_cast<MainBlockRecord*>(GenerateModuleCode(&e, root, nullptr));
    }
    // The end distance leads to the closing record, and the extra 4 bytes take that record in,
    // which is why the expected kinds of a segment end in 0. A distance of 76 makes a walk over 80
    // bytes.
    static std::vector<WalkedRecord> records(const MainBlockRecord* segment) {
        return WalkRecords(segment, segment->endDistance + 4);
    }
    // The records of one expression in a bare segment.
    std::vector<WalkedRecord> expression(ParseNode* node, const uint8_t** code) {
        keep(node);
        // No block is begun here, so the buffer has to be provided first.
        EnsureCodeBuffer(&e);
        // A position and not a pointer, so it stays good if the buffer moves while it grows. It
        // also leaves out what earlier calls in the same test generated.
        const uint32_t start = SegmentEnd(&e);
        GenerateExpression(&e, node);
        const uint32_t end = SegmentEnd(&e);
        *code = static_cast<const uint8_t*>(InstructionAt(&e, start));
        return WalkRecords(*code, end - start);
    }
    // A main block with the statements, its segment returned.
    MainBlockRecord* block(ParseNode* statements, ParseNode* globals = nullptr) {
        // A procedure without a name is the module's main block. The tree takes over the
        // statements and the globals, so callers do not keep these themselves.
        return main(Root(Procedure(nullptr, statements ? statements->offset : 0, statements, 0), globals));
    }

    TestModule module;
    CodeEmitter e;

private:
    RuntimeOptionWords savedOptions_{};
    std::vector<ParseNode*> trees_;
};

TEST_F(Generation, AnAssignmentOfAFoldedSumToAModuleVariable) {
    // DECLARE VARIABLE A
    // A = 1 + 2          (folded to 3 by the grammar)
    ParseNode* a = Declaration(L"A", 2, 17);
    // The same declaration serves twice: the root owns it as a global, and the reference points to
    // it.
    MainBlockRecord* segment = block(Assign(Var(L"A", a, 19), Int(3, 23), 19), a);
    ASSERT_NE(segment, nullptr);
    const auto r = records(segment);
    // Block header, assignment, literal, variable, end: the value is generated before the target,
    // although the target stands first in the source.
    ASSERT_EQ(KindsOf(r), (std::vector<uint32_t>{28, 2, 155, 139, 0}));
    EXPECT_EQ(r[0].position, 19u);
    EXPECT_EQ(segment->endDistance, 76u);
    EXPECT_EQ(r[1].position, 19u);
    EXPECT_EQ(WordAt(segment, r[1].offset + 4), 44u);
    EXPECT_EQ(r[2].position, 23u);
    const auto* literal = reinterpret_cast<const LiteralRecord*>(reinterpret_cast<uint8_t*>(segment) + r[2].offset);
    EXPECT_EQ(literal->value.tag, 0x00400005u);
    EXPECT_EQ(literal->value.v.i32, 3);
    EXPECT_EQ(r[3].position, 19u);
    const auto* variable = reinterpret_cast<const VariableRecord*>(reinterpret_cast<uint8_t*>(segment) + r[3].offset);
    ASSERT_EQ(module.variables.count, 1u);
    EXPECT_EQ(variable->entry, module.variables.entries[0]);
    // Numbers count from 0 with the declared bit added; this is the first variable.
    EXPECT_EQ(module.variables.entries[0]->number, kDeclaredBit | 0);
    // A record's first word is its position shifted left by 8 plus its kind. This is kind 0 with
    // all position bits set: the main block's end has no source position, unlike a procedure's.
    EXPECT_EQ(WordAt(segment, r[4].offset), 0xFFFFFF00u);
    // SetUp cleared this bit, so generating the module variable must have set it.
    EXPECT_TRUE(GetOptionWords().options & kOptionModuleVariables);
    EXPECT_EQ(module.scopes.chainHead, segment);
}

TEST_F(Generation, IfWithElseIfArmsAndElse) {
    // IF c1 ... ELSEIF c2 ... ELSEIF c3 ... ELSE STOP END IF
    ParseNode* elsePart = Node(kNodeStop, 60);
    // Built from the inside out, since each IF takes the next arm as its else part.
    ParseNode* arm3 = Node(kNodeIf, 40);
    arm3->ifBlock = {Int(3, 47), Node(kNodeStop, 50), elsePart};
    ParseNode* arm2 = Node(kNodeIf, 20);
    arm2->ifBlock = {Int(2, 27), Node(kNodeStop, 30), arm3};
    ParseNode* top = Node(kNodeIf, 0);
    top->ifBlock = {Int(1, 3), Node(kNodeStop, 10), arm2};
    MainBlockRecord* segment = block(top);
    const auto r = records(segment);
    // The nested arms come out flat: one record 19 for the whole statement, then 20, condition and
    // body for each of the three arms, then the ELSE statements with no arm record of their own.
    ASSERT_EQ(KindsOf(r), (std::vector<uint32_t>{28, 19, 20, 155, 1, 20, 155, 1, 20, 155, 1, 1, 0}));
    const uint32_t ifAt = r[1].offset;
    // Distances count from the start of the record that holds them, hence the record's own offset
    // is added before comparing.
    EXPECT_EQ(ifAt + WordAt(segment, ifAt + 8), r[11].offset);  // the ELSE statements
    EXPECT_EQ(r[11].position, 60u);
    EXPECT_EQ(ifAt + WordAt(segment, ifAt + 4), r[12].offset);  // the end
    EXPECT_EQ(r[2].offset + WordAt(segment, r[2].offset + 4), r[5].offset);  // each arm ends at the next
    // The last arm has no arm after it, so it ends where the ELSE statements begin.
    EXPECT_EQ(r[8].offset + WordAt(segment, r[8].offset + 4), r[11].offset);
}

TEST_F(Generation, AndOfModuleVariablesStoresItsDistanceToTheEnd) {
    ParseNode* a = Declaration(L"A", 2, 0);
    ParseNode* b = Declaration(L"B", 2, 0);
    // No root lists these declarations, so each is kept separately.
    keep(a);
    keep(b);
    const uint8_t* code = nullptr;
    const auto r = expression(Op(kOpAnd, Var(L"A", a, 5), Var(L"B", b, 11), 7), &code);
    // The operator comes ahead of its operands, yet keeps its own source position 7, which lies
    // between theirs at 5 and 11. A variable that is read gives 132, where an assignment's target
    // gives 139.
    EXPECT_EQ(KindsOf(r), (std::vector<uint32_t>{175, 132, 132}));
    EXPECT_EQ(WordAt(code, 4), 24u);
    EXPECT_EQ(r[0].position, 7u);
    EXPECT_EQ(r[1].position, 5u);
}

// Without the option the pattern is an ordinary literal operand. With it, the operator's record
// carries the pattern itself, and such records are chained for release.
TEST_F(Generation, LikeWithAConstantPatternIsCompiledUnderOptionMatch) {
    ParseNode* y = Declaration(L"Y", 2, 0);
    keep(y);
    const uint8_t* code = nullptr;
    auto r = expression(Op(kOpLike, Var(L"Y", y, 0), Str(L"a*", 7), 2), &code);
    EXPECT_EQ(KindsOf(r), (std::vector<uint32_t>{190, 132, 155}));

    // Switched on only after the plain form has been checked; TearDown puts the old options back.
    ReplaceOptionBits(kOptionMatch, kOptionMatch);
    // The chain's head is kept in the block's header, so this part needs a real block and not a
    // bare expression.
    BeginCodeBlock(&e, kStMainBlock, 0, sizeof(MainBlockRecord));
    const uint32_t first = SegmentEnd(&e);
    GenerateExpression(&e, keep(Op(kOpLike, Var(L"Y", y, 0), Str(L"a*", 7), 2)));
    const uint32_t second = SegmentEnd(&e);
    GenerateExpression(&e, keep(Op(kOpMatch, Var(L"Y", y, 0), Str(L"b", 7), 2)));
    EXPECT_EQ(RecordKindOf(*RecordOf<uint32_t>(&e, first)), 192u);
    // The operator's record takes 12 bytes, and the variable operand follows at once.
    EXPECT_EQ(RecordKindOf(*RecordOf<uint32_t>(&e, first + 12)), 132u);
    EXPECT_EQ(RecordKindOf(*RecordOf<uint32_t>(&e, second)), 193u);
    EXPECT_NE(RecordOf<ChainedPatternRecord>(&e, first)->pattern, nullptr);
    // A signed distance back to the older record: with the first at 32 and the second at 60 it
    // would be -28.
    EXPECT_EQ(RecordOf<ChainedPatternRecord>(&e, second)->previous, static_cast<int32_t>(first) - static_cast<int32_t>(second));
    auto* segment = static_cast<MainBlockRecord*>(PushCodeBlock(&e));
    // The head is the newest record, from which the older one is reached through its back
    // distance.
    EXPECT_EQ(segment->releaseChain, reinterpret_cast<uint8_t*>(segment) + second);
}

// The nodes are nested with C outermost and A innermost, while the generated names run from A to
// C.
TEST_F(Generation, AnItemPathWithoutBaseAndTheSharedEmptyText) {
    ParseNode* a = Expr(kExprBracketItem, 0);
    a->expr.bracket.itemName = CountedTextFromWide(L"A");
    ParseNode* b = Expr(kExprBracketItem, 3);
    b->expr.bracket = {a, CountedTextFromWide(L"B"), 2};
    ParseNode* c = Expr(kExprBracketItem, 6);
    c->expr.bracket = {b, CountedTextFromWide(L"C"), 3};
    const uint8_t* code = nullptr;
    const auto r = expression(c, &code);
    EXPECT_EQ(KindsOf(r), (std::vector<uint32_t>{152, 151, 209, 209, 209}));
    EXPECT_EQ(WordAt(code, 4), 3u);
    // The name pairs start at byte 16 and take 8 bytes each, a header word and a pointer, so three
    // of them end at 16 + 3 * 8 = 40.
    EXPECT_EQ(WordAt(code, 8), 40u);
    const auto* pairs = reinterpret_cast<const NamePair*>(code + 16);
    const wchar_t* names[] = {L"A", L"B", L"C"};
    const uint32_t positions[] = {0, 3, 6};
    for (int i = 0; i < 3; ++i) {
        // For B at position 3 the header is 3 * 256 + 209 = 977.
        EXPECT_EQ(pairs[i].header, (positions[i] << 8) | 209);
        EXPECT_EQ(std::wstring(pairs[i].text->units), names[i]);
    }

    const auto empty = expression(Str(L"", 9), &code);
    const auto* literal = reinterpret_cast<const LiteralRecord*>(code);
    EXPECT_EQ(literal->value.tag, 0x4080000Eu);
    // Compares the pointer and not the characters: an empty text allocated separately would fail.
    // Its tag differs from that of "ab" below in the single bit 0x40000000.
    EXPECT_EQ(literal->value.v.text, EmptyCountedText());
    const auto text = expression(Str(L"ab", 9), &code);
    literal = reinterpret_cast<const LiteralRecord*>(code);
    EXPECT_EQ(literal->value.tag, 0x0080000Eu);
    EXPECT_EQ(std::wstring(literal->value.v.text->units), L"ab");
}

// The steps build on each other: first no block, then no variable table, then a main block, and
// last a block with locals forbidden. Each changes the emitter for the steps after it, so their
// order matters.
TEST_F(Generation, VariablesRefusedWhereTheirTablesAreMissingOrForbidden) {
    ParseNode* local = Declaration(L"L", 1, 0);
    ParseNode* parameter = Declaration(L"P", 4, 0);
    ParseNode* global = Declaration(L"G", 2, 0);
    for (ParseNode* d : {local, parameter, global}) keep(d);
    // Each reference is generated several times, so it is kept once here and not at each use.
    ParseNode* useLocal = keep(Var(L"L", local, 3));
    ParseNode* useParameter = keep(Var(L"P", parameter, 3));
    ParseNode* useGlobal = keep(Var(L"G", global, 3));
    EnsureCodeBuffer(&e);
    // A bare expression has no block lists: locals and parameters are no constant expression.
    EXPECT_EQ(RowRaisedBy([&] { GenerateExpression(&e, useLocal); }), 132u);
    e.variables = nullptr;
    EXPECT_EQ(RowRaisedBy([&] { GenerateExpression(&e, useGlobal); }), 132u);
    e.variables = &module.variables;
    BeginCodeBlock(&e, kStMainBlock, 0, 32);
    // A main block has a place for locals but no parameters, so the same reference is now refused
    // with another row.
    EXPECT_EQ(RowRaisedBy([&] { GenerateExpression(&e, useParameter); }), 114u);
    EXPECT_EQ(RowRaisedBy([&] { GenerateExpression(&e, useLocal); }), 0u);
    e.flags |= kEmitNoLocals;
    EXPECT_EQ(RowRaisedBy([&] { GenerateExpression(&e, useLocal); }), 176u);
    // The parameter gave 114 a moment ago; 176 shows that the ban is tested before the parameter
    // is looked up. Module variables are not affected by it.
    EXPECT_EQ(RowRaisedBy([&] { GenerateExpression(&e, useParameter); }), 176u);
    EXPECT_EQ(RowRaisedBy([&] { GenerateExpression(&e, useGlobal); }), 0u);
}

// The three items cover the forms: a single value 1, a range from 2 to 5, and a comparison with 9.
TEST_F(Generation, SelectWithoutCaseElseAndCaseItems) {
    ParseNode* item1 = Node(kNodeCaseItem, 12);
    item1->caseItem = {0, 0, Int(1, 12), nullptr};
    ParseNode* item2 = Node(kNodeCaseItem, 15);
    item2->caseItem = {2, 0, Int(2, 15), Int(5, 20)};
    ParseNode* item3 = Node(kNodeCaseItem, 23);
    item3->caseItem = {1, kOpGreaterEqual, Int(9, 29), nullptr};
    ParseNode* clause = Node(kNodeCaseClause, 7);
    clause->caseClause = {List({item1, item2, item3}), Node(kNodeStop, 40)};
    ParseNode* select = Node(kNodeSelect, 0);
    select->select = {Int(0, 12), clause};
    MainBlockRecord* segment = block(select);
    const auto r = records(segment);
    // Selector first, then the clause: 195 with its value, 194 with both bounds, 199 with its
    // operand, and the body after the last item.
    ASSERT_EQ(KindsOf(r), (std::vector<uint32_t>{28, 21, 155, 22, 195, 155, 194, 155, 155, 199, 155, 1, 0}));
    const uint32_t at = r[1].offset;
    // With no CASE ELSE, both distances of the SELECT lead to the same place, the end.
    EXPECT_EQ(WordAt(segment, at + 4), WordAt(segment, at + 8));
    EXPECT_EQ(at + WordAt(segment, at + 4), r[12].offset);
    EXPECT_EQ(r[6].offset + WordAt(segment, r[6].offset + 4), r[9].offset);  // the range's end
    EXPECT_EQ(r[3].offset + WordAt(segment, r[3].offset + 8), r[11].offset);  // the arm's body
}

TEST_F(Generation, ProceduresDeclareParametersAndFillTheirHeaders) {
    // FUNCTION F(X, E AS EXPRESSION, Y) ... END FUNCTION, twice the same name: row 42.
    ParseNode* params = List({Declaration(L"X", 4, 11), Declaration(L"E", 4, 14, kTypeExpression),
                              Declaration(L"Y", 4, 31, kTypeInt32)});
    // Y is the third in the parameter list, hence two steps along it.
    ParseNode* body = Assign(Var(L"Y", params->next->next, 40), Int(1, 44), 40);
    ParseNode* f = Procedure(L"F", 0, body, 50, params, 0);
    f->procedure.scope = 2;
    ParseNode* again = Procedure(L"f", 60, nullptr, 70, nullptr, 1);
    ParseNode* mainBlock = Procedure(nullptr, 0, nullptr, 0);
    ParseNode* root = keep(Root(List({mainBlock, f})));
    EXPECT_EQ(GenerateModuleCode(&e, root, nullptr), nullptr);  // declarations only: no main segment
    ASSERT_EQ(module.scopes.count, 1u);
    auto* scope = static_cast<ScopeHeaderRecord*>(module.scopes.slots[0]);
    EXPECT_EQ(RecordKindOf(scope->header), 27u);
    // Two flag bytes reach as far as E, the second parameter, though there are three parameters;
    // the space for them is rounded up to 4.
    EXPECT_EQ(scope->flagByteCount, 2);
    EXPECT_EQ(scope->flagBytesRounded, 4);
    EXPECT_EQ(scope->parameterFlags()[0], 0);
    EXPECT_EQ(scope->parameterFlags()[1], 1);
    EXPECT_EQ(scope->parameterCount, 3);
    EXPECT_EQ(scope->flags, kProcPublic | kProcParameterTyped);
    EXPECT_EQ(scope->name, module.scopes.entries[0].name);
    EXPECT_EQ(scope->module, &module);
    ASSERT_NE(scope->lists.parameters, nullptr);
    // The list starts with the parameter declared last. Numbers run from 0 in source order, so X
    // has 0, E has 1 and Y has 2.
    EXPECT_EQ(scope->lists.parameters->number, kDeclaredBit | 2);  // Y, the newest
    EXPECT_EQ(scope->lists.parameters->spec->code, kTypeInt32);
    const auto r = WalkRecords(scope, scope->endDistance + 4);
    ASSERT_EQ(KindsOf(r), (std::vector<uint32_t>{27, 2, 155, 135, 0}));
    EXPECT_EQ(WordAt(scope, r[3].offset + 4), reinterpret_cast<uintptr_t>(scope->lists.parameters));
    EXPECT_EQ(r[4].position, 50u);

    ParseNode* twice = keep(Root(List({Procedure(nullptr, 0, nullptr, 0), again})));
    // The module still holds F from the first generation, and "f" clashes with it, so names are
    // matched without regard to case.
    EXPECT_EQ(RowRaisedBy([&] { GenerateModuleCode(&e, twice, nullptr); }), 42u);
    // The error is placed at the second procedure's own offset.
    EXPECT_EQ(g_currentSourcePosition, 60);
}

TEST_F(Generation, ReferencesTakeTheEntriesOfTheModuleBeingGeneratedNotOfAnEarlierOne) {
    // DECLARE VARIABLE A / A = 1 / SUB F(X) / X = A / END SUB, generated into two modules in turn:
    // what the first generation left with the declarations must not lead the second's references
    // to the first module's entries.
    ParseNode* a = Declaration(L"A", 2, 0);
    ParseNode* x = Declaration(L"X", 4, 30);
    ParseNode* f = Procedure(L"F", 24, Assign(Var(L"X", x, 40), Var(L"A", a, 44), 40), 50, x);
    ParseNode* root = keep(Root(List({Procedure(nullptr, 10, Assign(Var(L"A", a, 10), Int(1, 14), 10), 0), f}), a));
    // The first round uses the fixture's module and emitter, the second a fresh pair, with the
    // same tree in both.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        TestModule other;
        CodeEmitter into;
        InitCodeEmitter(&into);
        TestModule& target = run == 0 ? module : other;
        CodeEmitter& emitter = run == 0 ? e : into;
        // SetUp has already done this for the fixture's pair.
        if (run == 1) into.flags = other.operations->resetForCompile(&other, &into);
        auto* mainSegment = static_cast<MainBlockRecord*>(GenerateModuleCode(&emitter, root, nullptr));
        ASSERT_NE(mainSegment, nullptr);
        ASSERT_EQ(target.variables.count, 1u);
        ASSERT_EQ(target.scopes.count, 1u);
        auto* scope = static_cast<ScopeHeaderRecord*>(target.scopes.slots[0]);
        ASSERT_NE(scope->lists.parameters, nullptr);
        // Fits only the kinds whose records have the layout of a variable record; the loops below
        // apply it to 132, 135 and 139 alone.
        const auto entryOf = [](const void* segment, const WalkedRecord& r) {
            return reinterpret_cast<const VariableRecord*>(static_cast<const uint8_t*>(segment) + r.offset)->entry;
        };
        std::vector<uint32_t> kinds;
        for (const auto& r : records(mainSegment)) {
            if (r.kind == 139) EXPECT_EQ(entryOf(mainSegment, r), target.variables.entries[0]);
            kinds.push_back(r.kind);
        }
        for (const auto& r : WalkRecords(scope, scope->endDistance + 4)) {
            if (r.kind == 132) EXPECT_EQ(entryOf(scope, r), target.variables.entries[0]);
            if (r.kind == 135) EXPECT_EQ(entryOf(scope, r), scope->lists.parameters);
            kinds.push_back(r.kind);
        }
        // Also proves that the conditional checks above ran: 139, 132 and 135 each occur once.
        EXPECT_EQ(kinds, (std::vector<uint32_t>{28, 2, 155, 139, 0, 27, 2, 132, 135, 0}));
        DestroyCodeEmitter(&into);
        FreeEmitterOwnData(&into);
    }

    // A reference in G tied to F's parameter (generated just before) is looked up among G's
    // own parameters, where there is none.
    ParseNode* y = Declaration(L"Y", 4, 60);
    // Y is declared in H's parameter list, and G refers to that same declaration while having no
    // parameters itself.
    ParseNode* g = Procedure(L"G", 64, Assign(Var(L"Y", y, 70), Int(2, 74), 70), 80);
    ParseNode* h = Procedure(L"H", 84, Assign(Var(L"Y", y, 90), Int(3, 94), 90), 99, y);
    // H stands before G, so Y has already been given an entry when G is generated.
    ParseNode* stale = keep(Root(List({Procedure(nullptr, 0, nullptr, 0), h, g})));
    EXPECT_EQ(RowRaisedBy([&] { GenerateModuleCode(&e, stale, nullptr); }), 114u);
}

TEST_F(Generation, CallsCarryTheirNamesAndArgumentDistances) {
    ParseNode* x = Declaration(L"X", 2, 0);
    ParseNode* call = Node(kNodeCall, 0);
    call->callStatement.call = Call(L"Proc", List({Var(L"X", x, 5), Int(7, 8)}), 0);
    MainBlockRecord* segment = block(call, x);
    const auto r = records(segment);
    // The arguments follow the call's record in source order. The variable comes as 139, the kind
    // an assignment's target has, and not as 132.
    ASSERT_EQ(KindsOf(r), (std::vector<uint32_t>{28, 4, 142, 139, 155, 0}));
    const auto* named = reinterpret_cast<const NameCallRecord*>(reinterpret_cast<uint8_t*>(segment) + r[2].offset);
    EXPECT_EQ(std::wstring(named->name->written->units), L"Proc");
    EXPECT_EQ(named->arguments.count, 2u);
    // The argument distances count from the list inside the call's record, 24 bytes in, and not
    // from the start of the record.
    const uint32_t list = r[2].offset + 24;
    EXPECT_EQ(list + named->arguments.distances()[0], r[3].offset);  // arguments in reference form
    EXPECT_EQ(list + named->arguments.distances()[1], r[4].offset);
    // The call is the last statement, so the end of its arguments is the closing record.
    EXPECT_EQ(list + named->arguments.end, r[5].offset);
}

}  // namespace
