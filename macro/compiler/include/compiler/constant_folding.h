// Constant folding while the parser builds expressions, and the constant values that
// declarations need (bounds, type arguments, OPTION values, names given as constants).
// Operators fold through the runtime's own value operations, so a folded constant is exactly
// what the executor would compute.
#pragma once

#include <cstdint>

#include "compiler/parse_tree.h"

// Operator codes of expression kind 0.
enum OperatorCode : uint32_t {
    kOpNone = 0,
    kOpAdd = 1, kOpSubtract = 2, kOpMultiply = 3, kOpDivide = 4, kOpIntegerDivide = 5, kOpModulo = 6,
    kOpPower = 7, kOpConcatenate = 8, kOpIn = 9, kOpLike = 10, kOpMatch = 11,
    kOpGreater = 12, kOpGreaterEqual = 13, kOpLess = 14, kOpLessEqual = 15, kOpEqual = 16, kOpNotEqual = 17,
    kOpIs = 18, kOpAnd = 19, kOpOr = 20, kOpNot = 21, kOpNegate = 22, kOpUnaryPlus = 23,
    kOpAndB = 24, kOpOrB = 25, kOpXorB = 26, kOpNotB = 27, kOpRange = 29, kOpDoubleColon = 30,
};

uint32_t BinaryOperatorCode(int32_t token);
uint32_t UnaryOperatorCode(int32_t token);

// The folding routines: a binary one writes its result into a fresh (nil) result cell and leaves
// both operands unchanged; a unary one works on the operand's own cell. Null: never folded.
using BinaryFoldFunction = void (*)(ValueCell* result, const ValueCell* left, ValueCell* right);
using UnaryFoldFunction = void (*)(ValueCell* cell);
BinaryFoldFunction FoldConstantOperator(int32_t token);
UnaryFoldFunction UnaryFoldRoutine(int32_t token);

// result := left op right, folded when both are constants and folding is on; 0 or 2.
int FoldBinary(TokenValue* result, TokenValue* left, int32_t token, TokenValue* right);
// The same with an operator code instead of a token (the postfix "%").
int FoldBinaryCode(TokenValue* result, TokenValue* left, uint32_t code, TokenValue* right);
int FoldUnary(TokenValue* operand, int32_t token);

// Constant values for declarations.
int IntegerFromValue(TokenValue* value, int32_t* out);   // 0, 1 or 2
int IntegerFromNode(ParseNode* node, int32_t* out);      // 0 or 2; the node is freed
int TextFromConstantNode(ParseNode* node, CountedText** out);  // 0 or 2; the node is freed
// Coerces a constant node's value in place to the declared type; 0 or 2.
int ConvertConstantToType(ParseNode* node, const TypeDescriptor* type);
int CompareTypeDescriptors(const TypeDescriptor* a, const TypeDescriptor* b);

// A constant node holding the value (taken over); null after row 61.
ParseNode* NewConstantNode(ValueCell* value, uint32_t offset);

// The catalogue row of the script error being caught, with the error cleared.
uint32_t TakePendingErrorRow();
