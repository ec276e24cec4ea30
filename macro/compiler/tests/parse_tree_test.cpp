// Parse nodes on hand-made trees: the live marks, freeing with and without children, deep
// copies, and the text-block pool.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "compiler/parse_tree.h"
#include "compiler_test_support.h"
#include "runtime/heap.h"
#include "runtime/hooks.h"

namespace {

CountedText* Text(const wchar_t* s) { return CountedTextFromWide(s); }

ParseNode* Expr(uint32_t exprKind) {
    ParseNode* n = NewParseNode();
    n->kind = kNodeExpression;
    n->expr.exprKind = exprKind;
    return n;
}

ParseNode* StringConstant(const wchar_t* s) {
    ParseNode* n = Expr(kExprConstant);
    n->expr.constant.value.tag = kTagOwnedString;
    n->expr.constant.value.v.text = Text(s);
    return n;
}

// (V(1) + "abc").M(X) with names on every node that has one.
ParseNode* SampleExpression() {
    ParseNode* variable = Expr(kExprVariable);
    variable->expr.variable.name.text = Text(L"V");
    ParseNode* index = Expr(kExprConstant);
    index->expr.constant.value.tag = kTagInt32;
    index->expr.constant.value.v.i32 = 1;
    variable->expr.variable.index = index;
    ParseNode* sum = Expr(kExprOperator);
    sum->expr.op.op = 1;
    sum->expr.op.left = variable;
    sum->expr.op.right = StringConstant(L"abc");
    ParseNode* member = Expr(kExprMember);
    member->expr.member.member.text = Text(L"M");
    member->expr.member.object = sum;
    ParseNode* argument = Expr(kExprProcedureRef);
    argument->expr.procedureRef.name.text = Text(L"X");
    member->expr.member.arguments = argument;
    return member;
}

// A list of n statements, each an assignment of a string constant.
ParseNode* StatementList(uint32_t n) {
    ParseNode* first = nullptr;
    ParseNode* last = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        ParseNode* s = NewParseNode();
        s->kind = kNodeAssignment;
        s->assign.value = StringConstant(L"x");
        if (last) {
            last->next = s;
        } else {
            first = s;
        }
        last = s;
    }
    first->tail = last;
    return first;
}

// Nodes made and not freed, whoever owns them.
uint64_t NodesInUse() {
    const ParseNodeCounters now = GetParseNodeCounters();
    return now.allocated - now.freed;
}

class ParseTree : public ::testing::Test {
protected:
    void SetUp() override {
        blocks_ = RuntimeLiveBlockCount();
        counters_ = GetParseNodeCounters();
    }
    // Every node made was freed and every block returned.
    void ExpectNothingLeft() {
        const ParseNodeCounters now = GetParseNodeCounters();
        EXPECT_EQ(now.allocated - counters_.allocated, now.freed - counters_.freed);
        EXPECT_EQ(RuntimeLiveBlockCount(), blocks_);
    }
    ScopedParseContext ctx_;
    int32_t blocks_ = 0;
    ParseNodeCounters counters_{};
};

TEST_F(ParseTree, NewNodesAreZeroedAndBearTheParsesMark) {
    ParseNode* a = NewParseNode();
    a->offset = 5;
    a->next = a;
    FreeParseTree(a, false);
    ParseNode* b = NewParseNode();  // the freed node again, cleared
    ParseNode* c = NewParseNode();
    EXPECT_EQ(b->kind, 0u);
    EXPECT_EQ(b->offset, 0u);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_NE(b->liveMark, 0u);
    EXPECT_EQ(c->liveMark, b->liveMark);
    EXPECT_EQ(LiveNodeCount(), 2u);
    FreeLiveNodes();
    EXPECT_EQ(LiveNodeCount(), 0u);
    ExpectNothingLeft();
}

TEST_F(ParseTree, AFailedParseFreesOnlyItsOwnNodesOverManySlabs) {
    // A tree handed over earlier keeps its nodes; the nodes made since are freed, across
    // several slabs and around nodes freed on the way.
    ParseNode* kept = StatementList(1500);
    DetachLiveNodes(ctx_.get());
    const uint64_t keptNodes = NodesInUse();
    std::vector<ParseNode*> made;
    for (int i = 0; i < 2500; ++i) made.push_back(StringConstant(L"later"));
    for (int i = 0; i < 2500; i += 7) FreeParseTree(made[i], false);
    EXPECT_EQ(LiveNodeCount(), 2500u - 358u);
    FreeLiveNodes();
    EXPECT_EQ(NodesInUse(), keptNodes);
    EXPECT_STREQ(kept->tail->assign.value->expr.constant.value.v.text->units, L"x");
    FreeParseTree(kept, true);
    ExpectNothingLeft();
}

TEST_F(ParseTree, ATreeOutlivesTheLiveMarksRunningOut) {
    // Marks are reused once all have been handed out: the old tree's stale mark must not make
    // it one of a later failed parse's nodes.
    ParseNode* kept = StatementList(3);
    const uint16_t staleMark = kept->liveMark;
    DetachLiveNodes(ctx_.get());
    const uint64_t keptNodes = NodesInUse();
    for (int i = 0; i < 0x10000 + 10 && ctx_->liveMark != staleMark; ++i) {
        FreeParseTree(NewParseNode(), false);
        if (ctx_->liveMark != staleMark) DetachLiveNodes(ctx_.get());
    }
    ASSERT_EQ(ctx_->liveMark, staleMark);
    NewParseNode();
    FreeLiveNodes();
    EXPECT_EQ(NodesInUse(), keptNodes);
    FreeParseTree(kept, true);
    ExpectNothingLeft();
}

TEST_F(ParseTree, OutOfMemoryForANodeIsRow61) {
    FailNextRuntimeAllocations(1);
    EXPECT_EQ(NewParseNode(), nullptr);
    FailNextRuntimeAllocations(0);
    EXPECT_EQ(ctx_->errorRow, 61u);
    ExpectNothingLeft();
}

TEST_F(ParseTree, FreeingWithChildrenFreesTextsValuesAndLists) {
    ParseNode* tree = SampleExpression();
    DetachLiveNodes(ctx_.get());  // the tree owns its nodes now
    FreeParseTree(tree, true);
    ExpectNothingLeft();
}

TEST_F(ParseTree, FreeingWithoutChildrenFreesOnlyTheNodesOwnData) {
    ParseNode* tree = SampleExpression();
    ParseNode* object = tree->expr.member.object;
    ParseNode* argument = tree->expr.member.arguments;
    FreeParseTree(tree, false);
    DetachLiveNodes(ctx_.get());
    FreeParseTree(object, true);
    FreeParseTree(argument, true);
    ExpectNothingLeft();
}

TEST_F(ParseTree, ALiveChainOfAnyShapeIsFreedByFreeLiveNodes) {
    SampleExpression();
    StatementList(10);
    FreeLiveNodes();
    ExpectNothingLeft();
}

// The statements of a list made by StatementList, while each still holds its text.
uint32_t IntactStatements(const ParseNode* list) {
    uint32_t n = 0;
    for (; list && list->kind == kNodeAssignment && list->assign.value; list = list->next, ++n) {
        const ValueCell& value = list->assign.value->expr.constant.value;
        if (value.tag != kTagOwnedString || std::wcscmp(value.v.text->units, L"x") != 0) break;
    }
    return n;
}

TEST_F(ParseTree, ReleasedTreesFreeTheirDataAtOnceAndTheirNodesTogether) {
    // Alone in the slabs, and beside a tree that stays: its nodes must keep their slabs, and
    // the released nodes go back one by one.
    for (const bool beside : {false, true}) {
        SCOPED_TRACE(beside ? "beside a kept tree" : "alone");
        ParseNode* kept = beside ? StatementList(1500) : nullptr;
        ParseNode* first = SampleExpression();
        ParseNode* second = StatementList(1200);
        DetachLiveNodes(ctx_.get());
        const uint64_t nodes = NodesInUse();
        const int32_t blocks = RuntimeLiveBlockCount();
        {
            ReleasedTrees released;
            released.Add(first);
            released.Add(second);
            EXPECT_EQ(RuntimeLiveBlockCount(), blocks - 4 - 1200) << "texts and values go at once";
            EXPECT_EQ(NodesInUse(), nodes) << "the nodes stay until given back";
        }
        EXPECT_EQ(NodesInUse(), nodes - 6 - 2 * 1200);
        if (kept) {
            // Fresh nodes over the freed ones leave the kept tree as it was.
            ParseNode* later = StatementList(3000);
            EXPECT_EQ(IntactStatements(later), 3000u);
            EXPECT_EQ(IntactStatements(kept), 1500u);
            DetachLiveNodes(ctx_.get());
            FreeParseTree(later, true);
            FreeParseTree(kept, true);
        }
        ExpectNothingLeft();
    }
}

TEST_F(ParseTree, LongListsFreeAndCopyWithoutDeepRecursion) {
    // Lists are walked by a loop: 50,000 statements must not exhaust the stack.
    ParseNode* list = StatementList(50000);
    ParseNode* copy = nullptr;
    ASSERT_EQ(CopyNodeList(list, &copy), 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->tail, nullptr);
    EXPECT_EQ(copy->tail->next, nullptr);
    DetachLiveNodes(ctx_.get());
    FreeParseTree(list, true);
    FreeParseTree(copy, true);
    ExpectNothingLeft();
}

TEST_F(ParseTree, CopiesAreDeepAndIndependent) {
    ParseNode* tree = SampleExpression();
    tree->offset = 17;
    ParseNode* copy = CopyParseNode(tree);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->offset, 17u);
    EXPECT_EQ(LiveNodeCount(), 12u) << "copies bear the parse's mark";
    // Nothing is shared: free the original, then read the copy.
    FreeParseTree(tree, true);
    ParseNode* sum = copy->expr.member.object;
    ASSERT_NE(sum, tree->expr.member.object);
    EXPECT_STREQ(copy->expr.member.member.text->units, L"M");
    EXPECT_STREQ(sum->expr.op.right->expr.constant.value.v.text->units, L"abc");
    EXPECT_EQ(sum->expr.op.right->expr.constant.value.tag & kFlagOwned, kFlagOwned);
    EXPECT_STREQ(sum->expr.op.left->expr.variable.name.text->units, L"V");
    EXPECT_EQ(sum->expr.op.left->expr.variable.index->expr.constant.value.v.i32, 1);
    EXPECT_STREQ(copy->expr.member.arguments->expr.procedureRef.name.text->units, L"X");
    EXPECT_EQ(LiveNodeCount(), 6u);
    FreeLiveNodes();
    ExpectNothingLeft();
}

TEST_F(ParseTree, TreesAndPlaceholdersFreedMidParseAreNotFreedAgain) {
    NewParseNode();
    ParseNode* tree = SampleExpression();
    ParseNode* placeholder = NewParseNode();
    NewParseNode();
    FreeParseTree(tree, true);
    FreeParseTree(placeholder, false);
    EXPECT_EQ(LiveNodeCount(), 2u);
    FreeLiveNodes();
    ExpectNothingLeft();
}

TEST_F(ParseTree, AFailedCopyRecordsTheRowAndLeavesOnlyLiveNodes) {
    ParseNode* tree = SampleExpression();
    FailNextRuntimeAllocations(1);
    EXPECT_EQ(CopyParseNode(tree), nullptr);
    FailNextRuntimeAllocations(0);
    EXPECT_EQ(ctx_->errorRow, 61u);
    FreeLiveNodes();
    ExpectNothingLeft();
}

TEST_F(ParseTree, TheFirstRecordedErrorWins) {
    EXPECT_EQ(ReportParseError(136), ctx_.get());
    ReportParseErrorAt(122, 40);
    EXPECT_EQ(ctx_->errorRow, 136u);
    EXPECT_EQ(ctx_->tokenOffset, 0u);
    ctx_->errorRow = 0;
    ReportParseErrorAt(144, 12);
    EXPECT_EQ(ctx_->errorRow, 144u);
    EXPECT_EQ(ctx_->tokenOffset, 12u);
}

TEST_F(ParseTree, TheValueRuntimeRecordsParseErrorsThroughItsHook) {
    ASSERT_NE(g_runtimeHooks.reportParseError, nullptr);
    g_runtimeHooks.reportParseError(49);
    g_runtimeHooks.reportParseError(50);
    EXPECT_EQ(ctx_->errorRow, 49u);
}

TEST_F(ParseTree, TextBlocksComeFromChunksAndLeftoversAreFreed) {
    ASSERT_EQ(InitTextBlocks(), 0u);
    TextBlock* kept[300];
    for (int i = 0; i < 300; ++i) {  // more than one chunk of 127 descriptors
        kept[i] = AllocTextBlock(i % 3 ? 8 : 0);
        ASSERT_NE(kept[i], nullptr);
        EXPECT_EQ(TextBlockData(kept[i]) == nullptr, i % 3 == 0);
    }
    EXPECT_EQ(ctx_->usedBlocks, kept[299]);
    // Taken over: the data leaves with its new owner.
    void* taken = TextBlockData(kept[1]);
    ReleaseTextBlock(kept[1]);
    FreeTextBlock(kept[2]);
    FreeTextBlock(kept[299]);
    EXPECT_EQ(ctx_->usedBlocks, kept[298]);
    // A freed descriptor is used again.
    EXPECT_EQ(AllocTextBlock(4), kept[299]);
    FreeTextBlocks();
    EXPECT_EQ(ctx_->chunks, nullptr);
    FreeRuntimeBlock(taken);
    ExpectNothingLeft();
}

TEST_F(ParseTree, TextBlockAllocationFailureIsRow61) {
    FailNextRuntimeAllocations(1);
    EXPECT_EQ(InitTextBlocks(), 61u);
    FailNextRuntimeAllocations(0);
    ctx_->errorRow = 0;
    ASSERT_EQ(InitTextBlocks(), 0u);
    FailNextRuntimeAllocations(1);
    EXPECT_EQ(AllocTextBlock(10), nullptr);
    FailNextRuntimeAllocations(0);
    EXPECT_EQ(ctx_->errorRow, 61u);
    FreeTextBlocks();
    ExpectNothingLeft();
}

}  // namespace
