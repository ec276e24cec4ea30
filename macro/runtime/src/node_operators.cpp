// Operator records: unary operators on one operand, binary ones with L evaluated into the
// result and R into a temporary, the result replacing L; AND and OR stop after L when it
// decides.
#include "node_evaluators.h"

#include "macro/arithmetic_unary.h"
#include "runtime/convert.h"
#include "runtime/operators.h"

namespace {

using Binary = void (*)(ValueCell* left, ValueCell* right);
using Unary = void (*)(ValueCell* cell);

// Both operands wait for the operator. When it takes one of them by running code, that code may
// assign the variable the other was read from and free what it borrows, so the other holds its
// own payload first.
void HoldEachAcrossTheOther(ValueCell* left, ValueCell* right) {
    if (right->tag & kValueRunsCode) HoldOwnPayload(left);
    if (left->tag & kValueRunsCode) HoldOwnPayload(right);
}
inline void HoldAcrossTaking(ValueCell* left, ValueCell* right) {
    if ((left->tag | right->tag) & kValueRunsCode) [[unlikely]] HoldEachAcrossTheOther(left, right);
}

Code ApplyUnary(Code record, ValueCell* result, Unary op) {
    Code next = EvaluateRecord(record + 4, result);
    op(result);
    return next;
}

Code ApplyBinary(Code record, ValueCell* result, Binary op) {
    Code next = EvaluateRecord(record + 4, result);
    HoldOperand(result, next);
    ScopedValue right;
    next = EvaluateRecord(next, right.get());
    HoldAcrossTaking(result, right.get());
    op(result, right.get());
    return next;
}

// L compared with R through the compare table; the boolean replaces L.
template <typename Test>
Code ApplyCompare(Code record, ValueCell* result, Test test) {
    Code next = EvaluateRecord(record + 4, result);
    HoldOperand(result, next);
    ScopedValue right;
    next = EvaluateRecord(next, right.get());
    HoldAcrossTaking(result, right.get());
    const int32_t order = OperatorTables::Compare(result, right.get());
    ClearValue(result);
    SetBoolean(result, test(order));
    return next;
}

// IS and IN: a boolean of the two operands.
Code ApplyTest(Code record, ValueCell* result, int32_t (*test)(ValueCell*, ValueCell*)) {
    ScopedValue left, right;
    Code next = EvaluateRecord(record + 4, left.get());
    HoldOperand(left.get(), next);
    next = EvaluateRecord(next, right.get());
    HoldAcrossTaking(left.get(), right.get());
    SetBoolean(result, test(left.get(), right.get()) != 0);
    return next;
}

// The truth of the evaluated L decides alone when it equals `decides`.
Code ApplyShortCircuit(Code record, ValueCell* result, bool decides) {
    const Code end = record + RecordAs<ShortCircuitRecord>(record)->end;
    {
        ScopedValue left;
        const Code right = EvaluateRecord(record + 8, left.get());
        if ((IsTrue(left.get()) != 0) == decides) {
            SetBoolean(result, decides);
            return end;
        }
        ScopedValue value;
        EvaluateRecord(right, value.get());
        SetBoolean(result, IsTrue(value.get()) != 0);
    }
    return end;
}

}  // namespace

namespace {

// The operands of an operator whose own work runs no code once its operands are plain values
// (arithmetic, concatenation, the bit operators and the comparisons); 0 for any other record.
uint32_t PlainOperandCount(uint32_t kind) {
    if (kind >= kExUnaryPlus && kind <= kExBitNot) return 1;
    if ((kind >= kExPower && kind <= kExConcatenate) || (kind >= kExBitAnd && kind <= kExBitXor) ||
        (kind >= kExEqual && kind <= kExGreater))
        return 2;
    return 0;
}

}  // namespace

Code AfterPlainExpression(Code next) {
    for (uint32_t pending = 1; pending; --pending) {
        const uint32_t kind = RecordWord(next, 0) & 0xFF;
        if (const uint32_t operands = PlainOperandCount(kind)) {
            pending += operands;
        } else if (kind != kExLiteral) {
            const ValueCell* cell = ReadRecordCell(next);
            if (!cell || (cell->tag & kValueRunsCode) || cell->type() > kTypeBinary) return nullptr;
        }
        next += InstructionSize(kind);
    }
    return next;
}

// A read or a literal copies a value and runs nothing; nor does an operator over plain values
// (an index such as I - 1 or P & I): the held value stays borrowed across them, where a copy
// of a container at every such element read made a loop over it quadratic.
void HoldOperandAcross(ValueCell* held, Code next, uint32_t count) {
    if (!IsSharedPointerPayload(held->tag)) return;
    for (; count; --count) {
        const uint32_t kind = RecordWord(next, 0) & 0xFF;
        if ((kind >= kExParameter && kind <= kExModuleVariableTypedRef) || kind == kExLiteral || kind == kExListConstant) {
            next += InstructionSize(kind);
            continue;
        }
        next = PlainOperandCount(kind) ? AfterPlainExpression(next) : nullptr;
        if (!next) {
            HoldOwnPayload(held);
            return;
        }
    }
}

void HoldOwnPayload(ValueCell* held) {
    if (!IsSharedPointerPayload(held->tag)) return;
    const uint32_t type = held->type();
    if (type == kTypeObject || type == kTypeNamedObject) {
        // An object is kept by a reference of its own: a named object's copy would run its
        // duplicator, and the operand stands for the object it was read as.
        held->v.object->AddRef();
        held->tag |= kFlagOwned;
        return;
    }
    if (type == kTypeStructure) {
        // A structure is counted as well; a reference keeps the one a member store writes to.
        held->v.structure->AddRef();
        held->tag |= kFlagOwned;
        return;
    }
    DuplicateValuePayload(held);
}

Code EvalUnaryPlus(Code r, ValueCell* out) { return ApplyUnary(r, out, UnaryPlus); }
Code EvalNegate(Code r, ValueCell* out) { return ApplyUnary(r, out, NegateValue); }
Code EvalNot(Code r, ValueCell* out) { return ApplyUnary(r, out, NotValue); }
Code EvalBitNot(Code r, ValueCell* out) { return ApplyUnary(r, out, BitNotValue); }

Code EvalPower(Code r, ValueCell* out) { return ApplyBinary(r, out, PowerValues); }
Code EvalMultiply(Code r, ValueCell* out) { return ApplyBinary(r, out, OperatorTables::Multiply); }
Code EvalDivide(Code r, ValueCell* out) { return ApplyBinary(r, out, OperatorTables::Divide); }
Code EvalModulo(Code r, ValueCell* out) { return ApplyBinary(r, out, ModuloValues); }
Code EvalIntegerDivide(Code r, ValueCell* out) { return ApplyBinary(r, out, IntegerDivide); }
Code EvalAdd(Code r, ValueCell* out) { return ApplyBinary(r, out, OperatorTables::Add); }
Code EvalSubtract(Code r, ValueCell* out) { return ApplyBinary(r, out, OperatorTables::Subtract); }
Code EvalConcatenate(Code r, ValueCell* out) { return ApplyBinary(r, out, ConcatenateValues); }
Code EvalBitAnd(Code r, ValueCell* out) { return ApplyBinary(r, out, AndValues); }
Code EvalBitOr(Code r, ValueCell* out) { return ApplyBinary(r, out, OrValues); }
Code EvalBitXor(Code r, ValueCell* out) { return ApplyBinary(r, out, XorValues); }
Code EvalIs(Code r, ValueCell* out) { return ApplyTest(r, out, IsSameObject); }
Code EvalIn(Code r, ValueCell* out) { return ApplyTest(r, out, IsValueInResolved); }

Code EvalAnd(Code r, ValueCell* out) { return ApplyShortCircuit(r, out, false); }
Code EvalOr(Code r, ValueCell* out) { return ApplyShortCircuit(r, out, true); }

Code EvalEqual(Code r, ValueCell* out) { return ApplyCompare(r, out, [](int32_t c) { return c == 0; }); }
Code EvalNotEqual(Code r, ValueCell* out) { return ApplyCompare(r, out, [](int32_t c) { return c != 0; }); }
Code EvalLess(Code r, ValueCell* out) { return ApplyCompare(r, out, [](int32_t c) { return c < 0; }); }
Code EvalLessEqual(Code r, ValueCell* out) { return ApplyCompare(r, out, [](int32_t c) { return c <= 0; }); }
Code EvalGreaterEqual(Code r, ValueCell* out) { return ApplyCompare(r, out, [](int32_t c) { return c >= 0; }); }
Code EvalGreater(Code r, ValueCell* out) { return ApplyCompare(r, out, [](int32_t c) { return c > 0; }); }
