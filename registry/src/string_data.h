// Registry string data as the narrow functions give it: code page 932 whatever the system's
// ANSI code page, converted the lossy way (stored data is shown, it names nothing).
#pragma once

#include <windows.h>

#include <string>

#include "codepage/cp932.h"

namespace regdetail {

// The registry types whose data the narrow functions give as texts in the code page.
inline bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// String data as the narrow functions give it: UTF-16 units converted (an odd last byte dropped).
std::string StringDataToNarrow(const BYTE* data, DWORD size);
// And back: code page 932 bytes to the UTF-16 data that the wide functions store.
std::wstring StringDataToWide(const char* data, DWORD size);

}  // namespace regdetail
