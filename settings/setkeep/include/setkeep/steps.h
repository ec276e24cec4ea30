// The steps of setkeep, run in order by the application's start-up (see setkeep_app.cpp).
// Each step picks its own version (the newest one for which it finds something), does its work
// and answers a status that nobody reads. None lets an exception out, and none leaves the work
// key behind.
#pragma once

#include <windows.h>

// "/s": the registry settings, the component settings, the listed files, the settings file.
DWORD BackupRegistrySettings();  // 0 after a backup file was written or could not be; 1: nothing found
DWORD BackupMemoraSettings();    // the same for the component key
DWORD BackupSystemFiles();       // 0 when files of some version were copied, else 1
DWORD BackupEnvFile();           // always 0

// "/r": the backed-up registry and component settings into the version 28.0 keys.
DWORD RestoreRegistrySettings();  // 1 when there is nothing to restore, else the load's and copy's status
DWORD RestoreMemoraSettings();

// The backup INI "PELM28.INI" in the backup folder (a code page 932 path, built once per process;
// building it creates the backup folder). ".\PELM28.INI" when the application data folder
// cannot be found.
const char* BackupIniPath();
