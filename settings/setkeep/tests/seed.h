// Realistic older profiles, seeded through the platform's registry functions: what each test
// starts from.
#pragma once

#include "profile_fixture.h"

namespace seed {

// The subkeys of a version key that a backup carries (the expected contents of its file),
// each beginning with a backslash.
std::vector<std::wstring> ListedSubkeys(int v);

// The DWORD "Seed" that RegistryVersion puts into listed subkey i of version v.
inline DWORD SeedValue(int v, size_t i) { return DWORD(v * 1000 + i); }
// The same by the subkey's name.
DWORD SeedValueOf(int v, const std::wstring& subkey);

// Every listed subkey of version v in the user hive gets "Seed" and a text "Name"; the pane key
// also gets a nested subkey, and an unlisted subkey "\USER\Dialog2\999" is added beside them.
void RegistryVersion(int v);

// The user's saved document-type choice of version v: a u16 marker, then the type's name in
// UTF-16 (value "5" of "USER\Dialog2\460").
void DocumentTypeChoice(int v, const std::wstring& type);

// The component settings of version v in the given hive: "Pane" = v and a subkey "Window"
// holding "Left" = 10 * v.
void MemoraVersion(HKEY hive, int v);

}  // namespace seed
