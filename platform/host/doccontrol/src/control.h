// The control object.
#pragma once

#include <atomic>
#include <memory>

#include <windows.h>
#include <ocidl.h>
#include <ole2.h>

#include "model.h"
#include "nvpre/nvpre.h"

namespace doccontrol {

// The module that owns the window class; control.cpp passes it both when registering the class and
// when creating the window.
extern HINSTANCE g_module;

// One object behind five COM interfaces, all sharing the single count in refs_. The calls that
// matter act on the model, the site or the hidden window; most others give a fixed answer that
// tells the container the feature is not offered.
class DocControl : public IDispatch,
                   public IOleObject,
                   public IOleInPlaceObject,
                   public IPersistStreamInit,
                   public IOleControl {
public:
    // Starts with one reference that belongs to the creator, who has to Release it.
    DocControl();
    // Reached through Release when the count falls to zero, so the control has to live on the
    // heap.
    virtual ~DocControl();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT* argError) override;
    // IOleObject
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close(DWORD) override;
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override {
        // Out pointers are cleared even on failure, so that a caller that releases whatever it got
        // back does not touch a stray value.
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT rect) override;
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** out) override {
        if (out) *out = nullptr;
        return OLEOBJ_E_NOVERBS;
    }
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override;
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR* out) override {
        if (out) *out = nullptr;
        // Tells the caller to take the type's display name from the registry instead.
        return OLE_S_USEREG;
    }
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD, SIZEL* size) override;
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD, SIZEL* size) override;
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD* cookie) override {
        // No connection is ever made, so the cookie is 0 and Unadvise has none to end.
        if (cookie) *cookie = 0;
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return OLE_E_NOCONNECTION; }
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** out) override {
        if (out) *out = nullptr;
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override;
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
    // IOleWindow, IOleInPlaceObject
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
    HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override;
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }
    // IPersist, IPersistStreamInit: the control keeps no state of its own.
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    // S_FALSE means unchanged, so a container has no reason to save the control.
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(LPSTREAM) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Save(LPSTREAM, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override;
    HRESULT STDMETHODCALLTYPE InitNew() override { return S_OK; }
    // IOleControl
    HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* info) override {
        // With no accelerator table and no flags, the container has no keys to route to the
        // control.
        if (!info) return E_POINTER;
        info->hAccel = nullptr;
        info->cAccel = 0;
        info->dwFlags = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnMnemonic(MSG*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL) override { return S_OK; }

    static bool HostNamesRegistered();

private:
    // Called by the constructor; does its work once while the DLL stays loaded.
    static void RegisterHostNames();
    // Ends in-place activation: destroys the window, then tells the in-place site and releases it.
    void DestroyControlWindow();

    std::atomic<ULONG> refs_{1};
    // Shared with the view, the document and the objects the document hands out, so the model can
    // outlive the control while a client still holds one of those.
    std::shared_ptr<DocModel> model_;
    // Plain pointers that each own one reference, given back in the destructor. The constructor
    // sets both, and the other methods use them without a null test.
    EngineObjectInterface* view_ = nullptr;
    EngineObjectInterface* document_ = nullptr;
    // An owned reference, or null until the container sets a site; the container has to set null
    // or let the control go to get it back.
    IOleClientSite* site_ = nullptr;
    // Held from activation until DestroyControlWindow, apart from site_, because DoVerb may be
    // given a different site.
    IOleInPlaceSite* inPlaceSite_ = nullptr;
    // Null while the control is inactive; DoVerb and GetWindow use this as the test for
    // activation.
    HWND hwnd_ = nullptr;
    SIZEL extent_ = {0, 0};
};

}  // namespace doccontrol
