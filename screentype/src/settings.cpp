#include "settings.h"

#include "handles/owners.h"

namespace pelmbc {
namespace {

constexpr wchar_t kVersionKey[] = L"Software\\Norvane\\Pelm\\28.0";
constexpr wchar_t kGeneralKey[] = L"Software\\Norvane\\Pelm\\28.0\\USER\\System\\General";
constexpr wchar_t kBcKey[] = L"Software\\Norvane\\Pelm\\28.0\\BC";
constexpr wchar_t kSetupFolderKey[] = L"Software\\Norvane\\Common\\SETUP\\Folder";

// Opens an existing key for reading values.
bool OpenForQuery(UniqueKey& key, HKEY root, const wchar_t* path) {
    return RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE, key.put()) == ERROR_SUCCESS;
}

// Opens or creates a key with full access, kept across restarts.
bool Create(UniqueKey& key, HKEY root, const wchar_t* path) {
    return RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.put(),
                           nullptr) == ERROR_SUCCESS;
}

// Data of up to four bytes fills the low bytes of a zeroed number, whatever its registered
// type; longer data does not fit and counts as not read.
bool ReadDword(HKEY key, const wchar_t* name, DWORD* value) {
    DWORD data = 0;
    DWORD size = sizeof data;
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS)
        return false;
    *value = data;
    return true;
}

BOOL WriteDword(const wchar_t* path, const wchar_t* name, DWORD value) {
    UniqueKey key;
    if (!Create(key, HKEY_CURRENT_USER, path)) return FALSE;
    return RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

}  // namespace

int ReadScreenTypeSetting(DWORD* originalType, DWORD* classicMenu) {
    *originalType = 1;
    *classicMenu = 0;
    UniqueKey key;
    int source = kUserKey;
    if (!OpenForQuery(key, HKEY_CURRENT_USER, kGeneralKey)) {
        if (!OpenForQuery(key, HKEY_LOCAL_MACHINE, kGeneralKey)) return kNotRead;
        source = kMachineKey;
    }
    DWORD mode = 0;
    if (!ReadDword(key.get(), L"NewTypeMode", &mode)) return kNotRead;
    *originalType = mode & 0x01;
    *classicMenu = (mode >> 4) & 0x01;
    return source;
}

BOOL WriteScreenTypeSetting(DWORD originalType, DWORD classicMenu) {
    return WriteDword(kGeneralKey, L"NewTypeMode", (originalType ? 0x01u : 0u) | (classicMenu ? 0x10u : 0u));
}

BOOL ReadLaunchAfterSwitch(DWORD* launch) {
    *launch = 0;
    UniqueKey key;
    DWORD status = 0;
    if (!OpenForQuery(key, HKEY_CURRENT_USER, kBcKey) || !ReadDword(key.get(), L"STATUS", &status)) return FALSE;
    *launch = status & 0x01;
    return TRUE;
}

BOOL WriteLaunchAfterSwitch(DWORD launch) { return WriteDword(kBcKey, L"STATUS", launch ? 1 : 0); }

BOOL MarkBootTypeChanged() { return WriteDword(kVersionKey, L"CheckChangeBootType", 1); }

BOOL MarkHelpShown() { return WriteDword(kGeneralKey, L"DispBCCHM", 1); }

// The folder must come with its terminator inside the buffer; anything else counts as not
// read, so that no path is ever built from a cut or unterminated text.
BOOL ReadInstallFolder(wchar_t (&folder)[kPathChars]) {
    folder[0] = L'\0';
    UniqueKey key;
    if (!OpenForQuery(key, HKEY_LOCAL_MACHINE, kSetupFolderKey)) return FALSE;
    wchar_t buffer[kPathChars];
    DWORD size = sizeof buffer;
    if (RegQueryValueExW(key.get(), L"PELM28", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return FALSE;
    const DWORD units = size / sizeof(wchar_t);
    if (size % sizeof(wchar_t) != 0 || units == 0 || buffer[units - 1] != L'\0') return FALSE;
    for (size_t i = 0; i < units; ++i) folder[i] = buffer[i];
    return TRUE;
}

}  // namespace pelmbc
