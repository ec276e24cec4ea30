// Folder creation and tree removal, checked with the platform's own calls. The narrow paths
// hold code page 932 names whose trail bytes look like backslashes (表 95 5C, ソ 83 5C).
#include <gtest/gtest.h>
#include <windows.h>

#include <malloc.h>
#include <string>

#include "cp932_samples.h"
#include "test_folder.h"
#include "text/os_folders.h"

namespace {

using text_test::Exists;
using text_test::TestFolder;
using text_test::WriteFile;

// Runs call on a thread of its own with only about kb kilobytes of its stack left, so that a
// small fixture needs no more stack than the call may take.
template <typename Call>
void RunWithStackLeft(int kb, Call call) {
    struct Context {
        int kb;
        Call* call;
    } context{kb, &call};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) WINAPI -> DWORD {
            auto* c = static_cast<Context*>(p);
            MEMORY_BASIC_INFORMATION stack;
            VirtualQuery(&stack, &stack, sizeof stack);
            const size_t free = reinterpret_cast<char*>(&stack) - static_cast<char*>(stack.AllocationBase);
            volatile char* used = static_cast<char*>(alloca(free - static_cast<size_t>(c->kb) * 1024));
            used[0] = 0;
            (*c->call)();
            return 0;
        },
        &context, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// "X:" for a drive letter that names no drive here, or "" when every letter tried does.
std::string MissingDrive() {
    for (char d = 'Q'; d <= 'Y'; ++d) {
        const char root[] = {d, ':', '\\', 0};
        if (GetDriveTypeA(root) == DRIVE_NO_ROOT_DIR) return std::string(1, d) + ":";
    }
    return std::string();
}

TEST(CreateDirectoryPath, CreatesEveryMissingFolder) {
    TestFolder t;
    EXPECT_EQ(CreateDirectoryPath((t.narrow() + "\\" HYO "\\" SO "\\" A_KANA).c_str()), S_OK);
    EXPECT_TRUE(Exists(t / L"表\\ソ\\ア"));
    EXPECT_EQ(CreateDirectoryPath((t.narrow() + "\\" HYO).c_str()), S_OK);  // existing folder
    EXPECT_EQ(CreateDirectoryPath((t.narrow() + "\\x\\y\\").c_str()), S_OK);
    EXPECT_TRUE(Exists(t / L"x\\y"));
}

TEST(CreateDirectoryPath, FailsOnFilesAndStopsAtTheRoot) {
    TestFolder t;
    WriteFile(t / L"file");
    EXPECT_EQ(CreateDirectoryPath((t.narrow() + "\\file").c_str()), E_FAIL);
    EXPECT_EQ(CreateDirectoryPath((t.narrow() + "\\file\\b\\c").c_str()), E_FAIL);
    EXPECT_FALSE(Exists(t / L"file\\b"));
    // A drive that does not exist: the walk up ends at "X:" instead of recursing on.
    const std::string missing = MissingDrive() + "\\a\\b\\c";
    ASSERT_EQ(missing.size(), 8u);
    EXPECT_EQ(CreateDirectoryPath(missing.c_str()), E_FAIL);
    EXPECT_EQ(CreateDirectoryPath(missing.substr(0, 2).c_str()), E_FAIL);
    EXPECT_EQ(CreateDirectoryPath("\\\\pelm-no-such-server\\share\\a\\b"), E_FAIL);
    // Text that is not code page 932 names nothing.
    EXPECT_EQ(CreateDirectoryPath((t.narrow() + "\\\x81").c_str()), E_FAIL);
}

// The walk up and down a path takes no stack frame per level (a path of 16000 levels overflowed
// a whole stack).
TEST(CreateDirectoryPath, TakesLittleStackForManyLevels) {
    TestFolder t;
    std::string deep = t.narrow(), unreachable = MissingDrive();
    ASSERT_FALSE(unreachable.empty());
    for (int i = 0; i < 30; ++i) deep += "\\" SO;
    for (int i = 0; i < 2000; ++i) unreachable += "\\a";
    HRESULT made = E_FAIL, refused = S_OK;
    RunWithStackLeft(16, [&] {
        made = CreateDirectoryPath(deep.c_str());
        refused = CreateDirectoryPath(unreachable.c_str());
    });
    EXPECT_EQ(made, S_OK);
    std::wstring wide = t.path();
    for (int i = 0; i < 30; ++i) wide += L"\\ソ";
    EXPECT_TRUE(Exists(wide));
    EXPECT_EQ(refused, E_FAIL);
}

TEST(RemoveDirectoryTree, RemovesReadOnlyFilesAndNestedFolders) {
    TestFolder t;
    const std::wstring root = t / L"表tree";
    CreateDirectoryW(root.c_str(), nullptr);
    for (const wchar_t* sub : {L"a", L"a\\b", L"a\\b\\c", L"empty", L"ro"}) CreateDirectoryW((root + L"\\" + sub).c_str(), nullptr);
    WriteFile(root + L"\\top.txt", FILE_ATTRIBUTE_READONLY);
    WriteFile(root + L"\\a\\b\\c\\deep.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    WriteFile(root + L"\\a\\ソ.txt");
    SetFileAttributesW((root + L"\\ro").c_str(), FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(RemoveDirectoryTree((t.narrow() + "\\" HYO "tree").c_str()), S_OK);
    EXPECT_FALSE(Exists(root));
    EXPECT_TRUE(Exists(t.path()));

    EXPECT_EQ(RemoveDirectoryTree((t.narrow() + "\\missing").c_str()), S_OK);
    EXPECT_EQ(RemoveDirectoryTree((t.narrow() + "\\missing\\deeper").c_str()), S_OK);
    WriteFile(t / L"plain");
    EXPECT_EQ(RemoveDirectoryTree((t.narrow() + "\\plain").c_str()), E_FAIL);
    EXPECT_TRUE(Exists(t / L"plain"));
    CreateDirectoryW((t / L"slash").c_str(), nullptr);
    EXPECT_EQ(RemoveDirectoryTree((t.narrow() + "\\slash\\").c_str()), S_OK);
    EXPECT_FALSE(Exists(t / L"slash"));
}

// The stack a removal takes does not grow with the number of entries of a folder (a folder of
// some hundred thousand files overflowed a whole stack).
TEST(RemoveDirectoryTree, RemovesAFolderOfManyFilesInLittleStack) {
    TestFolder t;
    const std::wstring root = t / L"many";
    CreateDirectoryW(root.c_str(), nullptr);
    for (int i = 0; i < 2000; ++i) WriteFile(root + L"\\" + std::to_wstring(i));
    HRESULT hr = E_FAIL;
    RunWithStackLeft(16, [&] { hr = RemoveDirectoryTree((t.narrow() + "\\many").c_str()); });
    EXPECT_EQ(hr, S_OK);
    EXPECT_FALSE(Exists(root));
}

using UnixName = char*(CDECL*)(LPCWSTR);
UnixName HostNameFunction() {
    return reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

bool RunHost(const std::string& command) {
    std::string cmd = "start.exe /wait /unix " + command;
    STARTUPINFOA si{sizeof si};
    PROCESS_INFORMATION pi;
    if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return true;
}

std::string HostName(const std::wstring& path) {
    const UnixName unixName = HostNameFunction();
    char* n = unixName != nullptr ? unixName(path.c_str()) : nullptr;
    if (n == nullptr) return std::string();
    std::string s = n;
    HeapFree(GetProcessHeap(), 0, n);
    return s;
}

// Links that the platform could not remove are removed on the host, so that no run leaves them.
void RemoveLeftLink(const std::wstring& link) {
    if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    const std::string name = HostName(link);
    if (!name.empty()) RunHost("/bin/rm -f \"" + name + "\"");
}

// Makes a symbolic link to a folder: the platform's own call where it makes one, else (Wine,
// whose CreateSymbolicLinkW makes nothing) a host symbolic link through start /unix.
bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
    auto isLink = [&] { return (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) &&
                               GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES; };
    CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | 2 /* unprivileged */);
    if (isLink()) return true;
    if (HostNameFunction() == nullptr) return false;
    const std::wstring parent = link.substr(0, link.find_last_of(L'\\'));
    const std::string t = HostName(target), p = HostName(parent);
    if (t.empty() || p.empty()) return false;
    const std::string name = text_test::TestFolder::Cp932(link.substr(link.find_last_of(L'\\') + 1));
    if (!RunHost("/bin/ln -s \"" + t + "\" \"" + p + "/" + name + "\"")) return false;
    for (int i = 0; i < 50 && !isLink(); ++i) Sleep(100);
    return isLink();
}

TEST(RemoveDirectoryTree, NeverFollowsALink) {
    TestFolder t;
    const std::wstring outside = t / L"outside";
    const std::wstring empty = t / L"outside_empty";
    CreateDirectoryW(outside.c_str(), nullptr);
    CreateDirectoryW(empty.c_str(), nullptr);
    WriteFile(outside + L"\\keep.txt");
    const std::wstring root = t / L"tree";
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW((root + L"\\sub").c_str(), nullptr);
    WriteFile(root + L"\\sub\\gone.txt");
    if (!MakeFolderLink(root + L"\\link", outside) || !MakeFolderLink(root + L"\\sub\\elink", empty))
        GTEST_SKIP() << "this platform makes no folder links";

    const HRESULT hr = RemoveDirectoryTree((t.narrow() + "\\tree").c_str());
    // What the links point at is never touched, not even an empty folder.
    EXPECT_TRUE(Exists(outside + L"\\keep.txt"));
    EXPECT_TRUE(Exists(empty));
    EXPECT_FALSE(Exists(root + L"\\sub\\gone.txt"));
    if (hr == S_OK) {
        EXPECT_FALSE(Exists(root));
    } else {
        // A platform that cannot delete a link by itself (Wine 8) keeps the link and reports it.
        EXPECT_LT(hr, 0);
        EXPECT_TRUE(GetFileAttributesW((root + L"\\link").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
        EXPECT_EQ(hr & 0xFFFF0000, static_cast<HRESULT>(0x80070000));
    }
    // A tree that is itself a link: only the link goes (or stays), never its target's files.
    const std::wstring selfLink = t / L"selflink";
    if (MakeFolderLink(selfLink, outside)) {
        RemoveDirectoryTree((t.narrow() + "\\selflink").c_str());
        EXPECT_TRUE(Exists(outside + L"\\keep.txt"));
    }
    for (const std::wstring& link : {root + L"\\link", root + L"\\sub\\elink", selfLink}) RemoveLeftLink(link);
}

}  // namespace
