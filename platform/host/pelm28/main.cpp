// A stand-in for the host's executable PELM28.EXE, for tests of the programs that look for
// the running host or start it. It records each start under the user key
// "Software\PelmarkTest\PELM28" (Starts: a count; ProcessId, CommandLine, CurrentDirectory
// of the latest start) and then stays alive until the manual-reset event
// "PelmarkTest.PELM28.End.<process id>" is set, or at most MaxSeconds (a DWORD value of the
// same key, default 120) so that a failed test leaves no host behind. Started with "/preview"
// it plays the host's side of the preview server instead (preview_mode.cpp).
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "handles/owners.h"

namespace {

constexpr wchar_t kKey[] = L"Software\\PelmarkTest\\PELM28";

class Key {
public:
    Key() {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, m_key.put(),
                            nullptr) != ERROR_SUCCESS)
            m_key.release();
    }

    DWORD Dword(const wchar_t* name, DWORD fallback) const {
        DWORD v = 0, size = sizeof v, type = 0;
        if (!m_key || RegQueryValueExW(m_key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS ||
            type != REG_DWORD)
            return fallback;
        return v;
    }
    void Set(const wchar_t* name, DWORD v) const {
        if (m_key) RegSetValueExW(m_key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    }
    void Set(const wchar_t* name, const std::wstring& s) const {
        if (m_key)
            RegSetValueExW(m_key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(s.c_str()),
                           static_cast<DWORD>((s.size() + 1) * sizeof(wchar_t)));
    }

private:
    UniqueKey m_key;
};

}  // namespace

int RunPreviewMode(int argc, wchar_t** argv);  // preview_mode.cpp

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    {
        int argc = 0;
        wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
        const bool preview = argv && argc > 1 && _wcsicmp(argv[1], L"/preview") == 0;
        if (preview) {
            const int code = RunPreviewMode(argc, argv);
            LocalFree(argv);
            return code;
        }
        if (argv) LocalFree(argv);
    }
    const DWORD pid = GetCurrentProcessId();
    const std::wstring eventName = L"PelmarkTest.PELM28.End." + std::to_wstring(pid);
    UniqueKernelHandle endEvent(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));

    DWORD maxSeconds = 120;
    {
        Key key;
        wchar_t dir[MAX_PATH] = L"";
        GetCurrentDirectoryW(MAX_PATH, dir);
        key.Set(L"CommandLine", std::wstring(GetCommandLineW()));
        key.Set(L"CurrentDirectory", std::wstring(dir));
        key.Set(L"ProcessId", pid);
        key.Set(L"Starts", key.Dword(L"Starts", 0) + 1);
        maxSeconds = key.Dword(L"MaxSeconds", maxSeconds);
    }
    if (endEvent.get()) WaitForSingleObject(endEvent.get(), maxSeconds * 1000);
    return 0;
}
