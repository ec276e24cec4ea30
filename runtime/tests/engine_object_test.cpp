// The argument accessor of call records and the default operations engine objects share.
#include "runtime/assoc.h"
#include "runtime/engine_object.h"
#include "runtime_test_support.h"

namespace {

class CallArguments_ : public RuntimeTest {};

TEST_F(CallArguments_, PositionsTheOneReferenceAndNamedElements) {
    ScopedValueFrame frame(2);
    frame.arg(0)->tag = kTagInt32;
    frame.arg(0)->v.i32 = 10;
    frame.arg(1)->tag = kTagInt32;
    frame.arg(1)->v.i32 = 11;
    CallArguments none{frame.get()->base, 0, nullptr};
    EXPECT_EQ(CallArgumentAt(&none, 0), &g_nilCell);
    CallArguments two{frame.get()->base, 2, nullptr};
    EXPECT_EQ(CallArgumentAt(&two, 1)->v.i32, 11);
    EXPECT_EQ(CallArgumentAt(&two, 2), &g_nilCell);

    // One argument: a reference stands for its target; an associative array gives the element
    // of the position's name.
    ScopedValue target, list;
    target.cell.tag = kTagInt32;
    target.cell.v.i32 = 7;
    InitReferenceValue(frame.arg(0), target.get());
    CallArguments one{frame.get()->base, 1, nullptr};
    EXPECT_EQ(CallArgumentAt(&one, 0), target.get());
    InitAssocArrayValue(list.get());
    StaticCountedText name(L"Width");
    AssocFindOrInsertTextKey(&list.cell.v.assoc, name.get())->tag = kTagInt32;
    ClearValue(frame.arg(0));
    CopyValueShallow(frame.arg(0), list.get());
    const CountedText* names[] = {nullptr, name.get()};
    CallArguments named{frame.get()->base, 1, names};
    EXPECT_EQ(CallArgumentAt(&named, 1)->type(), kTypeInt32);
    StaticCountedText other(L"Height");
    const CountedText* missing[] = {nullptr, other.get()};
    CallArguments absent{frame.get()->base, 1, missing};
    EXPECT_EQ(CallArgumentAt(&absent, 1), &g_nilCell);
    frame.arg(0)->tag = kTagNil;
}

}  // namespace
