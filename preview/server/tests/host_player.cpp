/*
 * Plays the host application for the preview tests: a window collects the replies the server sends
 * as WM_COPYDATA, a client drives the server's COM object by dispatch id, and the seed functions
 * write the files and registry values a render starts from. The window lives on its own thread,
 * which appends replies under m_lock and signals m_changed, while the test thread waits for a
 * count or a dwData value and takes copies. Three events order the two threads: the window exists,
 * a reply is being held, the held reply may go. The server must be registered before a client is
 * created.
 */
#include "host_player.h"

#include <objbase.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstring>

#include "pelm28/messages.h"

namespace hostplay {

namespace {

constexpr wchar_t kHostClass[] = L"PelmTestHostWindow";
// Must equal the class id the server registers; the end-to-end test reads it back from under
// "vesksrv.Document".
constexpr CLSID kServerClsid = {0x4A9BBB92, 0xDBC1, 0x11E6, {0xBD, 0x8E, 0x00, 0x50, 0x56, 0xC0, 0x00, 0x08}};

// Text after the last newline still counts as a line, but a final newline adds no empty one:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace

// Converts in two passes, the first to measure. The explicit length keeps embedded NULs and leaves
// the terminator out; empty text returns early because the API rejects a length of 0.
std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The bitmap file header is 14 bytes and holds the image's total size at offset 2. With 1000 there
// and 1200 bytes received, the last 200 are the description; a size beyond the reply gives an
// empty string.
std::string Reply::Description() const {
    if (bytes.size() < 14 || bytes.compare(0, 2, "BM") != 0) return {};
    uint32_t size = 0;
    // Copied bytewise because offset 2 is not aligned for a 32-bit read.
    std::memcpy(&size, bytes.data() + 2, 4);
    return size <= bytes.size() ? bytes.substr(size) : std::string();
}

// The "=" is part of the comparison, so key "set" does not pick up a line that begins "sets=". The
// order of the description is kept.
std::vector<std::string> Reply::Lines(const std::string& key) const {
    std::vector<std::string> out;
    for (const std::string& line : SplitLines(Description()))
        if (line.compare(0, key.size() + 1, key + "=") == 0) out.push_back(line.substr(key.size() + 1));
    return out;
}

// Expects values of the form index, tab, style, tab, text. On false, neither output is touched.
bool Reply::Paragraph(size_t i, std::string* style, std::string* text) const {
    // The tab closes the number, so paragraph 1 does not match "12\t...".
    const std::string prefix = std::to_string(i) + "\t";
    for (const std::string& p : Lines("paragraph")) {
        if (p.compare(0, prefix.size(), prefix) != 0) continue;
        const size_t tab = p.find('\t', prefix.size());
        if (tab == std::string::npos) return false;
        *style = p.substr(prefix.size(), tab - prefix.size());
        *text = p.substr(tab + 1);
        return true;
    }
    return false;
}

// Compares the whole value: "cursor.75(1)" does not count "cursor.75(11)".
size_t Reply::CountCalls(const std::string& call) const {
    size_t n = 0;
    for (const std::string& c : Lines("call"))
        if (c == call) ++n;
    return n;
}

// --- the host window --------------------------------------------------------------------------

HostWindow::HostWindow()
    : m_ready(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_holding(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_release(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_endSessionMessage(RegisterWindowMessageW(kEndSessionMessageName)) {
    // Started in the body, when the events and the message number that the thread uses exist. The
    // wait makes m_hwnd readable by the time the constructor returns.
    m_thread = std::thread([this] { Loop(); });
    WaitForSingleObject(m_ready, 10000);
}

// A held reply blocks the thread that has to handle WM_CLOSE, so m_release is set first. The
// handles are closed after the join because the window procedure may still be using them.
HostWindow::~HostWindow() {
    SetEvent(m_release);
    Destroy();
    if (m_thread.joinable()) m_thread.join();
    CloseHandle(m_ready);
    CloseHandle(m_holding);
    CloseHandle(m_release);
}

// Creates the window here because messages go to the thread that created it. For a second
// HostWindow in the process the class registration fails, and the class already registered serves.
void HostWindow::Loop() {
    WNDCLASSEXW wc{sizeof wc};
    wc.lpfnWndProc = &HostWindow::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kHostClass;
    RegisterClassExW(&wc);
    m_hwnd = CreateWindowExW(0, kHostClass, L"Pelmark host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                             wc.hInstance, this);
    // Signalled even when creation failed, so the constructor does not sit out its ten seconds.
    SetEvent(m_ready);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
}

// The object's pointer arrives with WM_NCCREATE; messages before that find self null and get the
// default handling.
LRESULT CALLBACK HostWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        Reply r;
        r.from = reinterpret_cast<HWND>(wParam);
        r.data = data->dwData;
        // The sender's buffer is valid only while this message is handled, so the bytes are
        // copied.
        r.bytes.assign(static_cast<const char*>(data->lpData), data->cbData);
        {
            // The lock ends with this block, before a possible hold, so the test can read the held
            // reply through Replies().
            std::lock_guard lock(self->m_lock);
            self->m_replies.push_back(std::move(r));
        }
        self->m_changed.notify_all();
        // The exchange disarms the hold, so one HoldNextReply() holds one reply. WM_COPYDATA is
        // sent synchronously: the server waits for its answer until Release() or the 60 seconds
        // pass.
        if (self->m_hold.exchange(false)) {
            SetEvent(self->m_holding);
            WaitForSingleObject(self->m_release, 60000);
            if (self->m_destroyAfterHold) DestroyWindow(hwnd);
        }
        return TRUE;
    }
    // A failed RegisterWindowMessageW gives 0, which is also WM_NULL; the last check keeps such
    // messages from being counted.
    if (self && message == self->m_endSessionMessage && message != 0) {
        if (wParam == 0 && lParam == 0) ++self->m_endSessions;
        return 0;
    }
    // Ends the loop in Loop(), without which the destructor's join would not return.
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Counts from the window's creation, as m_replies is not cleared: after two replies, waiting for
// one more means passing 3.
bool HostWindow::WaitReplies(size_t n, DWORD ms) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_replies.size() >= n; });
}

// Also finds a reply that came before the call, and then returns at once.
bool HostWindow::WaitData(ULONG_PTR data, DWORD ms) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        for (auto it = m_replies.rbegin(); it != m_replies.rend(); ++it)
            if (it->data == data) return true;
        return false;
    });
}

std::vector<Reply> HostWindow::Replies() {
    std::lock_guard lock(m_lock);
    return m_replies;
}

// The events are reset before the hold is armed; the other way round, a reply arriving in between
// could pass on an old release signal.
void HostWindow::HoldNextReply() {
    ResetEvent(m_holding);
    ResetEvent(m_release);
    m_hold = true;
}

bool HostWindow::WaitHolding(DWORD ms) { return WaitForSingleObject(m_holding, ms) == WAIT_OBJECT_0; }

// The flag is stored before the event is set because the window procedure reads it as soon as its
// wait ends.
void HostWindow::Release(bool destroy) {
    m_destroyAfterHold = destroy;
    SetEvent(m_release);
}

// DestroyWindow works only on the owning thread, so a WM_CLOSE is posted and its default handling
// destroys the window there. Polls for up to 500 * 10 ms, five seconds.
void HostWindow::Destroy() {
    if (IsWindow(m_hwnd)) PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
    for (int i = 0; i < 500 && IsWindow(m_hwnd); ++i) Sleep(10);
}

// --- the client -------------------------------------------------------------------------------

Client::Client() {
    // COM must be initialised on the calling thread. On failure the pointer stays null, which ok()
    // reports; the calls below need it set.
    CoCreateInstance(kServerClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&m_dispatch));
}

Client::~Client() { Release(); }

void Client::Release() {
    if (m_dispatch) m_dispatch->Release();
    m_dispatch = nullptr;
}

// Invoke takes its arguments in reverse: {3, 5, 1} is passed as 1, 5, 3.
HRESULT Client::Call(DISPID id, std::initializer_list<long> args) {
    std::vector<VARIANT> v;
    for (long a : args) {
        VARIANT x;
        VariantInit(&x);
        x.vt = VT_I4;
        x.lVal = a;
        v.insert(v.begin(), x);  // last first
    }
    DISPPARAMS params{v.data(), nullptr, static_cast<UINT>(v.size()), 0};
    return m_dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

HRESULT Client::SetFolderPath(const wchar_t* path, int units) {
    // A given length copies that many units, embedded NULs included, where SysAllocString would
    // stop at the first.
    BSTR text = !path ? nullptr : units < 0 ? SysAllocString(path) : SysAllocStringLen(path, static_cast<UINT>(units));
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR | VT_BYREF;
    arg.pbstrVal = path ? &text : nullptr;
    DISPPARAMS params{&arg, nullptr, 1, 0};
    HRESULT hr = m_dispatch->Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    SysFreeString(text);
    return hr;
}

// --- processes --------------------------------------------------------------------------------

DWORD ProcessOf(HWND hwnd) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return pid;
}

bool WaitProcessEnd(DWORD pid, DWORD ms) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return true;  // gone already
    const bool ended = WaitForSingleObject(process, ms) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

void EndProcess(DWORD pid) {
    // TerminateProcess returns before the process is gone; the wait, which needs SYNCHRONIZE, lets
    // callers delete its files afterwards.
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
        TerminateProcess(process, 9);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
}

// Matches by executable name, ignoring case, so a vesksrv.exe started from another folder is found
// too.
std::vector<DWORD> ServerProcesses() {
    std::vector<DWORD> pids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return pids;
    PROCESSENTRY32W entry{sizeof entry};
    for (BOOL more = Process32FirstW(snap, &entry); more; more = Process32NextW(snap, &entry))
        if (_wcsicmp(entry.szExeFile, L"vesksrv.exe") == 0) pids.push_back(entry.th32ProcessID);
    CloseHandle(snap);
    return pids;
}

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    return p.substr(0, p.find_last_of(L"\\/"));
}

std::wstring AppDataFolder() {
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// --- seeds ------------------------------------------------------------------------------------

namespace {

// Writes the UTF-16 units without a terminator, so "user" takes 8 bytes. A short write counts as a
// failure.
bool WriteStream(IStorage* storage, const std::wstring& name, const std::wstring& text) {
    IStream* stream = nullptr;
    if (FAILED(storage->CreateStream(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream)))
        return false;
    ULONG written = 0;
    const ULONG bytes = static_cast<ULONG>(text.size() * sizeof(wchar_t));
    const bool ok = SUCCEEDED(stream->Write(text.data(), bytes, &written)) && written == bytes;
    stream->Release();
    return ok;
}

}  // namespace

// A null origin gives a valid compound file without "ATSTYL". After a failed write the remaining
// sets are skipped, but the storages are still released: they are opened exclusively and would
// keep others out.
bool WriteSettingsFile(const std::wstring& path, const wchar_t* origin, const std::vector<StyleSet>& sets) {
    IStorage* root = nullptr;
    if (FAILED(StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root))) return false;
    bool ok = true;
    if (origin) {
        IStorage* styles = nullptr;
        ok = SUCCEEDED(root->CreateStorage(L"ATSTYL", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &styles));
        if (ok) {
            ok = WriteStream(styles, L"Origin", origin);
            for (const StyleSet& s : sets) {
                std::wstring text;
                for (const auto& [kind, name] : s.styles) text += std::to_wstring(kind) + L"\t" + name + L"\n";
                ok = ok && WriteStream(styles, L"SET" + std::to_wstring(s.set), text);
            }
            styles->Commit(STGC_DEFAULT);
            styles->Release();
        }
    } else {
        ok = WriteStream(root, L"Other", L"no auto styles");
    }
    root->Commit(STGC_DEFAULT);
    root->Release();
    return ok;
}

// The order matters: SeedPreviewProfile picks by index, and the end-to-end test numbers the styles
// from 1 in this order.
std::vector<std::pair<int, std::wstring>> AllAutoStyles() {
    static const wchar_t* const names[] = {
        L"文書ﾀｲﾄﾙ(ｵｰﾄｽﾀｲﾙ)",   L"大見出し(ｵｰﾄｽﾀｲﾙ)",  L"中見出し(ｵｰﾄｽﾀｲﾙ)",        L"小見出し(ｵｰﾄｽﾀｲﾙ)",
        L"個条書き(ｵｰﾄｽﾀｲﾙ)",   L"個条書きの説明(ｵｰﾄｽﾀｲﾙ)", L"日付\uFF65署名(ｵｰﾄｽﾀｲﾙ)", L"本文(ｵｰﾄｽﾀｲﾙ)",
        L"小見出し2(ｵｰﾄｽﾀｲﾙ)", L"小見出し3(ｵｰﾄｽﾀｲﾙ)", L"小見出し4(ｵｰﾄｽﾀｲﾙ)",       L"小見出し5(ｵｰﾄｽﾀｲﾙ)",
        L"本文2(ｵｰﾄｽﾀｲﾙ)",
    };
    std::vector<std::pair<int, std::wstring>> out;
    for (const wchar_t* n : names) out.emplace_back(2, n);
    return out;
}

void SetUserValue(const wchar_t* key, const wchar_t* name, const wchar_t* text) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) != ERROR_SUCCESS) return;
    // The size is in bytes and includes the terminator: "user" gives (4 + 1) * 2 = 10.
    RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
}

void SetUserValue(const wchar_t* key, const wchar_t* name, DWORD value) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) != ERROR_SUCCESS) return;
    RegSetValueExW(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(h);
}

void DeleteUserValue(const wchar_t* key, const wchar_t* name) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &h) != ERROR_SUCCESS) return;
    RegDeleteValueW(h, name);
    RegCloseKey(h);
}

// Writing under HKEY_LOCAL_MACHINE normally needs administrator rights; without them this returns
// silently.
void SetMachineValue(const wchar_t* key, const wchar_t* name, const wchar_t* text) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
}

std::string ReadFileBytes(const std::wstring& path) {
    // Sharing for writing lets a log be read while another process has it open. A missing file
    // gives the same empty result as an empty one.
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return {};
    std::string out;
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    CloseHandle(f);
    return out;
}

namespace {
constexpr wchar_t kSetupFolderKey[] = L"Software\\Norvane\\Common\\SETUP\\Folder";
std::wstring UserSettingsFile() { return AppDataFolder() + L"\\Norvane\\Pelm28\\PELM28.ENV"; }
}  // namespace

bool SeedPreviewProfile(const std::wstring& root, int sets, const wchar_t* origin) {
    const std::wstring install = root + L"\\Install";
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(install.c_str(), nullptr);
    SetMachineValue(kSetupFolderKey, L"PELM28", install.c_str());
    const auto all = AllAutoStyles();
    std::vector<StyleSet> list;
    for (int set = 1; set <= sets; ++set) {
        // Picks the zero-based indexes divisible by the set number: of the 13 styles, set 2 gets
        // 0, 2, ... 12 (seven) and set 3 gets 0, 3, 6, 9, 12 (five).
        StyleSet s{set, {}};
        for (size_t i = 0; i < all.size(); ++i)
            if (set == 1 || i % static_cast<size_t>(set) == 0) s.styles.push_back(all[i]);
        list.push_back(s);
    }
    CreateDirectoryW((AppDataFolder() + L"\\Norvane").c_str(), nullptr);
    CreateDirectoryW((AppDataFolder() + L"\\Norvane\\Pelm28").c_str(), nullptr);
    return WriteSettingsFile(UserSettingsFile(), origin, list) &&
           WriteSettingsFile(install + L"\\P28_INIT.TBL", L"the initial table", {{1, all}});
}

void RemovePreviewProfile(const std::wstring& root) {
    // Files go before their folders because RemoveDirectoryW refuses one that is not empty; a root
    // holding anything else therefore stays.
    DeleteFileW(UserSettingsFile().c_str());
    DeleteFileW((root + L"\\Install\\P28_INIT.TBL").c_str());
    RemoveDirectoryW((root + L"\\Install").c_str());
    RemoveDirectoryW(root.c_str());
    HKEY h = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSetupFolderKey, 0, KEY_SET_VALUE, &h) == ERROR_SUCCESS) {
        RegDeleteValueW(h, L"PELM28");
        RegCloseKey(h);
    }
}

bool RegisterPreviewServer(const std::wstring& bin) {
    // The flag makes the control's own folder the first place searched for the DLLs it needs; it
    // requires a full path.
    HMODULE control = LoadLibraryExW((bin + L"\\PELMDOC.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    auto reg = control ? reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(control, "DllRegisterServer"))
                       : nullptr;
    if (!reg || FAILED(reg())) return false;
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    const std::wstring exe = bin + L"\\vesksrv.exe";
    // CreateProcessW may write to its command line, so this is a modifiable string; the quotes
    // keep a path with spaces in one piece.
    std::wstring line = L"\"" + exe + L"\"";
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    WaitForSingleObject(pi.hProcess, 30000);
    // If the wait runs out, the exit code reads STILL_ACTIVE (259), so a server that does not end
    // counts as a failed registration.
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code == 0;
}

}  // namespace hostplay
