// The backup INI: what each backup step saved, read back by the restore steps. Sections, keys
// and values are code page 932 texts, and the file holds them as code page 932 bytes whatever the
// system's ANSI code page (so do the template's INI files that the same reads take).
#pragma once

#include <windows.h>

// Reads a value into out (size bytes); a missing key, or a value that does not fit, gives "".
void IniRead(const char* section, const char* key, char* out, int size);
bool IniWrite(const char* section, const char* key, const char* value);
// "Filename" and "Original" of one copied file.
void WriteFileEntry(const char* section, const char* fileName, const char* original);

// The same reads on another INI file (an extracted template file), by its code page 932 path.
void IniReadFrom(const char* iniPath, const char* section, const char* key, char* out, int size);
// The UTF-16 form, for values that are stored as UTF-16 in the registry.
void IniReadWideFrom(const char* iniPath, const char* section, const char* key, wchar_t* out,
                     int units);
