// Folder creation and removal through the operating-system wrapper (code page 932 paths).
#pragma once

#include <windows.h>

// Creates the folder and every missing folder above it. An existing folder gives 0, an existing
// file E_FAIL; the walk up stops at the root ("C:", "\\server\share"). Returns 0 or E_FAIL.
HRESULT CreateDirectoryPath(const char* path);

// Removes the folder with everything in it: read-only files and folders are made writable
// first; a junction or symbolic link inside is removed itself, never followed. A missing path
// gives 0, a file E_FAIL; else 0 when the folder is gone at the end, or the last failure as an
// HRESULT (0x80070000 | the Windows error; E_OUTOFMEMORY when a path cannot be built).
HRESULT RemoveDirectoryTree(const char* path);
