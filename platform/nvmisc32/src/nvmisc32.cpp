#include "nvmisc32/nvmisc32.h"

#include <string>

extern "C" int NvMiscNarrowToWide(const char* src, int length, wchar_t* dst, int capacity, int) {
    if (!src || !dst || capacity <= 0) return 0;
    if (length == -1) return MultiByteToWideChar(CP_ACP, 0, src, -1, dst, capacity);
    if (length == 0) {
        dst[0] = L'\0';
        return 1;
    }
    const int n = MultiByteToWideChar(CP_ACP, 0, src, length, dst, capacity - 1);
    if (n <= 0) return 0;
    dst[n] = L'\0';
    return n + 1;
}

extern "C" DWORD NvMiscCreateFolderPath(const char* path) {
    if (!path || !path[0]) return ERROR_INVALID_PARAMETER;
    std::string folder(path);
    // Each folder of the path, shortest first: the text before every separator (walked by
    // characters, so that a trail byte of a double-byte character is never taken for one).
    for (const char* p = folder.c_str();; p = CharNextA(p)) {
        const bool end = *p == '\0';
        if (end || *p == '\\' || *p == '/') {
            const std::string part = folder.substr(0, static_cast<size_t>(p - folder.c_str()));
            if (!part.empty() && part.back() != ':' && !CreateDirectoryA(part.c_str(), nullptr)) {
                const DWORD error = GetLastError();
                if (error != ERROR_ALREADY_EXISTS) return error;
            }
        }
        if (end) break;
    }
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ERROR_PATH_NOT_FOUND;
}
