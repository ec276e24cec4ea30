// The file-list step: every file that the host's file list names (a settings blob of the
// version key) is copied into the version's subfolder of the backup folder and recorded in
// its own INI section; for versions 13 to 20 the template's tool-box and menu files then
// replace the copied ones.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backup_copy.h"
#include "codepage/cp932.h"
#include "backup_ini.h"
#include "classlib/exceptions.h"
#include "file_list_step.h"
#include "paths.h"
#include "registry/raw_key.h"
#include "runtime/value.h"
#include "runtime/value_stream.h"
#include "setkeep/steps.h"
#include "template_reader.h"
#include "text/setup_folder.h"
#include "text/primitives.h"
#include "work_key.h"

namespace {

struct FileListVersionRow {
    const char* version;
    const char* folder;  // the backup subfolder
    HKEY hive;
};

#define FILE_LIST_ROW(v, hive) {#v, "PELM" #v, hive}
const FileListVersionRow kFileListVersions[] = {
    FILE_LIST_ROW(27, HKEY_CURRENT_USER), FILE_LIST_ROW(26, HKEY_CURRENT_USER),
    FILE_LIST_ROW(25, HKEY_CURRENT_USER), FILE_LIST_ROW(24, HKEY_CURRENT_USER),
    FILE_LIST_ROW(23, HKEY_CURRENT_USER), FILE_LIST_ROW(22, HKEY_CURRENT_USER),
    FILE_LIST_ROW(21, HKEY_CURRENT_USER), FILE_LIST_ROW(20, HKEY_CURRENT_USER),
    FILE_LIST_ROW(19, HKEY_CURRENT_USER), FILE_LIST_ROW(18, HKEY_CURRENT_USER),
    FILE_LIST_ROW(17, HKEY_CURRENT_USER), FILE_LIST_ROW(16, HKEY_CURRENT_USER),
    FILE_LIST_ROW(15, HKEY_CURRENT_USER), FILE_LIST_ROW(14, HKEY_CURRENT_USER),
    FILE_LIST_ROW(13, HKEY_CURRENT_USER), FILE_LIST_ROW(12, HKEY_CURRENT_USER),
    FILE_LIST_ROW(11, HKEY_CURRENT_USER), FILE_LIST_ROW(10, HKEY_CURRENT_USER),
    FILE_LIST_ROW(9, HKEY_CURRENT_USER),  FILE_LIST_ROW(9, HKEY_LOCAL_MACHINE)};
#undef FILE_LIST_ROW

constexpr wchar_t kMakerFolderToken[] = L"%NVREGNORV%";
constexpr int kTokenLength = 11;
constexpr int kExpandUnits = 520;

bool CopySystemFileToBackup(const FileListVersionRow& row, const char* section, const char* path) {
    const char* name = nullptr;
    if (!CopyFileToBackupFolder(row.folder, path, &name)) return false;
    IniWrite("System", "Source", row.version);
    IniWrite("System", "Folder", row.folder);
    WriteFileEntry(section, name, path);
    return true;
}

// The inner associative array of a file-list value (the first element's value), or null.
const AssocArrayPayload* ListedFiles(const ValueCell* cell) {
    if (cell->type() != kTypeAssocArray || !cell->v.assoc.first) return nullptr;
    const ValueCell& inner = cell->v.assoc.first->value;
    return inner.type() == kTypeAssocArray ? &inner.v.assoc : nullptr;
}

int CopyListedFiles(const FileListVersionRow& row, const ValueCell* cell) {
    DumpValue(cell, L"FileList", 0, "");
    const AssocArrayPayload* files = ListedFiles(cell);
    if (!files) return 0;
    int copied = 0;
    for (const AssocElement* e = files->first; e; e = e->next) {
        if (!e->hasTextKey() || e->value.type() != kTypeString || !e->value.v.text) continue;
        // A key or a path that the INI and the file functions cannot take exactly is skipped; so
        // is a key with a line break, which would write lines of its own into the backup INI.
        const std::string section = Cp932FromWideExact(e->keyText()->units);
        if (section.empty() || section.find_first_of("\r\n") != std::string::npos) continue;
        wchar_t expanded[kExpandUnits] = {};
        const wchar_t* listed = e->value.v.text->units;
        if (ExpandFilePath(expanded, kExpandUnits, listed) == 0) {
            if (WideTextLength(listed) >= kExpandUnits) continue;
            CopyWideText(expanded, listed);
        }
        PathBytes path;
        if (Cp932FromWideExact(expanded, -1, path, kPathSize) == 0) continue;
        if (CopySystemFileToBackup(row, section.c_str(), path)) ++copied;
    }
    return copied;
}

int BackupFileListOfVersion(const FileListVersionRow& row) {
    const std::string keyPath =
        std::string("Software\\Norvane\\Pelm\\") + row.version + ".0\\USER\\System\\General\\File";
    UniqueKey key = OpenRegKey(row.hive, keyPath.c_str(), 0);
    if (!key) return 0;
    DWORD size = 0;
    if (QueryRegBinary(key.get(), " ", nullptr, &size) != S_OK || size == 0) return 0;
    std::vector<BYTE> data(size);
    if (QueryRegBinary(key.get(), " ", data.data(), &size) != S_OK) return 0;
    int copied = 0;
    // A list that cannot be read counts as no list: the next older version is tried.
    RunGuarded([&] {
        ScopedValue list;
        DeserializeValue(list.get(), data.data(), size);
        copied = CopyListedFiles(row, list.get());
    });
    return copied;
}

}  // namespace

bool ExpandMakerFolderToken(wchar_t* buffer, int size, const wchar_t* path) {
    if (!path || !*path || CompareWideTextN(path, kMakerFolderToken, kTokenLength) != 0) return false;
    PathBytes folder;
    if (ReadSetupFolderValue("Norv", folder, 0) != S_OK) return false;
    const std::wstring value = WideFromCp932Exact(folder);
    if (value.empty()) return false;
    const int length = WideTextLength(path) + int(value.size()) - kTokenLength;
    if (length >= kPathSize || length >= size) return false;
    std::memset(buffer, 0, sizeof(wchar_t) * size_t(size));
    CopyWideText(buffer, value.c_str());
    CopyWideText(buffer + value.size(), path + kTokenLength);
    return true;
}

int ExpandFilePath(wchar_t* buffer, int size, const wchar_t* path) {
    if (ExpandMakerFolderToken(buffer, size, path)) return WideTextLength(buffer);
    if (WideTextLength(path) >= kPathSize) return 0;
    wchar_t expanded[kPathSize];
    const DWORD length = ExpandEnvironmentStringsW(path, expanded, kPathSize);
    if (length == 0 || length > DWORD(kPathSize) || int(length) > size) return 0;
    std::memset(buffer, 0, sizeof(wchar_t) * size_t(size));
    CopyWideText(buffer, expanded);
    return int(length);  // with the NUL, as the expansion counts it
}

DWORD BackupSystemFiles() {
    const FileListVersionRow* chosen = nullptr;
    for (const FileListVersionRow& row : kFileListVersions) {
        if (BackupFileListOfVersion(row) > 0) {
            chosen = &row;
            break;
        }
    }
    if (!chosen) return 1;
    const int v = std::atoi(chosen->version);
    WithTypeTemplate(v, [](TypeTemplateReader& reader) { reader.CopyTemplateToolFiles(); });
    return 0;
}
