// Copies one file into a version's subfolder of the backup folder ("PELM27").
#pragma once

// The path must name an existing file (no folder). Its backup name is the last component of the
// path after "\" or "/"; a name that is empty, ".", ".." or holds ":" is refused, so that a copy
// never lands outside the subfolder. fileName receives the backup name (a pointer into path).
// True when the copy was made, overwriting an older one.
bool CopyFileToBackupFolder(const char* subfolder, const char* path, const char** fileName);
