// Settings blobs: a REG_BINARY value holding one value in the value stream format, read and
// written through a profile key. Paths and names are code page 932 texts (see registry/).
#pragma once

#include <windows.h>

#include "registry/profile_key.h"
#include "runtime/value.h"

// The value name of a settings blob when the caller names none: one blank.
inline constexpr char kSettingsBlobName[] = " ";

// Reads the blob (user key first, then the machine key) into cell: 0, or the negative status of
// the query. A malformed blob raises the value stream's errors, which pass to the caller.
HRESULT ReadBlob(ProfileKeyWrapper& key, const char* subkey, const char* name, ValueCell* cell);
// Writes cell, which must hold an associative array (else REGDB_E_INVALIDVALUE and nothing is
// written), into the user key; the status of the write.
HRESULT WriteBlob(ProfileKeyWrapper& key, const char* subkey, const char* name,
                  const ValueCell* cell);

// The blob " " of sub (below "SOFTWARE\Norvane"), from the user key only or user then machine:
// 0, or 5 when the key does not open or the read fails.
int ReadProfileBlob(const char* sub, bool userOnly, ValueCell* cell);
int ReadProfileBlobWide(const wchar_t* sub, bool userOnly, ValueCell* cell);
// Into the user key, created (and filled from the machine key when new): 0 or 5.
int WriteProfileBlob(const char* sub, bool userOnly, const ValueCell* cell);
int WriteProfileBlobWide(const wchar_t* sub, bool userOnly, const ValueCell* cell);
