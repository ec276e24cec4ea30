/*
 * Checks that the runtime library is linked in and exports its marker.
 */
#include <gtest/gtest.h>

namespace pelm_runtime_detail { extern int library_present; }

TEST(RuntimeLibrary, Links) { EXPECT_EQ(pelm_runtime_detail::library_present, 1); }
