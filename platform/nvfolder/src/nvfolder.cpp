// Nvfolder.dll: the maker's folder service. Entry 1 gives a key's per-user folder below the
// application data folder, "<application data>\Norvane\<key>\" with flags 3, in the system's
// ANSI code page.
#include <windows.h>

#include "text/profile.h"

extern "C" HRESULT NvFolderUserPath(const char* key, char* out, int flags) {
    if (!out) return E_POINTER;
    out[0] = '\0';
    return AppDataFolderPath(key, out, flags);
}
