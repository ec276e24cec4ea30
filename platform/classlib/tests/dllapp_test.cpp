// A library's application object and the module-state switch of its entry points.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <windows.h>

namespace {

// Builds a full path in the test executable's own directory, so loading does not depend on the
// current directory.
std::wstring Beside(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self);
    dir.resize(dir.find_last_of(L'\\') + 1);
    return dir + name;
}

// The probe's life log, in a file of this test's own.
class ProbeLog {
public:
    explicit ProbeLog(const wchar_t* name) : path_(Beside(name)) {
        // The probe appends to its log, so lines left by an earlier run would be counted with the
        // new ones.
        DeleteFileW(path_.c_str());
        // Must be set before the library is loaded, since the probe's application object already
        // logs from its constructor.
        SetEnvironmentVariableW(L"CLASSLIB_PROBE_LOG", path_.c_str());
    }
    ~ProbeLog() {
        // Without the variable the probe logs nothing, so loads in other tests leave no file
        // behind.
        SetEnvironmentVariableW(L"CLASSLIB_PROBE_LOG", nullptr);
        DeleteFileW(path_.c_str());
    }
    std::string Text() const {
        std::ifstream f(path_.c_str(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

private:
    std::wstring path_;
};

using ProbeFn = int(WINAPI*)(wchar_t*, UINT);

TEST(LibraryApp, BuiltAtLoadAndEndedAtUnload) {
    ProbeLog log(L"dllapp_life.log");
    for (int round = 0; round < 2; ++round) {
        HMODULE lib = LoadLibraryW(Beside(L"classlib_dll_probe.dll").c_str());
        ASSERT_NE(lib, nullptr) << GetLastError();
        EXPECT_EQ(GetProcAddress(lib, "WinMain"), nullptr);  // the program start-up is not exported
        FreeLibrary(lib);
    }
    // The second "ctor" shows that FreeLibrary really unloaded the library: a load that only
    // raised the reference count would build nothing. "init" without a question mark means that
    // the probe found its own instance and application object current.
    EXPECT_EQ(log.Text(), "ctor init exit dtorctor init exit dtor");
}

TEST(LibraryApp, InitInstanceFalseRefusesTheLoad) {
    ProbeLog log(L"dllapp_refuse.log");
    SetEnvironmentVariableW(L"CLASSLIB_PROBE_REFUSE", L"1");
    HMODULE lib = LoadLibraryW(Beside(L"classlib_dll_probe.dll").c_str());
    // Cleared before any check, so that later loads are not refused as well.
    SetEnvironmentVariableW(L"CLASSLIB_PROBE_REFUSE", nullptr);
    EXPECT_EQ(lib, nullptr);
    if (lib) FreeLibrary(lib);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // ExitInstance runs even after a refusal; what follows it in the log is left open.
    EXPECT_EQ(log.Text().rfind("ctor init exit ", 0), 0u) << log.Text();
}

TEST(ModuleState, EntryPointSwitchTakesResourcesFromTheLibrary) {
    HMODULE lib = LoadLibraryW(Beside(L"classlib_dll_probe.dll").c_str());
    ASSERT_NE(lib, nullptr);
    struct Case {
        // The "@8" is the 32-bit stdcall decoration: a pointer and a UINT of four bytes each.
        const char* entry;
        const wchar_t* text;
        int ownApp;
    };
    const Case cases[] = {
        {"ProbeSwitched@8", L"from the library", 1},
        {"ProbeUnswitched@8", L"from the program", 0},  // without the switch: the host's strings
        {"ProbeAfterThrow@8", L"from the program", 0},  // the switch ended with its scope
        {"ProbeSwitched@8", L"from the library", 1},
    };
    for (const Case& c : cases) {
        auto fn = reinterpret_cast<ProbeFn>(GetProcAddress(lib, c.entry));
        ASSERT_NE(fn, nullptr) << c.entry;
        // The question mark would survive a call that loaded no string and fail the comparison.
        wchar_t text[64] = L"?";
        EXPECT_EQ(fn(text, 64), c.ownApp) << c.entry;
        EXPECT_STREQ(text, c.text) << c.entry;
    }
    FreeLibrary(lib);
}

}  // namespace
