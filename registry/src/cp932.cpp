// Code page 932 conversions. The code page is named on every call: the narrow texts of the
// tools are code page 932 on every system, not the ANSI code page.
#include "text/codepage.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <vector>

namespace {
constexpr UINT kCp932 = 932;
}

int WideFromCp932(const char* text, int length, wchar_t* out, int outUnits) {
    if (text == nullptr) return 0;
    return MultiByteToWideChar(kCp932, 0, text, length, out, outUnits);
}

int Cp932FromWide(const wchar_t* text, int length, char* out, int outBytes) {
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
    const int needed = WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, text, length, nullptr, 0, nullptr,
                                           &usedDefault);
    if (needed <= 0) return 0;
    // Not every platform honours the no-best-fit flag for every character: check that the bytes
    // convert back to the same text, so that no look-alike (¥ as "\") ever names a file.
    std::vector<char> bytes(needed);
    WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, text, length, bytes.data(), needed, nullptr, &usedDefault);
    const int units = length < 0 ? static_cast<int>(wcslen(text)) + 1 : length;
    std::vector<wchar_t> back(units + 1);
    const int backUnits = MultiByteToWideChar(kCp932, 0, bytes.data(), needed, back.data(), units + 1);
    if (usedDefault || backUnits != units || !std::equal(back.begin(), back.begin() + units, text)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (outBytes == 0) return needed;
    if (outBytes < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(bytes.begin(), bytes.end(), out);
    return needed;
}

const char* Cp932Prev(const char* start, const char* p) {
    const char* prev = start;
    for (const char* q = start; q < p && *q != 0; q = Cp932Next(q)) prev = q;
    return prev;
}
