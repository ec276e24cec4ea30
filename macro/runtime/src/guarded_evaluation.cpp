// Guarded evaluation and the existence test of expression arguments.
#include "macro/guarded_evaluation.h"

#include "macro/execution_state.h"
#include "macro/runtime_options.h"
#include "runtime/error.h"
#include "runtime/fault.h"
#include "runtime/value.h"

namespace {

// Tests whether the target of an expression argument exists, and resolves values so that a failed
// lookup answers 0 instead of an error. EvaluateNode turns a record into an expression value,
// EvaluateExpressionArgument enters the place that expression was captured in, and
// ExpressionTargetExists picks the test by record kind, going back to EvaluateNode for kinds that
// must be evaluated first. The work on records goes through g_targetExistenceHooks, whose
// evaluating and answering slots raise kErrNotImplemented until they are replaced.
[[noreturn]] void NotBuilt() { RaiseError(kErrNotImplemented); }
void NoEvaluateRecord(ValueCell*, const void*) { NotBuilt(); }
int NoRecordAnswer(const void*) { NotBuilt(); }
int NoDefaultAnswer() { NotBuilt(); }
void* RunningModule(void*) { return nullptr; }
void NoModuleOptions(void*) {}
void NoUnwind(uint32_t) {}

// Puts back what EvaluateExpressionArgument switched, also when an error passes.
class CapturedPlace {
public:
    explicit CapturedPlace(const ExpressionPayload& expression) {
        SaveExecutionContext(&saved_);
        g_execution.currentActivation = expression.frame;
        g_targetExistenceHooks.unwindWithChain(expression.third);
        g_execution.withDepth = expression.third;
        void* module = g_targetExistenceHooks.moduleOfActivation(expression.frame);
        if (module && module != g_execution.currentModule) {
            // A non-null options_ also tells the destructor that the module was switched, so it is
            // set only on this path. The options are saved before loadModuleOptions replaces them.
            options_ = SaveOptionState();
            savedModule_ = g_execution.currentModule;
            g_execution.currentModule = module;
            g_targetExistenceHooks.loadModuleOptions(module);
        }
    }
    ~CapturedPlace() {
        if (options_) {
            g_execution.currentModule = savedModule_;
            RestoreRuntimeOptions(options_);
            FreeOptionState(options_);
        }
        RestoreExecutionContext(&saved_);
    }
    CapturedPlace(const CapturedPlace&) = delete;
    CapturedPlace& operator=(const CapturedPlace&) = delete;

private:
    ExecutionContextRecord saved_;
    OptionState* options_ = nullptr;
    void* savedModule_ = nullptr;
};

constexpr uint32_t kResolveForExistence = 0x2C0000;

}  // namespace

TargetExistenceHooks g_targetExistenceHooks = {
    NoEvaluateRecord, NoRecordAnswer, NoRecordAnswer, NoRecordAnswer, NoRecordAnswer,
    NoDefaultAnswer,  RunningModule,  NoModuleOptions, NoUnwind,
};

int GuardedEvaluate(ValueCell* value) {
    TrapFrame trap;
    try {
        return TryResolveValue(value, kResolveIndirect);
    } catch (CException* e) {
        CaughtExceptionGuard foreign;
        // Any exception but the engine's own is translated first, because the category test below
        // reads the pending error record.
        if (e != TheTvmException()) {
            TranslateMfcException(e);
            foreign.exception = e;
        }
        // Runs ahead of the category test, so both the rethrow and the answer 0 come after it.
        if (g_stackOverflowState == 1) RearmStackGuard();
        if (!IsLookupErrorCategory(PendingErrorRecord())) RethrowPendingError();
        ClearPendingError();
        return 0;
    }
}

int EvaluateNode(const void* record) {
    ScopedValue temporary;
    g_targetExistenceHooks.evaluateRecord(temporary.get(), record);
    ResolveValueIfNeeded(temporary.get(), kResolveForExistence);
    return EvaluateExpressionArgument(temporary.get());
}

int EvaluateExpressionArgument(const ValueCell* value) {
    if (value->type() != kTypeExpression) RaiseError(kErrBadType);
    // This refers into the caller's value, which must outlive the call; the temporary in
    // EvaluateNode does.
    const ExpressionPayload& expression = value->v.expression;
    CapturedPlace place(expression);
    return ExpressionTargetExists(expression.code);
}

int ExpressionTargetExists(const void* record) {
    // The low byte of the header is the kind: 0x0590 gives 0x90, which is 144 and goes to
    // memberExists.
    const uint32_t kind = *static_cast<const uint32_t*>(record) & 0xFF;
    if (kind >= 128 && kind <= 141) return EvaluateNode(record);
    switch (kind) {
    case 142: return g_targetExistenceHooks.callTargetExists(record);
    case 143: return g_targetExistenceHooks.computedCallTargetExists(record);
    case 144: return g_targetExistenceHooks.memberExists(record);
    case 145: return g_targetExistenceHooks.computedMemberExists(record);
    case 146: return g_targetExistenceHooks.defaultMethodExists();
    case 158: return 1;
    default: RaiseError(kErrBadType);
    }
}
