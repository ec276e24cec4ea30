// Associative arrays: insertion order, the sorted index, normalised text keys, removal, copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/assoc.h"
#include "runtime/error.h"
#include "runtime/heap.h"

namespace {

struct ScopedText {
    CountedText* t;
    explicit ScopedText(const wchar_t* s) : t(CountedTextFromWide(s)) {}
    ~ScopedText() { FreeCountedText(t); }
};

void SetText(ValueCell* c, const wchar_t* s) {
    ClearValue(c);
    c->tag = kTagOwnedString;
    c->v.text = CountedTextFromWide(s);
}

void SetInt(ValueCell* c, int32_t v) {
    ClearValue(c);
    c->tag = kTagInt32;
    c->v.i32 = v;
}

std::vector<std::wstring> ChainKeys(const AssocArrayPayload& a) {
    std::vector<std::wstring> keys;
    for (const AssocElement* e = a.first; e; e = e->next)
        keys.push_back(e->hasTextKey() ? std::wstring(e->keyText()->units) : std::to_wstring(e->key));
    return keys;
}

TEST(AssocArray, KeepsInsertionOrderAndSortsTheIndexByNumberFirst) {
    ScopedValue v;
    InitAssocArrayValue(v.get());
    AssocArrayPayload* a = &v.cell.v.assoc;
    ScopedText b(L"B"), one(L"1");
    AssocFindOrInsertIntKey(a, 5);
    AssocFindOrInsertTextKey(a, b.t);  // NameHash 0x42 + 1
    AssocFindOrInsertIntKey(a, -7);
    AssocFindOrInsertTextKey(a, one.t);  // the text "1" is not the integer 1
    AssocFindOrInsertIntKey(a, 1);
    AssocFindOrInsertIntKey(a, 0x43);   // the same number as the hash of "B": the integer first
    EXPECT_EQ(ChainKeys(*a), (std::vector<std::wstring>{L"5", L"B", L"-7", L"1", L"1", L"67"}));
    ASSERT_EQ(a->count, 6u);
    for (uint32_t i = 1; i < a->count; ++i) {
        const AssocElement* p = a->index[i - 1];
        const AssocElement* q = a->index[i];
        EXPECT_TRUE(p->key < q->key || (p->key == q->key && !p->hasTextKey() && q->hasTextKey())) << i;
    }
    EXPECT_NE(AssocFindIntKey(a, 1), AssocFindTextKey(a, one.t));
}

TEST(AssocArray, TextKeysMatchInTheirComparisonForm) {
    ScopedValue v;
    InitAssocArrayValue(v.get());
    AssocArrayPayload* a = &v.cell.v.assoc;
    ScopedText key(L"OutlineViewType");
    ScopedValue five;
    SetInt(five.get(), 5);
    AssocSetTextKey(a, key.t, five.get());
    AssocElement* e = AssocFindWideTextKey(a, L"outlineviewtype");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value.v.i32, 5);
    EXPECT_EQ(AssocFindWideTextKey(a, L"ＯＵＴＬＩＮＥｖｉｅｗＴＹＰＥ"), e);
    ScopedText wide(L"ｏｕｔｌｉｎｅＶｉｅｗＴｙｐｅ");
    AssocFindOrInsertTextKey(a, wide.t);
    EXPECT_EQ(a->count, 1u);
    EXPECT_STREQ(e->keyText()->units, L"OutlineViewType");  // the first spelling stays
}

TEST(AssocArray, KeysOfOtherTypesFollowTheKeyRule) {
    ScopedValue v;
    InitAssocArrayValue(v.get());
    AssocArrayPayload* a = &v.cell.v.assoc;
    ScopedValue key;
    key.cell.tag = kTagReal8;
    key.cell.v.r8 = 2.5;
    AssocFindOrInsertByValue(a, key.get());
    EXPECT_NE(AssocFindIntKey(a, 3), nullptr);
    key.cell.tag = kTagNil;
    AssocFindOrInsertByValue(a, key.get());
    EXPECT_NE(AssocFindIntKey(a, 0), nullptr);
    key.cell.tag = kTagBoolean;
    key.cell.v.boolean = 1;
    AssocFindOrInsertByValue(a, key.get());
    EXPECT_NE(AssocFindIntKey(a, 1), nullptr);
    SetDateValue(key.get(), 2024, 5, 6);
    AssocFindOrInsertByValue(a, key.get());
    EXPECT_NE(AssocFindWideTextKey(a, L"2024/05/06"), nullptr);
}

TEST(AssocArray, RemovingKeepsTheChainAndEmptiesToAllZero) {
    ScopedValue v;
    InitAssocArrayValue(v.get());
    AssocArrayPayload* a = &v.cell.v.assoc;
    for (int k : {1, 2, 3}) SetInt(AssocFindOrInsertIntKey(a, k), k * 10);
    EXPECT_EQ(AssocRemoveIntKey(a, 3), 1);  // the last: the last link moves back
    EXPECT_EQ(AssocRemoveIntKey(a, 3), 0);
    AssocFindOrInsertIntKey(a, 4);
    EXPECT_EQ(ChainKeys(*a), (std::vector<std::wstring>{L"1", L"2", L"4"}));
    for (int k : {2, 1, 4}) EXPECT_EQ(AssocRemoveIntKey(a, k), 1);
    const AssocArrayPayload zero{};
    EXPECT_EQ(std::memcmp(a, &zero, sizeof zero), 0);
    // The empty payload may move with its cell: nothing in it points at itself.
    ValueCell moved;
    MoveValue(&moved, v.get());
    v.cell.tag = kTagNil;
    AssocFindOrInsertIntKey(&moved.v.assoc, 9);
    EXPECT_EQ(moved.v.assoc.first->key, 9);
    EXPECT_EQ(moved.v.assoc.lastLink, &moved.v.assoc.first->next);
    ClearValue(&moved);
}

TEST(AssocArray, CopyPlacesEachElementAtItsIndexPosition) {
    ScopedValue v;
    InitAssocArrayValue(v.get());
    AssocArrayPayload* a = &v.cell.v.assoc;
    ScopedText x(L"x");
    for (int k : {30, -2, 7}) SetInt(AssocFindOrInsertIntKey(a, k), k);
    ValueCell* text = AssocFindOrInsertTextKey(a, x.t);
    ClearValue(text);
    text->tag = kTagOwnedString;
    text->v.text = CountedTextFromWide(L"value");
    AssocArrayPayload copy;
    AssocCopy(&copy, a);
    EXPECT_EQ(ChainKeys(copy), ChainKeys(*a));
    for (uint32_t i = 0; i < a->count; ++i) {
        EXPECT_EQ(copy.index[i]->key, a->index[i]->key);
        EXPECT_EQ(a->index[i]->keyKind & ~kAssocTextKey, 0u);  // the positions are gone again
    }
    const AssocElement* copied = AssocFindTextKey(&copy, x.t);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied->value.v.text, text->v.text);  // a copy of its own
    EXPECT_STREQ(copied->value.v.text->units, L"value");
    AssocClear(&copy);
}

TEST(AssocArray, FailedCopyLeavesTheSourceKeyKindsCleanAndLeaksNothing) {
    ScopedValue v;
    InitAssocArrayValue(v.get());
    AssocArrayPayload* a = &v.cell.v.assoc;
    for (int k = 0; k < 8; ++k) SetText(AssocFindOrInsertIntKey(a, k), L"text");
    // A value that cannot be duplicated stops the copy half way; so does a failed allocation.
    ValueCell* bad = AssocFindOrInsertIntKey(a, 4);
    ClearValue(bad);
    bad->tag = uint32_t(kTagExpression) | kKindPointer;
    for (int failure = 0; failure < 2; ++failure) {
        SCOPED_TRACE(failure ? "allocation" : "duplicate");
        const int32_t live = RuntimeLiveBlockCount();
        AssocArrayPayload copy{};
        bool thrown = false;
        if (failure) FailNextRuntimeAllocations(1);
        try {
            AssocCopy(&copy, a);
        } catch (CTvmException*) {
            thrown = true;
            ClearPendingError();
        } catch (CException* e) {
            thrown = true;
            e->Delete();
        }
        FailNextRuntimeAllocations(0);
        EXPECT_TRUE(thrown);
        for (const AssocElement* e = a->first; e; e = e->next) EXPECT_EQ(e->keyKind, 0u);
        EXPECT_EQ(RuntimeLiveBlockCount(), live);
    }
    bad->tag = kTagNil;
}

}  // namespace

namespace {

// An associative array nested `depth` deep, each level holding the next at key 0, made by moves
// (a macro can only copy, one level a copy, so its nesting stops where a copy runs short).
void NestAssoc(ValueCell* top, int depth) {
    for (int level = 0; level < depth; ++level) {
        ScopedValue outer;
        InitAssocArrayValue(outer.get());
        MoveValue(AssocFindOrInsertIntKey(&outer.cell.v.assoc, 0), top);
        MoveValue(top, outer.get());
    }
}

// Frees it a level at a time, so that the test's own clean-up takes no stack per level.
void UnnestAssoc(ValueCell* top) {
    while (top->type() == kTypeAssocArray && top->v.assoc.count) {
        ScopedValue inner;
        MoveValue(inner.get(), &top->v.assoc.first->value);
        ClearValue(top);
        MoveValue(top, inner.get());
    }
    ClearValue(top);
}

}  // namespace

// Copying nesting deeper than the stack takes is the stack shortage, with nothing left of the
// part copied, and the guard page as it was; a shallow one copies whole.
TEST(AssocArray, CopyOfNestingDeeperThanTheStackIsTheStackShortage) {
    ScopedValue shallow;
    NestAssoc(shallow.get(), 50);
    ScopedValue copy;
    CopyValue(copy.get(), shallow.get());
    int levels = 0;
    for (const ValueCell* c = copy.get(); c->type() == kTypeAssocArray; c = &c->v.assoc.first->value) ++levels;
    EXPECT_EQ(levels, 50);

    ValueCell deep{};
    deep.tag = kTagNil;
    NestAssoc(&deep, 100000);
    const int32_t live = RuntimeLiveBlockCount();
    uint32_t row = 0;
    ValueCell target{};
    target.tag = kTagNil;
    try {
        CopyValue(&target, &deep);
    } catch (CTvmException* e) {
        row = e->m_record.innerCode;
        ClearPendingError();
    }
    EXPECT_EQ(row, uint32_t(kErrStackShortage));
    EXPECT_EQ(RuntimeLiveBlockCount(), live);
    EXPECT_EQ(g_stackOverflowState, 0u);
    UnnestAssoc(&deep);
}
