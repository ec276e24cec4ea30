// Command targets, threads and the application object with the program's start-up.
//
// A program defines exactly one global object of a class derived from CWinApp. The C++
// start-up constructs it; WinMain (in this library) then calls InitInstance. When
// InitInstance answers FALSE the default ExitInstance runs and the process ends with its
// result (0) without a message loop; otherwise Run pumps messages until WM_QUIT.
#pragma once

#include "classlib/automation.h"
#include "classlib/msgmap.h"
#include "classlib/object.h"

class CWnd;
struct AFX_DISPMAP;
class CCmdTarget;

// The IDispatch that a command target with automation enabled hands out: each call goes to
// the target's dispatch map (classlib/oledisp.h).
struct XDispatch : IDispatch {
    explicit XDispatch(CCmdTarget* owner) : m_pOwner(owner) {}
    CCmdTarget* m_pOwner;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                            DISPID* rgDispId) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                     DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                     UINT* puArgErr) override;
};

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;
    ~CCmdTarget() override;

    // Runs the handler of a command (WM_COMMAND code and id) from the message map.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

    // Automation (classlib/automation.h): the reference count that COM clients see, the
    // interfaces the class answers, and the type library its dispatch interface lives in.
    DWORD ExternalAddRef();
    DWORD ExternalRelease();  // the last release calls OnFinalRelease
    HRESULT ExternalQueryInterface(const IID* iid, void** out);
    virtual void OnFinalRelease();  // deletes the object
    void EnableAutomation() { m_automationEnabled = true; }
    void EnableTypeLib();           // locks the class's type-library cache
    bool IsAutomationEnabled() const { return m_automationEnabled; }
    // Whether a member may be invoked on this object now (every member by default).
    virtual BOOL IsInvokeAllowed(LONG member);
    virtual BOOL GetDispatchIID(IID* iid);
    virtual UINT GetTypeInfoCount();
    virtual CTypeLibCache* GetTypeLibCache();
    virtual HRESULT GetTypeLib(LCID locale, ITypeLib** out);
    // The type information of a GUID of the class's type library, through its cache.
    HRESULT GetTypeInfoOfGuid(LCID locale, REFGUID guid, ITypeInfo** out);

    static const InterfaceMap* GetThisInterfaceMap();
    virtual const InterfaceMap* GetInterfaceMap() const;

    // The framework's IDispatch over the class's dispatch map (classlib/oledisp.h); a class
    // answers it by listing it in its interface map (INTERFACE_PART ... Dispatch).
    IDispatch* GetIDispatch(BOOL bAddRef);
    static CCmdTarget* FromIDispatch(IDispatch* pDispatch);
    ULONG InternalAddRef() { return ExternalAddRef(); }
    ULONG InternalRelease() { return ExternalRelease(); }
    static const AFX_DISPMAP* GetThisDispatchMap();
    virtual const AFX_DISPMAP* GetDispatchMap() const;
    // The offset of m_xDispatch from the CCmdTarget part, for interface maps.
    static ptrdiff_t DispatchPartOffset();

    XDispatch m_xDispatch{this};

protected:
    static const MessageMap* GetThisMessageMap();
    virtual const MessageMap* GetMessageMap() const;

    LONG m_dwRef = 1;
    bool m_automationEnabled = false;
    CTypeLibCache* m_typeLibCache = nullptr;  // locked by EnableTypeLib, unlocked at the end
};

class CWinThread : public CCmdTarget {
    DECLARE_DYNAMIC(CWinThread)
public:
    CWinThread() = default;
    ~CWinThread() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    virtual int Run();

    // Starts the thread of an object made by AfxBeginThread (classlib/thread.h).
    BOOL CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0, LPSECURITY_ATTRIBUTES lpSecurityAttrs = nullptr);
    BOOL SetThreadPriority(int nPriority);
    DWORD ResumeThread();
    CWnd* GetMainWnd() const { return m_pMainWnd; }

    CWnd* m_pMainWnd = nullptr;
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    // Deleted by the framework when its thread ends (threads started by AfxBeginThread).
    BOOL m_bAutoDelete = TRUE;

protected:
    WPARAM m_exitCode = 0;  // wParam of the WM_QUIT that ended Run
};

class CCommandLineInfo;
class CDocTemplate;
class CDocManager;

class CWinApp : public CWinThread {
    DECLARE_DYNAMIC(CWinApp)
public:
    explicit CWinApp(const wchar_t* lpszAppName = nullptr);
    ~CWinApp() override;

    int ExitInstance() override;

    // The help command: asks the main window for its help, as F1 would.
    void OnHelp();

    // Document templates and the command line (classlib/docview.h, classlib/cmdline.h).
    void AddDocTemplate(CDocTemplate* pTemplate);
    void CloseAllDocuments(BOOL bEndSession);
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);
    // The recent-file list has no use without a visible frame: the count is only recorded.
    void LoadStdProfileSettings(UINT nMaxMRU = 4);

    CDocManager* m_pDocManager = nullptr;
    UINT m_nMaxMRU = 0;
    // Ends OLE for the application when it exits; set by AfxOleInit.
    void (*m_lpfnOleTerm)() = nullptr;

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
// The thread object of the calling thread: the application on the main thread.
CWinThread* AfxGetThread();
// The calling thread's main window.
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE hInstance);

// The text after the program name (quoted or not) and the blanks after it.
const char* AfxSkipProgramName(const char* lpszCmdLine);
const wchar_t* AfxSkipProgramName(const wchar_t* lpszCmdLine);

// The class library's start-up: what WinMain runs. Exposed so that a DLL's or a test's
// own entry point can run an application object the same way.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
