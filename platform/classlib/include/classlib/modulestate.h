// Module states: which module (program or library) the class library is working for.
//
// Each module that links the class library has its own module state: its application
// object, its instance handle and the module its resources come from. A thread's current
// module state is the process's (the program's) unless an exported entry point of a library
// switched to its own with AFX_MANAGE_STATE; without that switch a library's strings, dialogs
// and message boxes would be looked for in the host program.
#pragma once

#include <windows.h>

class CWinApp;

struct AFX_MODULE_STATE {
    CWinApp* m_pCurrentWinApp;
    HINSTANCE m_hCurrentInstanceHandle;
    HINSTANCE m_hCurrentResourceHandle;
    BOOL m_bDLL;  // set by the class library's DllMain when the module is a library
};

// The module state of the module this code is linked into.
AFX_MODULE_STATE* AfxGetStaticModuleState();
// The calling thread's current module state.
AFX_MODULE_STATE* AfxGetModuleState();

// Makes a module state the thread's current one for the life of the object, then restores
// the one before it (also when an exception leaves the scope).
class AfxModuleStateScope {
public:
    explicit AfxModuleStateScope(AFX_MODULE_STATE* pNewState);
    ~AfxModuleStateScope();
    AfxModuleStateScope(const AfxModuleStateScope&) = delete;
    AfxModuleStateScope& operator=(const AfxModuleStateScope&) = delete;

private:
    void* m_pPrevState;
};

// The first statement of a library's exported function: AFX_MANAGE_STATE(AfxGetStaticModuleState());
#define AFX_MANAGE_STATE(p) AfxModuleStateScope _afxModuleStateScope(p)

// Releases the per-thread slot of the current module state when a library unloads.
void AfxTermModuleStates();
