// The component step: the newest "Memora" settings key, user hive before machine hive, backed up
// and restored beside 28.0's own under a name that keeps the source version.
#include "e2e_common.h"

namespace {

using ComponentStep = SetkeepRun;

// Restored component settings land in subkeys of this key in the user hive, one per source
// version: a backup taken from version 9 is read back at "...\Memora9".
const std::wstring kComponent28 = std::wstring(fx::kKey28) + L"\\USER\\Component";

TEST_F(ComponentStep, MachineOnlyVersion9LandsAsMemora9) {
    seed::MemoraVersion(HKEY_LOCAL_MACHINE, 9);
    // The older version 8 must lose to 9 and leave no trace. The subkey list after the restore,
    // which must hold "Memora9" alone, is what shows it.
    seed::MemoraVersion(HKEY_LOCAL_MACHINE, 8);
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    EXPECT_EQ(fx::IniValue(L"Memora", L"Source"), L"9");
    EXPECT_EQ(fx::IniValue(L"Memora", L"Hive"), L"MEMORA9.DAT");
    // No registry version is seeded, so the registry step has nothing to record. Its section
    // staying empty shows that the two steps find their sources independently.
    EXPECT_EQ(fx::IniValue(L"Registory", L"Hive"), L"");
    const fx::TreeFile file = fx::ReadTreeFile(fx::BackupFolder() + L"\\MEMORA9.DAT");
    ASSERT_NE(file.top.Value("Pane"), nullptr);
    EXPECT_EQ(file.top.Value("Pane")->data, fx::DwordData(9));
    ASSERT_NE(file.top.Find("Window"), nullptr);
    EXPECT_TRUE(WorkKeyGone());

    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, kComponent28 + L"\\Memora9", L"Pane"), 9u);
    EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, kComponent28 + L"\\Memora9\\Window", L"Left"), 90u);
    EXPECT_EQ(fx::SubkeyNames(HKEY_CURRENT_USER, kComponent28), std::vector<std::wstring>{L"Memora9"});
    EXPECT_TRUE(WorkKeyGone());
}

TEST_F(ComponentStep, UserHiveOfNewerVersionWins) {
    seed::MemoraVersion(HKEY_LOCAL_MACHINE, 10);
    seed::MemoraVersion(HKEY_CURRENT_USER, 10);
    seed::MemoraVersion(HKEY_CURRENT_USER, 21);
    // The registry step of the same run must not see the component's work.
    seed::RegistryVersion(22);
    // No backup exists yet, so this one call backs up and then restores. The registry step picks
    // 22 while the component step picks 21, and the checks on PELM22.DAT would find "Pane" or
    // "Window" if component data had stayed behind for the registry step.
    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    EXPECT_EQ(fx::IniValue(L"Memora", L"Source"), L"21");
    EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, kComponent28 + L"\\Memora21", L"Pane"), 21u);
    const fx::TreeFile registry = fx::ReadTreeFile(fx::BackupFolder() + L"\\PELM22.DAT");
    EXPECT_EQ(registry.top.Find("Window"), nullptr);
    EXPECT_EQ(registry.top.Value("Pane"), nullptr);
}

// "Source" only ever adds a version number to the key name.
TEST_F(ComponentStep, SourceOtherThanDigitsIsRefused) {
    // The backup is made by hand, so the only thing that varies between the runs below is
    // "Source".
    fx::TreeKey top;
    top.values.push_back({REG_DWORD, "Pane", fx::DwordData(3)});
    fx::WriteFileBytes(fx::BackupFolder() + L"\\MEMORA3.DAT", fx::TreeFileBytes(top));
    WritePrivateProfileStringW(L"Memora", L"Hive", L"MEMORA3.DAT", fx::BackupIni().c_str());
    // The values try a path after a valid digit, a sign, a trailing letter and U+FF13, the
    // full-width digit three, which a digit test wider than ASCII could accept.
    for (const wchar_t* source : {L"3\\..\\..\\..\\Planted", L"", L"-3", L"3a", L"\uFF13"}) {
        SCOPED_TRACE(fx::Cp932(source));
        WritePrivateProfileStringW(L"Memora", L"Source", source, fx::BackupIni().c_str());
        ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
        // A refused restore still exits with 0, so only the absence of the whole 28.0 key shows
        // the refusal.
        EXPECT_FALSE(fx::KeyExists(HKEY_CURRENT_USER, L"Software\\Norvane\\Pelm\\28.0"));
        EXPECT_TRUE(WorkKeyGone());
    }
    // The same hive file restores once "Source" is plain "3", so the refusals above were due to
    // "Source" and not to an unusable file.
    WritePrivateProfileStringW(L"Memora", L"Source", L"3", fx::BackupIni().c_str());
    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, kComponent28 + L"\\Memora3", L"Pane"), 3u);
}

}  // namespace
