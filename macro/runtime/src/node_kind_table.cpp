// The dispatch tables of expression records and case items, the evaluation entry, and the
// runtime's slots for evaluating captured expressions and raise operands.
#include "node_evaluators.h"

#include "macro/executor_hooks.h"
#include "macro/runtime_options.h"
#include "runtime/error.h"
#include "runtime/hooks.h"

const NodeEvaluator NodeKindTable[66] = {
    EvalParameter, EvalLocal, EvalStatic, EvalResult,                             // 128-131
    EvalModuleVariable, EvalTypedSlot, EvalModuleVariable,                        // 132-134
    EvalParameterRef, EvalLocalRef, EvalStaticRef, EvalResultRef,                 // 135-138
    EvalModuleVariableRef, EvalTypedSlotRef, EvalModuleVariableRef,               // 139-141
    CallProcedureByName, CallComputedName, CallDesignatedMember, CallComputedMember,  // 142-145
    CallDefault, PendingDesignatedMember, PendingComputedMember, PendingDefault,   // 146-149
    EvalDesignated, EvalApplication, EvalItemPath, EvalElement, EvalElementRef,  // 150-154
    EvalLiteral, EvalListConstructor, EvalPoint, EvalCellReference, EvalExtension,  // 155-159
    EvalListConstant, CallExternalMember, EvalConvert,                            // 160-162
    EvalUnaryPlus, EvalNegate, EvalNot, EvalBitNot,                               // 163-166
    EvalPower, EvalMultiply, EvalDivide, EvalModulo, EvalIntegerDivide,           // 167-171
    EvalAdd, EvalSubtract, EvalConcatenate, EvalAnd, EvalOr,                      // 172-176
    EvalBitAnd, EvalBitOr, EvalBitXor, EvalConnect, EvalDisconnect,               // 177-181
    EvalEqual, EvalNotEqual, EvalLess, EvalLessEqual, EvalGreaterEqual, EvalGreater,  // 182-187
    EvalIs, EvalIn, EvalLike, EvalMatch, EvalLikeConstant, EvalMatchConstant,     // 188-193
};

const CaseItemHandler CaseItemTable[13] = {
    CaseRange, CaseEqual, CaseNotEqual, CaseLess, CaseLessEqual, CaseGreaterEqual, CaseGreater,
    CaseIs, CaseIn, CaseLike, CaseMatch, CaseLikeConstant, CaseMatchConstant,
};

Code EvaluateRecord(Code record, ValueCell* result) {
    const uint32_t kind = RecordWord(record, 0) & 0xFF;
    SetCurrentRecord(record);
    if (kind >= kExParameter && kind <= kExMatchConstant) return NodeKindTable[kind & 0x7F](record, result);
    // The shared empty expression stands where an expression was left out: it is nil.
    if (kind == kCaseRange) {
        result->tag = kTagNil;
        return record + 8;
    }
    RaiseError(kErrInternal);
}

namespace {

constexpr uint32_t kErrCannotRun = 15;

bool OnCurrentChain(const Activation* activation) {
    for (const Activation* a = CurrentActivation(); a; a = a->previous)
        if (a == activation) return true;
    return false;
}

// An expression value runs where it was captured: its activation current, the WITH chain cut
// back to the captured depth, the module's options loaded. A value kept beyond its activation
// would run in a frame that is gone: that is refused.
int EvaluateCaptured(ValueCell* cell, const ExpressionPayload* expression) {
    auto* activation = static_cast<Activation*>(expression->frame);
    if (activation && !OnCurrentChain(activation)) RaiseError(kErrCannotRun);
    void* savedActivation = g_execution.currentActivation;
    void* savedModule = g_execution.currentModule;
    WithEntry* savedChain = g_executor.withChain;
    const uint32_t savedDepth = g_execution.withDepth;
    struct Restore {
        void* activation;
        void* module;
        WithEntry* chain;
        uint32_t depth;
        OptionState* options;
        ~Restore() {
            g_execution.currentActivation = activation;
            g_execution.currentModule = module;
            g_executor.withChain = chain;
            g_execution.withDepth = depth;
            if (options) {
                RestoreRuntimeOptions(options);
                FreeOptionState(options);
            }
        }
    } restore{savedActivation, savedModule, savedChain, savedDepth, nullptr};
    if (g_execution.withDepth > expression->third) g_execution.withDepth = expression->third;
    g_execution.currentActivation = activation;
    if (activation && activation->module != savedModule) {
        restore.options = SaveOptionState();
        g_execution.currentModule = activation->module;
        g_executorModuleHooks.loadOptions(activation->module);
    }
    cell->tag = kTagNil;
    EvaluateRecord(static_cast<Code>(expression->code), cell);
    return 1;
}

void EvaluateRaiseOperand(ValueCell* cell, const void* operand) { EvaluateRecord(static_cast<Code>(operand), cell); }

}  // namespace

void InstallTargetExistence();
void InstallSortComparison();

namespace {

// Whatever runs compiled code links this file: the executor's slots are filled at start-up.
struct InstallEvaluationHooks {
    InstallEvaluationHooks() {
        g_runtimeHooks.evaluateExpression = EvaluateCaptured;
        g_runtimeHooks.evaluateOperand = EvaluateRaiseOperand;
        InstallTargetExistence();
        InstallSortComparison();
    }
} g_installEvaluationHooks;

}  // namespace
