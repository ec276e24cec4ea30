// Arguments of a call record and the binding of a called name.
#pragma once

#include "node_evaluators.h"
#include "macro/executor_hooks.h"
#include "macro/module_compile.h"

// A call's arguments: n expression records at distances counted from `base`.
struct CallOperands {
    Code base;
    uint32_t count;
    const uint32_t* distances;
    Code Argument(uint32_t i) const { return base + distances[i]; }
    // The embedded or separate 213 list at `list`.
    static CallOperands FromList(Code list) {
        const auto* l = RecordAs<ArgumentListRecord>(list);
        return {list, l->count, l->distances()};
    }
};

// Evaluates each argument into the frame, or captures it as an expression value where the
// callee's flag bytes say so.
void BindArguments(const CallOperands& call, const uint8_t* flags, uint32_t flagCount, ValueFrame* frame);
// A procedure's argument is its own to store into: a value that is no reference and borrows its
// pointer payload gets a copy of its own.
void OwnArgumentPayload(ValueCell* cell);

struct CallHooks {
    void (*reportArgument)(const void* record);  // the debugger's step check
};
extern CallHooks g_callHooks;

// Binding forms (bits 0-1 of a kind-142 record's word at 4; 4 is never cached).
enum BindingForm : uint32_t {
    kBindProcedure = 0,
    kBindObjectMember = 1,
    kBindProjectObject = 2,
    kBindRootObject = 3,
    kBindOtherModuleProcedure = 4,
};

// A kind-142 record bound to a member of the extended object (form 1) keeps the module code
// epoch in its generation bits: the object may be a module's, whose procedures are numbered
// anew by each compile or load, so the binding holds only while no module has been made since.
inline bool ExtendedMemberBindingHolds(uint32_t binding, const void* target) {
    return (binding & 3) == kBindObjectMember && target && (binding >> 2) == ModuleCodeEpoch();
}

struct CallBinding {
    uint32_t form;
    const ScopeHeaderRecord* procedure;
    EngineObjectInterface* object;
    int32_t member;
    uint32_t index;
    uint32_t generation;
};

// Row 117 when the name resolves nowhere; the Try form answers false instead.
CallBinding ResolveCallName(const LookupName& name);
bool TryResolveCallName(const LookupName& name, CallBinding* binding);
// The comparison form and hash of a computed name (a string value; row 77 otherwise).
struct ComputedName {
    CountedText* normalised;
    LookupName lookup;
    explicit ComputedName(ValueCell* name);
    ~ComputedName();
    ComputedName(const ComputedName&) = delete;
    ComputedName& operator=(const ComputedName&) = delete;
};

// Calls. RunProcedure runs the body in a new activation over a frame already bound.
void RunProcedure(const ScopeHeaderRecord* header, ValueFrame* frame, ValueCell* result);
void CallPreparedProcedure(const ScopeHeaderRecord* header, ValueFrame* frame, ValueCell* result);
void CallCompiledProcedure(const CallOperands& call, const ScopeHeaderRecord* header, ValueCell* result);
void CallMemberWithArguments(const CallOperands& call, EngineObjectInterface* object, int32_t member,
                             const wchar_t* name, ValueCell* result);
// Calls by a resolved binding (forms 2 and 3 through their table).
void CallByBinding(const CallBinding& binding, const CallOperands& call, const wchar_t* name, ValueCell* result);
