// The automation object "vesksrv.Document": five methods that name the host's window and the
// sample folder and queue render requests. They run on the main thread and only change the
// work window's lock-guarded state and post to it.
#pragma once

#include "classlib/classlib.h"

// The dispinterface that the object answers besides IDispatch.
inline constexpr IID IID_IPelmVeskDoc = {
    0x1C125542, 0x63AE, 0x423C, {0xB6, 0x9B, 0x42, 0x16, 0x4A, 0x6B, 0x84, 0x30}};

class CPelmVeskDoc : public CDocument {
    DECLARE_DYNCREATE(CPelmVeskDoc)
public:
    CPelmVeskDoc();
    ~CPelmVeskDoc() override;

    BOOL OnNewDocument() override { return TRUE; }
    BOOL SaveModified() override { return TRUE; }
    BOOL CanCloseFrame(CFrameWnd*) override { return TRUE; }
    void OnFinalRelease() override { CDocument::OnFinalRelease(); }

    // The dispatch ids 1 to 5.
    void StartCreateAutoStyleImage(long first, long last, long sampleType);
    void CreateAutoStyleImage(long setNumber, long sampleType);
    void SetPriorityTopSetNo(long setNumber, long sampleType);
    void SetFolderPath(BSTR* path);
    void SetTargetHwnd(long hwnd);

    DECLARE_DISPATCH_MAP()
    DECLARE_INTERFACE_MAP()
};
