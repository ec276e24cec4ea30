// The two wrapper classes: one held key each, narrow and wide forms.
#include "registry/machine_key.h"
#include "registry/profile_key.h"
#include "wide_query.h"

using regdetail::NarrowName;

// Binds the free profile and machine key functions to one held key per object. Each method passes
// the held handle on and returns the result unchanged, so the rules for null arguments, sizes and
// fallback live in those functions. Open must succeed first: with nothing held the handle is null
// and the calls forwarded with it answer E_FAIL. The wide string forms go through the narrow ones.
ProfileKeyWrapper::~ProfileKeyWrapper() = default;

HRESULT ProfileKeyWrapper::Open(const char* sub, DWORD flags) {
    // Closing first means that a failed reopen leaves the wrapper empty and not still on the
    // previous key.
    Close();
    key_ = ProfileKeyOpen(sub, flags);
    // S_OK says that at least one of the user and machine keys opened. Writes can still fail with
    // E_FAIL when only the machine key is there.
    return key_ ? S_OK : E_FAIL;
}

HRESULT ProfileKeyWrapper::OpenWide(const wchar_t* sub, DWORD flags) {
    Close();
    key_ = ProfileKeyOpenWide(sub, flags);
    return key_ ? S_OK : E_FAIL;
}

// The holder itself is passed by reference and emptied, so a second Close does nothing.
void ProfileKeyWrapper::Close() { ProfileKeyClose(key_); }

HRESULT ProfileKeyWrapper::QueryString(const char* subkey, const char* name, char* buffer,
                                       DWORD* size) {
    // The result can be kRegFromMachine, which is also a success: callers should not compare with
    // S_OK alone.
    return ProfileKeyQueryString(key_.get(), subkey, name, buffer, size);
}

HRESULT ProfileKeyWrapper::QueryBinary(const char* subkey, const char* name, void* buffer,
                                       DWORD* size) {
    return ProfileKeyQueryBinary(key_.get(), subkey, name, buffer, size);
}

HRESULT ProfileKeyWrapper::QueryDword(const char* subkey, const char* name, DWORD* value) {
    return ProfileKeyQueryDword(key_.get(), subkey, name, value);
}

HRESULT ProfileKeyWrapper::QueryInfo(const char* subkey, DWORD* subkeys, DWORD* maxSubkeyName,
                                     DWORD* values, DWORD* maxValueName, DWORD* maxValueData) {
    return ProfileKeyQueryInfo(key_.get(), subkey, subkeys, maxSubkeyName, values, maxValueName,
                               maxValueData);
}

HRESULT ProfileKeyWrapper::EnumKey(DWORD index, char* name, DWORD* size) {
    // Enumeration works on the held key only; to list a subkey, open it in a wrapper of its own.
    return ProfileKeyEnumKey(key_.get(), index, name, size);
}

HRESULT ProfileKeyWrapper::EnumValue(DWORD index, char* name, DWORD* size) {
    return ProfileKeyEnumValue(key_.get(), index, name, size);
}

HRESULT ProfileKeyWrapper::SetString(const char* subkey, const char* name, const char* text) {
    return ProfileKeySetString(key_.get(), subkey, name, text);
}

HRESULT ProfileKeyWrapper::SetBinary(const char* subkey, const char* name, const void* bytes,
                                     DWORD length) {
    return ProfileKeySetBinary(key_.get(), subkey, name, bytes, length);
}

HRESULT ProfileKeyWrapper::SetDword(const char* subkey, const char* name, DWORD value) {
    return ProfileKeySetDword(key_.get(), subkey, name, value);
}

HRESULT ProfileKeyWrapper::DeleteValue(const char* subkey, const char* name) {
    return ProfileKeyDeleteValue(key_.get(), subkey, name);
}

HRESULT ProfileKeyWrapper::DeleteTree(const char* sub) {
    // Here sub names the tree to delete below the held key, unlike the subkey arguments above,
    // which name where to work.
    return ProfileKeyDeleteTree(key_.get(), sub);
}

HRESULT ProfileKeyWrapper::QueryStringWide(const wchar_t* subkey, const wchar_t* name,
                                           wchar_t* buffer, DWORD* count) {
    return regdetail::WrapperQueryStringWide(*this, subkey, name, buffer, count);
}

HRESULT ProfileKeyWrapper::SetStringWide(const wchar_t* subkey, const wchar_t* name,
                                         const wchar_t* text) {
    if (!text) return E_FAIL;
    // The NarrowName temporaries live until the end of the full expression, so their pointers stay
    // valid for the whole SetString call.
    return SetString(NarrowName(subkey).get(), NarrowName(name).get(), NarrowName(text).get());
}

MachineKeyWrapper::~MachineKeyWrapper() = default;

HRESULT MachineKeyWrapper::Open(const char* sub) {
    Close();
    // Nothing is created here: a path missing from the machine key gives E_FAIL.
    key_ = MachineKeyOpen(sub);
    return key_ ? S_OK : E_FAIL;
}

void MachineKeyWrapper::Close() { MachineKeyClose(key_); }

HRESULT MachineKeyWrapper::QueryString(const char* subkey, const char* name, char* buffer,
                                       DWORD* size) {
    // A value found here is reported as S_OK, not kRegFromMachine, since there is no user key to
    // fall back from.
    return MachineKeyQueryString(key_.get(), subkey, name, buffer, size);
}

HRESULT MachineKeyWrapper::QueryBinary(const char* subkey, const char* name, void* buffer,
                                       DWORD* size) {
    return MachineKeyQueryBinary(key_.get(), subkey, name, buffer, size);
}

HRESULT MachineKeyWrapper::QueryDword(const char* subkey, const char* name, DWORD* value) {
    return MachineKeyQueryDword(key_.get(), subkey, name, value);
}

HRESULT MachineKeyWrapper::EnumKey(DWORD index, char* name, DWORD* size) {
    return MachineKeyEnumKey(key_.get(), index, name, size);
}

HRESULT MachineKeyWrapper::EnumValue(DWORD index, char* name, DWORD* size) {
    return MachineKeyEnumValue(key_.get(), index, name, size);
}

HRESULT MachineKeyWrapper::QueryStringWide(const wchar_t* subkey, const wchar_t* name,
                                           wchar_t* buffer, DWORD* count) {
    // Passes the wrapper itself, as ProfileKeyWrapper does, so both classes share one
    // implementation of the wide query.
    return regdetail::WrapperQueryStringWide(*this, subkey, name, buffer, count);
}
