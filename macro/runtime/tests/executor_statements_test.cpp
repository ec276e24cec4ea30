// Statements through the block run: loops with EXIT and CONTINUE, FOREACH and ForeachIndex,
// WITH, SELECT, IF, TRY with its clauses, RESIZE and assignments.
#include <gtest/gtest.h>

#include "executor_fixture.h"
#include "runtime/array.h"
#include "runtime/assoc.h"

namespace {

// Builders for the block statements. Each emits its record first, then its parts in the order the
// executor reads them, and fills in the distances once the parts are there. The word at 4 leads
// past the whole statement; a word at 8, where there is one, leads to a part inside it.
class Statements : public ExecutorTest {
public:
    // FOR v = a TO b [STEP s] body NEXT
    void For(VariableEntry* v, Emit start, Emit limit, Emit step, Emit body) {
        const uint32_t r = Record(kStFor, 12);
        start();
        Ref(v);
        limit();
        if (step) step();
        // The body's start. Because STEP is optional, this distance is what separates a step
        // expression from the first statement of the body.
        SetEnd(r, 8);
        body();
        SetEnd(r);
    }
    void Foreach(VariableEntry* v, Emit collection, Emit body) {
        const uint32_t r = Record(kStForeach, 8);
        collection();
        Ref(v);
        body();
        SetEnd(r);
    }
    // IF c THEN body [ELSE other]
    void If(Emit condition, Emit then, Emit otherwise = nullptr) {
        const uint32_t r = Record(kStIf, 12);
        const uint32_t arm = Record(kStIfArm, 8);
        condition();
        then();
        SetEnd(arm);
        // Written after the last arm, so it leads to the ELSE part. Without an ELSE both distances
        // lead to the same place.
        SetEnd(r, 8);
        if (otherwise) otherwise();
        SetEnd(r);
    }
    void ForeachIndexInto(VariableEntry* v) {
        // v = ForeachIndex() through an extension object that asks the executor.
        Assign(v, [&] {
            const uint32_t r = Record(kExExtension, 16);
            SetPointer(r, 12, &g_indexExtension);
            SetEnd(r, 4);
            Set(r, 4, 16);
        });
    }
    // Release does nothing, because the one object is static and is used by the code of several
    // modules.
    struct IndexExtension : CodeExtension {
        void STDMETHODCALLTYPE Release() override {}
        void STDMETHODCALLTYPE Evaluate(ValueCell* result) override { ForeachIndex(result); }
    };
    static IndexExtension g_indexExtension;
    ValueCell ArrayValue(std::initializer_list<int32_t> items, int32_t lower, uint32_t dims = 1) {
        // Two dimensions split the items evenly: {1, 2, 3, 4} with dims 2 gives 2 by 2. Only the
        // first dimension takes the given lower bound, and dims may not exceed 2.
        DimensionPair pairs[2] = {{static_cast<uint32_t>(items.size()) / dims, lower}, {dims, 0}};
        TypeSpec* spec = NewArrayTypeSpec(dims, pairs, nullptr);
        ValueCell cell{};
        InitArrayValue(&cell, spec);
        FreeRuntimeBlock(spec);
        uint32_t i = 0;
        for (int32_t v : items) {
            cell.v.array.cells[i].tag = kTagInt32;
            cell.v.array.cells[i++].v.i32 = v;
        }
        return cell;
    }
};
Statements::IndexExtension Statements::g_indexExtension;

TEST_F(Statements, ForRunsFromStartToLimitInTheStepsDirection) {
    // 1 to 10 by 3 runs with 1, 4, 7 and 10; 10 to 1 by -3 with 10, 7, 4 and 1; 5 to 1 by 1 not at
    // all. The last case runs with -2147483647, -1073741824, -1, 1073741822 and 2147483645, and
    // the next step no longer fits into 32 bits, so the loop must end there and not wrap round to
    // a negative value.
    struct Case {
        int32_t start, limit, step;
        int32_t passes;
    } cases[] = {{1, 10, 1, 10}, {1, 10, 3, 4}, {10, 1, -3, 4}, {5, 1, 1, 0}, {-2147483647, 2147483646, 1073741823, 5}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        VariableEntry* i = Variable(L"i");
        VariableEntry* n = Variable(L"n");
        // Needed for the case of no passes, where the body never writes the counter.
        Assign(n, [&] { Int(0); });
        For(i, [&] { Int(c.start); }, [&] { Int(c.limit); }, [&] { Int(c.step); }, [&] { Increment(n); });
        Run();
        EXPECT_EQ(Cell(n)->v.i32, c.passes) << c.start << " to " << c.limit << " step " << c.step;
    }
}

TEST_F(Statements, ForWithDecimalStepsRunsFiveTimes) {
    VariableEntry* i = Variable(L"i");
    VariableEntry* n = Variable(L"n");
    Assign(n, [&] { Int(0); });
    For(i, [&] { Real(0.5); }, [&] { Real(2.5); }, [&] { Real(0.5); }, [&] { Increment(n); });
    Run();
    EXPECT_EQ(Cell(n)->v.i32, 5);
    // The passes run with 0.5, 1.0, 1.5, 2.0 and 2.5. The variable is left at the first value past
    // the limit.
    EXPECT_DOUBLE_EQ(Cell(i)->v.r8, 3.0);
}

TEST_F(Statements, ExitForInsideForeachLeavesBothAndTheForClearsTheWord) {
    VariableEntry* i = Variable(L"i");
    VariableEntry* e = Variable(L"e");
    VariableEntry* n = Variable(L"n");
    ValueCell list = ArrayValue({1, 2, 3}, 0);
    Assign(n, [&] { Int(0); });
    For(i, [&] { Int(1); }, [&] { Int(5); }, nullptr, [&] {
        Foreach(e, [&] { Literal(list); }, [&] {
            Increment(n);
            // The FOREACH is not what EXIT FOR names, so it stops after its first element but
            // leaves the control word set for the FOR around it.
            Control(kExitFor);
        });
        Increment(n);  // never reached: the EXIT FOR is still pending after the FOREACH
    });
    Increment(n);  // after the FOR: the word was cleared
    Run();
    // One count comes from the FOREACH's single pass and one from after the FOR. The variable i
    // stays 1, since an exit takes no further step.
    EXPECT_EQ(Cell(n)->v.i32, 2);
    EXPECT_EQ(Cell(i)->v.i32, 1);
    EXPECT_EQ(g_executor.pendingControl, 0u);
    ClearValue(&list);
}

TEST_F(Statements, ForeachOverNilRunsNothingAndOverTwoDimensionsIsRow70) {
    VariableEntry* e = Variable(L"e");
    VariableEntry* n = Variable(L"n");
    Assign(n, [&] { Int(0); });
    Foreach(e, [&] { Nil(); }, [&] { Increment(n); });
    Run();
    EXPECT_EQ(Cell(n)->v.i32, 0);

    // Run has handed over the first program, and nothing can be added to it, so the second half
    // needs a new module and declares its variable again.
    TearDown();
    SetUp();
    ValueCell grid = ArrayValue({1, 2, 3, 4}, 0, 2);
    VariableEntry* e2 = Variable(L"e");
    Foreach(e2, [&] { Literal(grid); }, [] {});
    EXPECT_EQ(RaisedRow([&] { Run(); }), 70);
    ClearValue(&grid);
}

TEST_F(Statements, ForeachIndexFollowsTheArraysLowerBound) {
    VariableEntry* e = Variable(L"e");
    VariableEntry* first = Variable(L"first");
    VariableEntry* seen = Variable(L"seen");
    ValueCell list = ArrayValue({7, 8}, 1);
    Foreach(e, [&] { Literal(list); }, [&] {
        ForeachIndexInto(seen);
        // Only the pass with element 7 writes first, so it keeps that pass's index, 1, while seen
        // ends with the index of the last element, 2.
        If([&] { Op(kExEqual, [&] { Get(e); }, [&] { Int(7); }); }, [&] { ForeachIndexInto(first); });
    });
    Run();
    EXPECT_EQ(Cell(first)->v.i32, 1);
    EXPECT_EQ(Cell(seen)->v.i32, 2);
    EXPECT_EQ(Cell(e)->v.i32, 8);
    ClearValue(&list);

    ScopedValue index;
    // With no FOREACH running there is no index to give, and asking for one raises row 21.
    EXPECT_EQ(RaisedRow([&] { ForeachIndex(index.get()); }), 21);
}

// A body that assigns to the collection's variable frees what the variable held; the loop
// walks its own copy and sees every element.
TEST_F(Statements, ForeachWalksACopyOfTheCollection) {
    VariableEntry* list = Variable(L"list");
    VariableEntry* e = Variable(L"e");
    VariableEntry* sum = Variable(L"sum");
    Assign(sum, [&] { Int(0); });
    Foreach(e, [&] { Get(list); }, [&] {
        // Frees the array in the first pass, with three elements still to come. Later passes only
        // write 0 over 0.
        Assign(list, [&] { Int(0); });
        Assign(sum, [&] { Op(kExAdd, [&] { Get(sum); }, [&] { Get(e); }); });
    });
    Finish();
    ValueCell array = ArrayValue({1, 2, 3, 4}, 0);
    // The flag makes the variable the owner of the array, so the assignment in the body really
    // frees it. The test therefore must not clear the array itself.
    array.tag |= kFlagOwned;
    *Cell(list) = array;
    Run();
    EXPECT_EQ(Cell(sum)->v.i32, 10);
}

TEST_F(Statements, WithOnANumberIsRow79AndLeavesTheDepth) {
    const uint32_t r = Record(kStWith, 8);
    Int(5);
    SetEnd(r);
    EndMarker();
    // Taken before the run, because the error comes while the WITH is being entered, and depth and
    // chain must be as they were before it.
    const uint32_t depth = g_execution.withDepth;
    EXPECT_EQ(RaisedRow([&] { Run(); }), 79);
    EXPECT_EQ(g_execution.withDepth, depth);
    EXPECT_EQ(g_executor.withChain, nullptr);
}

TEST_F(Statements, WithHoldsItsObjectForTheBody) {
    FakeEngineObject object;
    VariableEntry* o = Variable(L"o");
    VariableEntry* d = Variable(L"d");
    const uint32_t r = Record(kStWith, 8);
    Get(o);
    // d = the WITH object (designator kind 2, level 0)
    Assign(d, [&] {
        const uint32_t des = Record(kExDesignated, 12);
        Set(des, 4, kDesignatorWith);
        Set(des, 8, 0);
    });
    SetEnd(r);
    EndMarker();
    Finish();
    SetOwnedObject(Cell(o), &object);
    Run();
    EXPECT_EQ(Cell(d)->v.object, &object);
    // The object's own count, o and d make three. A fourth would be the WITH entry's hold, not
    // given back.
    EXPECT_EQ(object.refs, 3u) << "the variables hold two, the WITH entry gave its own back";
}

TEST_F(Statements, SelectRunsTheFirstMatchingArmOrNothing) {
    // 2 falls into the first arm, 7 into the second, and 0 into neither, which leaves hit at its
    // starting 0.
    for (int32_t selector : {2, 7, 0}) {
        TearDown();
        SetUp();
        VariableEntry* hit = Variable(L"hit");
        Assign(hit, [&] { Int(0); });
        const uint32_t r = Record(kStSelect, 12);
        Int(selector);
        // CASE 1 TO 3
        uint32_t arm = Record(kStCaseArm, 12);
        const uint32_t range = Record(kCaseRange, 8);
        Int(1);
        Int(3);
        SetEnd(range);
        // An arm has two distances: this one leads past its conditions to its statements, the one
        // at 4 past the whole arm to the next.
        SetEnd(arm, 8);
        Assign(hit, [&] { Int(1); });
        SetEnd(arm);
        // CASE IS >= 5
        arm = Record(kStCaseArm, 12);
        Record(kCaseGreaterEqual, 4);
        Int(5);
        SetEnd(arm, 8);
        Assign(hit, [&] { Int(2); });
        SetEnd(arm);
        // With no CASE ELSE, the ELSE part starts where the statement ends, so both distances are
        // equal.
        SetEnd(r, 8);  // no CASE ELSE
        SetEnd(r);
        Run();
        EXPECT_EQ(Cell(hit)->v.i32, selector == 2 ? 1 : selector == 7 ? 2 : 0) << selector;
    }
}

// Pass 1 makes tries 1 and fails, caught becomes 1 and RESUME starts the body again; pass 2 makes
// them 2 and 2; pass 3 makes tries 3, skips the division and ends normally.
TEST_F(Statements, TryClausesMatchTheCategoryAndResumeRunsTheBodyAgain) {
    VariableEntry* tries = Variable(L"tries");
    VariableEntry* caught = Variable(L"caught");
    Assign(tries, [&] { Int(0); });
    Assign(caught, [&] { Int(0); });
    const uint32_t r = Record(kStTry, 12);
    Increment(tries);
    // IF tries < 3 THEN 5 DIV 0
    If([&] { Op(kExLess, [&] { Get(tries); }, [&] { Int(3); }); },
       [&] { Assign(caught, [&] { Op(kExIntegerDivide, [&] { Int(5); }, [&] { Int(0); }); }); });
    // Leads from the TRY record to the marker that closes the body; the clauses follow that
    // marker.
    SetEnd(r, 8);
    EndMarker();  // EXCEPTION
    // CASE "ProgramError": not this one
    uint32_t clause = Record(kStExceptionClause, 20);
    Set(clause, 8, 1);
    static StaticCountedText program(L"PROGRAMERROR");
    // The name pair lies inside the clause, its header word at 12 and its text pointer at 16, in
    // the same two-word layout as a name pair emitted on its own.
    Set(clause, 12, (1u << 8) | kExNamePair);
    SetPointer(clause, 16, program.get());
    // Would leave -1 in caught if the clause of the wrong category were taken.
    Assign(caught, [&] { Int(-1); });
    SetEnd(clause);
    // CASE "ArithmeticError": count it, RESUME
    clause = Record(kStExceptionClause, 20);
    Set(clause, 8, 1);
    static StaticCountedText arithmetic(L"ARITHMETICERROR");
    Set(clause, 12, (1u << 8) | kExNamePair);
    SetPointer(clause, 16, arithmetic.get());
    Increment(caught);
    Control(kResume);
    SetEnd(clause);
    SetEnd(r);
    EndMarker();  // END TRY
    Run();
    EXPECT_EQ(Cell(tries)->v.i32, 3);
    EXPECT_EQ(Cell(caught)->v.i32, 2);
}

// The only clause names another category, so the division's own row, 47, has to come out of the
// TRY unchanged.
TEST_F(Statements, AnErrorNoClauseTakesPassesOn) {
    VariableEntry* x = Variable(L"x");
    const uint32_t r = Record(kStTry, 12);
    Assign(x, [&] { Op(kExIntegerDivide, [&] { Int(5); }, [&] { Int(0); }); });
    SetEnd(r, 8);
    EndMarker();
    const uint32_t clause = Record(kStExceptionClause, 20);
    Set(clause, 8, 1);
    static StaticCountedText program(L"PROGRAMERROR");
    Set(clause, 12, (1u << 8) | kExNamePair);
    SetPointer(clause, 16, program.get());
    SetEnd(clause);
    SetEnd(r);
    EndMarker();
    EXPECT_EQ(RaisedRow([&] { Run(); }), 47);
}

// Each test fills the variable by hand after Finish and marks the array as owned, so RESIZE works
// on an array that belongs to the variable.
class Resize : public Statements {
public:
    // RESIZE v(lower TO upper)
    void ResizeOne(VariableEntry* v, int32_t lower, int32_t upper) {
        const uint32_t r = Record(kStResize, 8);
        const uint32_t item = Record(kExResizeItem, 16);
        // One dimension. The words at 8 and 12 are the reference to the variable, placed inside
        // the item and not emitted as a record of its own.
        Set(item, 4, 1);
        Set(item, 8, kExModuleVariableRef);
        SetPointer(item, 12, v);
        // Marks that a lower bound is given; the two literals after it are the lower and the upper
        // bound.
        Record(kExResizeLower, 4);
        Int(lower);
        Int(upper);
        SetEnd(r);
    }
};

TEST_F(Resize, BoundsBelowTheLowerAreRow68AndTheArrayStays) {
    VariableEntry* a = Variable(L"a");
    ResizeOne(a, 5, 4);
    Finish();
    ValueCell array = ArrayValue({1, 2, 3}, 0);
    array.tag |= kFlagOwned;
    *Cell(a) = array;
    // 5 TO 4 has to be refused before the old array is touched, so all three elements are still
    // there afterwards.
    EXPECT_EQ(RaisedRow([&] { Run(); }), 68);
    EXPECT_EQ(Cell(a)->v.array.count, 3u);
    EXPECT_EQ(Cell(a)->v.array.cells[2].v.i32, 3);
}

TEST_F(Resize, TheWholeIntegerRangeIsCountedInSixtyFourBits) {
    VariableEntry* a = Variable(L"a");
    // The count is 2147483647 + 2147483648 + 1 = 4294967296, which in 32 bits would be 0 and pass
    // for an empty array. The lower bound is written as a subtraction because 2147483648 does not
    // fit an int literal.
    ResizeOne(a, -2147483647 - 1, 2147483647);
    Finish();
    ValueCell array = ArrayValue({1}, 0);
    array.tag |= kFlagOwned;
    *Cell(a) = array;
    EXPECT_EQ(RaisedRow([&] { Run(); }), 61);
    EXPECT_EQ(Cell(a)->v.array.count, 1u);
}

TEST_F(Resize, ANewShapeKeepsTheElementsBothHave) {
    VariableEntry* a = Variable(L"a");
    ResizeOne(a, 1, 5);
    Finish();
    ValueCell array = ArrayValue({1, 2, 3}, 1);
    array.tag |= kFlagOwned;
    *Cell(a) = array;
    Run();
    EXPECT_EQ(Cell(a)->v.array.count, 5u);
    // The bounds go from 1 TO 3 to 1 TO 5, so the old elements keep their positions and the third
    // is still 3.
    EXPECT_EQ(Cell(a)->v.array.cells[2].v.i32, 3);
    // The mask leaves bits 8 to 15 of the tag out of the comparison.
    EXPECT_EQ(Cell(a)->tag & 0xFFFF00FF, 0x80800012u);
}

// The first loop takes n from 0 to 10 and counts 1, 3, 5, 7 and 9 in odd. The second goes on from
// 10 and leaves at 15, and the last adds one more, which gives 16.
TEST_F(Statements, DoLoopsFollowTheirConditionsAndContinue) {
    VariableEntry* n = Variable(L"n");
    VariableEntry* odd = Variable(L"odd");
    Assign(n, [&] { Int(0); });
    Assign(odd, [&] { Int(0); });
    // DO WHILE n < 10: n = n + 1: IF n MOD 2 = 0 THEN CONTINUE DO: odd = odd + 1: LOOP
    const uint32_t r = Record(kStDoWhile, 12);
    Op(kExLess, [&] { Get(n); }, [&] { Int(10); });
    SetEnd(r, 8);
    Increment(n);
    If([&] { Op(kExEqual, [&] { Op(kExModulo, [&] { Get(n); }, [&] { Int(2); }); }, [&] { Int(0); }); },
       [&] { Control(kContinueDo); });
    Increment(odd);
    SetEnd(r);
    // DO: n = n + 1: IF n >= 15 THEN EXIT DO: LOOP
    const uint32_t plain = Record(kStDoLoop, 8);
    Increment(n);
    If([&] { Op(kExGreaterEqual, [&] { Get(n); }, [&] { Int(15); }); }, [&] { Control(kExitDo); });
    SetEnd(plain);
    // DO ... LOOP UNTIL TRUE runs once
    const uint32_t once = Record(kStLoopUntil, 12);
    Int(1);
    // The condition is emitted ahead of the body although it is tested after it, so this distance
    // is needed to find where the body starts.
    SetEnd(once, 8);
    Increment(n);
    SetEnd(once);
    Run();
    EXPECT_EQ(Cell(odd)->v.i32, 5);
    EXPECT_EQ(Cell(n)->v.i32, 16);
}

TEST_F(Statements, IndexedWritesIntoAnEmptyVariableNestAssociativeArrays) {
    // x(1, "k") = 5
    VariableEntry* x = Variable(L"x");
    const uint32_t r = Record(kStAssign, 8);
    Int(5);
    const uint32_t target = Record(kExElementRef, 8);
    // Two indexes for one target. The value 5 has already been emitted, since an assignment's
    // value comes before its target.
    Set(target, 4, 2);
    Ref(x);
    Int(1);
    Str(L"k");
    SetEnd(r);
    Run();
    ValueCell* cell = Cell(x);
    // These are ASSERTs because the lines after them read through the cell and the elements found.
    ASSERT_EQ(cell->type(), kTypeAssocArray);
    AssocElement* outer = AssocFindIntKey(&cell->v.assoc, 1);
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->value.type(), kTypeAssocArray);
    const StaticCountedText k(L"k");
    // Each index makes a level of its own: the integer key 1 leads to a second associative array,
    // and the text key k is looked up in that one.
    AssocElement* inner = AssocFindTextKey(&outer->value.v.assoc, k.get());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->value.v.i32, 5);
}

}  // namespace
