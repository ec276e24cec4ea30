// Automation calls in and out: the Invoke that every engine object shares, the EXCEPINFO
// filler and the boundary guard, the outbound call, and the engine object that stands for a
// foreign IDispatch.
#include <cstring>
#include <new>
#include <unordered_map>

#include "classlib/exceptions.h"
#include "macro/automation_bridge.h"
#include "macro/automation_class.h"
#include "macro/imported_constants.h"
#include "runtime/hooks.h"
#include "runtime/value_helpers.h"
#include "runtime/value_stream.h"

namespace {

constexpr LCID kCallLocale = 1024;
constexpr uint32_t kMaxFrameCells = 65535;

// Restores the argument-position context when the scope ends, also while an error passes.
struct ArgumentContextScope {
    ArgumentContext saved = g_argumentContext;
    ~ArgumentContextScope() { RestoreArgumentContext(&saved); }
};

// Owns the chain of write-backs that the argument conversions link onto its head. Those not yet
// run are dropped with it when a call fails.
struct LinkList {
    ByrefWriteBack* head = nullptr;
    ~LinkList() { DeleteByrefWriteBacks(&head); }
};

// Frees what a failed call left in its EXCEPINFO and the raised error did not take, on every
// way out.
struct ExcepInfoStrings {
    EXCEPINFO* info;
    ~ExcepInfoStrings() { FreeExcepInfoStrings(info); }
};

}  // namespace

// A record may carry a code that does not count as a failure; E_FAIL replaces it, so a COM caller
// never takes an error for success.
HRESULT FailureCodeOf(const ErrorRecord* record) { return FAILED(record->code) ? record->code : E_FAIL; }

// Answers DISP_E_EXCEPTION only when the structure was filled, the real code then being in scode.
// With no structure, or no memory for the description, the code itself is the answer and the
// structure is left untouched. A null record stands for the pending one.
HRESULT FillExcepInfo(const ErrorRecord* record, EXCEPINFO* info) {
    if (!record) record = PendingErrorRecord();
    const HRESULT code = FailureCodeOf(record);
    if (!info) return code;
    BSTR description = SysAllocString(record->message ? record->message : L"");
    if (!description) return code;
    BSTR helpFile = record->helpFile ? SysAllocString(record->helpFile) : nullptr;
    // The structure is purely an output, so its old contents are overwritten without being freed.
    std::memset(info, 0, sizeof *info);
    info->bstrDescription = description;
    info->bstrHelpFile = helpFile;
    info->dwHelpContext = record->topicId;
    info->scode = code;
    return DISP_E_EXCEPTION;
}

// Turns an exception caught at a COM boundary into an HRESULT. Null is reported as out of memory,
// and the engine's own exception has its error in the pending record already. Any other is
// translated and deleted; a nonzero translation answers E_UNEXPECTED and leaves the EXCEPINFO
// unfilled.
HRESULT SettleBoundaryException(CException* exception, EXCEPINFO* info) {
    ErrorRecord* pending = PendingErrorRecord();
    if (!exception) {
        pending->flags &= ~kErrorPending;
        SetErrorByIndex(kErrOutOfMemory);
    } else if (exception != TheTvmException()) {
        const int translated = TranslateMfcException(exception);
        exception->Delete();
        if (translated != 0) {
            ClearPendingError();
            return E_UNEXPECTED;
        }
    }
    if (g_stackOverflowState == 1 || pending->innerCode == kErrStackShortage) RearmStackGuard();
    // The record is read after this clear, by the next line and by DispatchInvokeEntry when it
    // works out argError, so clearing must leave the code, texts and argument position readable.
    ClearPendingError();
    return FillExcepInfo(pending, info);
}

// ---- Inbound ------------------------------------------------------------------------------

HRESULT DispatchInvokeEntry(EngineObjectInterface* object, DISPID member, REFIID, LCID, WORD flags,
                            DISPPARAMS* params, VARIANT* result, EXCEPINFO* info, UINT* argError) {
    // The result is initialised before the parameters are checked, so the early returns leave it
    // empty. It is not cleared, since a caller may pass uninitialised memory.
    if (result) VariantInit(result);
    static DISPPARAMS none = {nullptr, nullptr, 0, 0};
    if (!params) params = &none;
    const UINT cArgs = params->cArgs;
    const UINT cNamed = params->cNamedArgs;
    if (cNamed > cArgs || (cArgs && !params->rgvarg) || (cNamed && !params->rgdispidNamedArgs)) return E_INVALIDARG;
    const uint32_t positional = cArgs - cNamed;
    // Sizes the frame as the positional count or the highest named position plus one, followed by
    // one cell per negative DISPID. With 4 arguments of which two are named 5 and -3, positional
    // is 2, needed becomes 6 and the frame has 7 cells: -3 goes to cell 6. The sum is 64-bit, so a
    // large DISPID can't wrap it past the limit.
    uint64_t needed = positional;
    uint32_t negative = 0;
    for (UINT i = 0; i < cNamed; ++i) {
        const DISPID d = params->rgdispidNamedArgs[i];
        // Only this value is an invalid argument; other DISPIDs from 65535 up fail the frame limit
        // below with DISP_E_PARAMNOTFOUND.
        if (d == 0x7FFFFFFF) return E_INVALIDARG;
        if (d < 0) ++negative;
        else if (uint64_t(d) + 1 > needed) needed = uint64_t(d) + 1;
    }
    const uint64_t named = needed;  // where the negative DISPIDs start
    if (needed + negative > kMaxFrameCells) return DISP_E_PARAMNOTFOUND;

    LinkList links;
    // Declared outside the guarded call, as the links are, so it still tells which argument failed
    // after an error has unwound the frame.
    int64_t converting = -1;  // argument-array index being converted
    const HRESULT hr = ComBoundaryGuard(info, [&]() -> HRESULT {
        ScopedValueFrame frame(static_cast<uint32_t>(needed + negative));
        // Automation passes arguments last first: with 3 positional ones and none named, rgvarg[2]
        // goes to cell 0 and rgvarg[0] to cell 2.
        for (uint32_t p = 0; p < positional; ++p) {
            converting = cArgs - 1 - p;
            VariantArgToValue(frame.arg(p), &params->rgvarg[converting], &links.head);
        }
        uint32_t next = static_cast<uint32_t>(named);
        // Walking the named arguments backwards gives the negative DISPIDs their cells in calling
        // order. A property put's value, named DISPID_PROPERTYPUT, so lands behind the positional
        // arguments, where InvokeDispatch also expects it in a frame.
        for (int64_t i = int64_t(cNamed) - 1; i >= 0; --i) {
            converting = i;
            const DISPID d = params->rgdispidNamedArgs[i];
            const uint32_t position = d >= 0 ? uint32_t(d) : next++;
            // A position given twice (a positional argument named again, a repeated DISPID)
            // keeps the value converted last: the one before it is released, not lost.
            ResetValueToNil(frame.arg(position));
            VariantArgToValue(frame.arg(position), &params->rgvarg[i], &links.head);
        }
        // An error from here on is no conversion failure, so its argument is found through the
        // error record instead.
        converting = -1;
        ScopedValue value;
        object->CallMember(member, nullptr, flags, frame.get(), value.get());
        if (result) ValueToVariant(result, value.get());
        // Write-backs run only after the member has returned and its value is converted, so a call
        // that raises changes none of the caller's by-reference arguments through them.
        RunByrefWriteBacks(links.head);
        return S_OK;
    });
    // A failed call answers no value: the result may be filled already when a write-back fails,
    // and a caller does not clear the result of a call that failed.
    if (FAILED(hr) && result) VariantClear(result);
    // E_UNEXPECTED is left out because SettleBoundaryException answers it for exceptions it
    // doesn't report through the error record, which then can't name an argument.
    if (FAILED(hr) && hr != E_UNEXPECTED && argError) {
        if (converting >= 0) {
            *argError = static_cast<UINT>(converting);
        } else {
            const ErrorRecord* record = PendingErrorRecord();
            const uint32_t p = record->argumentPosition;
            // Record positions count from 1 and rgvarg runs backwards: position 1 of 3 arguments
            // is index 2. Position 0 names no argument and answers index 0.
            if (!record->argumentName && p <= positional) {
                *argError = p == 0 ? 0 : cArgs - p;
            } else {
                // Past the positional arguments the index must be searched by DISPID. Without a
                // name the one-based position is the DISPID plus one, so position 6 looks for
                // DISPID 5; with a name the number is taken as the DISPID itself. No match leaves
                // index 0.
                const DISPID wanted = record->argumentName ? DISPID(p) : DISPID(p) - 1;
                *argError = 0;
                for (int64_t i = int64_t(cNamed) - 1; i >= 0; --i)
                    if (params->rgdispidNamedArgs[i] == wanted) {
                        *argError = static_cast<UINT>(i);
                        break;
                    }
            }
        }
    }
    return hr;
}

// ---- Outbound -----------------------------------------------------------------------------

void InvokeDispatch(IDispatch* dispatch, DISPID member, const wchar_t*, uint32_t flags, ArgumentFrame* frame,
                    ValueCell* result) {
    // Mirrors the inbound call: the frame's cells go into a reversed VARIANT array, and a put's
    // value is the frame's last cell.
    const uint32_t n = frame->count;
    struct Arguments {
        VARIANT* v;
        uint32_t n;
        // All elements are initialised before any conversion, so the destructor can clear them
        // even when a conversion raises halfway.
        explicit Arguments(uint32_t count) : v(new VARIANT[count ? count : 1]), n(count) {
            for (uint32_t i = 0; i < n; ++i) VariantInit(&v[i]);
        }
        ~Arguments() {
            for (uint32_t i = 0; i < n; ++i) VariantClear(&v[i]);
            delete[] v;
        }
    } args(n);
    LinkList links;
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params = {args.v, nullptr, n, 0};
    // Converts all but the last cell: with 3 cells, cell 0 goes to v[2] and cell 1 to v[1]. The
    // last goes to v[0] below, as it may be a put's value. Writing the bound as i + 1 < n keeps an
    // empty frame from wrapping.
    for (uint32_t i = 0; i + 1 < n; ++i) ValueArgToVariant(&args.v[n - 1 - i], frame->arg(i), &links.head);
    WORD callFlags = static_cast<WORD>(flags);
    if (n) {
        if (flags & (kCallPut | kCallPutRef)) {
            // The assigned value is converted without the link list, so unlike an ordinary
            // argument it gets no write-back. IDispatch requires it to be named
            // DISPID_PROPERTYPUT.
            ValueToVariant(&args.v[0], frame->arg(n - 1));
            params.rgdispidNamedArgs = &putId;
            params.cNamedArgs = 1;
            // A plain put of an object is sent as a reference put; any other combination of flags
            // goes out as given.
            if (flags == kCallPut && args.v[0].vt == VT_DISPATCH) callFlags = DISPATCH_PROPERTYPUTREF;
        } else {
            ValueArgToVariant(&args.v[0], frame->arg(n - 1), &links.head);
        }
    }
    VariantHolder answer;
    EXCEPINFO info = {};
    // Preset to a value no argument index has, to tell whether the called object reported one.
    UINT argError = UINT(-1);
    const HRESULT hr = dispatch->Invoke(member, IID_NULL, kCallLocale, callFlags, &params, &answer.v, &info, &argError);
    ExcepInfoStrings infoStrings{&info};
    if (FAILED(hr)) {
        ArgumentContextScope context;
        // Turns the reversed index back into a one-based position: index 2 of 3 arguments is
        // position 1. It must be set before the raise; the scope restores the old context as the
        // error passes.
        if (argError != UINT(-1) && argError < n) g_argumentContext = {nullptr, n - argError};
        RaiseExcepInfo(hr, &info);
    }
    OwnVariantToValue(result, &answer.v);
    RunByrefWriteBacks(links.head);
}

// ---- The foreign-dispatch wrapper ---------------------------------------------------------

namespace {

// Indexed by role number, as GetRoleMember receives it, so the order must not change.
const wchar_t* const kRoleNames[7] = {L"DEFAULTCOLLECTIONS", L"CURRENT", L"ITEM", L"RAISE",
                                      L"_NEWENUM", L"DUPLICATOR", L"ISEXISTIN"};

class ForeignDispatchObject;

// The live wrappers by the IDispatch they wrap: a wrapper is in it from its making to its final
// release. A macro may hold many foreign objects at once (each element of a large array), so
// finding and dropping a wrapper takes no walk of the others. Never freed: a wrapper may be
// released while the process ends, after the static objects are gone.
std::unordered_map<IDispatch*, ForeignDispatchObject*>& ForeignWrappers() {
    static auto* wrappers = new std::unordered_map<IDispatch*, ForeignDispatchObject*>;
    return *wrappers;
}

class ForeignDispatchObject final : public EngineObjectDefaults {
public:
    // Starts with the one reference that its maker hands out, and holds one on the wrapped object
    // until the last Release. A role of -1 is not known yet.
    explicit ForeignDispatchObject(IDispatch* dispatch) : dispatch_(dispatch) {
        dispatch_->AddRef();
        for (int32_t& r : roles_) r = -1;
    }

    // Only the engine interface is answered by the wrapper. IUnknown and IDispatch come from the
    // foreign object, so a caller asking for them leaves the wrapper behind and sees the foreign
    // object's identity.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_EngineObjectInterface) {
            *out = static_cast<EngineObjectInterface*>(this);
            AddRef();
            return S_OK;
        }
        return dispatch_->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            // The entry goes before the foreign object is released, because that release may run
            // foreign code that looks up wrappers and must not find this dying one.
            ForeignWrappers().erase(dispatch_);
            dispatch_->Release();
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return dispatch_->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** out) override {
        return dispatch_->GetTypeInfo(index, locale, out);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
        return dispatch_->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* info, UINT* argError) override {
        return dispatch_->Invoke(member, iid, locale, flags, params, result, info, argError);
    }
    HRESULT STDMETHODCALLTYPE GetPatchedTypeInfo(UINT index, LCID locale, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        ITypeInfo* info = nullptr;
        const HRESULT hr = GetTypeInfo(index, locale, &info);
        if (FAILED(hr)) return hr;
        // A foreign object may report success without giving a type info; there is then nothing to
        // wrap.
        if (!info) return E_NOTIMPL;
        const HRESULT wrapped = NewTypeInfoWrapper(info, nullptr, out);
        info->Release();
        return wrapped;
    }
    int32_t STDMETHODCALLTYPE GetRoleMember(int32_t role) override {
        if (role < 0 || role > 6) return -1;
        // A found member is asked for once. A role the object lacks stays -1 and is asked for
        // again at each call.
        if (roles_[role] == -1) roles_[role] = FindMember(kRoleNames[role]);
        return roles_[role];
    }
    int32_t STDMETHODCALLTYPE FindMember(const wchar_t* name) override {
        DISPID id = -1;
        LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
        if (FAILED(dispatch_->GetIDsOfNames(IID_NULL, names, 1, kCallLocale, &id))) return -1;
        return id;
    }
    int32_t STDMETHODCALLTYPE FindMemberHashed(const wchar_t* name, uint32_t) override { return FindMember(name); }
    int32_t STDMETHODCALLTYPE CheckMemberName(int32_t, const wchar_t*) override { return -1; }
    const uint32_t* STDMETHODCALLTYPE GetMemberSignature(int32_t, uint32_t, int* isMethod) override {
        static const uint32_t kNoRequired = 0;
        if (isMethod) *isMethod = 0;
        return &kNoRequired;
    }
    int32_t STDMETHODCALLTYPE CallMember(int32_t member, const wchar_t* name, uint32_t flags, ArgumentFrame* frame,
                                         ValueCell* result) override {
        // A failed call raises out of InvokeDispatch, so 0 is returned only after success.
        InvokeDispatch(dispatch_, member, name, flags, frame, result);
        return 0;
    }
    // The pointer is lent without a new reference and lasts only as long as the wrapper holds its
    // own.
    IDispatch* STDMETHODCALLTYPE GetDispatch() override { return dispatch_; }
    void STDMETHODCALLTYPE GetValue(ValueCell* result) override;

private:
    ~ForeignDispatchObject() = default;
    IDispatch* dispatch_;
    int32_t roles_[7];
    ULONG refs_ = 1;
};

// Asks the foreign object for its value as serialised text through an optional member. An object
// without that member, or one that answers something other than a non-null string, gets the
// default value; a member that fails when called raises its error.
void ForeignDispatchObject::GetValue(ValueCell* result) {
    DISPID id = -1;
    LPOLESTR names[1] = {const_cast<LPOLESTR>(L"_xnvGetTvmCode")};
    if (FAILED(dispatch_->GetIDsOfNames(IID_NULL, names, 1, kCallLocale, &id))) {
        EngineObjectDefaults::GetValue(result);
        return;
    }
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VariantHolder answer;
    EXCEPINFO info = {};
    const HRESULT hr = dispatch_->Invoke(id, IID_NULL, kCallLocale, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none,
                                         &answer.v, &info, nullptr);
    {
        ExcepInfoStrings infoStrings{&info};
        if (FAILED(hr)) RaiseExcepInfo(hr, &info);
    }
    if (answer.v.vt != VT_BSTR || !answer.v.bstrVal) {
        EngineObjectDefaults::GetValue(result);
        return;
    }
    // The length comes from the BSTR itself, so NULs inside the text do not cut it short.
    ValueFromSerialisedText(answer.v.bstrVal, SysStringLen(answer.v.bstrVal), result);
}

// The slots of the value runtime that reach this piece.
EngineObjectInterface* WrapForeignHook(IDispatch* dispatch) { return FindOrWrapDispatch(dispatch); }
IUnknown* WrapEnumHook(IEnumVARIANT* enumerator) { return WrapEnumVariant(enumerator); }
void ConstantFromVariant(ValueCell* cell, const VARIANT* variant) { VariantToValue(cell, variant); }

// The initialiser fills the hook slots as this file's static objects are made; the constant exists
// only to run it. Static initialisers running earlier can't count on the slots.
const bool g_automationHooksInstalled = [] {
    g_runtimeHooks.wrapForeignDispatch = WrapForeignHook;
    g_runtimeHooks.forwardInvoke = DispatchInvokeEntry;
    g_runtimeHooks.wrapEnumVariant = WrapEnumHook;
    g_typeInfoWrapperFactory = NewTypeInfoWrapper;
    g_constantFromVariant = ConstantFromVariant;
    g_runtimeHooks.structureTypeInfo = StructureTypeInfo;
    return true;
}();

}  // namespace

// Answers one wrapper per IDispatch pointer, with one reference for the caller either way: an
// existing wrapper gains one, a new one starts with it. The null entry is placed first, so a
// single search serves both finding and adding.
EngineObjectInterface* FindOrWrapDispatch(IDispatch* dispatch) {
    auto& wrappers = ForeignWrappers();
    const auto [slot, fresh] = wrappers.try_emplace(dispatch, nullptr);
    if (!fresh) {
        slot->second->AddRef();
        return slot->second;
    }
    try {
        slot->second = new ForeignDispatchObject(dispatch);
    } catch (...) {
        // A null entry left behind would count as found at the next call, which would then call
        // AddRef through it.
        wrappers.erase(slot);
        throw;
    }
    return slot->second;
}

EngineObjectInterface* WrapUnknown(IUnknown* unknown) {
    IDispatch* dispatch = nullptr;
    if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch)
        RaiseError(kErrNotObjectExpression);
    EngineObjectInterface* object = FindOrWrapDispatch(dispatch);
    // The wrapper holds its own reference on the dispatch, so the one from QueryInterface is given
    // back here.
    dispatch->Release();
    return object;
}
