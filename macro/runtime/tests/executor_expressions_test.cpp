// Expressions through the node evaluators: arithmetic and comparison through the operator
// tables, short circuits, elements and item paths, case items.
#include <gtest/gtest.h>

#include <vector>

#include "executor_fixture.h"
#include "macro/host_hooks.h"
#include "runtime/array.h"
#include "runtime/convert.h"

namespace {

using Expressions = ExecutorTest;

// The emit order is the tree order: the addition, its left literal 1, then the multiplication with
// 2 and 3 as the whole right operand. 2 * 3 gives 6 and 1 + 6 gives 7; a 9 would mean the grouping
// was lost.
TEST_F(Expressions, ArithmeticInPrefixRecords) {
    // 1 + 2 * 3 as 172, 155, 168, 155, 155.
    Op(kExAdd, [&] { Int(1); }, [&] { Op(kExMultiply, [&] { Int(2); }, [&] { Int(3); }); });
    ScopedValue result;
    Evaluate(result.get());
    EXPECT_EQ(result.cell.tag, kTagInt32);
    EXPECT_EQ(result.cell.v.i32, 7);
}

// One operator on two operands. A nonzero row makes the case an error case: only the raised row is
// compared, and type, number and text are ignored.
struct BinaryCase {
    const char* what;
    uint32_t kind;
    // The operands are emitters that take the fixture, so the table can be filled before the
    // module that will receive their records exists.
    std::function<void(ExecutorTest*)> left, right;
    uint32_t type;
    double number;         // for numeric results
    const wchar_t* text;   // for string results
    uint32_t row;          // an expected error
};

class BinaryExpressions : public ExecutorTest {
public:
    // RaisedRow gives -1 when nothing was raised, so a case without an expected row must show -1
    // before its result is read. ASSERT_EQ leaves only this method, and the caller's loop goes on
    // with the next case.
    void Check(const BinaryCase& c) {
        Op(c.kind, [&] { c.left(this); }, [&] { c.right(this); });
        ScopedValue result;
        const int row = RaisedRow([&] { Evaluate(result.get()); });
        if (c.row) {
            EXPECT_EQ(row, static_cast<int>(c.row)) << c.what;
            return;
        }
        ASSERT_EQ(row, -1) << c.what;
        EXPECT_EQ(result.cell.type(), c.type) << c.what;
        // An expected text is looked at first; without one, the expected type picks the union
        // member that is read. The type has been compared above, but with EXPECT, so a wrong type
        // still gets here.
        if (c.text) EXPECT_STREQ(result.cell.v.text->units, c.text) << c.what;
        else if (c.type == kTypeReal8) EXPECT_DOUBLE_EQ(result.cell.v.r8, c.number) << c.what;
        else if (c.type == kTypeInt32) EXPECT_EQ(result.cell.v.i32, c.number) << c.what;
        else if (c.type == kTypeBoolean) EXPECT_EQ(result.cell.v.boolean, c.number) << c.what;
    }
};

// The argument is pasted into a lambda that captures nothing, so it has to be a constant. The
// downcast holds because Check passes its own this, which is a BinaryExpressions.
#define INT(v) [](ExecutorTest* t) { static_cast<BinaryExpressions*>(t)->Int(v); }
#define STR(v) [](ExecutorTest* t) { static_cast<BinaryExpressions*>(t)->Str(v); }

TEST_F(BinaryExpressions, OperatorsGiveTheirTypes) {
    // Edge cases in the table: 2147483647 + 1 leaves the int32 range and comes back as real(8)
    // 2147483648, 7 / 2 is real(8) although both sides are integers, and + on two strings adds
    // them as numbers while & joins them. The pattern a* accepts abc under LIKE but not under
    // MATCH, which shows that the two read patterns differently.
    const BinaryCase cases[] = {
        {"2147483647 + 1", kExAdd, INT(2147483647), INT(1), kTypeReal8, 2147483648.0, nullptr, 0},
        {"7 / 2", kExDivide, INT(7), INT(2), kTypeReal8, 3.5, nullptr, 0},
        {"\"1\" + \"2\"", kExAdd, STR(L"1"), STR(L"2"), kTypeInt32, 3, nullptr, 0},
        {"\"1\" & 2", kExConcatenate, STR(L"1"), INT(2), kTypeString, 0, L"12", 0},
        {"5 DIV 0", kExIntegerDivide, INT(5), INT(0), 0, 0, nullptr, 47},
        {"7 MOD 3", kExModulo, INT(7), INT(3), kTypeInt32, 1, nullptr, 0},
        {"3 < 5", kExLess, INT(3), INT(5), kTypeBoolean, 1, nullptr, 0},
        {"\"b\" >= \"a\"", kExGreaterEqual, STR(L"b"), STR(L"a"), kTypeBoolean, 1, nullptr, 0},
        {"\"abc\" LIKE \"a*\"", kExLike, STR(L"abc"), STR(L"a*"), kTypeBoolean, 1, nullptr, 0},
        {"\"abc\" MATCH \"a*\"", kExMatch, STR(L"abc"), STR(L"a*"), kTypeBoolean, 0, nullptr, 0},
    };
    for (const BinaryCase& c : cases) {
        // Each case on a module of its own.
        TearDown();
        // The test framework has already run SetUp once before the body and runs TearDown once
        // after it, so TearDown has to come first in the loop: that way every SetUp is paired with
        // one TearDown.
        SetUp();
        Check(c);
    }
}

// The right side, 5 DIV 0, raises row 47 if it is ever run, and nothing here catches it, so
// reaching the checks already proves that it was skipped. The result must be a boolean, not the
// integer 0 of the left side.
TEST_F(Expressions, AndOrDoNotEvaluateWhatTheLeftDecides) {
    auto divideByZero = [&] { Op(kExIntegerDivide, [&] { Int(5); }, [&] { Int(0); }); };
    ShortCircuit(kExAnd, [&] { Int(0); }, divideByZero);
    ScopedValue result;
    Evaluate(result.get());
    EXPECT_EQ(result.cell.tag, kTagBoolean);
    EXPECT_EQ(result.cell.v.boolean, 0);
}

// The mirror of the AND test: a left side of 1 decides OR, and the division by zero on the right
// must not run.
TEST_F(Expressions, OrWithTrueLeftSkipsTheRight) {
    ShortCircuit(kExOr, [&] { Int(1); }, [&] { Op(kExIntegerDivide, [&] { Int(5); }, [&] { Int(0); }); });
    ScopedValue result;
    Evaluate(result.get());
    EXPECT_EQ(result.cell.v.boolean, 1);
}

// {10, 20, 30} with lower bound 1, as OPTION BASE 1 makes it.
ValueCell MakeList(std::initializer_list<int32_t> items, int32_t lower) {
    // The pair is the element count, then the lower bound: three items with lower 1 give {3, 1},
    // so the valid indexes are 1 to 3.
    const DimensionPair pair{static_cast<uint32_t>(items.size()), lower};
    TypeSpec* spec = NewArrayTypeSpec(1, &pair, nullptr);
    ValueCell cell{};
    InitArrayValue(&cell, spec);
    // The spec only serves to shape the value, so it is freed here. The array itself goes to the
    // caller, who has to clear it.
    FreeRuntimeBlock(spec);
    uint32_t i = 0;
    for (int32_t v : items) {
        // The cells are filled by a flat position from 0, whatever the lower bound is.
        cell.v.array.cells[i].tag = kTagInt32;
        cell.v.array.cells[i++].v.i32 = v;
    }
    return cell;
}

// Tests of element access on an array that the test owns, not the module. Literal puts the cell
// into the code by plain assignment, so list must stay filled until the evaluation is over.
class Elements : public ExecutorTest {
protected:
    // list outlives this call, and a test may call TearDown several times. Setting the tag to nil
    // after the clear leaves no array behind for a later clear to free again.
    void TearDown() override {
        ClearValue(&list.cell);
        list.cell.tag = kTagNil;
        ExecutorTest::TearDown();
    }
    ScopedValue list;
    // Emits the access as an element record with its index count at 4, then the array, then one
    // literal per index. Returns the raised row, or -1 when the access succeeds. It finishes the
    // code, so it can be called once per SetUp.
    int ElementRow(std::initializer_list<int32_t> indexes, ValueCell* result) {
        const uint32_t r = Record(kExElement, 8);
        Set(r, 4, static_cast<uint32_t>(indexes.size()));
        Literal(list.cell);
        for (int32_t i : indexes) Int(i);
        return RaisedRow([&] { Evaluate(result); });
    }
};

// An object's element is its ITEM member, whose own code may let go of the variable the object
// was read from: the access holds the object while the member runs.
TEST_F(Elements, AnObjectIsHeldWhileItsItemMemberRuns) {
    FakeEngineObject object;
    VariableEntry* v = Variable(L"v");
    ULONG refsInside = 0;
    // The ITEM role names member 4, and members holds the code to run under that number.
    object.roles[kRoleItem] = 4;
    object.members[4] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
        // Drops the variable's reference in the middle of the access, as a member's own code
        // could. Without a hold by the access, only the count the object was made with would be
        // left here.
        ClearValue(Cell(v));
        SetNil(Cell(v));
        refsInside = object.refs;
        result->tag = kTagInt32;
        result->v.i32 = 9;
    };
    const uint32_t r = Record(kExElement, 8);
    Set(r, 4, 1);
    Get(v);
    Int(1);
    // The code is handed to the module before the variable's cell is filled by hand, the order
    // that the other tests writing through Cell keep too. The Finish inside Evaluate then returns
    // at once.
    Finish();
    SetOwnedObject(Cell(v), &object);
    ScopedValue result;
    Evaluate(result.get());
    EXPECT_EQ(result.cell.v.i32, 9);
    // Inside the member two references remain: the object's own and the access's hold, the
    // variable's being gone. The count of 1 afterwards shows that the hold was given back.
    EXPECT_EQ(refsInside, 2u);
    EXPECT_EQ(object.refs, 1u);
}

TEST_F(Elements, IndexesAreCheckedOnBothSidesOfTheirDimension) {
    list.cell = MakeList({10, 20, 30}, 1);
    ScopedValue result;
    ASSERT_EQ(ElementRow({2}, result.get()), -1);
    // With lower bound 1, index 2 is the cell at position 1, which holds 20. If the bound were
    // ignored, 30 would come back.
    EXPECT_EQ(result.cell.v.i32, 20);
}

TEST_F(Elements, OutOfRangeAndWrongCountAreRow107) {
    // The valid indexes are 1 to 3: 4 is one past the end, 0 is one before the start, and {1, 1}
    // gives two indexes to an array of one dimension.
    for (auto indexes : {std::initializer_list<int32_t>{4}, {0}, {1, 1}}) {
        TearDown();
        SetUp();
        list.cell = MakeList({10, 20, 30}, 1);
        ScopedValue result;
        EXPECT_EQ(ElementRow(indexes, result.get()), 107);
    }
}

TEST_F(Expressions, ItemPathWithoutBaseNeedsTheApplicationObject) {
    // The hook table is global, so it is saved whole and put back at the end for the tests that
    // follow. The check in between is an EXPECT, which does not leave the test when it fails, so
    // the restore is still reached.
    const HostHookTable saved = g_hostHooks;
    g_hostHooks.HostApplicationObject = nullptr;
    const uint32_t r = Record(kExItemPath, 12);
    Set(r, 4, 1);
    Record(kExApplication, 4);
    const uint32_t pair = Record(kExNamePair, 8);
    // The record keeps only the pointer, and TearDown deletes the module after the test's locals
    // are gone, so the text is static to outlive the code.
    static StaticCountedText name(L"Sheet1");
    SetPointer(pair, 4, name.get());
    // The end distance is measured from the record to the current end of the code, so it is
    // written after the last part of the path.
    SetEnd(r, 8);
    ScopedValue result;
    EXPECT_EQ(RaisedRow([&] { Evaluate(result.get()); }), 4);
    g_hostHooks = saved;
}

TEST_F(Expressions, ItemPathCallsItemOnEachObject) {
    FakeEngineObject app, sheet;
    app.roles[kRoleItem] = 7;
    app.members[7] = [&](ArgumentFrame* frame, ValueCell* result, uint32_t, void*) {
        // The name in the path reaches the object's ITEM member as its first argument.
        EXPECT_STREQ(frame->arg(0)->v.text->units, L"Sheet1");
        SetOwnedObject(result, &sheet);
    };
    const HostHookTable saved = g_hostHooks;
    g_hostHooks.HostApplicationObject = &app;
    const uint32_t r = Record(kExItemPath, 12);
    Set(r, 4, 1);
    Record(kExApplication, 4);
    const uint32_t pair = Record(kExNamePair, 8);
    static StaticCountedText name(L"Sheet1");
    SetPointer(pair, 4, name.get());
    SetEnd(r, 8);
    {
        // The result holds a reference to sheet. The inner block ends its life before the count is
        // read, so a count of 1 means the path left no reference behind.
        ScopedValue result;
        Evaluate(result.get());
        EXPECT_EQ(result.cell.v.object, &sheet);
    }
    EXPECT_EQ(sheet.refs, 1u);
    g_hostHooks = saved;
}

TEST_F(Expressions, CaseItemsMatchTheirRanges) {
    // Range 1 TO 3, then IS >= 5, each tested on its own.
    const uint32_t range = Record(kCaseRange, 8);
    Int(1);
    Int(3);
    SetEnd(range);
    const uint32_t atLeast = Record(kCaseGreaterEqual, 4);
    Int(5);
    Finish();
    // Record offsets count from the start of the main block, so after Finish they can be added to
    // the address of the finished block.
    const auto* base = reinterpret_cast<const uint8_t*>(main_);
    // Both bounds of the range belong to it: 1 and 3 match, 0 and 4 do not. IS >= 5 takes 5 itself
    // and refuses 4.
    const struct {
        uint32_t item;
        int32_t selector;
        bool matches;
    } cases[] = {{range, 1, true}, {range, 3, true}, {range, 0, false}, {range, 4, false},
                 {atLeast, 5, true}, {atLeast, 4, false}};
    for (const auto& c : cases) {
        ValueCell selector{kTagInt32};
        selector.v.i32 = c.selector;
        const uint8_t* item = base + c.item;
        // The handler table starts at kCaseRange, so the kind is shifted by that before it is used
        // as an index. A handler returns null for a match and a non-null pointer otherwise.
        const uint8_t* next = CaseItemTable[RecordKind(item) - kCaseRange](item, &selector);
        EXPECT_EQ(next == nullptr, c.matches) << c.item << " " << c.selector;
    }
}

TEST_F(Expressions, TheEmptyExpressionIsNilAndStrayKindsAreInternalErrors) {
    ScopedValue result;
    EvaluateRecord(static_cast<const uint8_t*>(g_emptyExpression.code), result.get());
    EXPECT_EQ(result.cell.tag, kTagNil);
    // The stray record is a single word, so the kind has to be refused before anything behind the
    // header is read.
    const uint32_t stray[] = {0x000000D5};  // an argument list where an expression stands
    EXPECT_EQ(RaisedRow([&] { EvaluateRecord(reinterpret_cast<const uint8_t*>(stray), result.get()); }), 1);
}

TEST_F(Expressions, SkipNodeStepsOverWholeExpressions) {
    const uint32_t add = Record(kExAdd, 4);
    Int(1);
    Op(kExMultiply, [&] { Int(2); }, [&] { Int(3); });
    // Taken after the nested multiplication, so the step over the addition has to pass both of its
    // operands and the two below them, not just the first record.
    const uint32_t afterAdd = Here();
    // This record carries two words of its own after the header and then one operand. A step that
    // counted only the header would land inside the record.
    const uint32_t like = Record(kExLikeConstant, 12);
    Str(L"abc");
    const uint32_t afterLike = Here();
    Finish();
    const auto* base = reinterpret_cast<const uint8_t*>(main_);
    EXPECT_EQ(SkipNode(base + add), base + afterAdd);
    EXPECT_EQ(SkipNode(base + like), base + afterLike);
}

// Trees a million levels deep (a source's operator chain is as deep as it is long): the step
// over them takes no stack per level. Records as words: operators, each alone in its word but
// for the words given, then local-variable leaves of two words (the entry word unused here).
using Words = std::vector<uint32_t>;
void PutOperator(Words& w, uint32_t kind) { w.push_back(RecordHeaderWord(kind, 1)); }
void PutLeaf(Words& w) { w.push_back(RecordHeaderWord(kExLocal, 1)), w.push_back(0); }
constexpr uint32_t kDeepTree = 1000000;

// Each builder lays out a different way to nest: the depth sits in the only operand, the left one,
// the right one, an index, or the operand of a designator.
TEST_F(Expressions, SkipNodeStepsOverTreesOfAnyDepth) {
    const struct {
        const char* what;
        void (*build)(Words&);
    } cases[] = {
        {"NOT NOT ... x", [](Words& w) {
             for (uint32_t i = 0; i < kDeepTree; ++i) PutOperator(w, kExNot);
             PutLeaf(w);
         }},
        {"((x + x) + x) + ...", [](Words& w) {
             for (uint32_t i = 0; i < kDeepTree; ++i) PutOperator(w, kExAdd);
             // A million binary operators need a million and one leaves, hence the <=. This tree
             // has 1000000 + 2 * 1000001 = 3000002 words.
             for (uint32_t i = 0; i <= kDeepTree; ++i) PutLeaf(w);
         }},
        {"x ^ (x ^ (x ^ ...))", [](Words& w) {
             // Each operator is followed by its left leaf, and its right operand is the next
             // operator; the last leaf closes the innermost one. With two levels the order is ^ x
             // ^ x x.
             for (uint32_t i = 0; i < kDeepTree; ++i) PutOperator(w, kExPower), PutLeaf(w);
             PutLeaf(w);
         }},
        {"x(x(x(...)))", [](Words& w) {
             // The word after the operator is the index count, 1. The leaf is what is indexed, and
             // the next level is the index.
             for (uint32_t i = 0; i < kDeepTree; ++i) PutOperator(w, kExElement), w.push_back(1), PutLeaf(w);
             PutLeaf(w);
         }},
        {"designated by the expression after it", [](Words& w) {
             for (uint32_t i = 0; i < kDeepTree; ++i)
                 PutOperator(w, kExDesignated), w.push_back(kDesignatorOperand), w.push_back(0);
             PutLeaf(w);
         }},
    };
    for (const auto& c : cases) {
        Words words;
        c.build(words);
        const size_t tree = words.size();
        // A further operator without an operand stands behind the tree. SkipNode must stop exactly
        // in front of it and not count it in.
        PutOperator(words, kExNot);  // what follows the tree
        const auto* base = reinterpret_cast<const uint8_t*>(words.data());
        EXPECT_EQ(SkipNode(base), base + 4 * tree) << c.what;
    }
}

class NamedFake : public FakeEngineObject {
public:
    int32_t STDMETHODCALLTYPE IsNamedObject() override { return 1; }
};
// The hooks below are lambdas that capture nothing, so what they share with the test has to live
// at namespace scope.
NamedFake g_point;
PointArguments g_seenPoint{};

TEST_F(Expressions, PointsAndConnectionsAreTheHostsToMake) {
    const HostHookTable saved = g_hostHooks;
    g_hostHooks.CreateNamedObjectHook = [](const PointArguments* point) -> EngineObjectInterface* {
        g_seenPoint = *point;
        // Each call hands out one reference of its own. Two points are made, so the count can only
        // be back at 1 if both were released.
        g_point.AddRef();
        return &g_point;
    };
    g_hostHooks.ConnectObjectsHook = [](ValueCell* result, EngineObjectInterface* a, EngineObjectInterface* b) {
        result->tag = kTagInt32;
        // Encodes which operands arrived: 1 for the left and 2 for the right, so 3 means both were
        // the created point.
        result->v.i32 = (a == &g_point) + 2 * (b == &g_point);
    };
    // @(1, "2.5") : @(...) — the point's coordinates become real(8).
    auto point = [&] {
        const uint32_t r = Record(kExPoint, 8);
        Set(r, 4, 0x31);
        Int(1);
        Str(L"2.5");
    };
    // Both sides come from the same emitter, so g_seenPoint holds the same values whichever point
    // was made last.
    Op(kExConnect, point, point);
    {
        ScopedValue result;
        Evaluate(result.get());
        EXPECT_EQ(result.cell.v.i32, 3);
    }
    EXPECT_EQ(g_seenPoint.flags, 0x31u);
    EXPECT_DOUBLE_EQ(g_seenPoint.coordinates[0], 1.0);
    EXPECT_DOUBLE_EQ(g_seenPoint.coordinates[1], 2.5);
    EXPECT_EQ(g_point.refs, 1u) << "both points were owned and released";
    g_hostHooks = saved;
}

// Releasing code walks the release chain back from the newest chained record: MATCH patterns
// are cleared, LIKE patterns stay with the arena (a case item keeps its reference).
TEST_F(Expressions, ReleasingCodeWalksTheChainOfPatternRecords) {
    static int pattern;
    uint32_t offsets[3];
    // The LIKE record stands between the two MATCH records, so the walk has to go on past a record
    // it leaves alone to reach the oldest one.
    const uint32_t kinds[3] = {kExMatchConstant, kCaseLikeConstant, kCaseMatchConstant};
    for (int i = 0; i < 3; ++i) {
        offsets[i] = EmitChainedInstruction(&em_, kinds[i], ++position_);
        SetPointer(offsets[i], 8, &pattern);
    }
    // Read before Finish, which destroys the emitter.
    const int32_t newest = em_.chainWord;
    Finish();
    auto* base = reinterpret_cast<uint8_t*>(const_cast<MainBlockRecord*>(main_));
    ASSERT_EQ(static_cast<uint32_t>(newest), offsets[2]);
    // The walk starts at the newest record and runs back to the oldest, both given as addresses in
    // the finished block.
    ReleaseCodeRecords(base + offsets[2], base + offsets[0]);
    auto pointer = [&](int i) { return reinterpret_cast<ChainedPatternRecord*>(base + offsets[i])->pattern; };
    EXPECT_EQ(pointer(0), nullptr);
    EXPECT_EQ(pointer(1), &pattern);
    EXPECT_EQ(pointer(2), nullptr);
}

}  // namespace
