// Code page 932 conversions. The code page is named on every call: the narrow texts of the
// tools are code page 932 on every system, not the ANSI code page.
#include "codepage/cp932.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {
// Converts text between code page 932 bytes and UTF-16 in two strengths. The lossy forms let
// Windows substitute what does not fit, while the exact forms answer 0 or an empty string instead.
// The string overloads sit on the buffer functions and call them twice, once for the size and once
// for the data.
constexpr UINT kCp932 = 932;
}

int WideFromCp932Lossy(const char* text, int length, wchar_t* out, int outUnits) {
    if (text == nullptr) return 0;
    return MultiByteToWideChar(kCp932, 0, text, length, out, outUnits);
}

int Cp932FromWideLossy(const wchar_t* text, int length, char* out, int outBytes) {
    if (text == nullptr) return 0;
    return WideCharToMultiByte(kCp932, 0, text, length, out, outBytes, nullptr, nullptr);
}

int WideFromCp932Exact(const char* text, int length, wchar_t* out, int outUnits) {
    if (text == nullptr) return 0;
    return MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, text, length, out, outUnits);
}

int Cp932FromWideExact(const wchar_t* text, int length, char* out, int outBytes) {
    if (text == nullptr) return 0;
    BOOL usedDefault = FALSE;
    // This pass only measures. A negative length means the text is zero-terminated, and the
    // terminator is then counted in every size below.
    const int needed = WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, text, length, nullptr, 0, nullptr,
                                           &usedDefault);
    if (needed <= 0) return 0;
    // Not every platform honours the no-best-fit flag for every character: check that the bytes
    // convert back to the same text, so that no look-alike (¥ as "\") ever names a file.
    std::vector<char> bytes(needed);
    WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, text, length, bytes.data(), needed, nullptr, &usedDefault);
    // Units the way back must yield: "abc" with length -1 gives 4, terminator included.
    const int units = length < 0 ? static_cast<int>(wcslen(text)) + 1 : length;
    std::vector<wchar_t> back(units + 1);
    const int backUnits = MultiByteToWideChar(kCp932, 0, bytes.data(), needed, back.data(), units + 1);
    // U+00A5 may become byte 5C, which converts back to U+005C. The comparison then fails even
    // though usedDefault stayed FALSE.
    if (usedDefault || backUnits != units || !std::equal(back.begin(), back.begin() + units, text)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // The size is given only after the round trip held, so a size query also fails for text that
    // cannot be converted.
    if (outBytes == 0) return needed;
    if (outBytes < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(bytes.begin(), bytes.end(), out);
    return needed;
}

std::wstring WideFromCp932Lossy(const char* text, size_t length) {
    std::wstring wide;
    // The Windows conversion functions treat a zero length as an error, so empty text is answered
    // here.
    if (text == nullptr || length == 0) return wide;
    const int n = WideFromCp932Lossy(text, static_cast<int>(length), nullptr, 0);
    if (n <= 0) return wide;
    wide.resize(static_cast<size_t>(n));
    WideFromCp932Lossy(text, static_cast<int>(length), wide.data(), n);
    return wide;
}

std::wstring WideFromCp932Lossy(const char* text) {
    return text ? WideFromCp932Lossy(text, std::strlen(text)) : std::wstring();
}

std::string Cp932FromWideLossy(const wchar_t* text, size_t length) {
    std::string narrow;
    if (text == nullptr || length == 0) return narrow;
    const int n = Cp932FromWideLossy(text, static_cast<int>(length), nullptr, 0);
    if (n <= 0) return narrow;
    narrow.resize(static_cast<size_t>(n));
    Cp932FromWideLossy(text, static_cast<int>(length), narrow.data(), n);
    return narrow;
}

std::string Cp932FromWideLossy(const wchar_t* text) {
    return text ? Cp932FromWideLossy(text, wcslen(text)) : std::string();
}

std::wstring WideFromCp932Exact(const char* text) {
    const int n = WideFromCp932Exact(text, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(size_t(n), L'\0');
    if (WideFromCp932Exact(text, -1, out.data(), n) != n) return {};
    // The count included the terminator: "ab" gives n = 3 and is cut to 2. An empty result stands
    // for empty text as well as for failure.
    out.resize(size_t(n - 1));
    return out;
}

std::string Cp932FromWideExact(const wchar_t* text) {
    const int n = Cp932FromWideExact(text, -1, nullptr, 0);
    if (n <= 0) return {};
    std::string out(size_t(n), '\0');
    if (Cp932FromWideExact(text, -1, out.data(), n) != n) return {};
    out.resize(size_t(n - 1));
    return out;
}

const char* Cp932Prev(const char* start, const char* p) {
    const char* prev = start;
    // Walks forward from start because a trail byte can look like a character of its own. With
    // bytes 83 5C 41 and p at offset 2, the answer is offset 0, not the 5C at offset 1. When p
    // equals start, start comes back.
    for (const char* q = start; q < p && *q != 0; q = Cp932Next(q)) prev = q;
    return prev;
}
