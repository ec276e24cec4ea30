#include "work_key.h"

#include "backup_ini.h"
#include "file_handle.h"
#include "paths.h"
#include "registry/raw_key.h"
#include "registry/tree_file.h"

void DeleteWorkKey() { DeleteRegTree(HKEY_CURRENT_USER, kWorkKeyPath); }

UniqueKey OpenWorkKey() { return OpenRegKey(HKEY_CURRENT_USER, kWorkKeyPath, kRegOpenCreate); }

DWORD RunStep(DWORD (*step)()) {
    DWORD status = 1;
    RunGuarded([&] { status = step(); });
    DeleteWorkKey();
    return status;
}

bool SaveWorkKeyToFile(const char* path) {
    UniqueKey work = OpenWorkKey();
    return work && SaveKeyToFile(work.get(), path);
}

bool SaveKeyToFile(HKEY key, const char* path) {
    // Half a file would restore half the settings without a word, and an earlier backup of the
    // same name is still named by the INI: the new file replaces it only when written whole.
    ReplacementFile file(path);
    return file && SUCCEEDED(SaveRegTree(file.get(), key, nullptr)) && file.Commit();
}

HRESULT RestoreFileIntoKey(const char* path, const char* target) {
    UniqueFile file = OpenFileForRead(path);
    if (!file) return 1;
    WorkKeyScope scope;
    HRESULT status = E_FAIL;
    if (UniqueKey work = OpenWorkKey()) {
        status = LoadRegTree(file.get(), work.get());
        if (status >= 0) {
            UniqueKey into = OpenRegKey(HKEY_CURRENT_USER, target, kRegOpenCreate);
            status = CopyRegTree(work.get(), into.get());
        }
    }
    return status;
}

bool SaveWorkKeyAsBackup(const char* fileName, const char* section, const char* version) {
    PathBytes folder;
    PathBytes path;
    if (!BackupFolderPath(folder) || !JoinPath(path, folder, fileName)) return false;
    if (!SaveWorkKeyToFile(path)) return false;
    DeleteWorkKey();
    IniWrite(section, "Source", version);
    IniWrite(section, "Hive", fileName);
    return true;
}

HRESULT RestoreBackupOf(const char* section, const char* target) {
    PathBytes hive;
    IniRead(section, "Hive", hive, kPathSize);
    // The INI is a file anyone may edit: it names a file of the backup folder, nothing else.
    if (!IsBareFileName(hive)) return 1;
    PathBytes folder;
    PathBytes path;
    if (!BackupFolderPath(folder) || !JoinPath(path, folder, hive)) return 1;
    return RestoreFileIntoKey(path, target);
}
