// The registry settings step: the newest version with settings is backed up into a registry-tree
// file, recorded in the INI, and restored into 28.0.
#include "e2e_common.h"

#include <sddl.h>

namespace {

using RegistryStep = SetkeepRun;

const std::wstring k28 = fx::kKey28;

TEST_F(RegistryStep, NewestVersionWinsAndComesBackUnder28) {
    seed::RegistryVersion(26);
    seed::RegistryVersion(27);
    fx::SetString(HKEY_CURRENT_USER, fx::VersionKey(27) + L"\\USER\\System\\General", L"NewTypeMode", L"on");
    fx::SetDword(HKEY_CURRENT_USER, fx::VersionKey(27) + L"\\USER\\System\\General", L"Logo", 7);
    fx::SetDword(HKEY_CURRENT_USER, fx::VersionKey(27) + L"\\USER\\System\\General", L"NotListed", 1);
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);

    EXPECT_EQ(fx::IniValue(L"Registory", L"Source"), L"27");
    EXPECT_EQ(fx::IniValue(L"Registory", L"Hive"), L"PELM27.DAT");
    EXPECT_TRUE(WorkKeyGone());

    const fx::TreeFile file = fx::ReadTreeFile(fx::BackupFolder() + L"\\PELM27.DAT");
    const auto list = seed::ListedSubkeys(27);
    ASSERT_EQ(list.size(), 20u);
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(TreePath(list[i]));
        const fx::TreeKey* key = file.top.Find(TreePath(list[i]));
        ASSERT_NE(key, nullptr);
        const fx::TreeValue* seedValue = key->Value("Seed");
        ASSERT_NE(seedValue, nullptr);
        EXPECT_EQ(seedValue->type, DWORD(REG_DWORD));
        EXPECT_EQ(seedValue->data, fx::DwordData(seed::SeedValue(27, i)));
    }
    EXPECT_NE(file.top.Find("USER\\System\\Pane\\Nested"), nullptr);
    EXPECT_EQ(file.top.Find("USER\\Dialog2\\999"), nullptr);
    const fx::TreeKey* general = file.top.Find("USER\\System\\General");
    ASSERT_NE(general, nullptr);
    ASSERT_NE(general->Value("NewTypeMode"), nullptr);
    EXPECT_EQ(general->Value("NewTypeMode")->type, DWORD(REG_SZ));
    ASSERT_NE(general->Value("Logo"), nullptr);
    EXPECT_EQ(general->Value("NotListed"), nullptr);
    EXPECT_TRUE(file.endToken);

    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, k28 + list[i], L"Seed"), seed::SeedValue(27, i))
            << TreePath(list[i]);
    EXPECT_EQ(fx::GetString(HKEY_CURRENT_USER, k28 + L"\\USER\\System\\General", L"NewTypeMode"), L"on");
    EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, k28 + L"\\USER\\System\\Pane\\Nested", L"Depth"), 2u);
    EXPECT_FALSE(fx::KeyExists(HKEY_CURRENT_USER, k28 + L"\\USER\\Dialog2\\999"));
    EXPECT_TRUE(WorkKeyGone());
}

TEST_F(RegistryStep, RestoreAddsToWhat28AlreadyHolds) {
    seed::RegistryVersion(24);
    fx::SetDword(HKEY_CURRENT_USER, k28 + L"\\USER\\Dialog2\\100", L"Seed", 1);
    fx::SetDword(HKEY_CURRENT_USER, k28 + L"\\USER\\Dialog2\\100", L"Own", 5);
    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, k28 + L"\\USER\\Dialog2\\100", L"Seed"), seed::SeedValueOf(24, L"\\USER\\Dialog2\\100"));
    EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, k28 + L"\\USER\\Dialog2\\100", L"Own"), 5u);
}

// Code page 932 has no yen sign: a key name holding U+00A5 would reach the file with a "\"
// in its place. Such a key is left out of the backup rather than make its restore fail whole.
TEST_F(RegistryStep, KeyNameWithYenSignIsLeftOutAndTheRestRestored) {
    seed::RegistryVersion(27);
    fx::SetDword(HKEY_CURRENT_USER, fx::VersionKey(27) + L"\\USER\\Dialog2\\101\\Font \u00A5 Style", L"Size", 9);
    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);  // no INI yet: backs up, then restores
    for (const std::wstring& subkey : seed::ListedSubkeys(27))
        EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, k28 + subkey, L"Seed"), seed::SeedValueOf(27, subkey))
            << TreePath(subkey);
    EXPECT_EQ(fx::SubkeyNames(HKEY_CURRENT_USER, k28 + L"\\USER\\Dialog2\\101"), std::vector<std::wstring>{});
    EXPECT_TRUE(WorkKeyGone());
}

TEST_F(RegistryStep, MissingListedSubkeyIsCarriedAsEmptyKey) {
    fx::SetDword(HKEY_CURRENT_USER, fx::VersionKey(19) + L"\\USER\\Dialog2\\101", L"Seed", 9);
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    EXPECT_EQ(fx::IniValue(L"Registory", L"Source"), L"19");
    const fx::TreeFile file = fx::ReadTreeFile(fx::BackupFolder() + L"\\PELM19.DAT");
    const fx::TreeKey* empty = file.top.Find("USER\\Dialog2\\370");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->values.empty());
    EXPECT_TRUE(empty->subkeys.empty());
    // Only the list of versions 14 to 20 is carried.
    EXPECT_EQ(file.top.Find("BC"), nullptr);
    EXPECT_EQ(file.top.CountKeys(), 21u);  // top, USER, System, General, Dialog2 and the 16 listed
}

// A version key without any listed subkey, and a work key left by an earlier run, leave nothing
// behind in the file of the version that is backed up, nor in the registry.
TEST_F(RegistryStep, WorkKeyStartsEmptyForEachVersion) {
    fx::SetDword(HKEY_CURRENT_USER, std::wstring(fx::kWorkKey) + L"\\Stale", L"Old", 1);
    fx::SetDword(HKEY_CURRENT_USER, fx::VersionKey(27) + L"\\Other", L"Unlisted", 1);
    seed::RegistryVersion(20);
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    EXPECT_EQ(fx::IniValue(L"Registory", L"Source"), L"20");
    const fx::TreeFile file = fx::ReadTreeFile(fx::BackupFolder() + L"\\PELM20.DAT");
    EXPECT_EQ(file.top.Find("Stale"), nullptr);
    EXPECT_EQ(file.top.Find("BC"), nullptr);
    EXPECT_EQ(file.top.Find("USER\\NewType"), nullptr);
    EXPECT_EQ(file.top.Find("USER\\System\\General\\JumpPalette"), nullptr);
    EXPECT_EQ(file.top.Find("USER\\Dialog2\\554"), nullptr);
    EXPECT_TRUE(WorkKeyGone());
}

// A restore from the backup starts from an empty work key too: nothing that an earlier run left
// there reaches 28.0.
TEST_F(RegistryStep, RestoreStartsFromAnEmptyWorkKey) {
    seed::RegistryVersion(26);
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    ASSERT_EQ(fx::IniValue(L"Registory", L"Hive"), L"PELM26.DAT");
    fx::SetDword(HKEY_CURRENT_USER, std::wstring(fx::kWorkKey) + L"\\Stale", L"Old", 1);
    fx::SetDword(HKEY_CURRENT_USER, std::wstring(fx::kWorkKey) + L"\\USER\\Dialog2\\100", L"Planted", 1);
    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, k28 + L"\\USER\\Dialog2\\100", L"Seed"),
              seed::SeedValueOf(26, L"\\USER\\Dialog2\\100"));
    EXPECT_FALSE(fx::KeyExists(HKEY_CURRENT_USER, k28 + L"\\Stale"));
    EXPECT_FALSE(fx::GetDword(HKEY_CURRENT_USER, k28 + L"\\USER\\Dialog2\\100", L"Planted").has_value());
    EXPECT_TRUE(WorkKeyGone());
}

TEST_F(RegistryStep, NoVersionQualifyingLeavesNoWorkKey) {
    fx::SetDword(HKEY_CURRENT_USER, fx::VersionKey(27) + L"\\Other", L"Unlisted", 1);
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    EXPECT_TRUE(WorkKeyGone());
    EXPECT_EQ(fx::IniValue(L"Registory", L"Hive"), L"");
}

// A backup file that cannot be written is not recorded: the INI keeps naming the earlier one.
TEST_F(RegistryStep, UnwritableBackupFileLeavesIniAsItWas) {
    seed::RegistryVersion(26);
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    seed::RegistryVersion(27);
    // A folder of that name: the file cannot be created (a read-only file would not stop root).
    fx::MakeFolder(fx::BackupFolder() + L"\\PELM27.DAT");
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    EXPECT_EQ(fx::IniValue(L"Registory", L"Source"), L"26");
    EXPECT_EQ(fx::IniValue(L"Registory", L"Hive"), L"PELM26.DAT");
    EXPECT_TRUE(WorkKeyGone());
}

// A key that the user may neither read nor write, until it goes: only its owner's right to give
// it a new access list is left, which the end uses to delete it again.
class LockedKey {
public:
    explicit LockedKey(const std::wstring& path) : path_(path) {
        fx::CreateKey(HKEY_CURRENT_USER, path);
        SetAccess(L"D:P(D;;KA;;;WD)");
    }
    ~LockedKey() {
        SetAccess(L"D:(A;;KA;;;WD)");
        RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, path_.c_str());
    }

private:
    void SetAccess(const wchar_t* sddl) {
        PSECURITY_DESCRIPTOR sd = nullptr;
        HKEY key = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd, nullptr));
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, WRITE_DAC, &key), ERROR_SUCCESS);
        EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, sd), ERROR_SUCCESS);
        RegCloseKey(key);
        LocalFree(sd);
    }
    std::wstring path_;
};

// A save that fails part-way (the work key holds a key that the user cannot read) replaces
// nothing: the earlier backup of the same version, which the INI still names, stays whole.
TEST_F(RegistryStep, FailedSaveKeepsTheEarlierBackupOfThatVersion) {
    fx::TreeKey top;
    top.subkeys.push_back({"USER", {{REG_DWORD, "Earlier", fx::DwordData(1)}}, {}});
    const fx::Bytes earlier = fx::TreeFileBytes(top);
    fx::WriteFileBytes(fx::BackupFolder() + L"\\PELM27.DAT", earlier);
    WritePrivateProfileStringW(L"Registory", L"Source", L"27", fx::BackupIni().c_str());
    WritePrivateProfileStringW(L"Registory", L"Hive", L"PELM27.DAT", fx::BackupIni().c_str());
    const std::vector<std::wstring> listing = fx::FolderListing(fx::BackupFolder());
    seed::RegistryVersion(27);
    {
        LockedKey locked(std::wstring(fx::kWorkKey) + L"\\Locked");
        ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    }
    EXPECT_EQ(fx::Hex(fx::ReadFileBytes(fx::BackupFolder() + L"\\PELM27.DAT")), fx::Hex(earlier));
    EXPECT_EQ(fx::FolderListing(fx::BackupFolder()), listing);
    EXPECT_EQ(fx::IniValue(L"Registory", L"Hive"), L"PELM27.DAT");
    // Once the work key can be read again, the next save replaces the file.
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    EXPECT_NE(fx::ReadTreeFile(fx::BackupFolder() + L"\\PELM27.DAT").top.Find("USER\\Dialog2\\100"), nullptr);
    EXPECT_EQ(fx::FolderListing(fx::BackupFolder()), listing);
}

// "Hive" names a file in the backup folder and nothing else.
TEST_F(RegistryStep, HiveOtherThanBareFileNameIsRefused) {
    fx::TreeKey top;
    top.subkeys.push_back({"USER", {{REG_DWORD, "Planted", fx::DwordData(1)}}, {}});
    const fx::Bytes planted = fx::TreeFileBytes(top);
    fx::WriteFileBytes(fx::MakerFolder() + L"\\Pelm\\PLANT.DAT", planted);
    fx::WriteFileBytes(fx::BackupFolder() + L"\\PLANT.DAT", planted);
    // A device name opens the device in any folder: the serial port's read would never end.
    for (const wchar_t* hive : {L"..\\PLANT.DAT", L"../PLANT.DAT", L"C:PLANT.DAT", L"Sub\\PLANT.DAT",
                                L"COM1", L"Aux .DAT"}) {
        SCOPED_TRACE(fx::Cp932(hive));
        WritePrivateProfileStringW(L"Registory", L"Hive", hive, fx::BackupIni().c_str());
        ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
        EXPECT_FALSE(fx::KeyExists(HKEY_CURRENT_USER, k28));
        EXPECT_TRUE(WorkKeyGone());
    }
    // The same file named plainly is restored.
    WritePrivateProfileStringW(L"Registory", L"Hive", L"PLANT.DAT", fx::BackupIni().c_str());
    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, k28 + L"\\USER", L"Planted"), 1u);
}

TEST_F(RegistryStep, MissingOrCorruptHiveRestoresNothing) {
    WritePrivateProfileStringW(L"Registory", L"Hive", L"PELM27.DAT", fx::BackupIni().c_str());
    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    EXPECT_FALSE(fx::KeyExists(HKEY_CURRENT_USER, k28));
    // A file cut off inside its values: the load fails and nothing reaches 28.0.
    fx::TreeKey top;
    top.subkeys.push_back({"USER", {{REG_DWORD, "Cut", fx::DwordData(1)}}, {}});
    fx::Bytes bytes = fx::TreeFileBytes(top);
    bytes.resize(bytes.size() - 30);
    fx::WriteFileBytes(fx::BackupFolder() + L"\\PELM27.DAT", bytes);
    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    EXPECT_FALSE(fx::KeyExists(HKEY_CURRENT_USER, k28 + L"\\USER"));
    EXPECT_TRUE(WorkKeyGone());
}

}  // namespace
