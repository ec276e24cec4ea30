// Calls with a frame that the caller prepared: a procedure named by a string, resolved like a
// called name, and the comparison routine of the array sort.
#include "call_binding.h"

#include "handles/owners.h"
#include "macro/activation_arguments.h"
#include "runtime/array.h"
#include "runtime/convert.h"
#include "runtime/error.h"

namespace {

constexpr uint32_t kErrNotProcedureName = 77;

int32_t CallSortComparison(ValueCell* comparison, const ValueCell* left, const ValueCell* right) {
    ScopedValueFrame frame(2, 2);
    CopyValueShallow(frame.get()->arg(0), left);
    CopyValueShallow(frame.get()->arg(1), right);
    ScopedValue result;
    CallNamedWithFrame(comparison, frame.get(), result.get());
    return ValueToInt32(result.get());
}

}  // namespace

void CallNamedWithFrame(const ValueCell* value, ValueFrame* frame, ValueCell* result) {
    ScopedValue name;
    CopyAndResolveIfNeeded(name.get(), value, kResolveIndirect);
    if (name.cell.tag & (kKindObject | kKindNamed)) {
        // An object compares through its value member.
        name.cell.v.object->CallMember(0, nullptr, kCallValue, frame, result);
        return;
    }
    if (name.cell.type() != kTypeString) RaiseError(kErrNotProcedureName);
    const ComputedName computed(name.get());
    const CallBinding binding = ResolveCallName(computed.lookup);
    switch (binding.form) {
        case kBindProcedure:
        case kBindOtherModuleProcedure: CallPreparedProcedure(binding.procedure, frame, result); return;
        case kBindObjectMember: binding.object->CallMember(binding.member, name.cell.v.text->units, kCallValue, frame, result); return;
        default: {
            EngineObjectInterface* object =
                g_executorModuleHooks.tableObject(binding.form, binding.index, binding.generation);
            if (!object) RaiseError(kErrInternal);
            // The table holds its item, not the call: the item's own code may unload it.
            const ComPtr<EngineObjectInterface> held = ComPtr<EngineObjectInterface>::Share(object);
            object->CallMember(binding.member, name.cell.v.text->units, kCallValue, frame, result);
        }
    }
}

void InstallSortComparison() { g_sortComparisonCaller = CallSortComparison; }
