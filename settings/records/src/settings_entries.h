// The host's numbered settings records: where each lives and how its elements are named.
#pragma once

#include <cstdint>
#include <string>

enum SettingsRecordKind : int {
    kRecordKeyByNumber = 1,  // a registry key whose values are named "0", "1", ...
    kRecordKeyByName = 2,    // a registry key whose values are named by the element-name table
    kRecordBlobByNumber = 3, // a settings blob whose elements are keyed by the element index
    kRecordBlobByName = 4,   // a settings blob whose elements are keyed by element name
};

// Record flags.
constexpr uint32_t kRecordUserOnly = 1;       // lives in the user hive only
constexpr uint32_t kRecordOpenWithoutKey = 2; // a key record counts as open with no key at all

struct SettingsEntry {
    int kind;
    int number;
    const char* keyName;      // kinds 2 to 4
    int keyNumber;            // kind 1: the key is this number in decimal
    const char* const* names; // element-name table, or null
    int nameCount;
    int base;                 // key base: 1, 3, 4 or 5
    uint32_t flags;
};

constexpr int kSettingsEntryCount = 15;

// Row n, or null when there is none.
const SettingsEntry* FindSettingsEntry(int n);

// The record's path: for key records the whole path below the hive ("SOFTWARE\Norvane\..."),
// for blob records the path below "SOFTWARE\Norvane" that the profile keys take.
std::string SettingsEntryPath(const SettingsEntry& entry);

// The element name at index in the record's table, or null when the index is outside it.
const char* SettingsElementName(const SettingsEntry& entry, int index);
