// The command line, the order of the steps and the backup folder, through the real program.
#include "e2e_common.h"

namespace {

using Driver = SetkeepRun;

TEST_F(Driver, OnlyTheExactSwitchesDoAnything) {
    // Gives a wrongly accepted switch something to back up. With an empty profile the folder would
    // be absent in any case and the checks would prove nothing.
    seed::RegistryVersion(27);
    // The lines differ from "/s" and "/r" by case, a trailing space, a dash or a second switch.
    // Each must be ignored and still exit with 0.
    for (const wchar_t* line : {L"/S", L"/r ", L"/s ", L"-s", L"/R", L"", L"/s /r"}) {
        SCOPED_TRACE(fx::Cp932(line));
        EXPECT_EQ(fx::RunSetkeep(line), 0u);
        EXPECT_FALSE(fx::FolderExists(fx::BackupFolder()));
        EXPECT_FALSE(fx::KeyExists(HKEY_CURRENT_USER, fx::kKey28));
        EXPECT_TRUE(WorkKeyGone());
    }
}

TEST_F(Driver, BackupFindingNothingCreatesNoFolder) {
    EXPECT_EQ(fx::RunSetkeep(L"/s"), 0u);
    EXPECT_FALSE(fx::FolderExists(fx::BackupFolder()));
    EXPECT_TRUE(WorkKeyGone());
}

TEST_F(Driver, RestoreWithoutIniBacksUpFirst) {
    seed::RegistryVersion(25);
    seed::MemoraVersion(HKEY_CURRENT_USER, 24);
    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    // The two steps choose their source separately, so one run can record 25 for the registry and
    // 24 for the component.
    EXPECT_EQ(fx::IniValue(L"Registory", L"Source"), L"25");
    EXPECT_EQ(fx::IniValue(L"Memora", L"Source"), L"24");
    EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, std::wstring(fx::kKey28) + L"\\USER\\Dialog2\\100", L"Seed"),
              seed::SeedValueOf(25, L"\\USER\\Dialog2\\100"));
    EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, std::wstring(fx::kKey28) + L"\\USER\\Component\\Memora24", L"Pane"),
              24u);
    EXPECT_TRUE(WorkKeyGone());
}

TEST_F(Driver, RestoreWithIniOnlyRestores) {
    seed::RegistryVersion(25);
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    // Settings of a newer version appear after the backup: "/r" takes the backup as it is.
    seed::RegistryVersion(27);
    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    EXPECT_EQ(fx::IniValue(L"Registory", L"Source"), L"25");
    EXPECT_EQ(fx::GetString(HKEY_CURRENT_USER, std::wstring(fx::kKey28) + L"\\USER\\Dialog2\\100", L"Name"),
              L"version 25");
    // A second backup would have picked 27 and written this file, so its absence shows that "/r"
    // went straight to restoring.
    EXPECT_FALSE(fx::FileExists(fx::BackupFolder() + L"\\PELM27.DAT"));
}

TEST_F(Driver, LaterBackupOverwritesKeysAndKeepsEarlierFiles) {
    seed::RegistryVersion(26);
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    seed::RegistryVersion(27);
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    // The INI has one section per step, so the newer run replaces its values. The hive files carry
    // the version in their names, so PELM26.DAT is not overwritten but merely no longer referred
    // to.
    EXPECT_EQ(fx::IniValue(L"Registory", L"Source"), L"27");
    EXPECT_EQ(fx::IniValue(L"Registory", L"Hive"), L"PELM27.DAT");
    EXPECT_TRUE(fx::FileExists(fx::BackupFolder() + L"\\PELM26.DAT"));
    EXPECT_TRUE(fx::FileExists(fx::BackupFolder() + L"\\PELM27.DAT"));
}

}  // namespace

namespace {

// Points the user's application data folder somewhere that cannot exist, for one scope.
class NoAppDataFolder {
public:
    NoAppDataFolder() {
        saved_ = fx::GetString(HKEY_CURRENT_USER, kShellFolders, L"AppData");
        fx::SetString(HKEY_CURRENT_USER, kShellFolders, L"AppData", L"Q:\\no such drive");
    }
    ~NoAppDataFolder() {
        // An empty saved_ means that the value did not exist before, so it is deleted instead of
        // being written back as text.
        if (saved_) {
            fx::SetString(HKEY_CURRENT_USER, kShellFolders, L"AppData", *saved_);
        } else {
            HKEY key;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                RegDeleteValueW(key, L"AppData");
                RegCloseKey(key);
            }
        }
    }

private:
    static constexpr const wchar_t* kShellFolders =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    std::optional<std::wstring> saved_;
};

TEST_F(Driver, WithoutApplicationDataFolderTheBackupGoesIntoTheCurrentFolder) {
    seed::RegistryVersion(27);
    const std::wstring here = fx::TempFolder() + L"\\setkeep-current";
    fx::MakeFolder(here);
    wchar_t windows[MAX_PATH];
    GetWindowsDirectoryW(windows, MAX_PATH);
    {
        // The object lives only for the run. The folder is back in place before fx::BackupFolder()
        // is used below, and also when the assertion leaves the test early.
        NoAppDataFolder noAppData;
        ASSERT_EQ(fx::RunSetkeep(L"/s", here), 0u);
    }
    wchar_t source[16] = {};
    // The path is absolute because the profile functions look for a bare file name in the Windows
    // folder. The check on that folder below catches an INI written under its bare name.
    GetPrivateProfileStringW(L"Registory", L"Source", L"", source, 16, (here + L"\\PELM28.INI").c_str());
    EXPECT_STREQ(source, L"27");
    EXPECT_TRUE(fx::FileExists(here + L"\\PELM27.DAT"));
    EXPECT_FALSE(fx::FileExists(std::wstring(windows) + L"\\PELM28.INI"));
    EXPECT_FALSE(fx::FolderExists(fx::BackupFolder()));
    // RemoveDirectoryW removes only an empty folder, so the files have to go first.
    for (const std::wstring& name : fx::FolderListing(here)) DeleteFileW((here + L"\\" + name).c_str());
    RemoveDirectoryW(here.c_str());
}

}  // namespace
