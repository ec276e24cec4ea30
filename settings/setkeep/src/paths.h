// Paths of the tool: the backup folder and its version subfolders, checked joins into the fixed
// 260-byte buffers, and the tests that keep names read from files from naming anything else.
#pragma once

#include <windows.h>

#include <string>

inline constexpr int kPathSize = MAX_PATH;  // every path buffer of the tool: 260 bytes
using PathBytes = char[kPathSize];

// The backup folder with its closing backslash (created when missing); ".\" when the application
// data folder cannot be found. With a subfolder ("PELM27"): that subfolder of it, created too.
// False when the path does not fit.
bool BackupFolderPath(PathBytes out, const char* subfolder = nullptr);

// out = first + second, when it fits (with its NUL) into kPathSize bytes; else false and out empty.
bool JoinPath(PathBytes out, const char* first, const char* second);

// A bare file name: not empty, no "\", "/" or ":", not "." or "..", not a device name ("CON",
// "NUL", "AUX", "PRN", "COM1" to "COM9", "LPT1" to "LPT9", in any case, whatever follows its
// first "."). Code page 932 text, looked at by character (a trail byte equal to "\" is part of
// its character).
bool IsBareFileName(const char* name);
// Only the decimal digits 0-9, at least one.
bool IsDecimalDigits(const char* text);

// The part of a path after its last "\" or "/" (the whole path when it has neither).
const char* LastPathComponent(const char* path);
