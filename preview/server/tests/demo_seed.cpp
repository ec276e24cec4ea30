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
    const std::wstring bin = ProgramFolder();
    HMODULE control = LoadLibraryExW((bin + L"\\PELMDOC.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    auto reg = control ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(control, "DllRegisterServer"))
                       : nullptr;
    if (!reg || FAILED(reg())) {
        std::fprintf(stderr, "the document control cannot be registered\n");
        return 1;
    }
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    std::wstring exe = bin + L"\\vesksrv.exe";
    std::wstring line = L"\"" + exe + L"\"";
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 1;
    WaitForSingleObject(pi.hProcess, 30000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::printf("vesksrv.exe registered (exit code %lu)\n", static_cast<unsigned long>(code));

    CreateDirectoryW(L"C:\\PelmDemo", nullptr);
    CreateDirectoryW(L"C:\\PelmDemo\\Samples", nullptr);
    CreateDirectoryW(L"C:\\PelmDemo\\Install", nullptr);
    SetMachineValue(L"Software\\Norvane\\Common\\SETUP\\Folder", L"PELM28", L"C:\\PelmDemo\\Install");
    SetUserValue(L"Software\\PelmarkTest\\DocControl", L"UserName", L"Harune Demo");
    const auto all = AllAutoStyles();
    std::vector<StyleSet> sets;
    for (int set = 1; set <= 3; ++set) {
        StyleSet s{set, {}};
        // Each set offers a different share of the auto styles.
        for (size_t i = 0; i < all.size(); ++i)
            if (set == 1 || i % static_cast<size_t>(set) == 0) s.styles.push_back(all[i]);
        sets.push_back(s);
    }
    const std::wstring user = AppDataFolder() + L"\\Norvane\\Pelm28";
    CreateDirectoryW((AppDataFolder() + L"\\Norvane").c_str(), nullptr);
    CreateDirectoryW(user.c_str(), nullptr);
    const bool ok = WriteSettingsFile(user + L"\\PELM28.ENV", L"the user's settings file", sets) &&
                    WriteSettingsFile(L"C:\\PelmDemo\\Install\\P28_INIT.TBL", L"the initial table", {{1, all}});
    CoUninitialize();
    return ok && code == 0 ? 0 : 1;
}
