#include "cp932.h"

namespace regdetail {

std::wstring ToWide(const char* text, size_t length) {
    std::wstring wide;
    if (length == 0) return wide;
    int n = MultiByteToWideChar(kCodePage, 0, text, static_cast<int>(length), nullptr, 0);
    if (n <= 0) return wide;
    wide.resize(static_cast<size_t>(n));
    MultiByteToWideChar(kCodePage, 0, text, static_cast<int>(length), wide.data(), n);
    return wide;
}

std::wstring ToWide(const char* text) { return text ? ToWide(text, strlen(text)) : std::wstring(); }

std::string ToNarrow(const wchar_t* text, size_t length) {
    std::string narrow;
    if (length == 0) return narrow;
    int n = WideCharToMultiByte(kCodePage, 0, text, static_cast<int>(length), nullptr, 0, nullptr,
                                nullptr);
    if (n <= 0) return narrow;
    narrow.resize(static_cast<size_t>(n));
    WideCharToMultiByte(kCodePage, 0, text, static_cast<int>(length), narrow.data(), n, nullptr,
                        nullptr);
    return narrow;
}

std::string ToNarrow(const wchar_t* text) { return text ? ToNarrow(text, wcslen(text)) : std::string(); }

std::string StringDataToNarrow(const BYTE* data, DWORD size) {
    std::wstring units(size / sizeof(wchar_t), L'\0');
    if (!units.empty()) memcpy(units.data(), data, units.size() * sizeof(wchar_t));
    return ToNarrow(units.data(), units.size());
}

std::wstring StringDataToWide(const char* data, DWORD size) { return ToWide(data, size); }

}  // namespace regdetail
