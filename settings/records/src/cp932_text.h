// Texts of this tool convert through code page 932 whatever the system's ANSI code page.
#pragma once

#include <windows.h>

#include <string>

// The length is explicit, so text needs no NUL and the result counts none. Zero returns early
// because MultiByteToWideChar treats a zero length as an error.
inline std::wstring WideFrom932(const char* text, size_t length) {
    std::wstring wide;
    if (!length) return wide;
    int n = MultiByteToWideChar(932, 0, text, static_cast<int>(length), nullptr, 0);
    if (n <= 0) return wide;
    wide.resize(static_cast<size_t>(n));
    MultiByteToWideChar(932, 0, text, static_cast<int>(length), wide.data(), n);
    return wide;
}

inline std::wstring WideFrom932(const std::string& text) {
    return WideFrom932(text.data(), text.size());
}

inline std::string NarrowTo932(const wchar_t* text) {
    std::string narrow;
    if (!text) return narrow;
    // With -1 the count includes the NUL: "AB" gives 3, is converted into 3 bytes, then cut to 2.
    // So 1 means an empty text and 0 a failure.
    int n = WideCharToMultiByte(932, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return narrow;
    narrow.resize(static_cast<size_t>(n));
    WideCharToMultiByte(932, 0, text, -1, narrow.data(), n, nullptr, nullptr);
    narrow.resize(static_cast<size_t>(n - 1));
    return narrow;
}
