// The control: IDispatch with the view, the document and the update switch; in-place
// activation into a hidden child window.
#include "control.h"

#include <ocidl.h>

#include "objects.h"

namespace doccontrol {

namespace {

// The name under which the class is registered and by which CreateWindowExW finds it, so both uses
// have to share this constant.
const wchar_t kWindowClass[] = L"PelmDocControlWindow";

// Registers the window class on the first call and makes the child. A rect of (10, 20, 110, 70)
// gives a window 100 wide and 50 high at (10, 20); a null rect gives one of no size.
HWND CreateControlWindow(HWND parent, const RECT* rect) {
    static ATOM atom = 0;
    // A failed registration leaves the atom 0, so the next call tries again; after a success the
    // class is not registered a second time.
    if (!atom) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = g_module;
        wc.lpszClassName = kWindowClass;
        atom = RegisterClassW(&wc);
    }
    RECT r = rect ? *rect : RECT{0, 0, 0, 0};
    return CreateWindowExW(0, kWindowClass, L"", WS_CHILD, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                           nullptr, g_module, nullptr);
}

}  // namespace

// The settings are read here, once for each control, so a later change in the registry reaches
// only controls created after it. The view and the document get the same model, which is how an
// update switch or a loaded sample seen by one is seen by the other.
DocControl::DocControl() : model_(std::make_shared<DocModel>(ControlSettings::Read())) {
    ++g_liveObjects;
    RegisterHostNames();
    view_ = NewView(model_);
    document_ = NewDocument(model_);
    model_->Log("create control");
}

// The window goes first, because that step still has to notify the in-place site. The log line
// comes last so that its counts include what the releases above let go; model_ is still alive
// here, as members are destroyed only after this body.
DocControl::~DocControl() {
    DestroyControlWindow();
    if (site_) site_->Release();
    view_->Release();
    document_->Release();
    const LONG live = --g_liveObjects;
    model_->Log("release control live=" + std::to_string(live) + " buffers=" + std::to_string(g_liveBuffers.load()));
}

HRESULT DocControl::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Each base has its own vtable pointer inside the object, so the static_cast to the right base
    // is what makes the returned address valid. IUnknown is answered with the IDispatch base on
    // every call, since COM compares IUnknown pointers to tell whether two interfaces belong to
    // one object.
    if (iid == IID_IUnknown || iid == IID_IDispatch) *out = static_cast<IDispatch*>(this);
    else if (iid == IID_IOleObject) *out = static_cast<IOleObject*>(this);
    else if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow) *out = static_cast<IOleInPlaceObject*>(this);
    else if (iid == IID_IPersistStreamInit || iid == IID_IPersist) *out = static_cast<IPersistStreamInit*>(this);
    else if (iid == IID_IOleControl) *out = static_cast<IOleControl*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG DocControl::AddRef() { return ++refs_; }

ULONG DocControl::Release() {
    // The count is copied first because refs_ no longer exists once the object has deleted itself.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

// ---- IDispatch ----

HRESULT DocControl::GetTypeInfoCount(UINT* count) {
    // Zero says that there is no type information, in line with GetTypeInfo; callers bind through
    // GetIDsOfNames or the fixed numbers.
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT DocControl::GetTypeInfo(UINT, LCID, ITypeInfo** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

HRESULT DocControl::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    static const struct {
        const wchar_t* name;
        DISPID id;
    } kNames[] = {{L"View", kControlView}, {L"Document", kControlDocument}, {L"Update", kControlUpdate}};
    if (!names || !ids) return E_POINTER;
    // Every id starts as unknown, and only names[0], the member, is looked up, without regard to
    // case. Further names would be argument names, and those stay unknown.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (count == 0) return S_OK;
    for (const auto& n : kNames)
        if (_wcsicmp(n.name, names[0]) == 0) ids[0] = n.id;
    return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT DocControl::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                           UINT* argError) {
    const UINT count = params ? params->cArgs : 0;
    switch (id) {
    case kControlView:
    case kControlDocument: {
        // Only the get bit is tested, so a caller that passes method and get together is served
        // too.
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (count != 0) return DISP_E_BADPARAMCOUNT;
        if (!result) return E_POINTER;
        // The caller receives a reference of its own. For the document this AddRef runs through
        // the typed table's slot 1, since document_ points at that table and not at the Document
        // itself.
        IDispatch* dispatch = id == kControlView ? static_cast<IDispatch*>(view_) : static_cast<IDispatch*>(document_);
        dispatch->AddRef();
        // VariantInit does not free earlier contents, so the result is taken to be uninitialised
        // or empty.
        VariantInit(result);
        V_VT(result) = VT_DISPATCH;
        V_DISPATCH(result) = dispatch;
        model_->Record(id == kControlView ? "control.1()" : "control.2()");
        return S_OK;
    }
    case kControlUpdate: {
        if (!(flags & (DISPATCH_PROPERTYPUT | DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
        if (count != 2) return DISP_E_BADPARAMCOUNT;
        BOOL on[2];
        // For the arguments (FALSE, TRUE), rgvarg[1] holds FALSE and rgvarg[0] holds TRUE; i = 0
        // reads index 1 and i = 1 reads index 0, so on[] ends up in the caller's order.
        for (UINT i = 0; i < 2; ++i) {
            VARIANT v;
            VariantInit(&v);
            // The arguments come last first.
            if (FAILED(VariantChangeType(&v, &params->rgvarg[count - 1 - i], 0, VT_BOOL))) {
                // The index reported is the one in rgvarg, as Invoke's contract wants: a bad first
                // argument gives 1, a bad second one 0.
                if (argError) *argError = count - 1 - i;
                return DISP_E_TYPEMISMATCH;
            }
            on[i] = V_BOOL(&v) != VARIANT_FALSE;
        }
        model_->Record("control.4(" + std::to_string(on[0] ? 1 : 0) + "," + std::to_string(on[1] ? 1 : 0) + ")");
        // Both switches are recorded, but only the first one drives the model.
        model_->SetDrawing(on[0] != FALSE);
        return S_OK;
    }
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

// ---- IOleObject ----

HRESULT DocControl::SetClientSite(IOleClientSite* site) {
    // The new site is referenced before the old one is released, so setting the same site again
    // cannot drop its last reference in between.
    if (site) site->AddRef();
    if (site_) site_->Release();
    site_ = site;
    return S_OK;
}

HRESULT DocControl::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = site_;
    if (site_) site_->AddRef();
    return S_OK;
}

HRESULT DocControl::Close(DWORD) {
    DestroyControlWindow();
    return S_OK;
}

HRESULT DocControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT rect) {
    if (verb == OLEIVERB_HIDE) return S_OK;
    // The four activating verbs all do the same. The answer for other verbs is a success code, so
    // a caller testing only SUCCEEDED will not notice that no window was made.
    if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW && verb != OLEIVERB_UIACTIVATE &&
        verb != OLEIVERB_PRIMARY)
        return OLEOBJ_S_INVALIDVERB;
    // An active control keeps its window, even when this call names another parent.
    if (hwnd_) return S_OK;
    // A site passed with the verb wins over the stored one for this call, but does not replace it.
    IOleClientSite* from = site ? site : site_;
    IOleInPlaceSite* inPlace = nullptr;
    if (from) from->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace));
    // The site is asked for a parent only when the caller gave none; a site without
    // IOleInPlaceSite is therefore fine as long as a parent comes with the call.
    if (!parent && inPlace) inPlace->GetWindow(&parent);
    if (!parent) {
        if (inPlace) inPlace->Release();
        return E_INVALIDARG;
    }
    // Never shown: the control renders into images, not onto the screen.
    hwnd_ = CreateControlWindow(parent, rect);
    if (inPlace) {
        if (hwnd_) inPlace->OnInPlaceActivate();
        // The reference from QueryInterface moves into the member, which is why there is no
        // Release here; DestroyControlWindow gives it back.
        inPlaceSite_ = inPlace;
    }
    return hwnd_ ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

HRESULT DocControl::GetUserClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_PelmDocControl;
    return S_OK;
}

HRESULT DocControl::GetMiscStatus(DWORD, DWORD* status) {
    if (!status) return E_POINTER;
    *status = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;
    return S_OK;
}

HRESULT DocControl::SetExtent(DWORD, SIZEL* size) {
    if (!size) return E_POINTER;
    // The extent is only stored for GetExtent; the window's size comes from DoVerb and
    // SetObjectRects.
    extent_ = *size;
    return S_OK;
}

HRESULT DocControl::GetExtent(DWORD, SIZEL* size) {
    if (!size) return E_POINTER;
    *size = extent_;
    return S_OK;
}

// ---- IOleInPlaceObject ----

HRESULT DocControl::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = hwnd_;
    return hwnd_ ? S_OK : E_FAIL;
}

HRESULT DocControl::InPlaceDeactivate() {
    DestroyControlWindow();
    return S_OK;
}

HRESULT DocControl::SetObjectRects(LPCRECT position, LPCRECT) {
    if (hwnd_ && position)
        MoveWindow(hwnd_, position->left, position->top, position->right - position->left,
                   position->bottom - position->top, FALSE);
    return S_OK;
}

// Close, InPlaceDeactivate and the destructor all come through here. Both members are cleared
// after use, so a repeated call does nothing.
void DocControl::DestroyControlWindow() {
    if (hwnd_) {
        DestroyWindow(hwnd_);
        hwnd_ = nullptr;
    }
    if (inPlaceSite_) {
        inPlaceSite_->OnInPlaceDeactivate();
        inPlaceSite_->Release();
        inPlaceSite_ = nullptr;
    }
}

// ---- IPersistStreamInit ----

HRESULT DocControl::GetClassID(CLSID* clsid) { return GetUserClassID(clsid); }

HRESULT DocControl::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_POINTER;
    // Nothing is written by Save, hence a size of zero.
    size->QuadPart = 0;
    return S_OK;
}

// ---- the host's named objects ----

namespace {
bool g_hostNamesRegistered = false;
}

bool DocControl::HostNamesRegistered() { return g_hostNamesRegistered; }

void DocControl::RegisterHostNames() {
    if (g_hostNamesRegistered) return;
    // Set before the loop, so the names are registered by the first control only and later
    // controls leave them alone.
    g_hostNamesRegistered = true;
    static const char* const kNames[] = {"Application", "Projects", "Windows",  "Dialogs",    "Timers",
                                         "ToolBars",    "MenuBars", "StatusBar", "MacroEngine"};
    for (const char* name : kNames) {
        EngineObjectInterface* object = NewRootObject(name);
        // The longest names have 11 characters, 12 with the terminator that the length of -1 makes
        // the conversion include. A name added to the list has to fit into 32.
        wchar_t wide[32];
        MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 32);
        NvRegisterNamedObject(wide, object);
        object->Release();
    }
}

}  // namespace doccontrol
