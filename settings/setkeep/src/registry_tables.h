// What the registry settings step carries, per host version.
#pragma once

#include <span>

struct RegistryVersionRow {
    const char* version;   // "27"
    const char* fileName;  // "PELM27.DAT"
    const char* key;       // "Software\Norvane\Pelm\27.0"
    std::span<const char* const> subkeys;  // below the version key and below the work key
};

struct ValueCopyRow {
    const char* version;  // matched by number
    const char* subkey;   // below the version key and below the work key
    const char* name;
};

// Newest first: 27 down to 11.
std::span<const RegistryVersionRow> RegistryVersionTable();
std::span<const ValueCopyRow> ValueCopyTable();
