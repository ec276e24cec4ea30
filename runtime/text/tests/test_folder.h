// A folder of the test's own below the temporary folder, removed with the platform's own
// calls when the test ends (independent of the code under test).
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace text_test {

// Empties the folder depth first, because RemoveDirectoryW only takes an empty one. Call results
// are ignored: for a path that does not exist the search fails and the last two calls simply do
// nothing.
inline void RemoveWithPlatform(const std::wstring& path) {
    WIN32_FIND_DATAW d;
    HANDLE f = FindFirstFileW((path + L"\\*").c_str(), &d);
    if (f != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = d.cFileName;
            // Without this skip the recursion would re-enter the same folder and climb into its
            // parent.
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            // DeleteFileW refuses a read-only file, so the attributes are reset first. The tests
            // below still see the original ones, held in d.
            SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;  // never follow
            if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveWithPlatform(child);
            else DeleteFileW(child.c_str());
        } while (FindNextFileW(f, &d));
        // An open search handle would keep the folder from disappearing, so it is closed before
        // the removal below.
        FindClose(f);
    }
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(path.c_str());
}

// Must be created inside a running test, since current_test_info() is null elsewhere. Suite Join
// with test Empty gives the folder pelm_text_Join_Empty.
class TestFolder {
public:
    TestFolder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string("pelm_text_") + info->test_suite_name() + "_" + info->name();
        // GetTempPathW ends its result with a backslash, so none is added. Widening char by char
        // suits the ASCII names of tests.
        path_ = temp + std::wstring(name.begin(), name.end());
        // Leftovers of an aborted run go first, so the test starts with an empty folder.
        RemoveWithPlatform(path_);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TestFolder() { RemoveWithPlatform(path_); }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& sub) const { return path_ + L"\\" + sub; }
    // The path as code page 932 bytes, converted by the platform.
    std::string narrow() const { return Cp932(path_); }
    static std::string Cp932(const std::wstring& w) {
        char out[1024];
        // Length -1 converts the terminator too, so out can be read as a C string. A failure, such
        // as a result over 1024 bytes, returns 0 and gives an empty string.
        const int n = WideCharToMultiByte(932, 0, w.c_str(), -1, out, sizeof out, nullptr, nullptr);
        return n > 0 ? std::string(out) : std::string();
    }

private:
    std::wstring path_;
};

inline bool Exists(const std::wstring& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline void WriteFile(const std::wstring& p, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // On failure this returns from the helper only, which is why it is void; the calling test goes
    // on.
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done;
    ::WriteFile(h, "x", 1, &done, nullptr);
    CloseHandle(h);
    SetFileAttributesW(p.c_str(), attributes);
}

}  // namespace text_test
