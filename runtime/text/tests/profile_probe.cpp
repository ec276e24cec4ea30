// Runs the profile folder path in a process of its own (the beta answer is kept per process):
// text_profile_probe SUB FLAGS prints "status|path" for AppDataFolderPath, and again after
// each line it reads from its input. text_profile_probe --module prints the length that
// ModulePathWide gives for the probe itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "text/os_files.h"
#include "text/profile.h"

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--module") == 0) {
        wchar_t path[512];
        printf("%d\n", ModulePathWide(nullptr, path, 512));
        return 0;
    }
    if (argc != 3) return 2;
    const int flags = atoi(argv[2]);
    char line[64];
    do {
        char path[MAX_PATH];
        const HRESULT hr = AppDataFolderPath(argv[1], path, flags);
        printf("%08lx|%s\n", static_cast<unsigned long>(hr), path);
        fflush(stdout);
    } while (fgets(line, sizeof line, stdin) != nullptr);
    return 0;
}
