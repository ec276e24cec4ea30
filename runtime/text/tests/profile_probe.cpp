// Runs the profile folder path in a process of its own (the beta answer is kept per process):
// text_profile_probe SUB FLAGS prints "status|path" for AppDataFolderPath, and again after
// each line it reads from its input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/profile.h"

int main(int argc, char** argv) {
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
