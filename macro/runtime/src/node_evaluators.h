// The evaluators behind NodeKindTable and CaseItemTable, one family per file.
#pragma once

#include "macro/executor.h"

using Code = const uint8_t*;

// Variables and constants (node_variables.cpp).
Code EvalParameter(Code record, ValueCell* result);
Code EvalLocal(Code record, ValueCell* result);
Code EvalStatic(Code record, ValueCell* result);
Code EvalResult(Code record, ValueCell* result);
Code EvalModuleVariable(Code record, ValueCell* result);
Code EvalTypedSlot(Code record, ValueCell* result);
Code EvalParameterRef(Code record, ValueCell* result);
Code EvalLocalRef(Code record, ValueCell* result);
Code EvalStaticRef(Code record, ValueCell* result);
Code EvalResultRef(Code record, ValueCell* result);
Code EvalModuleVariableRef(Code record, ValueCell* result);
Code EvalTypedSlotRef(Code record, ValueCell* result);
Code EvalLiteral(Code record, ValueCell* result);
// The cell that a plain read (kinds 128-130 and 132-134) copies; null for any other record, or
// when the read has no cell to look at now (no running activation, no static cells).
const ValueCell* ReadRecordCell(Code record);
Code EvalListConstant(Code record, ValueCell* result);

// Operators (node_operators.cpp).
Code EvalUnaryPlus(Code record, ValueCell* result);
Code EvalNegate(Code record, ValueCell* result);
Code EvalNot(Code record, ValueCell* result);
Code EvalBitNot(Code record, ValueCell* result);
Code EvalPower(Code record, ValueCell* result);
Code EvalMultiply(Code record, ValueCell* result);
Code EvalDivide(Code record, ValueCell* result);
Code EvalModulo(Code record, ValueCell* result);
Code EvalIntegerDivide(Code record, ValueCell* result);
Code EvalAdd(Code record, ValueCell* result);
Code EvalSubtract(Code record, ValueCell* result);
Code EvalConcatenate(Code record, ValueCell* result);
Code EvalAnd(Code record, ValueCell* result);
Code EvalOr(Code record, ValueCell* result);
Code EvalBitAnd(Code record, ValueCell* result);
Code EvalBitOr(Code record, ValueCell* result);
Code EvalBitXor(Code record, ValueCell* result);
Code EvalEqual(Code record, ValueCell* result);
Code EvalNotEqual(Code record, ValueCell* result);
Code EvalLess(Code record, ValueCell* result);
Code EvalLessEqual(Code record, ValueCell* result);
Code EvalGreaterEqual(Code record, ValueCell* result);
Code EvalGreater(Code record, ValueCell* result);
Code EvalIs(Code record, ValueCell* result);
Code EvalIn(Code record, ValueCell* result);

// LIKE and MATCH (node_like.cpp).
Code EvalLike(Code record, ValueCell* result);
Code EvalMatch(Code record, ValueCell* result);
Code EvalLikeConstant(Code record, ValueCell* result);
Code EvalMatchConstant(Code record, ValueCell* result);

// Objects, elements and host objects (node_objects.cpp, node_elements.cpp).
Code EvalDesignated(Code record, ValueCell* result);
Code EvalApplication(Code record, ValueCell* result);
Code EvalItemPath(Code record, ValueCell* result);
Code EvalElement(Code record, ValueCell* result);
Code EvalElementRef(Code record, ValueCell* result);
Code EvalListConstructor(Code record, ValueCell* result);
Code EvalPoint(Code record, ValueCell* result);
Code EvalCellReference(Code record, ValueCell* result);
Code EvalExtension(Code record, ValueCell* result);
Code EvalConvert(Code record, ValueCell* result);
Code EvalConnect(Code record, ValueCell* result);
Code EvalDisconnect(Code record, ValueCell* result);

// Calls (procedure_calls.cpp, member_calls.cpp).
Code CallProcedureByName(Code record, ValueCell* result);
Code CallComputedName(Code record, ValueCell* result);
Code CallDesignatedMember(Code record, ValueCell* result);
Code CallComputedMember(Code record, ValueCell* result);
Code CallDefault(Code record, ValueCell* result);
Code PendingDesignatedMember(Code record, ValueCell* result);
Code PendingComputedMember(Code record, ValueCell* result);
Code PendingDefault(Code record, ValueCell* result);
Code CallExternalMember(Code record, ValueCell* result);
// The operand that names the object of a member access or a WITH: as EvaluateRecord, except that
// a member of a structure that itself holds a structure gives that structure, not a copy.
Code EvaluateObjectOperand(Code record, ValueCell* result);

// Case items (case_items.cpp).
Code CaseRange(Code item, ValueCell* selector);
Code CaseEqual(Code item, ValueCell* selector);
Code CaseNotEqual(Code item, ValueCell* selector);
Code CaseLess(Code item, ValueCell* selector);
Code CaseLessEqual(Code item, ValueCell* selector);
Code CaseGreaterEqual(Code item, ValueCell* selector);
Code CaseGreater(Code item, ValueCell* selector);
Code CaseIs(Code item, ValueCell* selector);
Code CaseIn(Code item, ValueCell* selector);
Code CaseLike(Code item, ValueCell* selector);
Code CaseMatch(Code item, ValueCell* selector);
Code CaseLikeConstant(Code item, ValueCell* selector);
Code CaseMatchConstant(Code item, ValueCell* selector);

// Designators (designators.cpp).
EngineObjectInterface* DesignateOperand(Code record, ValueCell* holder);
EngineObjectInterface* DesignateSystemObject(Code record, ValueCell* holder);
EngineObjectInterface* DesignateWithObject(Code record, ValueCell* holder);
EngineObjectInterface* DesignateSelf(Code record, ValueCell* holder);
EngineObjectInterface* DesignateAtName(Code record, ValueCell* holder);
EngineObjectInterface* DesignateNothing(Code record, ValueCell* holder);
EngineObjectInterface* DesignateHostObject(Code record, ValueCell* holder);

// An operand waits in its cell while the expressions after it are evaluated. Read from a
// variable, its text, array or object is a shallow copy that borrows the variable's payload, and
// a call among those expressions may assign the variable and free what the operand borrows.
// Before such expressions run, the operand takes its own copy. Variables, literals and list
// constants run no code, so an operand followed only by them keeps borrowing.
void HoldOperandAcross(ValueCell* held, Code next, uint32_t count);
// An expression of literals and variables that now hold plain values (no object, reference or
// expression, no container), joined by operators whose own work runs no code (arithmetic, "&",
// the bit operators, the comparisons): evaluating it runs no code, so nothing can change those
// variables before they are read, and its value is plain. Answers the record after it, or null
// for any other expression.
Code AfterPlainExpression(Code next);
// The held value takes its own copy of a borrowed payload (an object its own reference).
void HoldOwnPayload(ValueCell* held);
inline void HoldOperand(ValueCell* held, Code next, uint32_t count = 1) {
    if (held->tag & kKindPointer) [[unlikely]] HoldOperandAcross(held, next, count);
}

// A boolean result.
inline void SetBoolean(ValueCell* cell, bool value) {
    cell->tag = kTagBoolean;
    cell->v.words[0] = 0;
    cell->v.boolean = value ? 1 : 0;
}
inline void SetInteger(ValueCell* cell, int32_t value) {
    cell->tag = kTagInt32;
    cell->v.i32 = value;
}
// The object of a resolved value, or row 79.
EngineObjectInterface* RequireObject(const ValueCell* value);
// A call by a computed name (143): the name expression follows the record's own words (the
// distances of its n arguments), and the arguments follow the name.
inline Code ComputedCallName(Code record) {
    return record + sizeof(CountedCallRecord) + 4 * RecordAs<CountedCallRecord>(record)->count;
}
