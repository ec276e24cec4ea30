// Profile folders and setup folder values under the prefix's real shell folders and registry.
// The beta switch is a global atom set by another process, looked up once per process: each
// case that depends on it runs the code under test in a child process.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "child_process.h"
#include "cp932_samples.h"
#include "test_folder.h"
#include "text/folders.h"
#include "text/profile.h"
#include "text/setup_folder.h"

namespace {

using text_test::ChildProcess;
using text_test::Exists;
using text_test::TestFolder;

std::wstring ShellFolder(int csidl) {
    wchar_t path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    return path;
}
std::wstring WideOf(const std::string& cp932) {
    wchar_t out[1024];
    return MultiByteToWideChar(932, 0, cp932.c_str(), -1, out, 1024) > 0 ? out : L"";
}

TEST(ProfileFolders, AppDataWithSubPathIsCreated) {
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    char path[MAX_PATH];
    ASSERT_EQ(AppDataFolderPath("Pelm\\Backup", path, 3), S_OK);
    EXPECT_EQ(WideOf(path), appData + L"\\Norvane\\Pelm\\Backup\\");
    EXPECT_TRUE(Exists(appData + L"\\Norvane\\Pelm\\Backup"));

    struct Case {
        const char* sub;
        int flags;
        const wchar_t* tail;
    };
    const Case cases[] = {
        {nullptr, 0, L"\\Norvane"},           {"", 2, L"\\Norvane\\"},
        {"Pelm\\", 2, L"\\Norvane\\Pelm\\"},  // flag 2 adds no second backslash
        {HYO, 2, L"\\Norvane\\表\\"},           // the trail 5C of 表 is no closing backslash
        {"Pelm", 4, L"\\Norvane.beta\\Pelm"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(AppDataFolderPath(c.sub, path, c.flags), S_OK);
        EXPECT_EQ(WideOf(path), appData + c.tail);
    }
    EXPECT_EQ(LocalAppDataFolderPath(nullptr, path, 0), S_OK);
    EXPECT_EQ(WideOf(path), ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\Norvane");
    EXPECT_EQ(CommonAppDataFolderPath("x", path, 0), S_OK);
    EXPECT_EQ(WideOf(path), ShellFolder(CSIDL_COMMON_APPDATA) + L"\\Norvane\\x");
    EXPECT_STREQ(ProfileSubfolderName(4), "\\Norvane.beta");
    EXPECT_STREQ(ProfileSubfolderName(0), "\\Norvane");
}

TEST(ProfileFolders, FailuresLeaveAnEmptyBuffer) {
    char path[MAX_PATH] = "old";
    EXPECT_LT(ProfileFolderPath(0x7F, "x", path, 0), 0);  // no such special folder
    EXPECT_STREQ(path, "");
    // A path that would not fit 260 bytes is a failure, never a cut path.
    const std::string longSub(250, 's');
    strcpy(path, "old");
    EXPECT_LT(AppDataFolderPath(longSub.c_str(), path, 0), 0);
    EXPECT_STREQ(path, "");
}

TEST(ProfileFolders, BetaSwitchSetByAnotherProcess) {
    ASSERT_EQ(GlobalFindAtomA("NVBS"), 0) << "another test holds the beta switch";
    const std::wstring appData = ShellFolder(CSIDL_APPDATA);
    const std::wstring probe = text_test::BesideTest(L"text_profile_probe.exe");
    {
        ChildProcess plain(probe, L"Pelm\\Backup 3");
        ASSERT_TRUE(plain.started());
        EXPECT_EQ(WideOf(plain.ReadLine()), L"00000000|" + appData + L"\\Norvane\\Pelm\\Backup\\");
    }

    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"pelm_text_atom_ready");
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, L"pelm_text_atom_done");
    ChildProcess holder(text_test::BesideTest(L"text_atom_helper.exe"), L"NVBS pelm_text_atom_ready pelm_text_atom_done");
    ASSERT_TRUE(holder.started());
    ASSERT_EQ(WaitForSingleObject(ready, 30000), WAIT_OBJECT_0);
    EXPECT_NE(GlobalFindAtomA("NVBS"), 0);
    {
        ChildProcess beta(probe, L"Pelm\\Backup 3");
        ASSERT_TRUE(beta.started());
        const std::wstring expected = L"00000000|" + appData + L"\\Norvane.beta\\Pelm\\Backup\\";
        EXPECT_EQ(WideOf(beta.ReadLine()), expected);
        EXPECT_TRUE(Exists(appData + L"\\Norvane.beta\\Pelm\\Backup"));
        // The answer is kept for the process, also once the atom is gone.
        SetEvent(done);
        EXPECT_EQ(holder.Wait(), 0u);
        EXPECT_EQ(GlobalFindAtomA("NVBS"), 0);
        beta.WriteLine("again");
        EXPECT_EQ(WideOf(beta.ReadLine()), expected);
    }
    CloseHandle(ready);
    CloseHandle(done);

    // Removing the beta folders takes the whole beta tree and leaves the ordinary one.
    CreateDirectoryW((ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\Norvane.beta").c_str(), nullptr);
    EXPECT_EQ(RemoveBetaProfileFolders(nullptr), S_OK);
    EXPECT_FALSE(Exists(appData + L"\\Norvane.beta"));
    EXPECT_FALSE(Exists(ShellFolder(CSIDL_LOCAL_APPDATA) + L"\\Norvane.beta"));
    EXPECT_TRUE(Exists(appData + L"\\Norvane\\Pelm\\Backup"));
}

TEST(ProfileFolders, WindowsAndTempFolders) {
    wchar_t windows[MAX_PATH];
    GetSystemWindowsDirectoryW(windows, MAX_PATH);
    char path[MAX_PATH];
    const UINT n = WindowsDirectoryPath(path, MAX_PATH);
    EXPECT_EQ(n, wcslen(windows));
    EXPECT_EQ(WideOf(path), windows);
    EXPECT_EQ(WindowsDirectoryPath(path, 3), n + 1);  // the size needed

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const int len = GetTempFolder(MAX_PATH, path);
    EXPECT_EQ(len, static_cast<int>(wcslen(temp)));
    EXPECT_EQ(WideOf(path), temp);
    char small[4] = "old";
    EXPECT_EQ(GetTempFolder(4, small), len);
    EXPECT_STREQ(small, "old");
}

TEST(ModulePath, LongerThan255CharactersFails) {
    // The probe copied to paths of 255 and 258 characters: the first fits the module name
    // buffer, the second would be cut short and is a failure instead.
    TestFolder t;
    for (const size_t length : {size_t{255}, size_t{258}}) {
        std::wstring folder = t.path();
        // Folders of 99 characters while another one still leaves room for the file name.
        while (folder.size() + 100 + 10 < length) {
            folder += L"\\" + std::wstring(99, L'd');
            CreateDirectoryW(folder.c_str(), nullptr);
        }
        const size_t pad = length - folder.size() - 1 - 4;  // a backslash, the name, ".exe"
        const std::wstring exe = folder + L"\\" + std::wstring(pad, L'p') + L".exe";
        ASSERT_EQ(exe.size(), length);
        ASSERT_TRUE(CopyFileW(text_test::BesideTest(L"text_profile_probe.exe").c_str(), exe.c_str(), FALSE));
        ChildProcess probe(exe, L"--module");
        ASSERT_TRUE(probe.started());
        EXPECT_EQ(probe.ReadLine(), length < 256 ? std::to_string(length) : "0") << length;
        probe.Wait();
        DeleteFileW(exe.c_str());
    }
}

// Setup folder values in the prefix's registry, written and read back with the platform's calls.
class SetupFolderValues : public testing::Test {
protected:
    static constexpr wchar_t kKey[] = L"SOFTWARE\\Norvane\\Common\\Setup\\Folder";
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &machine_, nullptr), 0);
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user_, nullptr), 0);
    }
    void TearDown() override {
        for (const wchar_t* n : {L"PelmTextProgram", L"PelmTextLong", L"PelmTextBoth", L"PelmTextWritten"}) {
            RegDeleteValueW(machine_, n);
            RegDeleteValueW(user_, n);
        }
        RegCloseKey(machine_);
        RegCloseKey(user_);
    }
    static void Set(HKEY key, const wchar_t* name, const std::wstring& text) {
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    HKEY machine_ = nullptr, user_ = nullptr;
};

TEST_F(SetupFolderValues, MachineAndProfileReads) {
    Set(machine_, L"PelmTextProgram", L"C:\\表\\Pelm");
    char buf[MAX_PATH];
    EXPECT_EQ(ReadSetupFolderValue("PelmTextProgram", buf, 0), S_OK);
    EXPECT_STREQ(buf, "C:\\" HYO "\\Pelm");
    EXPECT_EQ(ReadSetupFolderValue("PelmTextProgram", buf, 2), S_OK);
    EXPECT_STREQ(buf, "C:\\" HYO "\\Pelm\\");
    strcpy(buf, "old");
    EXPECT_LT(ReadSetupFolderValue("PelmTextMissing", buf, 0), 0);
    EXPECT_STREQ(buf, "");
    // A value longer than the buffer is a failure, never a cut path.
    Set(machine_, L"PelmTextLong", L"C:\\" + std::wstring(300, L'x'));
    EXPECT_LT(ReadSetupFolderValue("PelmTextLong", buf, 0), 0);
    EXPECT_STREQ(buf, "");

    // The profile form asks the user key first.
    EXPECT_EQ(ReadSetupFolderValueProfile("PelmTextProgram", buf, 2), 0x20000001);
    EXPECT_STREQ(buf, "C:\\" HYO "\\Pelm\\");
    Set(machine_, L"PelmTextBoth", L"C:\\machine");
    Set(user_, L"PelmTextBoth", L"C:\\user");
    EXPECT_EQ(ReadSetupFolderValueProfile("PelmTextBoth", buf, 0), S_OK);
    EXPECT_STREQ(buf, "C:\\user");

    EXPECT_EQ(WriteSetupFolderValue("PelmTextWritten", "D:\\" SO), S_OK);
    wchar_t data[64];
    DWORD size = sizeof data;
    ASSERT_EQ(RegQueryValueExW(user_, L"PelmTextWritten", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), 0);
    EXPECT_STREQ(data, L"D:\\ソ");
    EXPECT_NE(RegQueryValueExW(machine_, L"PelmTextWritten", nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(SetupFolderValues, CommonProfileFromSetupOrCommonAppData) {
    // This case owns the value "CommonProfile" (a ctest resource lock keeps others off it).
    wchar_t saved[MAX_PATH];
    DWORD savedSize = sizeof saved;
    const bool hadValue = RegQueryValueExW(machine_, L"CommonProfile", nullptr, nullptr,
                                           reinterpret_cast<BYTE*>(saved), &savedSize) == 0;
    TestFolder t;
    Set(machine_, L"CommonProfile", t.path() + L"\\表");
    char path[MAX_PATH];
    EXPECT_EQ(CommonProfileFolderPath("Sub\\" SO, path, 3), S_OK);
    EXPECT_EQ(WideOf(path), t.path() + L"\\表\\Sub\\ソ\\");
    EXPECT_TRUE(Exists(t / L"表\\Sub\\ソ"));
    EXPECT_EQ(CommonProfileFolderPath(nullptr, path, 0), S_OK);
    EXPECT_EQ(WideOf(path), t.path() + L"\\表");

    RegDeleteValueW(machine_, L"CommonProfile");
    EXPECT_EQ(CommonProfileFolderPath("Sub", path, 2), S_OK);
    EXPECT_EQ(WideOf(path), ShellFolder(CSIDL_COMMON_APPDATA) + L"\\Norvane\\USER\\Sub\\");
    EXPECT_EQ(CommonProfileFolderPath(nullptr, path, 0), S_OK);
    EXPECT_EQ(WideOf(path), ShellFolder(CSIDL_COMMON_APPDATA) + L"\\Norvane\\USER\\");
    if (hadValue) RegSetValueExW(machine_, L"CommonProfile", 0, REG_SZ, reinterpret_cast<const BYTE*>(saved), savedSize);
}

}  // namespace
