// The registry helper of the settings layer and the deletion of whole key trees.
#include <cstring>
#include <string>
#include <vector>

#include "preview/settings_file.h"

namespace preview {

// Wraps one registry key handle for reading, writing and listing, and deletes whole key trees with
// its help. Open comes first: for writing it creates a missing key, for reading it does not, and
// the writers refuse a key that was opened for reading. Without an open key the readers fall back
// and the listing functions return false. DeleteKeyTree opens each key only to list its children
// and to reach them.
LONG RegistryKey::Open(HKEY root, const char* path, bool write) {
    Close();
    write_ = write;
    if (write)
        return RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, nullptr, key_.put(), nullptr);
    return RegOpenKeyExA(root, path, 0, KEY_READ, key_.put());
}

void RegistryKey::Close() { key_.reset(); }

BOOL RegistryKey::ReadText(const char* name, char* out, DWORD size, const char* fallback) const {
    if (!out || size == 0) return FALSE;
    out[0] = '\0';
    DWORD type = REG_NONE;
    // One byte is kept back for the terminator, which a stored text may lack.
    DWORD length = size - 1;
    const LONG rc = key_ ? RegQueryValueExA(key_.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(out), &length)
                         : ERROR_INVALID_HANDLE;
    if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        // The reported length includes a terminator only if one was stored: "abc" gives 4 with it
        // and 3 without, and either way the text ends correctly.
        out[length < size ? length : size - 1] = '\0';
        return TRUE;
    }
    out[0] = '\0';
    // A text too long for the buffer is a failure, not a missing value, so the fallback does not
    // replace it. A missing value or another type does get the fallback, or an empty text, and
    // TRUE.
    if (rc == ERROR_MORE_DATA) return FALSE;
    if (fallback) {
        if (std::strlen(fallback) >= size) return FALSE;
        std::strcpy(out, fallback);
    }
    return TRUE;
}

LONG RegistryKey::WriteText(const char* name, const char* text) {
    if (!key_ || !write_) return ERROR_ACCESS_DENIED;
    return RegSetValueExA(key_.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1));
}

DWORD RegistryKey::ReadNumber(const char* name, DWORD fallback) const {
    DWORD value = 0, type = REG_NONE, length = sizeof value;
    // Type and length are both checked, so four bytes stored as another type are not taken for a
    // number.
    if (key_ && RegQueryValueExA(key_.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &length) ==
                    ERROR_SUCCESS &&
        type == REG_DWORD && length == sizeof value)
        return value;
    return fallback;
}

LONG RegistryKey::WriteNumber(const char* name, DWORD value) {
    if (!key_ || !write_) return ERROR_ACCESS_DENIED;
    return RegSetValueExA(key_.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

BOOL RegistryKey::EnumKey(DWORD index, char out[257]) const {
    // Key names have at most 255 characters, so name and terminator fit. The call overwrites the
    // length, which is why it is set anew each time.
    DWORD length = 257;
    return key_ && RegEnumKeyExA(key_.get(), index, out, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

BOOL RegistryKey::EnumValue(DWORD index, char out[257]) const {
    DWORD length = 257;
    return key_ && RegEnumValueA(key_.get(), index, out, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

LONG RegistryKey::DeleteValue(const char* name) {
    return key_ ? RegDeleteValueA(key_.get(), name) : ERROR_INVALID_HANDLE;
}

DWORD RegistryKey::ValueType(const char* name) const {
    DWORD type = REG_NONE;
    if (!key_ || RegQueryValueExA(key_.get(), name, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) return REG_NONE;
    return type;
}

int DeleteKeyTree(HKEY parent, const char* name) {
    // The system refuses to delete a key that has subkeys, so this succeeds at once only for a
    // leaf.
    if (RegDeleteKeyA(parent, name) == ERROR_SUCCESS) return 1;
    RegistryKey key;
    if (key.Open(parent, name, false) != ERROR_SUCCESS) return 0;
    std::vector<std::string> subkeys;
    char subkey[257];
    // All names are collected before the first deletion, because deleting while listing would
    // shift the indexes and skip keys.
    for (DWORD i = 0; key.EnumKey(i, subkey); ++i) subkeys.emplace_back(subkey);
    // Each level is reached from the key above it, so that no path grows with the depth of
    // the tree (a path of long names soon passes what the key functions take).
    for (const std::string& child : subkeys) DeleteKeyTree(key.get(), child.c_str());
    key.Close();
    // A child that could not be deleted makes this call fail, so the children's results need no
    // check of their own.
    return RegDeleteKeyA(parent, name) == ERROR_SUCCESS ? 1 : 0;
}

}  // namespace preview
