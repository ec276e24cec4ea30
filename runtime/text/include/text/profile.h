// Paths of the maker's per-user and per-machine profile folders. Paths are narrow code page 932
// texts in caller buffers of MAX_PATH (260) bytes: a path that would not fit, or that code page
// 932 cannot hold, is a failure with an empty buffer, never a truncated path.
#pragma once

#include <windows.h>

// Path flags.
inline constexpr int kProfileCreateFolders = 1;  // create every missing folder of the result
inline constexpr int kProfileEndWithSlash = 2;   // end the result with a backslash
inline constexpr int kProfileBeta = 4;           // the beta maker folder

// The special folder (a CSIDL), the maker folder and the sub path (may be null or empty).
// 0 or the status of folder creation; a negative HRESULT and an empty buffer when the special
// folder is unknown or the path cannot be built.
HRESULT ProfileFolderPath(int csidl, const char* sub, char* out, int flags);
HRESULT AppDataFolderPath(const char* sub, char* out, int flags);
HRESULT LocalAppDataFolderPath(const char* sub, char* out, int flags);
HRESULT CommonAppDataFolderPath(const char* sub, char* out, int flags);
// The machine's common profile folder: the setup value "CommonProfile", else the common
// application data folder's maker folder with "USER" and the sub path.
HRESULT CommonProfileFolderPath(const char* sub, char* out, int flags);

// "\Norvane", or "\Norvane.beta" with flag 4 or when the global atom "NVBS" was present at the
// first call without flag 4 (the answer is kept for the life of the process).
const char* ProfileSubfolderName(int flags);
