// Constant folding through the runtime's value operations, and the constant values of
// declarations. A script error raised while folding becomes the parse error of its row and
// the parse is abandoned.
#include "compiler/constant_folding.h"

#include <cstring>

#include "action_support.h"
#include "compiler/scanner.h"
#include "macro/arithmetic_unary.h"
#include "macro/like_pattern.h"
#include "runtime/com_values.h"
#include "runtime/operators.h"
#include "runtime/array.h"
#include "runtime/convert.h"
#include "runtime/decimal.h"
#include "runtime/error.h"
#include "runtime/heap.h"

namespace {

struct TokenOperator {
    int32_t token;
    uint32_t code;
};
// Searched by token. Having a code does not make an operator foldable: IS, the range and the
// double colon have null routines below and so become operator nodes.
constexpr TokenOperator kBinaryOperators[] = {
    {'+', kOpAdd},          {'-', kOpSubtract},         {'*', kOpMultiply},     {'/', kOpDivide},
    {kTokDiv, kOpIntegerDivide}, {kTokMod, kOpModulo},  {'^', kOpPower},        {'&', kOpConcatenate},
    {kTokIn, kOpIn},        {kTokLike, kOpLike},        {kTokMatch, kOpMatch},  {'>', kOpGreater},
    {kTokGreaterEqual, kOpGreaterEqual}, {'<', kOpLess}, {kTokLessEqual, kOpLessEqual}, {'=', kOpEqual},
    {kTokNotEqual, kOpNotEqual}, {kTokIs, kOpIs},       {kTokAnd, kOpAnd},      {kTokOr, kOpOr},
    {kTokAndB, kOpAndB},    {kTokOrB, kOpOrB},          {kTokXorB, kOpXorB},    {':', kOpRange},
    {kTokDoubleColon, kOpDoubleColon},
};

// The folding routines over the runtime's operations. Each writes a fresh result cell and
// leaves both operands as they are.
void StoreBoolean(ValueCell* result, bool value) {
    // Overwrites the cell without clearing it, so the cell must own nothing beforehand.
    result->v.boolean = value ? 1 : 0;
    result->tag = kTagBoolean;
}

// These adapters give the runtime's operations the one signature that the table of routines needs.
void FoldAdd(ValueCell* result, const ValueCell* left, ValueCell* right) { CopyAndAddValues(result, left, right); }
void FoldBitAnd(ValueCell* result, const ValueCell* left, ValueCell* right) { FoldAnd(result, left, right); }
void FoldBitOr(ValueCell* result, const ValueCell* left, ValueCell* right) { FoldOr(result, left, right); }
void FoldBitXor(ValueCell* result, const ValueCell* left, ValueCell* right) { FoldXor(result, left, right); }
void FoldPowerOf(ValueCell* result, const ValueCell* left, ValueCell* right) { FoldPower(result, left, right); }
void FoldIn(ValueCell* result, const ValueCell* left, ValueCell* right) { StoreBoolean(result, IsValueIn(left, right) != 0); }
void FoldLike(ValueCell* result, const ValueCell* left, ValueCell* right) {
    StoreBoolean(result, LikeMatchValues(left, right));
}
void FoldMatch(ValueCell* result, const ValueCell* left, ValueCell* right) {
    StoreBoolean(result, MatchOperatorValues(left, right));
}
// Unlike the bitwise pair above, AND and OR reduce the runtime's answer to a boolean cell.
void FoldLogicalAnd(ValueCell* result, const ValueCell* left, ValueCell* right) {
    StoreBoolean(result, LogicalAndValues(left, right) != 0);
}
void FoldLogicalOr(ValueCell* result, const ValueCell* left, ValueCell* right) {
    StoreBoolean(result, LogicalOrValues(left, right) != 0);
}

// Comparisons through the compare table, on non-owning copies so the operands stay as they are.
int32_t CompareConstants(const ValueCell* left, const ValueCell* right) {
    // The copies own nothing, so they are left uncleared; clearing them would release texts that
    // still belong to the operands.
    ValueCell l, r;
    CopyValueShallow(&l, left);
    CopyValueShallow(&r, right);
    return OperatorTables::Compare(&l, &r);
}
// The six comparisons use only the sign of the answer: a negative one makes <, <= and <> true and
// the other three false.
void FoldGreater(ValueCell* result, const ValueCell* l, ValueCell* r) { StoreBoolean(result, CompareConstants(l, r) > 0); }
void FoldGreaterEqual(ValueCell* result, const ValueCell* l, ValueCell* r) { StoreBoolean(result, CompareConstants(l, r) >= 0); }
void FoldLess(ValueCell* result, const ValueCell* l, ValueCell* r) { StoreBoolean(result, CompareConstants(l, r) < 0); }
void FoldLessEqual(ValueCell* result, const ValueCell* l, ValueCell* r) { StoreBoolean(result, CompareConstants(l, r) <= 0); }
void FoldEqual(ValueCell* result, const ValueCell* l, ValueCell* r) { StoreBoolean(result, CompareConstants(l, r) == 0); }
void FoldNotEqual(ValueCell* result, const ValueCell* l, ValueCell* r) { StoreBoolean(result, CompareConstants(l, r) != 0); }

// The binary folding routine of each operator code (null: never folded).
constexpr BinaryFoldFunction kBinaryFold[] = {
    nullptr,            // 0
    FoldAdd,            // 1 +
    FoldSubtract,       // 2 -
    FoldMultiply,       // 3 *
    FoldDivide,         // 4 / and postfix %
    FoldIntegerDivide,  // 5 DIV
    FoldModulo,         // 6 MOD
    FoldPowerOf,        // 7 ^
    FoldConcatenate,    // 8 &
    FoldIn,             // 9 IN
    FoldLike,           // 10 LIKE
    FoldMatch,          // 11 MATCH
    FoldGreater,        // 12 >
    FoldGreaterEqual,   // 13 >=
    FoldLess,           // 14 <
    FoldLessEqual,      // 15 <=
    FoldEqual,          // 16 =
    FoldNotEqual,       // 17 <>
    nullptr,            // 18 IS
    FoldLogicalAnd,     // 19 AND
    FoldLogicalOr,      // 20 OR
    nullptr, nullptr, nullptr,  // 21-23 unary
    FoldBitAnd,         // 24 ANDB
    FoldBitOr,          // 25 ORB
    FoldBitXor,         // 26 XORB
    nullptr, nullptr,   // 27 NOTB, 28
    nullptr,            // 29 :
    nullptr,            // 30 ::
};
// The table is indexed by operator code. This catches a missing or extra row but not two rows in
// the wrong order, and the bound in FoldRoutineOfCode must change along with it.
static_assert(sizeof(kBinaryFold) / sizeof(kBinaryFold[0]) == 31);

BinaryFoldFunction FoldRoutineOfCode(uint32_t code) { return code < 31 ? kBinaryFold[code] : nullptr; }

// Unary routines rewrite their one cell in place, so they have a different signature and stay out
// of the binary table, which holds null at their codes.
UnaryFoldFunction UnaryRoutineOfCode(uint32_t code) {
    switch (code) {
    case kOpUnaryPlus: return UnaryPlus;
    case kOpNegate: return NegateValue;
    case kOpNot: return NotValue;
    case kOpNotB: return BitNotValue;
    default: return nullptr;
    }
}

// A unary operator passes null as the right side. If no node can be made, neither operand has been
// attached or freed, and the callers give up the parse.
ParseNode* NewOperatorNode(uint32_t code, ParseNode* left, ParseNode* right, uint32_t offset) {
    ParseNode* node = NewExpressionNode(kExprOperator, offset);
    if (!node) return nullptr;
    node->expr.op.op = code;
    node->expr.op.left = left;
    node->expr.op.right = right;
    return node;
}

// Must follow every change of a constant's value, as folding can change its type: comparing two
// strings leaves a boolean. The descriptor is reset first so that no length or form of the former
// value survives.
void SetConstantType(ParseNode* node) {
    node->expr.type = TypeDescriptor{};
    node->expr.type.valueType = node->expr.constant.value.type();
}

// A declaration's value that is no constant: the node goes, the parse is given up with 132.
int NotAConstant(ParseNode* node) {
    // Read before the tree is dropped, since the node is gone afterwards. Without a node the error
    // points at the current token.
    const uint32_t offset = node ? node->offset : g_parseContext->tokenOffset;
    DropTree(node);
    return ActionAbandon(132, offset);
}

// A text joined by "&" to a value that is no binary: the left constant's own text takes the
// right one's text on in place, as the concatenation would make it afresh, so that a long chain
// of literals is not copied again at each step. False where the concatenation must run (a left
// side that is no text of its own, a binary, a shared text, no memory: the concatenation then
// does and reports what it does). The right side's text comes as the concatenation takes it,
// and raises what it raises.
bool AppendFoldedText(ParseNode* left, const ParseNode* right) {
    ValueCell* l = &left->expr.constant.value;
    const ValueCell* r = &right->expr.constant.value;
    // The whole tag is compared, not just the type, so a string cell that does not own its text
    // fails here and is left untouched.
    if (l->tag != kTagOwnedString || r->type() == kTypeBinary || (r->tag & kResolveAll)) return false;
    // Holds the text made from a number or other value until the append has read it.
    ScopedTextHolder text;
    const CountedText* tail = r->v.text;
    if (r->type() != kTypeString) {
        GetValueText(r, text.get());
        tail = text.get()->text;
    }
    // Appending a text to itself would read from the very block being grown, so this case goes to
    // the ordinary concatenation.
    if (tail == l->v.text) return false;
    // The tail's terminator is left out: joining "cd", whose count is 3, adds two units.
    CountedText* joined = AppendToGrowingText(l->v.text, tail->units, tail->count - 1);
    if (!joined) return false;
    l->v.text = joined;
    return true;
}

}  // namespace

// The row is read before clearing wipes it. A zero row becomes the internal error, because the
// parse context takes a row of 0 to mean that nothing failed.
uint32_t TakePendingErrorRow() {
    const uint32_t row = PendingErrorRecord()->innerCode;
    ClearPendingError();
    return row ? row : kErrInternal;
}

uint32_t BinaryOperatorCode(int32_t token) {
    for (const TokenOperator& op : kBinaryOperators)
        if (op.token == token) return op.code;
    return kOpNone;
}

// Plus and minus also appear in the binary table with other codes, so the caller must already know
// the operator's position: '-' is kOpNegate here and kOpSubtract there.
uint32_t UnaryOperatorCode(int32_t token) {
    switch (token) {
    case '+': return kOpUnaryPlus;
    case '-': return kOpNegate;
    case kTokNot: return kOpNot;
    case kTokNotB: return kOpNotB;
    default: return kOpNone;
    }
}

// A null answer means the operator is left for run time, as with IS.
BinaryFoldFunction FoldConstantOperator(int32_t token) { return FoldRoutineOfCode(BinaryOperatorCode(token)); }
UnaryFoldFunction UnaryFoldRoutine(int32_t token) { return UnaryRoutineOfCode(UnaryOperatorCode(token)); }

// Takes the value over whether or not it succeeds: it moves into the new node, or is cleared when
// no node can be made. The caller must not use the cell's former content after the call.
ParseNode* NewConstantNode(ValueCell* value, uint32_t offset) {
    ParseNode* node = NewExpressionNode(kExprConstant, offset);
    if (!node) {
        ClearValue(value);
        return nullptr;
    }
    node->expr.flags = kExprFlagConstant;
    node->expr.constant.value.link.spec = nullptr;
    MoveValue(&node->expr.constant.value, value);
    // Keeps a later clear of the caller's cell from releasing what the node now owns.
    SetNil(value);
    SetConstantType(node);
    return node;
}

// Consumes both operands. Two constants fold into the left node, so 2 + 3 leaves that node holding
// 5 and discards the right one. Otherwise an operator node takes both as children. Only direct
// operands are looked at: given (x + 2) and 3, the left side is an operator node, so the 2 and 3
// are not combined.
int FoldBinaryCode(TokenValue* result, TokenValue* left, uint32_t code, TokenValue* right) {
    ParseNode* l = NodeOf(left);
    ParseNode* r = NodeOf(right);
    // Read before result is written, so result and left may be the same token value.
    const uint32_t offset = left->offset;
    BinaryFoldFunction fold = FoldRoutineOfCode(code);
    // All four conditions are needed; with folding switched off, even two constants become an
    // operator node.
    if (fold && FoldingOn() && IsConstantNode(l) && IsConstantNode(r)) {
        try {
            // Concatenation first tries to grow the left text in place. The general route runs for
            // other operators and when the append declines, in which case the left value is still
            // unchanged.
            if (code != kOpConcatenate || !AppendFoldedText(l, r)) {
                // The result is built apart from the operands, so an error thrown by the routine
                // leaves both constants whole and the scoped cell releases whatever it holds.
                ScopedValue folded;
                fold(folded.get(), &l->expr.constant.value, &r->expr.constant.value);
                // Done before the left value is cleared, since the result could still refer to an
                // operand's storage.
                MakeValueOwned(folded.get());
                ClearValue(&l->expr.constant.value);
                MoveValue(&l->expr.constant.value, folded.get());
                SetNil(folded.get());
            }
        } catch (CTvmException*) {
            return ActionAbandon(TakePendingErrorRow(), offset);
        }
        // Needed after both routes: the cell now holds the result, while the descriptor still
        // describes the old left operand.
        SetConstantType(l);
        DiscardNode(r);
        SetNodeValue(result, l);
        result->offset = offset;
        return kActionDone;
    }
    ParseNode* node = NewOperatorNode(code, l, r, offset);
    if (!node) return kActionAbandon;
    SetNodeValue(result, node);
    result->offset = offset;
    return kActionDone;
}

int FoldBinary(TokenValue* result, TokenValue* left, int32_t token, TokenValue* right) {
    return FoldBinaryCode(result, left, BinaryOperatorCode(token), right);
}

// The operand is both input and output. A constant is changed inside its own node, so negating 5
// leaves the same node holding -5; anything else is wrapped in an operator node whose right side
// is null.
int FoldUnary(TokenValue* operand, int32_t token) {
    ParseNode* node = NodeOf(operand);
    const uint32_t code = UnaryOperatorCode(token);
    UnaryFoldFunction fold = UnaryRoutineOfCode(code);
    if (fold && FoldingOn() && IsConstantNode(node)) {
        try {
            fold(&node->expr.constant.value);
            // The node outlives this action, so its value must not depend on storage owned
            // elsewhere.
            MakeValueOwned(&node->expr.constant.value);
        } catch (CTvmException*) {
            return ActionAbandon(TakePendingErrorRow(), operand->offset);
        }
        SetConstantType(node);
        return kActionDone;
    }
    ParseNode* op = NewOperatorNode(code, node, nullptr, operand->offset);
    if (!op) return kActionAbandon;
    SetNodeValue(operand, op);
    return kActionDone;
}

// Consumes the node on every path: a non-constant is dropped with its whole tree, a constant is
// discarded after conversion. The output is set only on success, so callers must check the answer
// first.
int IntegerFromNode(ParseNode* node, int32_t* out) {
    if (!IsConstantNode(node)) return NotAConstant(node);
    const uint32_t offset = node->offset;
    int answer = kActionDone;
    try {
        *out = ValueToInt32(&node->expr.constant.value);
    } catch (CTvmException*) {
        // Kept in a variable rather than returned at once, so that the node is discarded after a
        // failed conversion too.
        answer = ActionAbandon(TakePendingErrorRow(), offset);
    }
    DiscardNode(node);
    return answer;
}

// A literal can arrive as a finished node or still in the scanner's raw form; each kind takes its
// own way to an integer, and whatever the value owned is released on the way.
int IntegerFromValue(TokenValue* value, int32_t* out) {
    switch (value->literalKind()) {
    case kLiteralNode: {
        ParseNode* node = value->payload.node;
        // The token value lets go of the node first, because the call below frees it and a pointer
        // left behind would dangle.
        SetEmptyValue(value);
        return IntegerFromNode(node, out);
    }
    case kLiteralInteger: *out = value->payload.integer; return kActionDone;
    case kLiteralDecimal: {
        TextBlock* block = value->payload.block;
        // Starts as all zero, which is what gets converted when the block has no bytes.
        DecimalNumber number = {};
        if (const void* bytes = TextBlockData(block)) std::memcpy(&number, bytes, kDecimalStoredMax);
        int32_t n = 0;
        const int status = DecimalToInt32(&number, &n, true);
        // Freed before the status is examined, so success and failure both release it; the pointer
        // is then nulled against a second release.
        FreeTextBlock(block);
        value->payload.block = nullptr;
        // The returned status only tells that the conversion failed; the error row is derived from
        // the global decimal status.
        if (status < 0) return ActionError(RowForDecimalStatus(g_decimalStatus), value->offset);
        *out = n;
        return kActionDone;
    }
    case kLiteralReal: {
        // A temporary cell sends the real through the same conversion as a constant node, so both
        // follow the same rounding and range rules. It owns nothing and needs no clearing.
        ValueCell cell = {};
        cell.tag = kTagReal8;
        cell.v.r8 = value->payload.real;
        try {
            *out = ValueToInt32(&cell);
        } catch (CTvmException*) {
            return ActionAbandon(TakePendingErrorRow(), value->offset);
        }
        return kActionDone;
    }
    // Other kinds report success without writing the output, so the caller's initial value stands.
    default: return kActionDone;
    }
}

// Hands the caller a text it owns and consumes the node in every case. The text is taken from the
// holder when the holder owns it and copied otherwise, because a shared text may be the node's
// own, which goes when the node is discarded.
int TextFromConstantNode(ParseNode* node, CountedText** out) {
    if (!IsConstantNode(node)) return NotAConstant(node);
    const uint32_t offset = node->offset;
    int answer = kActionDone;
    try {
        ScopedTextHolder text;
        GetValueText(&node->expr.constant.value, text.get());
        *out = (text.h.state == kHolderOwned) ? text.h.text : DuplicateCountedText(text.h.text);
        // Ownership has passed to the caller, so the holder is pointed at the shared empty text;
        // its destructor would otherwise free the text just handed out.
        if (text.h.state == kHolderOwned) {
            text.h.text = const_cast<CountedText*>(EmptyCountedText());
            text.h.state = kHolderShared;
        }
    } catch (CTvmException*) {
        answer = ActionAbandon(TakePendingErrorRow(), offset);
    }
    DiscardNode(node);
    return answer;
}

// Expects a constant node and does not check for one. Unlike the two extractors above, it keeps
// the node: on success it holds the converted value, on failure it is still there for the parse to
// clean up.
int ConvertConstantToType(ParseNode* node, const TypeDescriptor* type) {
    TypeSpec spec = {};
    spec.code = type->valueType;
    spec.param16 = type->form;
    spec.param32 = type->length;
    try {
        CoerceToTypeSpec(&node->expr.constant.value, &spec);
        // Coercion may leave the cell referring to storage it does not own, while the node has to
        // keep its value.
        MakeValueOwned(&node->expr.constant.value);
    } catch (CTvmException*) {
        return ActionAbandon(TakePendingErrorRow(), node->offset);
    }
    // The declared type is copied whole, so its length or precision is kept even when the value
    // itself is shorter; only the flags are dropped.
    node->expr.type = *type;
    node->expr.type.flags = 0;
    // An "any" declaration does not narrow the value, so the node takes the type of what it holds:
    // an integer constant stays typed as an integer.
    if (type->valueType == kTypeAny) SetConstantType(node);
    return kActionDone;
}

// Answers only same (0) or different (-1). The -1 gives no order, so the result cannot be used for
// sorting.
int CompareTypeDescriptors(const TypeDescriptor* a, const TypeDescriptor* b) {
    if (a->valueType != b->valueType) return -1;
    // Only these types have attributes that count: decimals of precision 10 with scales 2 and 4
    // differ, and so do strings of unequal length. For other types the matching type code is
    // enough, whatever the remaining fields hold.
    switch (a->valueType) {
    case kTypeDecimal:
        return (a->decimal.precision == b->decimal.precision && a->decimal.scale == b->decimal.scale) ? 0 : -1;
    case kTypeString:
    case kTypeBinary: return (a->length == b->length && a->form == b->form) ? 0 : -1;
    case kTypeStructure: return a->typeIndex == b->typeIndex ? 0 : -1;
    default: return 0;
    }
}
