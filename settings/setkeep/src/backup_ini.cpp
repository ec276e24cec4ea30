#include "backup_ini.h"

#include <cstring>
#include <string>
#include <vector>

#include "codepage/cp932.h"
#include "paths.h"
#include "setkeep/steps.h"

namespace {

// The private-profile functions keep a file's text in the ANSI code page, while the tool's INI
// files hold code page 932 text (the backup INI as the tool writes it, a template's INI files as
// the template holds them). Under another ANSI code page the texts pass through the wide
// functions as the ANSI characters of their code page 932 bytes, so that the file gets, and gives
// back, those bytes themselves, as the narrow functions would pass them.
bool AnsiIsCp932() { return GetACP() == 932; }

// Code page 932 bytes as the wide text that the functions store as those bytes; empty when the
// bytes are no code page 932 text.
std::wstring ProfileText(const char* bytes) {
    if (!AnsiIsCp932() && *bytes) {
        const int units = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, -1, nullptr, 0);
        std::wstring text(size_t(units > 0 ? units : 0), L'\0');
        if (units > 0 && MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, -1, text.data(), units) == units) {
            text.pop_back();
            return text;
        }
    }
    return WideFromCp932Exact(bytes);
}

// The file's bytes behind a text that the functions read, under another ANSI code page; false
// when the code page is 932 (the text is right as read) or the text has no exact ANSI form (a
// file in UTF-16).
bool ProfileBytes(const wchar_t* text, std::string& bytes) {
    if (AnsiIsCp932()) return false;
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &usedDefault);
    if (size <= 0 || usedDefault) return false;
    bytes.assign(size_t(size), '\0');
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, bytes.data(), size, nullptr, &usedDefault) != size ||
        usedDefault)
        return false;
    bytes.pop_back();
    return true;
}

}  // namespace

void IniReadWideFrom(const char* iniPath, const char* section, const char* key, wchar_t* out,
                     int units) {
    out[0] = L'\0';
    const std::wstring path = WideFromCp932Exact(iniPath);
    const std::wstring s = ProfileText(section);
    const std::wstring k = ProfileText(key);
    if (path.empty() || s.empty() || k.empty() || units <= 0) return;
    GetPrivateProfileStringW(s.c_str(), k.c_str(), L"", out, DWORD(units), path.c_str());
    std::string bytes;
    if (!ProfileBytes(out, bytes)) return;
    const std::wstring text = WideFromCp932Lossy(bytes);
    // A text that does not fit reads as empty.
    if (text.size() >= size_t(units)) {
        out[0] = L'\0';
        return;
    }
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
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
    const std::wstring s = ProfileText(section);
    const std::wstring k = ProfileText(key);
    const std::wstring v = ProfileText(value);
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
