// The settings-file step: the newest "PELMnn.ENV" of the per-user version folders.
#include <cstdio>

#include "backup_copy.h"
#include "backup_ini.h"
#include "paths.h"
#include "setkeep/steps.h"
#include "text/profile.h"

namespace {

// The settings file of a version: PELMnn\PELMnn.ENV below the maker folder.
bool EnvFilePath(int version, PathBytes out) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "PELM%d", version);
    PathBytes base;
    AppDataFolderPath(folder, base, kProfileEndWithSlash);
    char file[24];
    std::snprintf(file, sizeof file, "%s.ENV", folder);
    return base[0] && JoinPath(out, base, file);
}

bool CopyEnvFileToBackup(int version, const char* section, const char* path) {
    char folder[16];
    std::snprintf(folder, sizeof folder, "PELM%d", version);
    const char* name = nullptr;
    if (!CopyFileToBackupFolder(folder, path, &name)) return false;
    WriteFileEntry(section, name, path);
    return true;
}

}  // namespace

DWORD BackupEnvFile() {
    for (int version = 27; version >= 14; --version) {
        PathBytes path;
        if (EnvFilePath(version, path) && CopyEnvFileToBackup(version, "ENV", path)) break;
    }
    return 0;
}
