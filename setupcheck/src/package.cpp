// The properties of the installer package that lies beside the library.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <cwchar>

#include "classlib/classlib.h"
#include "handles.h"
#include "setupcheck.h"

namespace pelm26 {
namespace {

using MsiHandle = UniqueMsiHandle;

struct PropertyQuery {
    const wchar_t* query;
    DWORD capacity;
};

constexpr PropertyQuery kPropertyQueries[] = {
    {L"SELECT `Value` FROM `Property` WHERE `Property`='ProductCode'", kProductCodeCapacity},
    {L"SELECT `Value` FROM `Property` WHERE `Property`='ProductName'", kProductNameCapacity},
    {L"SELECT `Value` FROM `Property` WHERE `Property`='ProductVersion'", kProductVersionCapacity},
    {L"SELECT `Value` FROM `Property` WHERE `Property`='UpgradeCode'", kUpgradeCodeCapacity},
};

constexpr UINT kRevisionNumberProperty = 9;  // PID_REVNUMBER: the package code

// The folder of the library's own file with the package's name appended. A module path that
// does not fit the buffer is not cut short into some other folder: it fails.
bool BuildPackagePath(const wchar_t* packageFileName, wchar_t (&path)[kModulePathCapacity]) {
    DWORD n = GetModuleFileNameW(AfxGetInstanceHandle(), path, kModulePathCapacity);
    if (n == 0 || n >= kModulePathCapacity) return false;  // failed or truncated
    path[n] = L'\0';
    wchar_t* slash = std::wcsrchr(path, L'\\');
    if (!slash) return false;
    size_t folder = static_cast<size_t>(slash - path) + 1;
    size_t name = std::wcslen(packageFileName);
    if (folder + name >= kModulePathCapacity) return false;
    std::wmemcpy(path + folder, packageFileName, name + 1);
    return true;
}

// One row's value of the Property table; a missing row or a longer value fails. The record
// and the view close as the function returns, before the next query.
bool ReadProperty(MSIHANDLE database, const PropertyQuery& q, wchar_t* out) {
    MsiHandle view;
    if (MsiDatabaseOpenViewW(database, q.query, view.put()) != ERROR_SUCCESS) return false;
    if (MsiViewExecute(view.get(), 0) != ERROR_SUCCESS) return false;
    MsiHandle record;
    if (MsiViewFetch(view.get(), record.put()) != ERROR_SUCCESS) return false;
    DWORD cch = q.capacity;
    return MsiRecordGetStringW(record.get(), 1, out, &cch) == ERROR_SUCCESS;
}

bool ReadRevisionNumber(MSIHANDLE database, wchar_t* out) {
    MsiHandle summary;
    if (MsiGetSummaryInformationW(database, nullptr, 0, summary.put()) != ERROR_SUCCESS) return false;
    UINT type = 0;
    INT number = 0;
    FILETIME time{};
    DWORD cch = kRevisionCapacity;
    out[0] = L'\0';
    return MsiSummaryInfoGetPropertyW(summary.get(), kRevisionNumberProperty, &type, &number, &time, out, &cch) ==
           ERROR_SUCCESS;
}

}  // namespace

int ReadPackageProperties(const wchar_t* packageFileName, wchar_t* productCode, wchar_t* productName,
                          wchar_t* productVersion, wchar_t* upgradeCode, wchar_t* revisionNumber) {
    wchar_t path[kModulePathCapacity];
    if (!packageFileName || !BuildPackagePath(packageFileName, path)) return 0;
    MsiHandle database;
    if (MsiOpenDatabaseW(path, MSIDBOPEN_READONLY, database.put()) != ERROR_SUCCESS) return 0;
    wchar_t* const outputs[] = {productCode, productName, productVersion, upgradeCode};
    for (size_t i = 0; i < std::size(kPropertyQueries); ++i) {
        if (!ReadProperty(database.get(), kPropertyQueries[i], outputs[i])) return 0;
    }
    return ReadRevisionNumber(database.get(), revisionNumber) ? 1 : 0;
}

}  // namespace pelm26
