// Parts of the steps that the program's runs cannot reach on purpose: names read from files,
// and a registry-tree file whose writing fails half-way.
#include <string>

#include "e2e_common.h"
#include "paths.h"
#include "work_key.h"

namespace {

TEST(BackupNames, OnlyBareFileNamesPass) {
    for (const char* good : {"PELM27.DAT", "a", "..x", "x..", "\x95\x5C.DAT" /* 表.DAT: trail byte 0x5C */,
                             "COM10", "COM0", "CONSOLE.DAT", "NULL", "xAUX", "LPT", "con_x.ini"})
        EXPECT_TRUE(IsBareFileName(good)) << good;
    for (const char* bad : {"", ".", "..", "a\\b", "a/b", "C:x", "\\x", "x\\", "../x",
                            // devices, whatever the case, extension or blanks before the point
                            "CON", "nul", "Aux.DAT", "PRN.x.y", "COM1", "com9 .tlx", "LPT1  ", "conin$"})
        EXPECT_FALSE(IsBareFileName(bad)) << bad;
}

TEST(BackupNames, LastComponentAfterEitherSeparator) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {{"C:\\a\\b.txt", "b.txt"}, {"C:\\a/b.txt", "b.txt"}, {"C:/a\\..\\b", "b"},
                 {"b.txt", "b.txt"},       {"C:\\a\\", ""},           {"C:\\x\\..", ".."},
                 {"C:\\\x95\x5C", "\x95\x5C"}};
    for (const auto& c : cases) EXPECT_STREQ(LastPathComponent(c.path), c.name) << c.path;
}

TEST(BackupNames, VersionSourceIsDigitsOnly) {
    EXPECT_TRUE(IsDecimalDigits("27"));
    EXPECT_TRUE(IsDecimalDigits("9"));
    for (const char* bad : {"", "2 7", "-1", "27\\..", "\x82\x52" /* full-width 3 */})
        EXPECT_FALSE(IsDecimalDigits(bad)) << bad;
}

TEST(BackupPaths, JoinRefusesWhatDoesNotFit) {
    PathBytes out;
    const std::string long259(259, 'a');
    EXPECT_TRUE(JoinPath(out, long259.c_str(), ""));
    EXPECT_FALSE(JoinPath(out, long259.c_str(), "b"));
    EXPECT_STREQ(out, "");
}

using TreeFileSave = SetkeepRun;

// The earlier file of the same name is replaced only by a whole one.
TEST_F(TreeFileSave, FileIsReplacedOnlyWhenWrittenWhole) {
    const std::wstring file = fx::BackupFolder() + L"\\PART.DAT";
    const std::string path = fx::Cp932(file);
    const fx::Bytes earlier = fx::FromText("earlier");
    // A save that fails after its first tokens, with and without an earlier file.
    fx::MakeFolder(fx::BackupFolder());
    EXPECT_FALSE(SaveKeyToFile(nullptr, path.c_str()));
    EXPECT_EQ(fx::FolderListing(fx::BackupFolder()), std::vector<std::wstring>{});
    fx::WriteFileBytes(file, earlier);
    EXPECT_FALSE(SaveKeyToFile(nullptr, path.c_str()));
    EXPECT_EQ(fx::ReadFileBytes(file), earlier);
    EXPECT_EQ(fx::FolderListing(fx::BackupFolder()), std::vector<std::wstring>{L"PART.DAT"});
    // And one that succeeds takes its place.
    fx::SetDword(HKEY_CURRENT_USER, fx::kWorkKey, L"A", 1);
    EXPECT_TRUE(SaveWorkKeyToFile(path.c_str()));
    const fx::TreeFile saved = fx::ReadTreeFile(file);
    ASSERT_EQ(saved.top.values.size(), 1u);
    EXPECT_EQ(saved.top.values[0].data, fx::DwordData(1));
    EXPECT_EQ(fx::FolderListing(fx::BackupFolder()), std::vector<std::wstring>{L"PART.DAT"});
}

// The new file's temporary name sits in the target's folder, in a buffer of MAX_PATH units: a
// folder longer than MAX_PATH - 14 units, the documented limit, is refused before anything is
// written, and nothing is left in the folder.
TEST_F(TreeFileSave, FolderTooLongForTheTemporaryNameIsRefused) {
    fx::MakeFolder(fx::BackupFolder());
    std::wstring folder = fx::BackupFolder() + L"\\";
    folder.append(MAX_PATH - 14 + 1 - folder.size(), L'f');  // one unit past the longest
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    fx::SetDword(HKEY_CURRENT_USER, fx::kWorkKey, L"A", 1);
    EXPECT_FALSE(SaveWorkKeyToFile(fx::Cp932(folder + L"\\A.DAT").c_str()));
    EXPECT_EQ(fx::FolderListing(folder), std::vector<std::wstring>{});
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
