/*
 * Converts registry string data between UTF-16 bytes and code page 932, with explicit lengths
 * because such data may hold NULs or lack a terminator.
 */
#include "string_data.h"

#include <cstring>

namespace regdetail {

std::string StringDataToNarrow(const BYTE* data, DWORD size) {
    std::wstring units(size / sizeof(wchar_t), L'\0');
    if (!units.empty()) memcpy(units.data(), data, units.size() * sizeof(wchar_t));
    return Cp932FromWideLossy(units.data(), units.size());
}

std::wstring StringDataToWide(const char* data, DWORD size) { return WideFromCp932Lossy(data, size); }

}  // namespace regdetail
