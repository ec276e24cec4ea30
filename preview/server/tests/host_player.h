// The tests' host: a window on a thread of its own that receives the server's image replies
// (and the end-session message), and a client of "vesksrv.Document" that calls its methods
// by dispatch id. The seeds of the host's files and settings are made here with the
// platform's own means.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hostplay {

struct Reply {
    HWND from = nullptr;
    ULONG_PTR data = 0;
    std::string bytes;
    // The UTF-8 description after the image, as lines "key=value".
    std::string Description() const;
    std::vector<std::string> Lines(const std::string& key) const;
    // Paragraph i of the rendered sample: its style and text.
    bool Paragraph(size_t i, std::string* style, std::string* text) const;
    size_t CountCalls(const std::string& call) const;
};

class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HWND hwnd() const { return m_hwnd; }

    // Waits until at least n replies came (false after the time).
    bool WaitReplies(size_t n, DWORD ms = 20000);
    std::vector<Reply> Replies();
    // Waits until a reply with this dwData came.
    bool WaitData(ULONG_PTR data, DWORD ms = 20000);
    // The next reply is held in the window procedure until Release().
    void HoldNextReply();
    bool WaitHolding(DWORD ms = 20000);
    // Lets the held reply go; with destroy the window is destroyed right after it.
    void Release(bool destroy = false);
    // Destroys the window on its own thread.
    void Destroy();
    int endSessionMessages() const { return m_endSessions; }

private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    void Loop();

    std::thread m_thread;
    HWND m_hwnd = nullptr;
    HANDLE m_ready, m_holding, m_release;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Reply> m_replies;
    std::atomic<bool> m_hold{false}, m_destroyAfterHold{false};
    std::atomic<int> m_endSessions{0};
    UINT m_endSessionMessage;
};

// One client of the server: its object, created out of process.
class Client {
public:
    Client();  // CoCreateInstance of "vesksrv.Document" as IDispatch
    ~Client();
    bool ok() const { return m_dispatch != nullptr; }
    HRESULT Call(DISPID id, std::initializer_list<long> args);
    // BSTR by reference (null: a null reference); units < 0: up to the terminator, else that
    // many units, NULs included.
    HRESULT SetFolderPath(const wchar_t* path, int units = -1);
    HRESULT Target(HWND hwnd) { return Call(5, {static_cast<long>(reinterpret_cast<LONG_PTR>(hwnd))}); }
    void Release();
    IDispatch* dispatch() const { return m_dispatch; }

private:
    IDispatch* m_dispatch = nullptr;
};

// The server's process from a window it owns; waits for its end, or ends it.
DWORD ProcessOf(HWND hwnd);
bool WaitProcessEnd(DWORD pid, DWORD ms);
void EndProcess(DWORD pid);
// The server processes that run now (by their work window).
std::vector<DWORD> ServerProcesses();

// The folder of this program (where vesksrv.exe and the control lie).
std::wstring ProgramFolder();
std::wstring AppDataFolder();

// Seeds: a compound file with an "ATSTYL" storage (origin text, and per set the listed
// styles, each "<kind>\t<name>").
struct StyleSet {
    int set;
    std::vector<std::pair<int, std::wstring>> styles;
};
bool WriteSettingsFile(const std::wstring& path, const wchar_t* origin, const std::vector<StyleSet>& sets);
// Every auto style of the host, usable (kind 2).
std::vector<std::pair<int, std::wstring>> AllAutoStyles();
void SetUserValue(const wchar_t* key, const wchar_t* name, const wchar_t* text);
void SetUserValue(const wchar_t* key, const wchar_t* name, DWORD value);
void DeleteUserValue(const wchar_t* key, const wchar_t* name);
void SetMachineValue(const wchar_t* key, const wchar_t* name, const wchar_t* text);
std::string ReadFileBytes(const std::wstring& path);

// A profile the server can render from: the user's settings file with auto-style sets 1..n
// (set s offering every s-th style, set 1 all), and the install folder (under root) with its
// initial table, named in HKLM. Removed again by RemovePreviewProfile.
bool SeedPreviewProfile(const std::wstring& root, int sets, const wchar_t* origin);
void RemovePreviewProfile(const std::wstring& root);
// Registers the document control (DllRegisterServer) and the server (run plainly) found in
// the folder; false when either fails.
bool RegisterPreviewServer(const std::wstring& bin);
std::string Utf8(const std::wstring& text);

}  // namespace hostplay
