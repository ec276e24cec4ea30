/*
 * Turns automation calls into work for the work frame. Each method switches to the application's
 * module state, gets the frame from GetWorkFrame and hands over cleaned-up arguments; while there
 * is no frame the call is dropped. Rendering does not happen here, so a client's call returns
 * without an image.
 */
#include "pelmvesk_doc.h"

#include <cwchar>
#include <string>

#include "work_frame.h"

// Clients may bind by these numbers, so they must stay as they are and agree with the type
// information.
BEGIN_DISPATCH_MAP(CPelmVeskDoc, CDocument)
    DISP_FUNCTION_ID(CPelmVeskDoc, "StartCreateAutoStyleImage", 1, StartCreateAutoStyleImage)
    DISP_FUNCTION_ID(CPelmVeskDoc, "CreateAutoStyleImage", 2, CreateAutoStyleImage)
    DISP_FUNCTION_ID(CPelmVeskDoc, "SetPriorityTopSetNo", 3, SetPriorityTopSetNo)
    DISP_FUNCTION_ID(CPelmVeskDoc, "SetFolderPath", 4, SetFolderPath)
    DISP_FUNCTION_ID(CPelmVeskDoc, "SetTargetHwnd", 5, SetTargetHwnd)
END_DISPATCH_MAP()

BEGIN_INTERFACE_MAP(CPelmVeskDoc, CDocument)
    INTERFACE_PART(CPelmVeskDoc, IID_IDispatch, Dispatch)
    INTERFACE_PART(CPelmVeskDoc, IID_IPelmVeskDoc, Dispatch)
END_INTERFACE_MAP()

namespace {

// The type later indexes the frame's m_types, so it is limited here: 3 stays 3, while 4 and -1
// become 0.
int32_t NormalisedType(long sampleType) { return sampleType >= 0 && sampleType <= 3 ? sampleType : 0; }

}  // namespace

// The server stays while an object exists.
CPelmVeskDoc::CPelmVeskDoc() {
    EnableAutomation();
    AfxOleLockApp();
}

// Pairs with the lock taken in the constructor; a missing unlock would keep the server process
// alive.
CPelmVeskDoc::~CPelmVeskDoc() { AfxOleUnlockApp(); }

// No error leaves a method: the client is told nothing, whatever happens.
void CPelmVeskDoc::StartCreateAutoStyleImage(long first, long last, long sampleType) {
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    const int32_t type = NormalisedType(sampleType);
    CWorkFrame* frame = GetWorkFrame();
    if (!frame) return;
    // A negative last number means a single request: (7, -1) queues set 7 alone.
    if (last < 0) {
        frame->EnqueueBack(first, type);
        return;
    }
    // An empty list only posts (EnqueueRange does, when the target lives).
    frame->EnqueueRange(RequestRange(first, last, type));
}

void CPelmVeskDoc::CreateAutoStyleImage(long setNumber, long sampleType) {
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    const int32_t type = NormalisedType(sampleType);
    // The frame is null until the worker thread has created its window, so an early request is
    // lost, not kept for later.
    if (CWorkFrame* frame = GetWorkFrame()) frame->EnqueueFront(setNumber, type);
}

void CPelmVeskDoc::SetPriorityTopSetNo(long setNumber, long sampleType) {
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    const int32_t type = NormalisedType(sampleType);
    if (CWorkFrame* frame = GetWorkFrame()) frame->MoveToFront(setNumber, type);
}

void CPelmVeskDoc::SetFolderPath(BSTR* path) {
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    CWorkFrame* frame = GetWorkFrame();
    // A null argument changes nothing, but a null or empty string inside it stores an empty folder
    // path.
    if (!frame || !path) return;
    std::string narrow;
    // The folder is a text: it ends at its first NUL, as the narrow text it becomes does.
    const UINT units = *path ? static_cast<UINT>(wcsnlen(*path, SysStringLen(*path))) : 0;
    if (units > 0) {
        // The first call only measures. As the length is passed in, n counts no terminating NUL,
        // and the string gets exactly the converted bytes: four ASCII characters give n = 4.
        const int n = WideCharToMultiByte(CP_ACP, 0, *path, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
        if (n <= 0) return;
        narrow.resize(static_cast<size_t>(n));
        WideCharToMultiByte(CP_ACP, 0, *path, static_cast<int>(units), narrow.data(), n, nullptr, nullptr);
    }
    frame->StoreFolderPath(narrow);
}

void CPelmVeskDoc::SetTargetHwnd(long hwnd) {
    AFX_MANAGE_STATE(AfxGetAppModuleState());
    CWorkFrame* frame = GetWorkFrame();
    if (!frame) return;
    // Zero is the client's way to sign off: it drops the target together with the waiting
    // requests. Other values are widened through LONG_PTR, which keeps the sign as 64-bit window
    // handles need.
    if (hwnd != 0)
        frame->SetTarget(reinterpret_cast<HWND>(static_cast<LONG_PTR>(hwnd)));
    else
        frame->ClearTargetAndQueue();
}
