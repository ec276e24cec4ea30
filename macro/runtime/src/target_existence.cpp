// What guarded evaluation asks of the executor: evaluating a record, and whether the target a
// call or member record names exists, without raising when it does not.
#include "call_binding.h"

#include "macro/guarded_evaluation.h"
#include "macro/symbol_tables.h"
#include "runtime/error.h"

namespace {

void EvaluateInto(ValueCell* result, const void* record) { EvaluateRecord(static_cast<Code>(record), result); }

// 142: a bound procedure or member exists; otherwise the name is resolved again.
int CallTargetExists(const void* r) {
    const auto* record = static_cast<const NameCallRecord*>(r);
    const uint32_t form = record->binding & 3;
    if (ExtendedMemberBindingHolds(record->binding, record->target)) return 1;
    if (form == kBindProcedure && record->target) return 1;
    if ((form == kBindProjectObject || form == kBindRootObject) && record->binding &&
        g_executorModuleHooks.tableObject(form, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record->target)),
                                          record->binding >> 2))
        return 1;
    CallBinding binding;
    return TryResolveCallName(LookupNameOf(record->name), &binding) ? 1 : 0;
}

// 143: the computed name must be a string (row 77); whether a procedure of that name resolves.
int ComputedCallTargetExists(const void* r) {
    ScopedValue name;
    EvaluateRecord(ComputedCallName(static_cast<Code>(r)), name.get());
    const ComputedName computed(name.get());
    CallBinding binding;
    return TryResolveCallName(computed.lookup, &binding) ? 1 : 0;
}

int MemberExists(const void* r) {
    auto* record = const_cast<MemberCallRecord*>(static_cast<const MemberCallRecord*>(r));
    ScopedValue holder;
    EngineObjectInterface* object = DesignatedObject(static_cast<Code>(r), holder.get());
    const int32_t member = object->FindMemberHashed(record->member->normalised.units, record->member->hash);
    if (member == -1) return 0;
    record->spare = static_cast<uint32_t>(member);
    return 1;
}

int ComputedMemberExists(const void* r) {
    const Code record = static_cast<Code>(r);
    ScopedValue holder, name;
    EngineObjectInterface* object = DesignatedObject(record, holder.get());
    const Code nameAt = RecordAs<DesignatedRecord>(record)->designatorKind == kDesignatorOperand
                            ? SkipNode(record + 16)
                            : record + 16;
    EvaluateRecord(nameAt, name.get());
    ResolveValueIfNeeded(name.get(), kResolveAll);
    if (name.cell.type() != kTypeString) return 0;
    return object->FindMember(name.cell.v.text->units) != -1 ? 1 : 0;
}

int DefaultMethodExists() {
    EngineObjectInterface* object = nullptr;
    int32_t member = 0;
    return g_executorModuleHooks.defaultMethod(g_execution.currentModule, &object, &member) ? 1 : 0;
}

void* ModuleOfActivation(void* activation) {
    return activation ? static_cast<Activation*>(activation)->module : g_execution.currentModule;
}

void LoadModuleOptions(void* module) { g_executorModuleHooks.loadOptions(module); }

// The WITH designators count from the captured depth (g_execution.withDepth): the chain itself
// stays as it is.
void KeepWithChain(uint32_t) {}

}  // namespace

void InstallTargetExistence() {
    g_targetExistenceHooks = TargetExistenceHooks{
        EvaluateInto,      CallTargetExists,   ComputedCallTargetExists, MemberExists, ComputedMemberExists,
        DefaultMethodExists, ModuleOfActivation, LoadModuleOptions,       KeepWithChain,
    };
}
