/*
 * Starts programs, finds their dialogs, works the controls through window messages, and sets up or
 * reads back registry keys and files. A window search runs from WaitForDialog through FindDialog
 * to Visit, which EnumWindows calls per top-level window; a Search carries the criteria in and the
 * match out. ReadTree flattens a registry subtree into a map by way of Collect and Describe, so a
 * test compares the whole state at once.
 */
#include "harness.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace harness {
namespace {

std::wstring FullPath(const std::wstring& p) {
    wchar_t out[MAX_PATH * 2];
    DWORD n = GetFullPathNameW(p.c_str(), MAX_PATH * 2, out, nullptr);
    return n ? std::wstring(out, n) : p;
}

// Owns one registry handle, null when the open or create failed, so callers that read must test
// get() first.
class Key {
public:
    Key(HKEY root, const std::wstring& path, bool create) {
        LONG r = create ? RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr)
                        : RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &m_key);
        if (r != ERROR_SUCCESS) m_key = nullptr;
    }
    ~Key() {
        if (m_key) RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The type goes into the text so that equal bytes of different types compare unequal: a REG_DWORD
// of 17 gives "dword:17", four REG_BINARY bytes give "type3:17,0,0,0,". A string keeps its stored
// terminator, as size counts it.
std::wstring Describe(DWORD type, const BYTE* data, DWORD size) {
    if (type == REG_DWORD && size == 4) {
        DWORD v;
        memcpy(&v, data, 4);
        return L"dword:" + std::to_wstring(v);
    }
    if (type == REG_SZ) return L"sz:" + std::wstring(reinterpret_cast<const wchar_t*>(data), size / 2);
    std::wstring s = L"type" + std::to_wstring(type) + L":";
    for (DWORD i = 0; i < size; ++i) s += std::to_wstring(data[i]) + L",";
    return s;
}

void Collect(HKEY key, const std::wstring& prefix, Values& out) {
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        // The lengths are set anew on each pass because the call overwrites them with the actual
        // ones.
        DWORD nameLen = 256, type = 0;
        BYTE data[1024];
        DWORD size = sizeof data;
        if (RegEnumValueW(key, i, name, &nameLen, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        out[prefix + name] = Describe(type, data, size);
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLen = 256;
        if (RegEnumKeyExW(key, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY sub;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) == ERROR_SUCCESS) {
            // Recursion extends the prefix: STATUS under BC is stored as "BC\STATUS".
            Collect(sub, prefix + name + L"\\", out);
            RegCloseKey(sub);
        }
    }
}

struct Search {
    DWORD pid;
    const wchar_t* caption;
    bool messageBox;
    HWND found;
};

// TRUE goes on to the next window, FALSE ends the enumeration at the first match.
BOOL CALLBACK Visit(HWND hwnd, LPARAM lp) {
    auto* s = reinterpret_cast<Search*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[64];
    if (pid != s->pid || !GetClassNameW(hwnd, cls, 64) || wcscmp(cls, L"#32770") != 0) return TRUE;
    if (WindowText(hwnd) != s->caption || !IsWindowVisible(hwnd)) return TRUE;
    // A message box can share class and caption with the tool's own dialog; only its text control
    // 0xFFFF tells them apart.
    if ((GetDlgItem(hwnd, 0xFFFF) != nullptr) != s->messageBox) return TRUE;
    s->found = hwnd;
    return FALSE;
}

HWND FindDialog(DWORD pid, const wchar_t* caption, bool messageBox) {
    Search s{pid, caption, messageBox, nullptr};
    EnumWindows(&Visit, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

}  // namespace

std::wstring TestDir() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self);
    return dir.substr(0, dir.find_last_of(L'\\') + 1);
}

std::wstring ToolPath() { return FullPath(TestDir() + L"..\\PELM28BC.exe"); }
std::wstring HostStandInPath() { return FullPath(TestDir() + L"..\\..\\platform\\host\\pelm28\\PELM28.EXE"); }
std::wstring HelpStandInPath() { return FullPath(TestDir() + L"..\\..\\platform\\host\\pelm28\\PELM28BC.CHM"); }

Process::Process(const std::wstring& exe) {
    // The quotes keep a path with spaces in one argument; CreateProcessW may write to the command
    // line, so it gets a modifiable buffer.
    std::wstring cmd = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi))
        m_pi = {};
}

Process::Process(Process&& other) noexcept : m_pi(other.m_pi) { other.m_pi = {}; }

// The old process moves into other and ends with it; in "tool = Process(path)" that is at the end
// of the statement.
Process& Process::operator=(Process&& other) noexcept {
    std::swap(m_pi, other.m_pi);
    return *this;
}

Process::~Process() {
    if (!m_pi.hProcess) return;
    if (WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_pi.hProcess, 99);
        // TerminateProcess returns before the process is gone, so this waits up to five seconds
        // for the real end.
        WaitForSingleObject(m_pi.hProcess, 5000);
    }
    CloseHandle(m_pi.hProcess);
    CloseHandle(m_pi.hThread);
}

DWORD Process::WaitExit(DWORD ms) {
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(m_pi.hProcess, ms) == WAIT_OBJECT_0) GetExitCodeProcess(m_pi.hProcess, &code);
    return code;
}

std::string HandleText(HWND hwnd) {
    char buf[32];
    // Eight digits with leading zeros: handle 0x1002A gives "0001002A".
    snprintf(buf, sizeof buf, "%08lX", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(hwnd)));
    return buf;
}

std::string DebugQuoted(const std::wstring& text) {
    std::string out = "L\"";
    for (wchar_t c : text) {
        if (c == L'\\') out += "\\\\";
        else if (c < 0x80) out += static_cast<char>(c);
        else {
            char buf[8];
            // A character outside ASCII becomes four hex digits: U+3042 gives \x3042.
            snprintf(buf, sizeof buf, "\\x%04x", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out + "\"";
}

HWND WaitForDialog(DWORD pid, const wchar_t* caption, bool messageBox, DWORD ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The search runs at least once, even with a time of 0.
    do {
        if (HWND h = FindDialog(pid, caption, messageBox)) return h;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return nullptr;
}

// Takes the full time whenever it succeeds, so keep ms short.
bool NoDialogFor(DWORD pid, const wchar_t* caption, bool messageBox, DWORD ms) {
    return WaitForDialog(pid, caption, messageBox, ms) == nullptr;
}

std::wstring WindowText(HWND hwnd) {
    wchar_t text[512];
    int n = GetWindowTextW(hwnd, text, 512);
    return std::wstring(text, n > 0 ? n : 0);
}

std::wstring ItemText(HWND dlg, int id) { return WindowText(GetDlgItem(dlg, id)); }
int Checked(HWND dlg, int id) { return static_cast<int>(SendDlgItemMessageW(dlg, id, BM_GETCHECK, 0, 0)); }
bool Enabled(HWND dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg, id)); }
// Sent, not posted: the click has been handled on return, so the test can read the new state at
// once.
void Click(HWND dlg, int id) { SendDlgItemMessageW(dlg, id, BM_CLICK, 0, 0); }
void PostClick(HWND dlg, int id) { PostMessageW(GetDlgItem(dlg, id), BM_CLICK, 0, 0); }
void PressF1(HWND dlg) { PostMessageW(dlg, 0x004D /* WM_KEYF1 */, 0, 0); }
void ClickLink(HWND dlg, int id) {
    HWND link = GetDlgItem(dlg, id);
    const LPARAM at = MAKELPARAM(6, 4);
    // The link needs both press and release at the same point; both are posted, so they stay in
    // order with later posted clicks.
    PostMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(link, WM_LBUTTONUP, 0, at);
}

// A missing key gives an empty map, just like a key without values.
Values ReadTree(HKEY root, const std::wstring& path) {
    Values out;
    Key key(root, path, false);
    if (key.get()) Collect(key.get(), L"", out);
    return out;
}

void DeleteTree(HKEY root, const std::wstring& path) { RegDeleteTreeW(root, path.c_str()); RegDeleteKeyW(root, path.c_str()); }

// Creates missing keys on the way. Type and byte count are stored as given, which lets a test
// write odd sizes or an unterminated string.
void SetRaw(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    Key key(root, path, true);
    RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size);
}

void SetDword(HKEY root, const std::wstring& path, const wchar_t* name, DWORD value) {
    SetRaw(root, path, name, REG_DWORD, &value, sizeof value);
}

void SetString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    // The count is in bytes and includes the terminator: two characters make 6.
    SetRaw(root, path, name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The wider return type keeps -1 apart from a stored 0xFFFFFFFF.
long long GetDword(HKEY root, const std::wstring& path, const wchar_t* name) {
    Key key(root, path, false);
    DWORD v = 0, size = sizeof v, type = 0;
    if (!key.get() || RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) != ERROR_SUCCESS)
        return -1;
    return v;
}

void MakeFolders(const std::wstring& path) {
    // Starts at 3 to skip the drive root: "C:\a\b" creates "C:\a" at i = 4 and "C:\a\b" at i = 6.
    // Folders that exist make the call fail, which is ignored.
    for (size_t i = 3; i <= path.size(); ++i)
        if (i == path.size() || path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
}

void CopyInto(const std::wstring& file, const std::wstring& folder, const std::wstring& name) {
    std::wstring dest = folder;
    if (dest.back() != L'\\') dest += L'\\';
    // FALSE lets the copy replace an existing file.
    CopyFileW(file.c_str(), (dest + name).c_str(), FALSE);
}

}  // namespace harness
