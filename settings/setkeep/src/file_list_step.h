// Path expansion of the file-list step.
#pragma once

// A listed path beginning with "%NVREGNORV%": the token replaced by the maker's common folder
// (the machine's setup value "Norv") into buffer (size units); false when there is no such
// token, no such value, or the result would not fit in 260 characters.
bool ExpandMakerFolderToken(wchar_t* buffer, int size, const wchar_t* path);
// The token, else environment variables; the length (0 when the path cannot be expanded in
// 260 characters).
int ExpandFilePath(wchar_t* buffer, int size, const wchar_t* path);
