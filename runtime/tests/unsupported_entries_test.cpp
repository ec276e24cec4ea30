// Every public header compiles on its own and the cell layout holds.
#include "runtime/com_values.h"
#include "runtime/counted_text.h"
#include "runtime/engine_object.h"
#include "runtime/error.h"
#include "runtime/fault.h"
#include "runtime/hooks.h"
#include "runtime/name_hash.h"
#include "runtime/value.h"
#include "runtime/value_stack.h"

#include <gtest/gtest.h>

TEST(ValueCellLayout, CellsOfAnArrayHaveA24ByteStride) {
    ValueCell cells[2];
    EXPECT_EQ(reinterpret_cast<char*>(&cells[1]) - reinterpret_cast<char*>(&cells[0]), 24);
}

#include "runtime/unsupported_entries.h"
#include "runtime_test_support.h"

namespace {
class TableStubs : public RuntimeTest {};
}  // namespace

TEST_F(TableStubs, UnassignedEntriesRaiseTheirRows) {
    using Conversion = int32_t (*)(const ValueCell*);
    using Element = ValueCell* (*)(ValueCell*, uint32_t);
    const Conversion conversion = UnsupportedConversion<int32_t, const ValueCell*>;
    const Element element = NoElementsEntry<ValueCell*, ValueCell*, uint32_t>;
    EXPECT_EQ(RaisedRow([&] { conversion(&g_nilCell); }), 94);
    EXPECT_EQ(RaisedRow([&] { element(nullptr, 0); }), 84);
    EXPECT_EQ(RaisedRow([] { UnsupportedForType<int>(); }), 67);
    EXPECT_EQ(RaisedRow([] { InternalFailureEntry<void>(); }), 1);
    EXPECT_EQ(RaisedRow([] { CannotRunEntry<double, int>(1); }), 15);
    EmptyEntry(1, 2);
    EXPECT_FALSE(IsErrorPending());
}
