// The registry settings step: the newest older version's listed keys, through the work key, into
// a registry-tree file in the backup folder, and from there into the 28.0 key.
#include <cstdlib>
#include <string>

#include "backup_ini.h"
#include "paths.h"
#include "registry/raw_key.h"
#include "registry_tables.h"
#include "registry_step.h"
#include "setkeep/steps.h"
#include "template_reader.h"
#include "work_key.h"

namespace {

constexpr char kKey28[] = "Software\\Norvane\\Pelm\\28.0";

bool VersionKeyExists(const RegistryVersionRow& row) {
    return bool(OpenRegKey(HKEY_CURRENT_USER, row.key, 0));
}

// Copies the source (read) into the work key's twin of subkey, which is created in any case.
// Answers whether both were open and the copy succeeded.
bool CopySubkeyToWork(const char* versionKey, const char* subkey, const char* valueName) {
    const std::string from = std::string(versionKey) + subkey;
    const std::string to = std::string(kWorkKeyPath) + subkey;
    UniqueKey source = OpenRegKey(HKEY_CURRENT_USER, from.c_str(), 0);
    UniqueKey target = OpenRegKey(HKEY_CURRENT_USER, to.c_str(), kRegOpenCreate);
    if (!source || !target) return false;
    if (valueName) return CopyRegValue(source.get(), target.get(), valueName) == S_OK;
    return CopyRegTree(source.get(), target.get()) >= 0;
}

}  // namespace

HRESULT CopyRegValue(HKEY source, HKEY target, const char* name) {
    DWORD size = 0;
    DWORD type = 0;
    if (QueryRegValue(source, name, nullptr, &size, &type) < 0) return E_FAIL;
    std::string data(size ? size : 1, '\0');
    if (QueryRegValue(source, name, data.data(), &size, &type) < 0) return E_FAIL;
    return SetRegValue(target, name, data.data(), size, type) < 0 ? E_FAIL : S_OK;
}

int CopyVersionSubkeysToTemp(const RegistryVersionRow& row) {
    if (!VersionKeyExists(row)) return 0;
    int copied = 0;
    for (const char* subkey : row.subkeys)
        if (CopySubkeyToWork(row.key, subkey, nullptr)) ++copied;
    return copied;
}

int CopyListedValueToTemp(const ValueCopyRow& row) {
    const RegistryVersionRow* version = nullptr;
    for (const RegistryVersionRow& r : RegistryVersionTable())
        if (std::atoi(r.version) == std::atoi(row.version)) version = &r;
    if (!version || !VersionKeyExists(*version)) return 0;
    return CopySubkeyToWork(version->key, row.subkey, row.name) ? 1 : 0;
}

DWORD BackupRegistrySettings() {
    WorkKeyScope scope;
    const RegistryVersionRow* chosen = nullptr;
    for (const RegistryVersionRow& row : RegistryVersionTable()) {
        // A version that gave nothing may still have left empty subkeys behind.
        DeleteWorkKey();
        if (CopyVersionSubkeysToTemp(row) > 0) {
            chosen = &row;
            break;
        }
    }
    if (!chosen) return 1;
    const int v = std::atoi(chosen->version);

    // Whatever of these fails, the rest of the work key is still saved.
    WithTypeTemplate(v, [](TypeTemplateReader& reader) { reader.MigrateTemplateSettings(); });
    for (const ValueCopyRow& row : ValueCopyTable())
        if (std::atoi(row.version) == v) RunGuarded([&row] { CopyListedValueToTemp(row); });
    ApplyRegistryFixups(v);

    SaveWorkKeyAsBackup(chosen->fileName, "Registory", chosen->version);
    return 0;
}

DWORD RestoreRegistrySettings() { return DWORD(RestoreBackupOf("Registory", kKey28)); }
