// Helpers of the operating-system wrapper (internal to the text library).
#pragma once

#include <windows.h>

#include <string>

#include "text/os_state.h"

namespace os_detail {

// Inheritable handles, no security descriptor.
inline SECURITY_ATTRIBUTES InheritableAttributes() { return SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

// A code page 932 name converted exactly into a scratch slot, released with the holder. A null name
// stays null (an absent optional argument); a failed conversion is reported by failed().
class ScratchWideName {
public:
    explicit ScratchWideName(const char* name) : text_(name != nullptr ? WideToScratch(name) : nullptr), failed_(name != nullptr && text_ == nullptr) {}
    ~ScratchWideName() { ReleaseScratch(text_); }
    ScratchWideName(const ScratchWideName&) = delete;
    ScratchWideName& operator=(const ScratchWideName&) = delete;
    bool failed() const { return failed_; }
    const wchar_t* get() const { return text_; }
    wchar_t* data() { return text_; }

private:
    wchar_t* text_;
    bool failed_;
};

// Any number of names, all converted or the first failure (with the last-error code kept).
template <typename... Names>
bool AnyFailed(const Names&... names) {
    return (names.failed() || ...);
}

// Writes a wide result into a narrow caller buffer of outBytes: never a truncated text; a
// result that does not fit, or does not convert exactly, empties the buffer and fails.
inline bool NarrowResult(const wchar_t* result, char* out, int outBytes) {
    if (out == nullptr || outBytes <= 0) {
        SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    if (Cp932ToBuffer(result, out, outBytes) == 0) {
        out[0] = 0;
        if (LastErrorCode() == 0) SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    return true;
}

// Creates the folder and every missing folder above it: S_OK when it is there afterwards.
HRESULT CreateDirectoryPathWide(const std::wstring& path);

inline HRESULT HresultOf(DWORD error) { return static_cast<HRESULT>(0x80070000u | (error & 0xFFFF)); }

}  // namespace os_detail
