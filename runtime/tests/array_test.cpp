// Arrays: shapes, element addresses, reshaping, element stores, typed assignment, sorting.
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/error.h"
#include "runtime_test_support.h"

namespace {

// Runs f(arg) and gives back the innerCode of the CTvmException it throws, or 0 when it returns
// normally, so a call that wrongly succeeds shows up as row 0. f is a plain function pointer,
// which only a lambda without captures converts to; tests that need several operands pack their
// addresses into a local struct and pass it through arg.
uint32_t RowOf(void (*f)(void*), void* arg) {
    try {
        f(arg);
    } catch (CTvmException* e) {
        // The row is copied out first, so nothing is read from the exception once the pending
        // error has been cleared.
        const uint32_t row = e->m_record.innerCode;
        ClearPendingError();
        return row;
    }
    return 0;
}

// An owned untyped array value of the given dimensions.
struct ArrayValue {
    ScopedValue v;
    explicit ArrayValue(std::vector<DimensionPair> dims) {
        // The null element spec is what makes the array untyped. The spec is freed straight after
        // InitArrayValue, while a.p()->spec is still read by later tests, so the array does not
        // depend on this block.
        TypeSpec* spec = NewArrayTypeSpec(static_cast<uint32_t>(dims.size()), dims.data(), nullptr);
        InitArrayValue(v.get(), spec);
        FreeRuntimeBlock(spec);
    }
    ArrayPayload* p() { return &v.cell.v.array; }
    // Looks the cell up through the payload at each call, so it stays right after a redim has
    // moved the block, which a saved ValueCell pointer does not. The offset is linear from 0,
    // whatever the lower bounds, and must be below count.
    ValueCell* at(uint32_t i) { return &p()->cells[i]; }
};

void SetInt(ValueCell* c, int32_t v) {
    // The old value has to be released while the tag still says what it is; writing the new tag
    // first would lose an owned text.
    ClearValue(c);
    c->tag = kTagInt32;
    c->v.i32 = v;
}
void SetText(ValueCell* c, const wchar_t* s) {
    ClearValue(c);
    // The tag makes the cell the owner of the freshly made text, so clearing the cell later frees
    // it.
    c->tag = kTagOwnedString;
    c->v.text = CountedTextFromWide(s);
}
ValueCell IntCell(int32_t v) {
    ValueCell c{};
    c.tag = kTagInt32;
    c.v.i32 = v;
    return c;
}

TEST(Array, ElementsAreRowMajorWithLowerBounds) {
    ArrayValue a({{3, 1}, {2, 0}});
    EXPECT_EQ(a.p()->count, 6u);
    // The shape is 3 by 2 with lower bounds 1 and 0, so (2, 1) lies at (2 - 1) * 2 + (1 - 0) = 3.
    const int32_t at21[] = {2, 1};
    EXPECT_EQ(ArrayElementAddress(a.p(), 2, at21), a.at(3));
    // The first index runs from 1 to 3, so 4 has no element. The check after it passes one index
    // for two dimensions, which also gives null rather than an address.
    const int32_t outside[] = {4, 0};
    EXPECT_EQ(ArrayElementAddress(a.p(), 2, outside), nullptr);
    EXPECT_EQ(ArrayElementAddress(a.p(), 1, at21), nullptr);
    ScopedValue list;
    // The way back from offset 3: 3 / 2 = 1 plus lower bound 1 gives 2, and 3 % 2 = 1 plus lower
    // bound 0 gives 1.
    IndexListFromOffset(list.get(), a.p()->spec, 3);
    EXPECT_EQ(list.cell.v.array.cells[0].v.i32, 2);
    EXPECT_EQ(list.cell.v.array.cells[1].v.i32, 1);
}

TEST(Array, ShapesThatCannotFitInMemoryAreRow61) {
    // 65536 * 65536 is 2^32 elements, one more than a uint32_t can hold; a count multiplied in 32
    // bits would wrap to 0 and pass for a tiny array.
    const DimensionPair dims[] = {{65536, 0}, {65536, 0}};
    TypeSpec* spec = NewArrayTypeSpec(2, dims, nullptr);
    EXPECT_EQ(RowOf([](void* s) {
                  ArrayPayload p;
                  CreateArrayPayload(&p, static_cast<TypeSpec*>(s));
              }, spec),
              61u);
    FreeRuntimeBlock(spec);
}

struct RedimCase {
    std::vector<DimensionPair> to;
    // What RedimArrayPayload returns. In the cases below 3 goes with an unchanged shape, 2 with a
    // shape that still holds every old element, -1 with one that shares no index with the old, and
    // 0 and 1 with shapes that lose some of the elements.
    int verdict;
    std::vector<int32_t> expected;  // the elements afterwards (-1 nil)
};

// A shape of many dimensions, all of count 1 but the last ones.
std::vector<DimensionPair> Deep(std::vector<DimensionPair> last) {
    // The leading dimensions have one index each, so they add nothing to the element count or to
    // an element's offset; the result has 40000 dimensions in total, the given ones at the end.
    std::vector<DimensionPair> dims(40000 - last.size(), DimensionPair{1, 0});
    dims.insert(dims.end(), last.begin(), last.end());
    return dims;
}

TEST(Array, RedimKeepsTheElementsBothShapesHave) {
    // Each case starts from ten elements at indices 0 to 9, each holding its own index. Elements
    // are matched by index, not by offset: to {12, -2}, index 0 moves to offset 0 - (-2) = 2. When
    // dimensions are added in front, the old elements land in the first row: in 2 by 4, indices 0
    // to 3 fill row 0, row 1 is nil, and 4 to 9 are dropped.
    const RedimCase cases[] = {
        {{{20, 0}}, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {{{5, 5}}, 1, {5, 6, 7, 8, 9}},
        {{{10, 20}}, -1, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        {{{12, -2}}, 2, {-1, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {{{4, 8}}, 1, {8, 9, -1, -1}},
        {{{2, 0}, {4, 0}}, 0, {0, 1, 2, 3, -1, -1, -1, -1}},
        {{{10, 0}}, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {{{2, 0}, {10, 0}}, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
        // Tens of thousands of dimensions, shrunk in place and moved to a new block.
        {Deep({{5, 5}}), 1, {5, 6, 7, 8, 9}},
        {Deep({{2, 0}, {4, 0}}), 0, {0, 1, 2, 3, -1, -1, -1, -1}},
    };
    for (const RedimCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        ArrayValue a({{10, 0}});
        for (int i = 0; i < 10; ++i) SetInt(a.at(i), i);
        TypeSpec* spec = NewArrayTypeSpec(static_cast<uint32_t>(c.to.size()), c.to.data(), nullptr);
        EXPECT_EQ(RedimArrayPayload(a.p(), spec), c.verdict);
        FreeRuntimeBlock(spec);
        // Fatal on purpose: with a wrong count the loop below could read past the cells.
        ASSERT_EQ(a.p()->count, c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            // The whole tag is compared, so a new cell must be nil with no flag bits left on it.
            if (c.expected[i] < 0) EXPECT_EQ(a.at(i)->tag, uint32_t(kTagNil)) << i;
            else EXPECT_EQ(a.at(i)->v.i32, c.expected[i]) << i;
        }
    }
}

TEST(Array, RedimLeavesNoCellSharingAPayloadAndRepointsInlineDecimals) {
    ArrayValue a({{5, 0}});
    for (int i = 0; i < 4; ++i) SetText(a.at(i), L"text");
    // An inline decimal: its pointer must follow the cell when the block moves.
    ValueCell* d = a.at(4);
    // The decimal's digits pointer is aimed into its own cell, so a bytewise move of the cell
    // would leave it pointing into the old block.
    d->tag = kTagDecimalInline;
    const uint8_t bytes[] = {0, 1, 7};
    std::memcpy(d->v.decimal.inlineBytes, bytes, 3);
    d->v.decimal.bytes = d->v.decimal.inlineBytes;
    const DimensionPair bigger{4000, -2};  // grows in place (the block moves), shifts up by 2
    TypeSpec* spec = NewArrayTypeSpec(1, &bigger, nullptr);
    // Index 0 is now at offset 2, so the texts go from offsets 0 to 3 to offsets 2 to 5 and the
    // decimal from 4 to 6. The pointer d belongs to the old block and is not used after this call.
    EXPECT_EQ(RedimArrayPayload(a.p(), spec), 2);
    FreeRuntimeBlock(spec);
    EXPECT_EQ(a.at(0)->tag, uint32_t(kTagNil));  // vacated cells hold nothing
    EXPECT_EQ(a.at(1)->tag, uint32_t(kTagNil));
    for (int i = 2; i < 6; ++i) EXPECT_EQ(a.at(i)->tag, uint32_t(kTagOwnedString));
    EXPECT_EQ(a.at(6)->v.decimal.bytes, a.at(6)->v.decimal.inlineBytes);
    EXPECT_EQ(a.at(6)->v.decimal.bytes[2], 7);
    // Releasing the array frees each text once (a shared one would be freed twice).
}

// Grown or shrunk at the upper end of its only dimension, an array keeps its elements where
// they are: typed ones stay linked to the element TypeSpec the array holds now, and an inline
// decimal follows its cell when the block moves.
TEST(Array, RedimAtTheEndKeepsTypedElementsLinkedAndInlineDecimalsInTheirCells) {
    TypeSpec element{};
    element.code = kTypeInt32;
    const DimensionPair five{5, 1};
    TypeSpec* typedSpec = NewArrayTypeSpec(1, &five, &element);
    ScopedValue typed;
    InitArrayValue(typed.get(), typedSpec);
    FreeRuntimeBlock(typedSpec);
    ArrayPayload* t = &typed.cell.v.array;
    // The elements hold 10 to 14 and are reached through ArrayElementAt, the typed way in; the
    // checks below read the cells directly to see the flag and link stored in them.
    for (uint32_t i = 0; i < 5; ++i) ArrayElementAt(t, i)->v.i32 = int32_t(10 + i);
    ArrayValue a({{5, 0}});
    ValueCell* d = a.at(4);
    d->tag = kTagDecimalInline;
    const uint8_t bytes[] = {0, 1, 7};
    std::memcpy(d->v.decimal.inlineBytes, bytes, 3);
    d->v.decimal.bytes = d->v.decimal.inlineBytes;
    // The steps run on the same array, each from the shape the previous one left: 5, 4000, 4001,
    // 3, then 6 elements. After the cut to 3 just the first three values survive, which is why the
    // loop checks no more than those.
    const struct {
        DimensionPair to;
        int verdict;
    } steps[] = {{{4000, 1}, 2}, {{4001, 1}, 2}, {{3, 1}, 1}, {{6, 1}, 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "to " << step.to.count);
        // The requested spec names no element type, yet the kept cells must still be typed and
        // link to the element spec inside the array's current spec. A link to the replaced spec
        // would fail the pointer comparison.
        TypeSpec* spec = NewArrayTypeSpec(1, &step.to, nullptr);
        EXPECT_EQ(RedimArrayPayload(t, spec), step.verdict);
        FreeRuntimeBlock(spec);
        ASSERT_EQ(t->count, step.to.count);
        EXPECT_EQ(ArraySpecPairs(t->spec)[0].count, step.to.count);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(t->cells[i].tag & kFlagTyped, kFlagTyped) << i;
            EXPECT_EQ(t->cells[i].link.spec, ArrayElementSpec(t->spec)) << i;
            EXPECT_EQ(t->cells[i].v.i32, int32_t(10 + i)) << i;
        }
        // An added cell is plain nil, without the typed flag. In the last step this is offset 5,
        // which held a cell in the larger shapes, so nothing from before the shrink may reappear
        // there.
        if (t->count > 5) EXPECT_EQ(t->cells[t->count - 1].tag, uint32_t(kTagNil));
    }
    // The lower bound stays 0, so the decimal remains at offset 4; its address still changes with
    // the block and its pointer must be aimed again.
    const DimensionPair bigger{4000, 0};  // the block moves
    TypeSpec* spec = NewArrayTypeSpec(1, &bigger, nullptr);
    EXPECT_EQ(RedimArrayPayload(a.p(), spec), 2);
    FreeRuntimeBlock(spec);
    EXPECT_EQ(a.at(4)->v.decimal.bytes, a.at(4)->v.decimal.inlineBytes);
    EXPECT_EQ(a.at(4)->v.decimal.bytes[2], 7);
}

TEST(Array, SettingAnElementToItselfKeepsItsValue) {
    ArrayValue a({{3, 1}});
    SetText(a.at(0), L"keep me");
    const ValueCell index = IntCell(1);
    // The source is the destination cell itself: with lower bound 1, index 1 is offset 0. A store
    // that released the old value before copying the new one would read freed text here.
    SetElementByIndices(a.v.get(), 1, &index, a.at(0));
    ASSERT_EQ(a.at(0)->type(), kTypeString);
    EXPECT_STREQ(a.at(0)->v.text->units, L"keep me");
    // The indices run from 1 to 3, so 4 is refused with row 107.
    const ValueCell outside = IntCell(4);
    struct Args { ArrayValue* a; const ValueCell* i; } args{&a, &outside};
    EXPECT_EQ(RowOf([](void* p) {
                  auto* x = static_cast<Args*>(p);
                  ValueCell five = IntCell(5);
                  SetElementByIndices(x->a->v.get(), 1, x->i, &five);
              }, &args),
              107u);
}

TEST(Array, StoringThroughKeysIntoNilMakesNestedAssociativeArrays) {
    ScopedValue v;
    ValueCell keys[2] = {IntCell(1), {}};
    keys[1].tag = kTagStaticString;
    static const StaticCountedText kX(L"x");
    keys[1].v.text = const_cast<CountedText*>(kX.get());
    const ValueCell five = IntCell(5);
    // v starts as nil, and the store itself turns it into an associative array.
    SetElementByIndices(v.get(), 1, &keys[0], &five);  // a[1] = 5
    ASSERT_EQ(v.cell.type(), kTypeAssocArray);
    ScopedValue w;
    ValueCell* inner = AssocFindOrInsertIntKey(&w.cell.v.assoc, 0);
    (void)inner;
    ClearValue(w.get());
    InitAssocArrayValue(w.get());
    // a[1]["x"] = 5 as a two-level path
    ValueCell* level = AssocFindOrInsertIntKey(&w.cell.v.assoc, 1);
    // level is the cell just inserted for key 1. Storing through a text key makes that cell an
    // associative array in its turn.
    SetElementByIndices(level, 1, &keys[1], &five);
    ASSERT_EQ(level->type(), kTypeAssocArray);
    EXPECT_EQ(AssocFindTextKey(&level->v.assoc, kX.get())->value.v.i32, 5);
    ScopedValue out;
    // Both keys in one call walk the two levels: 1 finds the nested array and "x" finds the 5 in
    // it.
    GetElementByIndices(w.get(), 2, keys, out.get());
    EXPECT_EQ(out.cell.v.i32, 5);
}

// An owned reference to target through the given index lists (each index a plain cell).
void SetPathReference(ValueCell* reference, ValueCell* target, const std::vector<std::vector<ValueCell>>& lists) {
    // The path is one block: 4 bytes for the number of lists, then for each list a 4-byte cell
    // count followed by its cells. Three lists of one cell take 4 + 3 * (4 + sizeof(ValueCell))
    // bytes.
    size_t size = 4;
    for (const auto& l : lists) size += 4 + l.size() * sizeof(ValueCell);
    auto* path = static_cast<IndexPath*>(AllocRuntimeBlock(size));
    path->listCount = static_cast<uint32_t>(lists.size());
    uint32_t* list = IndexPathFirstList(path);
    for (const auto& l : lists) {
        *list = static_cast<uint32_t>(l.size());
        // The cells are copied as raw bytes, so an owned value would end up with two owners.
        // Callers pass integers and static texts, which own nothing.
        std::memcpy(IndexListCells(list), l.data(), l.size() * sizeof(ValueCell));
        // The step to the next list depends on the length of this one, so the count must be
        // written before it.
        list = IndexPathNextList(list);
    }
    // The owned flag passes the path block to the reference; the tests never free the path
    // themselves, they let the ScopedValue clear it.
    reference->tag = uint32_t(kTagReference) | kFlagOwned;
    reference->v.reference.target = target;
    reference->v.reference.path = path;
}

ValueCell KeyCell(const CountedText* text) {
    ValueCell c{};
    // The static tag means the cell does not own the text, so clearing it frees nothing and the
    // text must outlive the cell. The tests use function-local statics for that.
    c.tag = kTagStaticString;
    c.v.text = const_cast<CountedText*>(text);
    return c;
}

class ArrayStore : public RuntimeTest {};

TEST_F(ArrayStore, AReferenceOnALongerPathIsFollowedNotResolvedInPlace) {
    // v(1) refers to w; v(1)["x"]["k"] = 5 goes into w and leaves v(1) a reference.
    static const StaticCountedText kX(L"x"), kK(L"k");
    ScopedValue w;
    InitAssocArrayValue(w.get());
    {
        // v and the reference live in an inner block, so they are gone when w is checked: what is
        // found there was really stored in w.
        ArrayValue v({{2, 1}});
        ValueCell* first = v.at(0);
        // No owned flag and no path: this cell stands for the whole of w and does not own it.
        first->tag = kTagReference;
        first->v.reference.target = w.get();
        first->v.reference.path = nullptr;
        ScopedValue reference;
        // Three lists of one index each: 1 selects offset 0 of v, the cell that refers to w, and
        // "x" and "k" then have to be looked up, and created, in w.
        SetPathReference(reference.get(), v.v.get(), {{IntCell(1)}, {KeyCell(kX.get())}, {KeyCell(kK.get())}});
        ValueCell five = IntCell(5);
        // The store is picked from a table by the type of the destination cell, here a reference.
        // The check after it makes sure v(1) was not overwritten by an associative array of its
        // own.
        g_elementStore[kTypeReference](reference.get(), &five);
        ASSERT_EQ(first->type(), kTypeReference);
        EXPECT_EQ(first->v.reference.target, w.get());
    }
    AssocElement* x = AssocFindTextKey(&w.cell.v.assoc, kX.get());
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->value.type(), kTypeAssocArray);
    AssocElement* k = AssocFindTextKey(&x->value.v.assoc, kK.get());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->value.v.i32, 5);
}

TEST_F(ArrayStore, AnObjectOnALongerPathIsWalkedByItsItemMember) {
    // o[1][2] = 5: o.ITEM(1) is fetched, and the store is the ITEM put of what it answered.
    FakeEngineObject outer, inner;
    uint32_t outerFlags = 0, innerFlags = 0;
    int32_t outerIndex = 0, innerIndex = 0, stored = 0;
    // A role maps to a member number, and that number to the handler called. The two objects use
    // different numbers, 7 and 9, so using one object's number on the other would not find its
    // handler.
    outer.roles[kRoleItem] = 7;
    outer.members[7] = [&](ArgumentFrame* frame, ValueCell* result, uint32_t flags, void*) {
        outerFlags = flags;
        outerIndex = frame->arg(0)->v.i32;
        SetOwnedObject(result, &inner);
    };
    inner.roles[kRoleItem] = 9;
    inner.members[9] = [&](ArgumentFrame* frame, ValueCell*, uint32_t flags, void*) {
        innerFlags = flags;
        innerIndex = frame->arg(0)->v.i32;
        // In a put the frame carries the index first and the value to store after it.
        stored = frame->arg(1)->v.i32;
    };
    {
        ScopedValue o;
        SetOwnedObject(o.get(), &outer);
        ScopedValue reference;
        SetPathReference(reference.get(), o.get(), {{IntCell(1)}, {IntCell(2)}});
        ValueCell five = IntCell(5);
        g_elementStore[kTypeReference](reference.get(), &five);
    }
    EXPECT_EQ(outerFlags, uint32_t(kCallValue));
    EXPECT_EQ(outerIndex, 1);
    EXPECT_EQ(innerFlags, uint32_t(kCallPut));
    EXPECT_EQ(innerIndex, 2);
    EXPECT_EQ(stored, 5);
    // o and the reference are gone by now, so a count above 1 would mean the walk kept a
    // reference, for instance to the inner object it fetched on the way.
    EXPECT_EQ(outer.refs, 1u);
    EXPECT_EQ(inner.refs, 1u);
}

// A typed array of strings (1 to 3) holding "c", "a", "b", each element typed.
struct TypedTexts {
    ScopedValue v;
    TypedTexts() {
        const DimensionPair dims{3, 1};
        const TypeSpec element{kTypeString, 0, {0}, {0}};
        TypeSpec* spec = NewArrayTypeSpec(1, &dims, &element);
        InitArrayValue(v.get(), spec);
        FreeRuntimeBlock(spec);
        // The texts are first set in an untyped array of the same shape and then assigned across,
        // so the typed cells are filled by the runtime's own conversion.
        ArrayValue source({{3, 1}});
        const wchar_t* texts[] = {L"c", L"a", L"b"};
        for (int i = 0; i < 3; ++i) SetText(source.at(i), texts[i]);
        AssignArrayToTyped(v.get(), source.v.get());
    }
    // The element at a linear offset as a typed access sees it.
    const wchar_t* text(uint32_t offset) {
        ValueCell* e = ArrayElementAt(&v.cell.v.array, offset);
        // These are EXPECTs because a fatal gtest assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(e->type(), kTypeString);
        EXPECT_NE(e->tag & kFlagTyped, 0u);
        return e->v.text->units;
    }
};

TEST_F(ArrayStore, SortingATypedArrayKeepsItsElementsTyped) {
    // Stands in for the call of a comparison routine: the result is negative, zero or positive as
    // l sorts before, with or after r. The hook is global, so the test puts it back to null after
    // sorting.
    g_sortComparisonCaller = [](ValueCell*, const ValueCell* l, const ValueCell* r) {
        return static_cast<int32_t>(std::wcscmp(l->v.text->units, r->v.text->units));
    };
    TypedTexts a;
    ScopedValue comparison;
    SortArrayValue(a.v.get(), comparison.get(), false);
    g_sortComparisonCaller = nullptr;
    EXPECT_STREQ(a.text(0), L"a");
    EXPECT_STREQ(a.text(1), L"b");
    EXPECT_STREQ(a.text(2), L"c");
}

TEST_F(ArrayStore, AnElementStoredByIndicesIntoATypedArrayTakesTheElementType) {
    TypedTexts a;
    const ValueCell index = IntCell(2);
    const ValueCell seven = IntCell(7);
    // Index 2 is offset 1. The integer 7 must arrive there as the text "7", since the array's
    // element type decides and not the type of the value stored.
    SetElementByIndices(a.v.get(), 1, &index, &seven);
    EXPECT_STREQ(a.text(1), L"7");
    EXPECT_STREQ(a.text(0), L"c");
}

TEST(Array, AssociativeArrayIntoATypedArray) {
    const DimensionPair dims{3, 1};
    const TypeSpec element{kTypeInt32, 0, {0}, {0}};
    TypeSpec* spec = NewArrayTypeSpec(1, &dims, &element);
    ScopedValue typed;
    InitArrayValue(typed.get(), spec);
    FreeRuntimeBlock(spec);
    ScopedValue assoc;
    InitAssocArrayValue(assoc.get());
    for (int k = 1; k <= 3; ++k) {
        ValueCell* c = AssocFindOrInsertIntKey(&assoc.cell.v.assoc, k);
        c->tag = kTagReal8;
        // The values are 1.4, 2.4 and 3.4, and converting them to Int32 gives 1, 2 and 3. Key k
        // goes to index k, which is offset k - 1 with the lower bound of 1.
        c->v.r8 = k + 0.4;
    }
    AssignAssocToTyped(typed.get(), assoc.get());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(typed.cell.v.array.cells[i].type(), kTypeInt32);
        EXPECT_EQ(typed.cell.v.array.cells[i].v.i32, i + 1);
    }
    // Key 4 has no element in an array that runs from 1 to 3, so the same assignment now ends in
    // row 107.
    AssocFindOrInsertIntKey(&assoc.cell.v.assoc, 4);
    struct Args { ValueCell* t; ValueCell* a; } args{typed.get(), assoc.get()};
    EXPECT_EQ(RowOf([](void* p) {
                  auto* x = static_cast<Args*>(p);
                  AssignAssocToTyped(x->t, x->a);
              }, &args),
              107u);
}

TEST(Array, ArrayIntoATypedArrayConvertsEachElement) {
    const DimensionPair dims{2, 1};
    const TypeSpec element{kTypeInt16, 0, {0}, {0}};
    TypeSpec* spec = NewArrayTypeSpec(1, &dims, &element);
    ScopedValue typed;
    InitArrayValue(typed.get(), spec);
    FreeRuntimeBlock(spec);
    ArrayValue source({{2, 1}});
    source.at(0)->tag = kTagReal8;
    // 1.6 becomes 2, so the conversion rounds and does not cut off; the text "7" is parsed to the
    // number 7.
    source.at(0)->v.r8 = 1.6;
    SetText(source.at(1), L"7");
    AssignArrayToTyped(typed.get(), source.v.get());
    EXPECT_EQ(typed.cell.v.array.cells[0].type(), kTypeInt16);
    EXPECT_EQ(typed.cell.v.array.cells[0].v.i16, 2);
    EXPECT_EQ(typed.cell.v.array.cells[1].v.i16, 7);
    // 70000 is beyond the Int16 maximum of 32767, so the conversion fails with row 55.
    SetInt(source.at(1), 70000);
    struct Args { ValueCell* t; ValueCell* s; } args{typed.get(), source.v.get()};
    EXPECT_EQ(RowOf([](void* p) {
                  auto* x = static_cast<Args*>(p);
                  AssignArrayToTyped(x->t, x->s);
              }, &args),
              55u);
    EXPECT_EQ(typed.cell.v.array.cells[1].v.i16, 7);  // a refused element changes nothing
    // Three elements do not match the two of the typed array, which is row 75. args is reused with
    // just its source replaced.
    ArrayValue other({{3, 1}});
    args.s = other.v.get();
    EXPECT_EQ(RowOf([](void* p) {
                  auto* x = static_cast<Args*>(p);
                  AssignArrayToTyped(x->t, x->s);
              }, &args),
              75u);
}

TEST(Array, SortsWithTheComparisonInBothDirections) {
    // Subtraction serves as the comparison because the values are small; with operands far apart
    // it could overflow.
    g_sortComparisonCaller = [](ValueCell*, const ValueCell* l, const ValueCell* r) { return l->v.i32 - r->v.i32; };
    for (bool descending : {false, true}) {
        ArrayValue a({{5, 0}});
        // The 1 appears twice, so the sort must cope with a comparison result of 0 and keep both.
        const int values[] = {3, 1, 4, 1, 5};
        for (int i = 0; i < 5; ++i) SetInt(a.at(i), values[i]);
        ScopedValue comparison;
        SortArrayValue(a.v.get(), comparison.get(), descending);
        const int up[] = {1, 1, 3, 4, 5};
        // Descending order is the same table read backwards: i = 0 expects up[4] = 5.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(a.at(i)->v.i32, descending ? up[4 - i] : up[i]);
    }
    g_sortComparisonCaller = nullptr;
}

// Sorting an associative array numbers its elements again in chain order: afterwards each
// number reads the value at that place of the sorted order, through the index as well.
TEST(Array, SortedAssociativeArrayReadsByItsNewNumbers) {
    g_sortComparisonCaller = [](ValueCell*, const ValueCell* l, const ValueCell* r) { return l->v.i32 - r->v.i32; };
    ScopedValue v;
    InitAssocArrayValue(v.get());
    AssocArrayPayload* a = &v.cell.v.assoc;
    // Text keys whose hashes order the index differently from the chain.
    const wchar_t* keys[] = {L"pear", L"apple", L"fig", L"kiwi", L"date"};
    const int values[] = {40, 10, 30, 50, 20};
    for (int i = 0; i < 5; ++i) {
        CountedText* key = CountedTextFromWide(keys[i]);
        SetInt(AssocFindOrInsertTextKey(a, key), values[i]);
        FreeCountedText(key);
    }
    ScopedValue comparison;
    SortArrayValue(v.get(), comparison.get(), false);
    ASSERT_EQ(a->count, 5u);
    // The first number is read from the chain and not assumed; what counts is that the numbers run
    // on from it without gaps.
    const int32_t base = a->first->key;
    int place = 0;
    for (const AssocElement* e = a->first; e; e = e->next, ++place) {
        EXPECT_FALSE(e->hasTextKey());
        EXPECT_EQ(e->key, base + place);
    }
    for (int i = 0; i < 5; ++i) {
        // This lookup goes by key and not along the chain, so it fails if the index was left in
        // the order of the old text hashes. The sorted values are 10 to 50, so place 2 must hold
        // 10 * 3 = 30.
        const AssocElement* found = AssocFindIntKey(a, base + i);
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(found->value.v.i32, 10 * (i + 1)) << i;
    }
    g_sortComparisonCaller = nullptr;
}

}  // namespace
