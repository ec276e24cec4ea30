/*
 * Carries the program from WinMain through the application object to its end, and gives access to
 * the module's application and handles. The application registers itself in the module state on
 * construction, so it must exist before AfxWinMain looks it up. From there InitInstance decides
 * between the message loop and an immediate ExitInstance.
 */
#include "classlib/winapp.h"

#include "classlib/docview.h"
#include "classlib/modulestate.h"

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)
IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::ExitInstance() { return static_cast<int>(m_exitCode); }

int CWinThread::Run() {
    MSG msg;
    for (;;) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // Zero means WM_QUIT and -1 an error; both end the loop.
        if (got == 0 || got == -1) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // An exit code set earlier wins; otherwise PostQuitMessage(3) makes the result 3.
    m_exitCode = (m_exitCode == 0) ? msg.wParam : m_exitCode;
    return ExitInstance();
}

// The application object belongs to the module whose code constructs it.
CWinApp::CWinApp(const wchar_t* lpszAppName) : m_pszAppName(lpszAppName) {
    AfxGetStaticModuleState()->m_pCurrentWinApp = this;
}

CWinApp::~CWinApp() {
    AFX_MODULE_STATE* state = AfxGetStaticModuleState();
    if (state->m_pCurrentWinApp == this) state->m_pCurrentWinApp = nullptr;
}

int CWinApp::ExitInstance() {
    if (m_lpfnOleTerm) {
        void (*term)() = m_lpfnOleTerm;
        // Cleared before the call, so the hook runs once even if ExitInstance is entered again.
        m_lpfnOleTerm = nullptr;
        term();
    }
    delete m_pDocManager;
    m_pDocManager = nullptr;
    return CWinThread::ExitInstance();
}

CWinApp* AfxGetApp() { return AfxGetModuleState()->m_pCurrentWinApp; }

HINSTANCE AfxGetInstanceHandle() {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    if (state->m_hCurrentInstanceHandle) return state->m_hCurrentInstanceHandle;
    CWinApp* app = state->m_pCurrentWinApp;
    return app && app->m_hInstance ? app->m_hInstance : GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle() {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    return state->m_hCurrentResourceHandle ? state->m_hCurrentResourceHandle : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE hInstance) { AfxGetModuleState()->m_hCurrentResourceHandle = hInstance; }

// Gives the arguments after the program name: "C:\My Apps\a.exe" /x yields /x. Quotes protect
// spaces, and a missing closing quote leaves an empty rest.
template <typename Ch>
static const Ch* SkipProgramName(const Ch* p) {
    if (!p) return p;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

const char* AfxSkipProgramName(const char* lpszCmdLine) { return SkipProgramName(lpszCmdLine); }
const wchar_t* AfxSkipProgramName(const wchar_t* lpszCmdLine) { return SkipProgramName(lpszCmdLine); }

int AfxWinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int nCmdShow) {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    app->m_hInstance = hInstance;
    app->m_lpCmdLine = AfxSkipProgramName(GetCommandLineA());
    app->m_lpCmdLineW = AfxSkipProgramName(GetCommandLineW());
    app->m_nCmdShow = nCmdShow;
    // This pseudo-handle means whichever thread uses it, so it serves only on the main thread.
    app->m_hThread = GetCurrentThread();
    app->m_nThreadID = GetCurrentThreadId();
    // A failed start still passes through ExitInstance, so that OLE is shut down if it was
    // started.
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}

// The program's entry point lives here, beside CWinApp's constructor, so that linking an
// application object always brings it in.
extern "C" int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
    return AfxWinMain(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
}
