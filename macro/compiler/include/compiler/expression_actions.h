// The actions of the expression grammar: literals, names resolved to constants, variables or
// procedures, object references, member and argument chains, operators (folded when their
// operands are constants), conversions, list and point literals, cell references and FEXP.
// Each answers 0 (done), 1 (an error was recorded, recovery goes on) or 2 (give up).
#pragma once

#include <cstdint>

#include "compiler/parse_tree.h"

// Literals.
int ActNilConstant(TokenValue* result);
int ActNumberConstant(TokenValue* result, TokenValue* number);  // integer(4), decimal or real(8)
int ActStringConstant(TokenValue* result, TokenValue* string);
int ActDateLikeConstant(TokenValue* result, TokenValue* literal);  // by the token 261 to 264
int ActBooleanConstant(TokenValue* result, bool value);

// Operators.
int ActBinaryOperator(TokenValue* result, TokenValue* left, int32_t token, TokenValue* right);
int ActUnaryOperator(TokenValue* result, int32_t token, TokenValue* operand);
int ActPercent(TokenValue* result, TokenValue* operand);
int ActConversion(TokenValue* result, TokenValue* operand, TokenValue* type);
int ActConstantExpression(TokenValue* value);  // row 132 unless constant

// FEXP and partial comparisons.
int ActFexpSubject(TokenValue* fexp, TokenValue* subject);                   // after the first argument
int ActFexpResult(TokenValue* result, TokenValue* fexp, TokenValue* value);  // after the second
int ActPartialComparison(TokenValue* result, int32_t token, TokenValue* operand);

// Names and primaries.
int MakeVariableReference(TokenValue* result, CountedText* name, uint32_t flags, uint32_t role,
                          ParseNode* declaration);
// The same for the text taken from a scanned name token, with the comparison form it carries.
int MakeScannedVariableReference(TokenValue* result, const TokenValue* name, CountedText* text, uint32_t flags,
                                 uint32_t role);
int MakeVariableSlot(TokenValue* result, CountedText* name, uint32_t flags, uint32_t role, ParseNode* declaration);
int MakeProcedureReference(TokenValue* result, CountedText* name);  // null name: DEFAULT
int ActPrefixedVariable(TokenValue* result, TokenValue* name, bool global);  // "%" or "$" name
int ActOwnFunctionName(TokenValue* result, TokenValue* token);
int ActObjectName(TokenValue* result, TokenValue* token);
int ActAtReference(TokenValue* result, TokenValue* path);
int ActWithAlias(TokenValue* result, TokenValue* token);
int ActSelfOrNothing(TokenValue* result, bool self);
int ActPlainName(TokenValue* result, TokenValue* name);
int ActDefault(TokenValue* result);
int ActBuiltinName(TokenValue* result, const wchar_t* name);  // "If", "Binary", "Compare"
int ActBracketItem(TokenValue* result, TokenValue* name);
int ActWithMember(TokenValue* result, TokenValue* dots, TokenValue* name);
int ActWithComputedMember(TokenValue* result, TokenValue* dots, TokenValue* expression);
// An "@" path's names after the first gather as written, U+001C between them, in one text that
// grows in place; joining the first name to them gives the whole path its comparison form.
int AppendAtPathName(TokenValue* path, TokenValue* name);
int JoinAtPathNames(TokenValue* first, TokenValue* second);

// Postfix chains.
int ResolvePostfixChain(TokenValue* result, TokenValue* primary, TokenValue* postfixes);
int ActAppendPostfix(TokenValue* list, TokenValue* postfix);
int ActArgumentsPostfix(TokenValue* result, TokenValue* arguments);
int ActMemberPostfix(TokenValue* result, TokenValue* name);
int ActComputedMemberPostfix(TokenValue* result, TokenValue* dot, TokenValue* expression);

// Arguments and lists.
int ActFirstPositional(TokenValue* result, TokenValue* argument);
int ActNextPositional(TokenValue* result, TokenValue* list, TokenValue* argument);
int ActNamedArguments(TokenValue* result, TokenValue* list);
int ActNamedElement(TokenValue* result, TokenValue* dot, TokenValue* key, TokenValue* value);
int ActElementKeyName(TokenValue* key);      // a name or a string as the key
int ActElementKeyConstant(TokenValue* key);  // "(" constant ")"
int ActFirstNamed(TokenValue* result, TokenValue* element);
int ActNextNamed(TokenValue* result, TokenValue* list, TokenValue* element);
int ActListElementValue(TokenValue* result, TokenValue* expression);
int ActFirstListElement(TokenValue* result, TokenValue* element);
int ActNextListElement(TokenValue* result, TokenValue* list, TokenValue* element);
int ActListLiteral(TokenValue* result, TokenValue* brace, TokenValue* elements);

// Points and cell references.
enum : uint32_t {
    kPointAt = 0x1,
    kPointPolar = 0x2,
    kPointThird = 0x4,
};
int ActPoint(TokenValue* result, TokenValue* mark, uint32_t flags, TokenValue* first, TokenValue* second,
             TokenValue* third);
int ActCellReference(TokenValue* result, TokenValue* cell);
int ActSheetName(TokenValue* result, TokenValue* sheet, TokenValue* lastSheet);  // last may be null
int ActBookSheet(TokenValue* result, TokenValue* book, TokenValue* sheetRange);  // either may be null
int ActSheetCell(TokenValue* result, TokenValue* prefix, TokenValue* cell);
int ActSheetDefinedName(TokenValue* result, TokenValue* prefix, TokenValue* name);
