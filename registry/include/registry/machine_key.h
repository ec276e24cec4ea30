// Machine-only keys: read-only access to keys that only HKEY_LOCAL_MACHINE holds, below
// "SOFTWARE\Norvane". Paths, names and string data are code page 932 texts (see raw_key.h).
//
// Reading one string value, e.g. a setup folder:
//
//     UniqueKey key = MachineKeyOpen("Common\\Setup\\Folder");
//     char path[MAX_PATH];
//     DWORD size = sizeof path;
//     HRESULT hr = MachineKeyQueryString(key.get(), nullptr, "Program", path, &size);
//     // hr: 0 with path NUL-terminated and size its bytes with the NUL; kRegMoreData with size
//     // the bytes needed; REGDB_E_READREGDB for a missing value; E_FAIL when the key did not open.
//
// or, holding the key in an object, MachineKeyWrapper (Open, then QueryString).
#pragma once

#include <windows.h>

#include "registry/raw_key.h"
#include "registry/status.h"
#include "handles/owners.h"

// Opens "SOFTWARE\Norvane\" + sub (or "SOFTWARE\Norvane" for a null sub) in HKEY_LOCAL_MACHINE
// for reading; empty on failure.
UniqueKey MachineKeyOpen(const char* sub);
// A subkey of an open machine key, for reading; both arguments required, else empty.
UniqueKey MachineKeyOpenSubKey(HKEY key, const char* sub);
void MachineKeyClose(UniqueKey& key);

// Each with an optional subkey, opened and closed around the call; then the raw helper of the
// same kind (QueryRegString and the others: see raw_key.h for the size rules).
HRESULT MachineKeyQueryString(HKEY key, const char* subkey, const char* name, char* buffer,
                              DWORD* size);
HRESULT MachineKeyQueryBinary(HKEY key, const char* subkey, const char* name, void* buffer,
                              DWORD* size);
HRESULT MachineKeyQueryDword(HKEY key, const char* subkey, const char* name, DWORD* value);
HRESULT MachineKeyQueryValue(HKEY key, const char* subkey, const char* name, void* buffer,
                             DWORD* size, DWORD* type);
HRESULT MachineKeyQueryInfo(HKEY key, const char* subkey, DWORD* subkeys, DWORD* maxSubkeyName,
                            DWORD* values, DWORD* maxValueName, DWORD* maxValueData);
HRESULT MachineKeyEnumKey(HKEY key, DWORD index, char* name, DWORD* size);
HRESULT MachineKeyEnumValue(HKEY key, DWORD index, char* name, DWORD* size);

// Owns at most one machine key; opening again closes the one it holds.
class MachineKeyWrapper {
public:
    MachineKeyWrapper() = default;
    virtual ~MachineKeyWrapper();
    MachineKeyWrapper(const MachineKeyWrapper&) = delete;
    MachineKeyWrapper& operator=(const MachineKeyWrapper&) = delete;

    // 0 or E_FAIL.
    HRESULT Open(const char* sub);
    void Close();
    HKEY Key() const { return key_.get(); }

    HRESULT QueryString(const char* subkey, const char* name, char* buffer, DWORD* size);
    HRESULT QueryBinary(const char* subkey, const char* name, void* buffer, DWORD* size);
    HRESULT QueryDword(const char* subkey, const char* name, DWORD* value);
    HRESULT EnumKey(DWORD index, char* name, DWORD* size);
    HRESULT EnumValue(DWORD index, char* name, DWORD* size);
    // As ProfileKeyWrapper::QueryStringWide (profile_key.h).
    HRESULT QueryStringWide(const wchar_t* subkey, const wchar_t* name, wchar_t* buffer,
                            DWORD* count);

private:
    UniqueKey key_;
};
