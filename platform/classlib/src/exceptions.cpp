/*
 * Defines exceptions that are thrown as pointers, together with the text each can give. The
 * AfxThrow functions throw them; a handler asks GetErrorMessage for the text and finishes with
 * Delete, which frees heap objects but leaves the shared memory exception alone. The wide versions
 * fill the caller's buffer and set the help context, which is zero except for dispatch exceptions.
 * The narrow version converts what the wide one returns.
 */
#include "classlib/exceptions.h"

#include <cwchar>

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(COleException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)
IMPLEMENT_DYNAMIC(COleDispatchException, CException)

namespace {

// Cuts a text that is too long. wcsncpy does not terminate in that case, so the last element is
// set by hand: with nMax 4, "error" becomes "err".
BOOL CopyMessage(const wchar_t* text, wchar_t* out, UINT nMax) {
    if (!out || nMax == 0) return FALSE;
    std::wcsncpy(out, text, nMax - 1);
    out[nMax - 1] = L'\0';
    return TRUE;
}

// The buffer still becomes an empty string, so a caller that ignores the result does not read
// garbage.
BOOL NoMessage(wchar_t* out, UINT nMax) {
    if (out && nMax) out[0] = L'\0';
    return FALSE;
}

// The system's text for an error code, without its line end.
BOOL SystemMessage(DWORD code, wchar_t* out, UINT nMax) {
    if (!out || nMax == 0) return FALSE;
    // No arguments are supplied, so inserts in the system's text must be left alone. A text too
    // long for the buffer fails as a whole, and the callers fall back to their fixed text.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             out, nMax, nullptr);
    while (n > 0 && (out[n - 1] == L'\n' || out[n - 1] == L'\r')) out[--n] = L'\0';
    return n > 0;
}

// Built in advance, since a throw for lack of memory cannot count on allocating. FALSE keeps
// Delete from freeing it.
CMemoryException g_memoryException(FALSE);

}  // namespace

// The default suits objects made with new; static ones must pass FALSE.
CException::CException() : m_bAutoDelete(TRUE) {}
CException::CException(BOOL bAutoDelete) : m_bAutoDelete(bAutoDelete) {}

void CException::Delete() {
    if (m_bAutoDelete) delete this;
}

BOOL CException::GetErrorMessage(wchar_t* lpszError, UINT nMaxError, UINT* pnHelpContext) const {
    if (pnHelpContext) *pnHelpContext = 0;
    return NoMessage(lpszError, nMaxError);
}

BOOL CException::GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext) const {
    if (!lpszError || nMaxError == 0) return FALSE;
    wchar_t wide[1024];
    BOOL ok = GetErrorMessage(wide, 1024, pnHelpContext);
    int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, lpszError, static_cast<int>(nMaxError), nullptr, nullptr);
    // The conversion returns 0 when the buffer is too small, so the caller gets an empty string
    // and not a cut one: "Out of memory." needs 15 bytes. The result still tells whether the wide
    // version had a text.
    if (n == 0) lpszError[0] = '\0';
    lpszError[nMaxError - 1] = '\0';
    return ok;
}

BOOL CMemoryException::GetErrorMessage(wchar_t* out, UINT nMax, UINT* pnHelpContext) const {
    if (pnHelpContext) *pnHelpContext = 0;
    return CopyMessage(L"Out of memory.", out, nMax);
}

BOOL CNotSupportedException::GetErrorMessage(wchar_t* out, UINT nMax, UINT* pnHelpContext) const {
    if (pnHelpContext) *pnHelpContext = 0;
    return CopyMessage(L"An unsupported operation was attempted.", out, nMax);
}

CFileException::CFileException(int cause, LONG lOsError, const wchar_t* lpszFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName ? lpszFileName : L"") {}

BOOL CFileException::GetErrorMessage(wchar_t* out, UINT nMax, UINT* pnHelpContext) const {
    if (pnHelpContext) *pnHelpContext = 0;
    // Only a positive system code is looked up; zero or a negative value goes straight to the
    // fixed text.
    if (m_lOsError > 0 && SystemMessage(static_cast<DWORD>(m_lOsError), out, nMax)) return TRUE;
    return CopyMessage(L"A file error has occurred.", out, nMax);
}

BOOL COleException::GetErrorMessage(wchar_t* out, UINT nMax, UINT* pnHelpContext) const {
    if (pnHelpContext) *pnHelpContext = 0;
    // The system's message table also knows HRESULT values, so the code is passed on unconverted.
    if (SystemMessage(static_cast<DWORD>(m_sc), out, nMax)) return TRUE;
    return CopyMessage(L"An OLE error has occurred.", out, nMax);
}

CArchiveException::CArchiveException(int cause, const wchar_t* lpszArchiveName)
    : m_cause(cause), m_strFileName(lpszArchiveName ? lpszArchiveName : L"") {}

BOOL CArchiveException::GetErrorMessage(wchar_t* out, UINT nMax, UINT* pnHelpContext) const {
    if (pnHelpContext) *pnHelpContext = 0;
    return CopyMessage(m_cause == endOfFile ? L"Unexpected end of archive." : L"An archive error has occurred.",
                       out, nMax);
}

COleDispatchException::COleDispatchException(const wchar_t* lpszDescription, UINT nHelpID, WORD wCode)
    : m_wCode(wCode), m_dwHelpContext(nHelpID), m_strDescription(lpszDescription ? lpszDescription : L"") {}

BOOL COleDispatchException::GetErrorMessage(wchar_t* out, UINT nMax, UINT* pnHelpContext) const {
    if (pnHelpContext) *pnHelpContext = m_dwHelpContext;
    // Without a description there is no text to give, but the help context has already been set.
    if (m_strDescription.empty()) return NoMessage(out, nMax);
    return CopyMessage(m_strDescription.c_str(), out, nMax);
}

void AfxThrowMemoryException() { throw &g_memoryException; }
void AfxThrowNotSupportedException() { throw new CNotSupportedException; }
void AfxThrowFileException(int cause, LONG lOsError, const wchar_t* lpszFileName) {
    throw new CFileException(cause, lOsError, lpszFileName);
}
void AfxThrowOleException(SCODE sc) { throw new COleException(sc); }
void AfxThrowArchiveException(int cause, const wchar_t* lpszArchiveName) {
    throw new CArchiveException(cause, lpszArchiveName);
}
void AfxThrowOleDispatchException(WORD wCode, const wchar_t* lpszDescription, UINT nHelpID) {
    throw new COleDispatchException(lpszDescription, nHelpID, wCode);
}
