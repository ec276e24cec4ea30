// The host's settings files and the auto-style storage inside them. The user's settings file
// is opened through a temporary copy, so that the user's file is never changed; its "ATSTYL"
// sub-storage (copied in from the install's initial table when the user's file lacks it) is
// handed to the hosted document. Also the folder service, the registry helper and the cached
// names of the host version.
#pragma once

#include <cstdint>

#include <windows.h>
#include <objidl.h>

#include "handles/owners.h"
#include "nvpre/nvpre.h"

namespace preview {

constexpr size_t kPathUnits = 260;  // settings and temporary paths, without the terminator

// ---- cached names ----
const char* GetProductKeyName();        // "Pelm28"
const wchar_t* GetEnvFileName();        // "PELM28.ENV"
const wchar_t* GetInitTableFileName();  // "P28_INIT.TBL"
const char* GetVersionText();           // "28.0"
const char* GetDialog2KeyPath();        // "Software\Norvane\Pelm\28.0\USER\Dialog2"

// ---- settings-file accessor ----

enum SettingsFileKind : int {
    kUserSettingsFile = 0,   // <Nvfolder "Pelm28">PELM28.ENV, read-write
    kInitialTable = 1,       // <install folder>\P28_INIT.TBL, read-only
    kSuspendFile = 2,        // <Nvfolder "Pelm">Suspend\PELMSP.ENV
    kNewestBackupFile = 3,   // <Nvfolder "Pelm\Backup">PelmNN\PELMNN.ENV, NN = 27 .. 14
};

struct EnvStorageFile {
    int32_t mode = 0;                      // 1 read-only; otherwise read-write, created when needed
    IStorage* root = nullptr;              // null when closed
    wchar_t sourcePath[kPathUnits + 1] = {};
    wchar_t tempPath[kPathUnits + 1] = {};  // empty when there is no temporary copy
};

// 0 when opened; the storage call's error; 1 when the kind has no path (kinds 2 and 3 with no
// file, an unknown kind); 0 without opening anything when the initial table has no install
// folder. A source path that cannot be built (an empty folder answer, a path that does not fit)
// answers E_FAIL. An accessor that is open already answers 0 and keeps its opening (one
// opening serves every sample build of a batch).
HRESULT OpenSettingsFile(EnvStorageFile* file, int32_t mode, int kind);
HRESULT OpenSettingsReadOnly(EnvStorageFile* file);
HRESULT OpenSettingsReadWrite(EnvStorageFile* file);
// Copies the source into a new temporary file ("vsk*.tmp"); a failure (no temporary file, a
// source that exists but cannot be copied) answers the error and leaves no temporary file.
HRESULT MakeTempCopy(EnvStorageFile* file);
void DeleteTempCopy(EnvStorageFile* file);
void ReleaseSettingsFile(EnvStorageFile* file);

HRESULT OpenSubStorage(EnvStorageFile* file, const wchar_t* name, IStorage** out, bool writable);
HRESULT OpenOrCreateSubStorage(EnvStorageFile* file, const wchar_t* name, IStorage** out);

// ---- auto-style storage ----

struct AutoStyleStorage {
    IStorage* storage = nullptr;  // the opened "ATSTYL"
    uint32_t reserved = 0;
};

// Opens the user's settings file (kind 0) into `file` unless it is open already, finds or
// fills its "ATSTYL" into `holder` (kept while the holder has it) and hands it to the
// Document (entry 355). Negative on failure.
HRESULT LoadAutoStyleStorage(AutoStyleStorage* holder, EngineObjectInterface* document, EnvStorageFile* file);
void ReleaseAutoStyleStorage(AutoStyleStorage* holder);

// ---- folders and files ----

// The install folder (machine key "SOFTWARE\Norvane\Common\SETUP\Folder", value "Pelm28") in
// UTF-16; answers its length, 0 when missing or too long.
int ReadSetupInstallFolder(wchar_t out[kPathUnits + 1], int* count);
// Nvfolder's per-user folder of "Pelm28" in UTF-16 (empty when there is none).
void GetUserProductFolder(TextHolder* out);
bool IsPlainFile(const wchar_t* path);
bool IsInTempFolder(const wchar_t* path);

// The maker's folder service Nvfolder.dll, loaded on first use and freed by the destructor;
// entries by ordinal. A missing library or entry answers E_FAIL.
class FolderDllBinder {
public:
    FolderDllBinder() = default;
    ~FolderDllBinder() { Free(); }
    FolderDllBinder(const FolderDllBinder&) = delete;
    FolderDllBinder& operator=(const FolderDllBinder&) = delete;

    // Entry 1: the per-user folder of the key (system code page, ends with "\"), out of 260
    // bytes, flags 3 (create, end with a separator).
    HRESULT UserFolder(const char* key, char out[kPathUnits], int flags);
    void Free();

    // The library's file name ("Nvfolder.dll"); tests name a missing one.
    static void SetLibraryName(const wchar_t* name);

private:
    FARPROC Entry(int ordinal);
    UniqueModule module_;
    FARPROC entries_[10] = {};
};

// 1 with the first existing "<Nvfolder Pelm\Backup>PelmNN\PELMNN.ENV" (NN = 27 .. 14).
int FindNewestBackupEnv(FolderDllBinder* binder, char out[kPathUnits]);

// ---- registry ----

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() { Close(); }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Closes any open key, then opens (write: creates) root\path. ERROR_SUCCESS when open.
    LONG Open(HKEY root, const char* path, bool write);
    void Close();
    HKEY get() const { return key_.get(); }

    // Texts are read terminated whatever the stored bytes; a missing value gives the default
    // (or the empty text). FALSE when the value does not fit.
    BOOL ReadText(const char* name, char* out, DWORD size, const char* fallback = nullptr) const;
    LONG WriteText(const char* name, const char* text);
    DWORD ReadNumber(const char* name, DWORD fallback) const;
    LONG WriteNumber(const char* name, DWORD value);
    // Subkey and value names by index (256 characters each); FALSE past the last.
    BOOL EnumKey(DWORD index, char out[257]) const;
    BOOL EnumValue(DWORD index, char out[257]) const;
    LONG DeleteValue(const char* name);
    DWORD ValueType(const char* name) const;  // REG_NONE when missing

private:
    UniqueKey key_;
    bool write_ = false;
};

// Deletes parent\name with all its subkeys: 1 when it is gone, 0 otherwise (also for a name
// that, joined with a subkey name, would not fit a key path).
int DeleteKeyTree(HKEY parent, const char* name);

}  // namespace preview
