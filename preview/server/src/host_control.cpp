/*
 * Creates the hosted control and talks to it through late-bound IDispatch calls by number. Both
 * property calls ask the control for a new dispatch pointer each time and do nothing when there is
 * none, so they may be made without a live control.
 */
#include "host_control.h"

#include "handles/owners.h"

BOOL CHostDocControl::Create(const wchar_t* lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                             UINT nID) {
    return CreateControl(CLSID_HostDocControl, lpszWindowName, dwStyle, rect, pParentWnd, nID);
}

// A successful QueryInterface adds a reference, which passes to the caller.
IDispatch* CHostDocControl::ControlDispatch() {
    IUnknown* unknown = GetControlUnknown();
    IDispatch* dispatch = nullptr;
    if (!unknown || FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) return nullptr;
    return dispatch;
}

IDispatch* CHostDocControl::GetDispatchProperty(DISPID id) {
    ComPtr<IDispatch> control(ControlDispatch());
    if (!control) return nullptr;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    IDispatch* answer = nullptr;
    if (SUCCEEDED(control->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                  nullptr))) {
        if (result.vt == VT_DISPATCH && result.pdispVal) {
            answer = result.pdispVal;
            // The answer needs its own reference, because VariantClear below releases the one the
            // variant holds.
            answer->AddRef();
        }
    }
    VariantClear(&result);
    return answer;
}

// For (FALSE, TRUE), args[0] holds TRUE and args[1] holds FALSE. A property put must also name its
// last argument, args[0], with DISPID_PROPERTYPUT. The result of the call is ignored, so a refusal
// goes unnoticed.
void CHostDocControl::PutUpdateFlags(BOOL first, BOOL second) {
    ComPtr<IDispatch> control(ControlDispatch());
    if (!control) return;
    VARIANT args[2];
    // Arguments go last first.
    VariantInit(&args[0]);
    args[0].vt = VT_BOOL;
    args[0].boolVal = second ? VARIANT_TRUE : VARIANT_FALSE;
    VariantInit(&args[1]);
    args[1].vt = VT_BOOL;
    args[1].boolVal = first ? VARIANT_TRUE : VARIANT_FALSE;
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{args, &put, 2, 1};
    control->Invoke(4, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}
