// Path utilities. The work is done on UTF-16 texts: a narrow path is converted exactly (so a
// trail byte 0x5C stays inside its character) and the result converted back within bounds.
#include "text/os_paths.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "os_internal.h"
#include "codepage/cp932.h"
#include "text/os_network.h"

using namespace os_detail;

namespace {

using std::wstring;

// A null text becomes the empty text and counts as success; nullopt means the conversion failed,
// with its error code already recorded. The length -1 makes the converter count the NUL, so n - 1
// is the text's length.
std::optional<wstring> Wide(const char* text) {
    if (text == nullptr) return wstring();
    const int n = WideFromCp932Exact(text, -1, nullptr, 0);
    if (n == 0) {
        RecordLastError();
        return std::nullopt;
    }
    wstring w(n, 0);
    WideFromCp932Exact(text, -1, w.data(), n);
    w.resize(n - 1);
    return w;
}

std::optional<std::string> Narrow(const wstring& text) {
    const int n = Cp932FromWideExact(text.c_str(), -1, nullptr, 0);
    if (n == 0) {
        RecordLastError();
        return std::nullopt;
    }
    std::string s(n, 0);
    Cp932FromWideExact(text.c_str(), -1, s.data(), n);
    s.resize(n - 1);
    return s;
}

// Copies text with its NUL into out of outSize; a text that does not fit empties out.
template <typename C, typename S>
int Store(const S& text, C* out, int outSize) {
    if (out == nullptr || outSize <= 0) return -1;
    // size() leaves out the NUL, so an equal size is already too long: with outSize 260 a text of
    // 259 fits and one of 260 does not.
    if (static_cast<int>(text.size()) >= outSize) {
        out[0] = 0;
        SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        return -1;
    }
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    return static_cast<int>(text.size());
}
// Lets callers pass a failed step on as nullopt: out is emptied and -1 returned, while the error
// code set by that step stays as it is.
int StoreNarrow(const std::optional<wstring>& text, char* out, int outSize) {
    if (!text) {
        if (out != nullptr && outSize > 0) out[0] = 0;
        return -1;
    }
    const auto narrow = Narrow(*text);
    if (!narrow) {
        if (out != nullptr && outSize > 0) out[0] = 0;
        return -1;
    }
    return Store(*narrow, out, outSize);
}

bool EndsWithSlash(const wstring& s) { return !s.empty() && s.back() == L'\\'; }
bool HasDriveColon(const wstring& s) { return s.size() >= 2 && s[1] == L':'; }
bool IsUnc(const wstring& s) { return s.rfind(L"\\\\", 0) == 0; }
bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

bool SameNoCase(const wstring& a, const wstring& b) {
    return a.size() == b.size() &&
           CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
}

// Mode 1 gives 2 for a path with a root and 1 for a relative one: C:\a and \a give 2, C:a and the
// empty text give 1. Mode 2 gives 2 for a drive letter that has a remote name and 1 otherwise, UNC
// paths included. Other modes give 0.
int KindOf(const wstring& p, int mode) {
    if (mode == 1) {
        if (IsUnc(p)) return 2;
        const size_t at = HasDriveColon(p) ? 2 : 0;
        return (p.size() > at && p[at] == L'\\') ? 2 : 1;
    }
    if (mode == 2) {
        if (IsUnc(p)) return 1;
        if (HasDriveColon(p) && IsLetter(p[0])) {
            wchar_t remote[MAX_PATH];
            DWORD size = MAX_PATH;
            const wchar_t local[3] = {p[0], L':', 0};
            if (OsRemoteNameWide(local, remote, &size) != RemoteKind::kNone) return 2;
        }
        return 1;
    }
    return 0;
}

wstring Build(const wstring& base, const wstring& middle, const wstring& last, bool keep) {
    wstring r = base;
    size_t from = 0;
    if (EndsWithSlash(r) && !middle.empty() && middle[0] == L'\\') from = 1;
    r.append(middle, from);
    if (!last.empty()) {
        const bool slashBefore = EndsWithSlash(r), slashAfter = last[0] == L'\\';
        if (!r.empty() && !slashBefore && !slashAfter) r += L'\\';
        r.append(last, slashBefore && slashAfter ? 1 : 0);
    }
    if (!keep && !r.empty() && !EndsWithSlash(r)) r += L'\\';
    return r;
}

struct Parts {
    wstring root, folder, name;
};
Parts Split(const wstring& p, bool allFolder) {
    Parts parts;
    size_t at = 0;
    // For \\server\share\x\y the root is \\server\share and the rest \x\y. If there is a colon, as
    // in \\?\C:\x, the root ends after it instead.
    if (IsUnc(p)) {
        const size_t colon = p.find(L':');
        if (colon != wstring::npos) {
            at = colon + 1;
        } else {
            const size_t server = p.find(L'\\', 2);
            at = server == wstring::npos ? p.size() : p.find(L'\\', server + 1);
            if (at == wstring::npos) at = p.size();
        }
    } else if (HasDriveColon(p)) {
        at = 2;
    }
    parts.root = p.substr(0, at);
    wstring rest = p.substr(at);
    size_t end = rest.size();
    if (!allFolder && end > 1 && rest[end - 1] == L'\\') --end;  // the last component is the name
    const size_t slash = rest.find_last_of(L'\\', end == 0 ? 0 : end - 1);
    if (slash == wstring::npos || end == 0) {
        parts.name = rest.substr(0, end);
    } else {
        parts.folder = rest.substr(0, slash + 1);
        parts.name = rest.substr(slash + 1, end - slash - 1);
    }
    return parts;
}

std::vector<wstring> Components(const wstring& p) {
    std::vector<wstring> c;
    size_t i = 0;
    while (i < p.size()) {
        const size_t j = p.find(L'\\', i);
        const size_t end = j == wstring::npos ? p.size() : j;
        if (end > i) c.push_back(p.substr(i, end - i));
        i = end + 1;
    }
    return c;
}

std::optional<wstring> Relative(const wstring& from, const wstring& to) {
    if (KindOf(from, 1) != 2 || KindOf(to, 1) != 2 || IsUnc(from) || IsUnc(to) || from.find(L':') != wstring::npos ||
        to.find(L':') != wstring::npos) {
        SetLastErrorCode(ERROR_BAD_PATHNAME);
        return std::nullopt;
    }
    const auto a = Components(from), b = Components(to);
    size_t common = 0;
    while (common < a.size() && common < b.size() && SameNoCase(a[common], b[common])) ++common;
    wstring r;
    for (size_t i = common; i < a.size(); ++i) r += L"..\\";
    for (size_t i = common; i < b.size(); ++i) {
        r += b[i];
        if (i + 1 < b.size()) r += L'\\';
    }
    // Components drops a trailing backslash of to. It is put back only if a component of to was
    // written, since otherwise the result is empty or already ends in one.
    if (EndsWithSlash(to) && common < b.size()) r += L'\\';
    return r;
}

std::optional<wstring> FullPath(const wstring& p) {
    // Asked twice: the first answer may be the size needed.
    std::vector<wchar_t> buf(MAX_PATH);
    DWORD n = GetFullPathNameW(p.c_str(), MAX_PATH, buf.data(), nullptr);
    // On success the count leaves out the NUL; for a short buffer it is the size needed with the
    // NUL. So n >= MAX_PATH means too small, and after the resize a good second answer lies below
    // buf.size().
    if (n >= MAX_PATH) {
        buf.resize(n);
        n = GetFullPathNameW(p.c_str(), n, buf.data(), nullptr);
    }
    if (n == 0 || n >= buf.size()) {
        RecordLastError();
        return std::nullopt;
    }
    return wstring(buf.data(), n);
}

std::optional<wstring> Combine(const wstring& base, const wstring& path) {
    wstring joined;
    if (KindOf(path, 1) == 2) {
        joined = path;
    } else if (HasDriveColon(path)) {
        // A drive without a root follows base only on the same drive: D:b on D:\a gives D:\a\b,
        // and D: alone gives base. On another drive, E:b is left to GetFullPathNameW, which uses
        // the current directory kept for that drive.
        if (HasDriveColon(base) && SameNoCase(base.substr(0, 1), path.substr(0, 1))) {
            const wstring rest = path.substr(2);
            joined = base;
            if (!rest.empty()) joined = Build(base, L"", rest, true);
        } else {
            joined = path;
        }
    } else {
        joined = Build(base, L"", path, true);
    }
    return FullPath(joined);
}

// Turns Z:\x into its UNC name when the lookup succeeds, so that a mapped drive and its share can
// compare equal in Same; otherwise the path comes back unchanged.
wstring NetworkForm(const wstring& full) {
    if (HasDriveColon(full) && IsLetter(full[0]) && full.size() >= 3 && full[2] == L'\\') {
        std::vector<wchar_t> unc(32768);
        int size = static_cast<int>(unc.size());
        if (UncFromDriveLetter(full.c_str(), unc.data(), &size) > 0) return unc.data();
    }
    return full;
}

// Compares resolved names, not the files behind them. A path that cannot be resolved gives 0, just
// like a different one.
int Same(const wstring& a, const wstring& b) {
    const auto fa = FullPath(a), fb = FullPath(b);
    if (!fa || !fb) return 0;
    return SameNoCase(NetworkForm(*fa), NetworkForm(*fb)) ? 1 : 0;
}

}  // namespace

int PathKind(const wchar_t* path, int mode) { return path == nullptr ? 0 : KindOf(path, mode); }
int PathKind(const char* path, int mode) {
    const auto w = Wide(path);
    // Wide turns null into the empty text, which mode 1 would call relative (1), so null is tested
    // apart to give 0.
    return (path == nullptr || !w) ? 0 : KindOf(*w, mode);
}

// The result comes from malloc and the caller must free it. The 2 extra units are for the
// backslash and the NUL. An empty folder still gets a backslash, and a leading one in name is not
// merged.
wchar_t* JoinPath(const wchar_t* folder, const wchar_t* name) {
    const size_t f = wcslen(folder), n = wcslen(name);
    const bool slash = f > 0 && folder[f - 1] == L'\\';
    auto* out = static_cast<wchar_t*>(malloc((f + n + 2) * sizeof(wchar_t)));
    if (out == nullptr) return nullptr;
    wmemcpy(out, folder, f);
    size_t at = f;
    if (!slash) out[at++] = L'\\';
    wmemcpy(out + at, name, n + 1);
    return out;
}
char* JoinPath(const char* folder, const char* name) {
    const size_t f = strlen(folder), n = strlen(name);
    // The last character, not the last byte: the 5C of 表 is no separator.
    const char* last = f > 0 ? Cp932Prev(folder, folder + f) : nullptr;
    const bool slash = last != nullptr && Cp932CharBytes(last) == 1 && *last == '\\';
    auto* out = static_cast<char*>(malloc(f + n + 2));
    if (out == nullptr) return nullptr;
    memcpy(out, folder, f);
    size_t at = f;
    if (!slash) out[at++] = '\\';
    memcpy(out + at, name, n + 1);
    return out;
}

int BuildPath(wchar_t* out, int outSize, const wchar_t* base, const wchar_t* middle, const wchar_t* last, bool keep) {
    return Store(Build(base ? base : L"", middle ? middle : L"", last ? last : L"", keep), out, outSize);
}
int BuildPath(char* out, int outSize, const char* base, const char* middle, const char* last, bool keep) {
    const auto b = Wide(base), m = Wide(middle), l = Wide(last);
    if (!b || !m || !l) return StoreNarrow(std::nullopt, out, outSize);
    return StoreNarrow(Build(*b, *m, *l, keep), out, outSize);
}

// Each buffer given must hold MAX_PATH units; a null one is skipped. A single part that does not
// fit empties all of them, so callers never see half a split.
bool SplitPath(const wchar_t* path, wchar_t* root, wchar_t* folder, wchar_t* name, bool allFolder) {
    const Parts p = Split(path, allFolder);
    bool ok = true;
    if (root) ok &= Store(p.root, root, MAX_PATH) >= 0;
    if (folder) ok &= Store(p.folder, folder, MAX_PATH) >= 0;
    if (name) ok &= Store(p.name, name, MAX_PATH) >= 0;
    if (!ok) {
        for (wchar_t* o : {root, folder, name})
            if (o) o[0] = 0;
    }
    return ok;
}
bool SplitPath(const char* path, char* root, char* folder, char* name, bool allFolder) {
    const auto w = Wide(path);
    bool ok = w.has_value();
    if (ok) {
        const Parts p = Split(*w, allFolder);
        // The limit counts bytes after conversion: a name of 130 two-byte characters needs 261
        // bytes with its NUL and fails, though it is only 130 units wide.
        if (root) ok &= StoreNarrow(p.root, root, MAX_PATH) >= 0;
        if (folder) ok &= StoreNarrow(p.folder, folder, MAX_PATH) >= 0;
        if (name) ok &= StoreNarrow(p.name, name, MAX_PATH) >= 0;
    }
    if (!ok) {
        for (char* o : {root, folder, name})
            if (o) o[0] = 0;
    }
    return ok;
}

int RelativePath(const wchar_t* from, const wchar_t* to, wchar_t* out, int* size) {
    const auto r = Relative(from, to);
    if (!r) {
        out[0] = 0;
        return -1;
    }
    const int n = Store(*r, out, *size);
    // Tells the caller the size to retry with, NUL included: 7 for ..\c\d. When Relative itself
    // fails, *size is left alone.
    if (n < 0) *size = static_cast<int>(r->size()) + 1;
    return n;
}
int RelativePath(const wchar_t* from, const wchar_t* to, wchar_t* out) {
    int size = MAX_PATH;
    return RelativePath(from, to, out, &size);
}
int RelativePath(const char* from, const char* to, char* out, int* size) {
    const auto f = Wide(from), t = Wide(to);
    std::optional<wstring> r;
    if (f && t) r = Relative(*f, *t);
    const int n = StoreNarrow(r, out, *size);
    // With a result in hand the failure came from storing it, so it is converted once more to
    // measure its bytes. Without one *size keeps its value.
    if (n < 0 && r) {
        if (const auto narrow = Narrow(*r)) *size = static_cast<int>(narrow->size()) + 1;
    }
    return n;
}
int RelativePath(const char* from, const char* to, char* out) {
    int size = MAX_PATH;
    return RelativePath(from, to, out, &size);
}

int CombinePath(const wchar_t* base, const wchar_t* path, wchar_t* out, int outSize) {
    const auto r = Combine(base, path);
    if (!r) {
        if (outSize > 0) out[0] = 0;
        return -1;
    }
    return Store(*r, out, outSize);
}
int CombinePath(const wchar_t* base, const wchar_t* path, wchar_t* out) { return CombinePath(base, path, out, MAX_PATH); }
int CombinePath(const char* base, const char* path, char* out, int outSize) {
    const auto b = Wide(base), p = Wide(path);
    std::optional<wstring> r;
    if (b && p) r = Combine(*b, *p);
    return StoreNarrow(r, out, outSize);
}
int CombinePath(const char* base, const char* path, char* out) { return CombinePath(base, path, out, MAX_PATH); }

// Points into path: after the last dot of the last component, at the closing NUL if that component
// has no dot, or null if the path ends in a backslash. C:\a.b\c gives the empty text, because the
// backslash resets dot.
const wchar_t* FileExtension(const wchar_t* path) {
    const wchar_t* dot = nullptr;
    const wchar_t* p = path;
    for (; *p != 0; ++p) {
        if (*p == L'\\') dot = nullptr;
        else if (*p == L'.') dot = p;
    }
    if (p > path && p[-1] == L'\\') return nullptr;
    return dot != nullptr ? dot + 1 : p;
}
const char* FileExtension(const char* path) {
    const char* dot = nullptr;
    // Start of the final character, needed because the byte before the NUL may be the trail 0x5C
    // of a two-byte character.
    const char* last = nullptr;
    const char* p = path;
    for (; *p != 0; p = Cp932Next(p)) {
        last = p;
        if (Cp932CharBytes(p) == 2) continue;
        if (*p == '\\') dot = nullptr;
        else if (*p == '.') dot = p;
    }
    if (last != nullptr && Cp932CharBytes(last) == 1 && *last == '\\') return nullptr;
    return dot != nullptr ? dot + 1 : p;
}

int IsSamePath(const wchar_t* a, const wchar_t* b) { return Same(a, b); }
int IsSamePath(const char* a, const char* b) {
    const auto wa = Wide(a), wb = Wide(b);
    return (wa && wb) ? Same(*wa, *wb) : 0;
}
