// Drives the real PELM28BC.exe as a person would: starts it, finds its dialog and message
// boxes by caption, reads and clicks controls, and reads the registry it leaves behind.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace harness {

inline constexpr wchar_t kCaption[] = L"Pelmark2018 画面タイプ切替ツール";

// The folder of the running test program, with a trailing backslash.
std::wstring TestDir();
std::wstring ToolPath();          // the built PELM28BC.exe
std::wstring HostStandInPath();   // the built stand-in PELM28.EXE
std::wstring HelpStandInPath();   // the stand-in PELM28BC.CHM

// A started program, ended (terminated) by the destructor if it is still running.
class Process {
public:
    Process() = default;
    explicit Process(const std::wstring& exe);
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;

    bool started() const { return m_pi.hProcess != nullptr; }
    DWORD id() const { return m_pi.dwProcessId; }
    HANDLE handle() const { return m_pi.hProcess; }
    // The exit code, or STILL_ACTIVE when it did not end within the time.
    DWORD WaitExit(DWORD ms = 20000);

private:
    PROCESS_INFORMATION m_pi{};
};

// The window handle as Wine's debug output writes it ("%p").
std::string HandleText(HWND hwnd);
// A wide text as Wine's debug output quotes it: L"..." with backslashes doubled.
std::string DebugQuoted(const std::wstring& text);

// A top-level dialog window (class "#32770") of the process with this caption; with
// messageBox, only one that has a message text (Static 65535), else only one without.
HWND WaitForDialog(DWORD processId, const wchar_t* caption, bool messageBox, DWORD ms = 20000);
// TRUE when no such window shows up within the time.
bool NoDialogFor(DWORD processId, const wchar_t* caption, bool messageBox, DWORD ms);

std::wstring WindowText(HWND hwnd);
std::wstring ItemText(HWND dlg, int id);
int Checked(HWND dlg, int id);
bool Enabled(HWND dlg, int id);
// Clicks a button that answers at once (radio buttons, check boxes).
void Click(HWND dlg, int id);
// Clicks a button whose handling may open another window (OK, Cancel): returns at once.
void PostClick(HWND dlg, int id);
// Presses F1 in the dialog.
void PressF1(HWND dlg);
// Clicks inside the link control.
void ClickLink(HWND dlg, int id);

// Registry values of a subtree, as "sub\\key\\name" -> value, for comparing at once.
using Values = std::map<std::wstring, std::wstring>;
Values ReadTree(HKEY root, const std::wstring& path);
void DeleteTree(HKEY root, const std::wstring& path);
void SetDword(HKEY root, const std::wstring& path, const wchar_t* name, DWORD value);
void SetRaw(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD size);
void SetString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value);
// The DWORD value, or -1 when it is missing.
long long GetDword(HKEY root, const std::wstring& path, const wchar_t* name);

// Makes a folder and every folder above it.
void MakeFolders(const std::wstring& path);
void CopyInto(const std::wstring& file, const std::wstring& folder, const std::wstring& name);

}  // namespace harness
