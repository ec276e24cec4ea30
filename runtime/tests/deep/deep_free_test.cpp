// A nesting of arrays and associative arrays far deeper than the stack could recurse through
// (built by moves, which check no depth) is freed whole. Its millions of blocks would take the
// heap check of the runtime's other tests hours: this program runs without it and counts the
// blocks itself.
#include <gtest/gtest.h>

#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/heap.h"
#include "runtime/structure.h"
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

// Structures whose variant member holds the level below, by turns with arrays: freeing the
// nesting took a recursion per structure (its cells released inside its own release), and a
// copy of it recursed until the guard page faulted in the heap's own code. The free now takes
// no stack per level, and the copy is the stack shortage (row 3) with nothing left behind.
TEST(DeepFree, AMillionLevelsOfStructuresAndArraysAreFreedAndTheirCopyIsTheStackShortage) {
    const int32_t live = RuntimeLiveBlockCount();
    const wchar_t* names[] = {L"NEXT"};
    TypeSpec variant{};
    variant.code = kTypeVariant;
    const TypeSpec* specs[] = {&variant};
    StructureType* type = NewStructureType(L"LINK", 1, names, specs);
    ValueCell top{};
    top.tag = kTagNil;
    for (int level = 0; level < 1000000; ++level) {
        ScopedValue outer;
        if (level % 2) {
            InitNilArray(outer.get(), 1);
            MoveValue(&outer.cell.v.array.cells[0], &top);
        } else {
            StructureObjectInterface* structure = NewStructureObject(type);
            uint32_t count = 0;
            MoveValue(&structure->MemberCells(&count)[0], &top);
            structure->GetValue(outer.get());
            structure->Release();
        }
        MoveValue(&top, outer.get());
    }
    ValueCell copy{};
    copy.tag = kTagNil;
    EXPECT_EQ(RaisedRow([&] { CopyValue(&copy, &top); }), 3);
    ClearValue(&top);
    EXPECT_EQ(type->references, 1u);
    ReleaseStructureType(type);
    EXPECT_EQ(RuntimeLiveBlockCount(), live);
}

}  // namespace
