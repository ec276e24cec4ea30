// Values meeting COM: object slots, OLE dates, enumerators, write-back links, static objects.
#include <limits>

#include "runtime/com_values.h"
#include "runtime_test_support.h"

namespace {

class ComValues : public RuntimeTest {};

// A link that leaves traces outside itself. Each run appends its kind as a decimal digit, so kinds
// 1 and 2 run in that order give 12 and the reverse would give 21. The counters belong to the
// test, because they are read after the links are gone.
class CountingWriteBack : public ByrefWriteBack {
public:
    CountingWriteBack(uint32_t kind, ValueCell* reference, int* log, int* deleted)
        : ByrefWriteBack(kind, reference), log_(log), deleted_(deleted) {}
    void WriteBack() override { *log_ = *log_ * 10 + static_cast<int>(kind()); }
    ~CountingWriteBack() override { ++*deleted_; }

private:
    int* log_;
    int* deleted_;
};

}  // namespace

TEST_F(ComValues, AValueStoredIntoAnObjectSlotBecomesItsDefaultProperty) {
    FakeEngineObject current;
    int stored = 0;
    // Member 0 is COM's default property; storing a plain value must reach it as a put with one
    // argument.
    current.members[0] = [&](ArgumentFrame* frame, ValueCell*, uint32_t flags, void*) {
        EXPECT_EQ(flags, kCallPut);
        ASSERT_EQ(frame->count, 1u);
        stored = frame->arg(0)->v.i32;
    };
    // Gives the slot a reference of its own, which is the one released when the slot's object is
    // replaced.
    current.AddRef();
    EngineObjectInterface* slot = &current;
    ValueCell five = {kTagInt32, {nullptr}, {}};
    five.v.i32 = 5;
    ValueToDispatch(&five, &slot);
    EXPECT_EQ(stored, 5);
    EXPECT_EQ(slot, &current);
    // An object value replaces the slot's object; the slot takes over an owned reference.
    FakeEngineObject next;
    ValueCell object = {};
    SetOwnedObject(&object, &next);
    ValueToDispatch(&object, &slot);
    EXPECT_EQ(slot, &next);
    // The cell's reference moved to the slot, so the cell must drop its owned flag or the object
    // would be released twice. The count stays at 2: the object's initial one and the slot's.
    EXPECT_FALSE(object.tag & kFlagOwned);
    EXPECT_EQ(current.refs, 1u);
    EXPECT_EQ(next.refs, 2u);
    // Nil empties the slot.
    ValueCell nil = g_nilCell;
    ValueToDispatch(&nil, &slot);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(next.refs, 1u);
}

TEST_F(ComValues, ObjectReferencesOfValues) {
    FakeEngineObject object;
    ValueCell cell = {};
    cell.v.object = &object;
    // The tag has no owned flag, so the cell itself holds no count, and the second reference seen
    // below is the one GetValueObjectRef adds for its caller.
    cell.tag = kTagObject;
    EngineObjectInterface* ref = GetValueObjectRef(&cell);
    EXPECT_EQ(ref, &object);
    EXPECT_EQ(object.refs, 2u);
    ref->Release();
    // Nil yields the shared Nothing object rather than a null pointer, while a number is an error.
    EXPECT_EQ(GetValueObjectRef(&g_nilCell), NothingObject());
    ValueCell number = {kTagInt32, {nullptr}, {}};
    EXPECT_EQ(RaisedRow([&] { GetValueObjectRef(&number); }), 79);
    IUnknown* same = nullptr;
    EXPECT_EQ(NothingObject()->QueryInterface(IID_EngineObjectInterface, reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(QueryEngineObjectOrWrap(NothingObject()), NothingObject());
    EXPECT_EQ(NothingObject()->Release(), 1u) << "never freed";
    EXPECT_EQ(NothingObject()->GetRoleMember(kRoleNewEnum), -1);
}

TEST_F(ComValues, OleDatesBecomeDatetimes) {
    ValueCell cell = {};
    // Zero is a special case: both halves come out empty instead of as 1899/12/30 at midnight.
    DateTimeFromOleDate(&cell, 0.0);  // 30 December 1899 00:00:00
    EXPECT_EQ(cell.tag, kTagDateTime);
    EXPECT_EQ(cell.v.dateTime.date.year, 0);
    EXPECT_EQ(cell.v.dateTime.time.hour1, 0);
    DateTimeFromOleDate(&cell, 36526.5);  // 1 January 2000 12:00:00
    EXPECT_EQ(cell.v.dateTime.date.year, 2000);
    EXPECT_EQ(cell.v.dateTime.date.month, 1);
    EXPECT_EQ(cell.v.dateTime.date.day, 1);
    // Clock fields are stored plus one, so noon is hour 13 with minute and second 1.
    EXPECT_EQ(cell.v.dateTime.time.hour1, 13);
    EXPECT_EQ(cell.v.dateTime.time.minute1, 1);
    EXPECT_EQ(cell.v.dateTime.time.second1, 1);
    EXPECT_EQ(cell.v.dateTime.time.hundredths, 0);
    EXPECT_EQ(RaisedRow([&] { DateTimeFromOleDate(&cell, 1e9); }), 208);
    // NaN fails every ordered comparison, so a check that only asks whether the value is too small
    // or too large would let it through.
    EXPECT_EQ(RaisedRow([&] { DateTimeFromOleDate(&cell, std::numeric_limits<double>::quiet_NaN()); }), 208);
}

TEST_F(ComValues, AnObjectWithoutAnEnumeratorIsNoCollectionObject) {
    FakeEngineObject plain;
    ValueCell cell = {};
    cell.v.object = &plain;
    cell.tag = kTagObject;
    EXPECT_EQ(RaisedRow([&] { GetValueEnumerator(&cell); }), 81);
    FakeEngineObject wrong;
    // The object does name an enumerator member, -4 as in COM's DISPID_NEWENUM, but calling it
    // yields an integer. That has to raise the same row as having no such member.
    wrong.roles[kRoleNewEnum] = -4;
    wrong.members[-4] = [](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
        result->tag = kTagInt32;
        result->v.i32 = 1;
    };
    cell.v.object = &wrong;
    EXPECT_EQ(RaisedRow([&] { GetValueEnumerator(&cell); }), 81);
}

TEST_F(ComValues, WriteBackLinksRunInOrderAndAreDeleted) {
    int log = 0;
    int deleted = 0;
    ValueCell cell = g_nilCell;
    ByrefWriteBack* list = new CountingWriteBack(1, &cell, &log, &deleted);
    list->next = new CountingWriteBack(2, &cell, &log, &deleted);
    RunByrefWriteBacks(list);
    EXPECT_EQ(log, 12);
    // Running and deleting are separate steps. This one takes the address of the head so that it
    // can leave it null.
    DeleteByrefWriteBacks(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(deleted, 2);
}

TEST_F(ComValues, TheStaticStubObjectsAnswerTheirKindAndAreNeverFreed) {
    StubObject* first = StaticStubObject(1);
    StubObject* second = StaticStubObject(2);
    EXPECT_EQ(StubObjectKind(first), 1u);
    EXPECT_EQ(StubObjectKind(second), 2u);
    IUnknown* unknown = StubObjectUnknown(first);
    EXPECT_EQ(unknown->AddRef(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);
    // Starts as a non-null pointer, so the null seen afterwards shows that the refused query
    // cleared it.
    void* out = &out;
    EXPECT_EQ(unknown->QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}
