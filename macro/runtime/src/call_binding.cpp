// Binding a call's arguments into its frame on the value stack, and resolving a called name to
// a procedure, an extended member or a table object.
#include "call_binding.h"

#include "macro/executor_hooks.h"
#include "macro/symbol_tables.h"
#include "runtime/error.h"
#include "runtime/name_hash.h"
#include "text/normalize.h"

namespace {

// Prepares a call in two independent halves. Binding walks the arguments in order and fills one
// frame cell for each, either with an evaluated value the callee may store into or with the
// unevaluated expression and its context. Resolving tries the current module's procedures, then
// the extended object's members, then the project and root tables, and the first hit decides the
// binding form. A name computed at run time is first brought to comparison form and hashed, so
// that it can go through the same lookup.
constexpr uint32_t kErrNoSuchProcedure = 117;  // "関数名が定義されていません。"
constexpr uint32_t kErrNotProcedureName = 77;  // "関数名型ではありません。"
constexpr uint32_t kMaxFrameArguments = 0xFFFF;

void CaptureExpression(ValueCell* cell, Code argument) {
    cell->tag = kTagExpression;
    // Nothing is evaluated here; the activation and WITH depth of the call are kept beside the
    // record as its context.
    cell->v.expression = ExpressionPayload{argument, g_execution.currentActivation, g_execution.withDepth};
}

void EvaluateArgument(ValueCell* cell, Code argument) {
    EvaluateRecord(argument, cell);
    OwnArgumentPayload(cell);
}

}  // namespace

void OwnArgumentPayload(ValueCell* cell) {
    if (cell->type() != kTypeReference && IsSharedPointerPayload(cell->tag)) DuplicateValuePayload(cell);
}

void BindArguments(const CallOperands& call, const uint8_t* flags, uint32_t flagCount, ValueFrame* frame) {
    // A frame counts its arguments in 16 bits: more would reach the callee as a count cut short.
    if (call.count > kMaxFrameArguments) RaiseError(kErrArgumentCount);
    const bool report = (g_execution.controlWord & kControlReportArguments) != 0;
    bool rest = false;
    for (uint32_t i = 0; i < call.count; ++i) {
        const Code argument = call.Argument(i);
        // Once seen, the rest flag holds for all later arguments, even past the flag bytes: with
        // flagCount 2, the flag on index 1 and four arguments, 0 is evaluated (unless flagged
        // itself) and 1 to 3 are captured.
        if (i < flagCount && (flags[i] & kParamRestUnevaluated)) rest = true;
        if (rest || (i < flagCount && (flags[i] & kParamUnevaluated)))
            CaptureExpression(frame->arg(i), argument);
        else
            EvaluateArgument(frame->arg(i), argument);
        // Captured arguments are reported too, after their cell is filled.
        if (report) {
            SetCurrentRecord(argument);
            g_callHooks.reportArgument(argument);
        }
    }
}

namespace {
// The default hook, so BindArguments can call it without a null test.
void NoReport(const void*) {}
}  // namespace
CallHooks g_callHooks = {NoReport};

CallBinding ResolveCallName(const LookupName& name) {
    CallBinding binding{};
    if (!TryResolveCallName(name, &binding)) RaiseError(kErrNoSuchProcedure);
    return binding;
}

bool TryResolveCallName(const LookupName& name, CallBinding* out) {
    CallBinding& binding = *out;
    binding = CallBinding{};
    void* module = g_execution.currentModule;
    // Without an activation, only the two object tables are searched.
    if (g_execution.currentActivation) {
        const ScopeHeaderRecord* header = nullptr;
        void* owner = nullptr;
        if (g_executorModuleHooks.findProcedure(module, &name, &header, &owner)) {
            // The owner may be another module; that form is kept apart because it must not be
            // cached.
            binding.form = owner == module ? kBindProcedure : kBindOtherModuleProcedure;
            binding.procedure = header;
            return true;
        }
        if (g_executorModuleHooks.findExtendedMember(module, &name, &binding.object, &binding.member)) {
            binding.form = kBindObjectMember;
            return true;
        }
    }
    for (uint32_t table : {kProjectObjectTable, kRootObjectTable}) {
        // Set before the lookups, so both successful returns below carry the table's form.
        binding.form = table == kProjectObjectTable ? kBindProjectObject : kBindRootObject;
        // A member of one of the table's items (another module's public procedure), else an
        // item of that name itself through its value member.
        if (g_executorModuleHooks.findTableMember(table, &name, &binding.index, &binding.member, &binding.generation))
            return true;
        if (g_executorModuleHooks.findTableObject(table, &name, &binding.index, &binding.generation)) {
            binding.member = 0;
            return true;
        }
    }
    // 0 is also kBindProcedure, so callers must go by the returned bool, not by the form.
    binding.form = 0;
    return false;
}

ComputedName::ComputedName(ValueCell* name) {
    // Resolves the caller's cell in place, so a deferred value is settled before the type test.
    ResolveValueIfNeeded(name, kResolveAll);
    if (name->type() != kTypeString) RaiseError(kErrNotProcedureName);
    normalised = DuplicateCountedText(name->v.text);
    // The text is normalised within its own copy, and the count includes the terminator: 5 units
    // give 6. Hashing must come after this.
    normalised->count = static_cast<uint32_t>(NormalizeTextForCompare(normalised->units, normalised->units)) + 1;
    lookup = LookupName{NameHash(normalised->units), normalised};
}

// `lookup` points into this text, so it must not outlive the object.
ComputedName::~ComputedName() { FreeCountedText(normalised); }
