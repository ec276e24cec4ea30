// The actions of the statement grammar.
#include "compiler/statement_actions.h"

#include "action_support.h"
#include "compiler/constant_folding.h"
#include "compiler/expression_actions.h"
#include "compiler/scanner.h"
#include "compiler/symbol_lookups.h"
#include "runtime/error.h"

namespace {

// A null node means that its allocation failed. It becomes kActionAbandon here, so callers can
// pass what NewNode or NewConstantNode returns without testing it first.
int Result(TokenValue* result, ParseNode* node) {
    if (!node) return kActionAbandon;
    SetNodeValue(result, node);
    return kActionDone;
}

int32_t TokenOf(const TokenValue* value) { return value->literalKind() == kLiteralEmpty ? 0 : value->token; }

// The range test relies on the order of the expression kinds: a kind placed between
// kExprProcedureRef and kExprComputedMember counts as a call, which ActAssignment then accepts as
// a statement of its own.
bool IsCallExpression(const ParseNode* node) {
    return node && node->kind == kNodeExpression && node->expr.exprKind >= kExprProcedureRef &&
           node->expr.exprKind <= kExprComputedMember;
}

// The procedure kind that an EXIT of a procedure keyword needs.
int32_t ProcedureKindOfKeyword(int32_t keyword) {
    // The numbers match procedureKind in the procedure node, and ExitTarget also adds them to its
    // first procedure target and its first error row. METHOD is 2, so its target is 5 + 2 = 7 and
    // its error row 162 + 2 = 164.
    switch (keyword) {
    case kTokFunction: return 0;
    case kTokSub: return 1;
    case kTokMethod: return 2;
    case kTokEvent: return 3;
    default: return -1;
    }
}

}  // namespace

int ActFirstInList(TokenValue* result, TokenValue* item) {
    *result = *item;
    return kActionDone;
}

int ActNextInList(TokenValue* result, TokenValue* list, TokenValue* item) {
    JoinNodeLists(list, item);
    *result = *list;
    return kActionDone;
}

int ActStop(TokenValue* result) { return Result(result, NewNode(kNodeStop, result->offset)); }

int ActResume(TokenValue* result) {
    if (!(g_parseContext->scanFlags & kScanInException)) return ActionError(167, result->offset);
    return Result(result, NewNode(kNodeResume, result->offset));
}

// Builds the assignment node before its first target is known, so it stores just the further
// targets. ActAssignment later puts the first one in front and fills in the mode and the final
// offset; the offset of the value is temporary.
int ActAssignTail(TokenValue* result, TokenValue* moreTargets, TokenValue* value) {
    ParseNode* node = NewNode(kNodeAssignment, value->offset);
    if (!node) return kActionAbandon;
    node->assign.targets = moreTargets ? NodeOf(moreTargets) : nullptr;
    node->assign.value = NodeOf(value);
    return Result(result, node);
}

int ActAssignment(TokenValue* result, TokenValue* prefix, TokenValue* target, TokenValue* tail) {
    const int32_t word = TokenOf(prefix);
    const uint32_t offset = word ? prefix->offset : target->offset;
    ParseNode* first = NodeOf(target);
    ParseNode* assignment = NodeOf(tail);
    // The tail decides the kind of statement: with a node it is an assignment, without one the
    // target itself has to be a call.
    if (assignment) {
        if (word == kTokCall) return ActionError(125, offset);
        assignment->assign.mode = word == kTokLet ? 1 : word == kTokSet ? 2 : 0;
        ParseNode* others = assignment->assign.targets;
        // The first target is cut loose from old links before it heads a new list. With first
        // target a and further targets b and c, the list is emptied, then a is appended, then the
        // chain b, c, which leaves a, b, c in source order.
        first->next = nullptr;
        first->tail = nullptr;
        assignment->assign.targets = nullptr;
        AppendToList(&assignment->assign.targets, first);
        AppendToList(&assignment->assign.targets, others);
        assignment->offset = offset;
        *result = *target;
        result->offset = offset;
        return Result(result, assignment);
    }
    if (word && word != kTokCall) return ActionError(124, offset);
    if (!IsCallExpression(first)) return ActionError(127, offset);
    ParseNode* call = NewNode(kNodeCall, offset);
    if (!call) return kActionAbandon;
    call->callStatement.call = first;
    *result = *target;
    result->offset = offset;
    return Result(result, call);
}

int ActParenthesizedTarget(TokenValue* result, TokenValue* expression, TokenValue* postfixes) {
    return ResolvePostfixChain(result, expression, postfixes);
}

// Saves the previous state of the bit in aux, then sets it. With one FOR inside another, the outer
// word saves 0 and the inner one the bit itself; ActNestingOff then leaves the bit on after the
// inner loop and clears it after the outer. The same token value has to reach both calls with aux
// untouched.
int ActNestingOn(TokenValue* value, uint32_t bit) {
    value->aux = g_parseContext->scanFlags & bit;
    g_parseContext->scanFlags |= bit;
    return kActionDone;
}

void ActNestingOff(const TokenValue* value, uint32_t bit) {
    if (!(value->aux & bit)) g_parseContext->scanFlags &= ~bit;
}

int ActIf(TokenValue* result, TokenValue* ifWord, TokenValue* condition, TokenValue* body, TokenValue* elseIfs,
          TokenValue* elsePart) {
    ParseNode* node = NewNode(kNodeIf, ifWord->offset);
    if (!node) return kActionAbandon;
    node->ifBlock.condition = NodeOf(condition);
    node->ifBlock.thenBody = NodeOf(body);
    ParseNode* last = node;
    // The ELSE body hangs on the last arm, not on the IF. For IF a, ELSEIF b, ELSEIF c, ELSE the
    // links run from a to b to c, and c gets the ELSE body. The last part is read from the chain's
    // tail before that field is cleared.
    if (ParseNode* chain = NodeOf(elseIfs)) {
        node->ifBlock.elsePart = chain;
        last = chain->tail ? chain->tail : chain;
        chain->tail = nullptr;
    }
    last->ifBlock.elsePart = NodeOf(elsePart);
    *result = *ifWord;
    return Result(result, node);
}

int ActElseIf(TokenValue* result, TokenValue* word, TokenValue* condition, TokenValue* body) {
    ParseNode* node = NewNode(kNodeIf, word->offset);
    if (!node) return kActionAbandon;
    node->ifBlock.condition = NodeOf(condition);
    node->ifBlock.thenBody = NodeOf(body);
    *result = *word;
    return Result(result, node);
}

int ActNextElseIf(TokenValue* result, TokenValue* chain, TokenValue* part) {
    ParseNode* head = NodeOf(chain);
    if (!head) {
        *result = *part;
        return kActionDone;
    }
    // The chain's first node holds its last in `tail` until the IF takes the chain: a long
    // chain is not walked again for each part.
    if (ParseNode* next = NodeOf(part)) {
        // A chain of one part has no tail yet, so its head is also its last part. Adding c to b
        // sets b's elsePart and tail to c; adding d then goes through that tail, sets c's elsePart
        // to d and moves b's tail to d.
        ParseNode* last = head->tail ? head->tail : head;
        last->ifBlock.elsePart = next;
        head->tail = next;
    }
    *result = *chain;
    return kActionDone;
}

// The form picks the roles the name may have: '%' local or parameter, '$' global, and any other
// form all three.
int ActLoopVariable(TokenValue* result, TokenValue* name, int32_t form) {
    CountedText* text = TakeTextBlock(name);
    if (!text) return kActionAbandon;
    result->offset = name->offset;
    if (form == '%') return MakeScannedVariableReference(result, name, text, kRoleLocal | kRoleParameter, kRoleLocal);
    if (form == '$') return MakeScannedVariableReference(result, name, text, kRoleGlobal, kRoleGlobal);
    return MakeScannedVariableReference(result, name, text, kRoleLocal | kRoleParameter | kRoleGlobal, kRoleLocal);
}

int ActFor(TokenValue* result, TokenValue* forWord, TokenValue* variable, TokenValue* start, TokenValue* end,
           TokenValue* step, TokenValue* body) {
    // The bit is restored before the node is allocated, so the early return on a failed allocation
    // leaves the flags as they were before the loop.
    ActNestingOff(forWord, kScanInFor);
    ParseNode* node = NewNode(kNodeFor, forWord->offset);
    if (!node) return kActionAbandon;
    node->forLoop.variable = NodeOf(variable);
    node->forLoop.start = NodeOf(start);
    node->forLoop.end = NodeOf(end);
    node->forLoop.step = step ? NodeOf(step) : nullptr;
    node->forLoop.body = NodeOf(body);
    *result = *forWord;
    return Result(result, node);
}

int ActForEach(TokenValue* result, TokenValue* word, TokenValue* variable, TokenValue* collection, TokenValue* body) {
    ActNestingOff(word, kScanInForEach);
    ParseNode* node = NewNode(kNodeForEach, word->offset);
    if (!node) return kActionAbandon;
    node->forEach.variable = NodeOf(variable);
    node->forEach.collection = NodeOf(collection);
    node->forEach.body = NodeOf(body);
    *result = *word;
    return Result(result, node);
}

int ActDoCondition(TokenValue* result, TokenValue* expression, uint32_t sense) {
    *result = *expression;
    // The low byte of the kind word is kept and the flags go above it: 0x200 for a condition,
    // 0x100 for WHILE. A kind of 5 becomes 0x305 for WHILE and 0x205 for UNTIL. ActDo reads the
    // 0x100 bit.
    result->kindWord = (result->kindWord & 0xFF) | (sense ? 0x100u : 0u) | 0x200u;
    return kActionDone;
}

int ActDo(TokenValue* result, TokenValue* doWord, TokenValue* head, TokenValue* body, TokenValue* tail) {
    ActNestingOff(doWord, kScanInDo);
    ParseNode* before = NodeOf(head);
    ParseNode* after = NodeOf(tail);
    if (before && after) return ActionError(137, doWord->offset);
    ParseNode* node = NewNode(kNodeDo, doWord->offset);
    if (!node) return kActionAbandon;
    node->doLoop.before = before;
    node->doLoop.after = after;
    node->doLoop.body = NodeOf(body);
    // The sense comes from whichever end holds the condition. A loop without one stores 0, and
    // GenerateDo does not look at the sense then.
    const TokenValue* condition = before ? head : after ? tail : nullptr;
    node->doLoop.sense = (condition && (condition->kindWord & 0x100)) ? 1 : 0;
    *result = *doWord;
    return Result(result, node);
}

int ActScan(TokenValue* result, TokenValue* word, TokenValue* expression, TokenValue* body) {
    ActNestingOff(word, kScanInScan);
    ParseNode* node = NewNode(kNodeScan, word->offset);
    if (!node) return kActionAbandon;
    node->scan.expression = NodeOf(expression);
    node->scan.body = NodeOf(body);
    *result = *word;
    return Result(result, node);
}

int ActWithOpen(TokenValue* with, TokenValue* alias) {
    // The depth counts open WITH blocks. ActWith takes it down again and uses it, not the saved
    // aux bit, to tell when kScanWithAliases may go.
    ++g_parseContext->withDepth;
    ActNestingOn(with, kScanWithAliases);
    // Bit 0x100 tells ActWith whether there is an alias to pop. It is cleared first and set after
    // a successful push, so that a WITH without an alias does not pop the name of an enclosing
    // one.
    with->kindWord &= ~0x100u;
    if (alias && alias->literalKind() == kLiteralText && alias->payload.block) {
        CountedText* name = TakeTextBlock(alias);
        if (!name) return kActionAbandon;
        if (!PushWithName(name)) return kActionError;
        with->kindWord |= 0x100;  // an alias to drop at the end
    }
    return kActionDone;
}

int ActWith(TokenValue* result, TokenValue* with, TokenValue* object, TokenValue* /*alias*/, TokenValue* body,
            TokenValue* end) {
    if (with->kindWord & 0x100) PopWithName();
    if (g_parseContext->withDepth) --g_parseContext->withDepth;
    if (g_parseContext->withDepth == 0) g_parseContext->scanFlags &= ~kScanWithAliases;
    ParseNode* node = NewNode(kNodeWith, with->offset);
    if (!node) return kActionAbandon;
    node->with.object = NodeOf(object);
    node->with.body = NodeOf(body);
    node->with.endOffset = end ? end->offset : 0;
    *result = *with;
    return Result(result, node);
}

int ActSelect(TokenValue* result, TokenValue* word, TokenValue* selector, TokenValue* clauses, TokenValue* caseElse) {
    ParseNode* node = NewNode(kNodeSelect, word->offset);
    if (!node) return kActionAbandon;
    node->select.selector = NodeOf(selector);
    node->select.clauses = NodeOf(clauses);
    // CASE ELSE goes last in the clause list, because GenerateSelect stops at the first clause
    // without items.
    AppendToList(&node->select.clauses, NodeOf(caseElse));
    *result = *word;
    return Result(result, node);
}

// Null items mark the CASE ELSE clause, which ActCaseElse builds through this same method.
int ActCaseClause(TokenValue* result, TokenValue* word, TokenValue* items, TokenValue* body) {
    ParseNode* node = NewNode(kNodeCaseClause, word->offset);
    if (!node) return kActionAbandon;
    node->caseClause.items = items ? NodeOf(items) : nullptr;
    node->caseClause.body = NodeOf(body);
    *result = *word;
    return Result(result, node);
}

int ActCaseElse(TokenValue* result, TokenValue* word, TokenValue* body) {
    return ActCaseClause(result, word, nullptr, body);
}

int ActCaseItem(TokenValue* result, uint32_t form, int32_t operatorToken, TokenValue* low, TokenValue* high) {
    ParseNode* node = NewNode(kNodeCaseItem, low->offset);
    if (!node) return kActionAbandon;
    node->caseItem.form = form;
    // Form 1 is an IS item with an operator; the other forms store 0. Form 2 is a range, for which
    // GenerateCaseItem emits both low and high, and any other form compares for equality with low.
    node->caseItem.op = form == 1 ? BinaryOperatorCode(operatorToken) : 0;
    node->caseItem.low = NodeOf(low);
    node->caseItem.high = high ? NodeOf(high) : nullptr;
    return Result(result, node);
}

// Replaces the constant by its text in the same token value, so that GenerateExceptionClause finds
// text whatever type the constant had. The offset is read first because the value is overwritten.
int ActExceptionValue(TokenValue* value) {
    ParseNode* constant = NodeOf(value);
    CountedText* text = nullptr;
    const uint32_t offset = value->offset;
    if (TextFromConstantNode(constant, &text)) return kActionAbandon;
    ValueCell cell = {};
    cell.tag = kTagOwnedString;
    cell.v.text = text;
    return Result(value, NewConstantNode(&cell, offset));
}

int ActExceptionCase(TokenValue* result, TokenValue* word, TokenValue* values, TokenValue* body) {
    ParseNode* node = NewNode(kNodeExceptionCase, word->offset);
    if (!node) return kActionAbandon;
    node->exceptionCase.values = values ? NodeOf(values) : nullptr;
    node->exceptionCase.body = NodeOf(body);
    *result = *word;
    return Result(result, node);
}

// The ELSE case is appended behind the listed ones, and a part with no case at all is error 138.
// The scan bit is dropped before that test, so the error return leaves it restored too.
int ActExceptionPart(TokenValue* result, TokenValue* word, TokenValue* cases, TokenValue* caseElse) {
    ActNestingOff(word, kScanInException);
    ParseNode* list = NodeOf(cases);
    AppendToList(&list, NodeOf(caseElse));
    if (!list) return ActionError(138, word->offset);
    *result = *word;
    return Result(result, list);
}

int ActTry(TokenValue* result, TokenValue* word, TokenValue* body, TokenValue* exception, TokenValue* end) {
    ActNestingOff(word, kScanInTry);
    ParseNode* node = NewNode(kNodeTry, word->offset);
    if (!node) return kActionAbandon;
    node->tryBlock.body = NodeOf(body);
    node->tryBlock.cases = exception ? NodeOf(exception) : nullptr;
    node->tryBlock.exceptionOffset = (exception && NodeOf(exception)) ? exception->offset : 0;
    node->tryBlock.endOffset = end ? end->offset : 0;
    *result = *word;
    return Result(result, node);
}

// Returns the number of the construct to leave, or 0 after reporting the error itself, so callers
// return without another report. DO, FOR, FOREACH and SCAN give 1 to 4, the procedure kinds 5 to 8
// and TRY 9.
uint32_t ExitTarget(int32_t keyword, uint32_t offset) {
    struct Loop {
        int32_t keyword;
        uint32_t bit;
        uint32_t target;
        uint32_t row;
    };
    static const Loop kLoops[] = {
        {kTokDo, kScanInDo, 1, 157},         {kTokFor, kScanInFor, 2, 158}, {kTokForEach, kScanInForEach, 3, 159},
        {kTokScan, kScanInScan, 4, 160},     {kTokTry, kScanInTry, 9, 161},
    };
    for (const Loop& loop : kLoops) {
        if (loop.keyword != keyword) continue;
        // The bit says that a construct of this kind is open somewhere around, not that it is the
        // innermost: inside a DO within a FOR, EXIT FOR gives 2.
        if (g_parseContext->scanFlags & loop.bit) return loop.target;
        ReportParseErrorAt(loop.row, offset);
        return 0;
    }
    const int32_t kind = ProcedureKindOfKeyword(keyword);
    const ParseNode* procedure = g_parseContext->currentProcedure;
    const bool named = procedure && procedure != g_parseContext->mainProcedure && procedure->procedure.name.text;
    // A TEXT procedure is a function.
    const uint32_t procedureKind = procedure ? (procedure->procedure.procedureKind == 4 ? 0 : procedure->procedure.procedureKind) : 99;
    // The keyword must match the kind of the current procedure. In a SUB, kind 1, EXIT SUB gives
    // 6, while EXIT FUNCTION reports row 162 and gives 0. The value 99 for no procedure matches
    // none of the kinds.
    if (kind >= 0 && named && procedureKind == static_cast<uint32_t>(kind)) return 5 + static_cast<uint32_t>(kind);
    ReportParseErrorAt(162 + static_cast<uint32_t>(kind < 0 ? 0 : kind), offset);
    return 0;
}

int ActExit(TokenValue* result, TokenValue* word, TokenValue* what) {
    const uint32_t target = ExitTarget(what->token, word->offset);
    if (!target) return kActionError;
    ParseNode* node = NewNode(kNodeExit, word->offset);
    if (!node) return kActionAbandon;
    node->exit.target = target;
    *result = *word;
    return Result(result, node);
}

// CONTINUE shares the check and the target field with EXIT. GenerateStatement later adds 6 to tell
// the two apart: CONTINUE FOR stores 2 and ends as code 8.
int ActContinue(TokenValue* result, TokenValue* word, TokenValue* what) {
    const uint32_t target = ExitTarget(what->token, word->offset);
    if (!target) return kActionError;
    ParseNode* node = NewNode(kNodeContinue, word->offset);
    if (!node) return kActionAbandon;
    node->exit.target = target;
    *result = *word;
    return Result(result, node);
}

int ActRaise(TokenValue* result, TokenValue* word, TokenValue* expression) {
    ParseNode* node = NewNode(kNodeRaise, word->offset);
    if (!node) return kActionAbandon;
    node->raise.error = expression ? NodeOf(expression) : nullptr;
    *result = *word;
    const int answer = Result(result, node);
    // RAISE without an expression is accepted just inside an exception part.
    if (!node->raise.error && !(g_parseContext->scanFlags & kScanInException))
        return ActionError(175, word->offset);
    return answer;
}

int ActResizeTarget(TokenValue* result, TokenValue* name, int32_t form) {
    CountedText* text = TakeTextBlock(name);
    if (!text) return kActionAbandon;
    result->offset = name->offset;
    if (form == '%') return MakeVariableSlot(result, text, kRoleLocal | kRoleParameter, kRoleLocal, nullptr);
    if (form == '$') return MakeVariableSlot(result, text, kRoleGlobal, kRoleGlobal, nullptr);
    // A name without a prefix must already be a variable. A constant of that name rules the lookup
    // out, and both cases end in error 74.
    ParseNode* variable = FindConstant(text->units, true) ? nullptr
                                                          : FindVariable(text->units, kRoleLocal | kRoleParameter | kRoleGlobal);
    if (!variable) {
        // The text was taken from the token value and no slot has received it, so it is freed
        // here.
        FreeCountedText(text);
        return ActionError(74, name->offset);
    }
    return MakeVariableSlot(result, text, kRoleLocal | kRoleParameter | kRoleGlobal, kRoleLocal, variable);
}

int ActResizeBound(TokenValue* result, TokenValue* lower, TokenValue* upper) {
    ParseNode* node = NewNode(kNodeBounds, lower ? lower->offset : upper->offset);
    if (!node) return kActionAbandon;
    node->bounds.lower = lower ? NodeOf(lower) : nullptr;
    // The default lower bound is fixed while parsing and stored by value; the null lower tells
    // GenerateResize to use it.
    if (!lower) node->bounds.defaultLower = static_cast<uint32_t>(DefaultLowerBound());
    node->bounds.upper = NodeOf(upper);
    return Result(result, node);
}

int ActResizeItem(TokenValue* result, TokenValue* target, TokenValue* bounds) {
    if (const int answer = CheckDimensionCount(NodeOf(bounds), target->offset)) return answer;
    ParseNode* slot = NodeOf(target);
    slot->slot.bounds = NodeOf(bounds);
    *result = *target;
    return Result(result, slot);
}

int ActResize(TokenValue* result, TokenValue* word, TokenValue* items) {
    ParseNode* node = NewNode(kNodeResize, word->offset);
    if (!node) return kActionAbandon;
    node->resize.items = NodeOf(items);
    *result = *word;
    return Result(result, node);
}
