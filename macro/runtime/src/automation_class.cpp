// The engine interface over a command target and the engine's automation-class base.
#include "macro/automation_class.h"

#include <cstddef>

#include "classlib/exceptions.h"
#include "macro/automation_bridge.h"
#include "runtime/hooks.h"

// Lets the engine talk to a CCmdTarget through an interface part embedded in it. Identity and
// lifetime go to the owning target, found by subtracting a stored offset; name, role, signature
// and call requests go to the native member table; keep and value requests go to the automation
// owner if one is set. The base class constructor measures the offset and sets that owner, which
// has to happen before the engine calls the part.
#define ENGINE_IID(name, first) \
    const IID name = {first, 0x03B6, 0x11CF, {0x96, 0xD6, 0x00, 0x20, 0xAF, 0xD8, 0x06, 0xF4}};
ENGINE_IID(IID_CTvmObject, 0x22E5FC91)
ENGINE_IID(IID_CTvmErrorObj, 0x22E5FC93)
ENGINE_IID(IID_CTvmDataObj, 0x22E5FC95)
ENGINE_IID(IID_CTvmArrayObj, 0x22E5FC97)
ENGINE_IID(IID_CTvmFArrayObj, 0x22E5FE10)
ENGINE_IID(IID_CTvmRefArrayObj, 0x22E5FE20)
ENGINE_IID(IID_CTvmSafeArrayObj, 0x22E5FE30)
#undef ENGINE_IID

TypeInfoWrapperFactory g_typeInfoWrapperFactory = nullptr;

// ---- EngineInterfacePart ------------------------------------------------------------------

CCmdTarget* EngineInterfacePart::owner() const {
    // The offset counts bytes from the CCmdTarget subobject to this part: with the target at
    // 0x1000 and the part at 0x1040 it is 0x40. Every method that calls owner() depends on
    // setOffset having run.
    return reinterpret_cast<CCmdTarget*>(reinterpret_cast<char*>(const_cast<EngineInterfacePart*>(this)) - offset_);
}

// The External variants forward to the controlling unknown when the object is aggregated, so the
// part has no identity or reference count of its own.
HRESULT STDMETHODCALLTYPE EngineInterfacePart::QueryInterface(REFIID iid, void** out) {
    return owner()->ExternalQueryInterface(&iid, out);
}
ULONG STDMETHODCALLTYPE EngineInterfacePart::AddRef() { return owner()->ExternalAddRef(); }
ULONG STDMETHODCALLTYPE EngineInterfacePart::Release() { return owner()->ExternalRelease(); }

HRESULT STDMETHODCALLTYPE EngineInterfacePart::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = (flags_ & kPartNoTypeInfo) ? 0 : 1;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE EngineInterfacePart::GetTypeInfo(UINT index, LCID locale, ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The output is already null here, so each failure below leaves the caller without a stale
    // pointer.
    if (flags_ & kPartNoTypeInfo) return E_NOTIMPL;
    if (index != 0) return E_INVALIDARG;
    try {
        return owner()->GetTypeInfoOfGuid(locale, table_->classRecord->dispatchIid, out);
    } catch (CException* e) {
        // A class-library exception must not cross the COM boundary; it is freed here and becomes
        // a plain HRESULT.
        e->Delete();
        return E_OUTOFMEMORY;
    }
}

namespace {
// Adapter for the table lookup, whose callback carries only a context pointer. It asks for index 0
// with locale 0, not the locale given to GetIDsOfNames.
HRESULT TypeInfoOfPart(void* context, ITypeInfo** out) {
    return static_cast<EngineInterfacePart*>(context)->GetTypeInfo(0, 0, out);
}
}  // namespace

HRESULT STDMETHODCALLTYPE EngineInterfacePart::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                                            DISPID* ids) {
    return TableGetIDsOfNames(table_, iid, names, count, locale, ids, TypeInfoOfPart, this);
}

HRESULT STDMETHODCALLTYPE EngineInterfacePart::Invoke(DISPID member, REFIID iid, LCID locale, WORD flags,
                                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                                                     UINT* argError) {
    return DispatchInvokeEntry(this, member, iid, locale, flags, params, result, info, argError);
}

HRESULT STDMETHODCALLTYPE EngineInterfacePart::GetPatchedTypeInfo(UINT index, LCID locale, ITypeInfo** out) {
    if (!out) return E_POINTER;
    ITypeInfo* info = nullptr;
    const HRESULT hr = GetTypeInfo(index, locale, &info);
    *out = nullptr;
    if (FAILED(hr)) return hr;
    if (!g_typeInfoWrapperFactory) {
        info->Release();
        return E_NOTIMPL;
    }
    ITypeInfo* wrapper = nullptr;
    const HRESULT wrapped = g_typeInfoWrapperFactory(info, table_, &wrapper);
    // This drops the reference GetTypeInfo gave, whether or not wrapping succeeded; a wrapper that
    // keeps the inner type info needs a reference of its own.
    info->Release();
    if (FAILED(wrapped)) {
        // A failing factory may still have stored an object; it is released rather than leaked,
        // and the caller's output stays null.
        if (wrapper) wrapper->Release();
        return wrapped;
    }
    *out = wrapper;
    return S_OK;
}

int32_t STDMETHODCALLTYPE EngineInterfacePart::GetRoleMember(int32_t role) { return TableRoleMember(table_, role); }
int32_t STDMETHODCALLTYPE EngineInterfacePart::FindMember(const wchar_t* name) { return FindTableMember(table_, name); }
int32_t STDMETHODCALLTYPE EngineInterfacePart::FindMemberHashed(const wchar_t* normalized, uint32_t hash) {
    return FindTableMemberHashed(table_, normalized, hash);
}
int32_t STDMETHODCALLTYPE EngineInterfacePart::CheckMemberName(int32_t member, const wchar_t* normalized) {
    return CheckTableMemberName(table_, member, normalized);
}
const uint32_t* STDMETHODCALLTYPE EngineInterfacePart::GetMemberSignature(int32_t member, uint32_t flags,
                                                                          int* isMethod) {
    return TableMemberSignature(table_, member, flags, isMethod);
}

int32_t STDMETHODCALLTYPE EngineInterfacePart::CallMember(int32_t member, const wchar_t*, uint32_t flags,
                                                         ArgumentFrame* frame, ValueCell* result) {
    CCmdTarget* target = owner();
    // Permission is asked of the target first and handed on as a flag, so the refusal is left to
    // CallTableMember. The name argument is ignored: the member number alone selects the member.
    return CallTableMember(this, target, table_, target->IsInvokeAllowed(member) != FALSE, member, flags, frame, result);
}

// Without an automation owner the answer is 1.
int32_t STDMETHODCALLTYPE EngineInterfacePart::KeepAsObject() {
    return automationOwner_ ? automationOwner_->OnKeepAsObject() : 1;
}

void STDMETHODCALLTYPE EngineInterfacePart::GetValue(ValueCell* result) {
    if (automationOwner_) automationOwner_->GetEngineValue(result);
    else EngineObjectDefaults::GetValue(result);
}

CObject* STDMETHODCALLTYPE EngineInterfacePart::GetOwnerObject() { return owner(); }

// ---- EngineAutomationClass ----------------------------------------------------------------

IMPLEMENT_DYNAMIC(EngineAutomationClass, CCmdTarget)

namespace {
CTypeLibCache g_engineTypeLibCache;
// The part's distance from the CCmdTarget, the same for every derived class (measured by the
// first construction; the interface map is only asked of objects that exist).
ptrdiff_t g_enginePartOffset = 0;
}  // namespace

EngineAutomationClass::EngineAutomationClass(const NativeMemberTable* table) : m_engine(table) {
    // Measured from the CCmdTarget subobject because owner() casts back to exactly that type. The
    // part stores it in 16 bits, so the distance must not exceed 65535 bytes.
    g_enginePartOffset =
        reinterpret_cast<char*>(&m_engine) - reinterpret_cast<char*>(static_cast<CCmdTarget*>(this));
    m_engine.setOffset(static_cast<uint16_t>(g_enginePartOffset));
    m_engine.setAutomationOwner(this);
    EnableAutomation();
    EnableTypeLib();
}

EngineAutomationClass::~EngineAutomationClass() = default;

// The qualified call matters: the part's own GetValue would come back here through the automation
// owner and recurse without end.
void EngineAutomationClass::GetEngineValue(ValueCell* result) { m_engine.EngineObjectDefaults::GetValue(result); }

ptrdiff_t EngineAutomationClass::EnginePartOffset() { return g_enginePartOffset; }

// Gives the same IID that the part's GetTypeInfo looks up, so both describe one dispatch
// interface.
BOOL EngineAutomationClass::GetDispatchIID(IID* iid) {
    *iid = m_engine.table()->classRecord->dispatchIid;
    return TRUE;
}

UINT EngineAutomationClass::GetTypeInfoCount() { return 1; }

// One cache serves all derived classes that don't override this, matching the single library
// GetTypeLib loads.
CTypeLibCache* EngineAutomationClass::GetTypeLibCache() { return &g_engineTypeLibCache; }

HRESULT EngineAutomationClass::GetTypeLib(LCID locale, ITypeLib** out) {
    // Loads version 1.0 through the registry, so an unregistered library comes back as a failure
    // code.
    return LoadRegTypeLib(LIBID_EngineTypeLibrary, 1, 0, locale, out);
}
