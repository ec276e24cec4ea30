// The entry point of a library that links the class library. Nothing else lives in this
// file: a program never refers to DllMain, so it never links this object.
#include "classlib/dllapp.h"

BOOL AfxDllAttach(HINSTANCE hInstance) {
    AFX_MODULE_STATE* state = AfxGetStaticModuleState();
    state->m_bDLL = TRUE;
    state->m_hCurrentInstanceHandle = hInstance;
    state->m_hCurrentResourceHandle = hInstance;
    CWinApp* app = state->m_pCurrentWinApp;
    if (!app) return TRUE;
    AFX_MANAGE_STATE(state);
    app->m_hInstance = hInstance;
    app->m_hThread = GetCurrentThread();
    app->m_nThreadID = GetCurrentThreadId();
    if (app->InitInstance()) return TRUE;
    app->ExitInstance();
    return FALSE;
}

void AfxDllDetach() {
    AFX_MODULE_STATE* state = AfxGetStaticModuleState();
    if (CWinApp* app = state->m_pCurrentWinApp) {
        AFX_MANAGE_STATE(state);
        app->ExitInstance();
    }
    AfxTermModuleStates();
}

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
    switch (dwReason) {
    case DLL_PROCESS_ATTACH:
        return AfxDllAttach(hInstance);
    case DLL_PROCESS_DETACH:
        AfxDllDetach();
        return TRUE;
    default:
        return TRUE;
    }
}
