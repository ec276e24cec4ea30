// Network connections. The wide Windows functions do the work; narrow forms convert exactly.
#include "text/os_network.h"

#include <winnetwk.h>

#include <cstring>
#include <string>
#include <vector>

#include "os_internal.h"
#include "codepage/cp932.h"

using namespace os_detail;

namespace {

// Looks up, makes, cancels and lists network connections through the Windows WNet functions, in
// wide and narrow forms. A narrow form converts its code page 932 arguments to UTF-16, calls the
// wide form and converts the answer back, failing when a text does not convert exactly. Name
// lookups ask Windows directly first and then fall back to scanning the connected resources, where
// a small holder owns the enumeration handle for that one scan. Error codes go to the library's
// last-error record, which success leaves alone, so callers must look at the return value first.
class NetEnum {
public:
    NetEnum(DWORD scope, DWORD type) { status_ = WNetOpenEnumW(scope, type, 0, nullptr, &h_); }
    ~NetEnum() {
        if (status_ == NO_ERROR) WNetCloseEnum(h_);
    }
    // A copy would close the same handle a second time.
    NetEnum(const NetEnum&) = delete;
    NetEnum& operator=(const NetEnum&) = delete;
    bool ok() const { return status_ == NO_ERROR; }
    // Calls visit for every resource until it answers true; answers whether one did.
    template <typename Visit>
    bool Find(Visit visit) {
        if (!ok()) return false;
        std::vector<unsigned char> buffer(16384);
        for (;;) {
            // A count of -1 asks for as many entries as fit. Both values are set anew each round
            // because the call overwrites them.
            DWORD count = static_cast<DWORD>(-1), size = static_cast<DWORD>(buffer.size());
            const DWORD r = WNetEnumResourceW(h_, &count, buffer.data(), &size);
            // Retries only when Windows asks for more than the buffer holds. Otherwise the code
            // falls to the next check and ends the scan, so the loop cannot repeat with an
            // unchanged buffer.
            if (r == ERROR_MORE_DATA && size > buffer.size()) {
                buffer.resize(size);
                continue;
            }
            // The normal end of the list leaves here too, so false means that no visited entry
            // matched, whether the list ended or a read failed.
            if (r != NO_ERROR) return false;
            // The records and their texts lie in buffer, which the next round overwrites; a
            // visitor must copy what it wants to keep.
            const auto* res = reinterpret_cast<const NETRESOURCEW*>(buffer.data());
            for (DWORD i = 0; i < count; ++i)
                if (visit(res[i])) return true;
        }
    }

private:
    HANDLE h_ = nullptr;
    DWORD status_;
};

// Ordinal comparison, so the result does not depend on the user's locale. A null name matches
// nothing, not even another null.
bool SameNoCase(const wchar_t* a, const wchar_t* b) {
    return a != nullptr && b != nullptr && CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// Only ever clears ok, so one flag can gather several conversions. Null gives an empty text
// without counting as a failure; OrNull later tells it from a text that was really empty.
std::wstring WideOf(const char* text, bool* ok) {
    if (text == nullptr) return std::wstring();
    const int n = WideFromCp932Exact(text, -1, nullptr, 0);
    if (n == 0) {
        RecordLastError();
        *ok = false;
        return std::wstring();
    }
    // n counts the ending NUL: "AB" gives 3, and the last resize leaves a length of 2.
    std::wstring w(n, 0);
    WideFromCp932Exact(text, -1, w.data(), n);
    w.resize(n - 1);
    return w;
}
// Keeps absent and empty apart, which matters for a password: null asks for the default one, ""
// means none. The pointer is into w, which must outlive the call that uses it.
const wchar_t* OrNull(const char* original, const std::wstring& w) { return original ? w.c_str() : nullptr; }

DWORD Recorded(DWORD r) {
    if (r != NO_ERROR) SetLastErrorCode(r);
    return r;
}

}  // namespace

// The temporary opens and closes the enumeration within this expression. No entry is read, so the
// answer is whether the list could be opened.
bool OsHasNetConnections() { return NetEnum(RESOURCE_CONNECTED, RESOURCETYPE_ANY).ok(); }

DWORD OsAddConnectionWide(DWORD type, const wchar_t* local, const wchar_t* remote, const wchar_t* password,
                          const wchar_t* user) {
    NETRESOURCEW nr{};
    // The provider stays null from the zeroed record, which leaves the choice of network provider
    // to Windows.
    nr.dwType = type;
    nr.lpLocalName = const_cast<wchar_t*>(local);
    nr.lpRemoteName = const_cast<wchar_t*>(remote);
    // Without flags the connection is not remembered for the next logon.
    return Recorded(WNetAddConnection2W(&nr, password, user, 0));
}
DWORD OsAddConnection(DWORD type, const char* local, const char* remote, const char* password, const char* user) {
    bool ok = true;
    // All four are converted before the check, so after several failures the recorded code is that
    // of the last one.
    const auto l = WideOf(local, &ok), r = WideOf(remote, &ok), p = WideOf(password, &ok), u = WideOf(user, &ok);
    if (!ok) return LastErrorCode();
    return OsAddConnectionWide(type, OrNull(local, l), OrNull(remote, r), OrNull(password, p), OrNull(user, u));
}
// FALSE makes the call fail while files are open on the connection, instead of forcing it closed.
DWORD OsCancelConnectionWide(const wchar_t* name) { return Recorded(WNetCancelConnection2W(name, 0, FALSE)); }
DWORD OsCancelConnection(const char* name) {
    bool ok = true;
    const auto n = WideOf(name, &ok);
    return ok ? OsCancelConnectionWide(OrNull(name, n)) : LastErrorCode();
}

// size counts wide characters with the NUL. A null argument gives kNone without recording an
// error.
RemoteKind OsRemoteNameWide(const wchar_t* local, wchar_t* out, DWORD* size) {
    if (local == nullptr || out == nullptr || size == nullptr) return RemoteKind::kNone;
    const DWORD r = WNetGetConnectionW(local, out, size);
    if (r == NO_ERROR) return RemoteKind::kDriveMapping;
    // The device is known and only the buffer is too small, so the share scan is skipped; Windows
    // has already put the needed length in size.
    if (r == ERROR_MORE_DATA) {
        SetLastErrorCode(r);
        return RemoteKind::kNone;
    }
    // Not a device of its own: it may be a connected share named by its remote name.
    std::wstring remote;
    NetEnum all(RESOURCE_CONNECTED, RESOURCETYPE_ANY);
    if (all.Find([&](const NETRESOURCEW& n) {
            if (!SameNoCase(n.lpRemoteName, local)) return false;
            remote = n.lpRemoteName;
            return true;
        })) {
        // "\\srv\data" has 10 characters and needs a size of 11.
        if (remote.size() + 1 > *size) {
            *size = static_cast<DWORD>(remote.size() + 1);
            SetLastErrorCode(ERROR_MORE_DATA);
            return RemoteKind::kNone;
        }
        wcscpy(out, remote.c_str());
        return RemoteKind::kShare;
    }
    // Records the code of the first lookup, since a scan without a match has none of its own to
    // report.
    SetLastErrorCode(r);
    return RemoteKind::kNone;
}
RemoteKind OsRemoteName(const char* local, char* out, DWORD* size) {
    bool ok = true;
    const auto l = WideOf(local, &ok);
    if (!ok || local == nullptr || out == nullptr || size == nullptr) return RemoteKind::kNone;
    std::vector<wchar_t> wide(32768);
    DWORD units = static_cast<DWORD>(wide.size());
    const RemoteKind kind = OsRemoteNameWide(l.c_str(), wide.data(), &units);
    if (kind == RemoteKind::kNone) return kind;
    // Measured again in bytes, because size counts bytes here: two double-byte characters take 3
    // wide units with the NUL, but 5 bytes.
    const int bytes = Cp932FromWideExact(wide.data(), -1, nullptr, 0);
    if (bytes == 0) {
        RecordLastError();
        return RemoteKind::kNone;
    }
    if (static_cast<DWORD>(bytes) > *size) {
        *size = bytes;
        SetLastErrorCode(ERROR_MORE_DATA);
        return RemoteKind::kNone;
    }
    Cp932FromWideExact(wide.data(), -1, out, *size);
    return kind;
}

// On success the handle belongs to the caller, who ends it with OsCloseEnum.
DWORD OsOpenEnumWide(DWORD scope, DWORD type, DWORD usage, NETRESOURCEW* container, HANDLE* handle) {
    return Recorded(WNetOpenEnumW(scope, type, usage, container, handle));
}
DWORD OsOpenEnum(DWORD scope, DWORD type, DWORD usage, NETRESOURCEA* container, HANDLE* handle) {
    if (container == nullptr) return OsOpenEnumWide(scope, type, usage, nullptr, handle);
    bool ok = true;
    const auto local = WideOf(container->lpLocalName, &ok), remote = WideOf(container->lpRemoteName, &ok),
               comment = WideOf(container->lpComment, &ok), provider = WideOf(container->lpProvider, &ok);
    if (!ok) return LastErrorCode();
    // The record only borrows the converted texts, so the four strings above must live until the
    // call returns.
    NETRESOURCEW w{container->dwScope, container->dwType, container->dwDisplayType, container->dwUsage,
                   const_cast<wchar_t*>(OrNull(container->lpLocalName, local)),
                   const_cast<wchar_t*>(OrNull(container->lpRemoteName, remote)),
                   const_cast<wchar_t*>(OrNull(container->lpComment, comment)),
                   const_cast<wchar_t*>(OrNull(container->lpProvider, provider))};
    return OsOpenEnumWide(scope, type, usage, &w, handle);
}
// The end of the list is also a code other than NO_ERROR and is recorded like a failure.
DWORD OsReadEnumWide(HANDLE handle, DWORD* count, void* buffer, DWORD* size) {
    return Recorded(WNetEnumResourceW(handle, count, buffer, size));
}
DWORD OsReadEnum(HANDLE handle, DWORD* count, void* buffer, DWORD* size) {
    // Read as many wide records as asked, then lay the narrow records at the front of the
    // caller's buffer and their converted texts behind them. The wide records need at most
    // twice the narrow size.
    std::vector<unsigned char> wide(static_cast<size_t>(*size) * 2 + 1024);
    DWORD wideSize = static_cast<DWORD>(wide.size());
    // A local copy, so the caller's count changes only on success.
    DWORD n = *count;
    const DWORD r = OsReadEnumWide(handle, &n, wide.data(), &wideSize);
    if (r != NO_ERROR) {
        if (r == ERROR_MORE_DATA) *size = wideSize;
        return r;
    }
    const auto* records = reinterpret_cast<const NETRESOURCEW*>(wide.data());
    std::vector<std::string> texts;
    size_t needed = n * sizeof(NETRESOURCEA);
    for (DWORD i = 0; i < n; ++i) {
        for (const wchar_t* t : {records[i].lpLocalName, records[i].lpRemoteName, records[i].lpComment, records[i].lpProvider}) {
            // A converted text holds at least its NUL, so an empty string here can only stand for
            // a null field. Each record adds four strings in field order: the comment of record 2
            // is at 2 * 4 + 2 = 10.
            std::string s;
            if (t != nullptr) {
                const int bytes = Cp932FromWideExact(t, -1, nullptr, 0);
                if (bytes == 0) return Recorded(ERROR_NO_UNICODE_TRANSLATION);
                s.resize(bytes);
                Cp932FromWideExact(t, -1, s.data(), bytes);
            }
            needed += s.size();
            texts.push_back(std::move(s));
        }
    }
    if (needed > *size) {
        *size = static_cast<DWORD>(needed);
        return Recorded(ERROR_MORE_DATA);
    }
    auto* out = static_cast<NETRESOURCEA*>(buffer);
    // The texts start right behind the last record, and the fields point into the caller's buffer,
    // so they are valid only as long as it is.
    char* text = reinterpret_cast<char*>(out + n);
    for (DWORD i = 0; i < n; ++i) {
        out[i] = NETRESOURCEA{records[i].dwScope, records[i].dwType, records[i].dwDisplayType, records[i].dwUsage,
                              nullptr, nullptr, nullptr, nullptr};
        char** fields[] = {&out[i].lpLocalName, &out[i].lpRemoteName, &out[i].lpComment, &out[i].lpProvider};
        for (int f = 0; f < 4; ++f) {
            const std::string& s = texts[i * 4 + f];
            if (s.empty()) continue;
            memcpy(text, s.data(), s.size());
            *fields[f] = text;
            text += s.size();
        }
    }
    *count = n;
    return NO_ERROR;
}
DWORD OsCloseEnum(HANDLE handle) { return Recorded(WNetCloseEnum(handle)); }

// Needs a path that starts like "Z:\". The tests run left to right and stop at the NUL of a
// shorter text. Returns the length without the NUL, or 0 on failure.
int UncFromDriveLetter(const wchar_t* path, wchar_t* out, int* size) {
    if (path == nullptr || size == nullptr || !iswalpha(path[0]) || path[1] != L':' || path[2] != L'\\') {
        SetLastErrorCode(ERROR_BAD_PATHNAME);
        return 0;
    }
    std::wstring remote;
    NetEnum disks(RESOURCE_CONNECTED, RESOURCETYPE_DISK);
    const bool found = disks.Find([&](const NETRESOURCEW& n) {
        // A share connected without a drive letter has a null local name and is passed over.
        if (n.lpLocalName == nullptr || n.lpRemoteName == nullptr || towupper(n.lpLocalName[0]) != towupper(path[0]))
            return false;
        remote = n.lpRemoteName;
        return true;
    });
    if (!found) {
        SetLastErrorCode(ERROR_NOT_CONNECTED);
        return 0;
    }
    // Drops the letter and colon but keeps the backslash: "Z:\a\b.txt" on "\\srv\share" becomes
    // "\\srv\share\a\b.txt", 19 characters, needing a size of 20.
    const std::wstring result = remote + (path + 2);
    // A null out serves as a size query: the needed length comes back in size with
    // ERROR_MORE_DATA.
    if (out == nullptr || static_cast<int>(result.size()) + 1 > *size) {
        *size = static_cast<int>(result.size()) + 1;
        SetLastErrorCode(ERROR_MORE_DATA);
        return 0;
    }
    wcscpy(out, result.c_str());
    return static_cast<int>(result.size());
}
int UncFromDriveLetter(const char* path, char* out, int* size) {
    bool ok = true;
    const auto p = WideOf(path, &ok);
    if (!ok || path == nullptr || size == nullptr) return 0;
    std::vector<wchar_t> wide(32768);
    int units = static_cast<int>(wide.size());
    if (UncFromDriveLetter(p.c_str(), wide.data(), &units) == 0) return 0;
    const int bytes = Cp932FromWideExact(wide.data(), -1, nullptr, 0);
    if (bytes == 0) {
        RecordLastError();
        return 0;
    }
    if (out == nullptr || bytes > *size) {
        *size = bytes;
        SetLastErrorCode(ERROR_MORE_DATA);
        return 0;
    }
    Cp932FromWideExact(wide.data(), -1, out, *size);
    return bytes - 1;
}

int OsUniversalNameWide(const wchar_t* path, wchar_t* out, int outUnits) {
    std::vector<unsigned char> buffer(4096);
    DWORD size = static_cast<DWORD>(buffer.size());
    DWORD r = WNetGetUniversalNameW(path, UNIVERSAL_NAME_INFO_LEVEL, buffer.data(), &size);
    if (r == ERROR_MORE_DATA) {
        buffer.resize(size);
        r = WNetGetUniversalNameW(path, UNIVERSAL_NAME_INFO_LEVEL, buffer.data(), &size);
    }
    if (r == NO_ERROR) {
        // The name points into buffer, so it has to be copied out before this function returns.
        const wchar_t* name = reinterpret_cast<const UNIVERSAL_NAME_INFOW*>(buffer.data())->lpUniversalName;
        const int n = static_cast<int>(wcslen(name));
        if (n + 1 > outUnits) {
            SetLastErrorCode(ERROR_MORE_DATA);
            return 0;
        }
        wcscpy(out, name);
        return n;
    }
    // A local copy takes the needed length from the fallback, so the caller learns of a short
    // buffer only through the error code. The code from the first call is dropped in favour of the
    // fallback's result.
    int units = outUnits;
    return UncFromDriveLetter(path, out, &units);
}
int OsUniversalName(const char* path, char* out, int outSize) {
    bool ok = true;
    const auto p = WideOf(path, &ok);
    if (!ok || path == nullptr) return 0;
    std::vector<wchar_t> wide(32768);
    if (OsUniversalNameWide(p.c_str(), wide.data(), static_cast<int>(wide.size())) == 0) return 0;
    // The length is counted in bytes of the narrow text, not in the wide units returned above.
    return NarrowResult(wide.data(), out, outSize) ? static_cast<int>(strlen(out)) : 0;
}
