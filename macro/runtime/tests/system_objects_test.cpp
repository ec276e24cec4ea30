// The system-object table: registration by normalised name, lookups of fixed objects and
// definitions (resolved once, member paths walked at each use, loops), listing and clearing.
#include "macro/system_objects.h"

#include <string>

#include "macro/reference_list.h"
#include "macro/runtime_options.h"
#include "module_objects_support.h"
#include "runtime/assoc.h"

namespace {

// These tests fill a table that maps names to engine objects, directly or through dotted
// definitions, and check what lookups return, which row a failure raises and how many references
// remain. A successful lookup hands the caller a reference, so each test releases what it gets.
// The fixture clears its table before the base teardown, while the objects registered in it still
// exist. The derived fixture adds a chain of three objects whose first link is registered in the
// separate root table, and checks at teardown that nothing still holds them.
class SystemObjects : public RuntimeTest {
protected:
    // Objects outlive the table, which is cleared in TearDown.
    FakeEngineObject first, second, o;
    // With false the table is an ordinary one; the last test passes true to get one that fills
    // itself through a callback.
    SystemObjectTable table{false};
    void TearDown() override {
        table.Clear();
        RuntimeTest::TearDown();
    }
};

// The cell must already hold an associative array, since its type is not checked here. A missing
// key gives null.
const AssocElement* Field(const ValueCell* cell, int32_t key) { return AssocFindIntKey(&cell->v.assoc, key); }

TEST_F(SystemObjects, FirstRegistrationOfANameWinsAcrossCaseAndWidth) {
    EXPECT_EQ(table.RegisterFixed(OwnedText(L"Thing"), &first), 1);
    EXPECT_EQ(table.RegisterFixed(OwnedText(L"ＴＨＩＮＧ"), &second), 0);
    EXPECT_EQ(table.RegisterProgId(OwnedText(L"thing"), OwnedText(L"Scripting.Dictionary")), 0);
    EXPECT_EQ(table.RegisterDefinition(OwnedText(L"THING"), OwnedText(L"A"), OwnedText(L"")), 0);
    // A refused registration takes no reference, so the count stays at the 1 the object starts
    // with. For the same reason first stands at 3 during the lookup below: its own, the table's
    // and the lookup's.
    EXPECT_EQ(second.refs, 1u);
    EXPECT_EQ(table.count(), 1u);
    EngineObjectInterface* found = table.LookupText(L"ｔｈｉｎｇ");
    EXPECT_EQ(found, &first);
    EXPECT_EQ(first.refs, 3u);  // the table's and the lookup's
    found->Release();
    EXPECT_EQ(table.LookupText(L"other"), nullptr);
}

TEST_F(SystemObjects, EntriesStaySortedByHashThenName) {
    for (const wchar_t* name : {L"delta", L"alpha", L"ab", L"ba", L"charlie", L"z"}) table.RegisterFixed(OwnedText(name), &o);
    for (uint32_t i = 1; i < table.count(); ++i) {
        const SystemObjectName* a = table.entries()[i - 1].name;
        const SystemObjectName* b = table.entries()[i].name;
        // Hashes are compared as signed numbers, so one with its top bit set, such as 0x80000000,
        // sorts before 0. An unsigned comparison here would expect a different order.
        ASSERT_LE(static_cast<int32_t>(a->hash), static_cast<int32_t>(b->hash));
        // Strictly less, because two entries with equal hash and equal name would be a duplicate.
        if (a->hash == b->hash) EXPECT_LT(TextOf(a->normalised), TextOf(b->normalised));
    }
    for (const wchar_t* name : {L"DELTA", L"Ab", L"BA", L"Z"}) {
        EngineObjectInterface* found = table.LookupText(name);
        EXPECT_EQ(found, &o) << name;
        // EXPECT_EQ lets the test go on after a mismatch, so a null result must not be
        // dereferenced.
        if (found) found->Release();
    }
}

// Positions 0 and 4 fall into one byte sum, so these two names share a hash: a name that
// matches an entry's hash only is still absent.
TEST_F(SystemObjects, ContainsAndLookupTellNamesOfOneHashApart) {
    table.RegisterFixed(OwnedText(L"AbcdE"), &o);
    table.RegisterFixed(OwnedText(L"zz"), &o);
    // The second name is the first with its letters at positions 0 and 4 swapped, which leaves
    // their byte sum unchanged.
    NormalizedName same(L"abcde"), collision(L"ebcda"), other(L"q");
    // If the hashes differed, the negative checks below would pass without ever reaching the
    // comparison of names.
    ASSERT_EQ(same.hash(), collision.hash());
    EXPECT_TRUE(table.Contains(same.hash(), same.text()));
    EXPECT_FALSE(table.Contains(collision.hash(), collision.text()));
    EXPECT_FALSE(table.Contains(other.hash(), other.text()));
    EXPECT_EQ(table.Lookup(collision.hash(), collision.text()), nullptr);
    EngineObjectInterface* found = table.Lookup(same.hash(), same.text());
    EXPECT_EQ(found, &o);
    if (found) found->Release();
}

// Enough names that every hash the table keeps a mark for is taken, some by several names:
// each registered name is found by both calls, and after Clear none is, until registered again.
TEST_F(SystemObjects, ManyNamesAreFoundAndClearForgetsThem) {
    auto nameOf = [](const wchar_t* prefix, int i) { return std::wstring(prefix) + std::to_wstring(i); };
    for (int i = 0; i < 600; ++i) ASSERT_EQ(table.RegisterFixed(OwnedText(nameOf(L"Obj", i).c_str()), &o), 1) << i;
    for (int i = 0; i < 600; ++i) {
        NormalizedName name(nameOf(L"obj", i).c_str());
        EXPECT_TRUE(table.Contains(name.hash(), name.text())) << i;
        EngineObjectInterface* found = table.Lookup(name.hash(), name.text());
        EXPECT_EQ(found, &o) << i;
        if (found) found->Release();
        NormalizedName absent(nameOf(L"Other", i).c_str());
        EXPECT_FALSE(table.Contains(absent.hash(), absent.text())) << i;
    }
    table.Clear();
    NormalizedName first(L"OBJ7");
    EXPECT_FALSE(table.Contains(first.hash(), first.text()));
    EXPECT_EQ(table.Lookup(first.hash(), first.text()), nullptr);
    // An answer of 1 shows the name counts as new again; a leftover entry would have made this 0.
    ASSERT_EQ(table.RegisterFixed(OwnedText(L"Obj7"), &o), 1);
    EXPECT_TRUE(table.Contains(first.hash(), first.text()));
}

// Definitions resolve through the root table's names: the fixtures register "Top" there.
class Definitions : public SystemObjects {
protected:
    NamedFakeObject top, middle;
    FakeEngineObject leaf;
    void SetUp() override {
        SystemObjects::SetUp();
        top.AddChild(L"Middle", &middle);
        middle.AddChild(L"Leaf", &leaf);
        RootObjectTable()->systemObjects()->RegisterFixed(OwnedText(L"Top"), &top);
    }
    // Both tables must be cleared before the counts are read: the root table holds top, and a
    // cached definition in the fixture's table can still hold middle.
    void TearDown() override {
        RootObjectTable()->systemObjects()->Clear();
        SystemObjects::TearDown();
        EXPECT_EQ(top.refs, 1u);
        EXPECT_EQ(middle.refs, 1u);
        EXPECT_EQ(leaf.refs, 1u);
    }
};

TEST_F(Definitions, WithoutMemberPathResolvesOnceThenAnswersTheCachedObject) {
    table.RegisterDefinition(OwnedText(L"M"), OwnedText(L"Top.Middle"), OwnedText(L""));
    EngineObjectInterface* first = table.LookupText(L"m");
    ASSERT_EQ(first, &middle);
    // Taken after the first lookup, so the check below does not depend on how many calls resolving
    // the path costs.
    const int calls = top.calls;
    EngineObjectInterface* again = table.LookupText(L"M");
    EXPECT_EQ(again, &middle);
    EXPECT_EQ(top.calls, calls) << "the object path is not walked again";
    EXPECT_EQ(table.entries()[0].kind, kSystemDefinitionCached);
    first->Release();
    again->Release();
}

TEST_F(Definitions, WithMemberPathReadsTheMembersAtEachUse) {
    table.RegisterDefinition(OwnedText(L"L"), OwnedText(L"Top"), OwnedText(L"Middle.Leaf"));
    for (int use = 1; use <= 3; ++use) {
        EngineObjectInterface* found = table.LookupText(L"L");
        ASSERT_EQ(found, &leaf);
        found->Release();
        // Top is found by name, then Middle is read from it and Leaf from Middle. Each lookup
        // therefore adds one call to both objects, giving 2 and 2 after the second use.
        EXPECT_EQ(top.calls, use);
        EXPECT_EQ(middle.calls, use);
    }
    EXPECT_EQ(table.entries()[0].kind, kSystemDefinitionWalked);
}

TEST_F(Definitions, FailuresRaiseTheirRowsAndLeaveTheDefinitionUnresolved) {
    table.RegisterDefinition(OwnedText(L"NoMember"), OwnedText(L"Top.Nowhere"), OwnedText(L""));
    table.RegisterDefinition(OwnedText(L"NoObject"), OwnedText(L"Unknown"), OwnedText(L""));
    // A single part of 300 characters is accepted at registration and refused only when a lookup
    // walks the path.
    table.RegisterDefinition(OwnedText(L"LongPart"), OwnedText(L"Top"), OwnedText(std::wstring(300, L'A').c_str()));
    // Definitions of this table are reached by LookupSystemName through the current project.
    ReferenceList* project = new ReferenceList(nullptr);
    SystemObjectTable* own = project->systemObjects();
    // The definition names itself as its object, so resolving it needs its own result first; row
    // 31 reports that loop.
    own->RegisterDefinition(OwnedText(L"Loop"), OwnedText(L"Loop"), OwnedText(L""));
    project->MakeCurrent();
    EXPECT_EQ(RaisedRow([&] { LookupSystemName(L"Loop"); }), 31);
    SetCurrentProject(nullptr);
    project->Release();

    // Here Top is found but lacks the member, giving row 113; in the next case the first name
    // itself is unknown, giving row 119.
    EXPECT_EQ(RaisedRow([&] { table.LookupText(L"NoMember"); }), 113);
    EXPECT_EQ(RaisedRow([&] { table.LookupText(L"NoObject"); }), 119);
    EXPECT_EQ(RaisedRow([&] { table.LookupText(L"LongPart"); }), 123);
    for (uint32_t i = 0; i < table.count(); ++i) {
        // A failed lookup must not change the entry's kind, and resolving must be back at 0 even
        // though the lookup was left by a raise.
        EXPECT_EQ(table.entries()[i].kind, kSystemDefinition);
        EXPECT_EQ(table.entries()[i].pair->resolving, 0);
    }
}

// A member read while a definition is walked may clear the table (an object's own code can);
// the walk goes on from what it had taken and answers the object it reached.
TEST_F(Definitions, AWalkOutlivesTheTableBeingClearedUnderIt) {
    table.RegisterDefinition(OwnedText(L"L"), OwnedText(L"Top"), OwnedText(L"Middle.Leaf"));
    // Resolving once beforehand means that the second lookup meets the clearing while it reads
    // members, not while it first resolves Top.
    EngineObjectInterface* resolved = table.LookupText(L"L");
    ASSERT_EQ(resolved, &leaf);
    resolved->Release();
    const int32_t member = top.FindMember(L"Middle");
    // This has to be a copy. A reference would name the slot overwritten below, and the
    // replacement would then call itself without end.
    const FakeEngineObject::Member read = top.members[member];
    top.members[member] = [&](ArgumentFrame* frame, ValueCell* result, uint32_t flags, void* context) {
        table.Clear();
        read(frame, result, flags, context);
    };
    EngineObjectInterface* walked = table.LookupText(L"L");
    EXPECT_EQ(walked, &leaf);
    if (walked) walked->Release();
    // The finished walk must not put its entry back into the cleared table.
    EXPECT_EQ(table.count(), 0u);
}

TEST_F(SystemObjects, ListingCopiesEveryTextSoThatAPutMayClearTheTable) {
    table.RegisterDefinition(OwnedText(L"X"), OwnedText(L"A.B"), OwnedText(L"C"));
    table.RegisterProgId(OwnedText(L"P"), OwnedText(L"Some.ProgId"));
    table.RegisterFixed(OwnedText(L"F"), &o);
    ScopedValue list;
    table.ListDefinitions(list.get());
    table.Clear();  // what a put of the list does before it reads it
    ASSERT_EQ(list.get()->type(), kTypeAssocArray);
    EXPECT_EQ(list.get()->v.assoc.count, 3u);
    // The list need not follow the order of registration, so its elements are found again by the
    // name under key 1.
    std::map<std::wstring, const ValueCell*> byName;
    const int32_t base = static_cast<int32_t>(GetOptionBase());
    // The outer keys start at the option base, for example 0 to 2 or 1 to 3, while the keys inside
    // an element are read from 1 whatever the base.
    for (int32_t k = base; k < base + 3; ++k) {
        const AssocElement* e = AssocFindIntKey(&list.get()->v.assoc, k);
        ASSERT_NE(e, nullptr);
        byName[TextOf(Field(&e->value, 1)->value.v.text)] = &e->value;
    }
    EXPECT_EQ(TextOf(Field(byName[L"X"], 2)->value.v.text), L"A.B");
    EXPECT_EQ(TextOf(Field(byName[L"X"], 3)->value.v.text), L"C");
    EXPECT_EQ(TextOf(Field(byName[L"P"], 2)->value.v.text), L"Some.ProgId");
    EXPECT_EQ(Field(byName[L"F"], 2)->value.v.object, &o);

    // Putting the list back registers the same entries again.
    table.AddDefinitions(list.get());
    // The table was emptied above, so all three entries come from the list: a definition with two
    // texts, a ProgId with one, and a fixed object.
    EXPECT_EQ(table.count(), 3u);
}

TEST_F(SystemObjects, AddingDefinitionsOfAnotherShapeRaisesRow66) {
    ScopedValue list;
    InitAssocArrayValue(list.get());
    ValueCell* element = AssocFindOrInsertIntKey(&list.get()->v.assoc, 1);
    InitAssocArrayValue(element);
    SetOwnedString(AssocFindOrInsertIntKey(&element->v.assoc, 1), L"Name");
    // The name under key 1 is valid, so the refusal comes from key 2, which holds an integer where
    // a text or an object is expected.
    AssocFindOrInsertIntKey(&element->v.assoc, 2)->tag = kTagInt32;
    EXPECT_EQ(RaisedRow([&] { table.AddDefinitions(list.get()); }), 66);
    ScopedValue notArray;
    notArray.get()->tag = kTagInt32;
    EXPECT_EQ(RaisedRow([&] { table.AddDefinitions(notArray.get()); }), 66);
}

TEST_F(SystemObjects, AMemberPathOverTheLimitIsRefusedAtRegistration) {
    std::wstring path(70000, L'A');
    EXPECT_EQ(RaisedRow([&] { table.RegisterDefinition(OwnedText(L"N"), OwnedText(L"Top"), OwnedText(path.c_str())); }), 123);
    // The refusal comes before anything is inserted, so no partial entry is left behind.
    EXPECT_EQ(table.count(), 0u);
}

TEST_F(SystemObjects, ARootTableRunsItsCallbackOnceAndAgainAfterClearing) {
    // The callback lambda captures nothing, so what it uses must be static. The counter is reset
    // below because a static keeps its value if the test runs again in the same process.
    static int runs;
    static SystemObjectTable* root;
    static FakeEngineObject engine;
    runs = 0;
    SystemObjectTable rootTable(true);
    root = &rootTable;
    rootTable.SetRegistrationCallback([] {
        ++runs;
        root->RegisterFixed(OwnedText(L"MacroEngine"), &engine);
    });
    for (int i = 0; i < 2; ++i) {
        // Only the callback registers this name, so it has to run before the search decides that
        // the name is absent. The second pass finds the entry already there.
        EngineObjectInterface* found = rootTable.LookupText(L"macroengine");
        EXPECT_EQ(found, &engine);
        if (found) found->Release();
    }
    EXPECT_EQ(runs, 1);
    rootTable.Clear();
    EngineObjectInterface* again = rootTable.LookupText(L"MacroEngine");
    EXPECT_EQ(again, &engine);
    if (again) again->Release();
    EXPECT_EQ(runs, 2);
    rootTable.Clear();
    // Clearing gave back the table's reference, leaving the static object with the 1 it started
    // with.
    EXPECT_EQ(engine.refs, 1u);
}

}  // namespace
