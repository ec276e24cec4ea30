// The operators of the macro language on value cells. Comparison, "+", "-", "*" and "/" go
// through five constant tables of 32 x 32 handlers indexed by the operand types (right type
// major, left type minor); a handler that converts its operands dispatches again through the
// same table. Arithmetic leaves the result in the left cell; a compare handler answers a value
// whose sign gives the order. Pairs no handler supports raise row 67.
//
//   OperatorTables::Add(left, right);                 // left := left + right
//   if (OperatorTables::Compare(left, right) < 0) ...
#pragma once

#include <cstdint>

#include "runtime/value.h"

using ArithmeticHandler = void (*)(ValueCell* left, ValueCell* right);
using CompareHandler = int32_t (*)(ValueCell* left, ValueCell* right);

constexpr uint32_t kOperatorTableSize = 1024;
inline uint32_t OperatorIndex(const ValueCell* left, const ValueCell* right) {
    return (((right->tag & kTagTypeMask) << 5) | (left->tag & kTagTypeMask)) & 0x3FF;
}

// The five tables, one after the other: compare, add, subtract, multiply, divide.
struct OperatorTableSet {
    CompareHandler compare[kOperatorTableSize];
    ArithmeticHandler add[kOperatorTableSize];
    ArithmeticHandler subtract[kOperatorTableSize];
    ArithmeticHandler multiply[kOperatorTableSize];
    ArithmeticHandler divide[kOperatorTableSize];
};
static_assert(sizeof(OperatorTableSet) == 5 * 4096);
extern const OperatorTableSet g_operatorTables;

// Dispatch through the tables.
namespace OperatorTables {
inline int32_t Compare(ValueCell* l, ValueCell* r) { return g_operatorTables.compare[OperatorIndex(l, r)](l, r); }
inline void Add(ValueCell* l, ValueCell* r) { g_operatorTables.add[OperatorIndex(l, r)](l, r); }
inline void Subtract(ValueCell* l, ValueCell* r) { g_operatorTables.subtract[OperatorIndex(l, r)](l, r); }
inline void Multiply(ValueCell* l, ValueCell* r) { g_operatorTables.multiply[OperatorIndex(l, r)](l, r); }
inline void Divide(ValueCell* l, ValueCell* r) { g_operatorTables.divide[OperatorIndex(l, r)](l, r); }
}  // namespace OperatorTables

// The resolve-both entries of the tables (two resolvable operands).
void AddValues(ValueCell* left, ValueCell* right);
void SubtractValues(ValueCell* left, ValueCell* right);
void MultiplyValues(ValueCell* left, ValueCell* right);
void DivideValues(ValueCell* left, ValueCell* right);
int32_t CompareValues(ValueCell* left, ValueCell* right);
// Comparisons on resolved copies of the left, the right or both operands; the caller's cells
// are untouched.
int32_t CompareResolvedLeft(const ValueCell* left, ValueCell* right);
int32_t CompareResolvedRight(ValueCell* left, const ValueCell* right);
int32_t CompareResolvedBoth(const ValueCell* left, const ValueCell* right);

// Integer division ("\") and remainder ("Mod") of any two values, result in the left cell.
void IntegerDivide(ValueCell* left, ValueCell* right);
void ModuloValues(ValueCell* left, ValueCell* right);

// Unary operators, in place.
void NegateValue(ValueCell* cell);
void NegateNumber(ValueCell* cell);  // the negation of a normalised number
void NotValue(ValueCell* cell);      // boolean: the inverse of the truth
void BitNotValue(ValueCell* cell);   // integer(4) complement
// Bitwise operators on the operands as integer(4), result integer(4) in the left cell.
void AndValues(ValueCell* left, ValueCell* right);
void OrValues(ValueCell* left, ValueCell* right);
void XorValues(ValueCell* left, ValueCell* right);
// Power: real(8) left ^ right.
void PowerValues(ValueCell* left, ValueCell* right);

// Concatenation ("&"): a string, or a binary when either operand is binary.
void ConcatenateValues(ValueCell* left, ValueCell* right);
void ConcatenateTexts(ValueCell* left, ValueCell* right);
void ConcatenateBinaries(ValueCell* left, ValueCell* right);
void ConcatenateBothResolved(ValueCell* left, ValueCell* right);
void ConcatenateLeftResolved(ValueCell* left, ValueCell* right);
void ConcatenateRightResolved(ValueCell* left, ValueCell* right);

// Object identity (IS): 1 or 0; the cells change only by their resolution.
int32_t SameObject(const ValueCell* left, const ValueCell* right);
int32_t IsSameObject(ValueCell* left, ValueCell* right);
int32_t IsSameObjectResolved(ValueCell* left, ValueCell* right);  // both resolved first
int32_t IsSameObjectLeftResolved(ValueCell* left, ValueCell* right);
int32_t IsSameObjectRightResolved(ValueCell* left, ValueCell* right);

// Membership (IN): 1 or 0. IsValueIn does no resolution of its own.
int32_t IsValueIn(const ValueCell* value, const ValueCell* collection);
int32_t IsValueInResolved(ValueCell* left, ValueCell* right);
int32_t IsValueInLeftResolved(ValueCell* left, ValueCell* right);
int32_t IsValueInRightResolved(ValueCell* left, ValueCell* right);
int32_t IsValueInBothResolved(ValueCell* left, ValueCell* right);
int32_t IsObjectInList(const ValueCell* object, const AssocArrayPayload* list);
int32_t IsValueInList(const ValueCell* value, const AssocArrayPayload* list);
int32_t IsObjectInArray(const ValueCell* object, const ArrayPayload* array);
int32_t IsValueInArray(const ValueCell* value, const ArrayPayload* array);

// The forms of constant folding: the result cell receives a non-owning copy of the left
// operand, then the operation with the right; both operands stay as they are (the bitwise and
// power forms write their result directly).
void FoldSubtract(ValueCell* result, const ValueCell* left, ValueCell* right);
void FoldMultiply(ValueCell* result, const ValueCell* left, ValueCell* right);
void FoldDivide(ValueCell* result, const ValueCell* left, ValueCell* right);
void FoldIntegerDivide(ValueCell* result, const ValueCell* left, ValueCell* right);
void FoldModulo(ValueCell* result, const ValueCell* left, ValueCell* right);
void FoldConcatenate(ValueCell* result, const ValueCell* left, ValueCell* right);
void FoldAnd(ValueCell* result, const ValueCell* left, const ValueCell* right);
void FoldOr(ValueCell* result, const ValueCell* left, const ValueCell* right);
void FoldXor(ValueCell* result, const ValueCell* left, const ValueCell* right);
void FoldPower(ValueCell* result, const ValueCell* left, const ValueCell* right);
// Addition folds through CopyAndAddValues (runtime/com_values.h).
// 1 or 0: the truth of both operands, or of either; the second is not looked at when the first
// decides.
int32_t LogicalAndValues(const ValueCell* left, const ValueCell* right);
int32_t LogicalOrValues(const ValueCell* left, const ValueCell* right);
