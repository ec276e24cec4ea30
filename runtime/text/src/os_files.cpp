// File operations of the operating-system wrapper. Narrow names are code page 932 whatever the
// ANSI code page is, so every narrow form converts its names exactly to UTF-16 and calls the wide
// Windows function; results come back to code page 932 the same way, never truncated.
#include "text/os_files.h"

#include <cstring>
#include <optional>
#include <cwchar>
#include <string>
#include <vector>

#include "os_internal.h"
#include "codepage/cp932.h"
#include "text/primitives.h"

using namespace os_detail;

namespace {

// Passes the result through unchanged, so a call can be wrapped in place. The error is recorded
// right after the call, before another Windows call can replace the thread's last error.
template <typename T>
T Checked(T result, T failure) {
    if (result == failure) RecordLastError();
    return result;
}
// For BOOL results, where Windows promises only nonzero for success; callers get exactly 1 or 0.
int Checked(BOOL ok) {
    if (!ok) RecordLastError();
    return ok ? 1 : 0;
}

// Converts both names and copies the other fields as they are. An entry whose long name does not
// convert is still reported, so callers must be ready for a short name, or for an empty one when
// the entry has no usable short name either.
void NarrowFindData(const WIN32_FIND_DATAW& w, WIN32_FIND_DATAA* a) {
    a->dwFileAttributes = w.dwFileAttributes;
    a->ftCreationTime = w.ftCreationTime;
    a->ftLastAccessTime = w.ftLastAccessTime;
    a->ftLastWriteTime = w.ftLastWriteTime;
    a->nFileSizeHigh = w.nFileSizeHigh;
    a->nFileSizeLow = w.nFileSizeLow;
    a->dwReserved0 = w.dwReserved0;
    a->dwReserved1 = w.dwReserved1;
    // The short name has to be converted before the long one, whose fallback copies it.
    if (Cp932FromWideExact(w.cAlternateFileName, -1, a->cAlternateFileName, sizeof a->cAlternateFileName) == 0)
        a->cAlternateFileName[0] = 0;
    if (Cp932FromWideExact(w.cFileName, -1, a->cFileName, sizeof a->cFileName) == 0) {
        // A name that code page 932 cannot hold is given by its short form, which names the
        // same file, rather than by a look-alike that names another.
        strcpy(a->cFileName, a->cAlternateFileName);
    }
}

bool BeginsWithBlank(const char* name) { return name != nullptr && name[0] == ' '; }
bool BeginsWithBlank(const wchar_t* name) { return name != nullptr && name[0] == L' '; }

}  // namespace

// Failure is INVALID_HANDLE_VALUE, not null, so callers must compare with that value.
HANDLE OsOpenFileWide(const wchar_t* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    SECURITY_ATTRIBUTES sa = InheritableAttributes();
    return Checked(CreateFileW(name, access, share, &sa, disposition, flags, nullptr), INVALID_HANDLE_VALUE);
}
HANDLE OsOpenFile(const char* name, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    ScratchWideName w(name);
    // A name that cannot be converted ends here with the same failure value as the Windows call
    // would give, so callers have one test for both. The other narrow forms follow this pattern.
    if (w.failed()) return INVALID_HANDLE_VALUE;
    return OsOpenFileWide(w.get(), access, share, disposition, flags);
}
int OsCloseFile(HANDLE file) { return Checked(CloseHandle(file)); }
int OsFlushFile(HANDLE file) { return Checked(FlushFileBuffers(file)); }
int OsSetEndOfFile(HANDLE file) { return Checked(SetEndOfFile(file)); }
// Returns the bytes read, which may be fewer than count and are 0 at the end of a file; -1 is a
// failure.
int OsReadFile(HANDLE file, void* buffer, int count) {
    DWORD done = 0;
    // A negative count is stopped before the cast, which would turn -1 into a request for
    // 4294967295 bytes.
    if (count < 0 || !ReadFile(file, buffer, static_cast<DWORD>(count), &done, nullptr)) {
        RecordLastError();
        return -1;
    }
    return static_cast<int>(done);
}
// As for reading, -1 is the failure. Other results are the bytes written and should be compared
// with count.
int OsWriteFile(HANDLE file, const void* buffer, int count) {
    DWORD done = 0;
    if (count < 0 || !WriteFile(file, buffer, static_cast<DWORD>(count), &done, nullptr)) {
        RecordLastError();
        return -1;
    }
    return static_cast<int>(done);
}
// The offset is a signed 32-bit distance and the result is the low half of the new position.
DWORD OsSeekFile(HANDLE file, LONG offset, DWORD method) {
    // 0xFFFFFFFF can be a valid position as well as the failure value. Clearing the last error
    // first is what lets the test below tell them apart; a code left by an earlier call would make
    // a good seek look failed.
    SetLastError(NO_ERROR);
    const DWORD pos = SetFilePointer(file, offset, nullptr, method);
    if (pos == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) RecordLastError();
    return pos;
}

int OsCopyFileWide(const wchar_t* from, const wchar_t* to, BOOL failIfExists) { return Checked(CopyFileW(from, to, failIfExists)); }
int OsCopyFile(const char* from, const char* to, BOOL failIfExists) {
    ScratchWideName a(from), b(to);
    // Both names must convert before Windows is called, so a bad target name does not start a
    // copy.
    return AnyFailed(a, b) ? 0 : OsCopyFileWide(a.get(), b.get(), failIfExists);
}
int OsDeleteFileWide(const wchar_t* name) { return Checked(DeleteFileW(name)); }
int OsDeleteFile(const char* name) {
    ScratchWideName w(name);
    return w.failed() ? 0 : OsDeleteFileWide(w.get());
}
int OsMoveFileWide(const wchar_t* from, const wchar_t* to) { return Checked(MoveFileW(from, to)); }
int OsMoveFile(const char* from, const char* to) {
    ScratchWideName a(from), b(to);
    return AnyFailed(a, b) ? 0 : OsMoveFileWide(a.get(), b.get());
}
int OsSetFileAttributesWide(const wchar_t* name, DWORD attributes) { return Checked(SetFileAttributesW(name, attributes)); }
int OsSetFileAttributes(const char* name, DWORD attributes) {
    ScratchWideName w(name);
    return w.failed() ? 0 : OsSetFileAttributesWide(w.get(), attributes);
}

// A name that begins with a blank is refused as invalid before Windows sees it. The attribute
// functions apply the same rule, so both ways of looking for a file agree.
HANDLE OsFindFirstFileWide(const wchar_t* name, WIN32_FIND_DATAW* data) {
    if (BeginsWithBlank(name)) {
        SetLastErrorCode(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return Checked(FindFirstFileW(name, data), INVALID_HANDLE_VALUE);
}
HANDLE OsFindFirstFile(const char* name, WIN32_FIND_DATAA* data) {
    if (BeginsWithBlank(name)) {
        SetLastErrorCode(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    ScratchWideName w(name);
    if (w.failed()) return INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW wide;
    const HANDLE find = OsFindFirstFileWide(w.get(), &wide);
    // data is filled in only for a valid handle and keeps its old contents on failure.
    if (find != INVALID_HANDLE_VALUE) NarrowFindData(wide, data);
    return find;
}
int OsFindNextFileWide(HANDLE find, WIN32_FIND_DATAW* data) { return Checked(FindNextFileW(find, data)); }
// The end of the listing also returns 0, as Windows reports it as a failure with
// ERROR_NO_MORE_FILES. Telling it from a real error takes the error code.
int OsFindNextFile(HANDLE find, WIN32_FIND_DATAA* data) {
    WIN32_FIND_DATAW wide;
    if (!OsFindNextFileWide(find, &wide)) return 0;
    NarrowFindData(wide, data);
    return 1;
}
int OsFindClose(HANDLE find) { return Checked(FindClose(find)); }

DWORD OsFileAttributesWide(const wchar_t* name) {
    // Null is refused here too, with the same code as a blank start, so the existence tests below
    // simply answer false for it.
    if (name == nullptr || BeginsWithBlank(name)) {
        SetLastErrorCode(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    return Checked(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
}
DWORD OsFileAttributes(const char* name) {
    if (name == nullptr || BeginsWithBlank(name)) {
        SetLastErrorCode(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    ScratchWideName w(name);
    return w.failed() ? INVALID_FILE_ATTRIBUTES : OsFileAttributesWide(w.get());
}
// A plain file is neither a folder nor marked as a system file; one that is missing or cannot be
// queried gives false.
bool OsIsPlainFileWide(const wchar_t* name) {
    const DWORD a = OsFileAttributesWide(name);
    return a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM)) == 0;
}
bool OsIsPlainFile(const char* name) {
    const DWORD a = OsFileAttributes(name);
    return a != INVALID_FILE_ATTRIBUTES && (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM)) == 0;
}
bool OsIsExistingFolder(const char* name) {
    const DWORD a = OsFileAttributes(name);
    // INVALID_FILE_ATTRIBUTES has every bit set, the folder bit among them, so without the first
    // test a missing name would pass as a folder.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int OsGetLastWriteTime(HANDLE file, FILETIME* time) { return Checked(GetFileTime(file, nullptr, nullptr, time)); }
int OsSetLastWriteTime(HANDLE file, const FILETIME* time) { return Checked(SetFileTime(file, nullptr, nullptr, time)); }
int OsFileInformation(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) { return Checked(GetFileInformationByHandle(file, info)); }
// Gives the low 32 bits of the size, so a file of 4 GB or more is not fully described by it. As in
// OsSeekFile, the error is cleared first because 0xFFFFFFFF may be a true size.
DWORD OsFileSize(HANDLE file) {
    SetLastError(NO_ERROR);
    const DWORD size = GetFileSize(file, nullptr);
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) RecordLastError();
    return size;
}
DWORD OsFileType(HANDLE file) { return GetFileType(file); }
// Offset and length have their high halves set to 0, so the locked range starts in the first 4 GB.
// Unlocking needs the same offset and length as the lock.
int OsLockFile(HANDLE file, DWORD offset, DWORD length) { return Checked(LockFile(file, offset, 0, length, 0)); }
int OsUnlockFile(HANDLE file, DWORD offset, DWORD length) { return Checked(UnlockFile(file, offset, 0, length, 0)); }

// Returns the length without the NUL. 0 covers both a failed query and a buffer that is too small,
// with the error code telling which.
int OsShortPathNameWide(const wchar_t* name, wchar_t* out, int outUnits) {
    const DWORD n = GetShortPathNameW(name, out, static_cast<DWORD>(outUnits));
    if (n == 0) {
        RecordLastError();
        return 0;
    }
    if (n >= static_cast<DWORD>(outUnits)) {  // the size needed: nothing was written
        SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        if (outUnits > 0) out[0] = 0;
        return 0;
    }
    return static_cast<int>(n);
}
int OsShortPathNameSized(const char* name, char* out, int outBytes) {
    ScratchWideName w(name);
    if (w.failed()) return 0;
    wchar_t wide[MAX_PATH];
    // The short path goes through a buffer of MAX_PATH units, so a longer one fails even when
    // outBytes is greater.
    if (OsShortPathNameWide(w.get(), wide, MAX_PATH) == 0) return 0;
    return NarrowResult(wide, out, outBytes) ? NarrowTextLength(out) : 0;
}
// out must have room for MAX_PATH bytes, since no size is passed in.
int OsShortPathName(const char* name, char* out) { return OsShortPathNameSized(name, out, MAX_PATH); }

int SearchPathWide(const wchar_t* path, const wchar_t* name, const wchar_t* extension, wchar_t* out, int outUnits,
                   wchar_t** filePart) {
    const DWORD n = SearchPathW(path, name, extension, static_cast<DWORD>(outUnits), out, filePart);
    if (n == 0) {
        RecordLastError();
        return 0;
    }
    // On success Windows returns the length without the NUL, which is less than the size given; a
    // count this large is the size needed instead.
    if (n >= static_cast<DWORD>(outUnits)) {
        SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        if (outUnits > 0) out[0] = 0;
        return 0;
    }
    return static_cast<int>(n);
}
int OsSearchPath(const char* path, const char* name, const char* extension, char* out, int outBytes, char** filePart) {
    ScratchWideName p(path), n(name), e(extension);
    if (AnyFailed(p, n, e)) return 0;
    // 32768 units hold the longest path that Windows supports with its NUL. It is kept off the
    // stack because of its size.
    std::vector<wchar_t> wide(32768);
    // No file part is asked for here: it would point into wide, which ends with this function, and
    // wide units do not match byte positions. It is found again in out below.
    if (SearchPathWide(p.get(), n.get(), e.get(), wide.data(), static_cast<int>(wide.size()), nullptr) == 0) return 0;
    if (!NarrowResult(wide.data(), out, outBytes)) return 0;
    if (filePart != nullptr) *filePart = const_cast<char*>(FileNamePart(static_cast<const char*>(out)));
    return NarrowTextLength(out);
}

int ModulePathWide(HMODULE module, wchar_t* out, int outUnits) {
    // The module name has room for 255 characters: a name that fills the buffer may have been
    // cut short, and is a failure rather than the path of another file.
    constexpr DWORD kNameUnits = 256;
    wchar_t name[kNameUnits];
    // A successful call need not reset the last error, so an old ERROR_INSUFFICIENT_BUFFER would
    // be taken below for a name cut short.
    SetLastError(NO_ERROR);
    const DWORD n = GetModuleFileNameW(module, name, kNameUnits);
    if (n == 0 || n >= kNameUnits || GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        // With n of 0 the code set by Windows is kept. In the other cases the call may have looked
        // successful, so the code is set here.
        SetLastErrorCode(n == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
        if (outUnits > 0) out[0] = 0;
        return 0;
    }
    // A length equal to outUnits fails too, because the NUL needs one more unit.
    if (static_cast<int>(n) >= outUnits) {
        SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        if (outUnits > 0) out[0] = 0;
        return 0;
    }
    // The extra unit is the NUL.
    wmemcpy(out, name, n + 1);
    return static_cast<int>(n);
}

int OsUserNameWide(wchar_t* out, DWORD* units) { return Checked(GetUserNameW(out, units)); }

UINT OsTempFileNameWide(const wchar_t* folder, const wchar_t* prefix, UINT unique, wchar_t* out) {
    std::wstring path;
    if (folder == nullptr) {
        // Ask again with the size that Windows reports when MAX_PATH is too few.
        path.resize(MAX_PATH);
        DWORD n = GetTempPathW(MAX_PATH, path.data());
        // A result above MAX_PATH is the size needed with the NUL, and is used as the size of the
        // second call.
        if (n > MAX_PATH) {
            path.resize(n);
            n = GetTempPathW(n, path.data());
        }
        // A count that is still too large means that the path grew between the two calls; it is
        // treated as a failure instead of being tried again.
        if (n == 0 || n > path.size()) {
            RecordLastError();
            return 0;
        }
        // Cuts the string to the text itself. folder then points into path, so path must stay
        // unchanged until the file name has been made.
        path.resize(n);
        folder = path.c_str();
    }
    // The name (the folder, a backslash, three prefix characters, four digits and ".tmp") goes
    // into a buffer of MAX_PATH units: a longer folder fails here, as the platform documents,
    // instead of letting a platform write the name past the buffer.
    if (wcslen(folder) > MAX_PATH - 14) {
        SetLastErrorCode(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    return Checked(GetTempFileNameW(folder, prefix, unique, out), 0u);
}
// With unique equal to 0 Windows picks a number and creates the file; with another value it only
// builds the name. out must have room for MAX_PATH bytes.
UINT OsTempFileName(const char* folder, const char* prefix, UINT unique, char* out) {
    ScratchWideName f(folder), p(prefix);
    if (AnyFailed(f, p)) return 0;
    wchar_t wide[MAX_PATH];
    const UINT n = OsTempFileNameWide(f.get(), p.get(), unique, wide);
    if (n == 0) return 0;
    if (!NarrowResult(wide, out, MAX_PATH)) {
        if (unique == 0) DeleteFileW(wide);  // the name was created: do not leave it behind
        return 0;
    }
    return n;
}

// Returns the length without the NUL, or 0. A count of outUnits or more is the size needed, and
// out then holds no path to use.
int OsTempPathWide(int outUnits, wchar_t* out) {
    const DWORD n = GetTempPathW(static_cast<DWORD>(outUnits), out);
    if (n == 0) RecordLastError();
    if (n >= static_cast<DWORD>(outUnits)) {
        SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return static_cast<int>(n);
}
int OsTempPath(int outBytes, char* out) {
    std::vector<wchar_t> wide(32768);
    if (OsTempPathWide(static_cast<int>(wide.size()), wide.data()) == 0) return 0;
    return NarrowResult(wide.data(), out, outBytes) ? NarrowTextLength(out) : 0;
}

// size is read as the room in out and written back as the units needed with the NUL, both on
// success and when the buffer is too small. The path "C:\a" therefore gives 5. Null or a size of 0
// stands for a buffer of MAX_PATH units.
int OsFullPathSizedWide(const wchar_t* name, wchar_t* out, int* size, wchar_t** filePart) {
    const DWORD given = (size == nullptr || *size == 0) ? MAX_PATH : static_cast<DWORD>(*size);
    const DWORD n = GetFullPathNameW(name, given, out, filePart);
    if (n == 0) {
        RecordLastError();
        return 0;
    }
    if (n >= given) {
        if (size != nullptr) *size = static_cast<int>(n);
        SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Windows leaves the NUL out of the count on success but includes it when the buffer is too
    // small; adding 1 makes both results mean the same.
    if (size != nullptr) *size = static_cast<int>(n + 1);
    return 1;
}
namespace {

// The full path of a code page 932 name, in code page 932; nothing when it has none.
std::optional<std::string> FullPathCp932(const char* name) {
    ScratchWideName w(name);
    if (w.failed() || name == nullptr) return std::nullopt;
    // A call without a buffer returns the size needed with the NUL, so the path may be longer than
    // MAX_PATH.
    const DWORD needed = GetFullPathNameW(w.get(), 0, nullptr, nullptr);
    std::vector<wchar_t> wide(needed + 1);
    // The test for 0 comes first so that a failed size query is not followed by the second call.
    if (needed == 0 || GetFullPathNameW(w.get(), needed + 1, wide.data(), nullptr) == 0) {
        RecordLastError();
        return std::nullopt;
    }
    const int bytes = Cp932FromWideExact(wide.data(), -1, nullptr, 0);
    if (bytes == 0) {
        RecordLastError();
        return std::nullopt;
    }
    // The byte count includes the NUL, which the conversion writes into the string; the resize
    // below then removes it, so size() is the length of the text.
    std::string full(bytes, 0);
    Cp932FromWideExact(wide.data(), -1, full.data(), bytes);
    full.resize(bytes - 1);
    return full;
}

}  // namespace

int OsFullPathSized(const char* name, char* out, int* size, char** filePart) {
    const auto full = FullPathCp932(name);
    if (!full) return 0;
    const int bytes = static_cast<int>(full->size()) + 1;
    // The room must be read before the next line overwrites *size with the bytes needed. Since
    // that is stored even when the text does not fit, a caller can enlarge its buffer and call
    // again.
    const int given = (size == nullptr || *size == 0) ? MAX_PATH : *size;
    if (size != nullptr) *size = bytes;
    if (bytes > given) {
        SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(out, full->c_str(), bytes);
    // The file part is looked up in the caller's copy, because full ends with this function.
    if (filePart != nullptr) *filePart = const_cast<char*>(FileNamePart(static_cast<const char*>(out)));
    return 1;
}
bool OsFullPath(const char* name, char* out, int outBytes) {
    int size = outBytes;
    // The test for a positive size is needed because OsFullPathSized takes 0 as MAX_PATH and would
    // write up to 260 bytes into an empty buffer. The wide form below has the same guard.
    return outBytes > 0 && OsFullPathSized(name, out, &size, nullptr) == 1;
}
bool OsFullPathWide(const wchar_t* name, wchar_t* out, int outUnits) {
    int size = outUnits;
    return outUnits > 0 && OsFullPathSizedWide(name, out, &size, nullptr) == 1;
}
// Null means that the name has no full path in code page 932 or that no scratch memory was given.
// The path may exceed MAX_PATH, as the block is sized from the text.
char* OsFullPathToScratch(const char* name) {
    const auto full = FullPathCp932(name);
    if (!full) return nullptr;
    auto* out = static_cast<char*>(AcquireScratch(full->size() + 1));
    if (out != nullptr) memcpy(out, full->c_str(), full->size() + 1);
    return out;
}
