#include "paths.h"

#include <cstring>

#include "codepage/cp932.h"
#include "text/profile.h"

bool JoinPath(PathBytes out, const char* first, const char* second) {
    const size_t a = std::strlen(first);
    const size_t b = std::strlen(second);
    if (a + b + 1 > size_t(kPathSize)) {
        out[0] = '\0';
        return false;
    }
    std::memmove(out, first, a);
    std::memcpy(out + a, second, b + 1);
    return true;
}

bool BackupFolderPath(PathBytes out, const char* subfolder) {
    std::string sub = "Pelm\\Backup";
    if (subfolder) sub += std::string("\\") + subfolder;
    AppDataFolderPath(sub.c_str(), out, kProfileCreateFolders | kProfileEndWithSlash);
    // Without the application data folder everything goes into the current folder, never into
    // the Windows folder where a bare name would take the private-profile functions.
    if (out[0] == '\0') {
        if (!subfolder) return JoinPath(out, ".\\", "");
        std::string local = std::string(".\\") + subfolder;
        CreateDirectoryW(WideFromCp932Exact(local.c_str()).c_str(), nullptr);
        return JoinPath(out, local.c_str(), "\\");
    }
    return true;
}

namespace {

// The platform opens these names as devices in any folder, with any extension and with blanks
// before it ("COM1.DAT", "aux .txt"): a serial port read as a file waits for ever.
bool IsDeviceName(const char* name) {
    size_t stem = std::strcspn(name, ".");
    while (stem > 0 && name[stem - 1] == ' ') --stem;
    char upper[8] = {};
    if (stem >= sizeof upper) return false;
    for (size_t i = 0; i < stem; ++i)
        upper[i] = (name[i] >= 'a' && name[i] <= 'z') ? char(name[i] - 'a' + 'A') : name[i];
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (std::strcmp(upper, device) == 0) return true;
    return stem == 4 && (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0) &&
           upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

bool IsBareFileName(const char* name) {
    if (!name || !*name) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; p = Cp932Next(p)) {
        if (Cp932CharBytes(p) == 1 && (*p == '\\' || *p == '/' || *p == ':')) return false;
    }
    return !IsDeviceName(name);
}

bool IsDecimalDigits(const char* text) {
    if (!text || !*text) return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

const char* LastPathComponent(const char* path) {
    const char* last = path;
    for (const char* p = path; *p; p = Cp932Next(p)) {
        if (Cp932CharBytes(p) == 1 && (*p == '\\' || *p == '/')) last = p + 1;
    }
    return last;
}
