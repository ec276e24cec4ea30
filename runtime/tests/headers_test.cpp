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
