// A profile gives the same backup whatever the system's ANSI code page: this program runs in a
// prefix with code page 932 and in one with 1252, against the same expectations.
#include <algorithm>
#include <cstdio>
#include <set>

#include "e2e_common.h"

namespace {

using AsciiProfile = SetkeepRun;

// Paths start with a backslash and the top key is the empty string, the form in which the expected
// set is built below: "", "\USER", "\USER\Dialog2".
void CollectKeys(const fx::TreeKey& key, const std::string& path, std::set<std::string>& out) {
    out.insert(path);
    for (const fx::TreeKey& sub : key.subkeys) CollectKeys(sub, path + "\\" + sub.name, out);
}

// Saves version 22, compares the files and the INI written, then restores into version 28. The
// seeded data is plain ASCII, which has the same bytes in both code pages, so one set of
// expectations serves both runs.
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
        // The search starts at 1 to pass the leading backslash. For "\USER\Dialog2\100" it stops
        // at 5 and 13, which adds "\USER" and "\USER\Dialog2" before the whole path goes in.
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
    // The length 4 takes in the closing NUL: the tree file holds a REG_SZ as code page bytes with
    // their terminator, not as UTF-16.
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
    // A bare name, since RestoreBackupOf refuses a Hive entry that is a path.
    EXPECT_EQ(fx::IniValue(L"Registory", L"Hive"), L"PELM22.DAT");
    EXPECT_EQ(fx::IniValue(L"Memora", L"Source"), L"22");
    EXPECT_EQ(fx::IniValue(L"Memora", L"Hive"), L"MEMORA22.DAT");
    EXPECT_EQ(fx::IniValue(L"ENV", L"Filename"), L"PELM22.ENV");
    // The full listing also shows that no temporary file stays behind; the ENV file is inside the
    // folder PELM22.
    EXPECT_EQ(fx::FolderListing(fx::BackupFolder()),
              (std::vector<std::wstring>{L"MEMORA22.DAT", L"PELM22", L"PELM22.DAT", L"PELM28.INI"}));
    EXPECT_EQ(fx::ReadFileBytes(fx::BackupFolder() + L"\\PELM22\\PELM22.ENV"), fx::FromText("env of 22"));

    // The backup of version 22 goes into the key of version 28, with the content of MEMORA22.DAT
    // below its Component key.
    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    EXPECT_EQ(fx::GetString(HKEY_CURRENT_USER, std::wstring(fx::kKey28) + L"\\USER\\Dialog2\\100", L"Text"), L"abc");
    EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, std::wstring(fx::kKey28) + L"\\USER\\Component\\Memora22", L"Pane"), 22u);
    EXPECT_TRUE(WorkKeyGone());
}

// Japanese texts of a template's INI files and of the backup INI: both hold them as code page
// 932 bytes, which the migration and the tool-file copy must read as such on any system.
using JapaneseTexts = SetkeepRun;

TEST_F(JapaneseTexts, TemplateAndIniTextsAreReadAsCodePage932) {
    const std::wstring mincho = L"\uFF2D\uFF33 \u660E\u671D";       // ＭＳ 明朝
    const std::wstring folder = L"C:\\\u6587\u66F8";              // C:\文書
    // In code page 932 this character is the bytes 95 5C, and 5C is also the backslash, so code
    // that looks for separators byte by byte would cut the name.
    const std::wstring menu = L"\u8868.mnu";                       // 表.mnu
    const std::wstring menuStream = L"\u30E1\u30CB\u30E5\u30FC";  // メニュー
    fx::SetDword(HKEY_CURRENT_USER, fx::VersionKey(17) + L"\\USER\\Dialog2\\100", L"Seed", 1);
    // Names a type other than the standard one. With version 17 inside 13 to 20 this makes
    // IsTypeMigrationNeeded true; without it the template would not be opened.
    seed::DocumentTypeChoice(17, L"\u30D3\u30B8\u30CD\u30B9");
    const std::wstring listed = fx::VersionFolder(17) + L"\\Menu\\";
    fx::WriteTextFile(listed + menu, "menu of the list");
    fx::WriteTextFile(listed + L"tool.tlx", "tool box of the list");
    const fx::Bytes list = fx::blob::Data(fx::blob::Assoc(
        {{fx::blob::TextKey(L"Pelm\\Temp\\USER\\System\\General\\File"),
          fx::blob::Assoc({{fx::blob::TextKey(L"Menu"), fx::blob::Str(listed + menu)},
                           {fx::blob::TextKey(L"ToolBox"), fx::blob::Str(listed + L"tool.tlx")}})}}));
    fx::SetBinary(HKEY_CURRENT_USER, fx::VersionKey(17) + L"\\USER\\System\\General\\File", L" ", list);
    // The info.bin stream has to carry "Pelmark" and 17 or OpenTemplate refuses the file. Streams
    // such as view.inf are absent, so the run also depends on missing ones being skipped.
    fx::WriteTemplate(fx::TemplatePath(17),
                      {{L"info.bin", fx::TemplateInfo("Pelmark", 17)},
                       {L"option.inf", fx::FromText("[Option]\r\nstrDirectory=" + fx::Cp932(folder) + "\r\n")},
                       {L"document.inf", fx::FromText("[Document]\r\nDocJFont=" + fx::Cp932(mincho) + "\r\n")},
                       {L"stacklist.inf", fx::FromText("[FileList]\r\nTLX=tool\r\nMNU=" + fx::Cp932(menuStream) + "\r\n")},
                       {L"tool", fx::FromText("template tool box")},
                       {menuStream, fx::FromText("template menu")}});
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);

    const fx::TreeFile file = fx::ReadTreeFile(fx::BackupFolder() + L"\\PELM17.DAT");
    const fx::TreeKey* d103 = file.top.Find("USER\\Dialog2\\103");
    ASSERT_NE(d103, nullptr);
    ASSERT_NE(d103->Value("26"), nullptr);  // strDirectory: the marker, then UTF-16 without NUL
    fx::Bytes directory = {4, 0};
    const fx::Bytes units = fx::Utf16Data(folder);
    // The last two bytes are the UTF-16 NUL, which this value does not store: the five characters
    // of the folder give 10 bytes, 12 with the marker.
    directory.insert(directory.end(), units.begin(), units.end() - 2);
    EXPECT_EQ(d103->Value("26")->data, directory);
    const fx::TreeKey* doc = file.top.Find("USER\\System\\Document");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->Value("DocJFont"), nullptr);
    EXPECT_EQ(doc->Value("DocJFont")->data, fx::FromText(fx::Cp932(mincho) + std::string(1, '\0')));

    // The INI names the copied file in code page 932, and the template's files, found by the
    // names that the INI and "stacklist.inf" give, replace the copied ones.
    const fx::Bytes ini = fx::ReadFileBytes(fx::BackupIni());
    // Searched as raw bytes, because reading the entry through an INI function would hide which
    // code page it was written in. The line end is included so that a longer name does not match.
    const fx::Bytes entry = fx::FromText("Filename=" + fx::Cp932(menu) + "\r\n");
    EXPECT_NE(std::search(ini.begin(), ini.end(), entry.begin(), entry.end()), ini.end()) << fx::Hex(ini);
    // The file name comes from the list and the content from the template's stream, which shows
    // that the copied file was overwritten under its own name.
    EXPECT_EQ(fx::ReadFileBytes(fx::BackupFolder() + L"\\PELM17\\" + menu), fx::FromText("template menu"));
    EXPECT_EQ(fx::ReadFileBytes(fx::BackupFolder() + L"\\PELM17\\tool.tlx"), fx::FromText("template tool box"));

    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    // The code page 932 bytes in the backup have to come back as the original UTF-16 name, under
    // code page 1252 too.
    EXPECT_EQ(fx::GetString(HKEY_CURRENT_USER, std::wstring(fx::kKey28) + L"\\USER\\System\\Document", L"DocJFont"),
              mincho);
}

}  // namespace
