// File operations of the wrapper: narrow names are code page 932 on every system (this suite
// runs under ANSI code pages 932 and 1252), checked against the files the wide platform calls see.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "cp932_samples.h"
#include "test_folder.h"
#include "text/os_files.h"
#include "text/os_state.h"

namespace {

using text_test::Exists;
using text_test::TestFolder;
using text_test::WriteFile;

TEST(OsFiles, NarrowNamesAreCodePage932) {
    TestFolder t;
    // Both characters end in the byte 0x5C. Code that looks for "\" byte by byte, or reads the
    // name as code page 1252, would see extra folder separators inside it.
    const std::string name = t.narrow() + "\\" HYO SO ".txt";
    HANDLE h = OsOpenFile(name.c_str(), GENERIC_WRITE | GENERIC_READ, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OsWriteFile(h, "abc", 3), 3);
    // The write left the position at 3, so without this the read would find nothing. The read then
    // asks for 8 bytes and gets the 3 that exist.
    EXPECT_EQ(OsSeekFile(h, 0, FILE_BEGIN), 0u);
    char buf[8] = {};
    EXPECT_EQ(OsReadFile(h, buf, 8), 3);
    EXPECT_EQ(OsFileSize(h), 3u);
    EXPECT_EQ(OsFileType(h), static_cast<DWORD>(FILE_TYPE_DISK));
    EXPECT_EQ(OsCloseFile(h), 1);
    EXPECT_TRUE(Exists(t / L"表ソ.txt"));  // the name the user sees, on every system

    EXPECT_TRUE(OsIsPlainFile(name.c_str()));
    EXPECT_FALSE(OsIsExistingFolder(name.c_str()));
    EXPECT_TRUE(OsIsExistingFolder(t.narrow().c_str()));
    WIN32_FIND_DATAA found;
    HANDLE f = OsFindFirstFile((t.narrow() + "\\*.txt").c_str(), &found);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(found.cFileName, HYO SO ".txt");
    EXPECT_EQ(found.nFileSizeLow, 3u);
    // The file made above is the only .txt in the folder, so the search ends after one match.
    EXPECT_EQ(OsFindNextFile(f, &found), 0);
    EXPECT_EQ(LastErrorCode(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    OsFindClose(f);

    const std::string copy = t.narrow() + "\\" SO ".bak";
    // TRUE refuses to overwrite: the first copy makes the file, and the same call again must fail
    // because of it.
    EXPECT_EQ(OsCopyFile(name.c_str(), copy.c_str(), TRUE), 1);
    EXPECT_EQ(OsCopyFile(name.c_str(), copy.c_str(), TRUE), 0);
    EXPECT_EQ(LastErrorCode(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(OsSetFileAttributes(copy.c_str(), FILE_ATTRIBUTE_READONLY), 1);
    EXPECT_TRUE(GetFileAttributesW((t / L"ソ.bak").c_str()) & FILE_ATTRIBUTE_READONLY);
    // The platform does not delete a read-only file, so the attribute has to go before the copy is
    // moved and deleted.
    EXPECT_EQ(OsSetFileAttributes(copy.c_str(), FILE_ATTRIBUTE_NORMAL), 1);
    EXPECT_EQ(OsMoveFile(copy.c_str(), (t.narrow() + "\\moved").c_str()), 1);
    EXPECT_EQ(OsDeleteFile((t.narrow() + "\\moved").c_str()), 1);
    EXPECT_FALSE(Exists(t / L"moved"));
    EXPECT_EQ(OsDeleteFile((t.narrow() + "\\moved").c_str()), 0);
    EXPECT_EQ(LastErrorCode(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(OsFiles, RefusedAndUnconvertibleNames) {
    TestFolder t;
    WriteFile(t / L"x");
    WIN32_FIND_DATAA a;
    WIN32_FIND_DATAW w;
    EXPECT_EQ(OsFindFirstFile(" x", &a), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OsFindFirstFileWide(L" x", &w), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OsFileAttributes(" x"), INVALID_FILE_ATTRIBUTES);
    // Bytes that are no code page 932 text name no file.
    EXPECT_EQ(OsOpenFile((t.narrow() + "\\\x81").c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0), INVALID_HANDLE_VALUE);
    // 0x81 is a lead byte with no trail byte after it, so the name fails in conversion and no file
    // is made.
    EXPECT_EQ(LastErrorCode(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // A wide name outside code page 932 is used as it is by the wide forms...
    const std::wstring yen = t / L"a\u00A5b";
    HANDLE h = OsOpenFileWide(yen.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OsCloseFile(h);
    EXPECT_TRUE(OsIsPlainFileWide(yen.c_str()));
    // A best-fit conversion would turn the yen sign into 0x5C and so aim at a file b in a folder
    // a.
    EXPECT_FALSE(Exists(t / L"a\\b"));
    // ...and is never turned into a look-alike: no "\" for the yen sign.
    EXPECT_EQ(Cp932ToScratch(yen.c_str()), nullptr);
    EXPECT_EQ(LastErrorCode(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(OsFiles, ScratchPoolHoldsSixteen) {
    std::vector<void*> held;
    for (int i = 0; i < kScratchSlots; ++i) {
        held.push_back(AcquireScratch(64));
        ASSERT_NE(held.back(), nullptr);
    }
    // With each slot held, even a small request gets null; the pool does not grow beyond
    // kScratchSlots.
    EXPECT_EQ(AcquireScratch(8), nullptr);
    // An operation that needs a 17th buffer fails as if memory were short.
    EXPECT_EQ(OsFileAttributes("C:\\"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(LastErrorCode(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    int dummy;
    // An address that did not come from the pool is answered with 0.
    EXPECT_EQ(ReleaseScratch(&dummy), 0);
    // One free slot is enough for the next call to convert its name. If that call kept the slot,
    // the AcquireScratch after it would fail.
    EXPECT_EQ(ReleaseScratch(held[3]), 1);
    EXPECT_NE(OsFileAttributes("C:\\"), INVALID_FILE_ATTRIBUTES);  // the operation released its buffer
    void* again = AcquireScratch(4096);  // the freed slot grows
    ASSERT_NE(again, nullptr);
    // Writing the last byte touches the far end of the block, which was asked for with only 64
    // bytes the first time.
    static_cast<char*>(again)[4095] = 1;
    // The slot's block may have moved when it grew, so the old pointer is replaced before the loop
    // releases each entry once.
    held[3] = again;
    for (void* p : held) EXPECT_EQ(ReleaseScratch(p), 1);
    char* converted = Cp932ToScratch(L"\u8868");
    ASSERT_NE(converted, nullptr);
    EXPECT_STREQ(converted, HYO);
    // The converted text lives in a pool slot, so whoever asked for it must release it.
    ReleaseScratch(converted);
    FreeScratchPool();
    // The pool can be used again after it was freed. This buffer's address is not kept, so the
    // second FreeScratchPool is what gives it back.
    EXPECT_NE(AcquireScratch(8), nullptr);
    FreeScratchPool();
}

TEST(OsFiles, ModuleTempAndFullPaths) {
    wchar_t self[MAX_PATH], ours[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_EQ(ModulePathWide(nullptr, ours, MAX_PATH), static_cast<int>(n));
    EXPECT_STREQ(ours, self);
    // Three units cannot hold the path. The result is 0 and an empty string, where the platform
    // call would leave a cut path.
    EXPECT_EQ(ModulePathWide(nullptr, ours, 3), 0);  // never cut short
    EXPECT_STREQ(ours, L"");

    TestFolder t;
    char name[MAX_PATH];
    ASSERT_NE(OsTempFileName(t.narrow().c_str(), "pel", 0, name), 0u);
    wchar_t wname[MAX_PATH];
    // The narrow name is code page 932 whatever the system's ANSI code page is, so it is widened
    // with 932 explicitly before the file is looked up.
    MultiByteToWideChar(932, 0, name, -1, wname, MAX_PATH);
    EXPECT_TRUE(Exists(wname));
    // A result of 0 from rfind with start 0 means that the name begins with this text.
    EXPECT_EQ(std::string(name).rfind(t.narrow() + "\\pel", 0), 0u);
    ASSERT_NE(OsTempFileName(nullptr, "pel", 0, name), 0u);
    MultiByteToWideChar(932, 0, name, -1, wname, MAX_PATH);
    EXPECT_TRUE(Exists(wname));
    // With a null folder the file is made in the temporary path, outside the test folder, so the
    // test deletes it itself.
    DeleteFileW(wname);

    char temp[MAX_PATH];
    wchar_t wtemp[MAX_PATH];
    const int len = OsTempPath(MAX_PATH, temp);
    GetTempPathW(MAX_PATH, wtemp);
    EXPECT_EQ(text_test::TestFolder::Cp932(wtemp), temp);
    // len does not count the NUL, so a buffer of len characters is exactly one too short.
    EXPECT_EQ(OsTempPath(len, temp), 0);  // no room for the NUL

    char full[MAX_PATH];
    // The folder a is never created: the ".." is resolved in the text alone. The result ends in
    // the trail byte 0x5C, which must not be taken for a closing slash.
    const std::string rel = t.narrow() + "\\a\\..\\" HYO;
    EXPECT_TRUE(OsFullPath(rel.c_str(), full, MAX_PATH));
    EXPECT_EQ(full, t.narrow() + "\\" HYO);
    int size = 5;
    EXPECT_EQ(OsFullPathSized(rel.c_str(), full, &size, nullptr), 0);
    // The needed size comes back in place of the 5: the folder, one "\", two bytes for 表 and the
    // NUL, so the folder's length plus 4.
    EXPECT_EQ(size, static_cast<int>(t.narrow().size()) + 4);
    char* pooled = OsFullPathToScratch(rel.c_str());
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(pooled, t.narrow() + "\\" HYO);
    ReleaseScratch(pooled);

    WriteFile(t / L"表.dat");
    char found[MAX_PATH];
    char* part = nullptr;
    EXPECT_GT(OsSearchPath(t.narrow().c_str(), HYO, ".dat", found, MAX_PATH, &part), 0);
    // The name has no extension, so .dat is added. The part pointer must not be set by the last
    // 0x5C byte, which is the second half of 表 and would leave only ".dat".
    EXPECT_STREQ(part, HYO ".dat");
    EXPECT_EQ(OsSearchPath(t.narrow().c_str(), HYO, ".dat", found, 4, &part), 0);
    // A buffer that is too small is emptied, so the path from the search before does not remain in
    // it.
    EXPECT_STREQ(found, "");
    wchar_t wfound[MAX_PATH];
    EXPECT_GT(SearchPathWide(t.path().c_str(), L"表", L".dat", wfound, MAX_PATH, nullptr), 0);
    char shortName[MAX_PATH];
    EXPECT_GT(OsShortPathName((t.narrow() + "\\" HYO ".dat").c_str(), shortName), 0);
}

// A temporary name is made in a buffer of MAX_PATH units: a folder whose name leaves no room
// for it fails, whether the caller names it or the environment gives it as the temporary path.
TEST(OsFiles, TempFileNamesFitTheirBuffer) {
    TestFolder t;
    std::wstring folder = t.path() + L"\\";
    // MAX_PATH is 260, so the folder is filled with d up to 246 units. The name behind it, such as
    // \pel1A2B.tmp, takes 12 more and the NUL one. The folder below it, with "\e" added, has 248
    // units and leaves too little room.
    folder.resize(MAX_PATH - 14, L'd');  // the longest folder the name fits behind
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring longer = folder + L"\\e";
    ASSERT_TRUE(CreateDirectoryW(longer.c_str(), nullptr));

    char name[MAX_PATH];
    ASSERT_NE(OsTempFileName(TestFolder::Cp932(folder).c_str(), "pel", 0, name), 0u);
    EXPECT_EQ(std::string(name).rfind(TestFolder::Cp932(folder) + "\\pel", 0), 0u);
    EXPECT_EQ(OsTempFileName(TestFolder::Cp932(longer).c_str(), "pel", 0, name), 0u);
    EXPECT_EQ(LastErrorCode(), static_cast<unsigned long>(ERROR_BUFFER_OVERFLOW));
    // The second array directly follows the first, so a name written past MAX_PATH units would
    // overwrite some of the # marks instead of going unnoticed.
    struct {
        wchar_t name[MAX_PATH];
        wchar_t after[64];
    } guarded;
    std::fill(std::begin(guarded.after), std::end(guarded.after), L'#');
    EXPECT_EQ(OsTempFileNameWide(longer.c_str(), L"pel", 0, guarded.name), 0u);
    EXPECT_EQ(std::wstring(guarded.after, 64), std::wstring(64, L'#'));

    wchar_t saved[MAX_PATH] = L"";
    const DWORD had = GetEnvironmentVariableW(L"TMP", saved, MAX_PATH);
    // TMP is the first variable the platform looks at for the temporary path, so the null folder
    // below resolves to the long one.
    SetEnvironmentVariableW(L"TMP", longer.c_str());
    const UINT fromEnvironment = OsTempFileName(nullptr, "pel", 0, name);
    // The variable belongs to the whole process, so it is put back before the result is checked.
    // If there was no value, the null removes it again.
    SetEnvironmentVariableW(L"TMP", had ? saved : nullptr);
    EXPECT_EQ(fromEnvironment, 0u);
}

}  // namespace
