// The imported-constant table, over type libraries made to order with CreateTypeLib2 and over
// the system's stdole2.tlb.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../runtime/tests/runtime_test_support.h"
#include "macro/imported_constants.h"
#include "runtime/name_hash.h"
#include "text/normalize.h"

namespace {

// Builds real type libraries, imports their constants into an ImportedConstantTable and looks them
// up again by normalised name. Constants made by Int, Short, Text and Int64 go into a MadeLibrary,
// whose Import passes its type info to ImportTypeLibConstants; Find, IntegerOf and Sorted then
// examine the table, and Table frees it. ListedReferences takes the longer way through
// ImportConstants, which walks a project's references and remembers how far it came. The tests
// cover storage by kind, name clashes, imports that end early and repeated imports.
template <typename T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    // A copy would release the same reference a second time.
    ComPtr(const ComPtr&) = delete;
    ~ComPtr() {
        if (p) p->Release();
    }
    // For filling an empty pointer only: a reference already held would be overwritten without
    // being released.
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// Copying the struct copies the VARIANT's bytes, so copies of a text share one BSTR, and just one
// of them may be cleared. MadeLibrary clears the copies in its own vector.
struct Constant {
    std::wstring name;
    VARIANT value;
};

Constant Int(const std::wstring& name, int32_t n) {
    Constant c{name, {}};
    V_VT(&c.value) = VT_I4;
    V_I4(&c.value) = n;
    return c;
}
Constant Short(const std::wstring& name, int16_t n) {
    Constant c{name, {}};
    V_VT(&c.value) = VT_I2;
    V_I2(&c.value) = n;
    return c;
}
Constant Text(const std::wstring& name, const std::wstring& text) {
    Constant c{name, {}};
    V_VT(&c.value) = VT_BSTR;
    // The length is passed explicitly and the BSTR belongs to the returned constant until it is
    // cleared.
    V_BSTR(&c.value) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return c;
}

// A library of one type info (an enumeration or a module) holding the constants, plus variables
// that are not constants when asked for.
class MadeLibrary {
public:
    // Takes the constants by value because it clears their VARIANTs. After construction the
    // library alone holds the values.
    MadeLibrary(std::vector<Constant> constants, TYPEKIND kind = TKIND_ENUM, bool withStaticVariable = false) {
        ComPtr<ICreateTypeLib2> lib;
        // The path only names the library. Nothing is written to disk, because the library is not
        // saved.
        EXPECT_EQ(CreateTypeLib2(SYS_WIN32, L"C:\\windows\\temp\\made.tlb", lib.out()), S_OK);
        ComPtr<ICreateTypeInfo> info;
        EXPECT_EQ(lib->CreateTypeInfo(const_cast<LPOLESTR>(kind == TKIND_ENUM ? L"MadeEnum" : L"MadeModule"), kind,
                                      info.out()),
                  S_OK);
        // One running index numbers the static variable and the constants together: with the
        // variable at 0, the first constant gets index 1 and member id 0x40000001.
        UINT index = 0;
        if (withStaticVariable) {
            VARDESC desc = {};
            // Well above the ids of the constants that follow, 0x40000001 to 0x40000007 in the
            // test that asks for this variable, so no two members share an id.
            desc.memid = 0x40000100;
            desc.varkind = VAR_STATIC;
            desc.elemdescVar.tdesc.vt = VT_I4;
            EXPECT_EQ(info->AddVarDesc(index, &desc), S_OK);
            EXPECT_EQ(info->SetVarName(index, const_cast<LPOLESTR>(L"NotAConstant")), S_OK);
            ++index;
        }
        for (Constant& c : constants) {
            VARDESC desc = {};
            desc.memid = 0x40000000 + index;
            desc.varkind = VAR_CONST;
            desc.lpvarValue = &c.value;
            desc.elemdescVar.tdesc.vt = V_VT(&c.value);
            EXPECT_EQ(info->AddVarDesc(index, &desc), S_OK) << index;
            EXPECT_EQ(info->SetVarName(index, const_cast<LPOLESTR>(c.name.c_str())), S_OK) << index;
            // AddVarDesc has taken its own copy of the value by now, so the BSTR of a text can be
            // freed; clearing before that call would store an empty value.
            VariantClear(&c.value);
            ++index;
        }
        // The type info has to be laid out before its variables can be read back through the
        // ITypeLib.
        EXPECT_EQ(info->LayOut(), S_OK);
        // Takes a reference that outlives the local creation interface, which is released when the
        // constructor ends. The destructor releases this one.
        EXPECT_EQ(lib->QueryInterface(IID_ITypeLib, reinterpret_cast<void**>(&lib_)), S_OK);
    }
    ~MadeLibrary() {
        if (lib_) lib_->Release();
    }
    // Borrowed: whoever wants to keep the library must add a reference.
    ITypeLib* lib() const { return lib_; }
    // The library's one type info (a new reference) and its variable count.
    ITypeInfo* info(uint32_t* vars) const {
        ITypeInfo* info = nullptr;
        EXPECT_EQ(lib_->GetTypeInfo(0, &info), S_OK);
        TYPEATTR* attr = nullptr;
        info->GetTypeAttr(&attr);
        *vars = attr->cVars;
        // The attributes belong to the type info and go back to it, after the variable count has
        // been copied out.
        info->ReleaseTypeAttr(attr);
        return info;
    }
    // Answers the row that ImportTypeLibConstants returns, 0 on success. The table may already
    // hold entries, which is how two libraries are imported into one. The variable count includes
    // variables that are not constants.
    uint32_t Import(ImportedConstantTable** table) const {
        uint32_t vars = 0;
        ITypeInfo* typeInfo = info(&vars);
        const uint32_t row = ImportTypeLibConstants(table, typeInfo, vars);
        typeInfo->Release();
        return row;
    }

private:
    ITypeLib* lib_ = nullptr;
};

// Brings the name into the form the table stores before hashing it, so "Beta" is looked up as
// "BETA" with that text's hash. A table that was never made simply holds nothing.
const ImportedConstant* Find(const ImportedConstantTable* table, const wchar_t* name) {
    if (!table) return nullptr;
    std::wstring normalized(name);
    NormalizeTextForCompare(normalized.data(), normalized.c_str());
    // The text was normalised in place and may have become shorter, so the string is cut at the
    // NUL.
    normalized.resize(std::wcslen(normalized.c_str()));
    return FindImportedConstant(normalized.c_str(), NameHash(normalized.c_str()), table->entries, table->count);
}

int32_t IntegerOf(const ImportedConstant* entry) {
    const void* at = entry->value();
    switch (entry->kind()) {
    // An 8-bit constant is read as 16 bits too: both kinds share one stored width.
    case kImportedInt8:
    case kImportedInt16: return *static_cast<const int16_t*>(at);
    case kImportedInt32: return *static_cast<const int32_t*>(at);
    default: ADD_FAILURE() << "kind " << entry->kind(); return 0;
    }
}

// The order the search depends on: hashes ascending as signed numbers, so 0x80000000 comes before
// 1, and names ascending within one hash. Two equal names fail the check.
bool Sorted(const ImportedConstantTable* table) {
    for (uint32_t i = 1; i < table->count; ++i) {
        const auto& a = table->entries[i - 1];
        const auto& b = table->entries[i];
        if (static_cast<int32_t>(a.hash) > static_cast<int32_t>(b.hash)) return false;
        if (a.hash == b.hash && std::wcscmp(a.name(), b.name()) >= 0) return false;
    }
    return true;
}

// Frees the table even when a failed ASSERT leaves the test early.
struct Table {
    ImportedConstantTable* table = nullptr;
    ~Table() { FreeImportedConstants(&table); }
};

using ImportedConstants = RuntimeTest;

TEST_F(ImportedConstants, ConstantsOfAMadeLibraryAreStoredByKindAndFoundByNormalisedName) {
    MadeLibrary made({Int(L"Alpha", 7), Short(L"beta", -3), Int(L"Gamma", 0x7FFFFFFF), Text(L"Short", L"abc"),
                      Text(L"Max", std::wstring(255, L'x')), Text(L"Long", std::wstring(256, L'y')),
                      Int(L"Zeta", -1)},
                     TKIND_MODULE, true);
    Table t;
    ASSERT_EQ(made.Import(&t.table), 0u);
    ASSERT_NE(t.table, nullptr);
    // Eight variables were offered, seven constants and the static one. The capacity follows the
    // eight, the count the seven.
    EXPECT_EQ(t.table->count, 7u) << "the static variable is no constant";
    EXPECT_EQ(t.table->capacity, 8u) << "room for exactly the candidates";
    EXPECT_TRUE(Sorted(t.table));
    EXPECT_EQ(Find(t.table, L"NotAConstant"), nullptr);

    const ImportedConstant* alpha = Find(t.table, L"ａｌｐｈａ");  // width and case fold
    ASSERT_NE(alpha, nullptr);
    EXPECT_STREQ(alpha->name(), L"ALPHA");
    // "ALPHA" and its NUL are 6 units of 2 bytes, which puts the value at byte 12.
    EXPECT_EQ(alpha->valueOffset(), 12u) << "the value follows the name and its NUL";
    EXPECT_EQ(alpha->kind(), kImportedInt32);
    EXPECT_EQ(IntegerOf(alpha), 7);
    EXPECT_EQ(alpha->hash, NameHash(L"ALPHA"));
    EXPECT_EQ(Find(t.table, L"BETA")->kind(), kImportedInt16);
    EXPECT_EQ(IntegerOf(Find(t.table, L"Beta")), -3);
    EXPECT_EQ(IntegerOf(Find(t.table, L"gamma")), 0x7FFFFFFF);
    EXPECT_EQ(IntegerOf(Find(t.table, L"ZETA")), -1);

    const ImportedConstant* text = Find(t.table, L"Short");
    ASSERT_EQ(text->kind(), kImportedShortText);
    // Counts include the closing NUL: "abc" has 4 units.
    EXPECT_EQ(static_cast<const CountedText*>(text->value())->count, 4u);
    EXPECT_STREQ(static_cast<const CountedText*>(text->value())->units, L"abc");
    // 255 units still fit the short form; 256 go into a value cell.
    EXPECT_EQ(Find(t.table, L"Max")->kind(), kImportedShortText);
    const ImportedConstant* longText = Find(t.table, L"Long");
    ASSERT_EQ(longText->kind(), kImportedCell);
    const auto* cell = static_cast<const ValueCell*>(longText->value());
    EXPECT_EQ(cell->type(), kTypeString);
    // The cell owns its text, unlike the short form, which lies in the entry itself.
    EXPECT_TRUE(cell->tag & kFlagOwned);
    // 256 units and the NUL.
    EXPECT_EQ(cell->v.text->count, 257u);
}

TEST_F(ImportedConstants, ASecondLibrarySkipsNamesTakenBeforeAndEqualNamesInOneImportAre36) {
    MadeLibrary first({Int(L"Shared", 1), Int(L"OnlyFirst", 2)});
    MadeLibrary second({Int(L"SHARED", 10), Int(L"OnlySecond", 20)});
    Table t;
    ASSERT_EQ(first.Import(&t.table), 0u);
    ASSERT_EQ(second.Import(&t.table), 0u);
    // Two from the first library and one from the second, as "Shared" and "SHARED" normalise to
    // the same name.
    EXPECT_EQ(t.table->count, 3u);
    EXPECT_EQ(IntegerOf(Find(t.table, L"shared")), 1) << "the first library's constant stays";
    EXPECT_EQ(IntegerOf(Find(t.table, L"OnlySecond")), 20);
    EXPECT_TRUE(Sorted(t.table));

    // Static, so that the lambda can write to it without a capture.
    static std::wstring duplicate;
    g_duplicateConstantName = [](const wchar_t* name) { duplicate = name; };
    // The full-width name normalises to "TWIN" and so collides with the first constant of the same
    // import.
    MadeLibrary twice({Int(L"Twin", 1), Int(L"Other", 2), Int(L"ＴＷＩＮ", 3)});
    Table u;
    EXPECT_EQ(twice.Import(&u.table), 36u);
    EXPECT_EQ(duplicate, L"TWIN");
    // The clash is reported but removes nothing: both twins and the other constant are in the
    // table.
    EXPECT_EQ(u.table->count, 3u);
    g_duplicateConstantName = [](const wchar_t*) {};
}

Constant Int64(const std::wstring& name, int64_t n) {
    Constant c{name, {}};
    V_VT(&c.value) = VT_I8;
    V_I8(&c.value) = n;
    return c;
}

// A long name ends the import with 144; a value of a type the engine has no value for raises
// while importing. Either way the constants taken before it stay, sorted.
TEST_F(ImportedConstants, AnImportEndedEarlyKeepsWhatWasTakenSorted) {
    struct Case {
        Constant stopper;
        uint32_t answered;
        int raised;  // -1: none
    };
    Case cases[] = {
        {Int(std::wstring(256, L'N'), 0), 144, -1},
        {Int64(L"Wide", 1), 0, 67},
    };
    for (Case& c : cases) {
        // Names in falling hash order, so that an unsorted table would hide them from the search.
        std::vector<Constant> constants;
        // 26 constants, "ZZZ" down to "AAA", each with its letter's code as the value.
        for (wchar_t n = L'Z'; n >= L'A'; --n) constants.push_back(Int(std::wstring(3, n), n));
        constants.push_back(c.stopper);
        // Placed behind the stopper to show that nothing after it is taken.
        constants.push_back(Int(L"AfterTheStopper", 1));
        MadeLibrary made(std::move(constants));
        Table t;
        // Keeps its 0 when the import raises, because the assignment is then never reached. That
        // is why the second case expects 0 together with row 67.
        uint32_t answered = 0;
        EXPECT_EQ(RaisedRow([&] { answered = made.Import(&t.table); }), c.raised);
        EXPECT_EQ(answered, c.answered);
        ASSERT_NE(t.table, nullptr);
        EXPECT_EQ(t.table->count, 26u);
        EXPECT_TRUE(Sorted(t.table));
        for (wchar_t n = L'A'; n <= L'Z'; ++n) EXPECT_NE(Find(t.table, std::wstring(3, n).c_str()), nullptr) << char(n);
        EXPECT_EQ(Find(t.table, L"AfterTheStopper"), nullptr);
    }
}

// Counts conversions across the hook's calls; the test sets it to 0 before importing.
uint32_t g_conversions;
// Takes the place of the normal conversion and handles only 32-bit integers, which is all this
// test imports.
void ConvertThenStarveThePool(ValueCell* cell, const VARIANT* variant) {
    cell->tag = kTagInt32;
    cell->v.i32 = V_I4(variant);
    // From the 100th constant on the pool's next block cannot be had.
    if (++g_conversions >= 100) FailNextRuntimeAllocations(1);
}

TEST_F(ImportedConstants, APoolThatCannotGrowKeepsAndSortsWhatWasTakenAndAnswers61) {
    std::vector<Constant> constants;
    for (int i = 300; i > 0; --i) constants.push_back(Int(L"Constant_Number_" + std::to_wstring(i), i));
    MadeLibrary made(std::move(constants));
    auto* saved = g_constantFromVariant;
    g_constantFromVariant = ConvertThenStarveThePool;
    g_conversions = 0;
    Table t;
    const uint32_t row = made.Import(&t.table);
    // The failure may still be armed after the last conversion, so it is cancelled before anything
    // else allocates.
    FailNextRuntimeAllocations(0);
    g_constantFromVariant = saved;
    EXPECT_EQ(row, 61u) << "lost constants would otherwise compile as procedure calls";
    ASSERT_NE(t.table, nullptr);
    // The first 100 conversions run before the shortage can hit; fewer than 300 entries prove that
    // it did.
    EXPECT_GE(t.table->count, 100u);
    EXPECT_LT(t.table->count, 300u);
    EXPECT_TRUE(Sorted(t.table));
    for (uint32_t i = 0; i < t.table->count; ++i) {
        // Constants are taken in library order, from 300 downwards, so the entries kept must be
        // the first ones: i = 0 stands for 300 and i = 99 for 201. A gap would show as a missing
        // name.
        const int n = 300 - static_cast<int>(i);
        const ImportedConstant* entry = Find(t.table, (L"Constant_Number_" + std::to_wstring(n)).c_str());
        ASSERT_NE(entry, nullptr) << n;
        EXPECT_EQ(IntegerOf(entry), n);
    }
}

// A project whose references are type libraries in a list.
class ListedReferences : public ConstantReferenceSource {
public:
    // Borrowed pointers: the tests keep the libraries alive for as long as the project is used.
    std::vector<ITypeLib*> libs;
    // The number of references already imported. It is handed out by reference so that the import
    // can advance it.
    uint32_t position = 0;
    ImportedConstantTable* table = nullptr;
    ~ListedReferences() { FreeImportedConstants(&table); }
    uint32_t ReferenceCount() override { return static_cast<uint32_t>(libs.size()); }
    uint32_t& ImportPosition() override { return position; }
    ITypeLib* ResolveReference(uint32_t index) override {
        // The caller receives a reference of its own and releases it.
        libs[index]->AddRef();
        return libs[index];
    }
    ImportedConstantTable*& ConstantTable() override { return table; }
};

TEST_F(ImportedConstants, AProjectImportsStdole2OnceAndAnEmptyEnumerationMakesNoTable) {
    MadeLibrary empty({});
    ListedReferences project;
    project.libs.push_back(empty.lib());
    EXPECT_EQ(ImportConstants(&project), nullptr);
    // The empty library counts as done although it produced no table, so it is not read again.
    EXPECT_EQ(project.position, 1u);

    ComPtr<ITypeLib> stdole;
    ASSERT_EQ(LoadTypeLib(L"stdole2.tlb", stdole.out()), S_OK);
    // Added after the first import, so only index 1 is still to be imported and the position moves
    // from 1 to 2.
    project.libs.push_back(stdole.p);
    ImportedConstantTable* table = ImportConstants(&project);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(project.position, 2u);
    const uint32_t count = table->count;
    struct Expected {
        const wchar_t* name;
        int32_t value;
    } expected[] = {{L"Unchecked", 0}, {L"Checked", 1}, {L"Gray", 2},
                    {L"Default", 0},   {L"Monochrome", 1}, {L"VgaColor", 2}, {L"Color", 4}};
    for (const Expected& e : expected) {
        const ImportedConstant* entry = Find(table, e.name);
        ASSERT_NE(entry, nullptr) << e.name;
        EXPECT_EQ(IntegerOf(entry), e.value) << e.name;
    }
    EXPECT_TRUE(Sorted(table));
    // Nothing new to import: the table stays as it is.
    EXPECT_EQ(ImportConstants(&project), table);
    EXPECT_EQ(table->count, count);
}

}  // namespace
