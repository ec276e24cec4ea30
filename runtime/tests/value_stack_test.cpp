// The value stack: blocks of 32 cells that never move, frames that release to their mark.
#include "runtime_test_support.h"

namespace {

// The stack tests move the top themselves: each pops back to where it started.
class ValueStacks : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // Taken after the base class has set up, so whatever a test reserves lies above this mark
        // and the pop in TearDown gives it back even if the test stopped early on an ASSERT.
        mark_ = TheValueStack()->top;
    }
    void TearDown() override {
        PopValueStack(TheValueStack(), mark_);
        RuntimeTest::TearDown();
    }
    uint32_t mark_ = 0;
};

}  // namespace

TEST_F(ValueStacks, GrowsByBlocksOf32AndCellsAboveTopAreNil) {
    ValueStack* stack = TheValueStack();
    // Each test case runs in a process of its own, so the stack starts empty.
    ASSERT_EQ(stack->top, 0u);
    ASSERT_EQ(stack->capacity, 0u);
    // The return value is the index of the first reserved cell. 33 cells overflow one block of 32
    // by one, so two blocks are made and capacity becomes 64.
    EXPECT_EQ(ReserveCells(stack, 33), 0u);
    EXPECT_EQ(stack->top, 33u);
    EXPECT_EQ(stack->capacity, 64u);
    for (uint32_t i = 33; i < 64; ++i) EXPECT_EQ(stack->cell(i)->tag, kTagNil) << i;
    // A block's first word points at its first cell.
    EXPECT_EQ(stack->blocks[1]->first, stack->blocks[1]->cells);
}

TEST_F(ValueStacks, CellsNeverMoveWhileTheStackGrows) {
    ValueStack* stack = TheValueStack();
    ReserveCells(stack, 1);
    ValueCell* first = stack->cell(0);
    first->tag = kTagInt32;
    first->v.i32 = 1234;
    // 1 + 1280 cells need 41 blocks. The address taken in `first` must survive, because callers
    // hold cell pointers across later reservations.
    ReserveCells(stack, 32 * 40);  // many more blocks; the block table is reallocated
    EXPECT_EQ(stack->cell(0), first);
    EXPECT_EQ(first->v.i32, 1234);
    first->tag = kTagNil;
}

TEST_F(ValueStacks, PoppingClearsEveryCellAboveTheMarkAndKeepsTheBlocks) {
    ValueStack* stack = TheValueStack();
    ReserveCells(stack, 70);
    const uint32_t capacity = stack->capacity;
    for (uint32_t i = 0; i < 70; ++i) {
        stack->cell(i)->tag = kTagInt32;
        stack->cell(i)->v.i32 = static_cast<int32_t>(i);
    }
    SetOwnedString(stack->cell(40), L"owned, freed by the pop");
    StaticCountedText<9> borrowed(L"borrowed");
    stack->cell(50)->v.text = borrowed.get();
    stack->cell(50)->tag = kTagString;  // a shallow copy: never freed
    // Counted once the owned string exists, so a pop may lower it by exactly one: the text of cell
    // 40. A freed stack block or a freed borrowed text would change the difference.
    const int32_t blocks = RuntimeLiveBlockCount();
    PopValueStack(stack, 10);
    EXPECT_EQ(RuntimeLiveBlockCount(), blocks - 1);
    EXPECT_EQ(stack->top, 10u);
    EXPECT_EQ(stack->capacity, capacity);
    for (uint32_t i = 10; i < 70; ++i) EXPECT_EQ(stack->cell(i)->tag, kTagNil) << i;
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(stack->cell(i)->v.i32, static_cast<int32_t>(i));
    EXPECT_STREQ(borrowed.get()->units, L"borrowed");
    PopValueStack(stack, 0);
}

TEST_F(ValueStacks, AFrameReleasesWhatACalleeStoredEvenWhenAnErrorPasses) {
    const uint32_t top = TheValueStack()->top;
    // The error leaves the lambda while the frame is alive, so only the frame's destructor can
    // bring the top back to where it was.
    EXPECT_EQ(RaisedRow([] {
                  ScopedValueFrame frame(3);
                  EXPECT_EQ(frame.get()->count, 3u);
                  SetOwnedString(frame.arg(2), L"result of a callee");
                  RaiseError(kErrBadValue);
              }),
              66);
    EXPECT_EQ(TheValueStack()->top, top);
    ValueFrame outer;
    // Reserved and count differ on purpose: the top moves by the four cells reserved, not by the
    // three counted.
    ReserveValueFrame(&outer, 4, 3);
    EXPECT_EQ(outer.reserved, 4u);
    EXPECT_EQ(outer.count, 3u);
    EXPECT_EQ(outer.spare, 0u);
    EXPECT_EQ(TheValueStack()->top, top + 4);
    ReleaseValueFrame(&outer);
    EXPECT_EQ(TheValueStack()->top, top);
}

TEST_F(ValueStacks, AGrowthThatRunsOutOfMemoryKeepsTheStackAsItWas) {
    ValueStack* stack = TheValueStack();
    ReserveCells(stack, 5);
    const uint32_t top = stack->top;
    const uint32_t capacity = stack->capacity;
    FailNextRuntimeAllocations(1);
    // Asks for 100 cells more than are free. With 5 of 32 in use that is 127, so new blocks are
    // needed and the armed failure strikes.
    EXPECT_THROW(ReserveCells(stack, capacity - top + 100), CMemoryException*);
    FailNextRuntimeAllocations(0);
    EXPECT_EQ(stack->top, top);
    EXPECT_EQ(stack->capacity, capacity);
}

TEST_F(ValueStacks, ACellArrayGrowsByNilCells) {
    CellArray pair = {nullptr, 0};
    GrowCellArray(&pair, 3);
    pair.count = 3;
    // The second argument is the number of cells to add, not the new size. Growing leaves `count`
    // alone, so the test sets it to 3 first and ends with 3 + 2 = 5 cells.
    GrowCellArray(&pair, 2);
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(pair.cells[i].tag, kTagNil);
    FreeRuntimeBlock(pair.cells);
}

TEST_F(ValueStacks, TheCollectionMemberOfAnObjectIsItsItemRole) {
    FakeEngineObject collection;
    collection.roles[kRoleItem] = 7;
    EXPECT_EQ(GetCollectionMemberId(&collection), 7);
    FakeEngineObject plain;
    // Without an item role there is no member to return, and the call raises row 80.
    EXPECT_EQ(RaisedRow([&] { GetCollectionMemberId(&plain); }), 80);
}
