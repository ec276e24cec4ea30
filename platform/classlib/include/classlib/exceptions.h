// The class library's exceptions. They are thrown and caught by pointer; the catcher ends
// the exception's life with Delete(), which frees heap-made exceptions and leaves static
// ones (the memory exception, objects made with auto-delete off) alone.
#pragma once

#include <string>

#include "classlib/object.h"

class CException : public CObject {
    DECLARE_DYNAMIC(CException)
public:
    CException();
    explicit CException(BOOL bAutoDelete);
    ~CException() override = default;

    void Delete();

    // Writes the exception's message into the buffer (at most nMaxError units with the NUL).
    // Answers FALSE, with an empty buffer, when the exception has no message of its own.
    virtual BOOL GetErrorMessage(wchar_t* lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;
    BOOL GetErrorMessage(char* lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const;

    BOOL m_bAutoDelete;
};

class CMemoryException : public CException {
    DECLARE_DYNAMIC(CMemoryException)
public:
    CMemoryException() = default;
    explicit CMemoryException(BOOL bAutoDelete) : CException(bAutoDelete) {}
    BOOL GetErrorMessage(wchar_t* lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
};

class CNotSupportedException : public CException {
    DECLARE_DYNAMIC(CNotSupportedException)
public:
    CNotSupportedException() = default;
    explicit CNotSupportedException(BOOL bAutoDelete) : CException(bAutoDelete) {}
    BOOL GetErrorMessage(wchar_t* lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;
};

class CFileException : public CException {
    DECLARE_DYNAMIC(CFileException)
public:
    enum {
        none, genericException, fileNotFound, badPath, tooManyOpenFiles, accessDenied,
        invalidFile, removeCurrentDir, directoryFull, badSeek, hardIO, sharingViolation,
        lockViolation, diskFull, endOfFile
    };
    explicit CFileException(int cause = none, LONG lOsError = -1, const wchar_t* lpszFileName = nullptr);
    BOOL GetErrorMessage(wchar_t* lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

    int m_cause;
    LONG m_lOsError;
    std::wstring m_strFileName;
};

class COleException : public CException {
    DECLARE_DYNAMIC(COleException)
public:
    explicit COleException(SCODE sc = S_OK) : m_sc(sc) {}
    BOOL GetErrorMessage(wchar_t* lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

    SCODE m_sc;
};

class CArchiveException : public CException {
    DECLARE_DYNAMIC(CArchiveException)
public:
    enum {
        none, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema
    };
    explicit CArchiveException(int cause = none, const wchar_t* lpszArchiveName = nullptr);
    BOOL GetErrorMessage(wchar_t* lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

    int m_cause;
    std::wstring m_strFileName;
};

// An automation error with the fields of an EXCEPINFO.
class COleDispatchException : public CException {
    DECLARE_DYNAMIC(COleDispatchException)
public:
    COleDispatchException(const wchar_t* lpszDescription, UINT nHelpID, WORD wCode);
    BOOL GetErrorMessage(wchar_t* lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

    WORD m_wCode;
    SCODE m_scError = S_OK;
    DWORD m_dwHelpContext;
    std::wstring m_strDescription;
    std::wstring m_strHelpFile;
    std::wstring m_strSource;
};

// Throwing helpers. The memory exception is one static object: throwing it allocates nothing.
[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowFileException(int cause, LONG lOsError = -1, const wchar_t* lpszFileName = nullptr);
[[noreturn]] void AfxThrowOleException(SCODE sc);
[[noreturn]] void AfxThrowArchiveException(int cause, const wchar_t* lpszArchiveName = nullptr);
[[noreturn]] void AfxThrowOleDispatchException(WORD wCode, const wchar_t* lpszDescription, UINT nHelpID = 0);
