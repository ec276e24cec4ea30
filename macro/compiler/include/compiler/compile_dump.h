// A text picture of what CompileModule makes of a source: the line table, the declaration
// block, the stored options and every segment's records, or the compile error.
#pragma once

#include <cstdint>
#include <string>

// Answers the picture; *failed tells whether the compilation raised an error.
std::wstring DumpCompile(const wchar_t* text, uint32_t mode, bool* failed);
