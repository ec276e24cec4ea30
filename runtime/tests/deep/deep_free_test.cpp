// A nesting of arrays and associative arrays far deeper than the stack could recurse through
// (built by moves, which check no depth) is freed whole. Its millions of blocks would take the
// heap check of the runtime's other tests hours: this program runs without it and counts the
// blocks itself.
#include <gtest/gtest.h>

#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/heap.h"
#include "runtime_test_support.h"

namespace {

TEST(DeepFree, AMillionLevelsOfArraysAndAssociativeArraysAreFreedWithoutLeavingABlock) {
    const int32_t live = RuntimeLiveBlockCount();
    ValueCell top{};
    top.tag = kTagNil;
    // Arrays and associative arrays by turns, each holding the level below and a string.
    for (int level = 0; level < 1000000; ++level) {
        ScopedValue outer;
        if (level % 2) {
            InitNilArray(outer.get(), 2);
            MoveValue(&outer.cell.v.array.cells[0], &top);
            SetOwnedString(&outer.cell.v.array.cells[1], L"a");
        } else {
            InitAssocArrayValue(outer.get());
            MoveValue(AssocFindOrInsertIntKey(&outer.cell.v.assoc, 0), &top);
            SetOwnedString(AssocFindOrInsertIntKey(&outer.cell.v.assoc, 1), L"b");
        }
        MoveValue(&top, outer.get());
    }
    ClearValue(&top);
    EXPECT_EQ(RuntimeLiveBlockCount(), live);
}

}  // namespace
