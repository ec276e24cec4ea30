// Settings blobs through profile keys: the value stream's bytes in one REG_BINARY value.
#include "settings/profile_blob.h"

#include <vector>

#include "cp932_text.h"
#include "runtime/value_stream.h"

namespace {

constexpr int kBlobFailed = 5;

}  // namespace

HRESULT ReadBlob(ProfileKeyWrapper& key, const char* subkey, const char* name, ValueCell* cell) {
    if (!cell) return E_FAIL;
    if (!name) name = kSettingsBlobName;
    DWORD size = 0;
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
    if (!cell || cell->type() != kTypeAssocArray) return REGDB_E_INVALIDVALUE;
    uint32_t size = SerializeValue(nullptr, cell, 0);
    std::vector<uint8_t> data(size);
    SerializeValue(data.data(), cell, size);
    return key.SetBinary(subkey, name ? name : kSettingsBlobName, data.data(), size);
}

int ReadProfileBlob(const char* sub, bool userOnly, ValueCell* cell) {
    ProfileKeyWrapper key;
    if (key.Open(sub, userOnly ? kProfileUserOnly : 0) != S_OK) return kBlobFailed;
    return ReadBlob(key, nullptr, nullptr, cell) < 0 ? kBlobFailed : 0;
}

int ReadProfileBlobWide(const wchar_t* sub, bool userOnly, ValueCell* cell) {
    return ReadProfileBlob(sub ? NarrowTo932(sub).c_str() : nullptr, userOnly, cell);
}

int WriteProfileBlob(const char* sub, bool userOnly, const ValueCell* cell) {
    ProfileKeyWrapper key;
    DWORD flags = kProfileCreate | kProfileSeedFromMachine | (userOnly ? kProfileUserOnly : 0);
    if (key.Open(sub, flags) != S_OK) return kBlobFailed;
    return WriteBlob(key, nullptr, nullptr, cell) < 0 ? kBlobFailed : 0;
}

int WriteProfileBlobWide(const wchar_t* sub, bool userOnly, const ValueCell* cell) {
    return WriteProfileBlob(sub ? NarrowTo932(sub).c_str() : nullptr, userOnly, cell);
}
