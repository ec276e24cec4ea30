// The view settings of an extracted template into the pane and operation settings records.
#include <cstdlib>
#include <iterator>

#include "backup_ini.h"
#include "file_handle.h"
#include "settings/settings_accessor.h"
#include "template_reader.h"
#include "template_tables.h"
#include "work_key.h"

namespace {

constexpr int kViewRecords[] = {7, 0, 1, 2, 3, 13, 14};
constexpr int kIniChars = 1024;

// An INI value as a number; false when empty.
bool ReadNumber(const char* ini, const char* section, const char* key, int32_t* value) {
    // Two bytes for a character, as code page 932 needs for Japanese text.
    char text[kIniChars * 2];
    IniReadFrom(ini, section, key, text, sizeof text);
    // An empty text leaves value alone and the caller skips the write, so the record keeps what it
    // had. Text without a leading number counts as 0.
    if (!text[0]) return false;
    *value = int32_t(std::strtol(text, nullptr, 10));
    return true;
}

void MigrateViewInf(const char* ini) {
    SettingsAccessor accessors[std::size(kViewRecords)];
    for (size_t i = 0; i < std::size(kViewRecords); ++i) accessors[i].Open(kViewRecords[i]);
    for (const ViewRow& row : ViewMigrationTable()) {
        int32_t value = 0;
        if (!ReadNumber(ini, row.section, row.key, &value)) continue;
        // The row for ThinkingBar, with 1 in the INI, writes 1 to element 8 of the accessor for
        // record 7; the other accessors are passed over.
        for (SettingsAccessor& accessor : accessors)
            if (accessor.RecordNumber() == row.record) accessor.WriteInteger(row.element, value);
    }
    for (SettingsAccessor& accessor : accessors) accessor.Close();
}

void MigrateProfessionalInf(const char* ini) {
    SettingsAccessor operation;
    // Record 7 is also among those of MigrateViewInf, which has closed its accessor by the time
    // this one opens.
    if (!operation.Open(7)) return;
    int32_t value = 0;
    if (ReadNumber(ini, "Professional", "Status", &value)) operation.WriteInteger(3, value);    // FinalView
    if (ReadNumber(ini, "Professional", "ToolBox", &value)) operation.WriteInteger(4, value);   // FinalViewTBXDisp
    operation.Close();
}

}  // namespace

// A missing file is passed over and still gives true; false means that something threw.
bool TypeTemplateReader::MigrateViewSettings(const char* folder) {
    return RunGuarded([folder] {
        PathBytes ini;
        if (JoinPath(ini, folder, "view.inf") && IsPlainFile(ini)) MigrateViewInf(ini);
        if (JoinPath(ini, folder, "professional.inf") && IsPlainFile(ini)) MigrateProfessionalInf(ini);
    });
}
