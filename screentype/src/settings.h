// The host's per-user screen-type values and its install folder in the registry. Every
// failure is silent: a read that fails leaves the defaults, a write that fails is ignored.
#pragma once

#include <windows.h>

namespace pelmbc {

// Where ReadScreenTypeSetting found the setting.
enum SettingSource : int { kNotRead = 0, kUserKey = 1, kMachineKey = 2 };

// The install folder buffer: the folder and any path built from it must fit with the NUL.
inline constexpr size_t kPathChars = 260;

int ReadScreenTypeSetting(DWORD* originalType, DWORD* classicMenu);
BOOL WriteScreenTypeSetting(DWORD originalType, DWORD classicMenu);
BOOL ReadLaunchAfterSwitch(DWORD* launch);
BOOL WriteLaunchAfterSwitch(DWORD launch);
BOOL MarkBootTypeChanged();
BOOL MarkHelpShown();
BOOL ReadInstallFolder(wchar_t (&folder)[kPathChars]);

}  // namespace pelmbc
