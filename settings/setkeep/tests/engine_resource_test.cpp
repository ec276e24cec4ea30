// setkeep.exe carries the macro engine's type library as its TYPELIB resource: a client loads
// it from the program file itself, without any registration.
#include <windows.h>
#include <oleauto.h>

#include <string>

#include <gtest/gtest.h>

namespace {

std::wstring SetkeepPath() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"setkeep.exe";
}

// {22E5FC90-03B6-11CF-96D6-0020AFD806F4}, the engine's library, and the engine object's
// dispatch interface {22E5FC91-...}.
constexpr GUID kEngineLibrary = {0x22E5FC90, 0x03B6, 0x11CF, {0x96, 0xD6, 0x00, 0x20, 0xAF, 0xD8, 0x06, 0xF4}};
constexpr GUID kEngineObject = {0x22E5FC91, 0x03B6, 0x11CF, {0x96, 0xD6, 0x00, 0x20, 0xAF, 0xD8, 0x06, 0xF4}};

TEST(EngineResource, TheProgramHoldsTheEngineTypeLibrary) {
    ITypeLib* library = nullptr;
    ASSERT_EQ(LoadTypeLibEx(SetkeepPath().c_str(), REGKIND_NONE, &library), S_OK);
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(library->GetLibAttr(&attributes), S_OK);
    EXPECT_TRUE(IsEqualGUID(attributes->guid, kEngineLibrary));
    EXPECT_EQ(attributes->wMajorVerNum, 1);
    EXPECT_EQ(attributes->wMinorVerNum, 0);
    library->ReleaseTLibAttr(attributes);

    ITypeInfo* info = nullptr;
    ASSERT_EQ(library->GetTypeInfoOfGuid(kEngineObject, &info), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_STREQ(name, L"CTvmObject");
    SysFreeString(name);
    info->Release();
    library->Release();
}

}  // namespace
