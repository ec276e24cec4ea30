// Registry-tree files: one key with all its values and subkeys, as a flat run of little-endian
// 32-bit tokens, counts and lengths with raw bytes between them (no terminators, no padding).
//
//   key record: 1, 6, name length, name; 4, values (7, type, name length, name, data length,
//               data) ..., 5; 2, subkey count, subkey records ...; 3
//   file:       the top key's record with an empty name, then 8 when the top key has subkeys
//
// Names and string data are code page 932 bytes, whatever the system's ANSI code page.
// The caller opens and closes the file; both functions work from its current position.
#pragma once

#include <windows.h>

#include "registry/status.h"

enum RegTreeToken : DWORD {
    kTreeKey = 1,
    kTreeSubkeys = 2,
    kTreeKeyEnd = 3,
    kTreeValues = 4,
    kTreeValuesEnd = 5,
    kTreeKeyName = 6,
    kTreeValue = 7,
    kTreeFileEnd = 8,
};

// Deepest nesting of key records that a load accepts (the registry's own depth limit).
inline constexpr int kRegTreeMaxDepth = 512;

// Writes the record of key under name (null: the top key, followed by the end token). A subkey
// whose code page 932 name holds a "\" (a yen sign U+00A5 converts to one) is left out: a load
// would take the name for a path and refuse the file.
// E_FAIL when a registry read fails or the file cannot be written; the tokens written before
// a failure stay in the file.
HRESULT SaveRegTree(HANDLE file, HKEY key, const char* name);

// Reads one key record and creates its contents below key (an empty record name: in key itself).
// Unknown tokens inside a values block are skipped; a value that the registry refuses is
// skipped. A malformed or short file (a token or length that the file cannot give, a length
// larger than the bytes left, records nested deeper than kRegTreeMaxDepth, a subkey name holding
// a backslash) gives E_FAIL, and then the load is undone: the keys it created are deleted and
// the values it set in keys that existed before get their former data back (or are deleted when
// they did not exist), so that the registry is as it was before the call. The file position is
// left just after the bytes the load read; a trailing end token is not read.
HRESULT LoadRegTree(HANDLE file, HKEY key);
