// COM life of command targets, their IDispatch over the dispatch map, the application lock
// and OLE start-up.
#include "classlib/oledisp.h"

#include <cstddef>
#include <cwchar>
#include <new>

#include "classlib/resources.h"
#include "classlib/wnd.h"

// --- reference counts and interfaces -------------------------------------------------------

IDispatch* CCmdTarget::GetIDispatch(BOOL bAddRef) {
    // Null also stands for "no automation here". Without bAddRef the pointer is only borrowed and
    // stays good no longer than the target itself.
    if (!IsAutomationEnabled()) return nullptr;
    if (bAddRef) ExternalAddRef();
    return &m_xDispatch;
}

// Tells this library's own dispatch objects from foreign ones by their virtual table: the first
// pointer of the object is compared with the one in a probe. Only a match makes the downcast
// valid; null or a foreign interface gives null. The owner comes back without an added reference.
CCmdTarget* CCmdTarget::FromIDispatch(IDispatch* pDispatch) {
    // The probe has no owner, so it may lend its table pointer but must not be called through.
    static XDispatch probe(nullptr);
    if (!pDispatch || *reinterpret_cast<void**>(pDispatch) != *reinterpret_cast<void**>(&probe)) return nullptr;
    return static_cast<XDispatch*>(pDispatch)->m_pOwner;
}

const AFX_DISPMAP* CCmdTarget::GetThisDispatchMap() {
    static const AFX_DISPMAP_ENTRY entries[] = {{nullptr, 0, nullptr, nullptr}};
    static const AFX_DISPMAP map = {nullptr, entries};
    return &map;
}
const AFX_DISPMAP* CCmdTarget::GetDispatchMap() const { return GetThisDispatchMap(); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
ptrdiff_t CCmdTarget::DispatchPartOffset() { return offsetof(CCmdTarget, m_xDispatch); }
#pragma GCC diagnostic pop

// --- IDispatch ------------------------------------------------------------------------------

namespace {

// Searches the most derived map first and then each base map, so a derived entry hides a base
// entry with the same id. Each table must end with an entry whose name is null, or the inner loop
// runs past it.
const AFX_DISPMAP_ENTRY* FindDispEntry(const AFX_DISPMAP* map, DISPID id) {
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
        for (const AFX_DISPMAP_ENTRY* e = map->lpEntries; e->lpszName; ++e)
            if (e->lDispID == id) return e;
    return nullptr;
}

// The same walk by name, ignoring case, as Automation clients expect.
const AFX_DISPMAP_ENTRY* FindDispEntry(const AFX_DISPMAP* map, const wchar_t* name) {
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr)
        for (const AFX_DISPMAP_ENTRY* e = map->lpEntries; e->lpszName; ++e)
            if (_wcsicmp(e->lpszName, name) == 0) return e;
    return nullptr;
}

// Reports an error through either wCode or scode, never both: code 1001 gives wCode 1001 and scode
// 0, while code 0 leaves wCode 0 and passes sc on. By the rules of IDispatch the strings allocated
// here are the client's to free.
void FillExcepInfo(EXCEPINFO* info, SCODE sc, const wchar_t* description, WORD code = 0) {
    if (!info) return;
    *info = EXCEPINFO{};
    info->wCode = code;
    info->scode = code ? 0 : sc;
    info->bstrDescription = SysAllocString(description ? description : L"");
    wchar_t source[MAX_PATH] = L"";
    if (CWinApp* app = AfxGetApp(); app && app->m_pszAppName) std::wcsncpy(source, app->m_pszAppName, MAX_PATH - 1);
    info->bstrSource = SysAllocString(source);
}

// The text of a framework string resource, with a fixed fallback.
void LoadText(UINT id, wchar_t* buf, UINT size, const wchar_t* fallback) {
    if (AfxLoadString(id, buf, size) == 0) {
        std::wcsncpy(buf, fallback, size - 1);
        // wcsncpy adds no terminator when the fallback fills all size - 1 places.
        buf[size - 1] = L'\0';
    }
}

}  // namespace

HRESULT STDMETHODCALLTYPE XDispatch::QueryInterface(REFIID riid, void** ppv) {
    return m_pOwner->ExternalQueryInterface(&riid, ppv);
}
// The dispatch part is embedded in its owner and keeps no count of its own, so references on it
// are references on the owner.
ULONG STDMETHODCALLTYPE XDispatch::AddRef() { return m_pOwner->ExternalAddRef(); }
ULONG STDMETHODCALLTYPE XDispatch::Release() { return m_pOwner->ExternalRelease(); }

HRESULT STDMETHODCALLTYPE XDispatch::GetTypeInfoCount(UINT* pctinfo) {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE XDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
    if (ppTInfo) *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
}

// The first name is the member, and further names would be its arguments. With a known member of
// id 5 and cNames 3, the ids become 5, DISPID_UNKNOWN, DISPID_UNKNOWN and the result is
// DISP_E_UNKNOWNNAME, although the first id is usable.
HRESULT STDMETHODCALLTYPE XDispatch::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                                                   DISPID* rgDispId) {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (!rgszNames || !rgDispId || cNames == 0) return E_INVALIDARG;
    HRESULT hr = S_OK;
    const AFX_DISPMAP_ENTRY* e = rgszNames[0] ? FindDispEntry(m_pOwner->GetDispatchMap(), rgszNames[0]) : nullptr;
    rgDispId[0] = e ? e->lDispID : DISPID_UNKNOWN;
    if (!e) hr = DISP_E_UNKNOWNNAME;
    // The members take no named arguments.
    for (UINT i = 1; i < cNames; ++i) {
        rgDispId[i] = DISPID_UNKNOWN;
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT STDMETHODCALLTYPE XDispatch::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                                            DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                            UINT* puArgErr) {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    const AFX_DISPMAP_ENTRY* e = FindDispEntry(m_pOwner->GetDispatchMap(), dispIdMember);
    // Only methods can be called. A client that combines DISPATCH_METHOD with DISPATCH_PROPERTYGET
    // passes, but a pure property access does not.
    if (!e || !(wFlags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (!m_pOwner->IsInvokeAllowed(dispIdMember)) return E_UNEXPECTED;
    // An absent parameter block becomes an empty one, so the checks below and the entry's invoke
    // function have a valid pointer.
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    if (!pDispParams) pDispParams = &none;
    if (pDispParams->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    if (pDispParams->cArgs != 0 && !pDispParams->rgvarg) return E_INVALIDARG;
    UINT argErr = static_cast<UINT>(-1);
    wchar_t text[256];
    // The object stays alive for the call even when the member lets go of the last reference.
    m_pOwner->InternalAddRef();
    CCmdTarget* owner = m_pOwner;
    HRESULT hr;
    // No C++ exception may cross the COM boundary, so whatever the member throws ends as an
    // HRESULT. The first matching handler wins, which is why the specific types stand before
    // CException.
    try {
        hr = e->invoke(owner, e->pfn, pDispParams, pVarResult, &argErr);
    } catch (COleDispatchException* ex) {
        FillExcepInfo(pExcepInfo, ex->m_scError ? ex->m_scError : E_FAIL, ex->m_strDescription.c_str(), ex->m_wCode);
        if (pExcepInfo) pExcepInfo->dwHelpContext = ex->m_dwHelpContext;
        // The exception may go only now: its description has been copied into the EXCEPINFO and
        // its help context read.
        ex->Delete();
        hr = DISP_E_EXCEPTION;
    } catch (COleException* ex) {
        // This kind carries its own result code, which goes back directly, without an EXCEPINFO.
        hr = ex->m_sc;
        ex->Delete();
    } catch (CMemoryException* ex) {
        ex->Delete();
        LoadText(AFX_IDP_INVOKE_NO_MEMORY, text, 256, L"Out of memory.");
        FillExcepInfo(pExcepInfo, E_OUTOFMEMORY, text);
        hr = DISP_E_EXCEPTION;
    } catch (CException* ex) {
        if (!ex->GetErrorMessage(text, 256)) LoadText(AFX_IDP_INVOKE_FAILED, text, 256, L"Automation call failed.");
        ex->Delete();
        FillExcepInfo(pExcepInfo, E_FAIL, text);
        hr = DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
        LoadText(AFX_IDP_INVOKE_NO_MEMORY, text, 256, L"Out of memory.");
        FillExcepInfo(pExcepInfo, E_OUTOFMEMORY, text);
        hr = DISP_E_EXCEPTION;
    } catch (...) {
        LoadText(AFX_IDP_INVOKE_FAILED, text, 256, L"Automation call failed.");
        FillExcepInfo(pExcepInfo, E_FAIL, text);
        hr = DISP_E_EXCEPTION;
    }
    // Only these two results refer to one particular argument, so the index is passed on for them
    // alone.
    if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) && puArgErr) *puArgErr = argErr;
    // This may end the owner and, with it, the dispatch part that is running; after it only locals
    // may be used.
    owner->InternalRelease();
    return hr;
}

// --- argument coercion ------------------------------------------------------------------------

namespace classlib {

namespace {

// The argument itself: a VT_VARIANT | VT_BYREF (as script clients pass variables) is
// followed to the variant it refers to.
VARIANT* Target(VARIANT& v) {
    if (v.vt == (VT_VARIANT | VT_BYREF) && v.pvarVal) return v.pvarVal;
    return &v;
}

// COM marks an omitted optional argument this way. It is tested before any conversion, so that it
// is not reported as a type mismatch.
bool IsMissing(const VARIANT* v) { return v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND; }

}  // namespace

// Converts whatever the client sent: the string "42" loads as 42. A double of 3e9 does not fit in
// VT_I4, and that failure too is reported as DISP_E_TYPEMISMATCH.
HRESULT DispArg<long>::Load(VARIANT& v) {
    VARIANT* arg = Target(v);
    if (IsMissing(arg)) return DISP_E_PARAMNOTFOUND;
    VARIANT coerced;
    VariantInit(&coerced);
    HRESULT hr = VariantChangeType(&coerced, arg, 0, VT_I4);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    value = coerced.lVal;
    return S_OK;
}

// Where the client passed a variable, target points at the client's own string, so an assignment
// by the member shows up there. Where it passed a plain value or another type, target points at a
// private copy and changes do not reach the client.
HRESULT DispArg<BSTR*>::Load(VARIANT& v) {
    if (v.vt == (VT_BSTR | VT_BYREF)) {
        target = v.pbstrVal;  // may be null: the member sees a null reference
        return S_OK;
    }
    VARIANT* arg = Target(v);
    if (arg->vt == (VT_BSTR | VT_BYREF)) {
        target = arg->pbstrVal;
        return S_OK;
    }
    // The two pointers differ only when Target followed a reference; a string passed by value goes
    // on to the copy below.
    if (arg->vt == VT_BSTR && arg != &v) {
        target = &arg->bstrVal;  // the caller's variable, by reference
        return S_OK;
    }
    if (IsMissing(arg)) return DISP_E_PARAMNOTFOUND;
    VARIANT coerced;
    VariantInit(&coerced);
    if (FAILED(VariantChangeType(&coerced, arg, 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
    // The coerced variant is not cleared, because its string is handed over to copy.
    copy = coerced.bstrVal;
    target = &copy;
    return S_OK;
}

HRESULT DispArg<BSTR>::Load(VARIANT& v) {
    VARIANT* arg = Target(v);
    if (IsMissing(arg)) return DISP_E_PARAMNOTFOUND;
    VARIANT coerced;
    VariantInit(&coerced);
    if (FAILED(VariantChangeType(&coerced, arg, 0, VT_BSTR))) return DISP_E_TYPEMISMATCH;
    copy = coerced.bstrVal;
    return S_OK;
}

}  // namespace classlib

// --- the application lock and OLE start-up -------------------------------------------------

namespace {

volatile LONG g_lockCount = 0;
// Set once at termination, after which a lock count of zero no longer asks the application to
// close.
volatile LONG g_oleTerminating = 0;

// Asks the application to end once nothing holds it. The main window gets a WM_CLOSE, which its
// own handling can act on; without a window, WM_QUIT ends the thread's message loop. Both are
// posted, so the releasing call returns first.
void AfxOleOnReleaseAllObjects() {
    if (g_oleTerminating) return;
    CWinApp* app = AfxGetApp();
    if (!app) return;
    if (app->m_pMainWnd && app->m_pMainWnd->GetSafeHwnd())
        PostMessageW(app->m_pMainWnd->GetSafeHwnd(), WM_CLOSE, 0, 0);
    else
        PostThreadMessageW(app->m_nThreadID, WM_QUIT, 0, 0);
}

}  // namespace

void AfxOleTermObjects();  // the object factories and the template servers' documents (olefact.cpp)

namespace {

// The order matters: the flag is raised first because letting go of objects can bring the lock
// count to zero, and the objects are cut off while OLE is still running.
void AfxOleTerm() {
    InterlockedExchange(&g_oleTerminating, 1);
    AfxOleTermObjects();
    OleUninitialize();
}

}  // namespace

BOOL AfxOleInit() {
    if (FAILED(OleInitialize(nullptr))) return FALSE;
    // CWinApp::ExitInstance runs this hook, which pairs OleInitialize with OleUninitialize.
    if (CWinApp* app = AfxGetApp()) app->m_lpfnOleTerm = &AfxOleTerm;
    return TRUE;
}

void AfxOleLockApp() { InterlockedIncrement(&g_lockCount); }

void AfxOleUnlockApp() {
    // Acts only on the step from 1 to 0, and tests the value the decrement returned, so that of
    // several threads unlocking at once just one sees zero.
    if (InterlockedDecrement(&g_lockCount) == 0) AfxOleOnReleaseAllObjects();
}

BOOL AfxOleCanExitApp() { return g_lockCount == 0; }
LONG AfxOleGetLockCount() { return g_lockCount; }

AFX_MODULE_STATE* AfxGetAppModuleState() { return AfxGetStaticModuleState(); }
