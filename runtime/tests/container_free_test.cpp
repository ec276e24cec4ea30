// Freeing arrays and associative arrays nested in one another: the values inside go in the
// order a recursive free takes (deep/deep_free_test.cpp frees a nesting a million levels deep).
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/heap.h"
#include "runtime_test_support.h"

namespace {

// An object that notes its number when it is released.
class Noted : public IUnknown {
public:
    Noted(int number, std::vector<int>* order) : number_(number), order_(order) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override {
        order_->push_back(number_);
        return 1;
    }

private:
    int number_;
    std::vector<int>* order_;
};

void SetNoted(ValueCell* c, Noted* object) {
    c->tag = kTagIUnknown | kFlagOwned;
    c->v.unknown = object;
}

// Each nested container is freed whole where it stands, before the values after it.
TEST(ContainerFree, ValuesAreReleasedInTheirOrderDepthFirst) {
    std::vector<int> order;
    std::vector<Noted> objects;
    objects.reserve(12);
    for (int i = 0; i < 12; ++i) objects.emplace_back(i, &order);
    const int32_t live = RuntimeLiveBlockCount();
    // {0, {1, {2 => 3, 4 => {5, 6}}, 7}, {8 => 9}, 10, {}} and 11 after it all.
    ScopedValue top;
    InitNilArray(top.get(), 6);
    ValueCell* t = top.cell.v.array.cells;
    SetNoted(&t[0], &objects[0]);
    InitNilArray(&t[1], 3);
    ValueCell* middle = t[1].v.array.cells;
    SetNoted(&middle[0], &objects[1]);
    InitAssocArrayValue(&middle[1]);
    SetNoted(AssocFindOrInsertIntKey(&middle[1].v.assoc, 2), &objects[3]);
    ValueCell* inner = AssocFindOrInsertIntKey(&middle[1].v.assoc, 4);
    InitNilArray(inner, 2);
    SetNoted(&inner->v.array.cells[0], &objects[5]);
    SetNoted(&inner->v.array.cells[1], &objects[6]);
    SetNoted(&middle[2], &objects[7]);
    InitAssocArrayValue(&t[2]);
    SetNoted(AssocFindOrInsertIntKey(&t[2].v.assoc, 8), &objects[9]);
    SetNoted(&t[3], &objects[10]);
    InitAssocArrayValue(&t[4]);
    SetNoted(&t[5], &objects[11]);
    ClearValue(top.get());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 5, 6, 7, 9, 10, 11}));
    // The freed value's payload is left cleared.
    EXPECT_EQ(top.cell.v.array.cells, nullptr);
    EXPECT_EQ(top.cell.v.array.count, 0u);
    EXPECT_EQ(RuntimeLiveBlockCount(), live);
}

}  // namespace
