// What the maker's setups recorded in the machine registry: the file groups they installed
// and the folders they installed them to; and the old shared runtime found through them.
#include <windows.h>

#include <cwchar>

#include "handles.h"
#include "resource.h"
#include "setupcheck.h"

namespace pelm26 {
namespace {

constexpr wchar_t kFileGroupKey[] = L"SOFTWARE\\Norvane\\Common\\SETUP\\FileGroupSelection";
constexpr wchar_t kFolderKey[] = L"SOFTWARE\\Norvane\\Common\\SETUP\\Folder";

bool OpenMachineKey(const wchar_t* path, UniqueKey& key) {
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

bool Empty(const wchar_t* text) { return !text || !*text; }

// The components whose presence beside an old runtime names the refusal.
struct OldProduct {
    const wchar_t* group;
    const wchar_t* folderValue;
    const wchar_t* fileName;
};
constexpr OldProduct kOldProducts[] = {
    {L"3000", L"Pelmwin7", L"PELM.EXE"},
    {L"5500", L"Pelmwin8", L"PELM.EXE"},
    {L"5820", L"Internet", L"POSTREL.EXE"},
};

constexpr WORD kFirstCurrentRuntimeMajor = 3;

}  // namespace

int IsFileGroupSelected(const wchar_t* group) {
    if (Empty(group)) return 0;
    UniqueKey key;
    if (!OpenMachineKey(kFileGroupKey, key)) return 0;
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExW(key.get(), group, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
        return 0;
    if (type != REG_DWORD || size != sizeof value) return 0;
    return value != 0 ? 1 : 0;
}

int FindSetupFile(const wchar_t* folderValue, const wchar_t* fileName, wchar_t* path, DWORD capacity) {
    if (Empty(folderValue) || Empty(fileName)) return 0;
    UniqueKey key;
    if (!OpenMachineKey(kFolderKey, key)) return 0;
    wchar_t folder[kSetupPathCapacity];
    DWORD type = 0, size = sizeof folder;
    if (RegQueryValueExW(key.get(), folderValue, nullptr, &type, reinterpret_cast<BYTE*>(folder), &size) !=
        ERROR_SUCCESS)
        return 0;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return 0;
    // Stored strings need not end in a terminator; one must fit.
    size_t n = size / sizeof(wchar_t);
    if (n > 0 && folder[n - 1] == L'\0') --n;
    if (n >= kSetupPathCapacity) return 0;
    folder[n] = L'\0';
    n = std::wcslen(folder);  // an embedded terminator ends the text
    if (n == 0) return 0;     // names no folder

    wchar_t full[kSetupPathCapacity];
    std::wmemcpy(full, folder, n + 1);
    if (full[n - 1] != L'\\') {
        if (n + 1 >= kSetupPathCapacity) return 0;
        full[n++] = L'\\';
        full[n] = L'\0';
    }
    size_t name = std::wcslen(fileName);
    if (n + name >= kSetupPathCapacity) return 0;
    std::wmemcpy(full + n, fileName, name + 1);
    if (GetFileAttributesW(full) == INVALID_FILE_ATTRIBUTES) return 0;

    if (path && capacity > 0) {
        size_t len = n + name;
        if (len >= capacity) return 0;
        std::wmemcpy(path, full, len + 1);
    }
    return 1;
}

int IsComponentInstalled(const wchar_t* group, const wchar_t* folderValue, const wchar_t* fileName, wchar_t* path,
                         DWORD capacity) {
    return IsFileGroupSelected(group) && FindSetupFile(folderValue, fileName, path, capacity) ? 1 : 0;
}

int CheckOldEnvironment(UINT uiLevel, HWND parent) {
    wchar_t runtime[kSetupPathCapacity];
    if (!IsComponentInstalled(L"2700", L"Nvlib32", L"NVAPRUN.DLL", runtime, kSetupPathCapacity)) return 1;
    uint64_t version = 0;
    if (!ReadFileVersion(runtime, &version)) return 1;
    if (static_cast<WORD>(version >> 48) >= kFirstCurrentRuntimeMajor) return 1;

    bool oldProduct = false;
    for (const OldProduct& p : kOldProducts) {  // every one is looked at, not only up to the first
        if (IsComponentInstalled(p.group, p.folderValue, p.fileName, nullptr, 0)) oldProduct = true;
    }
    ShowResourceMessage(uiLevel, parent, oldProduct ? IDS_OLD_PRODUCT_FOUND : IDS_OLD_ENVIRONMENT_FOUND);
    return 0;
}

}  // namespace pelm26
