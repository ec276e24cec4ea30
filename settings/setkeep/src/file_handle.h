// Files opened, looked at, deleted and copied by code page 932 path (owned by UniqueFile).
#pragma once

#include <windows.h>

#include <string>

#include "handles/owners.h"

UniqueFile OpenFileForRead(const char* path);                    // read sharing, existing only
UniqueFile CreateFileForWrite(const char* path, DWORD attributes = FILE_ATTRIBUTE_NORMAL,
                              DWORD share = 0);                  // replaces an existing file
DWORD FileAttributesOf(const char* path);                        // INVALID_FILE_ATTRIBUTES when missing
bool IsPlainFile(const char* path);                              // exists and is no folder
bool CopyFileOver(const char* from, const char* to);             // overwrites the target

// A file that takes the place of the one at path only when it is complete: it is written under a
// name of its own in the same folder, and Commit moves it over path. Until then, and when the
// writing or the move fails, the file at path stays as it was and the new one is deleted.
class ReplacementFile {
public:
    explicit ReplacementFile(const char* path);  // no sharing; check with operator bool
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    explicit operator bool() const { return bool(file_); }
    HANDLE get() const { return file_.get(); }
    // Flushes and closes the new file and moves it over path; true when path now holds it.
    bool Commit();

private:
    std::wstring target_;
    std::wstring temporary_;
    UniqueFile file_;
};
