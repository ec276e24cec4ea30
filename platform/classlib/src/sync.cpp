/*
 * Wraps Win32 mutexes and critical sections behind one Lock and Unlock interface, plus the
 * exception thrown when a mutex cannot be made. The mutex uses the base class's kernel handle,
 * which the base destructor closes, while the critical section overrides both calls and works on
 * its own structure.
 */
#include "classlib/sync.h"

#include <cwchar>

IMPLEMENT_DYNAMIC(CResourceException, CException)
IMPLEMENT_DYNAMIC(CSyncObject, CObject)
IMPLEMENT_DYNAMIC(CMutex, CSyncObject)

BOOL CResourceException::GetErrorMessage(wchar_t* lpszError, UINT nMaxError, UINT* pnHelpContext) const {
    if (pnHelpContext) *pnHelpContext = 0;
    if (!lpszError || nMaxError == 0) return FALSE;
    std::wcsncpy(lpszError, L"A required resource was unavailable.", nMaxError - 1);
    lpszError[nMaxError - 1] = L'\0';
    return TRUE;
}

void AfxThrowResourceException() { throw new CResourceException; }

CSyncObject::~CSyncObject() {
    if (m_hObject) CloseHandle(m_hObject);
}

BOOL CSyncObject::Lock(DWORD dwTimeout) {
    // An abandoned mutex is owned by the caller all the same.
    DWORD r = WaitForSingleObject(m_hObject, dwTimeout);
    // A timeout or a failed wait gives FALSE, and the caller must then not call Unlock.
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

CMutex::CMutex(BOOL bInitiallyOwn, const wchar_t* lpszName, LPSECURITY_ATTRIBUTES lpsaAttribute) {
    m_hObject = CreateMutexW(lpsaAttribute, bInitiallyOwn, lpszName);
    // The base destructor still runs after this throw; it finds a null handle and closes nothing.
    if (!m_hObject) AfxThrowResourceException();
}

BOOL CMutex::Unlock() { return ReleaseMutex(m_hObject); }

IMPLEMENT_DYNAMIC(CCriticalSection, CSyncObject)

CCriticalSection::CCriticalSection() { InitializeCriticalSection(&m_sect); }
CCriticalSection::~CCriticalSection() { DeleteCriticalSection(&m_sect); }

// A critical section has no time limit: it is always had.
BOOL CCriticalSection::Lock(DWORD) {
    EnterCriticalSection(&m_sect);
    return TRUE;
}

BOOL CCriticalSection::Unlock() {
    LeaveCriticalSection(&m_sect);
    return TRUE;
}
