// The actions of the statement grammar: each statement's node, the nesting bits of block
// statements, EXIT and CONTINUE targets, WITH aliases and the checks each statement makes.
// Each answers 0 (done), 1 (an error was recorded, recovery goes on) or 2 (give up).
#pragma once

#include <cstdint>

#include "compiler/parse_tree.h"

// Lists of statements (and of anything else kept in source order).
int ActFirstInList(TokenValue* result, TokenValue* item);
int ActNextInList(TokenValue* result, TokenValue* list, TokenValue* item);

int ActStop(TokenValue* result);
int ActResume(TokenValue* result);

// Assignments and call statements. The prefix value carries its token (0 when none).
int ActAssignTail(TokenValue* result, TokenValue* moreTargets, TokenValue* value);
int ActAssignment(TokenValue* result, TokenValue* prefix, TokenValue* target, TokenValue* tail);
int ActParenthesizedTarget(TokenValue* result, TokenValue* expression, TokenValue* postfixes);

// Block nesting: the opening action keeps the bit's previous value in the value, the closing
// action clears the bit only when it was clear before.
int ActNestingOn(TokenValue* value, uint32_t bit);
void ActNestingOff(const TokenValue* value, uint32_t bit);

int ActIf(TokenValue* result, TokenValue* ifWord, TokenValue* condition, TokenValue* body, TokenValue* elseIfs,
          TokenValue* elsePart);
int ActElseIf(TokenValue* result, TokenValue* word, TokenValue* condition, TokenValue* body);
int ActNextElseIf(TokenValue* result, TokenValue* chain, TokenValue* part);

// Loops. LoopVariable forms: '%' local, '$' global, 0 a plain name.
int ActLoopVariable(TokenValue* result, TokenValue* name, int32_t form);
int ActFor(TokenValue* result, TokenValue* forWord, TokenValue* variable, TokenValue* start, TokenValue* end,
           TokenValue* step, TokenValue* body);
int ActForEach(TokenValue* result, TokenValue* word, TokenValue* variable, TokenValue* collection, TokenValue* body);
// A DO condition: sense 1 WHILE, 0 UNTIL.
int ActDoCondition(TokenValue* result, TokenValue* expression, uint32_t sense);
int ActDo(TokenValue* result, TokenValue* doWord, TokenValue* head, TokenValue* body, TokenValue* tail);
int ActScan(TokenValue* result, TokenValue* word, TokenValue* expression, TokenValue* body);

// WITH: the opening action (W1) and the statement (W2). The alias value is empty or a name.
int ActWithOpen(TokenValue* with, TokenValue* alias);
int ActWith(TokenValue* result, TokenValue* with, TokenValue* object, TokenValue* alias, TokenValue* body,
            TokenValue* end);

// SELECT CASE.
int ActSelect(TokenValue* result, TokenValue* word, TokenValue* selector, TokenValue* clauses, TokenValue* caseElse);
int ActCaseClause(TokenValue* result, TokenValue* word, TokenValue* items, TokenValue* body);
int ActCaseElse(TokenValue* result, TokenValue* word, TokenValue* body);
// CASE items: form 0 value, 1 IS with an operator token, 2 range.
int ActCaseItem(TokenValue* result, uint32_t form, int32_t operatorToken, TokenValue* low, TokenValue* high);

// TRY ... EXCEPTION ... END.
int ActExceptionPart(TokenValue* result, TokenValue* word, TokenValue* cases, TokenValue* caseElse);
int ActExceptionCase(TokenValue* result, TokenValue* word, TokenValue* values, TokenValue* body);
int ActExceptionValue(TokenValue* value);  // a constant to a text constant
int ActTry(TokenValue* result, TokenValue* word, TokenValue* body, TokenValue* exception, TokenValue* end);

// EXIT, CONTINUE, RAISE, RESIZE.
uint32_t ExitTarget(int32_t keyword, uint32_t offset);  // 0 after recording the error
int ActExit(TokenValue* result, TokenValue* word, TokenValue* what);
int ActContinue(TokenValue* result, TokenValue* word, TokenValue* what);
int ActRaise(TokenValue* result, TokenValue* word, TokenValue* expression);
int ActResizeTarget(TokenValue* result, TokenValue* name, int32_t form);
int ActResizeBound(TokenValue* result, TokenValue* lower, TokenValue* upper);  // lower may be null
int ActResizeItem(TokenValue* result, TokenValue* target, TokenValue* bounds);
int ActResize(TokenValue* result, TokenValue* word, TokenValue* items);
