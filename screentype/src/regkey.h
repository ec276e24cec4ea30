// An owned registry key: closed when the owner goes.
#pragma once

#include <windows.h>

namespace pelmbc {

class RegKey {
public:
    RegKey() = default;
    ~RegKey() { Close(); }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // Opens an existing key for reading values.
    bool OpenForQuery(HKEY root, const wchar_t* path) {
        Close();
        return RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE, &m_key) == ERROR_SUCCESS;
    }
    // Opens or creates a key with full access, kept across restarts.
    bool Create(HKEY root, const wchar_t* path) {
        Close();
        return RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &m_key,
                               nullptr) == ERROR_SUCCESS;
    }
    HKEY get() const { return m_key; }

private:
    void Close() {
        if (m_key) RegCloseKey(m_key);
        m_key = nullptr;
    }
    HKEY m_key = nullptr;
};

}  // namespace pelmbc
