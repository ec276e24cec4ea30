// Control containment: windows host ActiveX controls (CWnd::CreateControl). Each hosted
// control has a site, which gives the control its client site, the in-place site on the
// parent window and a frame; the control is activated in place, and its own window becomes
// the hosting object's window. Destroying that window deactivates, closes and releases the
// control.
#pragma once

#include "classlib/wnd.h"

// Enables control containment for the process (before the first CreateControl).
void AfxEnableControlContainer();
BOOL AfxIsControlContainerEnabled();

class COleControlSite : public IOleClientSite, public IOleInPlaceSite {
public:
    COleControlSite(CWnd* pWndOwner, HWND hWndParent, UINT nID, const RECT& rect);

    // Creates, initialises and activates the control; TRUE when it has a window.
    BOOL CreateControl(REFCLSID clsid, const wchar_t* lpszWindowName, DWORD dwStyle, BSTR bstrLicKey);
    // Deactivates, closes and releases the control, and destroys its window if it is left.
    void DestroyControl();

    IUnknown* GetControlUnknown() const { return m_pObject; }
    void AddRefSite() { AddRef(); }
    void ReleaseSite() { Release(); }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IOleClientSite
    HRESULT STDMETHODCALLTYPE SaveObject() override;
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** ppmk) override;
    HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** ppContainer) override;
    HRESULT STDMETHODCALLTYPE ShowObject() override;
    HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override;
    HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override;
    // IOleWindow
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* phwnd) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override;
    // IOleInPlaceSite
    HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override;
    HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override;
    HRESULT STDMETHODCALLTYPE OnUIActivate() override;
    HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc,
                                               LPRECT lprcPosRect, LPRECT lprcClipRect,
                                               LPOLEINPLACEFRAMEINFO lpFrameInfo) override;
    HRESULT STDMETHODCALLTYPE Scroll(SIZE) override;
    HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override;
    HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override;
    HRESULT STDMETHODCALLTYPE DiscardUndoState() override;
    HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override;
    HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT lprcPosRect) override;

private:
    virtual ~COleControlSite();

    // The frame that an in-place object may ask for: it has no menus or tools to share.
    struct XFrame : IOleInPlaceFrame {
        COleControlSite* m_pSite = nullptr;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;
        HRESULT STDMETHODCALLTYPE GetWindow(HWND* phwnd) override;
        HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override;
        HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override;
        HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override;
        HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override;
        HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override;
        HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override;
        HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override;
        HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override;
        HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override;
        HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override;
        HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override;
    } m_xFrame;

    volatile LONG m_cRef = 1;
    CWnd* m_pWndOwner;
    HWND m_hWndParent;
    UINT m_nID;
    RECT m_rect;
    IOleObject* m_pObject = nullptr;
    IOleInPlaceObject* m_pInPlaceObject = nullptr;
    BOOL m_bInPlaceActive = FALSE;
};
