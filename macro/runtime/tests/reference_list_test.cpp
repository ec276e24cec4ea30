// Projects: items by name and slot, member lookups newest first, references from list values
// and their descriptions, the load counters, the root table's bindings for the executor.
#include "macro/reference_list.h"

#include "macro/executor_hooks.h"
#include "macro/runtime_options.h"
#include "module_objects_support.h"
#include <cstring>

#include "classlib/exceptions.h"
#include "runtime/assoc.h"

namespace {

// Fixture with one project that has no parent. The objects are members of the fixture, so they are
// still alive when TearDown releases the project and their reference counts can be checked after
// that. Each object starts with a count of 1, so a count of 2 means that the project holds it
// once.
class Projects : public RuntimeTest {
protected:
    // Items outlive the project, which is released in TearDown.
    FakeEngineObject a, b, good, child;
    NamedFakeObject first, second, third;
    // A test that releases the project itself must set this back to null, or TearDown would
    // release it a second time.
    ReferenceList* project = nullptr;
    // The counters are global and some tests drive them to their limits, so the values found in
    // SetUp are put back in TearDown.
    LibraryCounters saved{};
    void SetUp() override {
        RuntimeTest::SetUp();
        saved = g_libraryCounters;
        project = new ReferenceList(nullptr);
    }
    // The project is released before the counters are restored, so whatever its release does to
    // them is overwritten. A result other than 0 means that a test left a reference to the project
    // behind.
    void TearDown() override {
        if (project) EXPECT_EQ(project->Release(), 0u);
        g_libraryCounters = saved;
        SetCurrentProject(nullptr);
        RuntimeTest::TearDown();
    }
};

// Reads the cell as an associative array without looking at its tag, so the caller must know that
// it holds one. The result is null when the key is absent.
const AssocElement* Field(const ValueCell* cell, int32_t key) { return AssocFindIntKey(&cell->v.assoc, key); }

TEST_F(Projects, NamesDifferingOnlyInCaseOrWidthAreOneName) {
    project->AddItem(OwnedText(L"Lib"), &a);
    // The full-width letters normalise to the same name as "Lib", so this add raises row 66
    // although the spelling differs.
    EXPECT_EQ(RaisedRow([&] { project->AddItem(OwnedText(L"ＬＩＢ"), &b); }), 66);
    EXPECT_EQ(b.refs, 1u) << "a refused item holds no reference";
    project->AddItem(nullptr, &b);  // items without name never clash
    project->AddItem(nullptr, &b);
    EngineObjectInterface* found = project->FindItem(OwnedText(L"lib"));
    EXPECT_EQ(found, &a);
    // FindItem hands out a reference of its own. The count of a goes 1, 2 with the add, 3 with the
    // find, 2 here and 1 after the removal, which is what the check below relies on.
    found->Release();
    EXPECT_TRUE(project->RemoveItemByName(OwnedText(L"ｌｉｂ")));
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(project->FindItem(OwnedText(L"Lib")), nullptr);
}

// Slot numbers and age are kept apart: One takes slot 0 and Two slot 1, then One leaves and Three
// moves into slot 0. A lookup that went by slot number could not tell that Three is newer than
// Two.
TEST_F(Projects, AFreedSlotIsReusedWhileLookupsStayNewestFirst) {
    for (NamedFakeObject* o : {&first, &second, &third}) o->AddChild(L"Shared", &child);
    EXPECT_EQ(project->AddItem(OwnedText(L"One"), &first), 0u);
    EXPECT_EQ(project->AddItem(OwnedText(L"Two"), &second), 1u);
    EXPECT_TRUE(project->RemoveItem(&first));
    EXPECT_EQ(project->AddItem(OwnedText(L"Three"), &third), 0u) << "the freed slot";
    // Starts at a slot that no item here has, so a lookup that leaves it unwritten fails the
    // check.
    uint32_t slot = 99;
    int32_t member = 0;
    ASSERT_TRUE(project->FindMember(L"shared", &slot, &member));
    EXPECT_EQ(slot, 0u) << "the newest item, Three, answers first";
    EXPECT_EQ(project->ItemAt(slot), &third);

    ScopedValue items;
    project->ListItems(items.get());
    // The keys of the list start at the option base in force, not at a fixed 0 or 1. Items are
    // listed oldest first, so Two from slot 1 comes before Three from slot 0; in each element key
    // 1 is the name and key 2 the object.
    const int32_t base = static_cast<int32_t>(GetOptionBase());
    const AssocElement* e = AssocFindIntKey(&items.get()->v.assoc, base);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(TextOf(Field(&e->value, 1)->value.v.text), L"Two");
    e = AssocFindIntKey(&items.get()->v.assoc, base + 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(TextOf(Field(&e->value, 1)->value.v.text), L"Three");
    EXPECT_EQ(Field(&e->value, 2)->value.v.object, &third);
}

TEST_F(Projects, ReleasingTheProjectReleasesItsItems) {
    project->AddItem(OwnedText(L"A"), &a);
    EXPECT_EQ(a.refs, 2u);
    EXPECT_EQ(project->Release(), 0u);
    project = nullptr;
    EXPECT_EQ(a.refs, 1u);
}

TEST_F(Projects, TheLastReleaseKeepsAnItemsErrorPendingInsteadOfThrowing) {
    // Raises an error when its last reference goes. The count is 1 at first, 2 after the add and 1
    // after the test's own release, so the project's release is the one that reaches 0 and raises.
    struct Throwing : FakeEngineObject {
        ULONG STDMETHODCALLTYPE Release() override {
            if (--refs == 0) RaiseError(66);
            return refs;
        }
    } bad;
    project->AddItem(OwnedText(L"Good"), &good);
    project->AddItem(OwnedText(L"Bad"), &bad);
    bad.Release();  // the project holds the last reference
    // Starts at 1 so that the 0 expected below can only come from Release returning normally.
    ULONG left = 1;
    EXPECT_NO_THROW(left = project->Release());
    project = nullptr;
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(good.refs, 1u) << "the other items are still released";
    EXPECT_TRUE(IsErrorPending());
    EXPECT_EQ(PendingErrorRecord()->innerCode, 66u);
}

// Each counter is tried at its limit while the other is not. One more generation after 0xFFFFFFFF
// would wrap to 0. The final count of 2 on a also shows that the two refused adds kept no
// reference.
TEST_F(Projects, LoadLimitsRefuseFurtherItems) {
    g_libraryCounters.systemLibraries = 0x3FFFFFFF;
    EXPECT_EQ(RaisedRow([&] { project->AddItem(nullptr, &a); }), 30);
    g_libraryCounters.systemLibraries = 0;
    g_libraryCounters.systemGeneration = 0xFFFFFFFF;
    EXPECT_EQ(RaisedRow([&] { project->AddItem(nullptr, &a); }), 30);
    g_libraryCounters.systemGeneration = 0;
    project->AddItem(nullptr, &a);
    EXPECT_EQ(g_libraryCounters.systemLibraries, 1u);
    EXPECT_EQ(g_libraryCounters.systemGeneration, 1u);
    EXPECT_EQ(a.refs, 2u);
}

// The project saves 3 and 5 at generation 7. While the generation is still 7, making it current
// brings back 5 as saved; at generation 8 the system count comes back as 6, one higher for the one
// step of the generation.
TEST_F(Projects, MakingAProjectCurrentLoadsItsCounters) {
    g_libraryCounters = {3, 5, 7};
    project->SaveCounters();
    g_libraryCounters = {0, 0, 7};
    project->MakeCurrent();
    EXPECT_EQ(CurrentProject(), project);
    EXPECT_EQ(g_libraryCounters.projectLibraries, 3u);
    EXPECT_EQ(g_libraryCounters.systemLibraries, 5u);
    g_libraryCounters.systemGeneration = 8;  // a system library came and went meanwhile
    project->MakeCurrent();
    EXPECT_EQ(g_libraryCounters.systemLibraries, 6u);
}

// One reference description: the keys 1-3 as integers, texts or nil.
struct ReferenceCase {
    const wchar_t* first;  // null: absent
    int32_t second;        // -1: absent
    int32_t third;
    const wchar_t* secondText;
    // A 1 asks only that some error is raised, whatever its row; other nonzero values must match
    // exactly.
    int row;               // 0: accepted
};

// Builds one element of a reference list under the given key. Key 2 is either a text or an
// integer; a case that set both would end up with the integer, which is written last.
void AddReferenceElement(ValueCell* list, int32_t key, const ReferenceCase& c) {
    ValueCell* element = AssocFindOrInsertIntKey(&list->v.assoc, key);
    InitAssocArrayValue(element);
    if (c.first) SetOwnedString(AssocFindOrInsertIntKey(&element->v.assoc, 1), c.first);
    if (c.secondText) SetOwnedString(AssocFindOrInsertIntKey(&element->v.assoc, 2), c.secondText);
    // Besides -1, the smallest 32-bit value, -2147483648, also leaves the key out. Other negative
    // numbers are written, so that a case can offer them to the reader.
    if (c.second >= -0x7FFFFFFF && c.second != -1) {
        ValueCell* v = AssocFindOrInsertIntKey(&element->v.assoc, 2);
        v->tag = kTagInt32;
        v->v.i32 = c.second;
    }
    if (c.third != -1) {
        ValueCell* v = AssocFindOrInsertIntKey(&element->v.assoc, 3);
        v->tag = kTagInt32;
        v->v.i32 = c.third;
    }
}

TEST_F(Projects, ReferenceListsAreReadByTheirShape) {
    const wchar_t* guid = L"{22E5FC90-03B6-11CF-96D6-0020AFD806F4}";
    const ReferenceCase cases[] = {
        {guid, 1, 0, nullptr, 0},
        {guid, 65535, 65535, nullptr, 0},
        {guid, 65536, 0, nullptr, 66},
        {guid, 1, -5, nullptr, 66},
        {L"Some.ProgId", -1, -1, nullptr, 0},
        {nullptr, -1, -1, L"C:\\lib.tlb", 0},
        {nullptr, -1, -1, nullptr, 66},
        {L"not a guid", 1, 0, nullptr, 1},  // CLSIDFromString's failure is raised
    };
    for (const ReferenceCase& c : cases) {
        // A fresh project for each case, so that the count below is 1 or 0 by this case alone.
        ReferenceList* p = new ReferenceList(nullptr);
        ScopedValue list;
        InitAssocArrayValue(list.get());
        AddReferenceElement(list.get(), 1, c);
        // RaisedRow answers -1 when nothing was raised, which is what an accepted case must give.
        int row = RaisedRow([&] { p->AddReferences(list.get()); });
        if (c.row == 1) EXPECT_NE(row, -1);
        else EXPECT_EQ(row, c.row == 0 ? -1 : c.row) << (c.first ? c.first : L"-") << " " << c.second;
        EXPECT_EQ(p->referenceCount(), c.row ? 0u : 1u);
        p->Release();
    }
}

// The three kinds are told apart by their keys: a GUID has its text under 1 and the version under
// 2 and 3, a ProgID has only a text under 1, and a path has a text under 2 with key 1 absent.
// AddReferences reads the same shapes, so the list can be fed to another project.
TEST_F(Projects, ReferencesDescribeThemselvesInOrder) {
    GUID guid;
    CLSIDFromString(L"{22E5FC90-03B6-11CF-96D6-0020AFD806F4}", &guid);
    project->AddGuidReference(guid, 1, 2);
    project->AddProgIdReference(OwnedText(L"Some.ProgId"));
    project->AddPathReference(OwnedText(L"C:\\x.tlb"));
    ScopedValue list;
    project->ListReferences(list.get());
    const int32_t base = static_cast<int32_t>(GetOptionBase());
    const ValueCell* g = &AssocFindIntKey(&list.get()->v.assoc, base)->value;
    EXPECT_EQ(TextOf(Field(g, 1)->value.v.text), L"{22E5FC90-03B6-11CF-96D6-0020AFD806F4}");
    EXPECT_EQ(Field(g, 2)->value.v.i32, 1);
    EXPECT_EQ(Field(g, 3)->value.v.i32, 2);
    EXPECT_EQ(TextOf(Field(&AssocFindIntKey(&list.get()->v.assoc, base + 1)->value, 1)->value.v.text), L"Some.ProgId");
    const ValueCell* path = &AssocFindIntKey(&list.get()->v.assoc, base + 2)->value;
    EXPECT_EQ(Field(path, 1), nullptr);
    EXPECT_EQ(TextOf(Field(path, 2)->value.v.text), L"C:\\x.tlb");

    // The list reads back into another project.
    ReferenceList* other = new ReferenceList(nullptr);
    other->AddReferences(list.get());
    EXPECT_EQ(other->referenceCount(), 3u);
    other->Release();
}

// A binding is an index together with the generation at which it was found. Removing the item
// makes the old pair answer null, so an executor that kept it has to look the name up again.
TEST_F(Projects, TheExecutorBindsNamesToRootSlotsUntilTheTableChanges) {
    ReferenceList* root = RootObjectTable();
    root->AddItem(OwnedText(L"Global"), &a);
    NormalizedName normal(L"global");
    // A named local and not a temporary, because the lookup name below is used until the end of
    // the test.
    OwnedText normalised(normal.text());
    const LookupName name{normal.hash(), normalised};
    uint32_t index = 0, generation = 0;
    ASSERT_TRUE(g_executorModuleHooks.findTableObject(kRootObjectTable, &name, &index, &generation));
    EXPECT_EQ(g_executorModuleHooks.tableObject(kRootObjectTable, index, generation), &a);
    EXPECT_FALSE(g_executorModuleHooks.findTableObject(kProjectObjectTable, &name, &index, &generation))
        << "no project is current";
    // The root table is shared beyond this test, while a dies with the fixture, so the item must
    // be out of the table before the test ends.
    EXPECT_TRUE(root->RemoveItem(&a));
    EXPECT_EQ(g_executorModuleHooks.tableObject(kRootObjectTable, index, generation), nullptr);
    EXPECT_FALSE(g_executorModuleHooks.findTableObject(kRootObjectTable, &name, &index, &generation));

    project->AddItem(OwnedText(L"Global"), &a);
    project->MakeCurrent();
    ASSERT_TRUE(g_executorModuleHooks.findTableObject(kProjectObjectTable, &name, &index, &generation));
    EXPECT_EQ(g_executorModuleHooks.tableObject(kProjectObjectTable, index, generation), &a);
}

}  // namespace

namespace {

// Uses the standard OLE Automation type library, version 2.0, which must be registered on the
// machine; Gray is one of its constants.
TEST_F(Projects, ConstantsOfTheReferencedTypeLibrariesAreImportedOnce) {
    GUID stdole;
    CLSIDFromString(L"{00020430-0000-0000-C000-000000000046}", &stdole);
    EXPECT_EQ(project->ImportConstants(), nullptr) << "nothing to import";
    project->AddGuidReference(stdole, 2, 0);
    ImportedConstantTable* table = project->ImportConstants();
    ASSERT_NE(table, nullptr);
    NormalizedName gray(L"Gray");
    const ImportedConstant* found = FindImportedConstant(gray.text(), gray.hash(), table->entries, table->count);
    ASSERT_NE(found, nullptr);
    // Taken before the second import, since that call returns the same table and a repeated import
    // would show only as a higher count.
    const uint32_t count = table->count;
    EXPECT_EQ(project->ImportConstants(), table);
    EXPECT_EQ(table->count, count) << "an imported reference is not imported again";
    project->RemoveAllReferences();
    EXPECT_EQ(project->ImportConstants(), nullptr);
}

}  // namespace

namespace {

// A module image by hand: the header, a line-table record of `lineBytes` and a declaration
// block record whose length word says `declared` with `present` bytes after it.
std::vector<uint8_t> Image(uint32_t lineBytes, uint32_t declared, uint32_t present) {
    // The header is 30 bytes, and each record after it is an id word, a length word and the data.
    // Image(4, 6, 6) gives 30 + (8 + 4) + (8 + 6) = 56 bytes.
    std::vector<uint8_t> b(30, 0);
    // Copies 14 bytes, the 13 letters and the terminating zero, to offsets 2 to 15.
    std::memcpy(b.data() + 2, "Tessavelmoran", 14);
    b[16] = 3;
    b[20] = 30;
    b[21] = 2;
    auto word = [&b](uint32_t w) { b.insert(b.end(), reinterpret_cast<uint8_t*>(&w), reinterpret_cast<uint8_t*>(&w) + 4); };
    word(0x7001);
    word(lineBytes);
    // A length of 64 or more is only claimed, with no data behind it, so a huge length word needs
    // no huge buffer.
    b.insert(b.end(), lineBytes < 64 ? lineBytes : 0, 0xAA);
    word(0x7000);
    word(declared);
    for (uint32_t i = 0; i < present; ++i) b.push_back(static_cast<uint8_t>(i));
    // The header stores how many bytes follow it, known only once both records are in place: 26
    // for Image(4, 6, 6).
    const uint32_t following = static_cast<uint32_t>(b.size() - 30);
    std::memcpy(b.data() + 22, &following, 4);
    return b;
}

// Replaces the project by one whose parent answers a request for code. The answer is read from the
// fixture when the call comes, so a test may set it after SetUp and change it between calls.
class FetchedCode : public Projects {
protected:
    NamedFakeObject parent;
    std::vector<uint8_t> answer;
    std::wstring askedFor;
    bool answerText = false;
    void SetUp() override {
        Projects::SetUp();
        // Entered directly in normalised form, since the parent's lookup compares normalised
        // names.
        parent.names[L"GETMACROCODE"] = 7;
        parent.members[7] = [this](ArgumentFrame* f, ValueCell* r, uint32_t, void*) {
            askedFor = TextOf(f->arg(0)->v.text);
            if (answerText) SetOwnedString(r, L"not an image");
            else SetBinaryValue(r, static_cast<uint32_t>(answer.size()), answer.data(), 1);
        };
        project->Release();
        project = new ReferenceList(&parent);
    }
    // Clearing the pointer keeps the base TearDown from releasing the project again; it still
    // restores the counters and the current project.
    void TearDown() override {
        project->Release();
        project = nullptr;
        Projects::TearDown();
    }
};

TEST_F(FetchedCode, TheDeclarationBlockIsTakenFromTheParentsImage) {
    answer = Image(4, 6, 6);
    const uint8_t* block = project->FetchMacroCode(OwnedText(L"Other"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(askedFor, L"Other");
    // The block starts with its length word, so the data begins at offset 4 and its last byte,
    // number 5 with the value 5, is at offset 9.
    uint32_t size;
    std::memcpy(&size, block, 4);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(block[4 + 5], 5);
}

// The first image declares 7 bytes where 6 are present. In the second, the line-table data starts
// at 38, and 38 + 0xFFFFFFF8 wraps in 32 bits to 30, an offset inside the image, so a plain check
// of the sum would accept it.
TEST_F(FetchedCode, RecordLengthsMustLieInsideTheImage) {
    struct Case {
        std::vector<uint8_t> image;
        const char* what;
    } cases[] = {
        {Image(4, 7, 6), "declaration block longer than the image"},
        {Image(0xFFFFFFF8u, 6, 6), "line table wrapping past the end"},
        {std::vector<uint8_t>(20, 0), "shorter than a header"},
    };
    // Cuts the 20 zero bytes down to 10, well below the 30 bytes of a header.
    cases[2].image.resize(10);
    for (Case& c : cases) {
        answer = c.image;
        // Stays 0 if nothing is thrown, which fails the comparison below.
        SCODE code = 0;
        try {
            project->FetchMacroCode(OwnedText(L"Other"));
        } catch (COleException* e) {
            code = e->m_sc;
            e->Delete();
        }
        EXPECT_EQ(static_cast<uint32_t>(code), 0x800A0141u) << c.what;
    }
    // The remaining failures each have their own result: a text instead of binary data raises row
    // 67, a parent without the member raises row 113, and a project without a parent returns null
    // and raises nothing.
    answerText = true;
    EXPECT_EQ(RaisedRow([&] { project->FetchMacroCode(OwnedText(L"Other")); }), 67);
    parent.names.clear();
    EXPECT_EQ(RaisedRow([&] { project->FetchMacroCode(OwnedText(L"Other")); }), 113);
    ReferenceList* orphan = new ReferenceList(nullptr);
    EXPECT_EQ(orphan->FetchMacroCode(OwnedText(L"Other")), nullptr);
    orphan->Release();
}

}  // namespace
