// Delete and copy of whole subtrees. Names stay UTF-16 from enumeration to the copy, so a tree
// copies exactly even where its names hold characters that code page 932 lacks.
#include <new>
#include <string>
#include <vector>

#include "codepage/cp932.h"
#include "reg_tree.h"
#include "registry/raw_key.h"
#include "status_map.h"
#include "value_data.h"

namespace regdetail {

namespace {

HRESULT CopyValues(HKEY source, const KeyInfo& info, HKEY target) {
    return ForEachValue(source, info, [&](const wchar_t* name, DWORD, DWORD type, const BYTE* data,
                                    DWORD size) {
        return RegSetValueExW(target, name, 0, type, data, size) == ERROR_SUCCESS ? S_OK : E_FAIL;
    });
}

}  // namespace

HRESULT DeleteTreeWide(HKEY parent, const wchar_t* sub) {
    if (!parent || !sub) return E_FAIL;
    {
        UniqueKey key;
        LSTATUS status = RegOpenKeyExW(parent, sub, 0, kRegWriteAccess, key.put());
        if (status != ERROR_SUCCESS) {
            key.release();
            return MapStatus(status, RegCall::Delete);
        }
        // All names first: deleting while enumerating would shift the indices.
        std::vector<std::wstring> names;
        status = ReadSubkeyNames(key.get(), names);
        if (status != ERROR_SUCCESS) return MapStatus(status, RegCall::Info);
        // A subkey that will not go makes the key's own deletion fail below.
        for (const std::wstring& name : names) DeleteTreeWide(key.get(), name.c_str());
    }
    return MapStatus(RegDeleteKeyW(parent, sub), RegCall::Delete);
}

HRESULT CopyValuesWide(HKEY source, HKEY target) {
    if (!source || !target) return E_FAIL;
    KeyInfo info;
    if (QueryKeyInfo(source, info) != ERROR_SUCCESS) return E_FAIL;
    return CopyValues(source, info, target);
}

HRESULT CopyTreeWide(HKEY source, HKEY target) {
    if (!source || !target) return E_FAIL;
    // One look at the source key serves both the values and the subkeys.
    KeyInfo info;
    if (QueryKeyInfo(source, info) != ERROR_SUCCESS) return E_FAIL;
    HRESULT result = CopyValues(source, info, target);
    if (result != S_OK) return result;
    std::vector<std::wstring> names;
    if (ReadSubkeyNames(source, info, names) != ERROR_SUCCESS) return E_FAIL;
    for (const std::wstring& name : names) {
        UniqueKey from, to;
        if (RegOpenKeyExW(source, name.c_str(), 0, kRegReadAccess, from.put()) != ERROR_SUCCESS) {
            from.release();
            return E_FAIL;
        }
        if (RegCreateKeyExW(target, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            kRegWriteAccess, nullptr, to.put(), nullptr) != ERROR_SUCCESS) {
            to.release();
            return E_FAIL;
        }
        result = CopyTreeWide(from.get(), to.get());
        if (result != S_OK) return result;
    }
    return S_OK;
}

}  // namespace regdetail

namespace {

// No exception leaves the layer: a name list that cannot be had is a failed operation.
template <class Operation>
HRESULT Guarded(Operation operation) {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }
}

}  // namespace

HRESULT DeleteRegTree(HKEY parent, const char* sub) {
    if (!parent || !sub) return E_FAIL;
    return Guarded([&] { return regdetail::DeleteTreeWide(parent, WideFromCp932Lossy(sub).c_str()); });
}

HRESULT CopyRegTree(HKEY source, HKEY target) {
    return Guarded([&] { return regdetail::CopyTreeWide(source, target); });
}

HRESULT CopyRegValues(HKEY source, HKEY target) {
    return Guarded([&] { return regdetail::CopyValuesWide(source, target); });
}
