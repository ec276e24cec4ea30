// Parts of the registry settings step that other steps and the tests reach.
#pragma once

#include <windows.h>

#include "registry_tables.h"

// The number of listed subkeys of the row's version copied into the work key (0 when the
// version key does not exist).
int CopyVersionSubkeysToTemp(const RegistryVersionRow& row);
// 1 when the row's single value was copied into the work key.
int CopyListedValueToTemp(const ValueCopyRow& row);
// One value with its type and data; 0 or E_FAIL.
HRESULT CopyRegValue(HKEY source, HKEY target, const char* name);

// The per-version fix-ups of the copy in the work key, through the settings records; one that
// fails is skipped.
void ApplyRegistryFixups(int version);
