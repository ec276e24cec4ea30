// Automation and COM objects of the framework: dispatch maps (the IDispatch of a command
// target calls members by dispatch id, its arguments coerced to the members' types),
// interface maps, the application lock that keeps a server alive while its objects live,
// and OLE start-up.
#pragma once

#include <tuple>
#include <type_traits>

#include "classlib/exceptions.h"
#include "classlib/modulestate.h"
#include "classlib/winapp.h"

namespace classlib {

// Calls the member of a dispatch-map entry with the arguments of an Invoke.
using DispInvoker = HRESULT (*)(CCmdTarget* target, CmdHandler member, DISPPARAMS* params, VARIANT* result,
                                UINT* argErr);

// One argument of a member, taken from its VARIANT (by reference or not) and coerced to the
// member's type; the holder owns what the coercion made.
template <class T>
struct DispArg;

template <>
struct DispArg<long> {
    long value = 0;
    HRESULT Load(VARIANT& v);
    long Get() { return value; }
};

template <>
struct DispArg<BSTR*> {
    BSTR* target = nullptr;
    BSTR copy = nullptr;  // a coerced or by-value argument
    ~DispArg() { SysFreeString(copy); }
    HRESULT Load(VARIANT& v);
    BSTR* Get() { return target; }
};

template <>
struct DispArg<BSTR> {
    BSTR copy = nullptr;
    ~DispArg() { SysFreeString(copy); }
    HRESULT Load(VARIANT& v);
    BSTR Get() { return copy; }
};

template <class R>
void StoreDispResult(VARIANT* result, R value);
template <>
inline void StoreDispResult<long>(VARIANT* result, long value) {
    if (!result) return;
    VariantInit(result);
    result->vt = VT_I4;
    result->lVal = value;
}

template <class R, class... A>
HRESULT InvokeMember(CCmdTarget* target, CmdHandler member, DISPPARAMS* params, VARIANT* result, UINT* argErr) {
    constexpr UINT n = sizeof...(A);
    if (params->cArgs != n) return DISP_E_BADPARAMCOUNT;
    std::tuple<DispArg<std::decay_t<A>>...> args;
    HRESULT hr = S_OK;
    // Arguments arrive last first; the first that cannot be coerced is named in argErr.
    std::apply(
        [&](auto&... arg) {
            UINT i = 0;
            auto load = [&](auto& a) {
                if (SUCCEEDED(hr)) {
                    const UINT pos = n - 1 - i;
                    hr = a.Load(params->rgvarg[pos]);
                    if (FAILED(hr) && argErr) *argErr = pos;
                }
                ++i;
            };
            (load(arg), ...);
        },
        args);
    if (FAILED(hr)) return hr;
    auto fn = reinterpret_cast<R (CCmdTarget::*)(A...)>(member);
    if constexpr (std::is_void_v<R>) {
        std::apply([&](auto&... arg) { (target->*fn)(arg.Get()...); }, args);
        if (result) VariantInit(result);
    } else {
        StoreDispResult<R>(result, std::apply([&](auto&... arg) { return (target->*fn)(arg.Get()...); }, args));
    }
    return S_OK;
}

template <class C, class R, class... A>
constexpr DispInvoker InvokerOf(R (C::*)(A...)) {
    return &InvokeMember<R, A...>;
}
template <class C, class R, class... A>
CmdHandler DispHandlerOf(R (C::*f)(A...)) {
    return reinterpret_cast<CmdHandler>(static_cast<R (CCmdTarget::*)(A...)>(f));
}

}  // namespace classlib

struct AFX_DISPMAP_ENTRY {
    const wchar_t* lpszName;  // null closes a table
    DISPID lDispID;
    CmdHandler pfn;
    classlib::DispInvoker invoke;
};

struct AFX_DISPMAP {
    const AFX_DISPMAP* (*pfnGetBaseMap)();
    const AFX_DISPMAP_ENTRY* lpEntries;
};

#define DECLARE_DISPATCH_MAP()                         \
public:                                                \
    static const AFX_DISPMAP* GetThisDispatchMap();    \
    const AFX_DISPMAP* GetDispatchMap() const override;

#define BEGIN_DISPATCH_MAP(theClass, baseClass)                                             \
    const AFX_DISPMAP* theClass::GetDispatchMap() const { return GetThisDispatchMap(); }    \
    const AFX_DISPMAP* theClass::GetThisDispatchMap() {                                     \
        using ThisClass = theClass;                                                         \
        using TheBaseClass = baseClass;                                                     \
        static const AFX_DISPMAP_ENTRY entries[] = {

// A method by dispatch id; its parameters and result take the automation types of the
// member's C++ types (long: VT_I4, BSTR: VT_BSTR, BSTR*: VT_BSTR | VT_BYREF).
#define DISP_FUNCTION_ID(theClass, szExternalName, dispid, pfnMember) \
    {L"" szExternalName, (dispid), classlib::DispHandlerOf(&theClass::pfnMember), classlib::InvokerOf(&theClass::pfnMember)},

#define END_DISPATCH_MAP()                                                          \
        {nullptr, 0, nullptr, nullptr}};                                            \
        static const AFX_DISPMAP map = {&TheBaseClass::GetThisDispatchMap, entries}; \
        return &map;                                                                \
    }

// Interface maps of classes that answer through the framework's IDispatch: the first entry
// is also the class's IUnknown.
#define DECLARE_INTERFACE_MAP()                         \
public:                                                 \
    static const InterfaceMap* GetThisInterfaceMap();   \
    const InterfaceMap* GetInterfaceMap() const override;

#define BEGIN_INTERFACE_MAP(theClass, baseClass)                                            \
    const InterfaceMap* theClass::GetInterfaceMap() const { return GetThisInterfaceMap(); } \
    const InterfaceMap* theClass::GetThisInterfaceMap() {                                   \
        using TheBaseClass = baseClass;                                                     \
        static const InterfaceMapEntry entries[] = {

// An interface answered by the framework's IDispatch (the only part this library has).
#define INTERFACE_PART(theClass, iid, localClass) {&(iid), CCmdTarget::localClass##PartOffset()},

#define END_INTERFACE_MAP()                                                          \
        {nullptr, 0}};                                                               \
        static const InterfaceMap map = {&TheBaseClass::GetThisInterfaceMap, entries}; \
        return &map;                                                                 \
    }

// OLE for the calling (main) thread; ended with the application. FALSE when OLE cannot start.
BOOL AfxOleInit();

// The application lock: while it is above 0 the server stays; when the last lock goes, the
// application's main window is asked to close (or, without one, the main thread to quit).
void AfxOleLockApp();
void AfxOleUnlockApp();
BOOL AfxOleCanExitApp();
LONG AfxOleGetLockCount();

// The module state of the application: what automation methods switch to for their call.
AFX_MODULE_STATE* AfxGetAppModuleState();
