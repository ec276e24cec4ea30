// Settings files and the auto-style storage against real compound files, the prefix's own
// registry and folders.
#include "fixtures.h"

#include <cstring>
#include <shlobj.h>

#include "preview/settings_file.h"

namespace {

using namespace preview;
using namespace testing_support;

const char kFolderKey[] = "SOFTWARE\\Norvane\\Common\\SETUP\\Folder";

std::wstring AppDataUserFolder() {
    wchar_t folder[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, folder);
    // The trailing backslash belongs to the value: file names are appended to it directly, and
    // GetUserProductFolder is expected to return the same form.
    return std::wstring(folder) + L"\\Norvane\\Pelm28\\";
}

// Each test starts with an empty user folder, an empty install folder named in the registry, four
// dialog keys and a count of the temporary copies. The tests then place the files they need and
// load through holder_ and user_. These two are members so that TearDown can release them even
// when a failed assertion ends a test early.
class SettingsFileTest : public ControlTest {
public:
    void SetUp() override {
        ControlTest::SetUp();
        userFolder_ = AppDataUserFolder();
        // Folders are deleted before they are made, so files from an interrupted run cannot take
        // part.
        DeleteTree(userFolder_);
        SHCreateDirectoryExW(nullptr, userFolder_.c_str(), nullptr);
        userFile_ = userFolder_ + L"PELM28.ENV";
        // No trailing backslash here, unlike userFolder_; WriteTable adds its own.
        installFolder_ = TempFolder() + L"pelm28_install";
        DeleteTree(installFolder_);
        CreateDirectoryW(installFolder_.c_str(), nullptr);
        SetInstallFolder(installFolder_);
        // Dialog settings that a fill from the initial table replaces, and one it keeps.
        RegDeleteTreeA(HKEY_CURRENT_USER, GetDialog2KeyPath());
        // One call creates all levels of a path, so "298\\a\\b" gives a later deletion nested keys
        // to work through.
        for (const char* key : {"298\\a\\b", "299", "308\\c", "297\\d"}) {
            HKEY k = nullptr;
            RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(GetDialog2KeyPath()) + "\\" + key).c_str(), 0, nullptr, 0,
                            KEY_WRITE, nullptr, &k, nullptr);
            RegCloseKey(k);
        }
        // Other files matching the pattern may already lie in the temporary folder, so tests
        // compare with this count and not with zero.
        tempCopies_ = TempCopyCount();
        // The library name is a static setting that outlasts a test, so it is put back to its
        // default here and in TearDown.
        FolderDllBinder::SetLibraryName(nullptr);
    }
    void TearDown() override {
        // The storage is released before the file it came from, and both before the folders are
        // deleted and the base class ends the apartment.
        ReleaseAutoStyleStorage(&holder_);
        ReleaseSettingsFile(&user_);
        FolderDllBinder::SetLibraryName(nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, GetDialog2KeyPath());
        // Registry value names ignore case, so this removes the value that SetInstallFolder writes
        // as "PELM28".
        RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kFolderKey, "Pelm28");
        DeleteTree(userFolder_);
        DeleteTree(installFolder_);
        ControlTest::TearDown();
    }

    static void SetInstallFolder(const std::wstring& folder) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kFolderKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        char narrow[MAX_PATH * 2];
        // A length of -1 converts the terminator too, which strlen needs below to find the end of
        // the text.
        WideCharToMultiByte(CP_ACP, 0, folder.c_str(), -1, narrow, sizeof narrow, nullptr, nullptr);
        // Stored without its terminator, as some installers write it.
        RegSetValueExA(key, "PELM28", 0, REG_SZ, reinterpret_cast<const BYTE*>(narrow), static_cast<DWORD>(strlen(narrow)));
        RegCloseKey(key);
    }
    void WriteTable(bool withStyles) {
        std::vector<StorageSpec> storages;
        // The origin stream marks where the styles came from: DocumentOrigin reads "table" here
        // and "user" for those of WriteUserFile. SET1 gives the storage a style set besides the
        // mark.
        if (withStyles) storages.push_back({kAutoStyleStorageName, {{kAutoStyleOriginStream, L"table"}, {L"SET1", L"2\t本文(ｵｰﾄｽﾀｲﾙ)\n"}}});
        WriteCompoundFile(installFolder_ + L"\\P28_INIT.TBL", {{L"Other", L"x"}}, storages);
    }
    void WriteUserFile(bool withStyles) {
        std::vector<StorageSpec> storages;
        if (withStyles) storages.push_back({kAutoStyleStorageName, {{kAutoStyleOriginStream, L"user"}}});
        // The Settings stream is written in both variants, so a user file without styles is still
        // a valid file with content of its own.
        WriteCompoundFile(userFile_, {{L"Settings", L"mine"}}, storages);
    }
    static bool KeyExists(const char* sub) {
        HKEY key = nullptr;
        // Any failure to open the key counts as the key not being there.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, (std::string(GetDialog2KeyPath()) + "\\" + sub).c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    void ExpectKeysKept() {
        for (const char* key : {"298\\a\\b", "299", "308\\c", "297\\d"}) EXPECT_TRUE(KeyExists(key)) << key;
    }
    // The origin of the storage the Document holds, from its image.
    std::string DocumentOrigin() {
        HostValue sourceValue;
        // The view's property 2 leads to the object that supplies the image; its IStyleImageSource
        // interface delivers the bytes.
        GetPropertyById(view_, 2, sourceValue.get());
        HostObject source;
        ValueToObjectRef(sourceValue.get(), &source.p);
        IStyleImageSource* images = nullptr;
        source.get()->QueryInterface(IID_IStyleImageSource, reinterpret_cast<void**>(&images));
        ULONG size = 0;
        BYTE* buffer = images->GetImage(&size);
        // Copied before FreeImage, since the buffer is handed back to its source there.
        std::string image(reinterpret_cast<char*>(buffer), size);
        images->FreeImage(buffer);
        images->Release();
        const size_t at = image.find("origin=");
        // The 7 is the length of "origin=". For "origin=user\n" at position 0 the newline is at
        // 11, and 11 - 0 - 7 leaves the 4 characters of "user". Without a newline the rest of the
        // image is taken.
        return at == std::string::npos ? "" : image.substr(at + 7, image.find('\n', at) - at - 7);
    }
    // Same order as in TearDown, but callable within a test, so that the temporary copies can be
    // counted once everything is closed.
    void ReleaseAll() {
        ReleaseAutoStyleStorage(&holder_);
        ReleaseSettingsFile(&user_);
    }

    std::wstring userFolder_, userFile_, installFolder_;
    int tempCopies_ = 0;
    EnvStorageFile user_;
    AutoStyleStorage holder_;
};

TEST_F(SettingsFileTest, UserFileWithAutoStylesIsUsedThroughACopy) {
    WriteUserFile(true);
    const std::string before = ReadFileBytes(userFile_);
    CreateControl();
    ASSERT_EQ(LoadAutoStyleStorage(&holder_, document_, &user_), S_OK);
    EXPECT_EQ(DocumentOrigin(), "user");
    EXPECT_EQ(TempCopyCount(), tempCopies_ + 1);
    // A second sample build of the batch shares the opening: no second copy, the storage again.
    ASSERT_EQ(LoadAutoStyleStorage(&holder_, document_, &user_), S_OK);
    EXPECT_EQ(TempCopyCount(), tempCopies_ + 1);
    const std::string log = EventLog();
    // First and last position differ only if the call is logged at least twice. A single entry
    // gives equal positions, and so does none, with npos on both sides.
    EXPECT_NE(log.find("call doc.355(<object>)"), log.rfind("call doc.355(<object>)"));
    // The control goes first, so that its Document no longer holds the storage when the file
    // behind it is closed and its copy removed.
    ReleaseControl();
    ReleaseAll();
    ExpectKeysKept();
    EXPECT_EQ(ReadFileBytes(userFile_), before);
    EXPECT_EQ(TempCopyCount(), tempCopies_);
}

TEST_F(SettingsFileTest, UserFileWithoutAutoStylesGetsTheInitialTables) {
    WriteUserFile(false);
    WriteTable(true);
    const std::string before = ReadFileBytes(userFile_);
    CreateControl();
    ASSERT_EQ(LoadAutoStyleStorage(&holder_, document_, &user_), S_OK);
    EXPECT_EQ(DocumentOrigin(), "table");
    // Checking the top keys is enough: a registry key that is gone has no subkeys left. 297 stays
    // because it is not among the keys the fill replaces.
    for (const char* key : {"298", "299", "308"}) EXPECT_FALSE(KeyExists(key)) << key;
    EXPECT_TRUE(KeyExists("297\\d"));
    // Only the user's copy is left open; the table's went with its accessor.
    EXPECT_EQ(TempCopyCount(), tempCopies_ + 1);
    ReleaseControl();
    ReleaseAll();
    // The table's styles went into the copy, so the user's own file must be byte for byte the
    // same.
    EXPECT_EQ(ReadFileBytes(userFile_), before);
    EXPECT_EQ(TempCopyCount(), tempCopies_);
}

TEST_F(SettingsFileTest, NoUserFileIsMadeFromTheInitialTable) {
    // No user file is written, and SetUp has left the user's folder empty.
    WriteTable(true);
    CreateControl();
    ASSERT_EQ(LoadAutoStyleStorage(&holder_, document_, &user_), S_OK);
    EXPECT_EQ(DocumentOrigin(), "table");
    EXPECT_EQ(GetFileAttributesW(userFile_.c_str()), INVALID_FILE_ATTRIBUTES);  // the user's folder stays as it was
}

TEST_F(SettingsFileTest, FailuresKeepTheKeysAndLeaveNoCopy) {
    struct Case {
        const char* what;
        // The fixture is passed as an argument because the lambdas capture nothing.
        std::function<void(SettingsFileTest*)> arrange;
    } cases[] = {
        {"no install folder", [](SettingsFileTest* t) {
             t->WriteUserFile(false);
             // Takes away the value that SetUp wrote, so the initial table cannot be located.
             RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kFolderKey, "Pelm28");
         }},
        {"initial table without auto styles", [](SettingsFileTest* t) {
             t->WriteUserFile(false);
             t->WriteTable(false);
         }},
        {"no folder service", [](SettingsFileTest* t) {
             t->WriteUserFile(true);
             t->WriteTable(true);  // a bare file name would then be filled from the table
             FolderDllBinder::SetLibraryName(L"NoSuchFolderService.dll");
         }},
        {"install folder too long for the table's path", [](SettingsFileTest* t) {
             t->WriteUserFile(false);
             t->WriteTable(true);
             // The folder's 250 characters and the 13 of "\\P28_INIT.TBL" make 263, more than the
             // 260 of MAX_PATH.
             SetInstallFolder(std::wstring(250, L'x'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange(this);
        // Read after the arrangement, which has just rewritten the user's file.
        const std::string before = ReadFileBytes(userFile_);
        EXPECT_LT(LoadAutoStyleStorage(&holder_, nullptr, &user_), 0);
        EXPECT_EQ(holder_.storage, nullptr);
        ReleaseAll();
        ExpectKeysKept();
        EXPECT_EQ(TempCopyCount(), tempCopies_);
        EXPECT_EQ(ReadFileBytes(userFile_), before);
        // Undoes what a case may have changed, so the next one starts from the normal library name
        // and install folder. The files need no such step, as the writers replace them.
        FolderDllBinder::SetLibraryName(nullptr);
        SetInstallFolder(installFolder_);
    }
}

TEST_F(SettingsFileTest, UserFileHeldByTheHostIsNotReadAsEmpty) {
    WriteUserFile(true);
    WriteTable(true);
    // A share mode of 0 makes every other attempt to open the file fail while this handle exists.
    // The table is in place as well, so taking the failure for a missing or empty file would fill
    // from it and succeed.
    HANDLE held = CreateFileW(userFile_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_LT(LoadAutoStyleStorage(&holder_, nullptr, &user_), 0);
    // Closed before ReleaseAll, so the checks after it see the state without the host's handle.
    CloseHandle(held);
    ReleaseAll();
    ExpectKeysKept();
    EXPECT_EQ(TempCopyCount(), tempCopies_);
}

TEST_F(SettingsFileTest, InstallFolderValueAndTempCopiesOutsideTheTemporaryFolder) {
    wchar_t folder[kPathUnits + 1];
    int count = 0;
    // The returned length does not count the terminator.
    EXPECT_EQ(ReadSetupInstallFolder(folder, &count), static_cast<int>(installFolder_.size()));
    EXPECT_EQ(std::wstring(folder), installFolder_);  // terminated though stored without a NUL
    // 300 characters do not fit, and the result is then 0 with an empty text, not a shortened
    // path.
    SetInstallFolder(std::wstring(300, L'y'));
    EXPECT_EQ(ReadSetupInstallFolder(folder, &count), 0);
    EXPECT_EQ(folder[0], L'\0');

    // The name matches the pattern of the temporary copies, so only its folder tells it apart from
    // one.
    const std::wstring outside = userFolder_ + L"vskoutside.tmp";
    WriteCompoundFile(outside, {}, {});
    EnvStorageFile file;
    wcscpy(file.tempPath, outside.c_str());
    DeleteTempCopy(&file);
    // The path is forgotten even though the file is left where it is.
    EXPECT_EQ(file.tempPath[0], L'\0');
    EXPECT_NE(GetFileAttributesW(outside.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SettingsFileTest, PathsOfTheOtherKinds) {
    wchar_t appData[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData);
    const std::wstring pelm = std::wstring(appData) + L"\\Norvane\\Pelm\\";
    DeleteTree(pelm + L"Backup");
    DeleteTree(pelm + L"Suspend");
    // Two backups exist so that a choice has to be made; 20 is expected to win over 16.
    for (const wchar_t* version : {L"16", L"20"}) {
        const std::wstring folder = pelm + L"Backup\\Pelm" + version;
        SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
        WriteCompoundFile(folder + L"\\PELM" + version + L".ENV", {}, {});
    }
    struct Case {
        int kind;
        HRESULT result;
        std::wstring source;
    } cases[] = {
        {kNewestBackupFile, S_OK, pelm + L"Backup\\Pelm20\\PELM20.ENV"},
        {kSuspendFile, S_OK, pelm + L"Suspend\\PELMSP.ENV"},
        {7, 1, L""},
    };
    for (const Case& c : cases) {
        EnvStorageFile file;
        // Kind 7 is expected to give 1, which is S_FALSE: not a failure code, yet no root is
        // opened and the source path stays empty.
        EXPECT_EQ(OpenSettingsFile(&file, 2, c.kind), c.result) << c.kind;
        EXPECT_EQ(std::wstring(file.sourcePath), c.source);
        EXPECT_EQ(file.root != nullptr, c.result == S_OK);
        ReleaseSettingsFile(&file);
    }
    HostText productFolder;
    GetUserProductFolder(productFolder.get());
    EXPECT_EQ(std::wstring(productFolder.c_str()), userFolder_);
    // The Suspend folder was deleted at the start and not made by this test, so finding it shows
    // that opening the suspend file creates it.
    const DWORD suspend = GetFileAttributesW((pelm + L"Suspend").c_str());
    EXPECT_TRUE(suspend != INVALID_FILE_ATTRIBUTES && (suspend & FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(TempCopyCount(), tempCopies_);
    DeleteTree(pelm + L"Backup");
    DeleteTree(pelm + L"Suspend");
}

TEST(SettingsRegistry, DeleteKeyTreeClearsNestedLevels) {
    const std::string root = "Software\\PelmarkTest\\KeyTree";
    // The paths differ in depth, and "x" holds several branches, so deleting it has to go down,
    // come back and continue with the next sibling.
    for (const char* key : {"\\x\\a\\b\\c", "\\x\\a\\d", "\\x\\e", "\\y", "\\z"}) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (root + key).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(k, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2);
        RegCloseKey(k);
    }
    // Below "z" three levels of long names, made one level at a time: the paths of the
    // deeper levels pass 511 characters.
    HKEY level = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (root + "\\z").c_str(), 0, KEY_WRITE, &level), ERROR_SUCCESS);
    // A key name may have up to 255 characters, so 250 is accepted. Counted from "z", the third
    // level's path is 1 + 3 * 251 = 754 characters.
    for (char c : {'a', 'b', 'c'}) {
        HKEY next = nullptr;
        ASSERT_EQ(RegCreateKeyExA(level, std::string(250, c).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &next, nullptr),
                  ERROR_SUCCESS);
        // The child's handle stays valid without its parent's, so one open handle is enough while
        // going down.
        RegCloseKey(level);
        level = next;
    }
    RegCloseKey(level);
    RegistryKey parent;
    ASSERT_EQ(parent.Open(HKEY_CURRENT_USER, root.c_str(), true), ERROR_SUCCESS);
    EXPECT_EQ(DeleteKeyTree(parent.get(), "x"), 1);
    EXPECT_EQ(DeleteKeyTree(parent.get(), "z"), 1);
    // A key that does not exist is reported as 0, where a deleted one gives 1.
    EXPECT_EQ(DeleteKeyTree(parent.get(), "missing"), 0);
    char name[257];
    // With "x" and "z" gone, "y" must be at index 0 and nothing at index 1, which shows that the
    // siblings of a deleted key are left alone.
    ASSERT_TRUE(parent.EnumKey(0, name));
    EXPECT_STREQ(name, "y");
    EXPECT_FALSE(parent.EnumKey(1, name));
    parent.Close();
    RegDeleteTreeA(HKEY_CURRENT_USER, root.c_str());
}

}  // namespace
