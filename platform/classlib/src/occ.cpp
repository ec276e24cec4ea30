/*
 * Hosts an ActiveX control inside a CWnd. CWnd::CreateControl makes a COleControlSite, which
 * creates the COM object, hands itself over as client site, activates the object in place and
 * subclasses the window that results, so the CWnd receives its messages. DestroyWindow undoes this
 * through DestroyControl and ReleaseSite. The site and the frame inside it share one reference
 * count. AfxEnableControlContainer must be called first, or no control is created.
 */
#include "classlib/occ.h"

#include <ocidl.h>

#include <new>

namespace {
volatile LONG g_containerEnabled = 0;
}

void AfxEnableControlContainer() { InterlockedExchange(&g_containerEnabled, 1); }
BOOL AfxIsControlContainerEnabled() { return g_containerEnabled != 0; }

// --- CWnd's side ------------------------------------------------------------------------------

BOOL CWnd::CreateControl(REFCLSID clsid, const wchar_t* lpszWindowName, DWORD dwStyle, const RECT& rect,
                         CWnd* pParentWnd, UINT nID, void*, BOOL, BSTR bstrLicKey) {
    // A CWnd stands for one window or one control at a time, so a second creation is refused
    // before anything changes.
    if (!AfxIsControlContainerEnabled() || m_hWnd || m_pCtrlSite) return FALSE;
    if (!pParentWnd || !IsWindow(pParentWnd->GetSafeHwnd())) return FALSE;
    auto* site = new (std::nothrow) COleControlSite(this, pParentWnd->GetSafeHwnd(), nID, rect);
    if (!site) return FALSE;
    m_pCtrlSite = site;
    if (site->CreateControl(clsid, lpszWindowName, dwStyle, bstrLicKey)) return TRUE;
    // Creation can fail halfway, with the object or even its window already there, so the full
    // teardown runs here too.
    m_pCtrlSite = nullptr;
    site->DestroyControl();
    site->ReleaseSite();
    return FALSE;
}

IUnknown* CWnd::GetControlUnknown() const { return m_pCtrlSite ? m_pCtrlSite->GetControlUnknown() : nullptr; }

BOOL CWnd::DestroyWindow() {
    if (COleControlSite* site = m_pCtrlSite) {
        // Cleared first, so that a DestroyWindow reached again during the teardown does not start
        // on the same site twice.
        m_pCtrlSite = nullptr;
        site->DestroyControl();
        site->ReleaseSite();
        return TRUE;
    }
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

// --- the site ---------------------------------------------------------------------------------

COleControlSite::COleControlSite(CWnd* pWndOwner, HWND hWndParent, UINT nID, const RECT& rect)
    : m_pWndOwner(pWndOwner), m_hWndParent(hWndParent), m_nID(nID), m_rect(rect) {
    // The frame forwards its reference counting and GetWindow to the site through this pointer.
    m_xFrame.m_pSite = this;
}

COleControlSite::~COleControlSite() = default;

// On FALSE, whatever was created so far stays in the members; the caller must run DestroyControl
// to release it.
BOOL COleControlSite::CreateControl(REFCLSID clsid, const wchar_t* lpszWindowName, DWORD dwStyle, BSTR bstrLicKey) {
    HRESULT hr;
    // A licence key can only be passed through IClassFactory2, as CoCreateInstance has no
    // parameter for it.
    if (bstrLicKey) {
        IClassFactory2* factory = nullptr;
        hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory2,
                              reinterpret_cast<void**>(&factory));
        if (SUCCEEDED(hr)) {
            hr = factory->CreateInstanceLic(nullptr, nullptr, IID_IOleObject, bstrLicKey,
                                            reinterpret_cast<void**>(&m_pObject));
            factory->Release();
        }
    } else {
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, reinterpret_cast<void**>(&m_pObject));
    }
    if (FAILED(hr) || !m_pObject) {
        m_pObject = nullptr;
        return FALSE;
    }
    // The site comes before InitNew, so that the control can already consult it while it
    // initialises.
    if (FAILED(m_pObject->SetClientSite(this))) return FALSE;
    IPersistStreamInit* persist = nullptr;
    // A control without this interface goes on uninitialised; one that has it and refuses InitNew
    // fails the creation.
    if (SUCCEEDED(m_pObject->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
        hr = persist->InitNew();
        persist->Release();
        if (FAILED(hr)) return FALSE;
    }
    m_pObject->SetHostNames(L"NVFC", nullptr);
    // During this call the control comes back to the site, asking GetWindowContext for its place
    // and reporting through OnInPlaceActivate. It needs m_hWndParent as the parent for its window.
    if (FAILED(m_pObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, m_hWndParent, &m_rect))) return FALSE;
    if (FAILED(m_pObject->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&m_pInPlaceObject))))
        m_pInPlaceObject = nullptr;
    HWND hWnd = nullptr;
    // The CWnd works by subclassing, so a control that has no window of its own counts as a
    // failure.
    if (!m_pInPlaceObject || FAILED(m_pInPlaceObject->GetWindow(&hWnd)) || !IsWindow(hWnd)) return FALSE;
    // The control picked an ID of its own for the window; the parent looks the child up by nID.
    SetWindowLongPtrW(hWnd, GWLP_ID, static_cast<LONG_PTR>(m_nID));
    if (lpszWindowName && *lpszWindowName) SetWindowTextW(hWnd, lpszWindowName);
    if (!(dwStyle & WS_VISIBLE)) ShowWindow(hWnd, SW_HIDE);
    return m_pWndOwner->SubclassWindow(hWnd);
}

// Each pointer is checked and cleared, so this also works on a site whose creation stopped at any
// step.
void COleControlSite::DestroyControl() {
    AddRef();  // the control's releases of its site must not end the site here
    // Read before the control closes, because the owner may have lost its handle by the time it is
    // needed below.
    HWND hWnd = m_pWndOwner->GetSafeHwnd();
    if (m_pInPlaceObject) {
        if (m_bInPlaceActive) m_pInPlaceObject->InPlaceDeactivate();
        m_pInPlaceObject->Release();
        m_pInPlaceObject = nullptr;
    }
    if (m_pObject) {
        // Closing comes while the site is still set, since the control may call it on the way
        // down. Setting a null site then makes the control give up its reference.
        m_pObject->Close(OLECLOSE_NOSAVE);
        m_pObject->SetClientSite(nullptr);
        m_pObject->Release();
        m_pObject = nullptr;
    }
    // The control normally destroys its window when it closes.
    if (hWnd && IsWindow(hWnd)) ::DestroyWindow(hWnd);
    // If the owner is still bound to the handle, the binding is undone so that the CWnd can be
    // used again.
    if (m_pWndOwner->GetSafeHwnd()) m_pWndOwner->UnsubclassWindow();
    Release();
}

HRESULT STDMETHODCALLTYPE COleControlSite::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // Both base interfaces contain IUnknown. COM compares objects by that pointer, so it must
    // always be the same one, here the one of IOleClientSite.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
        *ppv = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(riid, IID_IOleWindow) || IsEqualIID(riid, IID_IOleInPlaceSite))
        *ppv = static_cast<IOleInPlaceSite*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE COleControlSite::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

ULONG STDMETHODCALLTYPE COleControlSite::Release() {
    // The count is kept in a local because the object may be gone when it is returned.
    LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

HRESULT STDMETHODCALLTYPE COleControlSite::SaveObject() { return S_OK; }
HRESULT STDMETHODCALLTYPE COleControlSite::GetMoniker(DWORD, DWORD, IMoniker** ppmk) {
    if (ppmk) *ppmk = nullptr;
    return E_NOTIMPL;
}
// The control learns that it has no container object to ask about its neighbours; the pointer is
// cleared as COM requires on failure.
HRESULT STDMETHODCALLTYPE COleControlSite::GetContainer(IOleContainer** ppContainer) {
    if (ppContainer) *ppContainer = nullptr;
    return E_NOINTERFACE;
}
HRESULT STDMETHODCALLTYPE COleControlSite::ShowObject() { return S_OK; }
HRESULT STDMETHODCALLTYPE COleControlSite::OnShowWindow(BOOL) { return S_OK; }
HRESULT STDMETHODCALLTYPE COleControlSite::RequestNewObjectLayout() { return E_NOTIMPL; }

// As a site, the window in question is the parent that holds the control, not the control's own.
HRESULT STDMETHODCALLTYPE COleControlSite::GetWindow(HWND* phwnd) {
    if (!phwnd) return E_POINTER;
    *phwnd = m_hWndParent;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE COleControlSite::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE COleControlSite::CanInPlaceActivate() { return S_OK; }
HRESULT STDMETHODCALLTYPE COleControlSite::OnInPlaceActivate() {
    m_bInPlaceActive = TRUE;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE COleControlSite::OnUIActivate() { return S_OK; }

HRESULT STDMETHODCALLTYPE COleControlSite::GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc,
                                                            LPRECT lprcPosRect, LPRECT lprcClipRect,
                                                            LPOLEINPLACEFRAMEINFO lpFrameInfo) {
    if (ppFrame) {
        *ppFrame = &m_xFrame;
        // The frame has no count of its own, so the reference handed out is taken on the site.
        AddRef();
    }
    // A null document window tells the control that the frame serves as both.
    if (ppDoc) *ppDoc = nullptr;
    if (lprcPosRect) *lprcPosRect = m_rect;
    // Clipping to the position itself leaves the whole control visible.
    if (lprcClipRect) *lprcClipRect = m_rect;
    if (lpFrameInfo) {
        lpFrameInfo->fMDIApp = FALSE;
        lpFrameInfo->hwndFrame = m_hWndParent;
        lpFrameInfo->haccel = nullptr;
        lpFrameInfo->cAccelEntries = 0;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE COleControlSite::Scroll(SIZE) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE COleControlSite::OnUIDeactivate(BOOL) { return S_OK; }
HRESULT STDMETHODCALLTYPE COleControlSite::OnInPlaceDeactivate() {
    m_bInPlaceActive = FALSE;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE COleControlSite::DiscardUndoState() { return S_OK; }
HRESULT STDMETHODCALLTYPE COleControlSite::DeactivateAndUndo() {
    if (m_pInPlaceObject) m_pInPlaceObject->InPlaceDeactivate();
    return S_OK;
}
// The rectangle is stored first, so a later GetWindowContext gives the new place. The control
// moves only when told by SetObjectRects; while activation is still running there is no in-place
// pointer yet, and storing is all that happens.
HRESULT STDMETHODCALLTYPE COleControlSite::OnPosRectChange(LPCRECT lprcPosRect) {
    if (!lprcPosRect) return E_POINTER;
    m_rect = *lprcPosRect;
    if (m_pInPlaceObject) m_pInPlaceObject->SetObjectRects(&m_rect, &m_rect);
    return S_OK;
}

// --- the frame --------------------------------------------------------------------------------

HRESULT STDMETHODCALLTYPE COleControlSite::XFrame::QueryInterface(REFIID riid, void** ppv) {
    // The frame answers for its own interfaces only and never leads to the site's, so the two
    // appear to the control as separate objects.
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleWindow) ||
        IsEqualIID(riid, IID_IOleInPlaceUIWindow) || IsEqualIID(riid, IID_IOleInPlaceFrame)) {
        *ppv = this;
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}
// The frame is a member of the site, so a control that holds the frame must keep the whole site
// alive.
ULONG STDMETHODCALLTYPE COleControlSite::XFrame::AddRef() { return m_pSite->AddRef(); }
ULONG STDMETHODCALLTYPE COleControlSite::XFrame::Release() { return m_pSite->Release(); }
HRESULT STDMETHODCALLTYPE COleControlSite::XFrame::GetWindow(HWND* phwnd) { return m_pSite->GetWindow(phwnd); }
HRESULT STDMETHODCALLTYPE COleControlSite::XFrame::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
// This and the next two refuse room for toolbars around the parent's edge; the control has to do
// without.
HRESULT STDMETHODCALLTYPE COleControlSite::XFrame::GetBorder(LPRECT) { return INPLACE_E_NOTOOLSPACE; }
HRESULT STDMETHODCALLTYPE COleControlSite::XFrame::RequestBorderSpace(LPCBORDERWIDTHS) { return INPLACE_E_NOTOOLSPACE; }
HRESULT STDMETHODCALLTYPE COleControlSite::XFrame::SetBorderSpace(LPCBORDERWIDTHS) { return OLE_E_INVALIDRECT; }
HRESULT STDMETHODCALLTYPE COleControlSite::XFrame::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return S_OK; }
// No menus are merged, so the calls that set and remove them below have nothing to do.
HRESULT STDMETHODCALLTYPE COleControlSite::XFrame::InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE COleControlSite::XFrame::SetMenu(HMENU, HOLEMENU, HWND) { return S_OK; }
HRESULT STDMETHODCALLTYPE COleControlSite::XFrame::RemoveMenus(HMENU) { return S_OK; }
HRESULT STDMETHODCALLTYPE COleControlSite::XFrame::SetStatusText(LPCOLESTR) { return S_OK; }
HRESULT STDMETHODCALLTYPE COleControlSite::XFrame::EnableModeless(BOOL) { return S_OK; }
// S_FALSE says that the frame did not use the keystroke, which leaves it to the control.
HRESULT STDMETHODCALLTYPE COleControlSite::XFrame::TranslateAccelerator(LPMSG, WORD) { return S_FALSE; }
