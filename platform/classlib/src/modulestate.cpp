#include "classlib/modulestate.h"

namespace {

// Constant-initialised, so valid before any constructor runs: the application object's
// constructor registers itself here during the module's static initialisation.
AFX_MODULE_STATE g_staticState = {nullptr, nullptr, nullptr, FALSE};

// What a library sees as the process's state: the host program's instance, no application
// object of ours (the host's copy of the class library, if any, is not this one).
AFX_MODULE_STATE g_processState = {nullptr, nullptr, nullptr, FALSE};

// The per-thread current state. A Win32 slot rather than thread_local: a library that
// unloads frees it and leaves nothing behind in the threads of the host.
LONG g_slot = static_cast<LONG>(TLS_OUT_OF_INDEXES);

DWORD Slot(bool create) {
    LONG slot = g_slot;
    if (slot != static_cast<LONG>(TLS_OUT_OF_INDEXES) || !create) return static_cast<DWORD>(slot);
    DWORD fresh = TlsAlloc();
    if (fresh == TLS_OUT_OF_INDEXES) return fresh;
    LONG prev = InterlockedCompareExchange(&g_slot, static_cast<LONG>(fresh), static_cast<LONG>(TLS_OUT_OF_INDEXES));
    if (prev != static_cast<LONG>(TLS_OUT_OF_INDEXES)) {
        TlsFree(fresh);  // another thread won the race
        return static_cast<DWORD>(prev);
    }
    return fresh;
}

}  // namespace

AFX_MODULE_STATE* AfxGetStaticModuleState() { return &g_staticState; }

AFX_MODULE_STATE* AfxGetModuleState() {
    DWORD slot = Slot(false);
    if (slot != TLS_OUT_OF_INDEXES) {
        if (auto* current = static_cast<AFX_MODULE_STATE*>(TlsGetValue(slot))) return current;
    }
    return g_staticState.m_bDLL ? &g_processState : &g_staticState;
}

AfxModuleStateScope::AfxModuleStateScope(AFX_MODULE_STATE* pNewState) : m_pPrevState(nullptr) {
    DWORD slot = Slot(true);
    if (slot == TLS_OUT_OF_INDEXES) return;
    m_pPrevState = TlsGetValue(slot);
    TlsSetValue(slot, pNewState);
}

AfxModuleStateScope::~AfxModuleStateScope() {
    DWORD slot = Slot(false);
    if (slot != TLS_OUT_OF_INDEXES) TlsSetValue(slot, m_pPrevState);
}

void AfxTermModuleStates() {
    LONG slot = InterlockedExchange(&g_slot, static_cast<LONG>(TLS_OUT_OF_INDEXES));
    if (slot != static_cast<LONG>(TLS_OUT_OF_INDEXES)) TlsFree(static_cast<DWORD>(slot));
}
