// Network connections through the operating-system wrapper.
#pragma once

#include <windows.h>

bool OsHasNetConnections();  // a connected-resource enumeration opens
DWORD OsAddConnection(DWORD type, const char* local, const char* remote, const char* password, const char* user);
DWORD OsAddConnectionWide(DWORD type, const wchar_t* local, const wchar_t* remote, const wchar_t* password,
                          const wchar_t* user);
DWORD OsCancelConnection(const char* name);  // not forced
DWORD OsCancelConnectionWide(const wchar_t* name);

// What a local device names on the network.
enum class RemoteKind { kNone = 0, kDriveMapping = 1, kShare = 2 };
// The remote name of a local device ("X:"), into out of *size (the size needed comes back
// there when too small).
RemoteKind OsRemoteName(const char* local, char* out, DWORD* size);
RemoteKind OsRemoteNameWide(const wchar_t* local, wchar_t* out, DWORD* size);

DWORD OsOpenEnum(DWORD scope, DWORD type, DWORD usage, NETRESOURCEA* container, HANDLE* handle);
DWORD OsOpenEnumWide(DWORD scope, DWORD type, DWORD usage, NETRESOURCEW* container, HANDLE* handle);
// The narrow form lays its converted texts behind the records in the caller's buffer.
DWORD OsReadEnum(HANDLE handle, DWORD* count, void* buffer, DWORD* size);
DWORD OsReadEnumWide(HANDLE handle, DWORD* count, void* buffer, DWORD* size);
DWORD OsCloseEnum(HANDLE handle);

// The universal name of a path: WNetGetUniversalNameW, or the drive's network name followed by
// the rest of the path. The length, 0 on failure.
int OsUniversalName(const char* path, char* out, int outSize);
int OsUniversalNameWide(const wchar_t* path, wchar_t* out, int outUnits);

// "X:\rest": the remote name of the connected disk whose local name starts with X, then the
// rest. The length; 0 on failure, with *size the units needed when out is too small.
int UncFromDriveLetter(const wchar_t* path, wchar_t* out, int* size);
int UncFromDriveLetter(const char* path, char* out, int* size);
