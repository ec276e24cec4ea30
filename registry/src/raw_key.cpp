// Raw helpers on open key handles: names and string data in code page 932, wide calls below.
#include "registry/raw_key.h"

#include <cstring>
#include <string>
#include <vector>

#include "codepage/cp932.h"
#include "status_map.h"
#include "value_data.h"

using namespace regdetail;

// Wraps the Windows registry calls for one open handle, taking and giving code page 932 text while
// calling the wide functions. Queries run through QueryData and GiveData, writes through SetData,
// and enumerations through GiveName, so each group shares one set of size and error rules. System
// errors become the layer's status codes through MapStatus. Null keys are answered before the
// system is called.
UniqueKey OpenRegKey(HKEY parent, const char* sub, DWORD flags) {
    return OpenRegKeyWide(parent, sub ? WideFromCp932Lossy(sub).c_str() : nullptr, flags);
}

UniqueKey OpenRegKeyWide(HKEY parent, const wchar_t* sub, DWORD flags) {
    UniqueKey key;
    if (!parent) return key;
    // No sub path: a handle of the parent key itself, owned like any other.
    const wchar_t* path = sub ? sub : L"";
    LSTATUS status;
    // Creation asks for write access and opens the key if it already exists; without the flag, a
    // missing key is an error and the handle is for reading.
    if (flags & kRegOpenCreate)
        status = RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 kRegWriteAccess, nullptr, key.put(), nullptr);
    else
        status = RegOpenKeyExW(parent, path, 0, kRegReadAccess, key.put());
    // After a failure the handle slot holds nothing that may be closed, so it is dropped without
    // RegCloseKey.
    if (status != ERROR_SUCCESS) key.release();
    return key;
}

void CloseRegKey(UniqueKey& key) { key.reset(); }

namespace {

// Hands narrow data to the caller: a null buffer asks for the size, a small one gets the size.
HRESULT GiveData(const std::string& data, bool terminate, void* buffer, DWORD* size) {
    // String data may be stored without its terminator. "abc" stored as 3 bytes needs 4 here,
    // while "abc" stored with its zero also needs 4 and gets none added. Empty data becomes a
    // single zero.
    bool addNul = terminate && (data.empty() || data.back() != '\0');
    DWORD needed = static_cast<DWORD>(data.size() + (addNul ? 1 : 0));
    if (!buffer) {
        *size = needed;
        return S_OK;
    }
    // Nothing is copied when the buffer is short: the caller gets the full size and can call
    // again.
    if (*size < needed) {
        *size = needed;
        return kRegMoreData;
    }
    char* out = static_cast<char*>(buffer);
    if (!data.empty()) memcpy(out, data.data(), data.size());
    if (addNul) out[data.size()] = '\0';
    *size = needed;
    return S_OK;
}

HRESULT QueryData(HKEY key, const char* name, void* buffer, DWORD* size, DWORD* type,
                  bool terminate) {
    if (!key || !size) return E_FAIL;
    std::string data;
    DWORD valueType = REG_NONE;
    LSTATUS status = ReadValueNarrow(key, LossyWideName(name).get(), &valueType, data);
    // Returns before size or type is written, which lets ProfileKey queries repeat the call on the
    // machine key with the same arguments.
    if (status != ERROR_SUCCESS) return MapStatus(status, RegCall::Query);
    if (type) *type = valueType;
    return GiveData(data, terminate, buffer, size);
}

HRESULT SetData(HKEY key, const char* name, const void* bytes, DWORD length, DWORD type) {
    // A null pointer is accepted with length 0, which stores an empty value.
    if (!key || (!bytes && length)) return E_FAIL;
    return MapStatus(WriteValueNarrow(key, LossyWideName(name).get(), type, bytes, length),
                     RegCall::Write);
}

// One name by index into the caller's buffer, as the narrow enumerations give it.
HRESULT GiveName(LSTATUS status, const wchar_t* wide, DWORD length, char* buffer, DWORD* size) {
    if (status != ERROR_SUCCESS) return MapStatus(status, RegCall::Enumerate);
    std::string narrow = Cp932FromWideLossy(wide, length);
    // The size means different things on the two paths. For "Tools", a short or null buffer gets
    // 6, terminator included, and a success gets 5 without it. A null buffer answers kRegMoreData
    // here, where GiveData answers S_OK.
    if (!buffer || *size < narrow.size() + 1) {
        *size = static_cast<DWORD>(narrow.size() + 1);
        return kRegMoreData;
    }
    memcpy(buffer, narrow.c_str(), narrow.size() + 1);
    *size = static_cast<DWORD>(narrow.size());
    return S_OK;
}

}  // namespace

HRESULT QueryRegString(HKEY key, const char* name, char* buffer, DWORD* size) {
    return QueryData(key, name, buffer, size, nullptr, true);
}

HRESULT QueryRegBinary(HKEY key, const char* name, void* buffer, DWORD* size) {
    return QueryData(key, name, buffer, size, nullptr, false);
}

HRESULT QueryRegDword(HKEY key, const char* name, DWORD* value) {
    if (!value) return E_FAIL;
    DWORD size = sizeof(DWORD);
    // The size is local, so a value longer than four bytes gives kRegMoreData and leaves the
    // caller's value unchanged.
    return QueryData(key, name, value, &size, nullptr, false);
}

HRESULT QueryRegValue(HKEY key, const char* name, void* buffer, DWORD* size, DWORD* type) {
    return QueryData(key, name, buffer, size, type, false);
}

HRESULT SetRegString(HKEY key, const char* name, const char* text) {
    if (!text) return E_FAIL;
    // The terminator is stored too: "abc" is written as 4 bytes.
    return SetData(key, name, text, static_cast<DWORD>(strlen(text) + 1), REG_SZ);
}

HRESULT SetRegBinary(HKEY key, const char* name, const void* bytes, DWORD length) {
    return SetData(key, name, bytes, length, REG_BINARY);
}

HRESULT SetRegDword(HKEY key, const char* name, DWORD value) {
    return SetData(key, name, &value, sizeof value, REG_DWORD);
}

HRESULT SetRegValue(HKEY key, const char* name, const void* bytes, DWORD length, DWORD type) {
    return SetData(key, name, bytes, length, type);
}

HRESULT DeleteRegValue(HKEY key, const char* name) {
    // A null name is refused here; to RegDeleteValueW it would mean the key's default value.
    if (!key || !name) return E_FAIL;
    return MapStatus(RegDeleteValueW(key, LossyWideName(name).get()), RegCall::Delete);
}

HRESULT EnumRegKey(HKEY key, DWORD index, char* name, DWORD* size) {
    if (!key || !size) return E_FAIL;
    // Leaves an empty string for callers that read the name after a failure. A size of 0 means
    // there is no byte to write.
    if (name && *size) name[0] = '\0';
    wchar_t wide[256];  // the longest key name is 255 units
    // Goes in as the capacity with the terminator and comes back as the length without it, which
    // is what GiveName expects.
    DWORD length = ARRAYSIZE(wide);
    LSTATUS status = RegEnumKeyExW(key, index, wide, &length, nullptr, nullptr, nullptr, nullptr);
    return GiveName(status, wide, length, name, size);
}

HRESULT EnumRegValue(HKEY key, DWORD index, char* name, DWORD* size) {
    if (!key || !size) return E_FAIL;
    if (name && *size) name[0] = '\0';
    // The buffer takes 32768 bytes, so it is kept on the heap.
    std::vector<wchar_t> wide(16384);  // the longest value name is 16383 units
    DWORD length = static_cast<DWORD>(wide.size());
    LSTATUS status =
        RegEnumValueW(key, index, wide.data(), &length, nullptr, nullptr, nullptr, nullptr);
    return GiveName(status, wide.data(), length, name, size);
}

HRESULT QueryRegKeyInfo(HKEY key, DWORD* subkeys, DWORD* maxSubkeyName, DWORD* values,
                        DWORD* maxValueName, DWORD* maxValueData) {
    // The order here must match counts and isMaximum below, since one index runs through all
    // three.
    DWORD* outputs[] = {subkeys, maxSubkeyName, values, maxValueName, maxValueData};
    // Cleared before the key is checked, so the outputs are 0 after each failure.
    for (DWORD* out : outputs)
        if (out) *out = 0;
    if (!key) return E_FAIL;
    DWORD counts[5] = {};
    LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &counts[0], &counts[1],
                                      nullptr, &counts[2], &counts[3], &counts[4], nullptr, nullptr);
    if (status != ERROR_SUCCESS) return MapStatus(status, RegCall::Info);
    // Maxima in units become buffer sizes in bytes with room for the terminator.
    const bool isMaximum[5] = {false, true, false, true, true};
    for (int i = 0; i < 5; ++i) {
        DWORD value = counts[i];
        // A unit can take two bytes in code page 932. A longest name of 10 units gives 22, enough
        // for 20 bytes and a terminator. A maximum of 0 stays 0.
        if (isMaximum[i] && value) value = 2 * value + 2;
        if (outputs[i]) *outputs[i] = value;
    }
    return S_OK;
}
