/*
 * Reads and writes registry values and lists subkeys through the wide functions. The narrow forms
 * sit on the wide ones and convert string types only; other data passes through byte for byte.
 * QueryKeyInfo supplies the counts and maxima that size the buffers and bound the loops of the
 * enumerations, so its result should be fresh when they run.
 */
#include "value_data.h"

#include "string_data.h"

namespace regdetail {

LSTATUS ReadValueWide(HKEY key, const wchar_t* name, DWORD* type, std::vector<BYTE>& data) {
    // An empty vector may give a null pointer, and RegQueryValueExW would then report success with
    // the size alone and no data.
    if (data.size() < 256) data.resize(256);
    // The value may grow between two calls: ask again with the size the last one reported.
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD size = static_cast<DWORD>(data.size());
        LSTATUS status = RegQueryValueExW(key, name, nullptr, type, data.data(), &size);
        if (status == ERROR_SUCCESS) {
            data.resize(size);
            return status;
        }
        if (status != ERROR_MORE_DATA) return status;
        // A 300-byte value fails against 256 bytes, reports 300 and fits on the second try.
        // Doubling covers a reported size that is no larger than the buffer.
        data.resize(size > data.size() ? size : data.size() * 2);
    }
    return ERROR_MORE_DATA;
}

LSTATUS ReadValueNarrow(HKEY key, const wchar_t* name, DWORD* type, std::string& data) {
    std::vector<BYTE> raw;
    DWORD valueType = REG_NONE;
    LSTATUS status = ReadValueWide(key, name, &valueType, raw);
    if (status != ERROR_SUCCESS) return status;
    if (IsStringType(valueType))
        data = StringDataToNarrow(raw.data(), static_cast<DWORD>(raw.size()));
    else
        data.assign(reinterpret_cast<const char*>(raw.data()), raw.size());
    if (type) *type = valueType;
    return ERROR_SUCCESS;
}

LSTATUS WriteValueNarrow(HKEY key, const wchar_t* name, DWORD type, const void* bytes,
                         DWORD length) {
    if (IsStringType(type)) {
        std::wstring wide = StringDataToWide(static_cast<const char*>(bytes), length);
        // Taken before the extra unit is added, so that unit is never stored: "abc" gives 6 bytes
        // from a buffer of 8.
        const DWORD size = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
        // The wide function counts in a terminator that it finds right behind the data (as the
        // system's own does); a text given without one must be stored without one.
        wide.push_back(L'\xFFFF');
        return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(wide.data()), size);
    }
    return RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(bytes), length);
}

LSTATUS QueryKeyInfo(HKEY key, KeyInfo& info) {
    return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &info.subkeys, &info.longestSubkey,
                            nullptr, &info.values, &info.longestValueName, &info.largestData,
                            nullptr, nullptr);
}

LSTATUS ReadSubkeyNames(HKEY key, const KeyInfo& info, std::vector<std::wstring>& names) {
    names.clear();
    names.reserve(info.subkeys);
    // The reported maximum leaves out the terminator, hence the + 1.
    std::vector<wchar_t> name(info.longestSubkey + 1 > 256 ? info.longestSubkey + 1 : 256);
    for (DWORD i = 0; i < info.subkeys; ++i) {
        // Reset on each pass, because the call takes the capacity here and replaces it with the
        // name's length.
        DWORD length = static_cast<DWORD>(name.size());
        LSTATUS status =
            RegEnumKeyExW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        // A subkey deleted since the count was taken ends the loop here with an error, leaving
        // names partly filled.
        if (status != ERROR_SUCCESS) return status;
        names.emplace_back(name.data(), length);
    }
    return ERROR_SUCCESS;
}

LSTATUS ReadSubkeyNames(HKEY key, std::vector<std::wstring>& names) {
    KeyInfo info;
    LSTATUS status = QueryKeyInfo(key, info);
    return status == ERROR_SUCCESS ? ReadSubkeyNames(key, info, names) : status;
}

}  // namespace regdetail
