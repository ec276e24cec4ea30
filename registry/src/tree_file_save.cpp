// SaveRegTree: a key's values and subkeys, depth first, in enumeration order.
#include <new>
#include <string>
#include <vector>

#include "string_data.h"
#include "registry/raw_key.h"
#include "registry/tree_file.h"
#include "tree_file_io.h"
#include "value_data.h"

namespace regdetail {

namespace {

// The values block; info gets the key's counts, which the subkeys use next.
HRESULT SaveRegValues(TreeWriter& writer, HKEY key, KeyInfo& info) {
    writer.WriteTreeToken(kTreeValues);
    if (QueryKeyInfo(key, info) != ERROR_SUCCESS) return E_FAIL;
    HRESULT result = ForEachValue(key, info, [&](const wchar_t* name, DWORD nameLength, DWORD type,
                                           const BYTE* data, DWORD size) {
        // In the file as the narrow functions give them: code page 932 names and texts.
        std::string narrowData = IsStringType(type)
                                     ? StringDataToNarrow(data, size)
                                     : std::string(reinterpret_cast<const char*>(data), size);
        writer.WriteTreeValue(type, Cp932FromWideLossy(name, nameLength), narrowData);
        return S_OK;
    });
    if (result != S_OK) return result;
    writer.WriteTreeToken(kTreeValuesEnd);
    return S_OK;
}

HRESULT SaveKey(TreeWriter& writer, HKEY key, const char* name) {
    writer.WriteTreeToken(kTreeKey);
    writer.WriteTreeKeyName(name ? name : "");
    if (!key) return E_FAIL;
    KeyInfo info;
    HRESULT result = SaveRegValues(writer, key, info);
    if (result != S_OK) return result;

    std::vector<std::wstring> names;
    if (ReadSubkeyNames(key, info, names) != ERROR_SUCCESS) return E_FAIL;
    // A name whose code page 932 form reads back with a "\" (the yen sign U+00A5 becomes one)
    // would come back as a path, which a load refuses together with the whole file: such a key
    // is left out, so that the rest of the tree can be restored.
    struct Subkey {
        const std::wstring* wide;
        std::string narrow;
    };
    std::vector<Subkey> subkeys;
    for (const std::wstring& name : names) {
        std::string narrow = Cp932FromWideLossy(name.data(), name.size());
        if (WideFromCp932Lossy(narrow).find(L'\\') == std::wstring::npos)
            subkeys.push_back({&name, std::move(narrow)});
    }
    writer.WriteTreeToken(kTreeSubkeys);
    writer.WriteTreeToken(static_cast<DWORD>(subkeys.size()));
    if (subkeys.empty()) {
        // No end-of-file token after a key without subkeys, even the top key.
        writer.WriteTreeToken(kTreeKeyEnd);
        return S_OK;
    }
    for (const Subkey& subkey : subkeys) {
        UniqueKey child;
        if (RegOpenKeyExW(key, subkey.wide->c_str(), 0, kRegReadAccess, child.put()) != ERROR_SUCCESS) {
            child.release();
            return E_FAIL;
        }
        result = SaveKey(writer, child.get(), subkey.narrow.c_str());
        if (result != S_OK) return result;
    }
    writer.WriteTreeToken(kTreeKeyEnd);
    if (!name) writer.WriteTreeToken(kTreeFileEnd);
    return S_OK;
}

}  // namespace

}  // namespace regdetail

HRESULT SaveRegTree(HANDLE file, HKEY key, const char* name) {
    regdetail::TreeWriter writer(file);
    HRESULT result;
    try {
        result = regdetail::SaveKey(writer, key, name);
    } catch (const std::bad_alloc&) {
        result = E_FAIL;
    }
    // A file that could not take the bytes is a failed save, not a short one reported as done.
    if (!writer.Flush() && result == S_OK) result = E_FAIL;
    return result;
}
