// The file-list step: the files that a version's file list names are copied into the backup
// folder's subfolder of that version, each recorded in its own INI section.
#include <filesystem>

#include "e2e_common.h"

namespace {

using FileList = SetkeepRun;

const std::wstring kFileKey = L"\\USER\\System\\General\\File";

// Stores a file list under version v in the given hive. The version appears only in the registry
// path: the key inside the blob is the same "Pelm\Temp\..." for each version.
void SetFileList(HKEY hive, int v, const std::vector<std::pair<fx::Bytes, fx::Bytes>>& files) {
    const fx::Bytes list = fx::blob::Data(fx::blob::Assoc(
        {{fx::blob::TextKey(L"Pelm\\Temp\\USER\\System\\General\\File"), fx::blob::Assoc(files)}}));
    fx::SetBinary(hive, fx::VersionKey(v) + kFileKey, L" ", list);
}

// Builds a well-formed entry, with text as key and as value. Entries of other kinds are put
// together by hand in the tests.
std::pair<fx::Bytes, fx::Bytes> Entry(const std::wstring& key, const std::wstring& path) {
    return {fx::blob::TextKey(key), fx::blob::Str(path)};
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    // Windows paths ignore case, so the comparison does too (TRUE), and it is ordinal so that the
    // locale has no influence. The -1 lengths mean that both strings end at their terminator.
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

class FileListFiles : public FileList {
protected:
    void SetUp() override {
        FileList::SetUp();
        fx::ResetProfile();
        src = fx::TempFolder() + L"\\setkeep-src";
        // Clears what an interrupted run may have left. src must be set before this call, as it is
        // the folder that gets removed.
        RemoveAll();
        common = src + L"\\common";
        fx::SetString(HKEY_LOCAL_MACHINE, L"Software\\Norvane\\Common\\Setup\\Folder", L"Norv", common);
        fx::WriteTextFile(common + L"\\Style\\page.sty", "page style");
        fx::WriteTextFile(fx::VersionFolder(25) + L"\\Menu\\main.mnu", "menu of 25");
        fx::WriteTextFile(src + L"\\plant.txt", "planted");
        // The chain a\b\c is the start of a listed path that climbs back to src with three "..".
        // The folder named "folder.sty" looks like a file by its name alone.
        fx::MakeFolder(src + L"\\a\\b\\c");
        fx::MakeFolder(src + L"\\folder.sty");
    }
    void TearDown() override {
        RemoveAll();
        FileList::TearDown();
    }
    void RemoveAll() {
        std::error_code ec;
        // With an error code passed in, a failed removal does not throw out of SetUp() or
        // TearDown().
        std::filesystem::remove_all(src, ec);
    }
    std::wstring src, common;
};

TEST_F(FileListFiles, ListedFilesAreCopiedAndRecorded) {
    // Set in this process so that the run started below can expand "%SETKEEP_SRC%" in the last
    // entry.
    SetEnvironmentVariableW(L"SETKEEP_SRC", src.c_str());
    // Of the ten entries only "PageStyle", "Menu" and "Key" may be copied. The others each break
    // one condition and must leave neither a file nor an INI section, without stopping the entries
    // after them.
    SetFileList(HKEY_CURRENT_USER, 25,
                {Entry(L"PageStyle", L"%NVREGNORV%\\Style\\page.sty"),
                 Entry(L"Menu", L"%APPDATA%\\Norvane\\PELM25\\Menu\\main.mnu"),
                 {fx::blob::TextKey(L"Album"), fx::blob::Int4(5)},            // not a text
                 {fx::blob::NumKey(3), fx::blob::Str(src + L"\\plant.txt")},   // no text key
                 Entry(L"Calculation", src + L"\\folder.sty"),                  // a folder
                 Entry(L"ToolBox", src + L"\\missing.tlx"),                     // no such file
                 Entry(L"TableStyle", src + L"\\x%NVREGNORV%\\Style\\page.sty"),  // token not first
                 Entry(L"PrintStyle", src + L"\\" + std::wstring(300, L'p') + L".sty"),  // too long
                 // A key that would write a section of its own into the INI.
                 Entry(L"Album]\r\nHive=PELM25\r\n[Registory", src + L"\\plant.txt"),
                 // The backup name is what follows the last separator of either kind.
                 Entry(L"Key", L"%SETKEEP_SRC%\\a\\b\\c/../../../plant.txt")});
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    SetEnvironmentVariableW(L"SETKEEP_SRC", nullptr);

    const std::wstring folder = fx::BackupFolder() + L"\\PELM25";
    EXPECT_EQ(fx::FolderListing(folder), (std::vector<std::wstring>{L"main.mnu", L"page.sty", L"plant.txt"}));
    EXPECT_EQ(fx::ReadFileBytes(folder + L"\\page.sty"), fx::FromText("page style"));
    EXPECT_EQ(fx::ReadFileBytes(folder + L"\\plant.txt"), fx::FromText("planted"));
    // Cutting the name at the last backslash only would leave "c/../../../plant.txt". Appended to
    // the PELM25 folder, that goes into c, back out, and then up two more levels, which ends in
    // the parent of the backup folder.
    EXPECT_FALSE(fx::FileExists(fx::MakerFolder() + L"\\Pelm\\plant.txt"));
    EXPECT_EQ(fx::IniValue(L"System", L"Source"), L"25");
    EXPECT_EQ(fx::IniValue(L"System", L"Folder"), L"PELM25");
    EXPECT_EQ(fx::IniValue(L"PageStyle", L"Filename"), L"page.sty");
    // "Original" holds the expanded path, not the text with the token as it stands in the list.
    EXPECT_TRUE(SamePath(fx::IniValue(L"PageStyle", L"Original"), common + L"\\Style\\page.sty"))
        << fx::Cp932(fx::IniValue(L"PageStyle", L"Original"));
    EXPECT_EQ(fx::IniValue(L"Menu", L"Filename"), L"main.mnu");
    EXPECT_TRUE(SamePath(fx::IniValue(L"Menu", L"Original"), fx::VersionFolder(25) + L"\\Menu\\main.mnu"));
    EXPECT_EQ(fx::IniValue(L"Key", L"Filename"), L"plant.txt");
    // The exact list of sections shows two things: refused entries recorded nothing, and the line
    // breaks in the "Album]" key did not open a "Registory" section.
    EXPECT_EQ(fx::IniSections(),
              (std::vector<std::wstring>{L"Key", L"Menu", L"PageStyle", L"System"}));
}

// A version whose entries all fail, or whose list cannot be read, makes way for an older one.
TEST_F(FileListFiles, VersionWithoutCopiesMakesWayForAnOlderOne) {
    // The versions are tried from the newest down, and each fails in its own way: 27 lists a
    // missing file, 26 is cut short and 24 holds a text where an array belongs. Only 9, in the
    // machine hive, yields a copy.
    SetFileList(HKEY_CURRENT_USER, 27, {Entry(L"Menu", src + L"\\missing.mnu")});
    fx::Bytes cut = fx::blob::Data(fx::blob::Assoc({{fx::blob::TextKey(L"x"),
                                                     fx::blob::Assoc({Entry(L"Menu", src + L"\\plant.txt")})}}));
    // Dropping 3 bytes cuts into the path at the very end. The file it named does exist, so only
    // the damaged list can make this version fail.
    cut.resize(cut.size() - 3);
    fx::SetBinary(HKEY_CURRENT_USER, fx::VersionKey(26) + kFileKey, L" ", cut);
    fx::SetBinary(HKEY_CURRENT_USER, fx::VersionKey(24) + kFileKey, L" ",
                  fx::blob::Data(fx::blob::Str(L"not an associative array")));
    SetFileList(HKEY_LOCAL_MACHINE, 9, {Entry(L"PageStyle", L"%NVREGNORV%\\Style\\page.sty")});
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    EXPECT_EQ(fx::IniValue(L"System", L"Source"), L"9");
    EXPECT_EQ(fx::FolderListing(fx::BackupFolder() + L"\\PELM9"), std::vector<std::wstring>{L"page.sty"});
    // The failed attempt at 27 must not leave an empty folder behind.
    EXPECT_FALSE(fx::FolderExists(fx::BackupFolder() + L"\\PELM27"));
}

// The template of a version from 13 to 20 supplies its own tool-box and menu files, extracted
// under fixed names whatever its "stacklist.inf" calls them.
TEST_F(FileListFiles, TemplateToolFilesReplaceTheCopiedOnes) {
    // The files from the list and those in the template have different contents, so reading a
    // backed-up file tells which of the two it came from.
    fx::WriteTextFile(src + L"\\tool.tlx", "tool box of the list");
    fx::WriteTextFile(src + L"\\menu.mnu", "menu of the list");
    SetFileList(HKEY_CURRENT_USER, 18, {Entry(L"ToolBox", src + L"\\tool.tlx"), Entry(L"Menu", src + L"\\menu.mnu")});
    // The template is used only when the user's default document type is not the standard one, so
    // another type is chosen here.
    seed::DocumentTypeChoice(18, L"\u30D3\u30B8\u30CD\u30B9");
    const auto writeTemplate = [](const std::string& stackList) {
        fx::WriteTemplate(fx::TemplatePath(18),
                          {{L"info.bin", fx::TemplateInfo("Pelmark", 18)},
                           {L"stacklist.inf", fx::FromText(stackList)},
                           {L"..", fx::FromText("template tool box")},
                           {L"menu.mnu", fx::FromText("template menu")}});
    };
    // The tool box is stored under the name "..", which as a path would mean the parent folder. It
    // can be extracted only if that name is not used as a file name.
    writeTemplate("[FileList]\r\nTLX=..\r\nMNU=menu.mnu\r\n");
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    const std::wstring folder = fx::BackupFolder() + L"\\PELM18";
    // The backup keeps the file name from the list and takes only the contents from the template.
    EXPECT_EQ(fx::ReadFileBytes(folder + L"\\tool.tlx"), fx::FromText("template tool box"));
    EXPECT_EQ(fx::ReadFileBytes(folder + L"\\menu.mnu"), fx::FromText("template menu"));
    EXPECT_EQ(fx::FolderListing(folder), (std::vector<std::wstring>{L"menu.mnu", L"tool.tlx"}));

    // Without "TLX" the tool-box copy fails first and both backed-up files stay as copied.
    writeTemplate("[FileList]\r\nMNU=menu.mnu\r\n");
    // This run copies the listed files again over the results of the first one, so the contents
    // expected below are those of the list and not the template text left from before.
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    EXPECT_EQ(fx::ReadFileBytes(folder + L"\\tool.tlx"), fx::FromText("tool box of the list"));
    EXPECT_EQ(fx::ReadFileBytes(folder + L"\\menu.mnu"), fx::FromText("menu of the list"));
    // rfind with position 0 can match only at the start, so it returns 0 exactly when the name
    // begins with "PMakeBack". No such entry may remain in the temporary folder, even after the
    // failed tool-box copy.
    for (const std::wstring& entry : fx::FolderListing(fx::TempFolder()))
        EXPECT_NE(entry.rfind(L"PMakeBack", 0), 0u) << fx::Cp932(entry);
}

}  // namespace
