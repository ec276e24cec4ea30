// The parse-tree dump: per node its kind, offset, name, hash, type descriptor, flags and, for a
// constant, its value with the value's type name.
#include "compiler/tree_dump.h"

#include <cstdio>

#include "compiler/parse_tree.h"
#include "runtime/fault.h"
#include "runtime/error.h"
#include "runtime/value.h"

namespace {

// Indexed by node kind, so the order must follow the kind numbers. A kind added without a name
// here leaves a null pointer at the end of the table, and Head would then build a string from
// null, which is undefined.
const wchar_t* const kNodeNames[kParseNodeKindCount] = {
    L"placeholder", L"root", L"kind2", L"assignment", L"call", L"stop", L"exit", L"continue", L"resume",
    L"raise", L"resize", L"slot", L"bounds", L"do", L"if", L"select", L"case", L"case-item", L"for",
    L"foreach", L"scan", L"with", L"try", L"procedure", L"declared-procedure", L"exception-case",
    L"declaration", L"dimension", L"type", L"field", L"constant", L"kind31", L"include", L"library",
    L"expression",
};
// Indexed by expression kind under the same rule; Head appends the entry after a dot, as in
// "expression.constant".
const wchar_t* const kExpressionNames[kExpressionKindCount] = {
    L"operator", L"item", L"object", L"variable", L"apply", L"procedure-ref", L"call-value",
    L"object-member", L"member", L"computed-member", L"conversion", L"named-list", L"point", L"element",
    L"constant", L"cell",
};

// The statements the generation takes one by one (not the parts of other statements).
constexpr uint64_t kStatementKinds =
    (1ull << kNodeAssignment) | (1ull << kNodeCall) | (1ull << kNodeStop) | (1ull << kNodeExit) |
    (1ull << kNodeContinue) | (1ull << kNodeResume) | (1ull << kNodeRaise) | (1ull << kNodeResize) |
    (1ull << kNodeDo) | (1ull << kNodeIf) | (1ull << kNodeSelect) | (1ull << kNodeFor) | (1ull << kNodeForEach) |
    (1ull << kNodeScan) | (1ull << kNodeWith) | (1ull << kNodeTry);

// Thrown when the stack left is too short for the next node.
struct TreeTooDeep {
    // Points into the tree being dumped, which outlives the throw; DumpParseTree reads only its
    // offset.
    const ParseNode* at;
};

// Walks the tree depth first: List goes along the siblings, Node guards the stack, NodeOfKind and
// Expression write the node's own line and hand the child lists back to List. A node's line
// therefore precedes those of its children. One object serves one dump: after TreeTooDeep its text
// is partial and its anchor is not put back.
class Dumper {
public:
    Dumper(unsigned flags) : flags_(flags) {}
    std::wstring out;

    // A null list writes nothing, not even its label, so an absent part leaves no trace in the
    // dump. A label takes a level of its own: at depth 1 "then:" is indented by two spaces and its
    // nodes by four.
    void List(const ParseNode* list, int depth, const wchar_t* label = nullptr) {
        if (!list) return;
        if (label) Line(depth, std::wstring(label) + L":");
        // Siblings are taken in a loop, so a long statement list costs no stack; only nesting
        // does.
        for (const ParseNode* n = list; n; n = n->next) Node(n, label ? depth + 1 : depth);
    }

private:
    unsigned flags_;
    // Where a tree too deep for the stack is reported: the innermost statement being dumped (an
    // ELSEIF arm is part of its IF), or the outermost expression outside any statement. Like
    // the generation's, it does not depend on the stack's size.
    const ParseNode* anchor_ = nullptr;
    // Set by an IF just before it lists its else part, so that Node can tell an arm from a
    // statement in its own right. Since node addresses are compared, a value left over from an
    // earlier IF matches that one arm and nothing else.
    const ParseNode* elseIfArm_ = nullptr;

    void Node(const ParseNode* n, int depth) {
        const ParseNode* outer = anchor_;
        // Shifting a 64-bit value by 64 or more is undefined, hence the range test ahead of the
        // mask. An ELSEIF arm fails the last test and keeps the anchor of the IF it belongs to.
        if (n->kind < 64 && (kStatementKinds >> n->kind & 1) && n != elseIfArm_) anchor_ = n;
        else if (n->kind == kNodeExpression && !anchor_) anchor_ = n;
        // Tested before the descent but after the anchor is chosen, so a statement that no longer
        // fits is itself the one reported. Where there is no anchor yet, as for a declaration
        // outside any statement, the node stands in for it.
        if (StackRoomShort()) throw TreeTooDeep{anchor_ ? anchor_ : n};
        NodeOfKind(n, depth);
        // Without this, an expression after a finished statement would be reported at that
        // statement, because an expression becomes the anchor only while there is none.
        anchor_ = outer;
    }

    void Line(int depth, const std::wstring& text) {
        out.append(static_cast<size_t>(depth) * 2, L' ');
        out += text;
        out += L'\n';
    }

    // Eight upper-case digits with leading zeros, so 0x2A gives 0000002A; the buffer has room for
    // these and the terminator.
    static std::wstring Hex(uint32_t n) {
        wchar_t buffer[16];
        std::swprintf(buffer, 16, L"%08X", n);
        return buffer;
    }
    // The wide parameter keeps unsigned 32-bit fields from turning negative: 0xFFFFFFFF prints as
    // 4294967295.
    static std::wstring Number(int64_t n) { return std::to_wstring(n); }
    // The count includes the terminator, so a text of two characters has count 3 and yields two.
    // It must be at least 1 for a text that is not null; a null text reads as empty.
    static std::wstring Text(const CountedText* text) { return text ? std::wstring(text->units, text->count - 1) : L""; }
    // Brings its own leading space, so callers append it directly. A node without a name prints
    // neither name nor hash.
    static std::wstring Name(const NodeName& name) {
        if (!name.text) return std::wstring();
        return L" name=" + Text(name.text) + L" hash=" + Hex(name.hash);
    }
    static std::wstring Type(const TypeDescriptor& t) {
        return L" type=" + Number(t.valueType) + L"/" + Number(t.flags) + L"/" + Number(t.form) + L"/" + Number(t.length);
    }
    // Ends in the value's text, in nothing after the colon for nil, or in "?" when the conversion
    // to text fails. One bad constant thus costs its own text and not the whole dump.
    static std::wstring Value(const ValueCell& cell) {
        std::wstring text = L" value=" + Text(ValueTypeName(cell.type())) + L":";
        try {
            ScopedTextHolder holder;
            if (cell.type() != kTypeNil) {
                // The text is copied into the line while the holder is still in scope.
                GetValueText(&cell, holder.get());
                text += Text(holder.h.text);
            }
        } catch (CTvmException*) {
            // The failure is dealt with here, so it must not stay pending once the dump goes on.
            ClearPendingError();
            text += L"?";
        }
        return text;
    }

    // Kinds beyond the table print as "?" instead of reading past its end; an unknown expression
    // kind leaves the bare node name.
    std::wstring Head(const ParseNode* n) {
        std::wstring head = n->kind < kParseNodeKindCount ? kNodeNames[n->kind] : L"?";
        if (n->kind == kNodeExpression && n->expr.exprKind < kExpressionKindCount)
            head += std::wstring(L".") + kExpressionNames[n->expr.exprKind];
        // A finished dump shows offsets nowhere else, so without the flag two trees that differ
        // only in their offsets give the same text.
        if (flags_ & kTreeDumpOffsets) head += L" @" + Number(n->offset);
        return head;
    }

    // Writes the node's line first and its child lists one level deeper. Kinds without a case of
    // their own end in the default, which prints the head alone and visits no children.
    void NodeOfKind(const ParseNode* n, int depth) {
        std::wstring line = Head(n);
        const int in = depth + 1;
        switch (n->kind) {
        case kNodeRoot:
            Line(depth, line + L" options=" + Hex(n->root.optionWord));
            List(n->root.globals, in, L"globals");
            List(n->root.types, in, L"types");
            List(n->root.constants, in, L"constants");
            List(n->root.includes, in, L"includes");
            List(n->root.declaredProcedures, in, L"declared");
            List(n->root.procedures, in, L"procedures");
            List(n->root.libraries, in, L"libraries");
            List(n->root.expression, in, L"expression");
            return;
        case kNodeAssignment:
            Line(depth, line + L" mode=" + Number(n->assign.mode));
            List(n->assign.targets, in, L"targets");
            List(n->assign.value, in, L"value");
            return;
        case kNodeCall: Line(depth, line); List(n->callStatement.call, in); return;
        // Both kinds keep their target in the same member.
        case kNodeExit:
        case kNodeContinue: Line(depth, line + L" target=" + Number(n->exit.target)); return;
        case kNodeRaise: Line(depth, line); List(n->raise.error, in); return;
        case kNodeResize: Line(depth, line); List(n->resize.items, in); return;
        // A slot not tied to a declaration prints without a name. The name comes from the
        // declaration node, not from the slot.
        case kNodeVariableSlot:
            Line(depth, line + (n->slot.entry ? Name(n->slot.entry->declaration.name) : std::wstring()));
            List(n->slot.bounds, in);
            return;
        case kNodeBounds:
            Line(depth, line + L" default=" + Number(n->bounds.defaultLower));
            List(n->bounds.lower, in, L"lower");
            List(n->bounds.upper, in, L"upper");
            return;
        // The labels matter here: absent lists are skipped, so without them a loop with only
        // "before" would look like one with only "after".
        case kNodeDo:
            Line(depth, line + L" sense=" + Number(n->doLoop.sense));
            List(n->doLoop.before, in, L"before");
            List(n->doLoop.body, in, L"body");
            List(n->doLoop.after, in, L"after");
            return;
        case kNodeIf:
            Line(depth, line);
            List(n->ifBlock.condition, in, L"condition");
            List(n->ifBlock.thenBody, in, L"then");
            // Must come after the THEN body is listed: an IF nested there sets the same member for
            // its own arm. Set any earlier, it could be overwritten, and this arm would become an
            // anchor. As it is, an arm at offset 20 of an IF at offset 0 that runs too deep is
            // reported at 0.
            if (IsElseIfArm(n->ifBlock.elsePart)) elseIfArm_ = n->ifBlock.elsePart;
            List(n->ifBlock.elsePart, in, L"else");
            return;
        case kNodeSelect:
            Line(depth, line);
            List(n->select.selector, in, L"selector");
            List(n->select.clauses, in);
            return;
        case kNodeCaseClause:
            Line(depth, line);
            List(n->caseClause.items, in, L"items");
            List(n->caseClause.body, in, L"body");
            return;
        // Low and high carry no labels and are told apart by order; an item with a single value
        // has a null high and prints one child.
        case kNodeCaseItem:
            Line(depth, line + L" form=" + Number(n->caseItem.form) + L" op=" + Number(n->caseItem.op));
            List(n->caseItem.low, in);
            List(n->caseItem.high, in);
            return;
        case kNodeFor:
            Line(depth, line);
            List(n->forLoop.variable, in, L"variable");
            List(n->forLoop.start, in, L"start");
            List(n->forLoop.end, in, L"end");
            List(n->forLoop.step, in, L"step");
            List(n->forLoop.body, in, L"body");
            return;
        case kNodeForEach:
            Line(depth, line);
            List(n->forEach.variable, in, L"variable");
            List(n->forEach.collection, in, L"collection");
            List(n->forEach.body, in, L"body");
            return;
        case kNodeScan:
            Line(depth, line);
            List(n->scan.expression, in, L"expression");
            List(n->scan.body, in, L"body");
            return;
        case kNodeWith:
            Line(depth, line);
            List(n->with.object, in, L"object");
            List(n->with.body, in, L"body");
            return;
        case kNodeTry:
            Line(depth, line);
            List(n->tryBlock.body, in, L"body");
            List(n->tryBlock.cases, in, L"cases");
            return;
        case kNodeProcedure:
        case kNodeDeclaredProcedure: {
            const ProcedureFields& p = n->procedure;
            // The alias is left out when null, so a missing alias differs from an empty one, which
            // would print as " alias=".
            Line(depth, line + Name(p.name) + L" scope=" + Number(p.scope) + L" kind=" + Number(p.procedureKind) +
                            L" parameters=" + Number(p.parameterCount) + L" arguments=" + Number(p.argumentCount) +
                            L" flags=" + Number(p.flags) + (p.alias ? L" alias=" + Text(p.alias) : std::wstring()));
            List(p.result, in, L"result");
            List(p.parameters, in, L"parameters");
            List(p.locals, in, L"locals");
            List(p.body, in, L"body");
            return;
        }
        case kNodeExceptionCase:
            Line(depth, line);
            List(n->exceptionCase.values, in, L"values");
            List(n->exceptionCase.body, in, L"body");
            return;
        case kNodeDeclaration: {
            const DeclarationFields& d = n->declaration;
            Line(depth, line + Name(d.name) + L" role=" + Number(d.role) + Type(d.type) + L" scope=" + Number(d.scope) +
                            L" flags=" + Number(d.flags));
            List(d.dimensions, in);
            return;
        }
        case kNodeDimension:
            Line(depth, line + L" " + Number(n->dimension.lower) + L" to " + Number(n->dimension.upper));
            return;
        case kNodeTypeDefinition:
            Line(depth, line + Name(n->typeDefinition.name) + L" index=" + Number(n->typeDefinition.index) +
                            L" scope=" + Number(n->typeDefinition.scope));
            List(n->typeDefinition.fields, in);
            return;
        case kNodeTypeField:
            Line(depth, line + Name(n->typeField.name) + Type(n->typeField.type));
            List(n->typeField.dimensions, in);
            return;
        case kNodeConstant:
            Line(depth, line + Name(n->constant.name) + L" scope=" + Number(n->constant.scope) + Type(n->constant.type));
            List(n->constant.value, in);
            return;
        case kNodeInclude: Line(depth, line + L" project=" + Text(n->include.project)); return;
        case kNodeLibrary:
            Line(depth, line + L" name=" + Text(n->library.name) + L" index=" + Number(n->library.index));
            return;
        case kNodeExpression: Expression(n, line, depth); return;
        default: Line(depth, line); return;
        }
    }

    // Takes the head line by value and extends it; the type and flags go on the line of every
    // expression, before whatever the kind adds.
    void Expression(const ParseNode* n, std::wstring line, int depth) {
        const ExpressionFields& e = n->expr;
        line += Type(e.type) + L" flags=" + Number(e.flags);
        const int in = depth + 1;
        switch (e.exprKind) {
        case kExprOperator:
            Line(depth, line + L" op=" + Number(e.op.op));
            List(e.op.left, in);
            List(e.op.right, in);
            return;
        // A path is nested from its last name inwards: for A, B, C the line of C comes first, that
        // of B one level below it and that of A below that.
        case kExprBracketItem:
            Line(depth, line + L" item=" + Text(e.bracket.itemName) + L" depth=" + Number(e.bracket.depth));
            List(e.bracket.operand, in);
            return;
        case kExprObjectRef:
            Line(depth, line + Name(e.objectRef.name) + L" level=" + Number(e.objectRef.withLevel) + L" object=" +
                            Number(e.objectRef.flags));
            return;
        case kExprVariable:
            Line(depth, line + Name(e.variable.name) + L" indexed=" + Number(e.variable.flags));
            List(e.variable.index, in, L"index");
            return;
        case kExprApply:
            Line(depth, line);
            List(e.apply.operand, in, L"operand");
            List(e.apply.arguments, in, L"arguments");
            return;
        case kExprProcedureRef:
            Line(depth, line + Name(e.procedureRef.name) + L" args=" + Number(e.procedureRef.flags) +
                            (e.procedureRef.nameFlags ? L" default" : L""));
            List(e.procedureRef.arguments, in, L"arguments");
            return;
        case kExprCallValue:
            Line(depth, line + L" args=" + Number(e.callValue.flags));
            List(e.callValue.operand, in, L"operand");
            List(e.callValue.arguments, in, L"arguments");
            return;
        // The object is a name held in the node itself and not a child expression, so it goes on
        // the line; compare the member case below, where it is listed.
        case kExprObjectMember:
            Line(depth, line + Name(e.objectMember.member) + L" args=" + Number(e.objectMember.flags) + L" of=" +
                            Text(e.objectMember.object.text) + L" level=" + Number(e.objectMember.withLevel) +
                            L" object=" + Number(e.objectMember.objectFlags));
            List(e.objectMember.arguments, in, L"arguments");
            return;
        case kExprMember:
            Line(depth, line + Name(e.member.member) + L" args=" + Number(e.member.flags));
            List(e.member.object, in, L"object");
            List(e.member.arguments, in, L"arguments");
            return;
        case kExprComputedMember:
            Line(depth, line + L" args=" + Number(e.computed.flags));
            List(e.computed.nameExpression, in, L"name");
            List(e.computed.object, in, L"object");
            List(e.computed.arguments, in, L"arguments");
            return;
        case kExprConversion: Line(depth, line); List(e.conversion.operand, in); return;
        case kExprNamedList: Line(depth, line + Name(e.namedList.name)); return;
        // Each part gets a label of its own, and null parts are skipped.
        case kExprPoint:
            Line(depth, line + L" point=" + Number(e.point.flags));
            for (const ParseNode* part : e.point.parts) List(part, in, L"part");
            return;
        // The key form decides which key fields are read: 0 a position, 1 a text with its hash,
        // and any other value is shown as a list.
        case kExprListElement: {
            std::wstring key;
            if (e.element.keyForm == 0) key = L" index=" + Number(e.element.index);
            else if (e.element.keyForm == 1) key = L" key=" + Text(e.element.key.text) + L" hash=" + Hex(e.element.key.hash);
            else key = L" list";
            Line(depth, line + key);
            List(e.element.value, in);
            return;
        }
        case kExprConstant: Line(depth, line + Value(e.constant.value)); return;
        case kExprCellReference:
            Line(depth, line + L" cell=" + Number(e.cell.flags) + L"," + Number(e.cell.column) + L"," + Number(e.cell.row) +
                            L" book=" + Text(e.cell.book) + L" sheet=" + Text(e.cell.sheet) + L" last=" +
                            Text(e.cell.lastSheet) + L" defined=" + Text(e.cell.definedName));
            return;
        default: Line(depth, line); return;
        }
    }
};

}  // namespace

// On success the picture is replaced and tooDeepAt is left alone; on failure the picture is empty
// and tooDeepAt holds the anchor's offset. A null root succeeds with an empty picture. Exceptions
// other than TreeTooDeep pass through to the caller.
bool DumpParseTree(const ParseNode* root, unsigned flags, std::wstring* picture, uint32_t* tooDeepAt) {
    Dumper dumper(flags);
    try {
        dumper.List(root, 0);
    } catch (const TreeTooDeep& deep) {
        // The partial text stays in the dumper and is dropped with it; clearing also removes
        // whatever the caller's string held before.
        picture->clear();
        *tooDeepAt = deep.at->offset;
        return false;
    }
    *picture = std::move(dumper.out);
    return true;
}

// Folds the failure into the text: a tree too deep at offset 57 gives the single line "row 123
// offset 57", so a caller that must tell failure from a dump uses the other overload.
std::wstring DumpParseTree(const ParseNode* root, unsigned flags) {
    std::wstring picture;
    uint32_t at = 0;
    if (!DumpParseTree(root, flags, &picture, &at)) return L"row 123 offset " + std::to_wstring(at) + L"\n";
    return picture;
}
