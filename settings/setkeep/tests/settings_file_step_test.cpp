// The settings-file step: the newest "PELMnn.ENV" of the per-user version folders is copied into
// the backup folder's subfolder of its version.
#include "e2e_common.h"

namespace {

using EnvStep = SetkeepRun;

TEST_F(EnvStep, NewestPresentSettingsFileIsCopied) {
    const std::wstring env26 = fx::VersionFolder(26) + L"\\PELM26.ENV";
    fx::WriteTextFile(env26, "settings of 26");
    fx::WriteTextFile(fx::VersionFolder(14) + L"\\PELM14.ENV", "settings of 14");
    fx::WriteTextFile(fx::VersionFolder(13) + L"\\PELM13.ENV", "too old");
    fx::MakeFolder(fx::VersionFolder(27));  // a folder without its file
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    EXPECT_EQ(fx::ReadFileBytes(fx::BackupFolder() + L"\\PELM26\\PELM26.ENV"), fx::FromText("settings of 26"));
    EXPECT_EQ(fx::IniValue(L"ENV", L"Filename"), L"PELM26.ENV");
    EXPECT_EQ(CompareStringOrdinal(fx::IniValue(L"ENV", L"Original").c_str(), -1, env26.c_str(), -1, TRUE),
              CSTR_EQUAL)
        << fx::Cp932(fx::IniValue(L"ENV", L"Original"));
    EXPECT_EQ(fx::FolderListing(fx::BackupFolder()), (std::vector<std::wstring>{L"PELM26", L"PELM28.INI"}));
    // The settings file is not restored.
    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    EXPECT_FALSE(fx::KeyExists(HKEY_CURRENT_USER, fx::kKey28));
}

TEST_F(EnvStep, OnlyVersionsFrom14AreLookedAt) {
    fx::WriteTextFile(fx::VersionFolder(13) + L"\\PELM13.ENV", "too old");
    fx::MakeFolder(fx::VersionFolder(27) + L"\\PELM27.ENV");  // a folder
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    EXPECT_FALSE(fx::FolderExists(fx::BackupFolder()));
}

}  // namespace
