// Small helpers shared by the grammar's action files: semantic values, new nodes, errors.
#pragma once

#include <cstdint>

#include "compiler/action_values.h"
#include "compiler/parse_tree.h"
#include "compiler/symbol_lookups.h"
#include "runtime/counted_text.h"

// Answers of actions and helpers.
enum : int {
    kActionDone = 0,
    kActionError = 1,    // an error was recorded: the parser recovers
    kActionAbandon = 2,  // give up at once
};


// Records the row with the construct's offset as the error offset; answers kActionError.
inline int ActionError(uint32_t row, uint32_t offset) {
    ReportParseErrorAt(row, offset);
    return kActionError;
}
// The same for failures after which the parse is abandoned (memory, folding).
inline int ActionAbandon(uint32_t row, uint32_t offset) {
    ReportParseErrorAt(row, offset);
    return kActionAbandon;
}

// An array's descriptor counts its dimensions in 16 bits: a longer list of bounds is too complex
// (row 123) rather than a shape cut short.
inline int CheckDimensionCount(const ParseNode* bounds, uint32_t offset) {
    uint32_t n = 0;
    for (; bounds; bounds = bounds->next)
        if (++n > 0xFFFF) return ActionError(123, offset);
    return kActionDone;
}

// A new node of the kind at the offset; null after row 61.
inline ParseNode* NewNode(uint32_t kind, uint32_t offset) {
    ParseNode* node = NewParseNode();
    if (node) {
        node->kind = kind;
        node->offset = offset;
    }
    return node;
}
inline ParseNode* NewExpressionNode(uint32_t exprKind, uint32_t offset) {
    ParseNode* node = NewNode(kNodeExpression, offset);
    if (node) node->expr.exprKind = exprKind;
    return node;
}

// Appends a node (or node list) to a list held by its first node.
inline void AppendToList(ParseNode** list, ParseNode* node) {
    if (!node) return;
    ParseNode* last = node->tail ? node->tail : node;
    if (!*list) {
        *list = node;
        node->tail = last;
        return;
    }
    ParseNode* oldTail = (*list)->tail ? (*list)->tail : *list;
    oldTail->next = node;
    if (node != last) node->tail = nullptr;
    (*list)->tail = last;
}
inline void PrependToList(ParseNode** list, ParseNode* node) {
    node->next = *list;
    node->tail = *list ? ((*list)->tail ? (*list)->tail : *list) : node;
    if (*list) (*list)->tail = nullptr;
    *list = node;
}

// Frees a node whose contents were moved elsewhere (a constant's cell is released first): as a
// placeholder it frees nothing it pointed to.
inline void DiscardNode(ParseNode* node) {
    if (!node) return;
    if (node->kind == kNodeExpression && node->expr.exprKind == kExprConstant) {
        ClearValue(&node->expr.constant.value);
        SetNil(&node->expr.constant.value);
    }
    node->kind = kNodePlaceholder;
    FreeParseTree(node, false);
}
// Frees a node with everything below it in the middle of a parse.
inline void DropTree(ParseNode* node) {
    if (!node) return;
    if (node->kind == kNodeExpression && node->expr.exprKind == kExprConstant && !node->next) DiscardNode(node);
    else FreeParseTree(node, true);
}

inline bool FoldingOn() { return g_parseContext && !(g_parseContext->scanFlags & kScanNoFolding); }
inline bool IsConstantNode(const ParseNode* node) {
    return node && node->kind == kNodeExpression && node->expr.exprKind == kExprConstant &&
           (node->expr.flags & kExprFlagConstant);
}
// The default lower bound of dimensions and list keys: the module's OPTION BASE when given,
// else the engine's "arrays start at 1".
inline int32_t DefaultLowerBound() {
    const uint32_t base = g_parseContext->root ? (g_parseContext->root->root.optionWord & 3) : 0;
    if (base == 1) return 0;
    if (base == 2) return 1;
    return (g_parseContext->scanFlags & kScanBaseOne) ? 1 : 0;
}
// Normalises a name in place (count fixed) and answers its hash.
uint32_t NormalizeNameInPlace(CountedText* name);
// The hash of a normalised copy of a name as written.
uint32_t HashOfName(const CountedText* name);
// The lookup key and the hash of a name the scanner handed over (the token's text, taken): the
// scanner's own comparison form and hash where it made them (see kTokenComparisonFormFollows),
// else made here.
NameKey KeyOfScannedName(const TokenValue* token, const CountedText* text);
uint32_t HashOfScannedName(const TokenValue* token, const CountedText* text);
