// A library with an application object, for the library start-up and module-state tests.
// It logs its life into the file named by CLASSLIB_PROBE_LOG and refuses to load when
// CLASSLIB_PROBE_REFUSE is set.
#include <cstdio>
#include <cwchar>

#include "classlib/classlib.h"

namespace {

// The process environment, not the C runtime's copy of it: the test sets it after start-up.
void Log(const char* what) {
    wchar_t path[MAX_PATH];
    if (GetEnvironmentVariableW(L"CLASSLIB_PROBE_LOG", path, MAX_PATH) == 0) return;
    if (FILE* f = _wfopen(path, L"ab")) {
        std::fputs(what, f);
        std::fclose(f);
    }
}

class CProbeLibApp : public CWinApp {
public:
    CProbeLibApp() { Log("ctor "); }
    ~CProbeLibApp() override { Log("dtor"); }
    BOOL InitInstance() override {
        // At this point the library's state is current: its own instance, its own object.
        Log(m_hInstance && AfxGetApp() == this && AfxGetResourceHandle() == m_hInstance ? "init " : "init? ");
        return GetEnvironmentVariableW(L"CLASSLIB_PROBE_REFUSE", nullptr, 0) > 0 ? FALSE : TRUE;
    }
    int ExitInstance() override {
        Log("exit ");
        return CWinApp::ExitInstance();
    }
};

CProbeLibApp theApp;

// What an entry point sees: string 1, whether the application object is ours.
int Probe(wchar_t* out, UINT cap) {
    AfxLoadString(1, out, cap);
    return AfxGetApp() == &theApp ? 1 : 0;
}

}  // namespace

extern "C" __declspec(dllexport) int WINAPI ProbeSwitched(wchar_t* out, UINT cap) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return Probe(out, cap);
}

extern "C" __declspec(dllexport) int WINAPI ProbeUnswitched(wchar_t* out, UINT cap) { return Probe(out, cap); }

// Switches, then throws out of the switched scope: the state before must come back.
extern "C" __declspec(dllexport) int WINAPI ProbeAfterThrow(wchar_t* out, UINT cap) {
    try {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        AfxThrowNotSupportedException();
    } catch (CException* e) {
        e->Delete();
    }
    return Probe(out, cap);
}
