// The one owner of an open file handle, and opening files by code page 932 path.
#pragma once

#include <windows.h>

#include <utility>

class UniqueFile {
public:
    UniqueFile() = default;
    explicit UniqueFile(HANDLE h) : h_(h) {}
    ~UniqueFile() { reset(); }
    UniqueFile(UniqueFile&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
    UniqueFile& operator=(UniqueFile&& other) noexcept {
        if (this != &other) reset(std::exchange(other.h_, INVALID_HANDLE_VALUE));
        return *this;
    }
    UniqueFile(const UniqueFile&) = delete;
    UniqueFile& operator=(const UniqueFile&) = delete;

    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }
    // Closes now; false when the system reports that the close failed.
    bool reset(HANDLE h = INVALID_HANDLE_VALUE) {
        HANDLE old = std::exchange(h_, h);
        return old == INVALID_HANDLE_VALUE || CloseHandle(old) != FALSE;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

UniqueFile OpenFileForRead(const char* path);                    // read sharing, existing only
UniqueFile CreateFileForWrite(const char* path, DWORD attributes = FILE_ATTRIBUTE_NORMAL,
                              DWORD share = 0);                  // replaces an existing file
DWORD FileAttributesOf(const char* path);                        // INVALID_FILE_ATTRIBUTES when missing
bool IsPlainFile(const char* path);                              // exists and is no folder
bool DeleteFileAt(const char* path);
bool CopyFileOver(const char* from, const char* to);             // overwrites the target
