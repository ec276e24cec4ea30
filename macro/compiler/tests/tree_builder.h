// Parse trees made by hand, for generating code from trees the grammar would build.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "compiler/code_generation.h"
#include "compiler/parse_tree.h"
#include "runtime/counted_text.h"
#include "runtime/name_hash.h"

namespace tree {

// Builds parse trees from the leaves up: expressions go into operators, calls and assignments,
// List chains these into bodies and parameter lists, and Root takes the finished procedures and
// globals. Node makes the bare node that the other node builders fill in, with the source offset
// given by the caller, or 0 for the root. The record helpers after the namespace work on flat
// memory instead: WalkRecords steps through a segment by record size, and KindsOf and WordAt pick
// out what is to be compared.
inline ParseNode* Node(uint32_t kind, uint32_t offset) {
    ParseNode* n = NewParseNode();
    n->kind = kind;
    n->offset = offset;
    return n;
}

// The text stays as written while the hash comes from its normalized form, so Name(L"Own") keeps
// "Own" but has the hash of "OWN", which is what name lookups compare.
inline NodeName Name(const wchar_t* text) {
    NormalizedName normal(text);
    return NodeName{CountedTextFromWide(text), normal.hash()};
}

// Links nodes into a list (first node's tail kept).
inline ParseNode* List(std::initializer_list<ParseNode*> nodes) {
    ParseNode* first = nullptr;
    ParseNode* last = nullptr;
    for (ParseNode* n : nodes) {
        // Optional parts may be passed as null: List({a, nullptr, b}) links a straight to b, and
        // nothing but nulls gives a null list.
        if (!n) continue;
        if (!first) first = n;
        else last->next = n;
        // Pass single nodes: one that already heads a chain loses the rest of it as soon as
        // another node follows.
        last = n;
    }
    if (first) first->tail = last;
    return first;
}

inline ParseNode* Expr(uint32_t exprKind, uint32_t offset) {
    ParseNode* n = Node(kNodeExpression, offset);
    n->expr.exprKind = exprKind;
    n->expr.type.valueType = kTypeAny;
    return n;
}

inline ParseNode* Declaration(const wchar_t* name, uint32_t role, uint32_t offset, uint8_t type = kTypeAny,
                              uint32_t scope = 1) {
    ParseNode* n = Node(kNodeDeclaration, offset);
    n->declaration.name = Name(name);
    n->declaration.role = role;
    n->declaration.type.valueType = type;
    n->declaration.scope = scope;
    return n;
}

inline ParseNode* Var(const wchar_t* name, ParseNode* declaration, uint32_t offset) {
    ParseNode* n = Expr(kExprVariable, offset);
    n->expr.variable.name = Name(name);
    // The entry alone ties the use to its declaration; the expression's type stays kTypeAny even
    // when the declaration is typed.
    n->expr.variable.entry = declaration;
    return n;
}

inline ParseNode* Int(int32_t value, uint32_t offset) {
    ParseNode* n = Expr(kExprConstant, offset);
    n->expr.flags = kExprFlagConstant;
    n->expr.constant.value.tag = kTagInt32;
    n->expr.constant.value.v.i32 = value;
    return n;
}

inline ParseNode* Str(const wchar_t* text, uint32_t offset) {
    ParseNode* n = Expr(kExprConstant, offset);
    n->expr.flags = kExprFlagConstant;
    // The tag marks the text as owned by this cell, so each Str node gets its own counted text.
    n->expr.constant.value.tag = kTagOwnedString;
    n->expr.constant.value.v.text = CountedTextFromWide(text);
    return n;
}

inline ParseNode* Op(uint32_t code, ParseNode* left, ParseNode* right, uint32_t offset) {
    ParseNode* n = Expr(kExprOperator, offset);
    n->expr.op = OperatorFields{code, left, right};
    return n;
}

inline ParseNode* Assign(ParseNode* target, ParseNode* value, uint32_t offset, uint32_t mode = 0) {
    ParseNode* n = Node(kNodeAssignment, offset);
    n->assign.mode = mode;
    n->assign.targets = target;
    n->assign.value = value;
    return n;
}

inline ParseNode* Call(const wchar_t* name, ParseNode* arguments, uint32_t offset) {
    ParseNode* n = Expr(kExprProcedureRef, offset);
    // The flag follows the pointer, so a call with an empty argument list looks the same as one
    // with no arguments.
    n->expr.procedureRef.flags = arguments ? kArgumentsGiven : 0;
    n->expr.procedureRef.arguments = arguments;
    n->expr.procedureRef.name = Name(name);
    return n;
}

inline ParseNode* Procedure(const wchar_t* name, uint32_t offset, ParseNode* body, uint32_t endOffset,
                            ParseNode* parameters = nullptr, uint32_t kind = 1) {
    ParseNode* n = Node(kNodeProcedure, offset);
    if (name) n->procedure.name = Name(name);
    n->procedure.procedureKind = kind;
    n->procedure.body = body;
    n->procedure.endOffset = endOffset;
    n->procedure.parameters = parameters;
    uint32_t count = 0;
    // Counts along next, so the parameters must be linked before this call; List({p, q}) gives 2
    // for both counts below.
    for (ParseNode* p = parameters; p; p = p->next) ++count;
    n->procedure.parameterCount = count;
    n->procedure.argumentCount = static_cast<int32_t>(count);
    n->procedure.flags = kProcedureDefinedHere;
    return n;
}

inline ParseNode* Root(ParseNode* procedures, ParseNode* globals = nullptr) {
    ParseNode* n = Node(kNodeRoot, 0);
    n->root.procedures = procedures;
    n->root.globals = globals;
    return n;
}

}  // namespace tree

// One record of a segment, walked in prefix order.
struct WalkedRecord {
    uint32_t offset;
    uint32_t kind;
    uint32_t position;
};
inline std::vector<WalkedRecord> WalkRecords(const void* segment, uint32_t bytes) {
    std::vector<WalkedRecord> out;
    const auto* base = static_cast<const uint8_t*>(segment);
    for (uint32_t at = 0; at < bytes;) {
        const uint32_t header = *reinterpret_cast<const uint32_t*>(base + at);
        out.push_back({at, RecordKindOf(header), RecordPositionOf(header)});
        // The size comes from the record itself and must not be zero, or the walk would never end.
        // Records of 8 and 16 bytes in a 24-byte segment are found at 0 and 8.
        at += RecordSize(base + at);
    }
    return out;
}
inline std::vector<uint32_t> KindsOf(const std::vector<WalkedRecord>& records) {
    std::vector<uint32_t> kinds;
    for (const auto& r : records) kinds.push_back(r.kind);
    return kinds;
}
inline uint32_t WordAt(const void* record, uint32_t offset) {
    // The offset is in bytes, not words: 4 reads the second 32-bit word of the record.
    return *reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(record) + offset);
}
