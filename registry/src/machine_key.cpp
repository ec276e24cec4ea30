// Machine-only keys: read-only, below "SOFTWARE\Norvane" of HKEY_LOCAL_MACHINE.
#include "registry/machine_key.h"

#include <string>

#include "registry/profile_key.h"

// Opens keys below the product root of the local machine hive and reads from them, with no call
// that writes. Queries take an optional subkey, which OnSubKey opens for that call and closes
// again, and then pass to the raw helpers. Enumerations go to the raw helpers directly. A null sub
// opens the root itself.
UniqueKey MachineKeyOpen(const char* sub) {
    std::string path = kNorvaneRoot;
    if (sub) {
        path += '\\';
        path += sub;
    }
    return OpenRegKey(HKEY_LOCAL_MACHINE, path.c_str(), 0);
}

UniqueKey MachineKeyOpenSubKey(HKEY key, const char* sub) {
    if (!key || !sub) return UniqueKey();
    // Flags of 0 ask for an existing key with read access.
    return OpenRegKey(key, sub, 0);
}

void MachineKeyClose(UniqueKey& key) { key.reset(); }

namespace {

// The key itself, or its subkey opened for the one call (a subkey that will not open is a null
// handle, which the raw helpers answer with E_FAIL).
template <class Operation>
HRESULT OnSubKey(HKEY key, const char* subkey, Operation operation) {
    // Answered before the operation runs, so with a null key the caller's output arguments stay
    // untouched.
    if (!key) return E_FAIL;
    if (!subkey) return operation(key);
    // The subkey handle closes when this function returns, after the operation has finished with
    // it.
    UniqueKey sub = MachineKeyOpenSubKey(key, subkey);
    return operation(sub.get());
}

}  // namespace

HRESULT MachineKeyQueryString(HKEY key, const char* subkey, const char* name, char* buffer,
                              DWORD* size) {
    return OnSubKey(key, subkey, [&](HKEY h) { return QueryRegString(h, name, buffer, size); });
}

HRESULT MachineKeyQueryBinary(HKEY key, const char* subkey, const char* name, void* buffer,
                              DWORD* size) {
    return OnSubKey(key, subkey, [&](HKEY h) { return QueryRegBinary(h, name, buffer, size); });
}

HRESULT MachineKeyQueryDword(HKEY key, const char* subkey, const char* name, DWORD* value) {
    return OnSubKey(key, subkey, [&](HKEY h) { return QueryRegDword(h, name, value); });
}

HRESULT MachineKeyQueryValue(HKEY key, const char* subkey, const char* name, void* buffer,
                             DWORD* size, DWORD* type) {
    return OnSubKey(key, subkey,
                    [&](HKEY h) { return QueryRegValue(h, name, buffer, size, type); });
}

HRESULT MachineKeyQueryInfo(HKEY key, const char* subkey, DWORD* subkeys, DWORD* maxSubkeyName,
                            DWORD* values, DWORD* maxValueName, DWORD* maxValueData) {
    return OnSubKey(key, subkey, [&](HKEY h) {
        // For a subkey that will not open, QueryRegKeyInfo still sets the outputs to 0 before it
        // answers E_FAIL.
        return QueryRegKeyInfo(h, subkeys, maxSubkeyName, values, maxValueName, maxValueData);
    });
}

HRESULT MachineKeyEnumKey(HKEY key, DWORD index, char* name, DWORD* size) {
    // No check is needed here: EnumRegKey answers a null key with E_FAIL.
    return EnumRegKey(key, index, name, size);
}

HRESULT MachineKeyEnumValue(HKEY key, DWORD index, char* name, DWORD* size) {
    return EnumRegValue(key, index, name, size);
}
