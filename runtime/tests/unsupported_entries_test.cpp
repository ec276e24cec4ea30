// The default entries of the per-type tables raise the rows of what a type does not support.
#include <gtest/gtest.h>

#include "runtime/unsupported_entries.h"
#include "runtime_test_support.h"

namespace {
class UnsupportedEntries : public RuntimeTest {};
}  // namespace

TEST_F(UnsupportedEntries, UnassignedEntriesRaiseTheirRows) {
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
