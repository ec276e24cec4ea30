/*
 * Backs up a single file by running checks, path building and copy in order; the first failure
 * returns false and leaves the caller's fileName untouched.
 */
#include "backup_copy.h"

#include "file_handle.h"
#include "paths.h"

bool CopyFileToBackupFolder(const char* subfolder, const char* path, const char** fileName) {
    if (!IsPlainFile(path)) return false;
    const char* name = LastPathComponent(path);
    if (!IsBareFileName(name)) return false;
    PathBytes folder;
    PathBytes target;
    if (!BackupFolderPath(folder, subfolder) || !JoinPath(target, folder, name)) return false;
    if (!CopyFileOver(path, target)) return false;
    *fileName = name;
    return true;
}
