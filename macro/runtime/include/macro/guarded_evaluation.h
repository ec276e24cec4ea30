// Guarded evaluation (a lookup failure becomes a plain "no") and the test whether an
// expression argument names something that exists.
#pragma once

#include <cstdint>

struct ValueCell;

// Resolves the value's references and expressions; answers 1, or 0 when the resolution fails or
// raises a SearchError or ConstraintError (then nothing is left pending). Other errors pass.
int GuardedEvaluate(ValueCell* value);

// Evaluates a code record into a temporary and asks whether the expression value it gives
// names something that exists.
int EvaluateNode(const void* record);
// The value must be an expression value (row 67); the question is asked where it was captured.
int EvaluateExpressionArgument(const ValueCell* value);
// By the record's kind: variables (128-141) are followed, calls and members are looked up.
int ExpressionTargetExists(const void* record);

// What the question needs of the node evaluators, the binder and the modules. Until they are
// set, the slots that answer raise row 5 and the others do nothing.
struct TargetExistenceHooks {
    void (*evaluateRecord)(ValueCell* result, const void* record);  // into a nil cell
    int (*callTargetExists)(const void* record);           // kind 142
    int (*computedCallTargetExists)(const void* record);   // kind 143 (row 77 for a non-text name)
    int (*memberExists)(const void* record);               // kind 144
    int (*computedMemberExists)(const void* record);       // kind 145
    int (*defaultMethodExists)();                          // kind 146
    void* (*moduleOfActivation)(void* activation);         // null: the running module
    void (*loadModuleOptions)(void* module);
    void (*unwindWithChain)(uint32_t depth);
};
extern TargetExistenceHooks g_targetExistenceHooks;
