/*
 * Starts threads that are represented by CWinThread objects and lets code find the object of the
 * current thread. The creator passes a small heap block to the new thread, which takes over the
 * creator's module state, runs InitInstance and then either Run or ExitInstance. A thread-local
 * pointer is set for just that span.
 */
#include "classlib/thread.h"

#include <process.h>

#include <new>

#include "classlib/exceptions.h"
#include "classlib/modulestate.h"
#include "classlib/wnd.h"

namespace {

// Null on threads not started here, for which AfxGetThread falls back to the application.
thread_local CWinThread* t_thread = nullptr;

struct StartInfo {
    CWinThread* thread;
    AFX_MODULE_STATE* moduleState;  // the creator's, so that the thread loads what it does
};

// Owns the start block and frees it as soon as it is copied. A CException that escapes the
// thread's code ends the thread with -1.
unsigned __stdcall ThreadEntry(void* param) {
    StartInfo info = *static_cast<StartInfo*>(param);
    delete static_cast<StartInfo*>(param);
    CWinThread* thread = info.thread;
    AfxModuleStateScope state(info.moduleState);
    t_thread = thread;

    int result = 0;
    try {
        if (thread->InitInstance())
            result = thread->Run();
        else
            result = thread->ExitInstance();
    } catch (CException* e) {
        e->Delete();
        result = -1;
    }
    t_thread = nullptr;
    // An auto-deleting object goes here, so its creator must not rely on the pointer once the
    // thread can run.
    if (thread->m_bAutoDelete) delete thread;
    return static_cast<unsigned>(result);
}

}  // namespace

CWinThread::~CWinThread() {
    // The application's handle is the pseudo-handle of the main thread: not closed.
    if (m_hThread && m_hThread != GetCurrentThread() && this != AfxGetApp()) CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT nStackSize, LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    auto* info = new (std::nothrow) StartInfo{this, AfxGetModuleState()};
    if (!info) return FALSE;
    unsigned id = 0;
    // Started suspended so that the handle and id are stored before the thread runs.
    auto handle = reinterpret_cast<HANDLE>(
        _beginthreadex(lpSecurityAttrs, nStackSize, &ThreadEntry, info, CREATE_SUSPENDED, &id));
    if (!handle) {
        // No thread started, so nobody else will free the block.
        delete info;
        return FALSE;
    }
    m_hThread = handle;
    m_nThreadID = id;
    // A caller that asked for a suspended thread has to resume it.
    if (!(dwCreateFlags & CREATE_SUSPENDED)) ::ResumeThread(handle);
    return TRUE;
}

BOOL CWinThread::SetThreadPriority(int nPriority) { return ::SetThreadPriority(m_hThread, nPriority); }
DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }

CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority, UINT nStackSize, DWORD dwCreateFlags,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs) {
    if (!pThreadClass || !pThreadClass->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) return nullptr;
    CWinThread* thread = nullptr;
    try {
        thread = static_cast<CWinThread*>(pThreadClass->CreateObject());
    } catch (CException* e) {
        e->Delete();
        return nullptr;
    }
    if (!thread) return nullptr;
    // The priority is set while the thread is held, before it runs InitInstance.
    if (!thread->CreateThread(dwCreateFlags | CREATE_SUSPENDED, nStackSize, lpSecurityAttrs)) {
        // The thread never ran, so its auto-delete could not happen.
        delete thread;
        return nullptr;
    }
    thread->SetThreadPriority(nPriority);
    if (!(dwCreateFlags & CREATE_SUSPENDED)) thread->ResumeThread();
    return thread;
}

CWinThread* AfxGetThread() { return t_thread ? t_thread : AfxGetApp(); }

CWnd* AfxGetMainWnd() {
    CWinThread* thread = AfxGetThread();
    return thread ? thread->m_pMainWnd : nullptr;
}
