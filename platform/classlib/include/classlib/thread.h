// Threads made from a run-time class: the framework creates the thread object, starts its
// thread, runs InitInstance there and, when that succeeds, the thread's message loop. The
// loop ends when the thread's main window is destroyed (or on WM_QUIT); ExitInstance follows.
#pragma once

#include "classlib/winapp.h"

// Creates an object of the class (derived from CWinThread) and starts its thread with the
// priority; CREATE_SUSPENDED leaves it waiting for ResumeThread. Null when the object or the
// thread cannot be made.
CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0,
                           LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
