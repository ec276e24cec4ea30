// The install-condition check of the trial setup: the steps behind the one export.
// Helpers answer 1 for success or true and 0 otherwise unless said.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>

class CException;

namespace pelm26 {

// The answers of the check: the values of IDYES and IDNO, and an exception caught.
constexpr int kContinue = IDYES;
constexpr int kStop = IDNO;
constexpr int kException = -1;

// The package beside the library and the capacities (with the terminator) of what is read.
constexpr wchar_t kPackageFileName[] = L"PELM26.MSI";
constexpr UINT kModulePathCapacity = 520;
constexpr DWORD kProductCodeCapacity = 40;
constexpr DWORD kProductNameCapacity = 256;
constexpr DWORD kProductVersionCapacity = 32;
constexpr DWORD kUpgradeCodeCapacity = 40;
constexpr DWORD kRevisionCapacity = 40;
constexpr DWORD kSetupPathCapacity = 260;

// The whole check, steps 2 on: what CheckInstallConditions runs inside its module state.
int CheckConditions(UINT uiLevel, HWND parent);
// Runs the steps, turning any exception into its message and the answer -1.
int GuardChecks(UINT uiLevel, HWND parent, int (*steps)(UINT uiLevel, HWND parent));

int ReadPackageProperties(const wchar_t* packageFileName, wchar_t* productCode, wchar_t* productName,
                          wchar_t* productVersion, wchar_t* upgradeCode, wchar_t* revisionNumber);
int FindRelatedProduct(const wchar_t* upgradeCode, const wchar_t* minimum, const wchar_t* maximum,
                       wchar_t* productCode, wchar_t* installedName);

uint32_t PackVersion(const wchar_t* text);
int CompareVersions(const wchar_t* a, const wchar_t* b);
int ReadFileVersion(const wchar_t* path, uint64_t* version);

int IsFileGroupSelected(const wchar_t* group);
int FindSetupFile(const wchar_t* folderValue, const wchar_t* fileName, wchar_t* path, DWORD capacity);
int IsComponentInstalled(const wchar_t* group, const wchar_t* folderValue, const wchar_t* fileName,
                         wchar_t* path, DWORD capacity);
int CheckOldEnvironment(UINT uiLevel, HWND parent);

int IsMessageUiAllowed(UINT uiLevel);
void ShowWarning(UINT uiLevel, HWND parent, const wchar_t* text);
void ShowResourceMessage(UINT uiLevel, HWND parent, UINT stringId, std::initializer_list<const wchar_t*> inserts = {});
void ShowExceptionMessage(UINT uiLevel, HWND parent, const CException* exception);

}  // namespace pelm26
