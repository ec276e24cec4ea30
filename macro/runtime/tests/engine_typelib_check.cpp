// The engine type library as the build makes it from our IDL and as this suite's own prefix
// registers it: every member of every engine class's table stands in its class's
// dispinterface under its number and name with the automation type of its result; type
// information comes through the class library's cache, and GetIDsOfNames takes the numbers
// of named arguments from it while the first number stays the engine's own.
#include <string>

#include <gtest/gtest.h>

#include "macro/automation_bridge.h"
#include "macro/automation_class.h"
#include "macro/macro_engine.h"

namespace {

// Each byte is widened on its own, so this holds for ASCII paths only. The path must be absolute,
// since the drive is simply put in front: /out/engine.tlb becomes Z:/out/engine.tlb.
std::wstring LibraryPath() {
    const std::string unix = PELM_ENGINE_TYPELIB;
    return L"Z:" + std::wstring(unix.begin(), unix.end());
}

// Registration happens once for the suite, while OLE is started and stopped again around each
// test. The suite's set-up runs before the first SetUp, so it needs an OLE pair of its own.
class EngineTypeLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        OleInitialize(nullptr);
        ITypeLib* loaded = nullptr;
        // REGKIND_NONE loads the file without registering it, which leaves registration to the
        // explicit call below.
        ASSERT_EQ(LoadTypeLibEx(LibraryPath().c_str(), REGKIND_NONE, &loaded), S_OK);
        ASSERT_EQ(RegisterTypeLib(loaded, const_cast<LPOLESTR>(LibraryPath().c_str()), nullptr), S_OK);
        loaded->Release();
        OleUninitialize();
    }
    void SetUp() override { OleInitialize(nullptr); }
    void TearDown() override { OleUninitialize(); }
};

// The FUNCDESC of a member number and invoke kind, with its name.
struct Found {
    bool present = false;
    VARTYPE result = VT_EMPTY;
    std::wstring name;
};
// Scans the functions in order and stops at the first match. kinds is a mask, so one call can
// accept several invoke kinds. If the type attributes can't be read or nothing matches, present
// stays false and the other fields keep their defaults.
Found FindFunction(ITypeInfo* info, MEMBERID memid, INVOKEKIND kinds) {
    Found found;
    TYPEATTR* attr = nullptr;
    if (FAILED(info->GetTypeAttr(&attr))) return found;
    // The match ends the loop through this condition rather than a break, so its FUNCDESC is still
    // released at the foot of the body.
    for (UINT i = 0; i < attr->cFuncs && !found.present; ++i) {
        FUNCDESC* f = nullptr;
        if (FAILED(info->GetFuncDesc(i, &f))) continue;
        // A property's getter and setter share one member number, so the number alone would not
        // tell them apart.
        if (f->memid == memid && (f->invkind & kinds)) {
            found.present = true;
            found.result = f->elemdescFunc.tdesc.vt;
            BSTR name = nullptr;
            // If this fails, name stays null: the found name is then empty, and SysFreeString
            // accepts null.
            info->GetDocumentation(memid, &name, nullptr, nullptr, nullptr);
            found.name = name ? name : L"";
            SysFreeString(name);
        }
        info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(attr);
    return found;
}

TEST_F(EngineTypeLibrary, EveryClassTableStandsInItsDispinterface) {
    ITypeLib* library = nullptr;
    // Looks the library up by its identifier and version 1.0 in the registry, so this relies on
    // the fixture's registration and not on the file's path.
    ASSERT_EQ(LoadRegTypeLib(LIBID_EngineTypeLibrary, 1, 0, 0, &library), S_OK);
    const NativeMemberTable* tables[] = {ErrorObjectMemberTable(), CollectionMemberTable(0), CollectionMemberTable(1),
                                         CollectionMemberTable(2), CollectionMemberTable(3), SafeArrayMemberTable(),
                                         MacroEngineMemberTable()};
    for (const NativeMemberTable* table : tables) {
        ITypeInfo* info = nullptr;
        ASSERT_EQ(library->GetTypeInfoOfGuid(table->classRecord->dispatchIid, &info), S_OK);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
        info->ReleaseTypeAttr(attr);
        for (uint32_t i = 0; i < table->memberCount; ++i) {
            const MemberDescriptor& member = table->members[i];
            // A nameless entry is skipped but still uses up its number: with firstMember 1, the
            // entry at index 4 is member 5 whether or not index 3 has a name.
            if (!member.name) continue;
            const int32_t number = table->firstMember + static_cast<int32_t>(i);
            SCOPED_TRACE(member.name->units);
            if (member.getter) {
                // A getter may stand in the library as a method or as a property get, so either
                // kind is accepted.
                const Found get = FindFunction(info, number, INVOKEKIND(INVOKE_FUNC | INVOKE_PROPERTYGET));
                ASSERT_TRUE(get.present);
                EXPECT_EQ(get.name, member.name->units);
                // The first character of the getter's type string gives the result type, which is
                // translated to a VARTYPE for the comparison.
                EXPECT_EQ(get.result, VarTypeOfValueType(member.getter->typeString[0]));
            }
            if (member.setter) EXPECT_TRUE(FindFunction(info, number, INVOKE_PROPERTYPUT).present);
        }
        info->Release();
    }
    library->Release();
}

TEST_F(EngineTypeLibrary, TypeInformationComesFromTheCacheAndNamesItsArguments) {
    EngineObjectInterface* error = NewErrorObject();
    ITypeInfo* info = nullptr;
    ASSERT_EQ(error->GetTypeInfo(0, 0x411, &info), S_OK);
    ITypeInfo* again = nullptr;
    ASSERT_EQ(error->GetTypeInfo(0, 0x411, &again), S_OK);
    EXPECT_EQ(again, info) << "the second lookup is the cache's";
    again->Release();
    info->Release();
    // The patched form wraps it and reports the table's own type strings.
    ITypeInfo* patched = nullptr;
    ASSERT_EQ(error->GetPatchedTypeInfo(0, 0, &patched), S_OK);
    auto* ex = static_cast<TypeInfoWrapperInterface*>(patched);
    void* wrapper = nullptr;
    // The query adds a reference, which the next line drops. The one from GetPatchedTypeInfo
    // remains, so the later Release must reach 0.
    ASSERT_EQ(patched->QueryInterface(IID_TypeInfoWrapper, &wrapper), S_OK);
    patched->Release();
    VarDescHolder none = {};
    EXPECT_NE(ex->GetVarDescEx(0, &none), S_OK) << "a dispinterface of methods has no variables";
    EXPECT_EQ(patched->Release(), 0u);
    EXPECT_EQ(error->Release(), 0u);

    ScopedValue assoc;
    InitAssocArrayValue(assoc.get());
    EngineObjectInterface* collection = NewAssocArrayObject(assoc.get(), false);
    static const wchar_t* const kNames[] = {L"isexistin", L"target", L"nosuch"};
    DISPID ids[3] = {0, 0, 0};
    // The first name is the member and the others are its arguments, numbered by position from 0.
    // The unknown third name doesn't fail the call; only its own id shows it.
    EXPECT_EQ(collection->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(kNames), 3, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 5) << "the engine's member number";
    EXPECT_EQ(ids[1], 0);
    EXPECT_EQ(ids[2], DISPID_UNKNOWN);
    // An engine collection's ITEM getter takes any number of arguments.
    ASSERT_EQ(collection->GetPatchedTypeInfo(0, 0, &patched), S_OK);
    ex = static_cast<TypeInfoWrapperInterface*>(patched);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(patched->GetTypeAttr(&attr), S_OK);
    bool sawItem = false;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FuncDescHolder f = {};
        ASSERT_EQ(ex->GetFuncDescEx(i, &f), S_OK);
        // The kind is compared for equality, so a property put under the same number 0 is passed
        // over.
        if (f.desc->memid == 0 && f.desc->invkind == INVOKE_PROPERTYGET) {
            sawItem = true;
            EXPECT_EQ(f.flags, kVariableArguments);
        }
        ex->ReleaseFuncDescEx(&f);
    }
    patched->ReleaseTypeAttr(attr);
    // Without this, a library lacking the getter would pass, as the flags check in the loop would
    // never run.
    EXPECT_TRUE(sawItem);
    patched->Release();
    EXPECT_EQ(collection->Release(), 0u);
}

}  // namespace
