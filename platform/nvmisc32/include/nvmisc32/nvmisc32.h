// nvmisc32.dll: the maker's string and file helpers, in the system's ANSI code page. Entries
// by ordinal only; the names are this header's, bound by the import library.
#pragma once

#include <windows.h>

extern "C" {
// 16: narrow text (length in bytes, -1 for a terminated text) to UTF-16 in dst (capacity in
// units, the terminator included); answers the units written with the terminator, 0 when the
// text does not convert or does not fit. flags: 0.
int NvMiscNarrowToWide(const char* src, int length, wchar_t* dst, int capacity, int flags);
// 355: creates every missing folder of the path; 0 when the folder exists afterwards, else the
// system error.
DWORD NvMiscCreateFolderPath(const char* path);
}
