// Guarded evaluation, the existence test of expression arguments and the execution state.
#include <gtest/gtest.h>

#include "../../../runtime/tests/runtime_test_support.h"
#include "macro/execution_state.h"
#include "macro/guarded_evaluation.h"
#include "macro/runtime_options.h"
#include "runtime/assoc.h"

namespace {

// Drives the guarded evaluation entries with lambdas in the hook tables in place of the engine's
// own work, then reads back the answer, the pending error and g_execution. A test fills the hooks
// it needs, sets the execution state, calls one entry and checks that errors were either swallowed
// or passed on and that the state was put back. The fixture copies g_targetExistenceHooks and
// g_execution before each test and restores them after it, so tests overwrite both freely; other
// tables and the option words are put back by the tests that need it.
class GuardedEvaluation : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        hooks17_ = g_targetExistenceHooks;
        // The tests' activations are stand-ins: no module is read from them.
        g_targetExistenceHooks.moduleOfActivation = [](void*) -> void* { return nullptr; };
        state_ = g_execution;
    }
    void TearDown() override {
        g_targetExistenceHooks = hooks17_;
        g_execution = state_;
        RuntimeTest::TearDown();
    }
    TargetExistenceHooks hooks17_{};
    EngineExecutionState state_{};
};

// An expression value whose evaluation the runtime's hook decides.
uint32_t g_raiseRow;
// Row 0 raises nothing: the cell then becomes the integer 5 and the answer is 1. Any other row is
// raised before the cell is touched.
int EvaluateByRow(ValueCell* cell, const ExpressionPayload*) {
    if (g_raiseRow) RaiseError(g_raiseRow);
    cell->tag = kTagInt32;
    cell->v.i32 = 5;
    return 1;
}

// The payload can be the empty expression because the evaluation hooks used with this value ignore
// their payload argument.
ValueCell ExpressionValue() {
    ValueCell cell = {};
    cell.tag = kTagExpression;
    cell.v.expression = g_emptyExpression;
    return cell;
}

TEST_F(GuardedEvaluation, AReferenceToAMissingElementIsNoAndLeavesNothingPending) {
    ScopedValue assoc;
    InitAssocArrayValue(assoc.get());
    ScopedValue one;
    one.cell.tag = kTagInt32;
    one.cell.v.i32 = 10;
    AssocSetIntKey(&assoc.cell.v.assoc, 1, one.get());
    // An index path has its lists behind it in memory, so the buffer is sized by hand: two 4-byte
    // words and the cell of one index.
    struct Path {
        alignas(4) uint8_t bytes[4 + 4 + sizeof(ValueCell)] = {};
        IndexPath* get() { return reinterpret_cast<IndexPath*>(bytes); }
    } path;
    path.get()->listCount = 1;
    *IndexPathFirstList(path.get()) = 1;
    // This points into the path's own buffer, so the loop changes the key by writing here and the
    // path need not be rebuilt.
    ValueCell* index = IndexListCells(IndexPathFirstList(path.get()));
    index->tag = kTagInt32;

    for (int32_t key : {1, 2}) {
        index->v.i32 = key;
        // Built anew for each key, because a successful evaluation overwrites the cell with the
        // element: key 1 turns the reference into the integer 10.
        ValueCell reference = {};
        reference.tag = kTagReference;
        reference.v.reference = ReferencePayload{assoc.get(), path.get()};
        const int found = GuardedEvaluate(&reference);
        EXPECT_EQ(found, key == 1 ? 1 : 0) << key;
        if (found) EXPECT_EQ(reference.v.i32, 10);
        EXPECT_FALSE(IsErrorPending());
        EXPECT_EQ(g_execution.trapChain, nullptr);
    }
}

TEST_F(GuardedEvaluation, LookupAndConstraintErrorsAreNoOthersPassWithTheTrapChainRestored) {
    g_runtimeHooks.evaluateExpression = EvaluateByRow;
    // A nonzero start, so that the 0 read after the first swallowed error is not just the initial
    // value.
    g_execution.errorRaiseWord = 7;
    struct Case {
        uint32_t row;
        int answer;  // -1: the error passes
    } cases[] = {
        {0, 1},
        {kErrUndefinedIndex, 0},   // SearchError
        {kErrNoSuchMember, 0},     // SearchError
        {kErrBadType, 0},          // ConstraintError
        {kErrDivideByZero, -1},    // ArithmeticError
        {kErrOutOfMemory, -1},
    };
    for (const Case& c : cases) {
        g_raiseRow = c.row;
        ValueCell cell = ExpressionValue();
        if (c.answer < 0) {
            // The error is kept pending after it is caught, so that the next line can see it. It
            // must then be reset, or the next case would begin with this one's error.
            EXPECT_EQ(RaisedRowKeep([&] { GuardedEvaluate(&cell); }), static_cast<int>(c.row));
            EXPECT_TRUE(IsErrorPending());
            ResetErrorState();
        } else {
            EXPECT_EQ(GuardedEvaluate(&cell), c.answer) << c.row;
            EXPECT_FALSE(IsErrorPending()) << c.row;
            if (c.answer) EXPECT_EQ(cell.v.i32, 5);
            else EXPECT_EQ(g_execution.errorRaiseWord, 0u) << "the error-raise word is cleared with the error";
        }
        EXPECT_EQ(g_execution.trapChain, nullptr) << c.row;
    }
}

TEST_F(GuardedEvaluation, AForeignExceptionIsTranslatedThenJudgedByItsCategory) {
    // Static, so that the lambda can read it without a capture.
    static int which;
    g_runtimeHooks.evaluateExpression = [](ValueCell*, const ExpressionPayload*) -> int {
        // MFC exceptions are thrown by pointer, which leaves the catching side to delete the
        // object.
        if (which == 0) throw new CMemoryException();
        throw new COleException(DISP_E_UNKNOWNNAME);
    };
    which = 0;
    ValueCell cell = ExpressionValue();
    EXPECT_EQ(RaisedRow([&] { GuardedEvaluate(&cell); }), static_cast<int>(kErrOutOfMemory));
    which = 1;
    cell = ExpressionValue();
    EXPECT_EQ(GuardedEvaluate(&cell), 0) << "an unknown name is a lookup failure";
    EXPECT_FALSE(IsErrorPending());
}

// Records of the existence test: a header word whose low byte is the kind.
TEST_F(GuardedEvaluation, TheExistenceTestDispatchesByKindAndFollowsVariables) {
    static const uint32_t target[] = {142};
    static int asked;
    g_targetExistenceHooks.callTargetExists = [](const void* record) {
        ++asked;
        // Compared by address: a yes shows that the very record in the expression's payload was
        // asked about, not the variable's own.
        return record == target ? 1 : 0;
    };
    g_targetExistenceHooks.memberExists = [](const void*) { return 0; };
    // A variable (kind 130) holding an expression value captured elsewhere: followed to the call.
    static void* captured;
    g_targetExistenceHooks.evaluateRecord = [](ValueCell* result, const void*) {
        result->tag = kTagExpression;
        result->v.expression = ExpressionPayload{target, captured, 2};
    };
    static void* seenActivation;
    static uint32_t seenDepth;
    g_targetExistenceHooks.unwindWithChain = [](uint32_t depth) {
        // Reads the activation at the moment of the unwind, which shows that the captured one was
        // made current before the with chain was unwound.
        seenActivation = g_execution.currentActivation;
        seenDepth = depth;
    };
    int activation = 0, running = 0;
    captured = &activation;
    g_execution.currentActivation = &running;
    g_execution.withDepth = 5;

    // The word is 7 * 256 + 130 = 1922. Only the low byte, 130, selects the kind; the 7 above it
    // must not disturb the choice.
    const uint32_t variable[] = {(7u << 8) | 130};
    // The variable record goes to evaluateRecord, which gives an expression on target; its kind
    // 142 leads to callTargetExists, and that answers 1.
    EXPECT_EQ(ExpressionTargetExists(variable), 1);
    EXPECT_EQ(seenActivation, &activation);
    EXPECT_EQ(seenDepth, 2u);
    EXPECT_EQ(g_execution.currentActivation, &running) << "put back";
    EXPECT_EQ(g_execution.withDepth, 5u);
    EXPECT_EQ(asked, 1);

    // Kind 144 gets its 0 from the memberExists hook. Kind 158 is a yes that neither existence
    // hook could have given, as both answer 0 for its record. Kinds 200 and 147 cannot be tested
    // for existence and raise row 67.
    const uint32_t member[] = {144}, alwaysThere[] = {158}, other[] = {200}, operatorNode[] = {147};
    EXPECT_EQ(ExpressionTargetExists(member), 0);
    EXPECT_EQ(ExpressionTargetExists(alwaysThere), 1);
    EXPECT_EQ(RaisedRow([&] { ExpressionTargetExists(other); }), 67);
    EXPECT_EQ(RaisedRow([&] { ExpressionTargetExists(operatorNode); }), 67);
    // A variable that holds no expression value.
    g_targetExistenceHooks.evaluateRecord = [](ValueCell* result, const void*) {
        result->tag = kTagInt32;
        result->v.i32 = 1;
    };
    // The integer 1 is not taken for a yes: with no expression to follow, the variable raises row
    // 67.
    EXPECT_EQ(RaisedRow([&] { ExpressionTargetExists(variable); }), 67);
}

TEST_F(GuardedEvaluation, AnExpressionOfAnotherModuleIsAskedUnderThatModulesOptions) {
    static int otherModule;
    g_targetExistenceHooks.moduleOfActivation = [](void*) -> void* { return &otherModule; };
    g_targetExistenceHooks.loadModuleOptions = [](void*) {
        const uint32_t word[] = {kOptionBase1};
        SetOptionWord(word);
    };
    static uint32_t seenOptions;
    static void* seenModule;
    g_targetExistenceHooks.callTargetExists = [](const void*) {
        seenOptions = GetOptionWords().options;
        seenModule = g_execution.currentModule;
        // Raised after the options and module are noted, so the checks below cover the restore on
        // the error path.
        RaiseError(kErrDivideByZero);
        return 1;
    };
    // The fixture keeps no copy of the option words, so the test saves them here and puts them
    // back at its end.
    const RuntimeOptionWords saved = GetOptionWords();
    const RuntimeOptionWords running = {kOptionExplicit, 0};
    SetOptionWords(&running);
    int module = 0;
    g_execution.currentModule = &module;
    static const uint32_t call[] = {142};
    ValueCell value = {};
    value.tag = kTagExpression;
    value.v.expression = ExpressionPayload{call, nullptr, 0};
    EXPECT_EQ(RaisedRow([&] { EvaluateExpressionArgument(&value); }), 47);
    EXPECT_EQ(seenOptions, kOptionBase1);
    EXPECT_EQ(seenModule, &otherModule);
    EXPECT_EQ(GetOptionWords().options, kOptionExplicit) << "put back when the error passed";
    EXPECT_EQ(g_execution.currentModule, &module);
    SetOptionWords(&saved);
}

TEST_F(GuardedEvaluation, ExecutionStateIsSavedAroundWorkInAnotherProject) {
    static std::vector<std::pair<char, void*>> calls;
    calls.clear();
    g_projectStateHooks.saveProcessCounters = [](void* p) { calls.push_back({'s', p}); };
    g_projectStateHooks.makeProjectCurrent = [](void* p) { calls.push_back({'m', p}); };
    int projectA = 0, projectB = 0, activation = 0;
    g_execution.currentProject = &projectA;
    g_execution.currentActivation = &activation;
    g_execution.executionWord = 9;
    {
        // The frame links itself into the trap chain. Saving must hide it from the other project's
        // work, and restoring must bring this same frame back while it is still alive.
        TrapFrame outer;
        ExecutionStateRecord record;
        SaveExecutionState(&record, &projectB);
        EXPECT_EQ(g_execution.currentProject, &projectB);
        EXPECT_EQ(g_execution.currentActivation, nullptr);
        EXPECT_EQ(g_execution.executionWord, 0u);
        EXPECT_EQ(g_execution.trapChain, nullptr);
        RestoreExecutionState(&record);
        EXPECT_EQ(g_execution.trapChain, &outer);
    }
    EXPECT_EQ(g_execution.currentProject, &projectA);
    EXPECT_EQ(g_execution.currentActivation, &activation);
    EXPECT_EQ(g_execution.executionWord, 9u);
    // In both directions the counters of the project being left are saved before the other project
    // is made current: A then B on saving, B then A on restoring.
    const std::vector<std::pair<char, void*>> expected = {
        {'s', &projectA}, {'m', &projectB}, {'s', &projectB}, {'m', &projectA}};
    EXPECT_EQ(calls, expected);
    // These hooks are outside the fixture's copies, so they are set to do nothing here.
    g_projectStateHooks = ProjectStateHooks{[](void*) {}, [](void*) {}};
    // The stop bit stays set only until TearDown puts g_execution back.
    RequestStop();
    EXPECT_TRUE(g_execution.controlWord & 0x20);
}

}  // namespace
