/*
 * Gives the end-to-end tests their ground: it clears and seeds the registry and folders, runs
 * setkeep.exe as a child process and reads back what it left. Registry calls go through a small
 * owning handle and one shared pair of value functions, on which the typed setters and getters
 * rest. Tree files and settings blobs are built from the same little-endian helpers, while a
 * strict recursive reader turns tree files back into keys. A failed seeding step is recorded as a
 * non-fatal test failure, absent registry data comes back as an empty optional, and a malformed
 * tree file throws. A test calls ResetProfile before it seeds, because the registry and folder
 * state is shared by the whole user account.
 */
#include "profile_fixture.h"

#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fx {
namespace {

// Owns one registry handle and closes it on destruction, so the early returns in the functions
// below need no cleanup of their own.
class Key {
public:
    Key() = default;
    ~Key() { if (key_) RegCloseKey(key_); }
    // The source is emptied so that the handle is closed once only. Copying is deleted for the
    // same reason.
    Key(Key&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // For use on an empty Key only: a handle already held would be overwritten without being
    // closed.
    HKEY* put() { return &key_; }
    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

private:
    HKEY key_ = nullptr;
};

// The return code is dropped on purpose: on failure the Key stays empty, and callers test that. A
// key that exists but may not be read therefore looks the same as a missing one.
Key Open(HKEY root, const std::wstring& path) {
    Key key;
    RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put());
    return key;
}

// Creates missing keys along the path too, and opens an existing key without touching its
// contents, so several seeding calls can add to the same key.
Key Create(HKEY root, const std::wstring& path) {
    Key key;
    LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key.put(), nullptr);
    if (rc != ERROR_SUCCESS) ADD_FAILURE() << "cannot create key " << Cp932(path) << ": " << rc;
    return key;
}

void SetValue(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type,
              const void* data, DWORD size) {
    Key key = Create(root, path);
    LONG rc = RegSetValueExW(key.get(), name, 0, type, static_cast<const BYTE*>(data), size);
    if (rc != ERROR_SUCCESS) ADD_FAILURE() << "cannot set value in " << Cp932(path) << ": " << rc;
}

// Asks twice: first for the type and size, then for the data in a buffer of that size. A missing
// key and a missing value both give nullopt, while a value that exists with no data gives an empty
// vector.
std::optional<Bytes> GetValue(HKEY root, const std::wstring& path, const wchar_t* name,
                              DWORD* type) {
    Key key = Open(root, path);
    if (!key) return std::nullopt;
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), name, nullptr, type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    Bytes data(size);
    if (RegQueryValueExW(key.get(), name, nullptr, type, data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The second call writes back the number of bytes it delivered, and the result is cut to that.
    data.resize(size);
    return data;
}

// Writes the lowest byte first whatever the machine's own order: 0x1040 becomes 40 10 00 00.
void Put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// The count is in 16-bit units and includes the terminating zero, so "ab" gives 03 00 00 00, 61 00
// 62 00, 00 00. An empty text still has count 1 and its two zero bytes.
Bytes CountedUnits(const std::wstring& text) {
    Bytes out;
    Put32(out, static_cast<uint32_t>(text.size() + 1));
    for (wchar_t c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// The token reader of the tree-file test decoder.
class TokenReader {
public:
    explicit TokenReader(Bytes data) : data_(std::move(data)) {}
    // pos_ never passes the end of data_, so the subtraction cannot wrap. Comparing what is left,
    // rather than pos_ + 4 with the size, keeps the check free of overflow.
    uint32_t U32() {
        if (data_.size() - pos_ < 4) throw std::runtime_error("tree file: cut off at " + std::to_string(pos_));
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(data_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return v;
    }
    // n usually comes straight from the file, so it is checked before anything is copied: a huge
    // corrupt length throws instead of reading outside the buffer.
    Bytes Take(uint32_t n) {
        if (data_.size() - pos_ < n) throw std::runtime_error("tree file: length past the end");
        Bytes out(data_.begin() + pos_, data_.begin() + pos_ + n);
        pos_ += n;
        return out;
    }
    // U32 has already moved past the token, hence the step back by 4 to report where it starts.
    void Expect(uint32_t token) {
        uint32_t got = U32();
        if (got != token)
            throw std::runtime_error("tree file: token " + std::to_string(got) + " where " +
                                     std::to_string(token) + " belongs, at " + std::to_string(pos_ - 4));
    }
    bool AtEnd() const { return pos_ == data_.size(); }

private:
    Bytes data_;
    size_t pos_ = 0;
};

// Reads one key in a fixed order: 1, 6 and the name, 4, the values, 5, 2, the subkey count, that
// many whole key records, 3. Names and data are each preceded by their byte length. WriteKeyRecord
// writes the same order, so the two must be changed together.
TreeKey ReadKeyRecord(TokenReader& in) {
    TreeKey key;
    in.Expect(1);
    in.Expect(6);
    Bytes name = in.Take(in.U32());
    key.name.assign(name.begin(), name.end());
    in.Expect(4);
    // Each value starts with token 7 and the list ends at 5. There is no count of values, so any
    // other token here means that the reader has lost its place.
    for (uint32_t token = in.U32(); token != 5; token = in.U32()) {
        if (token != 7) throw std::runtime_error("tree file: token " + std::to_string(token) + " among values");
        TreeValue value;
        value.type = in.U32();
        Bytes valueName = in.Take(in.U32());
        value.name.assign(valueName.begin(), valueName.end());
        value.data = in.Take(in.U32());
        key.values.push_back(std::move(value));
    }
    in.Expect(2);
    // Each subkey is a complete record of its own. If the count does not match the records that
    // follow, the Expect for 1 in the nested call or for 3 below throws.
    for (uint32_t count = in.U32(); count > 0; --count) key.subkeys.push_back(ReadKeyRecord(in));
    in.Expect(3);
    return key;
}

// A path that does not exist counts as already removed. Other errors end up in ec and are
// reported, since leftovers would leak into the next test.
void RemoveTree(const std::wstring& path) {
    std::error_code ec;
    std::filesystem::path p(path);
    if (!std::filesystem::exists(p, ec)) return;
    // Read-only files must go too.
    for (auto& entry : std::filesystem::recursive_directory_iterator(p, ec))
        SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(p, ec);
    if (ec) ADD_FAILURE() << "cannot remove " << Cp932(path) << ": " << ec.message();
}

}  // namespace

// ---- folders ------------------------------------------------------------------------------

std::wstring AppDataFolder() {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path)))
        ADD_FAILURE() << "no application data folder";
    return path;
}
std::wstring MakerFolder() { return AppDataFolder() + L"\\Norvane"; }
std::wstring BackupFolder() { return MakerFolder() + L"\\Pelm\\Backup"; }
std::wstring BackupIni() { return BackupFolder() + L"\\PELM28.INI"; }
std::wstring VersionFolder(int v) { return MakerFolder() + L"\\PELM" + std::to_wstring(v); }
std::wstring TempFolder() {
    wchar_t path[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, path);
    // GetTempPathW ends its answer with a backslash. It is taken off because callers join names
    // with one of their own.
    std::wstring out = path;
    while (!out.empty() && out.back() == L'\\') out.pop_back();
    return out;
}

void ResetProfile() {
    // Return codes are ignored in these four calls, as a key that is already gone is the wanted
    // state.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Norvane");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Norvane");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Norvane");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Norvane");
    RemoveTree(MakerFolder());
    // FolderListing returns a finished list, so deleting folders inside the loop does not disturb
    // the search. Only names that begin with "PMakeBack" go, and the rest of the temporary folder
    // is left alone.
    for (const std::wstring& name : FolderListing(TempFolder()))
        if (name.rfind(L"PMakeBack", 0) == 0) RemoveTree(TempFolder() + L"\\" + name);
}

// ---- registry -----------------------------------------------------------------------------

std::wstring VersionKey(int v) { return L"Software\\Norvane\\Pelm\\" + std::to_wstring(v) + L".0"; }

void CreateKey(HKEY root, const std::wstring& path) { Create(root, path); }
void SetDword(HKEY root, const std::wstring& path, const wchar_t* name, DWORD value) {
    SetValue(root, path, name, REG_DWORD, &value, sizeof value);
}
void SetString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text) {
    // REG_SZ data is counted in bytes with its terminator: "on" is stored as (2 + 1) * 2 = 6
    // bytes.
    SetValue(root, path, name, REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
}
void SetBinary(HKEY root, const std::wstring& path, const wchar_t* name, const Bytes& data) {
    SetValue(root, path, name, REG_BINARY, data.data(), DWORD(data.size()));
}
bool KeyExists(HKEY root, const std::wstring& path) { return bool(Open(root, path)); }

std::optional<DWORD> GetDword(HKEY root, const std::wstring& path, const wchar_t* name) {
    DWORD type = 0;
    auto data = GetValue(root, path, name, &type);
    // A value of another type or size counts as absent, so a test that expects a number also
    // proves that the type survived the restore.
    if (!data || type != REG_DWORD || data->size() != 4) return std::nullopt;
    DWORD v;
    std::memcpy(&v, data->data(), 4);
    return v;
}
std::optional<std::wstring> GetString(HKEY root, const std::wstring& path, const wchar_t* name) {
    DWORD type = 0;
    auto data = GetValue(root, path, name, &type);
    if (!data || type != REG_SZ) return std::nullopt;
    // Six stored bytes make three units, and the loop below then drops the terminator, leaving
    // "on". Data stored without a terminator reads the same way.
    std::wstring text(data->size() / 2, L'\0');
    std::memcpy(text.data(), data->data(), text.size() * 2);
    while (!text.empty() && text.back() == 0) text.pop_back();
    return text;
}
std::optional<Bytes> GetBinary(HKEY root, const std::wstring& path, const wchar_t* name) {
    DWORD type = 0;
    auto data = GetValue(root, path, name, &type);
    if (!data || type != REG_BINARY) return std::nullopt;
    return data;
}
std::vector<std::wstring> SubkeyNames(HKEY root, const std::wstring& path) {
    std::vector<std::wstring> names;
    Key key = Open(root, path);
    if (!key) return names;
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
        // The call replaces size with the length of the name it found, so it must be set back to
        // the full buffer on every turn. 256 units hold the longest key name the registry allows,
        // 255, and its terminator.
        DWORD size = 256;
        if (RegEnumKeyExW(key.get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.emplace_back(name, size);
    }
    // Sorted so that tests can compare whole lists without depending on the order of enumeration.
    // A missing key and a key without subkeys both give an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

// ---- the program --------------------------------------------------------------------------

DWORD RunSetkeep(const std::wstring& args, const std::wstring& folder) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring exe = self;
    // Keeps the test program's folder with its final backslash and puts the other file name after
    // it.
    exe = exe.substr(0, exe.find_last_of(L'\\') + 1) + L"setkeep.exe";
    // The quotes keep a folder name with spaces together as the first argument.
    std::wstring line = L"\"" + exe + L"\"";
    if (!args.empty()) line += L" " + args;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line it is given, so it gets the string's own
    // buffer through data() and not a constant pointer.
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
        ADD_FAILURE() << "cannot start setkeep.exe: " << GetLastError();
        return ~0u;
    }
    // Stays ~0u unless the process ends by itself within the 60 seconds. The 99 passed to
    // TerminateProcess is never returned to the test.
    DWORD code = ~0u;
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "setkeep.exe did not end";
        TerminateProcess(pi.hProcess, 99);
    } else {
        GetExitCodeProcess(pi.hProcess, &code);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// ---- backup INI and files -----------------------------------------------------------------

std::wstring IniValue(const wchar_t* section, const wchar_t* key) {
    wchar_t buffer[1024] = {};
    GetPrivateProfileStringW(section, key, L"", buffer, 1024, BackupIni().c_str());
    return buffer;
}

std::vector<std::wstring> IniSections() {
    std::vector<wchar_t> buffer(32768);
    DWORD n = GetPrivateProfileSectionNamesW(buffer.data(), DWORD(buffer.size()), BackupIni().c_str());
    std::vector<std::wstring> out;
    // The names lie one after the other, each closed by a zero, with an empty name after the last.
    // Each step skips a name and its zero.
    for (const wchar_t* p = buffer.data(); p < buffer.data() + n && *p; p += wcslen(p) + 1)
        out.emplace_back(p);
    std::sort(out.begin(), out.end());
    return out;
}

// A folder of that name does not count as a file, nor does a file count in FolderExists.
bool FileExists(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}
bool FolderExists(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

void MakeFolder(const std::wstring& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) ADD_FAILURE() << "cannot create " << Cp932(path) << ": " << ec.message();
}

Bytes ReadFileBytes(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot read " << Cp932(path);
        return {};
    }
    Bytes data(GetFileSize(h, nullptr));
    DWORD got = 0;
    if (!data.empty()) ReadFile(h, data.data(), DWORD(data.size()), &got, nullptr);
    CloseHandle(h);
    // Cut to what was really read, so a failed read gives an empty result and not a run of zeros.
    data.resize(got);
    return data;
}

// Replaces an existing file completely. An error while creating the folders is not reported by
// itself, as opening the file then fails and is.
void WriteFileBytes(const std::wstring& path, const Bytes& data) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot write " << Cp932(path);
        return;
    }
    DWORD put = 0;
    if (!data.empty()) WriteFile(h, data.data(), DWORD(data.size()), &put, nullptr);
    CloseHandle(h);
}

void WriteTextFile(const std::wstring& path, const std::string& text) {
    WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

std::vector<std::wstring> FolderListing(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        // The search also reports the folder itself and its parent as "." and "..". They are
        // dropped, so an empty folder gives an empty list.
        if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L"..")) names.emplace_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

// The length is passed explicitly, so no terminator is counted or written. An empty text returns
// early, because a length of 0 makes the conversion fail.
std::string Cp932(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(932, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(932, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string Hex(const Bytes& data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Holds the same units as CountedUnits but no count in front: "on" gives 6F 00 6E 00 00 00.
Bytes Utf16Data(const std::wstring& text) {
    Bytes out;
    for (wchar_t c : text) {
        out.push_back(uint8_t(c));
        out.push_back(uint8_t(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// ---- registry-tree files ------------------------------------------------------------------

const TreeKey* TreeKey::Find(const std::string& path) const {
    const TreeKey* key = this;
    size_t start = 0;
    while (key && start <= path.size()) {
        size_t end = path.find('\\', start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) {
            const TreeKey* next = nullptr;
            for (const TreeKey& sub : key->subkeys)
                if (sub.name == part) next = &sub;
            key = next;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return key;
}

const TreeValue* TreeKey::Value(const std::string& name) const {
    for (const TreeValue& v : values)
        if (v.name == name) return &v;
    return nullptr;
}

size_t TreeKey::CountKeys() const {
    size_t n = 1;
    for (const TreeKey& sub : subkeys) n += sub.CountKeys();
    return n;
}

namespace {
// The counterpart of ReadKeyRecord. A key with no name, values or subkeys takes eight numbers (1,
// 6, 0, 4, 5, 2, 0, 3), which is 32 bytes.
void WriteKeyRecord(Bytes& out, const TreeKey& key) {
    Put32(out, 1);
    Put32(out, 6);
    Put32(out, uint32_t(key.name.size()));
    out.insert(out.end(), key.name.begin(), key.name.end());
    Put32(out, 4);
    for (const TreeValue& v : key.values) {
        Put32(out, 7);
        Put32(out, v.type);
        Put32(out, uint32_t(v.name.size()));
        out.insert(out.end(), v.name.begin(), v.name.end());
        Put32(out, uint32_t(v.data.size()));
        Append(out, v.data);
    }
    Put32(out, 5);
    Put32(out, 2);
    Put32(out, uint32_t(key.subkeys.size()));
    for (const TreeKey& sub : key.subkeys) WriteKeyRecord(out, sub);
    Put32(out, 3);
}
}  // namespace

Bytes TreeFileBytes(const TreeKey& top) {
    Bytes out;
    WriteKeyRecord(out, top);
    // Token 8 closes the file only if the top key has subkeys, and ReadTreeFile insists on the
    // same rule.
    if (!top.subkeys.empty()) Put32(out, 8);
    return out;
}

Bytes DwordData(DWORD v) {
    Bytes out;
    Put32(out, v);
    return out;
}

// A file that cannot be opened is recorded as a test failure first, and the empty bytes then make
// the first token read throw.
TreeFile ReadTreeFile(const std::wstring& path) {
    TokenReader in(ReadFileBytes(path));
    TreeFile file;
    file.top = ReadKeyRecord(in);
    if (!in.AtEnd()) {
        in.Expect(8);
        file.endToken = true;
    }
    if (!in.AtEnd()) throw std::runtime_error("tree file: bytes after the end token");
    if (!file.top.name.empty()) throw std::runtime_error("tree file: the top key has a name");
    // Throws in both mismatched cases: subkeys without token 8, and token 8 without subkeys.
    if (file.endToken != !file.top.subkeys.empty())
        throw std::runtime_error("tree file: end token present exactly when the top key has subkeys");
    return file;
}

// ---- settings blobs -----------------------------------------------------------------------

namespace blob {
// A value record is its type number followed by its content: 100 gives 05 00 00 00 64 00 00 00.
Bytes Int4(int32_t v) {
    Bytes out;
    Put32(out, 5);
    Put32(out, uint32_t(v));
    return out;
}
Bytes Str(const std::wstring& text) {
    Bytes out;
    Put32(out, 14);
    Append(out, CountedUnits(text));
    return out;
}
Bytes Binary(const Bytes& data) {
    Bytes out;
    Put32(out, 15);
    Put32(out, uint32_t(data.size()));
    Append(out, data);
    return out;
}
Bytes Nil() {
    Bytes out;
    Put32(out, 1);
    return out;
}
// The same counted text as in Str, but the leading 257 marks it as the key of an array element
// instead of a value.
Bytes TextKey(const std::wstring& key) {
    Bytes out;
    Put32(out, 257);
    Append(out, CountedUnits(key));
    return out;
}
Bytes NumKey(int32_t key) {
    Bytes out;
    Put32(out, 256);
    Put32(out, uint32_t(key));
    return out;
}
// Elements are written in the order given, without sorting or merging equal keys. Tests compare
// blobs byte for byte, so that order is part of the expected result.
Bytes Assoc(const std::vector<std::pair<Bytes, Bytes>>& elements) {
    Bytes out;
    Put32(out, 19);
    Put32(out, uint32_t(elements.size()));
    for (const auto& [key, value] : elements) {
        Append(out, key);
        Append(out, value);
    }
    return out;
}
Bytes Data(const Bytes& value) {
    // Eleven letters and a zero make 12 bytes, and the number 1 after them completes the 16-byte
    // header.
    Bytes out = {'T', 'v', 'm', 'D', 'a', 't', 'a', 'S', 'a', 'v', 'e', 0};
    Put32(out, 1);
    Append(out, value);
    return out;
}
// Wraps the settings twice: they form the inner array, which is the single value of an outer array
// keyed by path, and the header goes in front of that.
Bytes Record(const std::wstring& path, const std::vector<std::pair<std::wstring, Bytes>>& named) {
    std::vector<std::pair<Bytes, Bytes>> inner;
    for (const auto& [name, value] : named) inner.emplace_back(TextKey(name), value);
    return Data(Assoc({{TextKey(path), Assoc(inner)}}));
}
}  // namespace blob

// ---- standard-type templates --------------------------------------------------------------

Bytes TemplateInfo(const char* product, uint16_t version) {
    // All bytes not set below stay zero. The product name must be shorter than 100 bytes to keep
    // its terminating zero, as the version is written over offsets 100 and 101, low byte first: 27
    // gives 1B 00.
    Bytes info(908, 0);
    std::memcpy(info.data(), product, std::strlen(product));
    info[100] = uint8_t(version);
    info[101] = uint8_t(version >> 8);
    return info;
}

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The file name is spelled with escapes so that it does not depend on the encoding the compiler
// assumes for this source.
std::wstring TemplatePath(int v) { return VersionFolder(v) + L"\\PelmMake\\\u6A19\u6E96\u30BF\u30A4\u30D7.pmk"; }

void WriteTemplate(const std::wstring& path, const std::vector<TemplateStream>& streams) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    CoInitialize(nullptr);
    IStorage* root = nullptr;
    HRESULT hr = StgCreateDocfile(path.c_str(),
                                  STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root);
    if (FAILED(hr)) {
        ADD_FAILURE() << "StgCreateDocfile failed: " << std::hex << hr;
        return;
    }
    IStorage* sub = nullptr;
    hr = root->CreateStorage(L"PMakeFile", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &sub);
    if (FAILED(hr)) ADD_FAILURE() << "CreateStorage failed: " << std::hex << hr;
    for (const TemplateStream& s : streams) {
        // Without the "PMakeFile" storage no stream can be made. That failure is already recorded,
        // so the loop just ends and root is still closed below.
        if (!sub) break;
        IStream* stream = nullptr;
        hr = sub->CreateStream(s.name.c_str(), STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
        if (FAILED(hr)) {
            ADD_FAILURE() << "CreateStream failed: " << std::hex << hr;
            continue;
        }
        Bytes data(32, 0);
        // The header gives the full payload length even when headerOnly leaves the payload out. A
        // five-byte payload then yields a 32-byte stream that announces 5 bytes and holds none of
        // them.
        uint32_t n = uint32_t(s.payload.size());
        std::memcpy(data.data(), &n, 4);
        if (!s.headerOnly) Append(data, s.payload);
        ULONG put = 0;
        stream->Write(data.data(), ULONG(data.size()), &put);
        stream->Release();
    }
    // Closes from the inside out: each stream was released in the loop, then the storage that held
    // them, then the file.
    if (sub) {
        sub->Commit(STGC_DEFAULT);
        sub->Release();
    }
    root->Commit(STGC_DEFAULT);
    root->Release();
    CoUninitialize();
}

}  // namespace fx
