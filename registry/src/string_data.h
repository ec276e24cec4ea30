// Code page 932 <-> UTF-16 for names and string data, whatever the system's ANSI code page.
#pragma once

#include <windows.h>

#include <string>

namespace regdetail {

inline constexpr UINT kCodePage = 932;

std::wstring ToWide(const char* text, size_t length);
std::wstring ToWide(const char* text);
std::string ToNarrow(const wchar_t* text, size_t length);
std::string ToNarrow(const wchar_t* text);

// A narrow name handed to a wide function: null stays null (a key's default value, no sub path).
class WideName {
public:
    explicit WideName(const char* text) : null_(text == nullptr) {
        if (text) text_ = ToWide(text);
    }
    const wchar_t* get() const { return null_ ? nullptr : text_.c_str(); }
    bool null() const { return null_; }
    const std::wstring& text() const { return text_; }

private:
    bool null_;
    std::wstring text_;
};

// The registry types whose data the narrow functions give as texts in the code page.
inline bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// String data as the narrow functions give it: UTF-16 units converted (an odd last byte dropped).
std::string StringDataToNarrow(const BYTE* data, DWORD size);
// And back: code page 932 bytes to the UTF-16 data that the wide functions store.
std::wstring StringDataToWide(const char* data, DWORD size);

}  // namespace regdetail
