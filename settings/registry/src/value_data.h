// Value data through the wide registry functions, in the form the narrow functions have it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace regdetail {

// Type and raw (UTF-16 for strings) data of one value; the buffer grows as the value needs.
LSTATUS ReadValueWide(HKEY key, const wchar_t* name, DWORD* type, std::vector<BYTE>& data);

// Type and data with string data converted to code page 932.
LSTATUS ReadValueNarrow(HKEY key, const wchar_t* name, DWORD* type, std::string& data);

// Sets a value from narrow data: string types are converted from code page 932 first.
LSTATUS WriteValueNarrow(HKEY key, const wchar_t* name, DWORD type, const void* bytes,
                         DWORD length);

// Names of all subkeys of a key, read before the caller changes anything below it.
LSTATUS ReadSubkeyNames(HKEY key, std::vector<std::wstring>& names);

}  // namespace regdetail
