// Engine classes and the engine type library: type information comes from the registered
// library through the class library's cache, and GetIDsOfNames takes the numbers of named
// arguments from it while the first number stays the engine's own. The library is a stand-in
// made here with CreateTypeLib2 and registered in this suite's own prefix.
#include <string>

#include <gtest/gtest.h>

#include "macro/automation_bridge.h"
#include "macro/automation_class.h"

namespace {

const IID IID_TypedThing = {0x5B0C7E21, 0x13A4, 0x4D55, {0x8E, 0x02, 0x6A, 0x41, 0x90, 0x3C, 0x2D, 0x11}};

constexpr MemberNameEntryOf kLastError(L"LASTERROR");
constexpr MemberNameEntryOf kClear(L"CLEAR");

int32_t Nothing(void*, ArgumentFrame*, ValueCell*) { return 0; }
const uint32_t kNone = 0;
const uint8_t kIntResult[] = {kTypeInt32, kTypeInt32};
const ArgumentList kAny = {0, kNoArgumentLimit, nullptr};
const MemberAccessor kCall = {Nothing, &kNone, &kAny, kIntResult};
const MemberDescriptor kMembers[] = {
    {kLastError.get(), nullptr, &kCall, nullptr, kMemberIsMethod},
    {kClear.get(), nullptr, &kCall, nullptr, kMemberIsMethod},
};
const auto kIndex = SortedMemberIndex<2>({{{kLastError.get(), 7}, {kClear.get(), 8}}});
const int32_t kRoles[7] = {-1, -1, -1, -1, -1, -1, -1};
const EngineClassRecord kClass = {IID_TypedThing, nullptr};
const NativeMemberTable kTable = {&kClass, 7, kIndex.data(), 2, kRoles, 7, kMembers, 2, nullptr, 0};

class CTypedThing : public EngineAutomationClass {
    DECLARE_DYNCREATE(CTypedThing)
    DECLARE_ENGINE_INTERFACE_MAP()
public:
    CTypedThing() : EngineAutomationClass(&kTable) {}
};
IMPLEMENT_DYNCREATE(CTypedThing, EngineAutomationClass)
IMPLEMENT_ENGINE_INTERFACE_MAP(CTypedThing, IID_TypedThing)

// Builds and registers the stand-in library: a dispatch interface with the class's IID whose
// method LastError (number 500) takes the named argument Severity.
void RegisterStandInLibrary() {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"engine_standin.tlb";
    ICreateTypeLib2* lib = nullptr;
    ASSERT_EQ(CreateTypeLib2(SYS_WIN32, path.c_str(), &lib), S_OK);
    lib->SetGuid(LIBID_EngineTypeLibrary);
    lib->SetVersion(1, 0);
    lib->SetName(const_cast<LPOLESTR>(L"EngineStandIn"));
    ICreateTypeInfo* info = nullptr;
    ASSERT_EQ(lib->CreateTypeInfo(const_cast<LPOLESTR>(L"ITypedThing"), TKIND_DISPATCH, &info), S_OK);
    info->SetGuid(IID_TypedThing);
    ELEMDESC parameter = {};
    parameter.tdesc.vt = VT_I4;
    FUNCDESC f = {};
    f.memid = 500;
    f.funckind = FUNC_DISPATCH;
    f.invkind = INVOKE_FUNC;
    f.callconv = CC_STDCALL;
    f.cParams = 1;
    f.lprgelemdescParam = &parameter;
    f.elemdescFunc.tdesc.vt = VT_I4;
    ASSERT_EQ(info->AddFuncDesc(0, &f), S_OK);
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"LastError"), const_cast<LPOLESTR>(L"Severity")};
    ASSERT_EQ(info->SetFuncAndParamNames(0, names, 2), S_OK);
    ASSERT_EQ(info->LayOut(), S_OK);
    info->Release();
    ASSERT_EQ(lib->SaveAllChanges(), S_OK);
    lib->Release();
    ITypeLib* loaded = nullptr;
    ASSERT_EQ(LoadTypeLibEx(path.c_str(), REGKIND_NONE, &loaded), S_OK);
    ASSERT_EQ(RegisterTypeLib(loaded, const_cast<LPOLESTR>(path.c_str()), nullptr), S_OK);
    loaded->Release();
}

class EngineTypeLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterStandInLibrary(); }
    void SetUp() override {
        OleInitialize(nullptr);
        thing = new CTypedThing;
        object = thing->engineInterface();
    }
    void TearDown() override {
        EXPECT_EQ(object->Release(), 0u);
        OleUninitialize();
    }
    CTypedThing* thing = nullptr;
    EngineObjectInterface* object = nullptr;
};

TEST_F(EngineTypeLibrary, TypeInformationOfTheClassComesFromTheCachedLibrary) {
    ITypeInfo* info = nullptr;
    ASSERT_EQ(object->GetTypeInfo(0, 0x411, &info), S_OK);
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, IID_TypedThing));
    info->ReleaseTypeAttr(attributes);
    ITypeInfo* again = nullptr;
    ASSERT_EQ(object->GetTypeInfo(0, 0x411, &again), S_OK);
    EXPECT_EQ(again, info) << "the second lookup is the cache's";
    again->Release();
    info->Release();
    // The patched form wraps the same type information.
    ITypeInfo* patched = nullptr;
    ASSERT_EQ(object->GetPatchedTypeInfo(0, 0, &patched), S_OK);
    void* wrapper = nullptr;
    ASSERT_EQ(patched->QueryInterface(IID_TypeInfoWrapper, &wrapper), S_OK);
    patched->Release();
    TYPEATTR* wrapped = nullptr;
    ASSERT_EQ(patched->GetTypeAttr(&wrapped), S_OK);
    EXPECT_TRUE(IsEqualGUID(wrapped->guid, IID_TypedThing));
    patched->ReleaseTypeAttr(wrapped);
    EXPECT_EQ(patched->Release(), 0u);
    patched = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(object->GetPatchedTypeInfo(2, 0, &patched), E_INVALIDARG);
    EXPECT_EQ(patched, nullptr);
}

TEST_F(EngineTypeLibrary, NamedArgumentNumbersComeFromTheLibrary) {
    static const wchar_t* const kNames[] = {L"lasterror", L"severity", L"nosuch"};
    DISPID ids[3] = {0, 0, 0};
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(kNames), 3, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 7) << "the engine's member number, not the library's";
    EXPECT_EQ(ids[1], 0);
    EXPECT_EQ(ids[2], DISPID_UNKNOWN);
    static const wchar_t* const kWide[] = {L"\xFF4C\xFF41\xFF53\xFF54\xFF45\xFF52\xFF52\xFF4F\xFF52", L"Severity"};
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(kWide), 2, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(ids[1], 0);
    EXPECT_EQ(std::wstring(kWide[0]), L"\xFF4C\xFF41\xFF53\xFF54\xFF45\xFF52\xFF52\xFF4F\xFF52");
    // Without type information the further numbers are unknown.
    thing->enginePart()->setFlags(kPartNoTypeInfo);
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(kNames), 2, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

}  // namespace
