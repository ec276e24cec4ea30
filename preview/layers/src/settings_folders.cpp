// Folders of the settings layer: the folder service, the install folder, the cached names.
#include <cstdio>
#include <cwchar>

#include "nvmisc32/nvmisc32.h"
#include "preview/host_call.h"
#include "preview/settings_file.h"

namespace preview {

namespace {

// Works out where the settings live: it builds the versioned key and file names, asks a folder
// library for user folders by ordinal, and reads the install folder from the registry. Names are
// formatted on first use into function-local statics, so the pointers handed out stay valid for
// callers to keep. A folder that cannot be found comes back as an empty text, which callers test
// by its first character.
constexpr int kHostVersion = 28;
constexpr int kHostMinorVersion = 0;

const wchar_t* g_folderLibrary = L"Nvfolder.dll";

// A name built on first use and kept for the process.
template <size_t N>
struct CachedName {
    // The zeroed start doubles as the mark for a name that is not built yet.
    char narrow[N] = {};
    wchar_t wide[N] = {};
};

void ToWide(const char* narrow, wchar_t* wide, int capacity) {
    // A failed conversion leaves an empty text, never a partial one.
    if (NvMiscNarrowToWide(narrow, -1, wide, capacity, 0) <= 0) wide[0] = L'\0';
}

}  // namespace

const char* GetProductKeyName() {
    static CachedName<16> name;
    if (!name.narrow[0]) std::snprintf(name.narrow, sizeof name.narrow, "Pelm%d", kHostVersion);
    return name.narrow;
}

const wchar_t* GetEnvFileName() {
    static CachedName<101> name;
    // The wide text is tested, not the narrow one, so a failed conversion is tried again on the
    // next call.
    if (!name.wide[0]) {
        std::snprintf(name.narrow, sizeof name.narrow, "PELM%d.ENV", kHostVersion);
        ToWide(name.narrow, name.wide, 101);
    }
    return name.wide;
}

const wchar_t* GetInitTableFileName() {
    static CachedName<101> name;
    if (!name.wide[0]) {
        std::snprintf(name.narrow, sizeof name.narrow, "P%d_INIT.TBL", kHostVersion);
        ToWide(name.narrow, name.wide, 101);
    }
    return name.wide;
}

const char* GetVersionText() {
    static CachedName<16> name;
    if (!name.narrow[0]) std::snprintf(name.narrow, sizeof name.narrow, "%d.%d", kHostVersion, kHostMinorVersion);
    return name.narrow;
}

const char* GetDialog2KeyPath() {
    static CachedName<64> name;
    if (!name.narrow[0])
        std::snprintf(name.narrow, sizeof name.narrow, "Software\\Norvane\\Pelm\\%d.%d\\USER\\Dialog2", kHostVersion,
                      kHostMinorVersion);
    return name.narrow;
}

// ---- the folder service ----

void FolderDllBinder::SetLibraryName(const wchar_t* name) { g_folderLibrary = name ? name : L"Nvfolder.dll"; }

FARPROC FolderDllBinder::Entry(int ordinal) {
    // Ordinals 1 to 10 map to slots 0 to 9. A failed load or lookup leaves null behind and is
    // therefore repeated on the next request.
    if (ordinal < 1 || ordinal > 10) return nullptr;
    if (!module_) module_.reset(LoadLibraryW(g_folderLibrary));
    if (!module_) return nullptr;
    FARPROC& entry = entries_[ordinal - 1];
    if (!entry) entry = GetProcAddress(module_.get(), MAKEINTRESOURCEA(ordinal));
    return entry;
}

void FolderDllBinder::Free() {
    module_.reset();
    // The cached addresses point into the library just let go and must not outlive it.
    for (FARPROC& entry : entries_) entry = nullptr;
}

HRESULT FolderDllBinder::UserFolder(const char* key, char out[kPathUnits], int flags) {
    // Emptied first, so that callers may ignore the result and look only at the text.
    out[0] = '\0';
    using UserFolderEntry = HRESULT (*)(const char*, char*, int);
    auto entry = reinterpret_cast<UserFolderEntry>(reinterpret_cast<void*>(Entry(1)));
    if (!entry) return E_FAIL;
    const HRESULT hr = entry(key, out, flags);
    // The entry is given no buffer size, so the last unit is forced to a terminator.
    out[kPathUnits - 1] = '\0';
    return hr;
}

int FindNewestBackupEnv(FolderDllBinder* binder, char out[kPathUnits]) {
    char folder[kPathUnits];
    binder->UserFolder("Pelm\\Backup", folder, 3);
    out[0] = '\0';
    if (!folder[0]) return 0;
    // Counting down makes the first file found the newest. For 27 the path is the folder followed
    // by Pelm27\PELM27.ENV; no separator is added, so the folder has to end in a backslash.
    for (int version = 27; version >= 14; --version) {
        char path[kPathUnits];
        if (std::snprintf(path, sizeof path, "%sPelm%d\\PELM%d.ENV", folder, version, version) >=
            static_cast<int>(sizeof path))
            continue;
        const DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            std::snprintf(out, kPathUnits, "%s", path);
            return 1;
        }
    }
    return 0;
}

// ---- folders ----

int ReadSetupInstallFolder(wchar_t out[kPathUnits + 1], int* count) {
    out[0] = L'\0';
    if (count) *count = 0;
    RegistryKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\Common\\SETUP\\Folder", false) != ERROR_SUCCESS) return 0;
    char folder[kPathUnits + 1];
    // ReadText can succeed with an empty text when the value is missing, hence the second test.
    if (!key.ReadText(GetProductKeyName(), folder, sizeof folder) || !folder[0]) return 0;
    if (NvMiscNarrowToWide(folder, -1, out, static_cast<int>(kPathUnits + 1), 0) <= 0) {
        out[0] = L'\0';
        return 0;
    }
    const int length = static_cast<int>(std::wcslen(out));
    if (count) *count = length;
    return length;
}

void GetUserProductFolder(TextHolder* out) {
    FolderDllBinder binder;
    char folder[kPathUnits];
    binder.UserFolder(GetProductKeyName(), folder, 3);
    wchar_t wide[kPathUnits + 1];
    ToWide(folder, wide, kPathUnits + 1);
    preview::AssignTextHolder(out, wide);
}

}  // namespace preview
