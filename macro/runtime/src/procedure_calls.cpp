// Calls of compiled procedures: by name with the binding cached in the record (142), by a
// computed name (143); the activation of each call and the run of its body.
#include "call_binding.h"

#include <windows.h>

#include "handles/owners.h"
#include "macro/debugger.h"
#include "macro/runtime_options.h"
#include "macro/symbol_tables.h"
#include "runtime/error.h"
#include "runtime/fault.h"

namespace {

void CheckStack() {
    if (StackRoomShort()) RaiseStackOverflow();
}

uint32_t LocalCount(const ScopeHeaderRecord* header) {
    const DeclaredEntry* locals = header->lists.locals;
    return locals ? (locals->number & kNumberMask) + 1 : 0;
}

// The first statement of a procedure: behind its header and its parameter flag bytes.
Code ProcedureBody(const ScopeHeaderRecord* header) {
    return reinterpret_cast<Code>(header) + sizeof(ScopeHeaderRecord) + header->flagBytesRounded;
}

void NoEntryHook(const ScopeHeaderRecord*) {}

}  // namespace

void (*g_procedureEntryHook)(const ScopeHeaderRecord* header) = NoEntryHook;

void CallCompiledProcedure(const CallOperands& call, const ScopeHeaderRecord* header, ValueCell* result) {
    if (call.count < header->parameterCount) RaiseError(kErrArgumentCount);
    ScopedValueFrame frame(call.count, call.count);
    BindArguments(call, header->parameterFlags(), header->flagByteCount, frame.get());
    RunProcedure(header, frame.get(), result);
}

void CallPreparedProcedure(const ScopeHeaderRecord* header, ValueFrame* frame, ValueCell* result) {
    if (frame->count < header->parameterCount) RaiseError(kErrArgumentCount);
    // A prepared frame may borrow its values (the sort's copies of two elements, a member call's
    // cells): the procedure's code may store into its arguments, as into bound ones.
    for (uint32_t i = 0; i < frame->count; ++i) OwnArgumentPayload(frame->arg(i));
    RunProcedure(header, frame, result);
}

void RunProcedure(const ScopeHeaderRecord* header, ValueFrame* frame, ValueCell* result) {
    CheckStack();
    ValueStack* stack = TheValueStack();
    const uint32_t mark = stack->top;
    Activation activation{};
    activation.operations = &g_activationOperations;
    activation.localsBase = ReserveCells(stack, LocalCount(header));
    activation.argumentsBase = frame->base;
    activation.argumentCount = frame->count;
    activation.result = result;
    activation.procedure = header;
    activation.previous = CurrentActivation();
    activation.callerRecord = g_execution.currentRecord;
    activation.module = header->module;
    activation.one = 1;

    // A procedure of another module runs under that module's options and names.
    struct Restore {
        Activation* activation;
        uint32_t mark;
        void* module;
        const void* record;
        OptionState* options = nullptr;
        ~Restore() {
            g_execution.currentActivation = activation->previous;
            PopValueStack(TheValueStack(), mark);
            g_execution.currentModule = module;
            g_execution.currentRecord = record;
            if (options) {
                RestoreRuntimeOptions(options);
                FreeOptionState(options);
            }
        }
    } restore{&activation, mark, g_execution.currentModule, g_execution.currentRecord};
    if (header->module && header->module != g_execution.currentModule) {
        restore.options = SaveOptionState();
        g_execution.currentModule = header->module;
        g_executorModuleHooks.loadOptions(header->module);
    }

    if (header->flags & 0xB4) g_procedureEntryHook(header);
    g_execution.currentActivation = &activation;
    RunBlock(ProcedureBody(header));
    // EXIT FUNCTION / SUB ends here: the call that ran the body consumes it.
    if (g_executor.pendingControl == kExitProcedure) g_executor.pendingControl = kControlNone;
}

namespace {

// A table's item may be unloaded by an argument before it is called: the call holds it.
void CallTableItemMember(const CallOperands& call, EngineObjectInterface* object, int32_t member, const wchar_t* name,
                         ValueCell* result) {
    const ComPtr<EngineObjectInterface> held = ComPtr<EngineObjectInterface>::Share(object);
    CallMemberWithArguments(call, object, member, name, result);
}

}  // namespace

void CallByBinding(const CallBinding& binding, const CallOperands& call, const wchar_t* name, ValueCell* result) {
    switch (binding.form) {
        case kBindProcedure:
        case kBindOtherModuleProcedure: CallCompiledProcedure(call, binding.procedure, result); return;
        case kBindObjectMember: CallMemberWithArguments(call, binding.object, binding.member, name, result); return;
        default: {
            EngineObjectInterface* object =
                g_executorModuleHooks.tableObject(binding.form, binding.index, binding.generation);
            if (!object) RaiseError(kErrInternal);
            CallTableItemMember(call, object, binding.member, name, result);
        }
    }
}

Code CallProcedureByName(Code r, ValueCell* result) {
    auto* record = const_cast<NameCallRecord*>(RecordAs<NameCallRecord>(r));
    const CallOperands call = CallOperands::FromList(r + offsetof(NameCallRecord, arguments));
    const Code end = r + offsetof(NameCallRecord, arguments) + record->arguments.end;
    const wchar_t* name = record->name->written ? record->name->written->units : record->name->normalised.units;
    const uint32_t form = record->binding & 3;
    const uint32_t generation = record->binding >> 2;
    if (form == kBindProcedure && record->target) {
        CallCompiledProcedure(call, static_cast<const ScopeHeaderRecord*>(record->target), result);
        return end;
    }
    if (ExtendedMemberBindingHolds(record->binding, record->target)) {
        CallMemberWithArguments(call, static_cast<EngineObjectInterface*>(record->target),
                                static_cast<int32_t>(record->detail), name, result);
        return end;
    }
    if ((form == kBindProjectObject || form == kBindRootObject) && record->binding) {
        // A binding into a table holds while the table keeps its generation.
        const uint32_t index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record->target));
        if (EngineObjectInterface* object = g_executorModuleHooks.tableObject(form, index, generation)) {
            CallTableItemMember(call, object, static_cast<int32_t>(record->detail), name, result);
            return end;
        }
    }
    // Bound since the module last forgot its bindings, the record is on its list already.
    const bool listed = record->binding != 0 || record->target != nullptr;
    const CallBinding binding = ResolveCallName(LookupNameOf(record->name));
    switch (binding.form) {
        case kBindProcedure:
            record->binding = kBindProcedure;
            record->target = const_cast<ScopeHeaderRecord*>(binding.procedure);
            break;
        case kBindObjectMember:
            record->binding = (ModuleCodeEpoch() << 2) | kBindObjectMember;
            record->target = binding.object;
            record->detail = static_cast<uint32_t>(binding.member);
            break;
        case kBindProjectObject:
        case kBindRootObject:
            record->binding = (binding.generation << 2) | binding.form;
            record->target = reinterpret_cast<void*>(static_cast<uintptr_t>(binding.index));
            record->detail = static_cast<uint32_t>(binding.member);
            break;
        default:
            // A procedure of another module is looked up at every call: that module may go.
            record->binding = 0;
            record->target = nullptr;
            break;
    }
    if (binding.form != kBindOtherModuleProcedure && !listed)
        g_executorModuleHooks.addBoundRecord(g_execution.currentModule, &record->binding);
    CallByBinding(binding, call, name, result);
    return end;
}

Code CallComputedName(Code r, ValueCell* result) {
    const auto* record = RecordAs<CountedCallRecord>(r);
    const CallOperands call{r, record->count, reinterpret_cast<const uint32_t*>(r + sizeof(CountedCallRecord))};
    ScopedValue name;
    EvaluateRecord(ComputedCallName(r), name.get());
    const ComputedName computed(name.get());
    CallByBinding(ResolveCallName(computed.lookup), call, name.cell.v.text->units, result);
    return r + record->end;
}
