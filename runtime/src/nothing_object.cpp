// The static engine object that stands for Nothing: object slots start out pointing at it and
// conversions of nil to an object yield it. Reference counting never frees it; it has no
// members, so every member call on it reports an unset object reference.
#include "runtime/engine_object.h"
#include "runtime/error.h"
#include "runtime/value.h"

// Defines the engine's interface and type library identifiers and one shared, stateless object
// that answers the whole object interface. Lookups fail with -1 or an error code, and queries for
// type data give null. COM's Invoke returns its failure as a result code, while the engine's own
// CallMember and CallMemberEx raise an error. NothingObject hands the same address to every
// caller.
const IID IID_EngineObjectInterface = {0x22E5FCA0, 0x03B6, 0x11CF, {0x96, 0xD6, 0x00, 0x20, 0xAF, 0xD8, 0x06, 0xF4}};
const IID IID_EngineEnumInterface = {0x22E5FCB0, 0x03B6, 0x11CF, {0x96, 0xD6, 0x00, 0x20, 0xAF, 0xD8, 0x06, 0xF4}};
const GUID LIBID_EngineTypeLibrary = {0x22E5FC90, 0x03B6, 0x11CF, {0x96, 0xD6, 0x00, 0x20, 0xAF, 0xD8, 0x06, 0xF4}};

namespace {

class NothingEngineObject final : public EngineObjectInterface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // All three identifiers yield the same pointer. No reference is added, since the count is
        // a constant.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) ||
            IsEqualIID(iid, IID_EngineObjectInterface)) {
            *out = static_cast<EngineObjectInterface*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // AddRef and Release return a fixed 1, so extra or missing calls change nothing and the count
    // never appears to reach zero.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        // Zero agrees with GetTypeInfo, which has nothing to give and sets its output to null.
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
        // Every identifier is filled in, so a caller that looks at single entries finds no stale
        // value.
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE GetPatchedTypeInfo(UINT, LCID, ITypeInfo** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    int32_t STDMETHODCALLTYPE GetRoleMember(int32_t) override { return -1; }
    int32_t STDMETHODCALLTYPE FindMember(const wchar_t*) override { return -1; }
    int32_t STDMETHODCALLTYPE FindMemberHashed(const wchar_t*, uint32_t) override { return -1; }
    int32_t STDMETHODCALLTYPE CheckMemberName(int32_t, const wchar_t*) override { return -1; }
    const uint32_t* STDMETHODCALLTYPE GetMemberSignature(int32_t, uint32_t, int*) override { return nullptr; }
    int32_t STDMETHODCALLTYPE CallMember(int32_t, const wchar_t*, uint32_t, ArgumentFrame*, ValueCell*) override {
        // No return statement follows, so this relies on RaiseError not coming back.
        RaiseError(kErrObjectNotSet);
    }
    void* STDMETHODCALLTYPE ReservedOperation(uint32_t, const wchar_t* const*, uint32_t*) override { return nullptr; }
    int32_t STDMETHODCALLTYPE CallMemberEx(int32_t member, const wchar_t* name, uint32_t flags, ArgumentFrame* frame,
                                           ValueCell* result, void*) override {
        // Ends in the same error as CallMember; the last argument is ignored.
        return CallMember(member, name, flags, frame, result);
    }
    void* STDMETHODCALLTYPE GetTypeDefinition() override { return nullptr; }
    int32_t STDMETHODCALLTYPE KeepAsObject() override { return 1; }
    int32_t STDMETHODCALLTYPE IsNamedObject() override { return 0; }
    IDispatch* STDMETHODCALLTYPE GetDispatch() override { return this; }
    void STDMETHODCALLTYPE GetValue(ValueCell* result) override {
        // Overwrites the cell without releasing what it held, so the caller must pass one that
        // owns nothing. No reference is taken for the stored pointer.
        result->v.object = this;
        result->tag = kFlagStatic | kTagObject;
    }
    CObject* STDMETHODCALLTYPE GetOwnerObject() override { return nullptr; }
};

// Has static storage, so pointers to it need no owner while the module is loaded.
NothingEngineObject g_nothing;

}  // namespace

EngineObjectInterface* NothingObject() { return &g_nothing; }
