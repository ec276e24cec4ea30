// Text conversion between code page 932 and UTF-16 with the code page fixed, whatever the
// system's ANSI code page is, and stepping through code page 932 texts by character.
#pragma once

// The general conversions, as the platform gives them for code page 932 with no flags (an
// unmappable character becomes the code page's default). Length -1: up to and with the NUL.
// Answer the units/bytes written, or needed with a size of 0; 0 on failure.
int WideFromCp932(const char* text, int length, wchar_t* out, int outUnits);
int Cp932FromWide(const wchar_t* text, int length, char* out, int outBytes);

// The conversions for texts that name something (files, folders, keys): an invalid byte
// sequence or a character that code page 932 cannot hold exactly fails (0, with
// ERROR_NO_UNICODE_TRANSLATION or the platform's error) instead of turning into a look-alike;
// U+00A5 never becomes a backslash.
int WideFromCp932Exact(const char* text, int length, wchar_t* out, int outUnits);
int Cp932FromWideExact(const wchar_t* text, int length, char* out, int outBytes);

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
