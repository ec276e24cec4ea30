// The sample documents: the sample file of each type in the sample folder (written from the
// program's resources when missing), the date and name lines.
#pragma once

#include <cstdint>
#include <string>

#include "field_data.h"

struct EngineObjectInterface;

// The longest sample path, in UTF-16 units.
inline constexpr size_t kMaxSamplePathUnits = 1040;

// The sample file's name of a type ("STYLEYV.KVD" ...) and its resource id ("DOC" 132-135).
const wchar_t* SampleFileName(int32_t type);
int SampleResourceId(int32_t type);

// The folder and the type's file name joined, in UTF-16; false when the path would be longer
// than kMaxSamplePathUnits or the folder cannot be converted.
bool SamplePath(const std::string& folder, int32_t type, std::wstring* path);

// Writes the type's sample resource to the path: 1 when every byte was written and the file
// closed; otherwise 0 and no file is left.
int WriteSampleResource(const std::wstring& path, int32_t type);

// A copy of the text with the ASCII digits as kanji numerals.
std::wstring ToKanjiDigits(const std::wstring& text);

// The date text that the Document formats for the record (today's date when the record has
// no text of its own), into the holder.
void FormatDateField(const CFieldDateData& record, TextHolder* out, EngineObjectInterface* document);
