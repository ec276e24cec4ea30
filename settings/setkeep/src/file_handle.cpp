#include "file_handle.h"

#include "codepage/cp932.h"
#include "paths.h"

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

bool DeleteFileAt(const char* path) {
    const std::wstring wide = WideFromCp932Exact(path);
    return !wide.empty() && DeleteFileW(wide.c_str()) != FALSE;
}

bool CopyFileOver(const char* from, const char* to) {
    const std::wstring a = WideFromCp932Exact(from);
    const std::wstring b = WideFromCp932Exact(to);
    return !a.empty() && !b.empty() && CopyFileW(a.c_str(), b.c_str(), FALSE) != FALSE;
}
