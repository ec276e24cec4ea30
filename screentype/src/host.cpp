/*
 * Finds the host's files through the install folder in the registry and detects a running host by
 * its loaded modules. Both launching and the help lookup build a path with BuildInstallPath and
 * confirm it with IsExistingFile. IsHostRunning takes a snapshot of process ids and inspects each
 * until one matches, so its answer describes only that moment.
 */
#include "host.h"

#include <psapi.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <vector>

#include "handles/owners.h"

namespace pelmbc {
namespace {

constexpr wchar_t kHostExe[] = L"PELM28.EXE";

BOOL WINAPI SystemProcessLister(DWORD* ids, DWORD bytes, DWORD* bytesReturned) {
    return EnumProcesses(ids, bytes, bytesReturned);
}

}  // namespace

// The table grows until the list fits: a list that fills the table may have been cut short,
// and on a busy terminal server a fixed table would hide the host.
std::vector<DWORD> ListProcessIds(ProcessLister lister) {
    constexpr size_t kFirst = 1000;
    constexpr size_t kMost = size_t{1} << 22;  // far beyond any real process count
    std::vector<DWORD> ids(kFirst);
    for (;;) {
        const DWORD capacity = static_cast<DWORD>(ids.size() * sizeof(DWORD));
        DWORD bytes = 0;
        if (!lister(ids.data(), capacity, &bytes)) return {};
        // With 1500 processes the first call fills all 4000 bytes, so the table doubles; the
        // second returns 6000 of 8000 bytes, giving 1500 ids. At kMost the list is accepted even
        // if full, which ends the loop.
        if (bytes < capacity || ids.size() >= kMost) {
            ids.resize(bytes / sizeof(DWORD));
            return ids;
        }
        ids.resize(ids.size() * 2);
    }
}

namespace {

// A process that cannot be opened or listed counts as not being the host.
bool HasHostModule(DWORD processId) {
    constexpr DWORD kModules = 1000;
    constexpr DWORD kNameChars = 1000;
    UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
    if (!process) return false;
    std::vector<HMODULE> modules(kModules);
    DWORD needed = 0;
    if (!EnumProcessModules(process.get(), modules.data(), kModules * sizeof(HMODULE), &needed)) return false;
    // needed is the size the full list would take and can exceed the table, so the count is capped
    // at what was really filled.
    const DWORD count = std::min<DWORD>(needed / sizeof(HMODULE), kModules);
    // The extra element leaves room for the terminator when a name fills all kNameChars.
    std::vector<wchar_t> name(kNameChars + 1);
    for (DWORD i = 0; i < count; ++i) {
        DWORD n = GetModuleFileNameExW(process.get(), modules[i], name.data(), kNameChars);
        if (n == 0) continue;
        name[n] = L'\0';
        CharUpperBuffW(name.data(), n);
        if (std::wcsstr(name.data(), kHostExe)) return true;
    }
    return false;
}

}  // namespace

// total leaves out the NUL, hence the >= test. Folder "C:\A" with "PELM28.EXE" gives 4 + 1 + 10 =
// 15 characters. On FALSE, out is left untouched.
BOOL JoinPath(const wchar_t* folder, const wchar_t* name, wchar_t (&out)[kPathChars]) {
    const size_t folderLen = std::wcslen(folder);
    const bool separated = folderLen > 0 && (folder[folderLen - 1] == L'\\' || folder[folderLen - 1] == L'/');
    const size_t total = folderLen + (separated ? 0 : 1) + std::wcslen(name);
    if (total >= kPathChars) return FALSE;
    std::wcscpy(out, folder);
    if (!separated) std::wcscat(out, L"\\");
    std::wcscat(out, name);
    return TRUE;
}

BOOL BuildInstallPath(const wchar_t* fileName, wchar_t (&out)[kPathChars]) {
    wchar_t folder[kPathChars];
    return ReadInstallFolder(folder) && JoinPath(folder, fileName, out);
}

BOOL IsExistingFile(const wchar_t* path) {
    WIN32_FIND_DATAW data;
    UniqueFind find(FindFirstFileW(path, &data));
    // The order matters: data is filled in only when the search succeeded. A folder of that name
    // does not count.
    return static_cast<bool>(find) && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL LaunchHost() {
    wchar_t path[kPathChars];
    if (!BuildInstallPath(kHostExe, path) || !IsExistingFile(path)) return FALSE;
    auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, path, nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32; lower values are error codes.
    return r > 32;
}

BOOL IsHostRunning() {
    for (DWORD id : ListProcessIds(&SystemProcessLister))
        if (HasHostModule(id)) return TRUE;
    return FALSE;
}

}  // namespace pelmbc
