// Prepares a Wine prefix for the preview demo: registers the document control and the server
// and seeds a user's settings file with auto-style sets, the install's initial table and the
// control's settings.
#include <windows.h>
#include <objbase.h>

#include <cstdio>

#include "host_player.h"

using namespace hostplay;

int main() {
    CoInitialize(nullptr);
    const bool registered = RegisterPreviewServer(ProgramFolder());
    std::printf("PELMDOC.dll and vesksrv.exe registered: %s\n", registered ? "yes" : "no");
    CreateDirectoryW(L"C:\\PelmDemo", nullptr);
    CreateDirectoryW(L"C:\\PelmDemo\\Samples", nullptr);
    SetUserValue(L"Software\\PelmarkTest\\DocControl", L"UserName", L"Harune Demo");
    const bool seeded = SeedPreviewProfile(L"C:\\PelmDemo", 3, L"the user's settings file");
    CoUninitialize();
    return registered && seeded ? 0 : 1;
}
