// Text conversion between code page 932 and UTF-16 with the code page fixed, whatever the
// system's ANSI code page is, and stepping through code page 932 texts by character. Every
// layer converts through this one module; each call names which of the two behaviours it wants:
//   Lossy: as the platform converts code page 932 with no flags: an unmappable character or an
//          invalid byte sequence becomes a look-alike or the code page's default character. For texts that are
//          shown or stored (registry string data, record texts, value dumps).
//   Exact: for texts that name something (files, folders, keys): an invalid byte sequence or a
//          character that code page 932 cannot hold exactly fails (ERROR_NO_UNICODE_TRANSLATION
//          or the platform's error) instead of turning into a look-alike; U+00A5 never becomes
//          a backslash.
#pragma once

#include <cstddef>
#include <string>

// Buffer forms. Length -1: up to and with the NUL. Answer the units/bytes written, or needed
// with a size of 0; 0 on failure (a null text fails).
int WideFromCp932Lossy(const char* text, int length, wchar_t* out, int outUnits);
int Cp932FromWideLossy(const wchar_t* text, int length, char* out, int outBytes);
int WideFromCp932Exact(const char* text, int length, wchar_t* out, int outUnits);
int Cp932FromWideExact(const wchar_t* text, int length, char* out, int outBytes);

// String forms: the text without a closing NUL. A null or empty text gives an empty string.
std::wstring WideFromCp932Lossy(const char* text, size_t length);
std::wstring WideFromCp932Lossy(const char* text);
inline std::wstring WideFromCp932Lossy(const std::string& text) { return WideFromCp932Lossy(text.data(), text.size()); }
std::string Cp932FromWideLossy(const wchar_t* text, size_t length);
std::string Cp932FromWideLossy(const wchar_t* text);
// Exact string forms: empty when the text does not convert exactly (the platform call that
// gets the empty name then fails as it does for a missing one).
std::wstring WideFromCp932Exact(const char* text);
std::string Cp932FromWideExact(const wchar_t* text);

// A code page 932 name handed to a wide function, converted the lossy way (it never fails). A
// null name stays null (an absent optional name: a key's default value, no sub path).
class LossyWideName {
public:
    explicit LossyWideName(const char* text) : null_(text == nullptr) {
        if (text) text_ = WideFromCp932Lossy(text);
    }
    const wchar_t* get() const { return null_ ? nullptr : text_.c_str(); }
    bool null() const { return null_; }
    const std::wstring& text() const { return text_; }

private:
    bool null_;
    std::wstring text_;
};

// Code page 932 characters: a lead byte 0x81-0x9F or 0xE0-0xFC and a trail byte make one
// character; a lead byte before the NUL counts as a character of its own.
inline bool IsCp932Lead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline int Cp932CharBytes(const char* p) {
    if (*p == 0) return 0;
    return (IsCp932Lead(static_cast<unsigned char>(*p)) && p[1] != 0) ? 2 : 1;
}
inline const char* Cp932Next(const char* p) { return p + Cp932CharBytes(p); }
inline char* Cp932Next(char* p) { return p + Cp932CharBytes(p); }
// The character as one number: a single byte, or lead << 8 | trail.
inline unsigned Cp932CharAt(const char* p) {
    const auto b = static_cast<unsigned char>(p[0]);
    return Cp932CharBytes(p) == 2 ? (b << 8 | static_cast<unsigned char>(p[1])) : b;
}
// The start of the character before p (start <= p), found by walking from start.
const char* Cp932Prev(const char* start, const char* p);
