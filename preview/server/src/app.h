// The application of the preview server: its object, the hidden main frame, the template's
// view and the worker thread that owns the work window.
#pragma once

#include "classlib/classlib.h"
#include "work_frame.h"

// The automation object's class identifier.
inline constexpr CLSID CLSID_PelmVeskDocument = {
    0x4A9BBB92, 0xDBC1, 0x11E6, {0xBD, 0x8E, 0x00, 0x50, 0x56, 0xC0, 0x00, 0x08}};

// The message sent to the host's window when the session ends.
extern const UINT EndSessionMessage;

class CWorkerThread : public CWinThread {
    DECLARE_DYNCREATE(CWorkerThread)
public:
    CWorkerThread();
    BOOL InitInstance() override;
    int Run() override;
    int ExitInstance() override;
    // Closes the work window and waits for the thread to end: 1 when it ended (or there was
    // no work window).
    int StopWorkerThread();

    BOOL m_bOleInitialized = FALSE;
};

class CPelmVeskApp : public CWinApp {
public:
    CPelmVeskApp();
    BOOL InitInstance() override;
    int ExitInstance() override;

    CWorkerThread* m_pWorkerThread = nullptr;
    COleTemplateServer m_server;

    DECLARE_MESSAGE_MAP()
};

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)
protected:
    BOOL OnQueryEndSession();
    DECLARE_MESSAGE_MAP()
};

class CPelmVeskView : public CView {
    DECLARE_DYNCREATE(CPelmVeskView)
public:
    void OnDraw(HDC) override {}
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override { return CView::PreCreateWindow(cs); }
};
