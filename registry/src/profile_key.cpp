// Profile keys: the user key and the machine key of one path, read in that order.
#include "registry/profile_key.h"

#include <new>
#include <string>

#include "codepage/cp932.h"

namespace {

// Pairs the user key and the machine key of one path and decides which of them serves each call.
// Queries try the user key and fall back to the machine key, and writes and deletes touch the user
// key alone. A call with a subkey opens a temporary pair through OnSubKey, runs on it and lets it
// close. Opening can also seed an empty user key from the machine key. Either handle of a pair may
// be null, and the raw helpers turn that into E_FAIL.
std::wstring NorvanePath(const wchar_t* sub) {
    std::wstring path(kNorvaneRoot, kNorvaneRoot + sizeof kNorvaneRoot - 1);
    if (sub) {
        path += L'\\';
        path += sub;
    }
    return path;
}

// Runs an operation on the key itself, or on its subkey opened for the one call.
template <class Operation>
HRESULT OnSubKey(const ProfileKey* key, const char* subkey, Operation operation) {
    if (!key) return E_FAIL;
    if (!subkey) return operation(*key);
    // This is null only when memory runs out. A subkey that exists in neither place still gives a
    // pair, with two null handles, and the operation then answers E_FAIL.
    ProfileKeyPtr sub = ProfileKeyOpenSubKey(key, subkey);
    if (!sub) return E_FAIL;
    return operation(*sub);
}

// User key first; the machine key when the user key did not give the value.
template <class Query>
HRESULT UserThenMachine(const ProfileKey& key, Query query) {
    // A missing user key is a null handle here; the query answers E_FAIL and the machine key gets
    // its turn.
    HRESULT result = query(key.user.get());
    // kRegMoreData stops the search because the user value exists and the size argument now holds
    // its need. Going on would return the machine value in its place. Other failures leave the
    // size argument as the caller set it, so the second query sees the true capacity.
    if (result == S_OK || result == kRegMoreData || !key.machine) return result;
    result = query(key.machine.get());
    return result == S_OK ? kRegFromMachine : result;
}

// There is no fallback for writes: without a user key the answer is E_FAIL, even when the machine
// key is open.
template <class Write>
HRESULT UserOnly(const ProfileKey& key, Write write) {
    return key.user ? write(key.user.get()) : E_FAIL;
}

}  // namespace

ProfileKeyPtr ProfileKeyOpen(const char* sub, DWORD flags) {
    // The temporary wide string lives until the call returns, so the pointer stays valid
    // throughout.
    return ProfileKeyOpenWide(sub ? WideFromCp932Lossy(sub).c_str() : nullptr, flags);
}

ProfileKeyPtr ProfileKeyOpenWide(const wchar_t* sub, DWORD flags) {
    ProfileKeyPtr key(new (std::nothrow) ProfileKey);
    if (!key) return key;
    key->flags = flags;
    const std::wstring path = NorvanePath(sub);
    key->user = OpenRegKeyWide(HKEY_CURRENT_USER, path.c_str(), flags & kProfileCreate);
    // The machine key is opened with flags 0 and so never created, whatever the caller asked for.
    if (!(flags & kProfileUserOnly)) key->machine = OpenRegKeyWide(HKEY_LOCAL_MACHINE, path.c_str(), 0);
    // One open side is enough. A caller that means to write must check user itself, as
    // ProfileKeyCopy does.
    if (!key->user && !key->machine) return nullptr;

    const DWORD seed = kProfileCreate | kProfileSeedFromMachine;
    DWORD subkeys = 0, values = 0;
    // Seeding needs both bits and a user key with no subkeys and no values, so settings already
    // present are not overwritten. If the user key did not open, the query fails on the null
    // handle and the copy is skipped.
    if ((flags & seed) == seed &&
        QueryRegKeyInfo(key->user.get(), &subkeys, nullptr, &values, nullptr, nullptr) == S_OK &&
        subkeys == 0 && values == 0) {
        // A user-only key opens the machine key for this copy alone. A failing copy leaves the
        // user key as far as it got: the key still opened.
        UniqueKey seedOnly;
        // Borrowed from whichever holder owns it; seedOnly closes its handle at the end of this
        // block.
        HKEY machine = key->machine.get();
        if (!machine) {
            seedOnly = OpenRegKeyWide(HKEY_LOCAL_MACHINE, path.c_str(), 0);
            machine = seedOnly.get();
        }
        if (machine) CopyRegTree(machine, key->user.get());
    }
    return key;
}

ProfileKeyPtr ProfileKeyOpenSubKey(const ProfileKey* key, const char* sub) {
    if (!key || !sub) return nullptr;
    ProfileKeyPtr subKey(new (std::nothrow) ProfileKey);
    if (!subKey) return subKey;
    subKey->flags = key->flags;
    // The flags carry over from the parent, so under a key opened with kProfileCreate the user
    // subkey is opened with that bit too, for queries as well as writes.
    if (key->user) subKey->user = OpenRegKey(key->user.get(), sub, key->flags & kProfileCreate);
    if (key->machine) subKey->machine = OpenRegKey(key->machine.get(), sub, 0);
    // Returned even when neither side opened, unlike ProfileKeyOpenWide; callers must allow for
    // two null handles.
    return subKey;
}

void ProfileKeyClose(ProfileKeyPtr& key) { key.reset(); }

HRESULT ProfileKeyQueryString(const ProfileKey* key, const char* subkey, const char* name,
                              char* buffer, DWORD* size) {
    return OnSubKey(key, subkey, [&](const ProfileKey& k) {
        return UserThenMachine(k, [&](HKEY h) { return QueryRegString(h, name, buffer, size); });
    });
}

HRESULT ProfileKeyQueryBinary(const ProfileKey* key, const char* subkey, const char* name,
                              void* buffer, DWORD* size) {
    return OnSubKey(key, subkey, [&](const ProfileKey& k) {
        return UserThenMachine(k, [&](HKEY h) { return QueryRegBinary(h, name, buffer, size); });
    });
}

HRESULT ProfileKeyQueryDword(const ProfileKey* key, const char* subkey, const char* name,
                             DWORD* value) {
    return OnSubKey(key, subkey, [&](const ProfileKey& k) {
        return UserThenMachine(k, [&](HKEY h) { return QueryRegDword(h, name, value); });
    });
}

HRESULT ProfileKeyQueryValue(const ProfileKey* key, const char* subkey, const char* name,
                             void* buffer, DWORD* size, DWORD* type) {
    return OnSubKey(key, subkey, [&](const ProfileKey& k) {
        return UserThenMachine(k,
                               [&](HKEY h) { return QueryRegValue(h, name, buffer, size, type); });
    });
}

HRESULT ProfileKeyQueryInfo(const ProfileKey* key, const char* subkey, DWORD* subkeys,
                            DWORD* maxSubkeyName, DWORD* values, DWORD* maxValueName,
                            DWORD* maxValueData) {
    return OnSubKey(key, subkey, [&](const ProfileKey& k) {
        auto info = [&](HKEY h) {
            return QueryRegKeyInfo(h, subkeys, maxSubkeyName, values, maxValueName, maxValueData);
        };
        HRESULT result = info(k.user.get());
        // An existing user key wins even when it is empty: its zero counts are returned and the
        // machine key's are not added. If the user query fails, the second query overwrites the
        // outputs.
        if (result == S_OK || !k.machine) return result;
        result = info(k.machine.get());
        return result == S_OK ? kRegFromMachine : result;
    });
}

namespace {

// The index belongs to a single key, so the two lists are not merged. With 3 user items, index 3
// gives kRegNoMoreItems and does not move on to the machine key. The machine key is listed only
// when the user key cannot be read, and its items come back as plain S_OK.
template <class Enumerate>
HRESULT EnumUserThenMachine(const ProfileKey* key, Enumerate enumerate) {
    if (!key) return E_FAIL;
    HRESULT result = enumerate(key->user.get());
    if (result == S_OK || result == kRegNoMoreItems || result == kRegMoreData || !key->machine)
        return result;
    return enumerate(key->machine.get());
}

}  // namespace

HRESULT ProfileKeyEnumKey(const ProfileKey* key, DWORD index, char* name, DWORD* size) {
    return EnumUserThenMachine(key, [&](HKEY h) { return EnumRegKey(h, index, name, size); });
}

HRESULT ProfileKeyEnumValue(const ProfileKey* key, DWORD index, char* name, DWORD* size) {
    return EnumUserThenMachine(key, [&](HKEY h) { return EnumRegValue(h, index, name, size); });
}

HRESULT ProfileKeySetString(const ProfileKey* key, const char* subkey, const char* name,
                            const char* text) {
    return OnSubKey(key, subkey, [&](const ProfileKey& k) {
        // SetRegString refuses a null text, so nothing is written in that case.
        return UserOnly(k, [&](HKEY h) { return SetRegString(h, name, text); });
    });
}

HRESULT ProfileKeySetBinary(const ProfileKey* key, const char* subkey, const char* name,
                            const void* bytes, DWORD length) {
    return OnSubKey(key, subkey, [&](const ProfileKey& k) {
        return UserOnly(k, [&](HKEY h) { return SetRegBinary(h, name, bytes, length); });
    });
}

HRESULT ProfileKeySetDword(const ProfileKey* key, const char* subkey, const char* name,
                           DWORD value) {
    return OnSubKey(key, subkey, [&](const ProfileKey& k) {
        return UserOnly(k, [&](HKEY h) { return SetRegDword(h, name, value); });
    });
}

HRESULT ProfileKeySetValue(const ProfileKey* key, const char* subkey, const char* name,
                           const void* bytes, DWORD length, DWORD type) {
    return OnSubKey(key, subkey, [&](const ProfileKey& k) {
        return UserOnly(k, [&](HKEY h) { return SetRegValue(h, name, bytes, length, type); });
    });
}

HRESULT ProfileKeyDeleteValue(const ProfileKey* key, const char* subkey, const char* name) {
    return OnSubKey(key, subkey, [&](const ProfileKey& k) {
        return UserOnly(k, [&](HKEY h) { return DeleteRegValue(h, name); });
    });
}

HRESULT ProfileKeyDeleteTree(const ProfileKey* key, const char* sub) {
    if (!key) return E_FAIL;
    // OnSubKey is not used because sub is the tree to remove, not the place to work in. Only the
    // user's copy goes; queries may then find the machine values again.
    return UserOnly(*key, [&](HKEY h) { return DeleteRegTree(h, sub); });
}

HRESULT ProfileKeySeedFromMachine(const ProfileKey* key) {
    if (!key || !key->user || !key->machine || !(key->flags & kProfileCreate)) return E_FAIL;
    // Unlike the seeding at open, this does not ask whether the user key is empty.
    return CopyRegTree(key->machine.get(), key->user.get());
}

HRESULT ProfileKeyCopy(const char* sourceSub, const char* targetSub, DWORD flags) {
    ProfileKeyPtr source =
        ProfileKeyOpen(sourceSub, flags & (kProfileUserOnly | kProfileSeedFromMachine));
    if (!source) return kRegSourceNotOpened;
    ProfileKeyPtr target = ProfileKeyOpen(targetSub, kProfileCreate | kProfileUserOnly);
    if (!target || !target->user) return E_FAIL;
    // The source opened, so at least one handle is set. Only one side is copied: with a user key
    // present, values held only by the machine key are left behind.
    HKEY from = source->user ? source->user.get() : source->machine.get();
    return CopyRegTree(from, target->user.get());
}
