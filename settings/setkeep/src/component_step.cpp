// The component step: the settings key of the host component "Memora", newest version first,
// user hive before machine hive; restored beside 28.0's own as "Memora" + the source version.
#include <string>

#include "backup_ini.h"
#include "paths.h"
#include "registry/raw_key.h"
#include "setkeep/steps.h"
#include "work_key.h"

namespace {

struct MemoraVersionRow {
    const char* version;
    const char* fileName;
    HKEY hive;
};

// Stringizes the number twice, so 27 gives version "27" and file name "MEMORA27.DAT".
#define MEMORA_ROW(v, hive) {#v, "MEMORA" #v ".DAT", hive}
// Row order is search order. Version 10 appears for both hives with the same file name, which
// cannot clash because only one row is ever saved.
const MemoraVersionRow kMemoraVersions[] = {
    MEMORA_ROW(27, HKEY_CURRENT_USER),  MEMORA_ROW(26, HKEY_CURRENT_USER),
    MEMORA_ROW(25, HKEY_CURRENT_USER),  MEMORA_ROW(24, HKEY_CURRENT_USER),
    MEMORA_ROW(23, HKEY_CURRENT_USER),  MEMORA_ROW(22, HKEY_CURRENT_USER),
    MEMORA_ROW(21, HKEY_CURRENT_USER),  MEMORA_ROW(20, HKEY_CURRENT_USER),
    MEMORA_ROW(19, HKEY_CURRENT_USER),  MEMORA_ROW(18, HKEY_CURRENT_USER),
    MEMORA_ROW(17, HKEY_CURRENT_USER),  MEMORA_ROW(16, HKEY_CURRENT_USER),
    MEMORA_ROW(15, HKEY_CURRENT_USER),  MEMORA_ROW(14, HKEY_CURRENT_USER),
    MEMORA_ROW(13, HKEY_CURRENT_USER),  MEMORA_ROW(12, HKEY_CURRENT_USER),
    MEMORA_ROW(11, HKEY_CURRENT_USER),  MEMORA_ROW(10, HKEY_CURRENT_USER),
    MEMORA_ROW(10, HKEY_LOCAL_MACHINE), MEMORA_ROW(9, HKEY_LOCAL_MACHINE),
    MEMORA_ROW(8, HKEY_LOCAL_MACHINE)};
#undef MEMORA_ROW

constexpr char kComponent28[] = "Software\\Norvane\\Pelm\\28.0\\USER\\Component\\Memora";

std::string MemoraKey(const MemoraVersionRow& row) {
    return std::string("Software\\Norvane\\Pelm\\") + row.version + ".0\\USER\\Component\\Memora";
}

// False when the source key is missing, the work key cannot be opened or the copy fails; the
// caller then tries the next row.
bool CopyMemoraKeyToTemp(const MemoraVersionRow& row) {
    UniqueKey source = OpenRegKey(row.hive, MemoraKey(row).c_str(), 0);
    if (!source) return false;
    UniqueKey work = OpenWorkKey();
    return work && CopyRegTree(source.get(), work.get()) >= 0;
}

}  // namespace

DWORD BackupMemoraSettings() {
    WorkKeyScope scope;
    const MemoraVersionRow* chosen = nullptr;
    for (const MemoraVersionRow& row : kMemoraVersions) {
        // Clears what a failed copy of the previous row may have left, so that two versions never
        // mix in one backup.
        DeleteWorkKey();
        if (CopyMemoraKeyToTemp(row)) {
            chosen = &row;
            break;
        }
    }
    if (!chosen) return 1;
    SaveWorkKeyAsBackup(chosen->fileName, "Memora", chosen->version);
    return 0;
}

DWORD RestoreMemoraSettings() {
    char source[16];
    // A missing or overlong value reads as empty.
    IniRead("Memora", "Source", source, sizeof source);
    // A version number, and only that, names the key beside 28.0's own.
    if (!IsDecimalDigits(source)) return 1;
    // Source "27" gives a key ending in "Memora27", so 28.0's own "Memora" key is not the target.
    const std::string target = std::string(kComponent28) + source;
    return DWORD(RestoreBackupOf("Memora", target.c_str()));
}
