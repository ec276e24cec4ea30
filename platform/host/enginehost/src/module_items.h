// The macro engine's items of the script host: "MacroEngine" from the root object table, and
// compiled modules named on the command line (NAME=FILE.mac compiled, NAME=FILE.img loaded
// from an image, packed or not), each owned by the root object table under its name; and the
// image a source compiles into (/save).
#pragma once

#include <string>
#include <vector>

#include <windows.h>
#include <oaidl.h>

// A file's text: UTF-16 with its mark, else UTF-8 (with or without one). False when unreadable.
bool ReadTextFile(const wchar_t* path, std::wstring* text);

// "MacroEngine" as the root object table gives it (one reference), or null.
IDispatch* MacroEngineItem();

struct ModuleItemSpec {
    std::wstring name;
    std::wstring path;
};
// NAME=FILE: false when the argument has no name or no file.
bool ParseModuleItem(const wchar_t* argument, ModuleItemSpec* spec);

// The module of the item, added to the root object table under its name: its dispatch part
// (one reference), or null after printing why.
IDispatch* LoadModuleItem(const ModuleItemSpec& spec);

// Empties the root object table (its items, system objects and references), which would keep
// the script's objects until the process ends, after their script engine has gone.
void ReleaseRootTable();

// Compiles the source file into a script module and writes its image, LZSS-packed when asked;
// 0, or 1 after printing why.
int SaveModuleImageFile(const wchar_t* source, const wchar_t* image, bool packed);
