// A program with one application object, for the start-up tests. It writes what it saw into
// the file named by PROBE_OUT: whether its constructor ran first and the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "classlib/classlib.h"

namespace {
bool g_constructed = false;

class CProbeApp : public CWinApp {
public:
    CProbeApp() { g_constructed = true; }
    BOOL InitInstance() override {
        if (const char* path = std::getenv("PROBE_OUT")) {
            if (FILE* f = std::fopen(path, "wb")) {
                std::fprintf(f, "%d[%s]", g_constructed ? 1 : 0, m_lpCmdLine);
                std::fclose(f);
            }
        }
        // "run" asks for the message loop, which a posted WM_QUIT ends with its code.
        if (std::strcmp(m_lpCmdLine, "run") == 0) {
            PostQuitMessage(7);
            return TRUE;
        }
        return FALSE;
    }
};

CProbeApp theApp;
}  // namespace
