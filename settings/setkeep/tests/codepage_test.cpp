// An ASCII-only profile gives the same backup whatever the system's ANSI code page: this program
// runs in a prefix with code page 932 and in one with 1252, against the same expectations.
#include <cstdio>
#include <set>

#include "e2e_common.h"

namespace {

using AsciiProfile = SetkeepRun;

void CollectKeys(const fx::TreeKey& key, const std::string& path, std::set<std::string>& out) {
    out.insert(path);
    for (const fx::TreeKey& sub : key.subkeys) CollectKeys(sub, path + "\\" + sub.name, out);
}

TEST_F(AsciiProfile, BackupIsTheSameUnderEitherCodePage) {
    std::printf("ANSI code page %u\n", GetACP());
    const std::wstring dialog = fx::VersionKey(22) + L"\\USER\\Dialog2\\100";
    fx::SetDword(HKEY_CURRENT_USER, dialog, L"Seed", 1);
    fx::SetString(HKEY_CURRENT_USER, dialog, L"Text", L"abc");
    fx::SetString(HKEY_CURRENT_USER, fx::VersionKey(22) + L"\\USER\\System\\General", L"NewTypeMode", L"x");
    seed::MemoraVersion(HKEY_CURRENT_USER, 22);
    fx::WriteTextFile(fx::VersionFolder(22) + L"\\PELM22.ENV", "env of 22");
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);

    // Every listed key and the keys on the way to them, nothing more.
    std::set<std::string> expected = {""};
    for (const std::wstring& subkey : seed::ListedSubkeys(22)) {
        const std::string path = fx::Cp932(subkey);
        for (size_t at = path.find('\\', 1); at != std::string::npos; at = path.find('\\', at + 1))
            expected.insert(path.substr(0, at));
        expected.insert(path);
    }
    expected.insert("\\USER\\System\\General");
    const fx::TreeFile file = fx::ReadTreeFile(fx::BackupFolder() + L"\\PELM22.DAT");
    std::set<std::string> keys;
    CollectKeys(file.top, "", keys);
    EXPECT_EQ(keys, expected);

    const fx::TreeKey* key = file.top.Find("USER\\Dialog2\\100");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->values.size(), 2u);
    ASSERT_NE(key->Value("Seed"), nullptr);
    EXPECT_EQ(key->Value("Seed")->data, fx::DwordData(1));
    ASSERT_NE(key->Value("Text"), nullptr);
    EXPECT_EQ(key->Value("Text")->type, DWORD(REG_SZ));
    EXPECT_EQ(key->Value("Text")->data, fx::FromText(std::string("abc", 4)));
    const fx::TreeKey* general = file.top.Find("USER\\System\\General");
    ASSERT_NE(general, nullptr);
    ASSERT_NE(general->Value("NewTypeMode"), nullptr);
    EXPECT_EQ(general->Value("NewTypeMode")->data, fx::FromText(std::string("x", 2)));

    const fx::TreeFile memora = fx::ReadTreeFile(fx::BackupFolder() + L"\\MEMORA22.DAT");
    ASSERT_EQ(memora.top.values.size(), 1u);
    EXPECT_EQ(memora.top.values[0].name, "Pane");
    ASSERT_EQ(memora.top.subkeys.size(), 1u);
    EXPECT_EQ(memora.top.subkeys[0].name, "Window");

    EXPECT_EQ(fx::IniSections(), (std::vector<std::wstring>{L"ENV", L"Memora", L"Registory"}));
    EXPECT_EQ(fx::IniValue(L"Registory", L"Source"), L"22");
    EXPECT_EQ(fx::IniValue(L"Registory", L"Hive"), L"PELM22.DAT");
    EXPECT_EQ(fx::IniValue(L"Memora", L"Source"), L"22");
    EXPECT_EQ(fx::IniValue(L"Memora", L"Hive"), L"MEMORA22.DAT");
    EXPECT_EQ(fx::IniValue(L"ENV", L"Filename"), L"PELM22.ENV");
    EXPECT_EQ(fx::FolderListing(fx::BackupFolder()),
              (std::vector<std::wstring>{L"MEMORA22.DAT", L"PELM22", L"PELM22.DAT", L"PELM28.INI"}));
    EXPECT_EQ(fx::ReadFileBytes(fx::BackupFolder() + L"\\PELM22\\PELM22.ENV"), fx::FromText("env of 22"));

    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    EXPECT_EQ(fx::GetString(HKEY_CURRENT_USER, std::wstring(fx::kKey28) + L"\\USER\\Dialog2\\100", L"Text"), L"abc");
    EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, std::wstring(fx::kKey28) + L"\\USER\\Component\\Memora22", L"Pane"), 22u);
    EXPECT_TRUE(WorkKeyGone());
}

}  // namespace
