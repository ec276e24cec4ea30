/*
 * Ties documents, frame windows and views together and controls how long each lives. A template
 * creates a document and then a frame; the frame's WM_CREATE handler creates the view from the
 * CCreateContext passed as creation parameter, and the view's Create adds it to the document.
 * Frames and views delete themselves once their windows are gone, while OnCloseDocument deletes a
 * document whose m_bAutoDelete is set. The objects refer to each other by plain pointers, so a
 * dying view leaves its document's list, and the link between document and single-document
 * template is cleared from whichever end goes first.
 */
#include "classlib/docview.h"

#include <algorithm>

#include "classlib/resources.h"

IMPLEMENT_DYNAMIC(CDocument, CCmdTarget)
IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)
IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CDocTemplate, CCmdTarget)
IMPLEMENT_DYNAMIC(CSingleDocTemplate, CDocTemplate)

namespace {

constexpr wchar_t kFrameClass[] = L"NvfcFrame";
constexpr wchar_t kViewClass[] = L"NvfcView";

// A window class of the framework, registered once per module with the given icon.
bool RegisterFrameworkClass(const wchar_t* name, HICON icon, UINT style) {
    HINSTANCE instance = AfxGetInstanceHandle();
    WNDCLASSEXW existing{sizeof existing};
    // The first registration of a name wins: a later call with another icon or style returns true
    // and changes nothing.
    if (GetClassInfoExW(instance, name, &existing)) return true;
    WNDCLASSEXW wc{sizeof wc};
    wc.style = style;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    // The system expects a colour index plus one here, because zero would mean no background brush
    // at all.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = name;
    // Another thread may register the name between the check above and this call, which is just as
    // good for the caller.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// --- documents --------------------------------------------------------------------------------

CDocument::CDocument() = default;

// Lets the template drop its pointer, so that the next open creates a document instead of reusing
// a deleted one.
CDocument::~CDocument() {
    if (m_pDocTemplate) m_pDocTemplate->RemoveDocument(this);
}

// Also runs on a document already in use, when a single-document template opens again. The flag is
// cleared last, so a change reported while the contents go does not leave the new document marked
// as modified.
BOOL CDocument::OnNewDocument() {
    DeleteContents();
    SetModifiedFlag(FALSE);
    return TRUE;
}

// Destroys the document's frames, then its contents, then the object itself if m_bAutoDelete is
// set; a caller must not use the document afterwards unless it knows the flag to be off.
void CDocument::OnCloseDocument() {
    // Each frame that shows the document goes; a view's end takes it off the list.
    std::vector<HWND> frames;
    // The handles are gathered before anything is destroyed, because each view that ends erases
    // itself from m_views and would upset this walk. Two views in the same frame yield one handle.
    for (CView* view : m_views) {
        HWND parent = GetParent(view->GetSafeHwnd());
        if (parent && std::find(frames.begin(), frames.end(), parent) == frames.end()) frames.push_back(parent);
    }
    const BOOL autoDelete = m_bAutoDelete;
    m_bAutoDelete = FALSE;  // not deleted by the frames' end
    // Looking the object up again by handle skips a frame that went away while an earlier one was
    // being destroyed.
    for (HWND frame : frames)
        if (CWnd* wnd = CWnd::FromHandlePermanent(frame)) wnd->DestroyWindow();
    m_bAutoDelete = autoDelete;
    DeleteContents();
    if (m_bAutoDelete) delete this;
}

void CDocument::DeleteContents() {}
BOOL CDocument::CanCloseFrame(CFrameWnd*) { return SaveModified(); }
// TRUE lets a frame close or a session end; FALSE from here stops either one.
BOOL CDocument::SaveModified() { return TRUE; }
BOOL CDocument::IsModified() { return m_bModified; }

// Goes through OnCloseDocument so that the frames end as well; whether the object is deleted still
// depends on m_bAutoDelete.
void CDocument::OnFinalRelease() { OnCloseDocument(); }

void CDocument::AddView(CView* pView) {
    if (std::find(m_views.begin(), m_views.end(), pView) != m_views.end()) return;
    m_views.push_back(pView);
    pView->m_pDocument = this;
}

// A view that is not in the list leaves the list as it is, but its pointer to the document is
// cleared in any case.
void CDocument::RemoveView(CView* pView) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), pView), m_views.end());
    pView->m_pDocument = nullptr;
}

// --- frames -----------------------------------------------------------------------------------

const RECT CFrameWnd::rectDefault = {static_cast<LONG>(CW_USEDEFAULT), static_cast<LONG>(CW_USEDEFAULT), 0, 0};

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_CLOSE()
    ON_WM_NCDESTROY()
    ON_WM_QUERYENDSESSION()
END_MESSAGE_MAP()

CFrameWnd::~CFrameWnd() {
    if (m_hMenuDefault) DestroyMenu(m_hMenuDefault);
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTW& cs) {
    if (!cs.lpszClass) {
        if (!RegisterFrameworkClass(kFrameClass, nullptr, CS_DBLCLKS)) return FALSE;
        cs.lpszClass = kFrameClass;
    }
    return TRUE;
}

BOOL CFrameWnd::Create(const wchar_t* lpszClassName, const wchar_t* lpszWindowName, DWORD dwStyle, const RECT& rect,
                       CWnd* pParentWnd, const wchar_t* lpszMenuName, DWORD dwExStyle, CCreateContext* pContext) {
    // A menu that LoadFrame has already loaded is kept.
    if (lpszMenuName && !m_hMenuDefault) m_hMenuDefault = LoadMenuW(AfxGetResourceHandle(), lpszMenuName);
    // FWS_ADDTOTITLE is a flag for the framework and not a style of the system, so it is masked
    // off here.
    if (!CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle & ~FWS_ADDTOTITLE, rect, pParentWnd, 0, pContext))
        return FALSE;
    // CreateEx was given 0 where a menu or child ID would go, so the menu is attached once the
    // window exists.
    if (m_hMenuDefault) ::SetMenu(m_hWnd, m_hMenuDefault);
    return TRUE;
}

// One resource ID names the icon, the title string, the menu and the accelerator table. Each of
// them may be absent; only a failed class registration or window creation makes this return FALSE.
BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd, CCreateContext* pContext) {
    HINSTANCE res = AfxGetResourceHandle();
    HICON icon = LoadIconW(res, MAKEINTRESOURCEW(nIDResource));
    const wchar_t* cls = kFrameClass;
    wchar_t iconClass[32];
    if (icon) {
        // An icon belongs to the window class, so each icon needs a class of its own: ID 128 gives
        // "NvfcFrame:128". Ten characters and at most ten digits fit the buffer.
        wsprintfW(iconClass, L"NvfcFrame:%u", nIDResource);
        cls = iconClass;
    }
    if (!RegisterFrameworkClass(cls, icon, CS_DBLCLKS)) return FALSE;
    wchar_t title[256] = L"";
    if (AfxLoadString(nIDResource, title, 256) > 0) {
        // Only the first part of the template string is the title: "Editor\nDoc" becomes "Editor".
        if (wchar_t* nl = wcschr(title, L'\n')) *nl = L'\0';
    }
    if (!m_hMenuDefault && FindResourceW(res, MAKEINTRESOURCEW(nIDResource), reinterpret_cast<LPCWSTR>(RT_MENU)))
        m_hMenuDefault = LoadMenuW(res, MAKEINTRESOURCEW(nIDResource));
    if (FindResourceW(res, MAKEINTRESOURCEW(nIDResource), reinterpret_cast<LPCWSTR>(RT_ACCELERATOR)))
        m_hAccelTable = LoadAcceleratorsW(res, MAKEINTRESOURCEW(nIDResource));
    return Create(cls, title, dwDefaultStyle, rectDefault, pParentWnd, nullptr, 0, pContext);
}

// Returning -1 makes the system destroy the window and fail the creation, so a view that cannot be
// created also fails LoadFrame.
int CFrameWnd::OnCreate(LPCREATESTRUCT lpcs) {
    if (Default() == -1) return -1;
    // This is the pContext given to Create, which passes through CreateEx unchanged as the
    // creation parameter.
    auto* context = static_cast<CCreateContext*>(lpcs ? lpcs->lpCreateParams : nullptr);
    return OnCreateClient(lpcs, context) ? 0 : -1;
}

// A frame without a view class is valid and simply stays without a view.
BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT, CCreateContext* pContext) {
    if (!pContext || !pContext->m_pNewViewClass) return TRUE;
    return CreateView(pContext) != nullptr;
}

// The context must name a view class, which OnCreateClient has checked. An object of another kind
// is deleted and counts as a failure.
CView* CFrameWnd::CreateView(CCreateContext* pContext, UINT nID) {
    CObject* object = pContext->m_pNewViewClass->CreateObject();
    auto* view = object && object->IsKindOf(RUNTIME_CLASS(CView)) ? static_cast<CView*>(object) : nullptr;
    if (!view) {
        delete object;
        return nullptr;
    }
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    if (!view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, client, this, nID, pContext)) {
        if (!view->GetSafeHwnd()) delete view;  // a created window deletes its object itself
        return nullptr;
    }
    m_pViewActive = view;
    return view;
}

CDocument* CFrameWnd::GetActiveDocument() const { return m_pViewActive ? m_pViewActive->GetDocument() : nullptr; }

void CFrameWnd::InitialUpdateFrame(CDocument*, BOOL bMakeVisible) {
    // The view prepares itself before the frame is shown, so the first painting finds it ready.
    if (m_pViewActive) m_pViewActive->OnInitialUpdate();
    if (bMakeVisible) ShowWindow(m_hWnd, SW_SHOW);
}

void CFrameWnd::OnDestroy() {
    // WM_DESTROY reaches the frame before its children end. The view deletes itself with its
    // window, and GetActiveDocument would otherwise follow a dangling pointer.
    m_pViewActive = nullptr;
    Default();
}

// Closing a frame destroys it. A document that a COM client still holds outlives its frame;
// closing the application's main frame ends the application all the same.
void CFrameWnd::OnClose() {
    if (CDocument* doc = GetActiveDocument(); doc && !doc->CanCloseFrame(this)) return;
    DestroyWindow();
}

void CFrameWnd::OnNcDestroy() {
    CWinThread* thread = AfxGetThread();
    CWinApp* app = AfxGetApp();
    // The frame can be deleted by the time Default returns, so the decision to quit is kept in a
    // local and no member is read after that call. One quit message is posted even if both
    // pointers named this frame.
    bool quit = false;
    if (thread && thread->m_pMainWnd == this) {
        thread->m_pMainWnd = nullptr;
        quit = true;
    }
    if (app && app->m_pMainWnd == this) {
        app->m_pMainWnd = nullptr;
        quit = true;
    }
    Default();
    if (quit) PostQuitMessage(0);
}

BOOL CFrameWnd::OnQueryEndSession() {
    CWinApp* app = AfxGetApp();
    // Only the application's main frame asks the documents; other frames agree at once, so nobody
    // is asked again for each frame.
    if (!app || app->m_pMainWnd != this || !app->m_pDocManager) return TRUE;
    for (CDocTemplate* t : app->m_pDocManager->m_templateList)
        for (CDocument* doc : t->GetDocuments())
            if (!doc->SaveModified()) return FALSE;
    return TRUE;
}

// Frames must therefore come from new, and nobody may use one after its window has been destroyed.
void CFrameWnd::PostNcDestroy() { delete this; }

// --- views ------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CView, CWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CView::~CView() {
    if (m_pDocument) m_pDocument->RemoveView(this);
}

BOOL CView::PreCreateWindow(CREATESTRUCTW& cs) {
    if (!cs.lpszClass) {
        // The two redraw styles repaint the whole view when its size changes.
        if (!RegisterFrameworkClass(kViewClass, nullptr, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW)) return FALSE;
        cs.lpszClass = kViewClass;
    }
    return TRUE;
}

BOOL CView::Create(const wchar_t* lpszClassName, const wchar_t* lpszWindowName, DWORD dwStyle, const RECT& rect,
                   CWnd* pParentWnd, UINT nID, CCreateContext* pContext) {
    // The document is attached before the window exists, so GetDocument already works while
    // WM_CREATE is handled.
    if (pContext && pContext->m_pCurrentDoc) pContext->m_pCurrentDoc->AddView(this);
    if (CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, pContext)) return TRUE;
    if (m_pDocument && !m_hWnd) m_pDocument->RemoveView(this);
    return FALSE;
}

void CView::OnPaint() {
    // The paint DC must span the drawing: creating it validates the update region, without which
    // WM_PAINT would keep coming.
    CPaintDC dc(this);
    OnDraw(dc.m_hDC);
}

void CView::PostNcDestroy() { delete this; }

// --- templates --------------------------------------------------------------------------------

CDocTemplate::CDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                           CRuntimeClass* pViewClass)
    : m_nIDResource(nIDResource), m_pDocClass(pDocClass), m_pFrameClass(pFrameClass), m_pViewClass(pViewClass) {
    LoadTemplate();
}

CDocTemplate::~CDocTemplate() = default;

void CDocTemplate::LoadTemplate() {
    wchar_t text[1024];
    if (AfxLoadString(m_nIDResource, text, 1024) > 0) m_strDocStrings = text;
}

// Picks one part of the string resource, whose parts are separated by line feeds and counted from
// 0. In "App\nDoc\nReport", index 1 starts at 4, stops at 7 and gives "Doc"; index 3 runs out of
// separators and returns FALSE. A part that is present but empty returns FALSE too.
BOOL CDocTemplate::GetDocString(std::wstring& rString, DocStringIndex index) const {
    rString.clear();
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = m_strDocStrings.find(L'\n', start);
        if (start == std::wstring::npos) return FALSE;
        ++start;
    }
    size_t end = m_strDocStrings.find(L'\n', start);
    rString = m_strDocStrings.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    return !rString.empty();
}

void CDocTemplate::CloseAllDocuments(BOOL) {
    // The list is a copy, so a document may delete itself and leave the template during the walk.
    for (CDocument* doc : GetDocuments()) doc->OnCloseDocument();
}

void CDocTemplate::AddDocument(CDocument* pDoc) { pDoc->m_pDocTemplate = this; }
void CDocTemplate::RemoveDocument(CDocument* pDoc) { pDoc->m_pDocTemplate = nullptr; }

CDocument* CDocTemplate::CreateNewDocument() {
    CObject* object = m_pDocClass ? m_pDocClass->CreateObject() : nullptr;
    auto* doc = object && object->IsKindOf(RUNTIME_CLASS(CDocument)) ? static_cast<CDocument*>(object) : nullptr;
    if (!doc) {
        delete object;
        return nullptr;
    }
    // From here on, deleting the document also takes it off the template.
    AddDocument(doc);
    return doc;
}

CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* pDoc, CFrameWnd*) {
    // The context may live on the stack because WM_CREATE, which reads it, is handled before
    // LoadFrame returns.
    CCreateContext context;
    context.m_pNewViewClass = m_pViewClass;
    context.m_pCurrentDoc = pDoc;
    context.m_pNewDocTemplate = this;
    CObject* object = m_pFrameClass ? m_pFrameClass->CreateObject() : nullptr;
    auto* frame = object && object->IsKindOf(RUNTIME_CLASS(CFrameWnd)) ? static_cast<CFrameWnd*>(object) : nullptr;
    if (!frame) {
        delete object;
        return nullptr;
    }
    if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, &context)) {
        if (!frame->GetSafeHwnd()) delete frame;  // a created window deletes its object itself
        return nullptr;
    }
    return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* pFrame, CDocument* pDoc, BOOL bMakeVisible) {
    pFrame->InitialUpdateFrame(pDoc, bMakeVisible);
}

CSingleDocTemplate::CSingleDocTemplate(UINT nIDResource, CRuntimeClass* pDocClass, CRuntimeClass* pFrameClass,
                                       CRuntimeClass* pViewClass)
    : CDocTemplate(nIDResource, pDocClass, pFrameClass, pViewClass) {}

CSingleDocTemplate::~CSingleDocTemplate() {
    // A document still open outlives its template; without this its destructor would call a
    // template that is gone.
    if (m_pOnlyDoc) m_pOnlyDoc->m_pDocTemplate = nullptr;
}

void CSingleDocTemplate::AddDocument(CDocument* pDoc) {
    CDocTemplate::AddDocument(pDoc);
    m_pOnlyDoc = pDoc;
}

void CSingleDocTemplate::RemoveDocument(CDocument* pDoc) {
    CDocTemplate::RemoveDocument(pDoc);
    if (m_pOnlyDoc == pDoc) m_pOnlyDoc = nullptr;
}

std::vector<CDocument*> CSingleDocTemplate::GetDocuments() const {
    if (!m_pOnlyDoc) return {};
    return {m_pOnlyDoc};
}

// An open document is reset and reused with its frame and view. Otherwise a document, frame and
// view are built, and a failure on the way undoes what exists so far.
CDocument* CSingleDocTemplate::OpenDocumentFile(const wchar_t*, BOOL bMakeVisible) {
    if (m_pOnlyDoc) return m_pOnlyDoc->OnNewDocument() ? m_pOnlyDoc : nullptr;
    CDocument* doc = CreateNewDocument();
    if (!doc) return nullptr;
    CFrameWnd* frame = CreateNewFrame(doc, nullptr);
    if (!frame) {
        delete doc;
        return nullptr;
    }
    if (!doc->OnNewDocument()) {
        // The frame goes first: its view leaves the document's list as it ends, which needs the
        // document to be alive.
        frame->DestroyWindow();
        delete doc;
        return nullptr;
    }
    CWinThread* thread = AfxGetThread();
    // The first frame becomes the thread's main window, whose end posts the quit message; an
    // existing main window is kept.
    if (thread && !thread->m_pMainWnd) thread->m_pMainWnd = frame;
    InitialUpdateFrame(frame, doc, bMakeVisible);
    return doc;
}

CDocManager::~CDocManager() {
    for (CDocTemplate* t : m_templateList) delete t;
}

// The manager takes ownership and deletes the template in its destructor, so the template must
// come from new and be added once.
void CWinApp::AddDocTemplate(CDocTemplate* pTemplate) {
    if (!m_pDocManager) m_pDocManager = new CDocManager;
    m_pDocManager->m_templateList.push_back(pTemplate);
}

void CWinApp::CloseAllDocuments(BOOL bEndSession) {
    if (!m_pDocManager) return;
    for (CDocTemplate* t : m_pDocManager->m_templateList) t->CloseAllDocuments(bEndSession);
}
