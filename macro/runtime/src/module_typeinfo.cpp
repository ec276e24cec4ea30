// Type information of script modules: their public procedures as dispatch functions.
#include "macro/module_typeinfo.h"

#include <cstring>
#include <new>

#include "made_up_type_info.h"
#include "macro/automation_bridge.h"
#include "macro/code_records.h"
#include "macro/symbol_tables.h"

namespace {

constexpr uint32_t kAnyType = 25;

// Answers null for a missing table, a slot past the end or an empty slot; IsPublic accepts that
// null, so callers can test the result directly.
const ScopeHeaderRecord* SlotProcedure(const LabelTable* table, uint32_t slot) {
    if (!table || slot >= table->count || !table->slots) return nullptr;
    return static_cast<const ScopeHeaderRecord*>(table->slots[slot]);
}
bool IsPublic(const ScopeHeaderRecord* procedure) { return procedure && (procedure->flags & kProcPublic); }

// The parameter of that number (parameter numbers run from 0 in declaration order).
const DeclaredEntry* Parameter(const ScopeHeaderRecord* procedure, uint32_t number) {
    for (const DeclaredEntry* entry = procedure->lists.parameters; entry; entry = entry->next)
        if ((entry->number & kNumberMask) == number) return entry;
    return nullptr;
}

// The first test met decides, so a procedure with both a declared result type and an assigned
// result reports the declared one. kProcText is compared against its whole mask, so a part of its
// bits is not enough. With no test met, the procedure returns nothing.
VARTYPE ResultType(const ScopeHeaderRecord* procedure) {
    const uint16_t flags = procedure->flags;
    if ((flags & kProcText) == kProcText) return VT_BSTR;
    if ((flags & kProcResultTyped) && procedure->resultType) return VarTypeOfValueType(procedure->resultType->code);
    if (flags & kProcResultAssigned) return VarTypeOfValueType(kAnyType);
    if (flags & kProcResultSet) return VarTypeOfValueType(kTypeObject);
    return VT_VOID;
}

// Prefers the spelling as written and falls back to the normalised one. The caller owns the
// string; null means the allocation failed.
BSTR NameOf(const NameRecord* name) {
    const CountedText* text = name->written ? name->written : &name->normalised;
    return SysAllocStringLen(text->units, text->length());
}

// Two numberings meet here. Clients walk the functions by an index that counts public procedures
// only, while a member id is the slot in the procedure table. With slot 0 private and slots 1 and
// 2 public, index 1 is described with member id 2, and GetNames takes that 2 back. The object
// holds a reference to the dispatch object but only a plain pointer to the table, which must
// outlive it.
class ModuleTypeInfo final : public MadeUpTypeInfo {
public:
    ModuleTypeInfo(LabelTable* procedures, IDispatch* dispatch) : procedures_(procedures), dispatch_(dispatch) {
        dispatch_->AddRef();
    }

    HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** out) override {
        if (!out) return E_POINTER;
        TYPEATTR* attr = NewDispatchTypeAttr();
        if (!attr) return E_OUTOFMEMORY;
        attr->cbSizeInstance = 104;
        attr->cFuncs = static_cast<WORD>(PublicCount());
        attr->cbAlignment = 1;
        *out = attr;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        const int32_t slot = NthPublicSlot(index);
        if (slot < 0) return E_INVALIDARG;
        // A slot found by NthPublicSlot has passed IsPublic, so this procedure cannot be null.
        const ScopeHeaderRecord* procedure = SlotProcedure(procedures_, static_cast<uint32_t>(slot));
        const uint32_t n = procedure->parameterCount;
        // One block: the description, then its parameters' element descriptions.
        auto* desc = static_cast<FUNCDESC*>(CoTaskMemAlloc(sizeof(FUNCDESC) + n * sizeof(ELEMDESC)));
        if (!desc) return E_OUTOFMEMORY;
        std::memset(desc, 0, sizeof(FUNCDESC) + n * sizeof(ELEMDESC));
        auto* parameters = reinterpret_cast<ELEMDESC*>(desc + 1);
        for (uint32_t i = 0; i < n; ++i) {
            const DeclaredEntry* parameter = Parameter(procedure, i);
            parameters[i].tdesc.vt =
                VarTypeOfValueType(parameter && parameter->spec ? parameter->spec->code : kAnyType);
        }
        desc->memid = slot;
        desc->lprgelemdescParam = n ? parameters : nullptr;
        desc->funckind = FUNC_DISPATCH;
        desc->invkind = INVOKE_FUNC;
        desc->callconv = static_cast<CALLCONV>(1);
        desc->cParams = static_cast<SHORT>(n);
        desc->elemdescFunc.tdesc.vt = ResultType(procedure);
        *out = desc;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, VARDESC** out) override {
        if (out) *out = nullptr;
        return E_INVALIDARG;
    }

    HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) override {
        if (count) *count = 0;
        if (!names && max) return E_INVALIDARG;
        const ScopeHeaderRecord* procedure = memid < 0 ? nullptr : SlotProcedure(procedures_, memid);
        if (!IsPublic(procedure)) return TYPE_E_ELEMENTNOTFOUND;
        // Name 0 is the procedure's own and name i belongs to parameter i - 1. With two parameters
        // and max 2, total is 3 and made is 2: the procedure and its first parameter.
        const uint32_t total = 1u + procedure->parameterCount;
        const UINT made = max < total ? max : total;
        for (UINT i = 0; i < made; ++i) {
            const NameRecord* name = i == 0 ? procedure->name : nullptr;
            if (i > 0)
                if (const DeclaredEntry* parameter = Parameter(procedure, i - 1)) name = parameter->name;
            // An entry without a name is left null yet still counted, which keeps the later names
            // at their parameters' positions.
            names[i] = name ? NameOf(name) : nullptr;
            if (name && !names[i]) {
                // The result is all or nothing: strings already made are freed and cleared, and
                // count still holds the 0 set at the start.
                for (UINT j = 0; j < i; ++j) {
                    SysFreeString(names[j]);
                    names[j] = nullptr;
                }
                return E_OUTOFMEMORY;
            }
        }
        if (count) *count = made;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* context,
                                               BSTR* helpFile) override {
        if (doc) *doc = nullptr;
        if (context) *context = 0;
        if (helpFile) *helpFile = nullptr;
        BSTR found = nullptr;
        UINT count = 0;
        // Asking for one name yields the procedure's alone. On failure found stays null, so the
        // caller's name is cleared too.
        const HRESULT hr = GetNames(memid, &found, 1, &count);
        if (name) *name = found;
        else SysFreeString(found);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
        return dispatch_->GetIDsOfNames(IID_NULL, names, count, kSynthLocale, ids);
    }
private:
    ~ModuleTypeInfo() override { dispatch_->Release(); }

    // Counted once: the functions of a type do not change while clients hold it.
    uint32_t PublicCount() {
        // A negative value means not yet counted, since 0 is a valid count for a module without
        // public procedures.
        if (publicCount_ < 0) {
            int32_t n = 0;
            for (uint32_t slot = 0; procedures_ && slot < procedures_->count; ++slot)
                if (IsPublic(SlotProcedure(procedures_, slot))) ++n;
            publicCount_ = n;
        }
        return static_cast<uint32_t>(publicCount_);
    }
    // Walks the same slots as PublicCount, so an index below that count finds a slot and a larger
    // one gives -1. The index drops only at public slots, because && skips the decrement for the
    // others.
    int32_t NthPublicSlot(uint32_t index) const {
        for (uint32_t slot = 0; procedures_ && slot < procedures_->count; ++slot)
            if (IsPublic(SlotProcedure(procedures_, slot)) && index-- == 0) return static_cast<int32_t>(slot);
        return -1;
    }

    int32_t publicCount_ = -1;
    LabelTable* procedures_;
    IDispatch* dispatch_;
};

}  // namespace

HRESULT NewModuleTypeInfo(ModuleObject* module, IDispatch* dispatch, ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!module || !dispatch) return E_INVALIDARG;
    auto* info = new (std::nothrow) ModuleTypeInfo(module->operations->scopeTable(module), dispatch);
    if (!info) return E_OUTOFMEMORY;
    *out = info;
    return S_OK;
}

HRESULT NewModuleTypeInfo(ModuleObject* module, ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ModuleItemInterface* item = module ? module->operations->publicInterface(module) : nullptr;
    if (!item) return E_INVALIDARG;
    IDispatch* dispatch = nullptr;
    const HRESULT hr = item->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    if (FAILED(hr) || !dispatch) return E_NOINTERFACE;
    const HRESULT made = NewModuleTypeInfo(module, dispatch, out);
    // Drops the reference gained from QueryInterface; a type info that was made holds its own.
    dispatch->Release();
    return made;
}
