// Where the settings that versions 13 to 20 kept in the standard-type template go in the
// registry of the newer versions.
#pragma once

#include <span>

// How an "option.inf" value is written: 0 not at all, 1 a number (REG_DWORD, only when not
// empty), 2 a text (REG_SZ), 3 a text as REG_BINARY (the u16 marker 4, then UTF-16 without NUL).
struct OptionRow {
    const char* key;
    int kind;
};
struct OptionList {
    const char* subkey;      // below the work key: "\USER\Dialog2\101"
    int valueChars;          // the INI read's buffer, in characters
    std::span<const OptionRow> rows;  // row n (from 1) is written as the value named "n"
};
std::span<const OptionList> OptionMigrationTable();

// "document.inf" values: kind 1 a number (REG_DWORD when not empty), 2 a text (REG_SZ).
struct DocumentRow {
    const char* key;
    int kind;
};
std::span<const DocumentRow> DocumentMigrationTable();

// "view.inf" keys and the settings record element each goes to.
struct ViewRow {
    const char* section;
    const char* key;
    int record;
    int element;
};
std::span<const ViewRow> ViewMigrationTable();
