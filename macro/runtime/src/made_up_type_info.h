// What the engine's made-up type information (structures, script modules) has in common: a
// dispatch type with no type library behind it, whose instance calls go to the instance's own
// IDispatch. The derived class describes its members and frees what it holds in its destructor.
#pragma once

#include <cstring>

#include <windows.h>
#include <oaidl.h>

// Answers ITypeInfo calls for types that exist only in memory. Identity and reference counting
// live here, Invoke passes the call on to the instance, and the queries that have no answer for
// such a type return fixed failure codes. Descriptions are blocks from the COM task allocator:
// NewDispatchTypeAttr starts one, the derived class completes it, and the Release methods free it.
class MadeUpTypeInfo : public ITypeInfo {
public:
    // Type attributes and forwarded calls share this value, so the locale a description reports is
    // the one its members are invoked with.
    static constexpr LCID kSynthLocale = 1024;

    // A successful query hands the caller a reference of its own to release; on a refused
    // interface the pointer is cleared.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ITypeInfo) {
            *out = static_cast<ITypeInfo*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because refs_ no longer exists once the object has deleted
        // itself.
        const LONG left = InterlockedDecrement(&refs_);
        if (!left) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE Invoke(PVOID instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* info, UINT* argError) override {
        if (!instance) return E_INVALIDARG;
        // The void pointer is cast without adjustment, so callers must pass the object's IDispatch
        // pointer itself, not a pointer to another of its bases.
        return static_cast<IDispatch*>(instance)->Invoke(memid, IID_NULL, kSynthLocale, flags, params, result, info,
                                                         argError);
    }
    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** out) override { return Nothing(out); }
    HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT, HREFTYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT, INT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) override {
        return TYPE_E_DLLFUNCTIONNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE, ITypeInfo** out) override { return Nothing(out); }
    HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID, INVOKEKIND, PVOID* out) override {
        if (out) *out = nullptr;
        return TYPE_E_DLLFUNCTIONNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, PVOID* out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetMops(MEMBERID, BSTR* out) override { return Nothing(out); }
    HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** out, UINT* index) override {
        if (index) *index = 0;
        return Nothing(out);
    }
    void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* attr) override { CoTaskMemFree(attr); }
    // One free covers the whole description, so parameter arrays it points to must lie in the same
    // block or be owned elsewhere.
    void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* desc) override { CoTaskMemFree(desc); }
    void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC* desc) override { CoTaskMemFree(desc); }

protected:
    // Virtual so that the delete in Release reaches the derived destructor; protected so that
    // outside code has to go through Release.
    virtual ~MadeUpTypeInfo() = default;

    // A zeroed dispatch-type description in the made-up locale, without constructor or
    // destructor; null when there is no memory.
    static TYPEATTR* NewDispatchTypeAttr() {
        auto* attr = static_cast<TYPEATTR*>(CoTaskMemAlloc(sizeof(TYPEATTR)));
        if (!attr) return nullptr;
        std::memset(attr, 0, sizeof *attr);
        attr->lcid = kSynthLocale;
        // Zero is a valid member id, so the zeroed fields would otherwise name a real member.
        attr->memidConstructor = MEMBERID_NIL;
        attr->memidDestructor = MEMBERID_NIL;
        attr->typekind = TKIND_DISPATCH;
        return attr;
    }

private:
    template <class T>
    static HRESULT Nothing(T** out) {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

    // The creator holds the first reference and gives it up with Release, without an AddRef
    // before.
    LONG refs_ = 1;
};
