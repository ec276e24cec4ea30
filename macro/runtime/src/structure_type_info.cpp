// Type information made up for structure values: a dispatch type whose members are the
// structure's members as properties numbered from 1, with the automation types of their
// declared types.
#include <cstring>
#include <new>

#include "made_up_type_info.h"
#include "macro/automation_bridge.h"
#include "runtime/name_hash.h"
#include "runtime/structure.h"

namespace {

// Answers type information queries for a structure straight from its StructureType, reading the
// member array at each call. A member's index plus 1 is its memid: GetVarDesc gives that number
// out, and GetDocumentation, with GetNames on top of it, turns it back into the index. The object
// holds a counted reference on the StructureType from construction to destruction, so the type
// cannot go away under it. Callers obtain one through the two functions at the end.
class SynthTypeInfo final : public MadeUpTypeInfo {
public:
    explicit SynthTypeInfo(StructureType* type) : type_(type) { AddRefStructureType(type_); }

    HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** out) override {
        if (!out) return E_POINTER;
        TYPEATTR* attr = NewDispatchTypeAttr();
        if (!attr) return E_OUTOFMEMORY;
        attr->cVars = type_->memberCount;
        attr->cbAlignment = 4;
        *out = attr;
        return S_OK;
    }
    // There are variables and no functions, so an index is refused whatever its value.
    HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT, FUNCDESC** out) override {
        if (out) *out = nullptr;
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, VARDESC** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index >= type_->memberCount) return E_INVALIDARG;
        auto* desc = static_cast<VARDESC*>(CoTaskMemAlloc(sizeof(VARDESC)));
        if (!desc) return E_OUTOFMEMORY;
        // The fields not set below must read as zero, that is, as absent.
        std::memset(desc, 0, sizeof *desc);
        // Index 0 becomes memid 1 and the last index becomes memberCount, the range
        // GetDocumentation accepts.
        desc->memid = static_cast<MEMBERID>(index + 1);
        desc->varkind = VAR_DISPATCH;
        desc->elemdescVar.tdesc.vt = VarTypeOfValueType(type_->members[index]->spec.code);
        *out = desc;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) override {
        if (count) *count = 0;
        if (!names || !max) return E_INVALIDARG;
        BSTR name = nullptr;
        // The string allocated by this call passes to the caller, who has to free it.
        const HRESULT hr = GetDocumentation(memid, &name, nullptr, nullptr, nullptr);
        if (FAILED(hr)) return hr;
        names[0] = name;
        if (count) *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        if (!names || !ids || !count) return E_INVALIDARG;
        for (UINT i = 1; i < count; ++i) ids[i] = MEMBERID_NIL;
        NormalizedName normal(names[0]);
        const int32_t member = FindStructMember(type_, normal.text(), normal.hash());
        // A miss stores -1, which is also the value of MEMBERID_NIL.
        ids[0] = member;
        return member == -1 ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* context,
                                               BSTR* helpFile) override {
        if (name) *name = nullptr;
        if (doc) *doc = nullptr;
        if (context) *context = 0;
        if (helpFile) *helpFile = nullptr;
        // Tested before indexing: memid 0 would otherwise read the element before the array.
        if (memid < 1 || memid > type_->memberCount) return TYPE_E_ELEMENTNOTFOUND;
        if (name) {
            const CountedText* text = type_->members[memid - 1]->name;
            *name = SysAllocStringLen(text->units, text->length());
            if (!*name) return E_OUTOFMEMORY;
        }
        return S_OK;
    }

private:
    ~SynthTypeInfo() override { ReleaseStructureType(type_); }
    StructureType* type_;
};

}  // namespace

HRESULT StructureTypeInfo(StructureType* type, ITypeInfo** out) {
    *out = nullptr;
    auto* info = new (std::nothrow) SynthTypeInfo(type);
    if (!info) return E_OUTOFMEMORY;
    *out = info;
    return S_OK;
}

ITypeInfo* NewStructureTypeInfo(StructureType* type) {
    // Stays null when the creation fails; the error code is dropped here.
    ITypeInfo* info = nullptr;
    StructureTypeInfo(type, &info);
    return info;
}

