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

// Counts and maxima of a key (in UTF-16 units and bytes), from one query.
struct KeyInfo {
    DWORD subkeys = 0, longestSubkey = 0, values = 0, longestValueName = 0, largestData = 0;
};
LSTATUS QueryKeyInfo(HKEY key, KeyInfo& info);

// Calls visit(name, name length, type, data, data size) for every value in enumeration order,
// with one name and one data buffer sized from the key's maxima. E_FAIL when a value cannot be
// read, else the first result of visit that is not 0, else 0.
template <class Visit>
HRESULT ForEachValue(HKEY key, const KeyInfo& info, Visit visit) {
    if (info.values == 0) return S_OK;
    std::vector<wchar_t> name(info.longestValueName + 1);
    std::vector<BYTE> data(info.largestData ? info.largestData : 1);
    for (DWORD i = 0; i < info.values; ++i) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = REG_NONE;
        if (RegEnumValueW(key, i, name.data(), &nameLength, nullptr, &type, data.data(),
                          &dataSize) != ERROR_SUCCESS)
            return E_FAIL;
        HRESULT result = visit(name.data(), nameLength, type, data.data(), dataSize);
        if (result != S_OK) return result;
    }
    return S_OK;
}

// Names of all subkeys of a key, read before the caller changes anything below it.
LSTATUS ReadSubkeyNames(HKEY key, const KeyInfo& info, std::vector<std::wstring>& names);
LSTATUS ReadSubkeyNames(HKEY key, std::vector<std::wstring>& names);

}  // namespace regdetail
