// Profile keys: one path below "SOFTWARE\Norvane" in the user hive and in the machine hive.
// Reads ask the user key first and the machine key second (a machine answer is kRegFromMachine);
// writes, deletions and tree deletions go to the user key only.
//
// Paths, names and string data are narrow code page 932 texts (see raw_key.h). A subkey argument
// that is not null is opened below both keys (ProfileKeyOpenSubKey) around the one call.
#pragma once

#include <windows.h>

#include <memory>

#include "registry/raw_key.h"
#include "registry/status.h"
#include "handles/owners.h"

// The fixed root of every profile key and machine key, in both hives.
inline constexpr char kNorvaneRoot[] = "SOFTWARE\\Norvane";

// Flags of a profile key.
inline constexpr DWORD kProfileCreate = 0x01;          // create the user key (write access)
inline constexpr DWORD kProfileUserOnly = 0x10;        // never open the machine key
inline constexpr DWORD kProfileSeedFromMachine = 0x20; // with kProfileCreate: fill an empty user
                                                       // key from the machine key on opening

struct ProfileKey {
    UniqueKey machine;  // empty when not opened
    UniqueKey user;     // empty when not opened
    DWORD flags = 0;
};
using ProfileKeyPtr = std::unique_ptr<ProfileKey>;

// sub: a path below "SOFTWARE\Norvane" (null: that key itself). Null when neither key opened.
ProfileKeyPtr ProfileKeyOpen(const char* sub, DWORD flags);
// The same for a path already in UTF-16.
ProfileKeyPtr ProfileKeyOpenWide(const wchar_t* sub, DWORD flags);
// The same flags, the subkey of each open key; given even when neither subkey opened.
// Null only for a null argument or when memory runs out.
ProfileKeyPtr ProfileKeyOpenSubKey(const ProfileKey* key, const char* sub);
// Closes both handles and frees the record; null is ignored.
void ProfileKeyClose(ProfileKeyPtr& key);

// User key first; when that gives anything but 0 or kRegMoreData and a machine key is open, the
// machine key, whose success is kRegFromMachine.
HRESULT ProfileKeyQueryString(const ProfileKey* key, const char* subkey, const char* name,
                              char* buffer, DWORD* size);
HRESULT ProfileKeyQueryBinary(const ProfileKey* key, const char* subkey, const char* name,
                              void* buffer, DWORD* size);
HRESULT ProfileKeyQueryDword(const ProfileKey* key, const char* subkey, const char* name,
                             DWORD* value);
HRESULT ProfileKeyQueryValue(const ProfileKey* key, const char* subkey, const char* name,
                             void* buffer, DWORD* size, DWORD* type);
// User key; on any failure the machine key (success from there is kRegFromMachine).
HRESULT ProfileKeyQueryInfo(const ProfileKey* key, const char* subkey, DWORD* subkeys,
                            DWORD* maxSubkeyName, DWORD* values, DWORD* maxValueName,
                            DWORD* maxValueData);
// User key; when that gives anything but 0, kRegNoMoreItems or kRegMoreData and a machine key
// is open, the machine key's result as it is.
HRESULT ProfileKeyEnumKey(const ProfileKey* key, DWORD index, char* name, DWORD* size);
HRESULT ProfileKeyEnumValue(const ProfileKey* key, DWORD index, char* name, DWORD* size);

// Into the user key only; no user key gives E_FAIL.
HRESULT ProfileKeySetString(const ProfileKey* key, const char* subkey, const char* name,
                            const char* text);
HRESULT ProfileKeySetBinary(const ProfileKey* key, const char* subkey, const char* name,
                            const void* bytes, DWORD length);
HRESULT ProfileKeySetDword(const ProfileKey* key, const char* subkey, const char* name,
                           DWORD value);
HRESULT ProfileKeySetValue(const ProfileKey* key, const char* subkey, const char* name,
                           const void* bytes, DWORD length, DWORD type);
HRESULT ProfileKeyDeleteValue(const ProfileKey* key, const char* subkey, const char* name);
// DeleteRegTree of sub below the user key.
HRESULT ProfileKeyDeleteTree(const ProfileKey* key, const char* sub);

// With both keys open and kProfileCreate set: CopyRegTree from the machine key into the user
// key; else E_FAIL.
HRESULT ProfileKeySeedFromMachine(const ProfileKey* key);

// Copies the user key of source (its machine key when it has no user key; only the flags'
// kProfileUserOnly and kProfileSeedFromMachine are used) into the user key of target, which is
// created. kRegSourceNotOpened when the source did not open, E_FAIL when the target did not.
HRESULT ProfileKeyCopy(const char* sourceSub, const char* targetSub, DWORD flags);

// Owns at most one profile key; opening again closes the one it holds.
class ProfileKeyWrapper {
public:
    ProfileKeyWrapper() = default;
    virtual ~ProfileKeyWrapper();
    ProfileKeyWrapper(const ProfileKeyWrapper&) = delete;
    ProfileKeyWrapper& operator=(const ProfileKeyWrapper&) = delete;

    // 0 or E_FAIL.
    HRESULT Open(const char* sub, DWORD flags);
    // The sub path converted to code page 932 first.
    HRESULT OpenWide(const wchar_t* sub, DWORD flags);
    void Close();
    const ProfileKey* Key() const { return key_.get(); }

    HRESULT QueryString(const char* subkey, const char* name, char* buffer, DWORD* size);
    HRESULT QueryBinary(const char* subkey, const char* name, void* buffer, DWORD* size);
    HRESULT QueryDword(const char* subkey, const char* name, DWORD* value);
    HRESULT QueryInfo(const char* subkey, DWORD* subkeys, DWORD* maxSubkeyName, DWORD* values,
                      DWORD* maxValueName, DWORD* maxValueData);
    HRESULT EnumKey(DWORD index, char* name, DWORD* size);
    HRESULT EnumValue(DWORD index, char* name, DWORD* size);
    HRESULT SetString(const char* subkey, const char* name, const char* text);
    HRESULT SetBinary(const char* subkey, const char* name, const void* bytes, DWORD length);
    HRESULT SetDword(const char* subkey, const char* name, DWORD value);
    HRESULT DeleteValue(const char* subkey, const char* name);
    HRESULT DeleteTree(const char* sub);

    // Wide names and text, converted through code page 932. count: in, the buffer's length in
    // UTF-16 units; out, the units of the text with its terminator (a null buffer asks for it;
    // a small one gives kRegMoreData). The result is that of the size query (0 or
    // kRegFromMachine); the text is always terminated.
    HRESULT QueryStringWide(const wchar_t* subkey, const wchar_t* name, wchar_t* buffer,
                            DWORD* count);
    HRESULT SetStringWide(const wchar_t* subkey, const wchar_t* name, const wchar_t* text);

private:
    ProfileKeyPtr key_;
};
