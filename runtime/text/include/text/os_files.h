// Files through the operating-system wrapper. Each operation has a narrow form (code page 932
// names, whatever the ANSI code page is: the names convert exactly to UTF-16 and the wide
// Windows function is called) and a wide form. Failures give the result the Windows function
// gives and keep the Windows error in LastErrorCode().
#pragma once

#include <windows.h>

// Open with inheritable handles and no template.
HANDLE OsOpenFile(const char* name, DWORD access, DWORD share, DWORD disposition, DWORD flags);
HANDLE OsOpenFileWide(const wchar_t* name, DWORD access, DWORD share, DWORD disposition, DWORD flags);
int OsCloseFile(HANDLE file);      // 1 or 0
int OsFlushFile(HANDLE file);
int OsSetEndOfFile(HANDLE file);
int OsReadFile(HANDLE file, void* buffer, int count);         // count read or -1
int OsWriteFile(HANDLE file, const void* buffer, int count);  // count written or -1
DWORD OsSeekFile(HANDLE file, LONG offset, DWORD method);     // new position, INVALID_SET_FILE_POINTER

int OsCopyFile(const char* from, const char* to, BOOL failIfExists);
int OsCopyFileWide(const wchar_t* from, const wchar_t* to, BOOL failIfExists);
int OsDeleteFile(const char* name);
int OsDeleteFileWide(const wchar_t* name);
int OsMoveFile(const char* from, const char* to);
int OsMoveFileWide(const wchar_t* from, const wchar_t* to);
int OsSetFileAttributes(const char* name, DWORD attributes);
int OsSetFileAttributesWide(const wchar_t* name, DWORD attributes);

// A name beginning with a blank is refused (INVALID_HANDLE_VALUE). The narrow form gives the
// names in code page 932; a name that code page 932 cannot hold is given by its short form.
HANDLE OsFindFirstFile(const char* name, WIN32_FIND_DATAA* data);
HANDLE OsFindFirstFileWide(const wchar_t* name, WIN32_FIND_DATAW* data);
int OsFindNextFile(HANDLE find, WIN32_FIND_DATAA* data);
int OsFindNextFileWide(HANDLE find, WIN32_FIND_DATAW* data);
int OsFindClose(HANDLE find);

DWORD OsFileAttributes(const char* name);  // a name beginning with a blank gives INVALID_FILE_ATTRIBUTES
DWORD OsFileAttributesWide(const wchar_t* name);
bool OsIsPlainFile(const char* name);      // readable attributes, neither directory nor system
bool OsIsPlainFileWide(const wchar_t* name);
bool OsIsExistingFolder(const char* name);  // readable attributes with the directory bit

int OsGetLastWriteTime(HANDLE file, FILETIME* time);
int OsSetLastWriteTime(HANDLE file, const FILETIME* time);
int OsFileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* info);
DWORD OsFileSize(HANDLE file);  // low 32 bits; INVALID_FILE_SIZE on failure
DWORD OsFileType(HANDLE file);
int OsLockFile(HANDLE file, DWORD offset, DWORD length);
int OsUnlockFile(HANDLE file, DWORD offset, DWORD length);

// Short path name into out of MAX_PATH (260) or of a given size: the length, 0 on failure (a
// longer result fails, never truncated).
int OsShortPathName(const char* name, char* out);
int OsShortPathNameSized(const char* name, char* out, int outBytes);
int OsShortPathNameWide(const wchar_t* name, wchar_t* out, int outUnits);

// SearchPath: the length of the result, 0 on failure (a result that does not fit fails).
int OsSearchPath(const char* path, const char* name, const char* extension, char* out, int outBytes, char** filePart);
int SearchPathWide(const wchar_t* path, const wchar_t* name, const wchar_t* extension, wchar_t* out, int outUnits,
                   wchar_t** filePart);

// The module's file name (at most 255 characters, a longer one fails) as UTF-16: the length
// without the NUL, 0 on failure.
int ModulePathWide(HMODULE module, wchar_t* out, int outUnits);

int OsUserNameWide(wchar_t* out, DWORD* units);  // GetUserNameW

// A temporary file name with prefix and unique number, in the temporary path (folder null) or in
// the given folder; out holds MAX_PATH. The unique number used, 0 on failure.
UINT OsTempFileName(const char* folder, const char* prefix, UINT unique, char* out);
UINT OsTempFileNameWide(const wchar_t* folder, const wchar_t* prefix, UINT unique, wchar_t* out);
// The temporary path into the caller's buffer: its length, 0 on failure.
int OsTempPath(int outBytes, char* out);
int OsTempPathWide(int outUnits, wchar_t* out);

// The full path. The sized forms take the buffer size in *size (MAX_PATH when *size is 0) and
// give the size needed there: 1 when it fit, 0 when not or on failure.
int OsFullPathSized(const char* name, char* out, int* size, char** filePart);
int OsFullPathSizedWide(const wchar_t* name, wchar_t* out, int* size, wchar_t** filePart);
bool OsFullPath(const char* name, char* out, int outBytes);
bool OsFullPathWide(const wchar_t* name, wchar_t* out, int outUnits);
char* OsFullPathToScratch(const char* name);  // release with ReleaseScratch; null on failure
