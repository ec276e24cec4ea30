#include "backup_ini.h"

#include <string>
#include <vector>

#include "codepage/cp932.h"
#include "paths.h"
#include "setkeep/steps.h"

void IniReadWideFrom(const char* iniPath, const char* section, const char* key, wchar_t* out,
                     int units) {
    out[0] = L'\0';
    const std::wstring path = WideFromCp932Exact(iniPath);
    const std::wstring s = WideFromCp932Exact(section);
    const std::wstring k = WideFromCp932Exact(key);
    if (path.empty() || s.empty() || k.empty()) return;
    GetPrivateProfileStringW(s.c_str(), k.c_str(), L"", out, DWORD(units), path.c_str());
}

void IniReadFrom(const char* iniPath, const char* section, const char* key, char* out, int size) {
    std::vector<wchar_t> wide(size_t(size) + 1);
    IniReadWideFrom(iniPath, section, key, wide.data(), size);
    // A text that does not fit or has no exact code page 932 form reads as empty.
    if (Cp932FromWideExact(wide.data(), -1, out, size) == 0 && size > 0) out[0] = '\0';
}

void IniRead(const char* section, const char* key, char* out, int size) {
    IniReadFrom(BackupIniPath(), section, key, out, size);
}

bool IniWrite(const char* section, const char* key, const char* value) {
    const std::wstring path = WideFromCp932Exact(BackupIniPath());
    const std::wstring s = WideFromCp932Exact(section);
    const std::wstring k = WideFromCp932Exact(key);
    const std::wstring v = WideFromCp932Exact(value);
    if (path.empty() || s.empty() || k.empty() || (v.empty() && *value)) return false;
    return WritePrivateProfileStringW(s.c_str(), k.c_str(), v.c_str(), path.c_str()) != FALSE;
}

void WriteFileEntry(const char* section, const char* fileName, const char* original) {
    IniWrite(section, "Filename", fileName);
    IniWrite(section, "Original", original);
}

const char* BackupIniPath() {
    static PathBytes path;
    static bool built = false;
    if (!built) {
        PathBytes folder;
        if (!BackupFolderPath(folder) || !JoinPath(path, folder, "PELM28.INI"))
            JoinPath(path, ".\\", "PELM28.INI");
        built = true;
    }
    return path;
}
