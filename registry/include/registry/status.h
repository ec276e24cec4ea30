// Status codes of the registry layer: COM-style 32-bit results, success when not negative.
// Every operation answers one of these; none raises or reports anything else.
#pragma once

#include <windows.h>

// Success, but the value (or key information) came from the machine key: the user key lacked it.
inline constexpr HRESULT kRegFromMachine = 0x20000001;
// Enumeration: no more items.
inline constexpr HRESULT kRegNoMoreItems = 0x20000002;
// The key or value to delete does not exist.
inline constexpr HRESULT kRegNotFound = 0x20000003;
// Copy of profile keys: the source key could not be opened.
inline constexpr HRESULT kRegSourceNotOpened = 0x20000004;
// The caller's buffer is too small; the size argument then holds the size needed.
inline constexpr HRESULT kRegMoreData = static_cast<HRESULT>(0x800700EA);

// The remaining codes are the system's own: E_FAIL (any other failure, a null key or a missing
// required argument), E_ACCESSDENIED, REGDB_E_READREGDB (value query), REGDB_E_WRITEREGDB (value
// write) and REGDB_E_INVALIDVALUE (a settings blob value that is not an associative array).
