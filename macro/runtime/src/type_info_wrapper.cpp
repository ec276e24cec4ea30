// TypeInfoWrapper: forwards any ITypeInfo and adds the operations that report each member's
// signature in the engine's own type codes: from the member table for engine objects, from
// the FUNCDESC and VARDESC for foreign ones.
#include <cstring>

#include "macro/automation_bridge.h"
#include "macro/member_table.h"

const IID IID_TypeInfoWrapper = {0x9A7FBCD0, 0xAF1A, 0x11D0, {0x9E, 0x89, 0x00, 0xA0, 0x24, 0x5E, 0xFD, 0x1C}};

// Pointer levels are stripped first, so a VT_PTR to a VT_PTR to VT_DISPATCH gives kTypeObject. A
// VT_PTR without a target description ends the loop and, like the unsigned integers and other
// types without a case, gives 26.
uint8_t TypeCodeOfTypeDesc(const TYPEDESC* desc) {
    while (desc->vt == VT_PTR && desc->lptdesc) desc = desc->lptdesc;
    switch (desc->vt) {
    case VT_EMPTY: case VT_NULL: return kTypeNil;
    case VT_I2: return kTypeInt16;
    case VT_I4: return kTypeInt32;
    case VT_R4: return kTypeReal4;
    case VT_R8: return kTypeReal8;
    case VT_CY: return kTypeCurrency;
    case VT_DATE: return kTypeDateTime;
    case VT_BSTR: return kTypeString;
    case VT_DISPATCH: return kTypeObject;
    case VT_BOOL: return kTypeBoolean;
    case VT_VARIANT: return kTypeVariant;
    case VT_UNKNOWN: return kTypeIUnknown;
    case VT_I1: return kTypeInt8;
    case VT_VOID: return kTypeVoid;
    default: return 26;
    }
}

// Not an exact inverse of TypeCodeOfTypeDesc: dates, times and datetimes all become VT_DATE, which
// that function reads back as kTypeDateTime. Types without a case go out as VT_VARIANT.
VARTYPE VarTypeOfValueType(uint32_t type) {
    switch (type) {
    case kTypeVoid: return VT_VOID;
    case kTypeNil: return VT_EMPTY;
    case kTypeBoolean: return VT_BOOL;
    case kTypeInt8: return VT_I1;
    case kTypeInt16: return VT_I2;
    case kTypeInt32: return VT_I4;
    case kTypeReal4: return VT_R4;
    case kTypeReal8: return VT_R8;
    case kTypeCurrency: return VT_CY;
    case kTypeDate: case kTypeTime: case kTypeDateTime: return VT_DATE;
    case kTypeString: return VT_BSTR;
    case kTypeObject: return VT_DISPATCH;
    case kTypeIUnknown: return VT_UNKNOWN;
    default: return VT_VARIANT;
    }
}

namespace {

// The plain ITypeInfo methods pass straight through, while the Ex methods fill a holder that must
// go back to the matching Ex release of the same wrapper. Whether table_ is set decides both where
// a type string comes from and who frees it.
class TypeInfoWrapper final : public TypeInfoWrapperInterface {
public:
    TypeInfoWrapper(ITypeInfo* info, const NativeMemberTable* table) : info_(info), table_(table) { info_->AddRef(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // The wrapper answers for these three itself, so a caller asking for ITypeInfo keeps the
        // Ex methods within reach. Other interfaces come from the wrapped object, which counts its
        // own references.
        if (iid == IID_IUnknown || iid == IID_ITypeInfo || iid == IID_TypeInfoWrapper) {
            *out = static_cast<ITypeInfo*>(this);
            AddRef();
            return S_OK;
        }
        return info_->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because refs_ is gone once the object has deleted itself.
        const ULONG left = --refs_;
        if (left == 0) {
            info_->Release();
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** a) override { return info_->GetTypeAttr(a); }
    HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** c) override { return info_->GetTypeComp(c); }
    HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT i, FUNCDESC** d) override { return info_->GetFuncDesc(i, d); }
    HRESULT STDMETHODCALLTYPE GetVarDesc(UINT i, VARDESC** d) override { return info_->GetVarDesc(i, d); }
    HRESULT STDMETHODCALLTYPE GetNames(MEMBERID m, BSTR* n, UINT max, UINT* got) override {
        return info_->GetNames(m, n, max, got);
    }
    HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT i, HREFTYPE* r) override {
        return info_->GetRefTypeOfImplType(i, r);
    }
    HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT i, INT* f) override { return info_->GetImplTypeFlags(i, f); }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* n, UINT c, MEMBERID* ids) override {
        return info_->GetIDsOfNames(n, c, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(PVOID o, MEMBERID m, WORD f, DISPPARAMS* p, VARIANT* r, EXCEPINFO* e,
                                     UINT* a) override {
        return info_->Invoke(o, m, f, p, r, e, a);
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID m, BSTR* n, BSTR* d, DWORD* h, BSTR* f) override {
        return info_->GetDocumentation(m, n, d, h, f);
    }
    HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID m, INVOKEKIND k, BSTR* d, BSTR* n, WORD* o) override {
        return info_->GetDllEntry(m, k, d, n, o);
    }
    HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE r, ITypeInfo** t) override { return info_->GetRefTypeInfo(r, t); }
    HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID m, INVOKEKIND k, PVOID* p) override {
        return info_->AddressOfMember(m, k, p);
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* o, REFIID i, PVOID* p) override {
        return info_->CreateInstance(o, i, p);
    }
    HRESULT STDMETHODCALLTYPE GetMops(MEMBERID m, BSTR* b) override { return info_->GetMops(m, b); }
    HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** l, UINT* i) override {
        return info_->GetContainingTypeLib(l, i);
    }
    void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* a) override { info_->ReleaseTypeAttr(a); }
    void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* d) override { info_->ReleaseFuncDesc(d); }
    void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC* d) override { info_->ReleaseVarDesc(d); }

    HRESULT STDMETHODCALLTYPE GetTypeAttrEx(TypeAttrHolder* holder) override {
        // The holder is emptied before the call, so that after a failure ReleaseTypeAttrEx finds
        // nothing to give back.
        holder->attr = nullptr;
        holder->functionCount = 0;
        const HRESULT hr = info_->GetTypeAttr(&holder->attr);
        if (SUCCEEDED(hr)) holder->functionCount = holder->attr->cFuncs;
        return hr;
    }
    // The type string holds the return type's code, one code for each parameter and a closing
    // zero. A foreign function returning VT_I4 and taking a VT_BSTR and a VT_R8 gives kTypeInt32,
    // kTypeString, kTypeReal8, 0.
    HRESULT STDMETHODCALLTYPE GetFuncDescEx(UINT index, FuncDescHolder* holder) override {
        holder->desc = nullptr;
        holder->flags = 0;
        holder->typeString = nullptr;
        const HRESULT hr = info_->GetFuncDesc(index, &holder->desc);
        if (FAILED(hr)) return hr;
        FUNCDESC* d = holder->desc;
        if (table_) {
            const MemberDescriptor* member = FindMemberDescriptor(table_, d->memid);
            if (member) {
                // A property's read and write share one member id, so the invoke kind picks the
                // accessor. Both kinds of put take the setter; plain methods and property reads
                // take the getter.
                const bool put = (d->invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) != 0;
                const MemberAccessor* accessor = put ? member->setter : member->getter;
                // An unknown member or a missing accessor is no failure: the call still returns
                // S_OK, with no flags and a null type string, so callers must check the string.
                if (accessor) {
                    if (accessor->arguments && accessor->arguments->maximum == kNoArgumentLimit)
                        holder->flags = kVariableArguments;
                    // The string is lent by the member table, which must outlive the holder;
                    // ReleaseFuncDescEx leaves it alone.
                    holder->typeString = accessor->typeString;
                }
            }
            return S_OK;
        }
        // In a FUNCDESC, -1 optional parameters marks a function that takes a variable number of
        // arguments.
        if (d->cParamsOpt == -1) holder->flags = kVariableArguments;
        // The type string is sized from the foreign description's count: a negative count, or
        // parameters without their descriptions, would have it written outside its block.
        if (d->cParams < 0 || (d->cParams > 0 && !d->lprgelemdescParam)) {
            // The descriptor is given back here and cleared in the holder, so a later
            // ReleaseFuncDescEx does not release it a second time.
            info_->ReleaseFuncDesc(d);
            holder->desc = nullptr;
            return E_INVALIDARG;
        }
        // The two extra bytes are the return type in front and the zero at the end: three
        // parameters need five bytes. The count is widened to size_t before the addition.
        auto* type = static_cast<uint8_t*>(CoTaskMemAlloc(size_t(d->cParams) + 2));
        if (!type) {
            info_->ReleaseFuncDesc(d);
            holder->desc = nullptr;
            return E_OUTOFMEMORY;
        }
        type[0] = TypeCodeOfTypeDesc(&d->elemdescFunc.tdesc);
        for (SHORT i = 0; i < d->cParams; ++i) type[i + 1] = TypeCodeOfTypeDesc(&d->lprgelemdescParam[i].tdesc);
        type[d->cParams + 1] = 0;
        holder->typeString = type;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVarDescEx(UINT index, VarDescHolder* holder) override {
        holder->desc = nullptr;
        // This code stays when a table is present but has no member, or no type string, for the
        // variable.
        holder->typeCode = 26;
        const HRESULT hr = info_->GetVarDesc(index, &holder->desc);
        // A failed lookup has no descriptor to read.
        if (FAILED(hr)) return hr;
        if (table_) {
            const MemberDescriptor* member = FindMemberDescriptor(table_, holder->desc->memid);
            // A getter's string starts with the value's type as its return type. A setter's string
            // has its own return type first, so the value's type is its first parameter, at index
            // 1; it is used when the getter offers no string.
            if (member && member->getter && member->getter->typeString) holder->typeCode = member->getter->typeString[0];
            else if (member && member->setter && member->setter->typeString) holder->typeCode = member->setter->typeString[1];
        } else {
            holder->typeCode = TypeCodeOfTypeDesc(&holder->desc->elemdescVar.tdesc);
        }
        return S_OK;
    }
    void STDMETHODCALLTYPE ReleaseTypeAttrEx(TypeAttrHolder* holder) override {
        if (holder->attr) info_->ReleaseTypeAttr(holder->attr);
        holder->attr = nullptr;
    }
    void STDMETHODCALLTYPE ReleaseFuncDescEx(FuncDescHolder* holder) override {
        if (holder->desc) info_->ReleaseFuncDesc(holder->desc);
        // Without a table the string was allocated by GetFuncDescEx and is freed here; with one it
        // belongs to the table. Clearing both fields makes a repeated release harmless.
        if (!table_ && holder->typeString) CoTaskMemFree(const_cast<uint8_t*>(holder->typeString));
        holder->desc = nullptr;
        holder->typeString = nullptr;
    }
    void STDMETHODCALLTYPE ReleaseVarDescEx(VarDescHolder* holder) override {
        if (holder->desc) info_->ReleaseVarDesc(holder->desc);
        holder->desc = nullptr;
    }

private:
    // Private, so that the object can end only through Release and must live on the heap.
    ~TypeInfoWrapper() = default;
    ITypeInfo* info_;
    // Not owned: the table has to outlive the wrapper. Null means a foreign object, described by
    // its FUNCDESC and VARDESC alone.
    const NativeMemberTable* table_;
    // Starts with the creator's reference, which NewTypeInfoWrapper hands to its caller without a
    // further AddRef.
    ULONG refs_ = 1;
};

}  // namespace

// The wrapper takes a reference of its own to info, so the caller still has to release the one it
// holds. Once out itself is known to be valid, it is null on every failure.
HRESULT NewTypeInfoWrapper(ITypeInfo* info, const NativeMemberTable* table, ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!info) return E_INVALIDARG;
    auto* wrapper = new (std::nothrow) TypeInfoWrapper(info, table);
    if (!wrapper) return E_OUTOFMEMORY;
    *out = wrapper;
    return S_OK;
}
