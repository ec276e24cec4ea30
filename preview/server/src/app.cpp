// The application object and start-up. The objects with static lifetime are made here, in
// one translation unit, so that they are made in the order below: the class records first,
// then the end-session message, the application, and the classes that the application's
// templates and threads make.
#include "app.h"

#include "host_control.h"
#include "pelm28/messages.h"
#include "pelmvesk_doc.h"
#include "preview/host_call.h"
#include "resource.h"

IMPLEMENT_DYNAMIC(CHostDocControl, CWnd)
IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

const UINT EndSessionMessage = RegisterWindowMessageW(kEndSessionMessageName);

CPelmVeskApp theApp;

IMPLEMENT_DYNCREATE(CPelmVeskDoc, CDocument)
IMPLEMENT_DYNCREATE(CPelmVeskView, CView)
IMPLEMENT_DYNCREATE(CWorkerThread, CWinThread)
IMPLEMENT_DYNCREATE(CWorkFrame, CFrameWnd)

// --- the application ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPelmVeskApp, CWinApp)
END_MESSAGE_MAP()

CPelmVeskApp::CPelmVeskApp() : CWinApp(nullptr) {}

BOOL CPelmVeskApp::InitInstance() {
    // An application made without a name takes its title from the resources.
    static wchar_t title[64];
    if (!m_pszAppName && AfxLoadString(AFX_IDS_APP_TITLE, title, 64) > 0) m_pszAppName = title;
    if (!AfxOleInit()) {
        wchar_t text[256];
        AfxLoadString(IDP_OLE_INIT_FAILED, text, 256);
        MessageBoxW(nullptr, text, m_pszAppName, MB_OK);
        return FALSE;
    }
    AfxEnableControlContainer();
    LoadStdProfileSettings(4);

    auto* pDocTemplate = new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CPelmVeskDoc), RUNTIME_CLASS(CMainFrame),
                                                RUNTIME_CLASS(CPelmVeskView));
    AddDocTemplate(pDocTemplate);
    // Every client that creates an object gets a server process of its own.
    m_server.ConnectTemplate(CLSID_PelmVeskDocument, pDocTemplate, TRUE);

    CCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    if (!cmdInfo.m_bRunEmbedded && !cmdInfo.m_bRunAutomated) {
        // A plain start only registers the server.
        m_server.UpdateRegistry(OAT_DISPATCH_OBJECT);
        COleObjectFactory::UpdateRegistryAll();
        return FALSE;
    }

    m_pWorkerThread = static_cast<CWorkerThread*>(AfxBeginThread(RUNTIME_CLASS(CWorkerThread), THREAD_PRIORITY_NORMAL));
    COleObjectFactory::RegisterAll();
    return TRUE;
}

int CPelmVeskApp::ExitInstance() {
    if (m_pWorkerThread) {
        m_pWorkerThread->StopWorkerThread();
        delete m_pWorkerThread;
        m_pWorkerThread = nullptr;
    }
    preview::ReleaseRootObjects();
    return CWinApp::ExitInstance();
}

void CloseMainWindow() {
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd && app->m_pMainWnd->GetSafeHwnd())
        ::PostMessageW(app->m_pMainWnd->GetSafeHwnd(), WM_CLOSE, 0, 0);
}

CWorkFrame* GetWorkFrame() {
    CWorkerThread* thread = theApp.m_pWorkerThread;
    if (!thread) return nullptr;
    return static_cast<CWorkFrame*>(InterlockedCompareExchangePointer(
        reinterpret_cast<PVOID volatile*>(&thread->m_pMainWnd), nullptr, nullptr));
}

// --- the main frame ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_QUERYENDSESSION()
END_MESSAGE_MAP()

// The host hears of the end before the session ends.
BOOL CMainFrame::OnQueryEndSession() {
    if (!CFrameWnd::OnQueryEndSession()) return FALSE;
    if (CWorkFrame* frame = GetWorkFrame()) {
        HWND target = frame->GetTarget();
        if (target && IsWindow(target)) SendMessageW(target, EndSessionMessage, 0, 0);
    }
    return TRUE;
}

// --- the worker thread ------------------------------------------------------------------------

CWorkerThread::CWorkerThread() { m_bAutoDelete = FALSE; }

BOOL CWorkerThread::InitInstance() {
    if (FAILED(OleInitialize(nullptr))) return FALSE;
    m_bOleInitialized = TRUE;
    auto* frame = new CWorkFrame;
    if (!frame->Create(nullptr, L"PELMVESK", WS_OVERLAPPEDWINDOW, CFrameWnd::rectDefault, nullptr, nullptr)) {
        if (!frame->GetSafeHwnd()) delete frame;
        return FALSE;
    }
    InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&m_pMainWnd), frame);
    return TRUE;
}

int CWorkerThread::Run() {
    ::SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
    return CWinThread::Run();
}

int CWorkerThread::ExitInstance() {
    if (m_bOleInitialized) {
        OleUninitialize();
        m_bOleInitialized = FALSE;
    }
    return CWinThread::ExitInstance();
}

int CWorkerThread::StopWorkerThread() {
    CWnd* frame = GetWorkFrame();
    if (!frame || !frame->GetSafeHwnd()) return 1;
    SendMessageW(frame->GetSafeHwnd(), WM_CLOSE, 0, 0);
    return WaitForSingleObject(m_hThread, INFINITE) == WAIT_OBJECT_0 ? 1 : 0;
}

// The program's entry point. The framework's start-up lives in NVFC.dll, whose own WinMain a
// program cannot take from a library's import list: the entry goes there from here.
extern "C" int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow) {
    return AfxWinMain(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
}
