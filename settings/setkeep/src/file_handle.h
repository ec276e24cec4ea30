// Files opened, looked at, deleted and copied by code page 932 path (owned by UniqueFile).
#pragma once

#include <windows.h>

#include "handles/owners.h"

UniqueFile OpenFileForRead(const char* path);                    // read sharing, existing only
UniqueFile CreateFileForWrite(const char* path, DWORD attributes = FILE_ATTRIBUTE_NORMAL,
                              DWORD share = 0);                  // replaces an existing file
DWORD FileAttributesOf(const char* path);                        // INVALID_FILE_ATTRIBUTES when missing
bool IsPlainFile(const char* path);                              // exists and is no folder
bool DeleteFileAt(const char* path);
bool CopyFileOver(const char* from, const char* to);             // overwrites the target
