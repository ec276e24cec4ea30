// Folder helpers of the text library.
#include "text/folders.h"

#include <shlobj.h>

#include <vector>

#include "codepage/cp932.h"
#include "text/os_files.h"
#include "text/os_folders.h"
#include "text/os_state.h"
#include "text/primitives.h"
#include "text/profile.h"

HRESULT CreateFolderPath(const char* path) { return CreateDirectoryPath(path); }
HRESULT RemoveFolderTree(const char* path) { return RemoveDirectoryTree(path); }

HRESULT RemoveBetaProfileFolders(const char* sub) {
    HRESULT status = S_OK;
    for (int csidl : {CSIDL_APPDATA, CSIDL_LOCAL_APPDATA}) {
        char path[MAX_PATH];
        status = ProfileFolderPath(csidl, sub, path, kProfileBeta);
        // The removal depends on this test: a failed ProfileFolderPath leaves an empty path, which
        // must not reach the tree removal.
        if (SUCCEEDED(status)) status = RemoveDirectoryTree(path);
    }
    return status;
}

// Returns the length without the NUL, 0 on failure, or the size needed with the NUL when the
// buffer is too small. "C:\Windows" gives 10 when size is at least 11, and 11 when it is less, so
// a result above or equal to size means that nothing was written.
UINT WindowsDirectoryPath(char* buffer, UINT size) {
    using Getter = UINT(WINAPI*)(LPWSTR, UINT);
    Getter get = reinterpret_cast<Getter>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetSystemWindowsDirectoryW")));
    if (get == nullptr) get = GetWindowsDirectoryW;
    wchar_t wide[MAX_PATH];
    const UINT n = get(wide, MAX_PATH);
    // A count of MAX_PATH or more is the size Windows would need, so wide holds no usable path.
    if (n == 0 || n >= MAX_PATH) {
        RecordLastError();
        return 0;
    }
    const int bytes = Cp932FromWideExact(wide, -1, nullptr, 0);
    if (bytes == 0) {
        RecordLastError();
        return 0;
    }
    if (static_cast<UINT>(bytes) > size) return bytes;  // the size needed, nothing written
    Cp932FromWideExact(wide, -1, buffer, size);
    return bytes - 1;
}

// Takes the system's temporary path when that folder exists, else the first fallback folder that
// can be built, created and found. 0 means that none was usable.
int GetTempFolder(int size, char* buffer) {
    char path[MAX_PATH];
    int length = OsTempPath(MAX_PATH, path);
    if (length == 0 || !OsIsExistingFolder(path)) {
        length = 0;
        static constexpr int kFallbacks[] = {CSIDL_LOCAL_APPDATA, CSIDL_APPDATA, CSIDL_PERSONAL,
                                            CSIDL_PROFILE, CSIDL_DESKTOPDIRECTORY, CSIDL_DESKTOP};
        for (int csidl : kFallbacks) {
            if (SUCCEEDED(ProfileFolderPath(csidl, nullptr, path, kProfileCreateFolders)) && OsIsExistingFolder(path)) {
                length = NarrowTextLength(path);
                break;
            }
        }
    }
    // The length is returned even when the text does not fit and buffer is left alone, so a caller
    // must compare the result with size.
    if (length > 0 && size > length) CopyNarrowText(buffer, path);
    return length;
}
