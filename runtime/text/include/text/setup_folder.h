// The setup folder values below the key "SOFTWARE\Norvane\Common\Setup\Folder".
#pragma once

#include <windows.h>

// The value from the machine key into buffer (MAX_PATH bytes, code page 932); flag 2 adds a
// trailing backslash. On failure the buffer is empty and the registry status is returned.
HRESULT ReadSetupFolderValue(const char* name, char* buffer, int flags);
// The same through the profile keys: the user key, then the machine key (kRegFromMachine).
HRESULT ReadSetupFolderValueProfile(const char* name, char* buffer, int flags);
// Writes the string into the user key (created when missing).
HRESULT WriteSetupFolderValue(const char* name, const char* text);
