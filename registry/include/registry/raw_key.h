// Raw helpers on open key handles: the lowest level of the registry layer.
//
// Key and value names, and the data of string values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ),
// are narrow code page 932 texts whatever the system's ANSI code page: they are converted to
// UTF-16 here and the wide registry functions do the work. A null value name is the key's
// default value. Sizes are in bytes; a size argument is "in and out" as with the narrow Windows
// functions (in: the buffer's size; out: the bytes given, or needed with kRegMoreData).
// A null key handle, or a missing required argument, gives E_FAIL.
#pragma once

#include <windows.h>

#include "registry/status.h"
#include "handles/owners.h"

// Flag of OpenRegKey: create the key when missing and open it with write access.
inline constexpr DWORD kRegOpenCreate = 0x01;

// Rights of a key opened for reading, and of one that may be created or written.
inline constexpr REGSAM kRegReadAccess = KEY_READ;
inline constexpr REGSAM kRegWriteAccess = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;

// Opens sub below parent: with kRegOpenCreate created (non-volatile) or opened for writing, else
// opened for reading. A null sub opens a new handle of the parent key itself. Empty on failure.
UniqueKey OpenRegKey(HKEY parent, const char* sub, DWORD flags);
// The same for a path already in UTF-16 (converted once, by whoever had it).
UniqueKey OpenRegKeyWide(HKEY parent, const wchar_t* sub, DWORD flags);
void CloseRegKey(UniqueKey& key);

// Read a value's data whatever its type; a null buffer asks for the size.
// QueryRegString always leaves the data NUL-terminated in the buffer: a value stored without its
// terminator gets one, counted in the size (so it may need one byte more than the stored data).
HRESULT QueryRegString(HKEY key, const char* name, char* buffer, DWORD* size);
HRESULT QueryRegBinary(HKEY key, const char* name, void* buffer, DWORD* size);
// At most 4 bytes (a shorter value fills the low bytes; the rest is left as it was).
HRESULT QueryRegDword(HKEY key, const char* name, DWORD* value);
HRESULT QueryRegValue(HKEY key, const char* name, void* buffer, DWORD* size, DWORD* type);

// REG_SZ with the terminating NUL counted.
HRESULT SetRegString(HKEY key, const char* name, const char* text);
HRESULT SetRegBinary(HKEY key, const char* name, const void* bytes, DWORD length);
HRESULT SetRegDword(HKEY key, const char* name, DWORD value);
HRESULT SetRegValue(HKEY key, const char* name, const void* bytes, DWORD length, DWORD type);

// A null name gives E_FAIL; a missing value kRegNotFound.
HRESULT DeleteRegValue(HKEY key, const char* name);

// One subkey or value name by index. In: the buffer's size in bytes; out: the name's length
// without its NUL, or (with kRegMoreData) the bytes needed with the NUL. kRegNoMoreItems ends.
HRESULT EnumRegKey(HKEY key, DWORD index, char* name, DWORD* size);
HRESULT EnumRegValue(HKEY key, DWORD index, char* name, DWORD* size);

// Counts and maxima of a key; each output may be null. Every maximum that is not 0 is given as
// 2 x maximum + 2: the bytes of a buffer that holds the longest name (or data) with a terminator.
HRESULT QueryRegKeyInfo(HKEY key, DWORD* subkeys, DWORD* maxSubkeyName, DWORD* values,
                        DWORD* maxValueName, DWORD* maxValueData);

// Deletes sub below parent with all its subkeys, depth first. A missing key gives kRegNotFound.
HRESULT DeleteRegTree(HKEY parent, const char* sub);
// Copies every value, then every subkey (recursively) of source into target.
HRESULT CopyRegTree(HKEY source, HKEY target);
// Copies every value of source into target.
HRESULT CopyRegValues(HKEY source, HKEY target);
