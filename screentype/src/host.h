// The host's files in its install folder and its running processes.
#pragma once

#include <windows.h>

#include <vector>

#include "settings.h"

namespace pelmbc {

// install folder + separator + file name into out; FALSE when the folder cannot be read or
// the path would not fit in the buffer with its NUL.
BOOL BuildInstallPath(const wchar_t* fileName, wchar_t (&out)[kPathChars]);
// Appends name to folder, with a backslash between unless the folder already ends in one.
BOOL JoinPath(const wchar_t* folder, const wchar_t* name, wchar_t (&out)[kPathChars]);

BOOL IsExistingFile(const wchar_t* path);

// Starts the host's executable from its install folder when it is there.
BOOL LaunchHost();

// Lists process ids the way EnumProcesses does.
using ProcessLister = BOOL(WINAPI*)(DWORD* ids, DWORD bytes, DWORD* bytesReturned);
// The ids of all running processes, however many there are.
std::vector<DWORD> ListProcessIds(ProcessLister lister);

// TRUE when some running process has a module whose upper-cased path contains "PELM28.EXE".
BOOL IsHostRunning();

}  // namespace pelmbc
