// The owners let go of what they hold exactly once: at the end of their scope, on reset, and
// never after a move or a release handed the handle on.
#include <gtest/gtest.h>

#include <utility>

#include "handles/owners.h"

namespace {

bool IsOpen(HANDLE h) {
    DWORD flags = 0;
    return GetHandleInformation(h, &flags) != FALSE;
}

TEST(Owners, KernelHandleClosedOnceWhereverItMoves) {
    HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(raw, nullptr);
    {
        UniqueKernelHandle first(raw);
        UniqueKernelHandle second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), raw);
        UniqueKernelHandle third;
        third = std::move(second);
        EXPECT_FALSE(second);
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));

    HANDLE kept = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        UniqueKernelHandle owner(kept);
        EXPECT_EQ(owner.release(), kept);
    }
    EXPECT_TRUE(IsOpen(kept));
    UniqueKernelHandle owner(kept);
    EXPECT_TRUE(owner.reset());
    EXPECT_FALSE(IsOpen(kept));
    EXPECT_TRUE(owner.reset());  // empty: nothing to close
}

TEST(Owners, EmptyMeansWhatTheKindCallsEmpty) {
    EXPECT_FALSE(UniqueFile(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(UniqueFind());
    EXPECT_EQ(UniqueFile().get(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(UniqueKey());
    UniqueKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()), ERROR_SUCCESS);
    EXPECT_TRUE(key);
}

// A counting object stands in for a COM interface.
struct Counted {
    int references = 1;
    ULONG AddRef() { return ++references; }
    ULONG Release() { return --references; }
};

TEST(Owners, ComPtrReleasesItsOneReference) {
    Counted object;
    {
        ComPtr<Counted> taken(&object);
        ComPtr<Counted> shared = ComPtr<Counted>::Share(&object);
        EXPECT_EQ(object.references, 2);
        ComPtr<Counted> moved(std::move(shared));
        EXPECT_FALSE(shared);
        EXPECT_EQ(object.references, 2);
    }
    EXPECT_EQ(object.references, 0);
    object.references = 1;
    ComPtr<Counted> owner(&object);
    Counted** out = owner.put();  // lets the old reference go before the new one comes in
    EXPECT_EQ(object.references, 0);
    EXPECT_EQ(*out, nullptr);
}

}  // namespace
