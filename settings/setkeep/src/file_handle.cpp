/*
 * Converts code page 932 paths to wide strings and hands them to the wide Win32 file functions. A
 * path whose conversion comes out empty fails before the system is asked. ReplacementFile keeps
 * its state in target_, temporary_ and file_: the constructor fills them, Commit closes the file
 * and moves it, and the destructor deletes whatever temporary_ still names.
 */
#include "file_handle.h"

#include "codepage/cp932.h"
#include "paths.h"
#include "text/os_files.h"

UniqueFile OpenFileForRead(const char* path) {
    const std::wstring wide = WideFromCp932Exact(path);
    if (wide.empty()) return UniqueFile();
    return UniqueFile(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

UniqueFile CreateFileForWrite(const char* path, DWORD attributes, DWORD share) {
    const std::wstring wide = WideFromCp932Exact(path);
    if (wide.empty()) return UniqueFile();
    return UniqueFile(CreateFileW(wide.c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                                  attributes, nullptr));
}

DWORD FileAttributesOf(const char* path) {
    const std::wstring wide = WideFromCp932Exact(path);
    return wide.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wide.c_str());
}

bool IsPlainFile(const char* path) {
    const DWORD a = FileAttributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool CopyFileOver(const char* from, const char* to) {
    const std::wstring a = WideFromCp932Exact(from);
    const std::wstring b = WideFromCp932Exact(to);
    return !a.empty() && !b.empty() && CopyFileW(a.c_str(), b.c_str(), FALSE) != FALSE;
}

ReplacementFile::ReplacementFile(const char* path) : target_(WideFromCp932Exact(path)) {
    if (target_.empty()) return;
    const size_t slash = target_.find_last_of(L"\\/");
    // The slash stays in the folder: "C:\a\b.ini" gives "C:\a\", while a bare "b.ini" gives ".".
    const std::wstring folder = slash == std::wstring::npos ? L"." : target_.substr(0, slash + 1);
    wchar_t name[MAX_PATH];
    // Creates it, empty; a folder too long for the name in MAX_PATH units fails.
    if (!OsTempFileNameWide(folder.c_str(), L"skp", 0, name)) return;
    // Set before the open, so that the destructor deletes the empty file even when the open fails.
    temporary_ = name;
    file_.reset(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
}

ReplacementFile::~ReplacementFile() {
    // Closed first: the handle shares nothing, so a delete while it is open would fail.
    file_.reset();
    if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
}

bool ReplacementFile::Commit() {
    if (!file_) return false;
    const bool flushed = FlushFileBuffers(file_.get()) != FALSE;
    if (!file_.reset() || !flushed) return false;
    if (!MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
    // After the move the destructor has nothing left to delete.
    temporary_.clear();
    return true;
}
