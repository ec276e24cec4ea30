// Copy, move, transfer and release of every value type: an owned payload is freed exactly
// once, a borrowed one never (the fixture's block count and the fakes' reference counts).
#include <cstring>

#include "runtime_test_support.h"

namespace {

// Stand-ins for the array and associative-array pieces: an array payload is a block of cells.
void TestFreeArray(ArrayPayload* p) {
    // The cells are cleared before their block goes, because each may own a payload that could not
    // be reached afterwards.
    for (uint32_t i = 0; i < p->count; ++i) ClearValue(&p->cells[i]);
    FreeRuntimeBlock(p->cells);
}
// Makes a deep copy: the target gets its own block and CopyValue duplicates what each cell owns,
// so both arrays can be freed independently. Only the spec pointer is shared.
void TestCopyArray(ArrayPayload* dst, const ArrayPayload* src) {
    auto* cells = static_cast<ValueCell*>(AllocRuntimeBlock(src->count * sizeof(ValueCell)));
    for (uint32_t i = 0; i < src->count; ++i) CopyValue(&cells[i], &src->cells[i]);
    *dst = ArrayPayload{src->spec, src->count, cells};
}
// These counters are global and carry over between tests, so a test that reads them sets them to
// zero first.
int g_assocClears = 0;
int g_assocCopies = 0;
void TestAssocClear(AssocArrayPayload*) { ++g_assocClears; }
// The plain struct copy shares whatever the source points at, which works because TestAssocClear
// only counts and frees nothing.
void TestAssocCopy(AssocArrayPayload* dst, const AssocArrayPayload* src) {
    ++g_assocCopies;
    *dst = *src;
}
// Element access by an integer index into the stand-in array.
ValueCell* TestElement(ValueCell* container, uint32_t count, ValueCell* indices, ValueCell*) {
    if (container->type() != kTypeArray || count != 1) return nullptr;
    // The index is read as an int32 without looking at its tag, so tests that reach this lookup
    // must pass an integer cell.
    const int32_t i = indices[0].v.i32;
    // Valid indices run from 0 to count - 1. Index 5 into a one-element array gives nullptr, which
    // the resolving code turns into row 107, or into an answer of 0 in the try form.
    if (i < 0 || static_cast<uint32_t>(i) >= container->v.array.count) return nullptr;
    return &container->v.array.cells[i];
}

class Values : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        g_runtimeHooks.freeArrayPayload = TestFreeArray;
        g_runtimeHooks.copyArrayPayload = TestCopyArray;
        g_runtimeHooks.assocClear = TestAssocClear;
        g_runtimeHooks.assocCopy = TestAssocCopy;
        g_runtimeHooks.elementByIndexList = TestElement;
        // Returns the i32 field whatever the tag says, so it does no conversion and no range check
        // of its own.
        g_runtimeHooks.valueToInt32 = [](const ValueCell* c) { return c->v.i32; };
    }
    // Gives the cell an owned array of owned strings. The old payload is overwritten without being
    // released, so the cell must not own anything when it is passed in.
    static void MakeArray(ValueCell* cell, std::initializer_list<const wchar_t*> texts) {
        auto* cells = static_cast<ValueCell*>(AllocRuntimeBlock(texts.size() * sizeof(ValueCell)));
        uint32_t i = 0;
        for (const wchar_t* t : texts) SetOwnedString(&cells[i++], t);
        cell->v.array = ArrayPayload{nullptr, static_cast<uint32_t>(texts.size()), cells};
        cell->tag = kFlagOwned | kTagArray;
    }
};

// Makes a string value that borrows `text`.
void SetBorrowedString(ValueCell* cell, CountedText* text) {
    cell->v.text = text;
    cell->tag = kTagString;
}

uint8_t kDecimalBytes[] = {1, 3, 1, 23, 45};  // 123.45

// A borrowed index path of one list with one integer index, laid out in the caller's bytes.
struct OneIndexPath {
    // The bytes hold 4 for the list count, 4 for the index count of the one list, and then one
    // cell. The alignment is needed because the bytes are read through IndexPath and uint32_t
    // pointers.
    alignas(4) uint8_t bytes[4 + 4 + sizeof(ValueCell)] = {};
    // The path lives inside this object and not in a runtime block, so a reference that uses it
    // must not carry kFlagOwned and must not outlive the object.
    explicit OneIndexPath(int32_t i) {
        path()->listCount = 1;
        *IndexPathFirstList(path()) = 1;
        ValueCell* index = IndexListCells(IndexPathFirstList(path()));
        index->tag = kTagInt32;
        index->v.i32 = i;
    }
    IndexPath* path() { return reinterpret_cast<IndexPath*>(bytes); }
};

}  // namespace

// Each maker puts one kind of owned payload into a cell, and the loop takes it through copy,
// shallow copy, move and transfer. The scoped cells release their payloads at the end of each
// pass, so a leaked or doubly released object reference shows in the final reference counts.
TEST_F(Values, PointerPayloadsAreDuplicatedByCopyAndFreedOnceEach) {
    FakeEngineObject object;
    FakeEngineObject unknownTarget;
    using Maker = void (*)(ValueCell*, FakeEngineObject*, FakeEngineObject*);
    // Only lambdas without captures convert to the Maker function pointer, so the two fake objects
    // are passed in as parameters.
    const Maker makers[] = {
        [](ValueCell* c, FakeEngineObject*, FakeEngineObject*) { SetOwnedString(c, L"text"); },
        [](ValueCell* c, FakeEngineObject*, FakeEngineObject*) { SetBinaryValue(c, 3, "abc", 1); },
        [](ValueCell* c, FakeEngineObject*, FakeEngineObject*) { SetBinaryValue(c, 0, nullptr, 1); },
        [](ValueCell* c, FakeEngineObject*, FakeEngineObject*) {
            auto* bytes = static_cast<uint8_t*>(AllocRuntimeBlock(sizeof kDecimalBytes));
            std::memcpy(bytes, kDecimalBytes, sizeof kDecimalBytes);
            c->v.decimal.bytes = bytes;
            c->tag = kFlagOwned | kTagDecimal;
        },
        [](ValueCell* c, FakeEngineObject* o, FakeEngineObject*) { SetOwnedObject(c, o); },
        [](ValueCell* c, FakeEngineObject*, FakeEngineObject* u) {
            // This reference belongs to the cell and is given back when the cell, or whichever
            // cell it was moved to, is cleared.
            u->AddRef();
            c->v.unknown = u;
            c->tag = kFlagOwned | kTagIUnknown;
        },
        [](ValueCell* c, FakeEngineObject*, FakeEngineObject*) {
            // An owned tag over a null interface: copying and releasing have to cope with having
            // no object to count.
            c->v.unknown = nullptr;
            c->tag = kFlagOwned | kTagIUnknown;
        },
        [](ValueCell* c, FakeEngineObject*, FakeEngineObject*) { Values::MakeArray(c, {L"a", L"b"}); },
    };
    for (Maker make : makers) {
        ScopedValue original;
        make(original.get(), &object, &unknownTarget);
        const uint8_t type = original.cell.type();
        SCOPED_TRACE(type);
        ScopedValue copy;
        CopyValue(copy.get(), original.get());
        EXPECT_TRUE(copy.cell.tag & kFlagOwned);
        EXPECT_EQ(copy.cell.type(), type);
        // Different pointers prove a real duplicate; if the cells shared one text, both would free
        // it.
        if (type == kTypeString) EXPECT_NE(copy.cell.v.text, original.cell.v.text);
        // The length test leaves out the empty binary, which was made from a null pointer and has
        // no bytes to compare.
        if (type == kTypeBinary && original.cell.v.binary.length == 3) {
            EXPECT_NE(copy.cell.v.binary.bytes, original.cell.v.binary.bytes);
            EXPECT_EQ(std::memcmp(copy.cell.v.binary.bytes, "abc", 3), 0);
        }
        if (type == kTypeDecimal) EXPECT_EQ(std::memcmp(copy.cell.v.decimal.bytes, kDecimalBytes, 5), 0);
        // A shallow copy borrows; copying it again gives another owned copy.
        ValueCell shallow;
        // A plain ValueCell is enough for the shallow copy, since it owns nothing and needs no
        // clearing at the end of the scope.
        CopyValueShallow(&shallow, original.get());
        EXPECT_FALSE(shallow.tag & kFlagOwned);
        ScopedValue again;
        CopyValue(again.get(), &shallow);
        EXPECT_TRUE(again.cell.tag & kFlagOwned);
        // Moving hands ownership over; the source keeps a borrowing copy.
        ScopedValue moved;
        // The payload stays where it is and only the duty to free it moves, so original remains
        // readable for as long as moved lives.
        MoveValue(moved.get(), original.get());
        EXPECT_TRUE(moved.cell.tag & kFlagOwned);
        EXPECT_FALSE(original.cell.tag & kFlagOwned);
        // Transfer of a borrowed value makes the target own a private copy.
        ScopedValue transferred;
        ValueCell borrowed;
        CopyValueShallow(&borrowed, moved.get());
        // The source does not own its payload, so there is no ownership to hand over and the
        // target has to duplicate. Taking the pointer would make both moved and transferred free
        // it.
        TransferValue(transferred.get(), &borrowed);
        EXPECT_TRUE(transferred.cell.tag & kFlagOwned);
    }
    // A count of 1 is the fake's own starting reference, so everything the cells took has been
    // given back.
    EXPECT_EQ(object.refs, 1u);
    EXPECT_EQ(unknownTarget.refs, 1u);
}

TEST_F(Values, BorrowedStaticsAndScalarsAreNeverDuplicatedNorFreed) {
    ScopedValue text;
    // The cast is needed only because the payload field is not const; the static tag set next
    // keeps the shared text from being freed.
    text.cell.v.text = const_cast<CountedText*>(EmptyCountedText());
    text.cell.tag = kTagStaticString;
    ScopedValue copy;
    CopyValue(copy.get(), text.get());
    EXPECT_EQ(copy.cell.v.text, EmptyCountedText()) << "the empty text stays borrowed";
    EXPECT_EQ(copy.cell.tag, kTagStaticString);
    ClearValue(copy.get());
    // The shared text is still readable after the clear, and its count of 1 is just the
    // terminator.
    EXPECT_EQ(EmptyCountedText()->count, 1u);
    // Scalars carry no payload to own: a copy is the same bits.
    ScopedValue number;
    number.cell.tag = kTagReal8;
    number.cell.v.r8 = 2.5;
    CopyValue(copy.get(), number.get());
    EXPECT_EQ(copy.cell.tag, kTagReal8);
    EXPECT_EQ(copy.cell.v.r8, 2.5);
    // Expressions are never owned and never duplicated.
    ScopedValue expression;
    expression.cell.v.expression = g_emptyExpression;
    expression.cell.tag = kTagExpression;
    CopyValue(copy.get(), expression.get());
    // The copy has the same code pointer as the source, so the code is shared and no block is
    // allocated for it.
    EXPECT_EQ(copy.cell.v.expression.code, g_emptyExpression.code);
    EXPECT_EQ(static_cast<const uint32_t*>(g_emptyExpression.code)[0], 0x000000C2u);
}

TEST_F(Values, AnInlineDecimalPointsAtTheBytesOfTheCellThatHoldsIt) {
    ValueCell source = {};
    source.tag = kTagDecimalInline;
    std::memcpy(source.v.decimal.inlineBytes, kDecimalBytes, sizeof kDecimalBytes);
    // In this form the bytes pointer aims into the cell itself. A bitwise copy of the cell would
    // still point at the source's storage and dangle once the source went away, so move, copy and
    // transfer each have to aim it at the new cell's inlineBytes.
    source.v.decimal.bytes = source.v.decimal.inlineBytes;
    ValueCell moved = {};
    MoveValue(&moved, &source);
    EXPECT_EQ(moved.v.decimal.bytes, moved.v.decimal.inlineBytes);
    EXPECT_EQ(source.v.decimal.bytes, source.v.decimal.inlineBytes) << "the source keeps its bytes";
    ValueCell copy = {};
    CopyValue(&copy, &source);
    EXPECT_EQ(copy.v.decimal.bytes, copy.v.decimal.inlineBytes);
    // The digits lie inside the cell, so there is no block to free and the owned flag must stay
    // off.
    EXPECT_FALSE(copy.tag & kFlagOwned);
    ValueCell transferred = {};
    TransferValue(&transferred, &source);
    EXPECT_EQ(transferred.v.decimal.bytes, transferred.v.decimal.inlineBytes);
}

TEST_F(Values, ReferencesOwnTheirIndexPathButNeverTheTarget) {
    ScopedValue target;
    MakeArray(target.get(), {L"zero", L"one"});
    // A path of one index list holding one owned index cell (a text, to be freed with it).
    const size_t size = 4 + 4 + 2 * sizeof(ValueCell);
    auto* path = static_cast<IndexPath*>(AllocRuntimeBlock(size));
    path->listCount = 1;
    uint32_t* list = IndexPathFirstList(path);
    *list = 1;
    // The single index cell holds the integer 1, which selects "one" from the target array.
    ValueCell* index = IndexListCells(list);
    index->tag = kTagInt32;
    index->v.i32 = 1;
    // The computed size covers the cells in use and not the block: two counts of 4 bytes and one
    // cell, although room for two cells was allocated.
    EXPECT_EQ(IndexPathSize(path), 4 + 4 + sizeof(ValueCell));
    ScopedValue reference;
    reference.cell.v.reference = ReferencePayload{target.get(), path};
    // The owned flag covers the path only. The target array is still owned by its own cell and has
    // to outlive the reference.
    reference.cell.tag = kFlagOwned | kTagReference;
    ScopedValue copy;
    CopyValue(copy.get(), reference.get());
    // The copy needs a path of its own because both cells will free theirs, while the target
    // pointer is simply shared.
    EXPECT_NE(copy.cell.v.reference.path, path);
    EXPECT_EQ(copy.cell.v.reference.target, target.get());
    // Resolving follows the path to the element, borrowing it.
    ScopedValue resolved;
    CopyAndResolveValue(resolved.get(), reference.get(), kResolveIndirect);
    EXPECT_STREQ(resolved.cell.v.text->units, L"one");
    // The same pointer as in the array element shows that the resolved cell borrows, so it is
    // valid only while target keeps that element.
    EXPECT_EQ(resolved.cell.v.text, target.cell.v.array.cells[1].v.text);
    // Resolving an owned copy releases its path afterwards.
    ResolveValue(copy.get(), kResolveIndirect);
    EXPECT_STREQ(copy.cell.v.text->units, L"one");
    // The cell owned its path before. Once the path is released and the cell holds a borrowed
    // text, the flag has to be gone, or the clear would free a text the array still owns.
    EXPECT_FALSE(copy.cell.tag & kFlagOwned);
}

TEST_F(Values, AnOwnedPathIsFreedOnceWhenTheElementAccessRaises) {
    g_runtimeHooks.elementByIndexList = [](ValueCell*, uint32_t, ValueCell*, ValueCell*) -> ValueCell* {
        // RaiseError does not return, so the lambda needs no return statement although it promises
        // a pointer.
        RaiseError(kErrNotCollection);
    };
    ScopedValue target;
    target.cell.tag = kTagInt32;
    auto* path = static_cast<IndexPath*>(AllocRuntimeBlock(4 + 4 + sizeof(ValueCell)));
    path->listCount = 1;
    uint32_t* list = IndexPathFirstList(path);
    *list = 1;
    // The index is an owned string, so releasing the path must release this text as well as the
    // path's block.
    SetOwnedString(IndexListCells(list), L"key");
    ScopedValue reference;
    reference.cell.v.reference = ReferencePayload{target.get(), path};
    reference.cell.tag = kFlagOwned | kTagReference;
    EXPECT_EQ(RaisedRow([&] { ResolveValue(reference.get(), kResolveIndirect); }), 80);
    // The walk released the path: the cell must not own it any more (the scope's clear would
    // free it a second time).
    EXPECT_FALSE(reference.cell.tag & kFlagOwned);
}

TEST_F(Values, AnElementInsideAContainerTheLookupProducedIsCopiedOut) {
    // An expression container is evaluated into the scratch cell and the element answered
    // lies inside that produced array (what the lookup of expression values does).
    g_runtimeHooks.elementByIndexList = [](ValueCell* container, uint32_t count, ValueCell* indices,
                                           ValueCell* scratch) -> ValueCell* {
        if (container->type() != kTypeExpression) return TestElement(container, count, indices, scratch);
        // The produced array is owned by the scratch cell, and the pointer returned next lies
        // inside it. It is valid only until the resolver clears the scratch cell, so the element
        // has to be copied before that.
        Values::MakeArray(scratch, {L"zero", L"one"});
        return TestElement(scratch, count, indices, nullptr);
    };
    ValueCell expression = {kTagExpression, {nullptr}, {}};
    expression.v.expression = g_emptyExpression;
    OneIndexPath onePath(1);
    IndexPath* path = onePath.path();
    ScopedValue cell;
    cell.cell.v.reference = ReferencePayload{&expression, path};
    // No owned flag, because the path lies in onePath on the stack and must not be passed to the
    // block allocator's free.
    cell.cell.tag = kTagReference;
    ResolveValue(cell.get(), kResolveIndirect);
    ASSERT_EQ(cell.cell.type(), kTypeString);
    ASSERT_TRUE(cell.cell.tag & kFlagOwned) << "the produced array is gone: the element must be a copy";
    EXPECT_STREQ(cell.cell.v.text->units, L"one");
}

TEST_F(Values, AMissingElementRaises107AndTheTryFormAnswers0WithNil) {
    ScopedValue target;
    MakeArray(target.get(), {L"only"});
    // Index 5 lies outside the one-element array, so TestElement answers nullptr.
    OneIndexPath onePath(5);
    IndexPath* path = onePath.path();
    ValueCell reference = {};
    reference.v.reference = ReferencePayload{target.get(), path};
    reference.tag = kTagReference;
    ValueCell cell;
    // Resolving works in place and may leave the cell changed, so each attempt starts from a new
    // shallow copy of the reference.
    CopyValueShallow(&cell, &reference);
    EXPECT_EQ(RaisedRow([&] { ResolveValue(&cell, kResolveIndirect); }), 107);
    CopyValueShallow(&cell, &reference);
    EXPECT_EQ(TryResolveValue(&cell, kResolveIndirect), 0);
    // A failed try leaves nil in the cell and not the unresolved reference, so callers can use the
    // cell after an answer of 0.
    EXPECT_EQ(cell.tag, kTagNil);
    // Without a path the reference is its target.
    InitReferenceValue(&cell, target.get());
    EXPECT_EQ(cell.tag, 0x40A00016u);
    ResolveValue(&cell, kResolveIndirect);
    EXPECT_EQ(cell.type(), kTypeArray);
    // The array is borrowed from target; an owned flag here would have it freed twice.
    EXPECT_FALSE(cell.tag & kFlagOwned);
    // A plain integer is not an indirect value, and asking to resolve it as one raises row 67 and
    // does not leave it as it was.
    EXPECT_EQ(RaisedRow([] {
                  ValueCell number = {kTagInt32, {nullptr}, {}};
                  ResolveValue(&number, kResolveIndirect);
              }),
              67);
}

TEST_F(Values, ADefaultPropertyThatLoopsRaises32InsteadOfHanging) {
    FakeEngineObject self;
    // Member 0 serves as the default property. It answers with an owned reference to the object
    // itself, so each step yields another object to resolve and the walk would never end by
    // itself.
    self.members[0] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) { SetOwnedObject(result, &self); };
    ValueCell cell = {};
    SetOwnedObject(&cell, &self);
    EXPECT_EQ(RaisedRow([&] { ResolveValue(&cell, kResolveAll); }), 32);
    // Cleared by hand because cell is a plain ValueCell, which is then reused for the next loop.
    ClearValue(&cell);
    // A -> B -> A is a loop too.
    FakeEngineObject a;
    FakeEngineObject b;
    // Here no object answers with itself, so comparing a result only with the object just asked
    // would miss the loop.
    a.members[0] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) { SetOwnedObject(result, &b); };
    b.members[0] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) { SetOwnedObject(result, &a); };
    SetOwnedObject(&cell, &a);
    EXPECT_EQ(RaisedRow([&] { ResolveValue(&cell, kResolveAll); }), 32);
    ClearValue(&cell);
    // Each step of the loops took a reference, so counts of 1 show that all of them were released,
    // including those held when the error was raised.
    EXPECT_EQ(self.refs, 1u);
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
    // A default property that ends in a plain value resolves to it.
    FakeEngineObject holder;
    holder.members[0] = [](ArgumentFrame* frame, ValueCell* result, uint32_t flags, void*) {
        // A default property is called for its value and without arguments.
        EXPECT_EQ(frame->count, 0u);
        EXPECT_EQ(flags, kCallValue);
        result->tag = kTagInt32;
        result->v.i32 = 42;
    };
    SetOwnedObject(&cell, &holder);
    ResolveValue(&cell, kResolveAll);
    EXPECT_EQ(cell.tag, kTagInt32);
    EXPECT_EQ(cell.v.i32, 42);
    EXPECT_EQ(holder.refs, 1u) << "the owned interface is released after the call";
}

// An object value that holds no reference (a property's answer, a borrowed cell) is held while
// its default property runs: the property's own code may let the last other holder go.
TEST_F(Values, AnObjectThatHoldsNoReferenceIsHeldWhileItsDefaultPropertyRuns) {
    FakeEngineObject object;
    ULONG refsInside = 0;
    object.members[0] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
        // The count is taken inside the call: 1 for the test's own object and 1 for the hold the
        // resolver adds. It is back to 1 afterwards.
        refsInside = object.refs;
        result->tag = kTagInt32;
        result->v.i32 = 5;
    };
    ValueCell cell = {};
    // No owned flag, so the cell has no reference of its own to keep the object alive.
    cell.tag = kTagObject;
    cell.v.object = &object;
    ResolveValue(&cell, kResolveAll);
    EXPECT_EQ(cell.v.i32, 5);
    EXPECT_EQ(refsInside, 2u);
    EXPECT_EQ(object.refs, 1u);
}

TEST_F(Values, AMemberReferenceCallsItsMemberWithItsArgumentsBorrowed) {
    FakeEngineObject object;
    object.members[9] = [](ArgumentFrame* frame, ValueCell* result, uint32_t flags, void* extra) {
        EXPECT_EQ(frame->count, 2u);
        EXPECT_EQ(flags, kCallValue);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(extra), 2u);
        // Arguments keep their list order: arg(1) is the second cell, after the integer 1. The
        // frame only borrows the text, since the argument list still owns it and frees it later.
        EXPECT_STREQ(frame->arg(1)->v.text->units, L"arg");
        EXPECT_FALSE(frame->arg(1)->tag & kFlagOwned) << "stack cells borrow";
        SetOwnedString(result, L"done");
    };
    // The block is a 4-byte count followed by two cells, matching the layout of MemberArgList.
    auto* args = static_cast<MemberArgList*>(AllocRuntimeBlock(4 + 2 * sizeof(ValueCell)));
    args->count = 2;
    args->cells[0].tag = kTagInt32;
    args->cells[0].v.i32 = 1;
    SetOwnedString(&args->cells[1], L"arg");
    ValueCell cell = {};
    // The cell is tagged as owned below, so it needs its own reference. That makes 2, and the copy
    // adds the third.
    object.AddRef();
    cell.v.member = MemberRefPayload{&object, args, 9, 2};
    cell.tag = kFlagOwned | kTagMemberRef;
    ValueCell copy = {};
    CopyValue(&copy, &cell);
    EXPECT_NE(copy.v.member.args, args);
    EXPECT_EQ(object.refs, 3u);
    ClearValue(&copy);
    // The arguments are pushed on the value stack for the call. The same top afterwards shows that
    // the frame was popped, which calls further out rely on to find their own cells.
    const uint32_t top = TheValueStack()->top;
    ResolveValue(&cell, kResolveIndirect);
    EXPECT_EQ(TheValueStack()->top, top);
    // The member's result has replaced the reference in the same cell, so the argument list and
    // the object reference must have been released before this point.
    EXPECT_STREQ(cell.v.text->units, L"done");
    ClearValue(&cell);
    EXPECT_EQ(object.refs, 1u);
}

TEST_F(Values, AMemberReferenceWhoseFrameCannotGrowIsReleasedOnce) {
    FakeEngineObject object;
    object.members[9] = [](ArgumentFrame*, ValueCell*, uint32_t, void*) {};
    // One argument more than the stack has room for, so that reserving the frame must grow it.
    const uint32_t count = TheValueStack()->capacity - TheValueStack()->top + 1;
    auto* args = static_cast<MemberArgList*>(AllocRuntimeBlock(4 + count * sizeof(ValueCell)));
    args->count = count;
    // Nil cells own nothing, so only the argument block and the object reference are left to be
    // released.
    for (uint32_t i = 0; i < count; ++i) args->cells[i].tag = kTagNil;
    ScopedValue cell;
    object.AddRef();
    cell.cell.v.member = MemberRefPayload{&object, args, 9, 2};
    cell.cell.tag = kFlagOwned | kTagMemberRef;
    // Armed only after the test has made its own allocations, so the one failure hits the growth
    // of the value stack. It is set back to 0 right after the call so that later allocations work.
    FailNextRuntimeAllocations(1);
    EXPECT_THROW(ResolveValue(cell.get(), kResolveIndirect), CMemoryException*);
    FailNextRuntimeAllocations(0);
    // The failure comes while the frame is being reserved, so the member must never have run.
    EXPECT_EQ(object.calls, 0);
    EXPECT_EQ(object.refs, 1u) << "the owned reference was released";
    EXPECT_FALSE(cell.cell.tag & kFlagOwned) << "and the cell no longer owns it";
}

TEST_F(Values, ANamedObjectCopiesItselfThroughItsDuplicator) {
    FakeEngineObject original;
    FakeEngineObject duplicate;
    // Member 4 is registered for the duplicator role, so making the value owned calls that member
    // and does not just add a reference to the original.
    original.roles[kRoleDuplicator] = 4;
    original.members[4] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
        SetOwnedObject(result, &duplicate, kTagNamedObject);
    };
    TypeSpec spec = {kTypeNamedObject, 0, {0}, {0}};
    ValueCell slot = {};
    slot.link.spec = &spec;
    slot.v.object = &original;
    slot.tag = kFlagTyped | kTagNamedObject;  // a typed slot borrowing the object
    // The slot borrows original, so becoming owner means replacing the pointer with the duplicate,
    // while the type spec and the typed flag stay in place.
    MakeValueOwned(&slot);
    EXPECT_EQ(slot.v.object, &duplicate);
    EXPECT_EQ(slot.tag, kFlagOwned | kFlagTyped | kTagNamedObject) << "the slot keeps its typed flag";
    EXPECT_EQ(slot.link.spec, &spec);
    ClearValue(&slot);
    EXPECT_EQ(duplicate.refs, 1u);
    FakeEngineObject plain;
    ValueCell cell = {};
    cell.v.object = &plain;
    cell.tag = kTagNamedObject;
    // An object without a duplicator cannot be copied, which raises row 82.
    EXPECT_EQ(RaisedRow([&] { MakeValueOwned(&cell); }), 82);
}

TEST_F(Values, AssigningAVariableItsOwnValueKeepsIt) {
    ScopedValue x;
    SetOwnedString(x.get(), L"keep me");
    ValueCell source;
    CopyValueShallow(&source, x.get());  // what the executor reads for the right-hand side
    // The source borrows the very text that x owns. If the assignment released the old value
    // before securing the new one, it would copy from freed memory.
    AssignValue(x.get(), &source);
    EXPECT_STREQ(x.cell.v.text->units, L"keep me");
    EXPECT_TRUE(x.cell.tag & kFlagOwned);
    // An element of the old value assigned to the variable survives the old value's release.
    ScopedValue a;
    MakeArray(a.get(), {L"first", L"second"});
    ValueCell element;
    CopyValueShallow(&element, &a.cell.v.array.cells[1]);
    // Releasing the array also frees the text of its second element, which is the value being
    // assigned, so that text has to be duplicated before the array goes.
    AssignValue(a.get(), &element);
    ASSERT_EQ(a.cell.type(), kTypeString);
    EXPECT_STREQ(a.cell.v.text->units, L"second");
    EXPECT_TRUE(a.cell.tag & kFlagOwned);
    // An owned source is moved: no copy is made.
    ScopedValue y;
    SetOwnedString(y.get(), L"old");
    ScopedValue fresh;
    SetOwnedString(fresh.get(), L"new");
    CountedText* text = fresh.cell.v.text;
    AssignValue(y.get(), fresh.get());
    // The same pointer proves a move. With the flag gone from fresh, only y frees the text.
    EXPECT_EQ(y.cell.v.text, text);
    EXPECT_FALSE(fresh.cell.tag & kFlagOwned);
}

TEST_F(Values, TypedSlotsConvertWhatIsAssignedAndKeepTheirType) {
    // Stands in for the conversion and works in place: strings pass unchanged, other values are
    // printed from their i32 field. It expects a string spec, so the array case further down has
    // to be refused before it gets here.
    g_runtimeHooks.coerceToTypeSpec = [](ValueCell* cell, const TypeSpec* spec) {
        ASSERT_EQ(spec->code, kTypeString);
        if (cell->type() == kTypeString) return;
        wchar_t buffer[16];
        swprintf(buffer, 16, L"%d", cell->v.i32);
        SetOwnedString(cell, buffer);
    };
    TypeSpec spec = {kTypeString, 0, {0}, {0}};
    ScopedValue slot;
    InitValueForTypeSpec(slot.get(), &spec);
    EXPECT_EQ(slot.cell.tag, 0x4880000Eu);
    // A new string slot points at the shared empty text and not at null. That text is never freed,
    // so the first assignment has nothing to release.
    EXPECT_EQ(slot.cell.v.text, EmptyCountedText());
    ValueCell five = {kTagInt32, {nullptr}, {}};
    five.v.i32 = 5;
    AssignValue(slot.get(), &five);
    EXPECT_EQ(slot.cell.tag, kFlagOwned | kFlagTyped | kTagString);
    EXPECT_EQ(slot.cell.link.spec, &spec);
    EXPECT_STREQ(slot.cell.v.text->units, L"5");
    // The source is still an int32 after the first assignment, because the conversion is applied
    // to the slot's value and not to the caller's cell; only the number has to change.
    five.v.i32 = 6;
    AssignValue(slot.get(), &five);  // the old text is released
    EXPECT_STREQ(slot.cell.v.text->units, L"6");
    // An object reference assignment may only go into an object slot.
    ValueCell reference = {kTagInt32, {nullptr}, {}};
    reference.link.storeKind = kStoreObjectReference;
    // The store kind alone makes this fail with row 85: the same kind of cell was accepted above
    // as an ordinary value.
    EXPECT_EQ(RaisedRow([&] { AssignValue(slot.get(), &reference); }), 85);
    // A typed array slot takes only arrays and associative arrays.
    TypeSpec arraySpec = {kTypeArray, 0, {0}, {0}};
    ValueCell arraySlot = {};
    arraySlot.link.spec = &arraySpec;
    arraySlot.tag = kFlagTyped | kTagArray;
    EXPECT_EQ(RaisedRow([&] { AssignValue(&arraySlot, &five); }), 94);
}

// Goes through the type codes that can back a typed slot and those that cannot. The low byte of
// each tag repeats the code, except for 28, which gets the same tag as 19.
TEST_F(Values, TypedInitialisersWriteTheirTagsAndLeaveTypedSlotsAlone) {
    struct Case {
        uint8_t code;
        uint32_t tag;
    };
    const Case cases[] = {
        {2, 0x08400002}, {3, 0x08400003}, {4, 0x08400004}, {5, 0x08400005}, {6, 0x08400006},
        {7, 0x08400007}, {8, 0x08400008}, {9, 0x08C00009}, {10, 0x0800000A}, {11, 0x0800000B},
        {12, 0x0800000C}, {13, 0x0800000D}, {14, 0x4880000E}, {15, 0x4880000F}, {16, 0x48880010},
        {17, 0x48840011}, {19, 0x88800013}, {21, 0x08100015}, {28, 0x88800013},
    };
    for (const Case& c : cases) {
        TypeSpec spec = {c.code, 0, {0}, {0}};
        ValueCell cell = {kTagNil, {nullptr}, {}};
        InitValueForTypeSpec(&cell, &spec);
        EXPECT_EQ(cell.tag, c.tag) << int(c.code);
        EXPECT_EQ(cell.link.spec, &spec);
        // An empty object slot points at the shared nothing object, so it holds a usable pointer
        // and not null.
        if (c.code == kTypeObject) EXPECT_EQ(cell.v.object, NothingObject());
        // Already typed: nothing changes.
        TypeSpec other = {kTypeInt32, 0, {0}, {0}};
        const ValueCell before = cell;
        InitValueForTypeSpec(&cell, &other);
        // Comparing the whole cell also covers the spec pointer, so initialising a slot again with
        // another type cannot retype it.
        EXPECT_EQ(std::memcmp(&cell, &before, sizeof cell), 0);
    }
    // These codes have no typed slot form and raise row 67.
    for (uint8_t code : {0, 1, 22, 23, 24, 25, 26, 27, 29, 31}) {
        TypeSpec spec = {code, 0, {0}, {0}};
        ValueCell cell = {kTagNil, {nullptr}, {}};
        EXPECT_EQ(RaisedRow([&] { InitValueForTypeSpec(&cell, &spec); }), 67) << int(code);
    }
}

TEST_F(Values, DateAndTimeSettersCheckTheirFields) {
    ValueCell cell = {};
    EXPECT_EQ(RaisedRow([&] { SetDateValue(&cell, 2024, 13, 1); }), 208);
    // The tag is written even when the date is refused, and the fields are zeroed, so the cell
    // holds an empty date and not a half-filled one.
    EXPECT_EQ(cell.tag, kTagDate);
    EXPECT_EQ(cell.v.date.day + cell.v.date.month + cell.v.date.year, 0);
    SetDateValue(&cell, 9999, 12, 31);
    EXPECT_EQ(cell.v.date.year, 9999);
    EXPECT_EQ(RaisedRow([&] { SetTimeValue(&cell, 25, 1, 1, 0); }), 209);
    // The upper limits are inclusive: hour 24, minute 60 and second 60 pass, while hour 25 was
    // refused above.
    SetTimeValue(&cell, 24, 60, 60, 99);
    EXPECT_EQ(cell.v.time.hour1, 24);
    // The date is checked first and only its half is cleared.
    cell.v.dateTime.time = TimePart{1, 2, 3, 4};
    EXPECT_EQ(RaisedRow([&] { SetDateTimeValue(&cell, 2000, 1, 32, 1, 1, 1, 0); }), 208);
    // hour1 is the last field of TimePart, so {1, 2, 3, 4} sets it to 4. It keeps that value
    // because the bad day 32 stops the call before the time is touched.
    EXPECT_EQ(cell.v.dateTime.time.hour1, 4);
    DateTimePart payload = {{1, 1, 1, 1}, {1, 1, 2000}};
    // The checked form reports by its return value and g_dateStatus and raises nothing. Minute 61
    // is refused and the date is zeroed too, although the date itself was valid.
    EXPECT_EQ(SetDateTimeFieldsChecked(&payload, 2000, 1, 1, 1, 61, 1, 0), -1);
    EXPECT_EQ(g_dateStatus, 9);
    EXPECT_EQ(payload.date.year, 0);
    EXPECT_EQ(SetDateTimeFieldsChecked(&payload, 2000, 2, 3, 4, 5, 6, 7), 0);
    EXPECT_EQ(payload.time.hundredths, 7);
}

TEST_F(Values, NarrowIntegersAreCheckedAgainstTheirRange) {
    ValueCell cell = {kTagInt32, {nullptr}, {}};
    // 128 is one above the int8 maximum of 127, while -128 is still in range. The int16 checks
    // below use the same edges, 32768 and -32768.
    cell.v.i32 = 128;
    EXPECT_EQ(RaisedRow([&] { ValueToInt8(&cell); }), 55);
    cell.v.i32 = -128;
    EXPECT_EQ(ValueToInt8(&cell), -128);
    cell.v.i32 = 32768;
    EXPECT_EQ(RaisedRow([&] { ValueToInt16(&cell); }), 55);
    cell.v.i32 = -32768;
    EXPECT_EQ(ValueToInt16(&cell), -32768);
}

TEST_F(Values, TypeNamesAndTagTemplates) {
    EXPECT_STREQ(ValueTypeName(3)->units, L"integer(1)");
    EXPECT_STREQ(ValueTypeName(19)->units, L"associative-array");
    EXPECT_STREQ(ValueTypeName(28)->units, L"associative-array");
    // A count of 1 is only the terminator, so these codes have an empty name and still return a
    // readable text.
    EXPECT_EQ(ValueTypeName(24)->count, 1u);
    EXPECT_EQ(ValueTypeName(30)->count, 1u);
    EXPECT_EQ(ValueTagTemplate(24), 0x00A00018u);
    EXPECT_EQ(ValueTagTemplate(9), 0x00C00009u);
    EXPECT_EQ(g_nilCell.tag, 0x00400001u);
}

TEST_F(Values, StructuresAndAssociativeArraysGoThroughTheirOwnCopyAndRelease) {
    FakeEngineObject structure;
    FakeEngineObject duplicate;
    // The hook is a lambda without captures, so it reaches the local duplicate through a static
    // pointer that is set anew on each run.
    static FakeEngineObject* s_duplicate = nullptr;
    s_duplicate = &duplicate;
    g_runtimeHooks.duplicateStructure = [](EngineObjectInterface*) -> EngineObjectInterface* {
        // The reference added here passes to the copied cell, which releases it when cleared;
        // without it the count would end below 1.
        s_duplicate->AddRef();
        return s_duplicate;
    };
    ScopedValue value;
    SetOwnedObject(value.get(), &structure, kTagStructure);
    ScopedValue copy;
    CopyValue(copy.get(), value.get());
    // The copy holds what the hook returned, so the structure was duplicated and not shared by
    // counting a reference to the original.
    EXPECT_EQ(copy.cell.v.structure, &duplicate);
    ClearValue(copy.get());
    ClearValue(value.get());
    EXPECT_EQ(structure.refs, 1u);
    EXPECT_EQ(duplicate.refs, 1u);
    g_assocClears = g_assocCopies = 0;
    ValueCell assoc = {};
    InitAssocArrayValue(&assoc);
    EXPECT_EQ(assoc.tag, 0x80800013u);
    ValueCell assocCopy = {};
    CopyValue(&assocCopy, &assoc);
    ClearValue(&assocCopy);
    ClearValue(&assoc);
    ClearValue(&assoc);  // no longer owned: released once only
    EXPECT_EQ(g_assocCopies, 1);
    // Two clears for three calls: one for the copy and one for the original. The first clear takes
    // the owned flag away, so the repeated call does nothing.
    EXPECT_EQ(g_assocClears, 2);
}
