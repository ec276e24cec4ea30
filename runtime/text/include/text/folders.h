// Folder helpers of the text library (code page 932 paths).
#pragma once

#include <windows.h>

HRESULT CreateFolderPath(const char* path);  // CreateDirectoryPath
HRESULT RemoveFolderTree(const char* path);  // RemoveDirectoryTree

// Removes the beta profile folder with sub path below the per-user and the local application
// data folders; answers the last status.
HRESULT RemoveBetaProfileFolders(const char* sub);

// The Windows folder (the system's shared one where the platform has it): its length, or the
// size needed with the NUL when size is too small, 0 on failure.
UINT WindowsDirectoryPath(char* buffer, UINT size);

// A folder for temporary files: the temporary path when it exists as a folder, else the first
// existing maker folder of the local application data, application data, documents, user
// profile, desktop folder and desktop (created on the way). Copied into buffer when size is
// larger than its length; answers the length (0: none found).
int GetTempFolder(int size, char* buffer);
