/*
 * Prepares files, MSI packages and registry entries for a setup check, then runs the check and
 * records the boxes it shows and the answer it gives. TestFolder, InstalledProducts and SetupKeys
 * undo their work in their destructors, so they must outlive the run that depends on them. The run
 * happens on a worker thread (CallCheck) or in a separate process (RunTrialSetup), while the
 * calling thread stays in WatchBoxes to read and dismiss the boxes that would otherwise block it.
 * Registry entries go under HKEY_LOCAL_MACHINE, so the process needs the right to write there.
 */
#include "installer_fixture.h"

#include <gtest/gtest.h>
#include <msi.h>
#include <msiquery.h>

#include "handles.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fixture {
namespace {

constexpr wchar_t kInstaller[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Installer";
constexpr wchar_t kSetupKey[] = L"SOFTWARE\\Norvane\\Common\\SETUP";

// Owns one open registry key, creating it and any missing parents, or opening it if it exists.
// Copying is disabled because two owners would close the same handle twice.
class Key {
public:
    Key(HKEY root, const std::wstring& path) {
        if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h_, nullptr) != ERROR_SUCCESS)
            throw std::runtime_error("cannot create a registry key");
    }
    ~Key() { RegCloseKey(h_); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    void Set(const std::wstring& name, const std::wstring& text) {
        // REG_SZ data is counted in bytes and includes the terminating null: L"1" is stored as (1
        // + 1) * 2 = 4 bytes.
        RegSetValueExW(h_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    void Set(const std::wstring& name, DWORD value) {
        RegSetValueExW(h_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }

private:
    HKEY h_ = nullptr;
};

using Msi = pelm26::UniqueMsiHandle;

// Turns an installer error code into an exception that names the failed step, so the helpers below
// can run their calls in sequence and stop at the first failure.
void Check(UINT r, const char* what) {
    if (r != ERROR_SUCCESS) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(r));
}

// Runs one SQL statement on the database. The params record supplies the values for the
// statement's ? markers in order; 0 suits a statement without markers.
void Execute(MSIHANDLE db, const wchar_t* sql, MSIHANDLE params = 0) {
    Msi view;
    Check(MsiDatabaseOpenViewW(db, sql, view.put()), "MsiDatabaseOpenView");
    Check(MsiViewExecute(view.get(), params), "MsiViewExecute");
}

// Writes the summary information and saves the database. The order matters: the summary must be
// persisted before the commit, and a database opened for creation reaches the disk only when it is
// committed.
void Commit(MSIHANDLE db, const std::wstring& revision) {
    Msi summary;
    // The 4 is the largest number of properties that may be changed through this handle; two are
    // set below, so raise it if more than four are needed.
    Check(MsiGetSummaryInformationW(db, nullptr, 4, summary.put()), "MsiGetSummaryInformation");
    Check(MsiSummaryInfoSetPropertyW(summary.get(), 9, VT_LPSTR, 0, nullptr, revision.c_str()), "revision number");
    Check(MsiSummaryInfoSetPropertyW(summary.get(), 2, VT_LPSTR, 0, nullptr, L"Installation Database"), "title");
    Check(MsiSummaryInfoPersist(summary.get()), "MsiSummaryInfoPersist");
    Check(MsiDatabaseCommit(db), "MsiDatabaseCommit");
}

// Reads a window's text with line ends reduced to a single \n, so "a\r\nb" becomes "a\nb"; a \r
// without a following \n is kept. Text beyond 4095 characters is cut off.
std::wstring TextOf(HWND w) {
    wchar_t buf[4096] = L"";
    GetWindowTextW(w, buf, 4096);
    std::wstring s;
    for (const wchar_t* p = buf; *p; ++p) {
        if (p[0] == L'\r' && p[1] == L'\n') continue;
        s += *p;
    }
    return s;
}

// Carries the inputs to CallThread and its results back. It lives on CallCheck's stack, so the
// thread must have ended before that function returns.
struct CallArgs {
    HMODULE lib;
    UINT uiLevel;
    bool withParent;
    HWND parent;
    int answer;
};

DWORD WINAPI CallThread(void* p) {
    auto* a = static_cast<CallArgs*>(p);
    using CheckFn = int(WINAPI*)(UINT, HWND);
    // The function is looked up by its ordinal, 10, not by name. If it is missing, the thread ends
    // without touching answer, which keeps the value CallCheck put there.
    auto check = reinterpret_cast<CheckFn>(GetProcAddress(a->lib, MAKEINTRESOURCEA(10)));
    if (!check) return 1;
    // The parent is created, used and destroyed on this thread because a window can be destroyed
    // only by the thread that created it. The handle stays in args afterwards, good for comparison
    // with a box's owner but no longer a live window.
    if (a->withParent)
        a->parent = CreateWindowExW(0, L"STATIC", L"setup", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                                    nullptr, nullptr);
    a->answer = check(a->uiLevel, a->parent);
    if (a->parent) DestroyWindow(a->parent);
    return 0;
}

}  // namespace

// Watches for warning boxes until the waitable is signalled and no box is left.
std::vector<Box> WatchBoxes(HANDLE running) {
    std::vector<Box> boxes;
    const ULONGLONG deadline = GetTickCount64() + 60000;
    HICON warning = LoadIconW(nullptr, IDI_WARNING);
    for (;;) {
        // The waitable is sampled before looking for a box. The loop therefore ends only when the
        // run had already finished and a later search still found nothing; the 20 ms wait also
        // sets the polling pace.
        bool done = WaitForSingleObject(running, 20) == WAIT_OBJECT_0;
        HWND box = FindWindowW(L"#32770", kCaption);
        if (box && IsWindowVisible(box)) {
            Box b;
            b.text = TextOf(GetDlgItem(box, 0xFFFF));
            b.owner = GetWindow(box, GW_OWNER);
            // The icon is the box's only other static control.
            b.warningIcon = false;
            // LoadIconW returns a shared handle for a system icon, so comparing handles is enough
            // to recognise the warning icon among the box's children.
            for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                if (reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0)) == warning) b.warningIcon = true;
            }
            HWND cancel = GetDlgItem(box, IDCANCEL), no = GetDlgItem(box, IDNO);
            b.onlyOk = IsWindowVisible(GetDlgItem(box, IDOK)) && !(cancel && IsWindowVisible(cancel)) &&
                       !(no && IsWindowVisible(no));
            boxes.push_back(b);
            DWORD_PTR ignored;
            // Clicking OK lets the blocked check continue. The timeout keeps a hung box from
            // blocking the watcher, and the wait that follows lets the box disappear so that the
            // next round does not record it a second time.
            SendMessageTimeoutW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
            while (IsWindow(box) && GetTickCount64() < deadline) Sleep(10);
            continue;
        }
        if (done) break;
        if (GetTickCount64() > deadline) {
            ADD_FAILURE() << "the check did not end";
            break;
        }
    }
    return boxes;
}

std::vector<std::wstring> Outcome::texts() const {
    std::vector<std::wstring> t;
    for (const Box& b : boxes) t.push_back(b.text);
    return t;
}

// Converts a GUID to the packed form Windows Installer uses in registry key names. Braces and
// hyphens are dropped and letters become upper case; anything but 32 hex digits throws. For
// example, {12345678-9ABC-DEF0-0123-456789ABCDEF} becomes 87654321CBA90FED1032547698BADCFE.
std::wstring PackGuid(const std::wstring& g) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    std::wstring hex;
    for (wchar_t c : g)
        if (iswxdigit(c)) hex += towupper(c);
    if (hex.size() != 32) throw std::runtime_error("not a GUID");
    std::wstring out;
    out.append(hex.rbegin() + 24, hex.rend());             // 8 digits reversed
    out.append(hex.rbegin() + 20, hex.rbegin() + 24);      // next 4 reversed
    out.append(hex.rbegin() + 16, hex.rbegin() + 20);      // next 4 reversed
    // The last 16 digits are swapped within each pair, not reversed as a group: 0123 becomes 1032.
    for (size_t i = 16; i < 32; i += 2) {
        out += hex[i + 1];
        out += hex[i];
    }
    return out;
}

// A Japanese product's package keeps its texts in code page 932 whatever the system's ANSI
// code page: the database's code page is forced the installer's way, by importing the
// _ForceCodepage table from an archive file.
void ForceCodepage932(MSIHANDLE db, const std::wstring& packagePath) {
    std::wstring folder = packagePath.substr(0, packagePath.find_last_of(L'\\'));
    const wchar_t* name = L"codepage.idt";
    // An archive file starts with a line of column names and a line of column types. Both are
    // empty here, and the third line gives the code page and the table name.
    WriteFile(folder + L"\\" + name, "\r\n\r\n932\t_ForceCodepage\r\n");
    // The result is kept and checked only after the temporary file is deleted, so a failed import
    // leaves no codepage.idt beside the package.
    UINT r = MsiDatabaseImportW(db, folder.c_str(), name);
    DeleteFileW((folder + L"\\" + name).c_str());
    Check(r, "MsiDatabaseImport");
}

void CreatePackage(const std::wstring& path, const Properties& rows, const std::wstring& revision) {
    Msi db;
    Check(MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_CREATE, db.put()), "MsiOpenDatabase");
    // The code page is set before any row is inserted, so that it is in force for the texts that
    // follow.
    ForceCodepage932(db.get(), path);
    Execute(db.get(),
            L"CREATE TABLE `Property` (`Property` CHAR(72) NOT NULL, `Value` LONGCHAR NOT NULL LOCALIZABLE "
            L"PRIMARY KEY `Property`)");
    for (const auto& [name, value] : rows) {
        // Record fields count from 1 and match the ? markers in order. Passing values this way
        // means quotes in a property need no escaping.
        Msi record(MsiCreateRecord(2));
        MsiRecordSetStringW(record.get(), 1, name.c_str());
        MsiRecordSetStringW(record.get(), 2, value.c_str());
        Execute(db.get(), L"INSERT INTO `Property` (`Property`, `Value`) VALUES (?, ?)", record.get());
    }
    Commit(db.get(), revision);
}

// Makes a valid database that has no Property table, for the case where a package opens but its
// properties cannot be queried.
void CreateEmptyPackage(const std::wstring& path) {
    Msi db;
    Check(MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_CREATE, db.put()), "MsiOpenDatabase");
    Execute(db.get(), L"CREATE TABLE `Other` (`Name` CHAR(72) NOT NULL PRIMARY KEY `Name`)");
    Commit(db.get(), L"{00000000-0000-0000-0000-000000000000}");
}

// Replaces the whole file. The length comes from the string's size, so zero bytes inside it are
// written too. Inside this namespace the plain name means this function, hence the :: on the
// Windows call.
void WriteFile(const std::wstring& path, const std::string& bytes) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write a file");
    DWORD written = 0;
    ::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
}

std::string FileBytes(const std::wstring& path) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot read a file");
    std::string bytes(GetFileSize(f, nullptr), '\0');
    DWORD read = 0;
    ::ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(f);
    return bytes;
}

// Changes one field of the version resource on disk by editing a copy of the file in memory. The
// file must be a 32-bit image, since the headers are read as IMAGE_NT_HEADERS32, and its first
// resource type must be the version.
void DamageVersionResource(const std::wstring& path, VersionField field, DWORD value) {
    std::string file = FileBytes(path);
    char* base = file.data();
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const DWORD rva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE].VirtualAddress;
    const auto* section = IMAGE_FIRST_SECTION(nt);
    char* directory = nullptr;
    // Translates the directory's virtual address to a file offset through the section that holds
    // it. With rva 0x5010, a section at 0x5000 and raw data at 0x3200, the directory lies at
    // 0x3210.
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
        if (rva >= section->VirtualAddress && rva < section->VirtualAddress + section->SizeOfRawData)
            directory = base + section->PointerToRawData + (rva - section->VirtualAddress);
    if (!directory) throw std::runtime_error("no resource directory");
    // Type, name and language levels: the first entry of each, the type being RT_VERSION.
    auto first = [&](char* level) {
        return reinterpret_cast<IMAGE_RESOURCE_DIRECTORY_ENTRY*>(level + sizeof(IMAGE_RESOURCE_DIRECTORY));
    };
    // Offsets in the resource tree count from the start of the directory, not from the entry that
    // holds them, so each level is found by adding to the same base.
    auto* type = first(directory);
    if (type->Id != 16) throw std::runtime_error("the first resource is not the version");
    auto* name = first(directory + type->OffsetToDirectory);
    auto* language = first(directory + name->OffsetToDirectory);
    switch (field) {
    case VersionField::size:
        // Only the recorded size changes; the version data itself keeps its bytes and place.
        reinterpret_cast<IMAGE_RESOURCE_DATA_ENTRY*>(directory + language->OffsetToData)->Size = value;
        break;
    case VersionField::dataEntry:
        language->OffsetToData = value;
        break;
    }
    WriteFile(path, file);
}

// Writes a minimal 16-bit NE library of 0x200 bytes: DOS header at 0, NE header at 0x40, resource
// table at 0x80, version block at 0x100. The parameters go into the table unchecked, so a caller
// can describe a table that contradicts the file. One resource entry is written whatever count
// says.
void WriteOldFormatLibrary(const std::wstring& path, WORD sizeShift, WORD length, WORD type, WORD count,
                           WORD tableBytes) {
    std::string file(0x200, '\0');
    auto put16 = [&](size_t at, WORD v) { std::memcpy(&file[at], &v, 2); };
    auto put32 = [&](size_t at, DWORD v) { std::memcpy(&file[at], &v, 4); };
    file[0] = 'M', file[1] = 'Z';
    put32(0x3C, 0x40);
    constexpr size_t ne = 0x40, table = ne + 0x40, block = 0x100;
    file[ne] = 'N', file[ne + 1] = 'E';
    put16(ne + 0x24, static_cast<WORD>(table - ne));       // resource table
    // The resident names mark the end of the resource table. One type with one entry and the
    // closing zero word take 2 + 8 + 12 + 2 = 24 bytes; a smaller tableBytes makes the table end
    // before its own contents.
    put16(ne + 0x26, static_cast<WORD>(table - ne + tableBytes));  // resident names, after it
    put16(table, sizeShift);
    put16(table + 2, type);
    put16(table + 4, count);
    // A reader shifts this back: with sizeShift 4 it holds 0x10, and 0x10 << 4 is 0x100. Above 8
    // the shift drops the only set bit and the offset becomes 0.
    put16(table + 10, static_cast<WORD>(block >> sizeShift));  // offset, in units
    put16(table + 12, length);                                 // length, in units
    put16(table + 14, 0x30);
    put16(table + 16, 0x8001);  // VS_VERSION_INFO
    // A 16-bit version block: lengths, "VS_VERSION_INFO", the fixed information of 2.0.
    put16(block, 72);
    put16(block + 2, 52);
    std::memcpy(&file[block + 4], "VS_VERSION_INFO", 16);
    const DWORD fixed[13] = {0xFEEF04BD, 0x10000, 0x20000, 0, 0x20000, 0, 0x3F, 0, 4, 2, 0, 0, 0};
    std::memcpy(&file[block + 20], fixed, sizeof fixed);
    WriteFile(path, file);
}

InstalledProducts::InstalledProducts() = default;

InstalledProducts::~InstalledProducts() {
    // Removes each recorded key with all its contents, so the codes given to Add must not belong
    // to a product really installed on the machine. A key recorded twice, as when two products
    // share an upgrade code, is simply not found the second time.
    for (const std::wstring& k : keys_) RegDeleteTreeW(HKEY_LOCAL_MACHINE, k.c_str());
}

void InstalledProducts::Add(const std::wstring& upgradeCode, const std::wstring& productCode,
                            const std::wstring& version, const std::wstring& name) {
    const std::wstring upgrade = PackGuid(upgradeCode), product = PackGuid(productCode);
    const std::wstring installer = kInstaller;
    const std::wstring upgradeKey = installer + L"\\UpgradeCodes\\" + upgrade;
    const std::wstring classesKey = L"Software\\Classes\\Installer\\Products\\" + product;
    const std::wstring userDataKey = installer + L"\\UserData\\S-1-5-18\\Products\\" + product;
    // The keys are recorded before they are created, so the destructor also cleans up if a later
    // step here throws. The user data key is recorded without InstallProperties so that its parent
    // goes too.
    keys_.insert(keys_.end(), {upgradeKey, classesKey, userDataKey});
    Key(HKEY_LOCAL_MACHINE, upgradeKey).Set(product, L"");
    Key classes(HKEY_LOCAL_MACHINE, classesKey);
    classes.Set(L"ProductName", name);
    Key props(HKEY_LOCAL_MACHINE, userDataKey + L"\\InstallProperties");
    props.Set(L"DisplayVersion", version);
    props.Set(L"DisplayName", name);
}

// Clearing the key at both ends gives each test an empty start, even after an earlier run was cut
// short.
SetupKeys::SetupKeys() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSetupKey); }
SetupKeys::~SetupKeys() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSetupKey); }

void SetupKeys::SelectGroup(const std::wstring& group, DWORD value) {
    Key(HKEY_LOCAL_MACHINE, std::wstring(kSetupKey) + L"\\FileGroupSelection").Set(group, value);
}

// Stores the selection as REG_SZ where SelectGroup stores a REG_DWORD, to exercise a value of the
// other type.
void SetupKeys::SelectGroupAsText(const std::wstring& group) {
    Key(HKEY_LOCAL_MACHINE, std::wstring(kSetupKey) + L"\\FileGroupSelection").Set(group, std::wstring(L"1"));
}

void SetupKeys::SetFolder(const std::wstring& valueName, const std::wstring& folder) {
    Key(HKEY_LOCAL_MACHINE, std::wstring(kSetupKey) + L"\\Folder").Set(valueName, folder);
}

// Finds a file beside the running test program: for C:\b\t.exe the name is cut after the last
// backslash and appended to C:\b\.
std::wstring BuiltPath(const std::wstring& name) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring dir(self);
    dir.resize(dir.find_last_of(L'\\') + 1);
    return dir + name;
}

TestFolder::TestFolder(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"pelm26_" + name;
    std::error_code ec;
    // Leftovers of an earlier run are removed first, and errors in that are ignored; failing to
    // create the folder throws.
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_);
}

TestFolder::~TestFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::wstring TestFolder::Subfolder(const std::wstring& name) const {
    std::wstring p = *this / name;
    std::filesystem::create_directories(p);
    return p;
}

void TestFolder::CopyBuilt(const std::wstring& builtName, const std::wstring& asName) const {
    if (!CopyFileW(BuiltPath(builtName).c_str(), (*this / asName).c_str(), FALSE))
        throw std::runtime_error("cannot copy a built file");
}

Outcome CallCheck(const std::wstring& folder, UINT uiLevel, bool withParent, HWND* parentSeen) {
    Outcome o;
    // The answer starts at 12345 so that a check that was never called can be told from one that
    // returned.
    CallArgs args{LoadLibraryW((folder + L"\\PELM26.dll").c_str()), uiLevel, withParent, nullptr, 12345};
    if (!args.lib) {
        ADD_FAILURE() << "PELM26.dll did not load: " << GetLastError();
        return o;
    }
    HANDLE worker = CreateThread(nullptr, 0, CallThread, &args, 0, nullptr);
    o.boxes = WatchBoxes(worker);
    // The thread must be over before the library is unloaded and args goes out of scope, even if
    // WatchBoxes gave up earlier.
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    FreeLibrary(args.lib);
    o.answer = args.answer;
    if (parentSeen) *parentSeen = args.parent;
    return o;
}

Outcome RunTrialSetup(const std::wstring& folder, UINT uiLevel, std::wstring* printed) {
    Outcome o;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &sa, 0);
    // The child inherits the write end only; the read end stays private to this process.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{sizeof si};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    // CreateProcessW may modify the command line, so it is built in a writable string; the quotes
    // keep paths with spaces in one argument.
    std::wstring exe = BuiltPath(L"trialsetup.exe");
    std::wstring cmd = L"\"" + exe + L"\" \"" + folder + L"\" " + std::to_wstring(uiLevel);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "the stand-in did not start: " << GetLastError();
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return o;
    }
    // This process's copy of the write end must be closed, or the read loop below would never see
    // the end of the output. The pipe is read only after the boxes are handled, so the child's
    // output must fit in the pipe's buffer.
    CloseHandle(writeEnd);
    o.boxes = WatchBoxes(pi.hProcess);
    std::string out;
    char buf[256];
    DWORD n = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    CloseHandle(readEnd);
    // The preset 99 makes the expectation below fail if the exit code cannot be read.
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(code, 0u) << out;
    // Each byte is widened on its own, which is right for ASCII output only.
    if (printed) *printed = std::wstring(out.begin(), out.end());
    int answer = 0;
    // The output must begin with the answer, as in "answer 3"; otherwise o.answer keeps its
    // initial value.
    if (sscanf(out.c_str(), "answer %d", &answer) == 1) o.answer = answer;
    return o;
}

}  // namespace fixture
