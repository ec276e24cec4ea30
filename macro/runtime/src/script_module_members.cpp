// The engine-object face of script modules: their public procedures are their members,
// numbered by the procedure's slot in the module's scope table, and a member call runs the
// procedure in the module's own project.
#include <cstring>

#include "handles/owners.h"
#include "macro/automation_bridge.h"
#include "macro/code_records.h"
#include "macro/module_compile.h"
#include "macro/module_typeinfo.h"
#include "macro/procedure_run.h"
#include "macro/reference_list.h"
#include "module_classes_internal.h"
#include "runtime/error.h"
#include "runtime/name_hash.h"

namespace {

// The slot of a normalised name in the scope table, -1 when it names no procedure.
int32_t SlotOf(ModuleInstance* m, const wchar_t* normalized, uint32_t length, uint32_t hash) {
    CountedText* text = NewCountedText(normalized, length + 1);
    const int32_t slot = FindLabelSlot(&m->scopes, hash, text);
    FreeCountedText(text);
    return slot;
}

int32_t PublicSlotOf(ModuleInstance* m, const wchar_t* normalized, uint32_t hash) {
    const int32_t slot = SlotOf(m, normalized, static_cast<uint32_t>(wcslen(normalized)), hash);
    return slot >= 0 && PublicProcedure(m, slot) ? slot : -1;
}

// The parameter of that name, by its number; -1 when the procedure has none of that name.
DISPID ParameterNumber(const ScopeHeaderRecord* procedure, const wchar_t* name) {
    NormalizedName normal(name);
    for (const DeclaredEntry* p = procedure->lists.parameters; p; p = p->next)
        if (p->name && std::wcscmp(p->name->normalised.units, normal.text()) == 0)
            return static_cast<DISPID>(p->number & kNumberMask);
    return -1;
}

}  // namespace

// Slots are numbered 0 to the table's count - 1; an undefined one holds no header.
static const ScopeHeaderRecord* ProcedureInSlot(ModuleInstance* m, int32_t member) {
    if (member < 0 || static_cast<uint32_t>(member) >= m->scopes.count || !m->scopes.slots) return nullptr;
    return static_cast<const ScopeHeaderRecord*>(m->scopes.slots[member]);
}

const ScopeHeaderRecord* PublicProcedure(ModuleInstance* m, int32_t member) {
    const ScopeHeaderRecord* header = ProcedureInSlot(m, member);
    return header && (header->flags & kProcPublic) ? header : nullptr;
}

HRESULT ModuleDispatch::QueryInterface(REFIID iid, void** out) { return module->publicPart.QueryInterface(iid, out); }
ULONG ModuleDispatch::AddRef() { return module->addRef(); }
ULONG ModuleDispatch::Release() { return module->release(); }

HRESULT ModuleDispatch::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}
// Made up over the module's procedure table; it keeps the module while a client holds it.
HRESULT ModuleDispatch::GetTypeInfo(UINT index, LCID, ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index != 0) return E_INVALIDARG;
    return NewModuleTypeInfo(module, this, out);
}
HRESULT ModuleDispatch::GetPatchedTypeInfo(UINT index, LCID locale, ITypeInfo** out) {
    return GetTypeInfo(index, locale, out);
}

HRESULT ModuleDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!count) return S_OK;
    if (!names || !ids) return E_POINTER;
    for (UINT i = 0; i < count; ++i) ids[i] = -1;
    const ScopeHeaderRecord* procedure = nullptr;
    if (names[0]) {
        NormalizedName first(names[0]);
        const int32_t slot = SlotOf(module, first.text(), first.length(), first.hash());
        procedure = PublicProcedure(module, slot);
        if (procedure) ids[0] = slot;
    }
    if (!procedure) return DISP_E_UNKNOWNNAME;
    HRESULT answer = S_OK;
    for (UINT i = 1; i < count; ++i) {
        ids[i] = names[i] ? ParameterNumber(procedure, names[i]) : -1;
        if (ids[i] == -1) answer = DISP_E_UNKNOWNNAME;
    }
    return answer;
}

HRESULT ModuleDispatch::Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* info, UINT* argError) {
    return DispatchInvokeEntry(this, member, iid, locale, flags, params, result, info, argError);
}

int32_t ModuleDispatch::GetRoleMember(int32_t) { return -1; }

int32_t ModuleDispatch::FindMember(const wchar_t* name) {
    if (!name) return -1;
    NormalizedName normal(name);
    return FindMemberHashed(normal.text(), normal.hash());
}

int32_t ModuleDispatch::FindMemberHashed(const wchar_t* normalized, uint32_t hash) {
    return normalized ? PublicSlotOf(module, normalized, hash) : -1;
}

int32_t ModuleDispatch::CheckMemberName(int32_t member, const wchar_t* normalized) {
    const ScopeHeaderRecord* procedure = ProcedureInSlot(module, member);
    if (!procedure || !procedure->name || !normalized) return -1;
    return std::wcscmp(procedure->name->normalised.units, normalized) == 0 ? 0 : -1;
}

// The member address query for a call or a get: what callers read of it is the number of
// arguments the procedure needs (its parameter count).
const uint32_t* ModuleDispatch::GetMemberSignature(int32_t member, uint32_t flags, int* isMethod) {
    const ScopeHeaderRecord* procedure = (flags & 3) ? PublicProcedure(module, member) : nullptr;
    if (!procedure) RaiseError(kRowNoSuchMethod);
    if (isMethod) *isMethod = 1;
    static thread_local uint32_t required;
    required = procedure->parameterCount;
    return &required;
}

int32_t ModuleDispatch::CallMember(int32_t member, const wchar_t*, uint32_t, ArgumentFrame* frame, ValueCell* result) {
    ModuleWork::RefuseWhileBuilt(module);
    const ScopeHeaderRecord* procedure = PublicProcedure(module, member);
    if (!procedure) RaiseError(kRowNoSuchMethod);
    // Keeps the module alive while its code runs, even when the call drops the last outside
    // reference to it.
    module->addRef();
    struct Hold {
        ModuleInstance* m;
        ~Hold() { m->release(); }
    } hold{module};
    // The host may let go of a project while the procedure runs (a member that the procedure
    // calls closes what holds it): the caller's project, and the module's, stay until the
    // caller's is current again.
    ReferenceList* previous = CurrentProject();
    const ComPtr<ReferenceList> keepCaller = ComPtr<ReferenceList>::Share(previous);
    if (module->kind == ModuleKind::Library) {
        // A library runs for whichever project calls it.
        module->owner = previous;
        ForgetBoundList(module);
        RunModuleProcedure(module, procedure, frame, result);
        return 0;
    }
    if (module->owner == previous || !module->owner) {
        RunModuleProcedure(module, procedure, frame, result);
        return 0;
    }
    // The module runs in its own project; the caller's is current again afterwards.
    const ComPtr<ReferenceList> keepOwner = ComPtr<ReferenceList>::Share(module->owner);
    previous->SaveCounters();
    module->owner->MakeCurrent();
    struct Back {
        ReferenceList* owner;
        ReferenceList* previous;
        ~Back() {
            owner->SaveCounters();
            previous->MakeCurrent();
        }
    } back{module->owner, previous};
    RunModuleProcedure(module, procedure, frame, result);
    return 0;
}
