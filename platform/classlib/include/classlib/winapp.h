// Command targets, threads and the application object with the program's start-up.
//
// A program defines exactly one global object of a class derived from CWinApp. The C++
// start-up constructs it; WinMain (in this library) then calls InitInstance. When
// InitInstance answers FALSE the default ExitInstance runs and the process ends with its
// result (0) without a message loop; otherwise Run pumps messages until WM_QUIT.
#pragma once

#include "classlib/msgmap.h"
#include "classlib/object.h"

class CWnd;

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    ~CCmdTarget() override = default;

    // Runs the handler of a command (WM_COMMAND code and id) from the message map.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

protected:
    static const MessageMap* GetThisMessageMap();
    virtual const MessageMap* GetMessageMap() const;
};

class CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread() = default;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    virtual int Run();

    CWnd* m_pMainWnd = nullptr;
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;

protected:
    WPARAM m_exitCode = 0;  // wParam of the WM_QUIT that ended Run
};

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(const wchar_t* lpszAppName = nullptr);
    ~CWinApp() override;

    int ExitInstance() override;

    // The help command: asks the main window for its help, as F1 would.
    void OnHelp();

    HINSTANCE m_hInstance = nullptr;
    const wchar_t* m_pszAppName = nullptr;
    // The command line after the program name and the blanks that follow it, as the
    // process received it: in the ANSI code page and in UTF-16.
    const char* m_lpCmdLine = "";
    const wchar_t* m_lpCmdLineW = L"";
    int m_nCmdShow = SW_SHOWNORMAL;

    DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hInstance);

// The text after the program name (quoted or not) and the blanks after it.
const char* AfxSkipProgramName(const char* lpszCmdLine);
const wchar_t* AfxSkipProgramName(const wchar_t* lpszCmdLine);

// The class library's start-up: what WinMain runs. Exposed so that a DLL's or a test's
// own entry point can run an application object the same way.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
