// Character classes of the macro language, on the comparison form of a character.
#pragma once

inline bool IsLetter(wchar_t c) { return c >= L'A' && c <= L'Z'; }
inline bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
// A name starts with a letter, "_", "?" or any character above U+00FF, and goes on with
// those and digits.
inline bool IsNameStart(wchar_t c) { return IsLetter(c) || c == L'_' || c == L'?' || c > 0xFF; }
inline bool IsNameChar(wchar_t c) { return IsNameStart(c) || IsDigit(c); }
