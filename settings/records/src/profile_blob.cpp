// Settings blobs through profile keys: the value stream's bytes in one REG_BINARY value.
#include "settings/profile_blob.h"

#include <vector>

#include "codepage/cp932.h"
#include "runtime/value_stream.h"

namespace {

constexpr int kBlobFailed = 5;

}  // namespace

HRESULT ReadBlob(ProfileKeyWrapper& key, const char* subkey, const char* name, ValueCell* cell) {
    if (!cell) return E_FAIL;
    if (!name) name = kSettingsBlobName;
    DWORD size = 0;
    // The first query passes no buffer and only learns the size; the second fetches the bytes and
    // may update size, which is then what the deserializer gets.
    HRESULT result = key.QueryBinary(subkey, name, nullptr, &size);
    if (result < 0) return result;
    std::vector<uint8_t> data(size);
    result = key.QueryBinary(subkey, name, data.data(), &size);
    if (result < 0) return result;
    DeserializeValue(cell, data.data(), size);
    return S_OK;
}

HRESULT WriteBlob(ProfileKeyWrapper& key, const char* subkey, const char* name,
                  const ValueCell* cell) {
    // The type is checked before serializing, so a wrong cell never replaces a stored blob.
    if (!cell || cell->type() != kTypeAssocArray) return REGDB_E_INVALIDVALUE;
    // Without a buffer SerializeValue only reports the size needed; the second call fills a buffer
    // of exactly that size.
    uint32_t size = SerializeValue(nullptr, cell, 0);
    std::vector<uint8_t> data(size);
    SerializeValue(data.data(), cell, size);
    return key.SetBinary(subkey, name ? name : kSettingsBlobName, data.data(), size);
}

// The narrow paths convert once, here; the wide ones go to the key as they are.
int ReadProfileBlob(const char* sub, bool userOnly, ValueCell* cell) {
    // The temporary wide string lives until the whole call expression ends, so its c_str() stays
    // valid throughout the read.
    return ReadProfileBlobWide(sub ? WideFromCp932Lossy(sub).c_str() : nullptr, userOnly, cell);
}

int ReadProfileBlobWide(const wchar_t* sub, bool userOnly, ValueCell* cell) {
    ProfileKeyWrapper key;
    if (key.OpenWide(sub, userOnly ? kProfileUserOnly : 0) != S_OK) return kBlobFailed;
    // The null subkey and name select the default value name in the opened key itself. Every
    // negative status becomes 5, so callers cannot tell a missing blob from a failed read.
    return ReadBlob(key, nullptr, nullptr, cell) < 0 ? kBlobFailed : 0;
}

int WriteProfileBlob(const char* sub, bool userOnly, const ValueCell* cell) {
    return WriteProfileBlobWide(sub ? WideFromCp932Lossy(sub).c_str() : nullptr, userOnly, cell);
}

int WriteProfileBlobWide(const wchar_t* sub, bool userOnly, const ValueCell* cell) {
    ProfileKeyWrapper key;
    DWORD flags = kProfileCreate | kProfileSeedFromMachine | (userOnly ? kProfileUserOnly : 0);
    if (key.OpenWide(sub, flags) != S_OK) return kBlobFailed;
    return WriteBlob(key, nullptr, nullptr, cell) < 0 ? kBlobFailed : 0;
}
