// The actions of the expression grammar.
#include "compiler/expression_actions.h"

#include <cstring>
#include <string>

#include "action_support.h"
#include "list_repeats.h"
#include "compiler/constant_folding.h"
#include "compiler/scanner.h"
#include "compiler/symbol_lookups.h"
#include "runtime/error.h"
#include "runtime/exact_values.h"
#include "runtime/heap.h"
#include "runtime/name_hash.h"
#include "text/normalize.h"
#include "text/primitives.h"

// Builds the expression nodes that the grammar's reductions ask for, passing them along in token
// values together with their source offsets. An action takes the text out of a name token and owns
// it until a node holds it, and most names are brought to their comparison form and hashed on the
// way. Plain names are resolved against constants, variables and procedures; postfixes are
// collected in a list and folded onto their primary by ResolvePostfixChain; list elements are
// numbered and checked for repeated keys as they are joined. The parse context carries what spans
// several actions, such as the FEXP subject and the WITH depth. An answer other than kActionDone
// ends the work of the calling action.
uint32_t NormalizeNameInPlace(CountedText* name) {
    name->count = static_cast<uint32_t>(NormalizeTextForCompare(name->units, name->units)) + 1;
    return NameHash(name->units);
}

// Unlike NormalizeNameInPlace, this leaves the text in its written spelling and normalizes a copy
// just for the hash.
uint32_t HashOfName(const CountedText* name) { return NormalizedName(name->units, name->count).hash(); }

// When the token's bit says so, the scanner has already stored the comparison form and its hash
// behind the text, and both are used as they are. Code that changes a scanned text must therefore
// clear the bit, as the path joins below do. The length passed leaves out the terminator.
NameKey KeyOfScannedName(const TokenValue* token, const CountedText* text) {
    if (token->kindWord & kTokenComparisonFormFollows)
        return NameKey(ComparisonFormAfter(token->kindWord, text), text->count - 1, NameHashAfter(token->kindWord, text));
    return NameKey(text);
}

uint32_t HashOfScannedName(const TokenValue* token, const CountedText* text) {
    return (token->kindWord & kTokenComparisonFormFollows) ? NameHashAfter(token->kindWord, text) : HashOfName(text);
}

namespace {

// These bits describe an object reference node. An object member node numbers its flags
// differently, so they must go through ObjectMemberFlags and cannot be copied across.
constexpr uint32_t kObjectSelf = 0x1;
constexpr uint32_t kObjectNothing = 0x2;
constexpr uint32_t kObjectWith = 0x4;
constexpr uint32_t kObjectAt = 0x8;
constexpr uint32_t kObjectHost = 0x10;
// The limit leaves out the terminator: a key of 255 units passes and one of 256 is refused with
// row 145.
constexpr uint32_t kMaxKeyUnits = 255;

// Bits of a list value's kind word beyond the literal kind: the list holds a named element;
// an element value is a named one (its key may still be an index).
constexpr uint32_t kListHasNamed = 0x100;
constexpr uint32_t kNamedElementValue = 0x400;

// Accepts a null node so that a New... call can be passed straight in; a failed allocation then
// becomes kActionAbandon and the result is left alone.
int Result(TokenValue* result, ParseNode* node) {
    if (!node) return kActionAbandon;
    SetNodeValue(result, node);
    return kActionDone;
}

int ConstantResult(TokenValue* result, ValueCell* value, uint32_t offset) {
    return Result(result, NewConstantNode(value, offset));
}

CountedText* TakeName(TokenValue* value) { return TakeTextBlock(value); }

// An object-reference node (kind 2).
ParseNode* NewObjectReference(uint32_t offset, uint32_t flags) {
    ParseNode* node = NewExpressionNode(kExprObjectRef, offset);
    if (node) {
        node->expr.objectRef.flags = flags;
        node->expr.type.valueType = kTypeAny;
    }
    return node;
}

// Relies on the order of the kinds: the range test holds as long as the kinds with argument fields
// stay next to each other, from kExprProcedureRef to kExprComputedMember. CallFlags and
// CallArguments may be used on a node once this has answered true.
bool IsCallLike(const ParseNode* node) {
    return node->kind == kNodeExpression && node->expr.exprKind >= kExprProcedureRef &&
           node->expr.exprKind <= kExprComputedMember;
}

// The argument fields of the call-like kinds 5 to 9 share their position.
uint32_t& CallFlags(ParseNode* node) { return node->expr.procedureRef.flags; }
ParseNode*& CallArguments(ParseNode* node) { return node->expr.procedureRef.arguments; }

// Translates bit by bit: a WITH reference, 0x4, becomes 0x2, and a host object, 0x10, becomes 0x8.
// NOTHING has no counterpart because ApplyPostfix keeps such a reference as the object expression.
uint32_t ObjectMemberFlags(uint32_t objectFlags) {
    uint32_t flags = 0;
    if (objectFlags & kObjectSelf) flags |= 0x1;
    if (objectFlags & kObjectWith) flags |= 0x2;
    if (objectFlags & kObjectAt) flags |= 0x4;
    if (objectFlags & kObjectHost) flags |= 0x8;
    return flags;
}

// Applies one postfix to the running operand; answers the new running operand.
ParseNode* ApplyPostfix(ParseNode* running, ParseNode* postfix) {
    ExpressionFields& p = postfix->expr;
    switch (p.exprKind) {
    case kExprBracketItem:
        p.bracket.operand = running;
        // Depth counts brackets that follow one another directly: three in a row get 1, 2 and 3.
        // Any other node in between starts again at 1.
        p.bracket.depth = (running && running->kind == kNodeExpression && running->expr.exprKind == kExprBracketItem)
                              ? running->expr.bracket.depth + 1
                              : 1;
        return postfix;
    case kExprApply: {
        ParseNode* arguments = p.apply.arguments;
        // The first parentheses after a call-like node supply its arguments. The flag marks them
        // as given, even when the list is empty, so in f(1)(2) the second pair does not replace
        // the first but goes on to the cases below.
        if (IsCallLike(running) && !(CallFlags(running) & kArgumentsGiven)) {
            CallArguments(running) = arguments;
            CallFlags(running) |= kArgumentsGiven;
            // Cleared because the arguments now belong to the running node and the postfix is
            // about to be discarded.
            p.apply.arguments = nullptr;
            DiscardNode(postfix);
            return running;
        }
        // Parentheses after a variable index it, once. A variable of function-name type is the
        // exception and is called instead, unless it is declared as an array, where the
        // parentheses pick the element.
        if (running->kind == kNodeExpression && running->expr.exprKind == kExprVariable &&
            !(running->expr.variable.flags & kVariableIndexed)) {
            const ParseNode* entry = running->expr.variable.entry;
            const bool array = entry && (entry->declaration.flags & kDeclarationArray);
            if (array || running->expr.type.valueType != kTypeFunctionName) {
                running->expr.variable.index = arguments;
                running->expr.variable.flags |= kVariableIndexed;
                p.apply.arguments = nullptr;
                DiscardNode(postfix);
                return running;
            }
        }
        p.type = TypeDescriptor{};
        p.type.valueType = kTypeAny;
        // A value known to be a function name turns the postfix node itself into a call through
        // that value. Anything else stays a plain apply node on its operand.
        if (running->kind == kNodeExpression && (running->expr.flags & kExprFlagFunctionType)) {
            p.exprKind = kExprCallValue;
            p.callValue.flags = kArgumentsGiven;
            p.callValue.arguments = arguments;
            p.callValue.operand = running;
            return postfix;
        }
        p.apply.operand = running;
        return postfix;
    }
    case kExprMember:
        // A named member of an object reference takes the reference over; NOTHING has no name
        // to designate it by, so its members keep it as their object expression.
        if (running->kind == kNodeExpression && running->expr.exprKind == kExprObjectRef &&
            !(running->expr.objectRef.flags & kObjectNothing)) {
            ObjectRefFields& object = running->expr.objectRef;
            p.exprKind = kExprObjectMember;
            p.objectMember.object = object.name;
            p.objectMember.withLevel = object.withLevel;
            p.objectMember.objectFlags = ObjectMemberFlags(object.flags);
            // The name has moved to the member node, so it is taken out of the reference before
            // that is discarded.
            object.name = NodeName{nullptr, 0};
            DiscardNode(running);
            return postfix;
        }
        p.member.object = running;
        return postfix;
    case kExprComputedMember:
        p.computed.object = running;
        return postfix;
    default:
        return postfix;
    }
}

// Cuts the head off and hands its tail pointer to the next node, which is the new head. Clearing
// both links matters because the node is linked anew or folded into another one afterwards.
ParseNode* Detach(ParseNode** list) {
    ParseNode* node = *list;
    if (!node) return nullptr;
    *list = node->next;
    if (*list) (*list)->tail = (node->tail == node) ? nullptr : node->tail;
    node->next = nullptr;
    node->tail = nullptr;
    return node;
}

// A procedure reference's name as a text copy (function-name constants and conversions).
CountedText* CopyName(const CountedText* name) { return name ? DuplicateCountedText(name) : nullptr; }

// A name's copy for the tree from the runtime's pool, where the scanner's texts come from too:
// a heap block costs more than the parse of the statement around it. Null when there is none.
CountedText* PooledNameCopy(const wchar_t* units, uint32_t count) {
    // The count includes the terminator, so an empty name is passed with a count of 1.
    auto* copy = static_cast<CountedText*>(TryAllocPooledRuntimeBlock(4 + sizeof(wchar_t) * count));
    if (!copy) return nullptr;
    copy->count = count;
    for (uint32_t i = 0; i < count; ++i) copy->units[i] = units[i];
    return copy;
}

int ProcedureReferenceFromConstantText(TokenValue* result, ParseNode* constant) {
    CountedText* text = nullptr;
    // Saved first, since the constant is not touched again once its text has been taken.
    const uint32_t offset = constant->offset;
    if (TextFromConstantNode(constant, &text)) return kActionAbandon;
    result->offset = offset;
    return MakeProcedureReference(result, text);
}

// The element's share of its list's constant flags.
uint32_t ContentsConstant(const ParseNode* value) {
    if (!value || value->kind != kNodeExpression) return 0;
    // A nested list answers for its contents, any other value for itself. In {1, {2, x}} with x a
    // variable, the inner list lacks the contents flag, so its element lacks it and the outer list
    // loses it too.
    if (value->expr.exprKind == kExprListElement && value->expr.element.keyForm == 2)
        return value->expr.flags & kExprFlagConstantContents;
    return (value->expr.flags & kExprFlagConstant) ? kExprFlagConstantContents : 0;
}

// An index key and a name key differ whatever they hold, so 5 and the text 5 can stand side by
// side. The hashes are compared first to spare the normalizing, and a key without text equals
// nothing.
bool SameKey(const ParseNode* a, const ParseNode* b) {
    const ListElementFields& x = a->expr.element;
    const ListElementFields& y = b->expr.element;
    if (x.keyForm != y.keyForm) return false;
    if (x.keyForm == 0) return x.index == y.index;
    if (x.key.hash != y.key.hash || !x.key.text || !y.key.text) return false;
    NormalizedName nx(x.key.text->units, x.key.text->count);
    NormalizedName ny(y.key.text->units, y.key.text->count);
    return CompareWideText(nx.text(), ny.text()) == 0;
}

// An element's key for list_repeats: equal exactly when SameKey finds the keys the same.
bool ElementKey(const ParseNode* element, std::wstring* key) {
    const ListElementFields& x = element->expr.element;
    // The leading unit is the key form, which keeps the raw units of an index from matching those
    // of a name. Index 2, for example, gives the units 0, 2, 0.
    key->assign(1, static_cast<wchar_t>(x.keyForm));
    if (x.keyForm == 0) {
        key->append(reinterpret_cast<const wchar_t*>(&x.index), sizeof(x.index) / sizeof(wchar_t));
        return true;
    }
    if (!x.key.text) return false;
    NormalizedName normal(x.key.text->units, x.key.text->count);
    key->append(reinterpret_cast<const wchar_t*>(&x.key.hash), sizeof(x.key.hash) / sizeof(wchar_t));
    key->append(normal.text());  // up to its first NUL, as the comparison reads it
    return true;
}

// Row 46 when the element (the list's last) repeats the key of one before it.
int CheckKeyAgainst(const ParseNode* list, const ParseNode* element) {
    if (list_repeats::RepeatsEarlier(list, element, true, SameKey, ElementKey)) return ActionError(46, element->offset);
    return kActionDone;
}


}  // namespace

// ---- Literals ---------------------------------------------------------------------------------

int ActNilConstant(TokenValue* result) {
    // The place of the constant is read from the result itself, so a caller fills in the offset
    // before the call, mostly by copying a token there.
    ValueCell cell = {};
    cell.tag = kTagNil;
    return ConstantResult(result, &cell, result->offset);
}

int ActNumberConstant(TokenValue* result, TokenValue* number) {
    ValueCell cell = {};
    switch (number->literalKind()) {
    case kLiteralInteger:
        cell.tag = kTagInt32;
        cell.v.i32 = number->payload.integer;
        break;
    case kLiteralReal:
        cell.tag = kTagReal8;
        cell.v.r8 = number->payload.real;
        break;
    case kLiteralDecimal: {
        TextBlock* block = number->payload.block;
        DecimalNumber decimal = {};
        // The local starts zeroed and receives kDecimalStoredMax bytes whatever the size of the
        // number, so the block has to be that large.
        if (const void* bytes = TextBlockData(block)) std::memcpy(&decimal, bytes, kDecimalStoredMax);
        FreeTextBlock(block);
        // The block is gone, so the token must not keep pointing at it.
        number->payload.block = nullptr;
        try {
            StoreDecimalPayload(&cell, &decimal);
        } catch (CTvmException*) {
            return ActionAbandon(TakePendingErrorRow(), number->offset);
        }
        break;
    }
    default:
        cell.tag = kTagNil;
        break;
    }
    return ConstantResult(result, &cell, number->offset);
}

int ActStringConstant(TokenValue* result, TokenValue* string) {
    CountedText* text = TakeName(string);
    ValueCell cell = {};
    if (text) {
        cell.tag = kTagOwnedString;
        cell.v.text = text;
    } else {
        // A token without text shares the one empty text. The static tag says that the cell does
        // not own it, which is what makes the const_cast tolerable.
        cell.tag = kTagStaticString;
        cell.v.text = const_cast<CountedText*>(EmptyCountedText());
    }
    return ConstantResult(result, &cell, string->offset);
}

int ActDateLikeConstant(TokenValue* result, TokenValue* literal) {
    ValueCell cell = {};
    switch (literal->token) {
    case kTokDate: cell.tag = kTagDate; cell.v.date = literal->payload.date; break;
    case kTokTime: cell.tag = kTagTime; cell.v.time = literal->payload.time; break;
    case kTokDateTime: cell.tag = kTagDateTime; cell.v.dateTime = literal->payload.dateTime; break;
    // The interval is the default, so a caller must pass one of the four literal tokens; any other
    // would have its payload read as an interval.
    default: cell.tag = kTagInterval; cell.v.interval = literal->payload.interval; break;
    }
    return ConstantResult(result, &cell, literal->offset);
}

int ActBooleanConstant(TokenValue* result, bool value) {
    ValueCell cell = {};
    cell.tag = kTagBoolean;
    cell.v.boolean = value ? 1 : 0;
    return ConstantResult(result, &cell, result->offset);
}

// ---- Operators --------------------------------------------------------------------------------

int ActBinaryOperator(TokenValue* result, TokenValue* left, int32_t token, TokenValue* right) {
    return FoldBinary(result, left, token, right);
}

int ActUnaryOperator(TokenValue* result, int32_t token, TokenValue* operand) {
    // Kept aside because copying the operand overwrites the result. The folded expression then
    // starts at the operator and not at its operand: for -x, the offset is that of the minus.
    const uint32_t offset = result->offset;
    const int answer = FoldUnary(operand, token);
    if (answer == kActionDone) {
        *result = *operand;
        result->offset = offset;
        if (ParseNode* node = NodeOf(result)) node->offset = offset;
    }
    return answer;
}

// x% is folded as x divided by the integer 100, so 50% becomes 50 / 100. The divisor starts as a
// copy of the operand's value to have its offset and then gets a node of its own.
int ActPercent(TokenValue* result, TokenValue* operand) {
    ValueCell hundred = {};
    hundred.tag = kTagInt32;
    hundred.v.i32 = 100;
    TokenValue divisor = *operand;
    ParseNode* node = NewConstantNode(&hundred, operand->offset);
    if (!node) return kActionAbandon;
    SetNodeValue(&divisor, node);
    return FoldBinaryCode(result, operand, kOpDivide, &divisor);
}

int ActConstantExpression(TokenValue* value) {
    if (IsConstantNode(NodeOf(value))) return kActionDone;
    return ActionError(132, value->offset);
}

int ActConversion(TokenValue* result, TokenValue* operand, TokenValue* type) {
    ParseNode* node = NodeOf(operand);
    const TypeDescriptor target = type->payload.type;
    if (target.valueType == kTypeExpression) return ActionError(155, type->offset);
    if (target.valueType == kTypeFunctionName) {
        const uint32_t kind = node->expr.exprKind;
        // A procedure reference or a call through a value already designates a function, so it
        // passes through unchanged.
        if (kind == kExprProcedureRef || kind == kExprCallValue) {
            *result = *operand;
            return kActionDone;
        }
        // A constant text names the procedure, so the reference can be made now. Otherwise the
        // value is known when the code runs and the node calls through it.
        if (IsConstantNode(node) && FoldingOn()) return ProcedureReferenceFromConstantText(result, node);
        ParseNode* call = NewExpressionNode(kExprCallValue, operand->offset);
        if (!call) return kActionAbandon;
        call->expr.callValue.operand = node;
        call->expr.type.valueType = kTypeAny;
        return Result(result, call);
    }
    const uint8_t t = target.valueType;
    // Constants are converted while compiling, which also brings out a failed conversion at once.
    // Object and structure targets, and anything when folding is off, are left to a conversion
    // node.
    if (IsConstantNode(node) && FoldingOn() && t != kTypeObject && t != kTypeNamedObject && t != kTypeStructure) {
        if (ConvertConstantToType(node, &target)) return kActionAbandon;
        *result = *operand;
        return kActionDone;
    }
    ParseNode* conversion = NewExpressionNode(kExprConversion, operand->offset);
    if (!conversion) return kActionAbandon;
    conversion->expr.type = target;
    conversion->expr.conversion.operand = node;
    return Result(result, conversion);
}

// ---- FEXP -------------------------------------------------------------------------------------

int ActFexpSubject(TokenValue* fexp, TokenValue* subject) {
    // The saved subject waits in the value of the FEXP keyword.
    fexp->payload.node = g_parseContext->fexpSubject;
    // The subject moves into the context, where ActPartialComparison finds it. ActFexpResult must
    // follow to free it and bring back the saved one, which is what lets one FEXP stand inside
    // another.
    g_parseContext->fexpSubject = NodeOf(subject);
    return kActionDone;
}

int ActFexpResult(TokenValue* result, TokenValue* fexp, TokenValue* value) {
    // The inner subject is picked up before the outer one is restored over it, and is then freed
    // as a whole tree, since the comparisons worked on copies.
    ParseNode* subject = g_parseContext->fexpSubject;
    g_parseContext->fexpSubject = fexp->payload.node;
    FreeParseTree(subject, true);
    *result = *value;
    result->offset = fexp->offset;
    return kActionDone;
}

int ActPartialComparison(TokenValue* result, int32_t token, TokenValue* operand) {
    ParseNode* subject = g_parseContext->fexpSubject;
    if (!subject) return ActionError(122, result->offset);
    // A copy is compared, so that the subject remains for further comparisons of the same FEXP;
    // with three of them it is copied three times. Without a subject the comparison stands outside
    // a FEXP and gets row 122.
    ParseNode* copy = CopyParseNode(subject);
    if (!copy) return kActionAbandon;
    TokenValue left = *result;
    SetNodeValue(&left, copy);
    left.offset = result->offset;
    return FoldBinary(result, &left, token, operand);
}

// ---- Names ------------------------------------------------------------------------------------

namespace {

// The reference node (kind 3) to a declaration; it takes over the name, already in its
// comparison form with that form's hash.
// The name takes the comparison form its lookup key made (it is never longer).
// (Copied in line: names are a few units long, and a library call costs more than the copy.)
void TakeComparisonForm(CountedText* name, const NameKey& key) {
    const uint32_t count = key.length() + 1;
    const wchar_t* form = key.text();
    for (uint32_t i = 0; i < count; ++i) name->units[i] = form[i];
    name->count = count;
}

// A reference to the declaration `entry`, of the declaration's type, at the result's offset.
int VariableReferenceTo(TokenValue* result, CountedText* normalName, uint32_t hash, ParseNode* entry,
                        const TypeDescriptor* type) {
    ParseNode* node = NewExpressionNode(kExprVariable, result->offset);
    if (!node) {
        FreeCountedText(normalName);
        return kActionAbandon;
    }
    node->expr.variable.name.hash = hash;
    node->expr.variable.name.text = normalName;
    node->expr.variable.entry = entry;
    node->expr.type = *type;
    // ApplyPostfix relies on this flag: parentheses after such a variable become a call through
    // its value.
    if (node->expr.type.valueType == kTypeFunctionName) node->expr.flags |= kExprFlagFunctionType;
    return Result(result, node);
}

int VariableReferenceByKey(TokenValue* result, CountedText* name, const NameKey& key, uint32_t flags, uint32_t role,
                           ParseNode* declaration);

// The type of a declaration found; a plain one (see FindVariableOf) is not read.
const TypeDescriptor* DeclaredType(bool plain, const ParseNode* declaration) {
    return plain ? &kPlainDeclarationType : &declaration->declaration.type;
}

}  // namespace

// The name belongs to this function from the call on: it ends in the new node or is freed on
// failure. A declaration passed in is used as it is, without a search.
int MakeVariableReference(TokenValue* result, CountedText* name, uint32_t flags, uint32_t role,
                          ParseNode* declaration) {
    const NameKey key(name);
    return VariableReferenceByKey(result, name, key, flags, role, declaration);
}

namespace {

int VariableReferenceByKey(TokenValue* result, CountedText* name, const NameKey& key, uint32_t flags, uint32_t role,
                           ParseNode* declaration) {
    const uint32_t offset = result->offset;
    const FoundVariable found = declaration ? FoundVariable{declaration, false} : FindVariableOf(key, flags);
    ParseNode* entry = found.declaration;
    // A name not found is declared on the spot in the given role. Two cases are refused instead:
    // the function's own name when there is no result declaration, row 135, and any name when the
    // scan flags demand declarations, row 114.
    if (!entry) {
        uint32_t row = 0;
        if (flags & kRoleResult) row = 135;
        else if (g_parseContext->scanFlags & kScanMustDeclare) row = 114;
        if (row) {
            FreeCountedText(name);
            return ActionError(row, offset);
        }
        // Declaration and reference hold a text of their own. The copy is made while the name
        // still has its written spelling; the reference's text is changed to the comparison form
        // only below.
        CountedText* copy = PooledNameCopy(name->units, name->count);
        if (!copy) {
            FreeCountedText(name);
            return ActionAbandon(kErrOutOfMemory, offset);
        }
        entry = DeclareVariable(copy, key.hash, role, 1, nullptr, nullptr);
        if (!entry) {
            FreeCountedText(name);
            return kActionAbandon;
        }
    }
    TakeComparisonForm(name, key);
    return VariableReferenceTo(result, name, key.hash, entry, DeclaredType(found.plain, entry));
}

}  // namespace

// Makes an ordinary reference first, for its search and its implicit declaration, and then turns
// the same node into a slot.
int MakeVariableSlot(TokenValue* result, CountedText* name, uint32_t flags, uint32_t role, ParseNode* declaration) {
    TokenValue reference = *result;
    const int answer = MakeVariableReference(&reference, name, flags, role, declaration);
    if (answer != kActionDone) return answer;
    ParseNode* node = NodeOf(&reference);
    ParseNode* entry = node->expr.variable.entry;
    // The slot holds only the entry: the name goes with the reference node.
    node->kind = kNodeVariableSlot;
    FreeCountedText(node->expr.variable.name.text);
    // Clears the expression fields before the slot fields are set, so the entry had to be read and
    // the name freed before this line.
    std::memset(&node->expr, 0, sizeof node->expr);
    node->slot.entry = entry;
    node->slot.bounds = nullptr;
    return Result(result, node);
}

// A null name makes a nameless reference, which is how ActDefault uses it. A given name is owned
// from here on, and the node takes its place from the result's offset.
int MakeProcedureReference(TokenValue* result, CountedText* name) {
    ParseNode* node = NewExpressionNode(kExprProcedureRef, result->offset);
    if (!node) {
        if (name) FreeCountedText(name);
        return kActionAbandon;
    }
    node->expr.type.valueType = kTypeAny;
    if (!name) {
        node->expr.procedureRef.nameFlags = kProcedureNameless;
        return Result(result, node);
    }
    node->expr.procedureRef.name.hash = NormalizeNameInPlace(name);
    node->expr.procedureRef.name.text = name;
    // If the procedure is already known, the reference has the type of its result. If it is not
    // found, the type stays any and no error is raised here.
    if (ParseNode* procedure = FindProcedure(name->units, nullptr)) {
        if (ParseNode* resultDeclaration = procedure->procedure.result) {
            node->expr.type = resultDeclaration->declaration.type;
            if (node->expr.type.valueType == kTypeFunctionName) node->expr.flags |= kExprFlagFunctionType;
        }
    }
    return Result(result, node);
}

int MakeScannedVariableReference(TokenValue* result, const TokenValue* name, CountedText* text, uint32_t flags,
                                 uint32_t role) {
    return VariableReferenceByKey(result, text, KeyOfScannedName(name, text), flags, role, nullptr);
}

int ActPrefixedVariable(TokenValue* result, TokenValue* name, bool global) {
    CountedText* text = TakeName(name);
    if (!text) return kActionAbandon;
    // A global prefix searches the globals alone and declares a missing name as one. The other
    // prefix also finds parameters, yet a missing name is declared as a local.
    return global ? MakeScannedVariableReference(result, name, text, kRoleGlobal, kRoleGlobal)
                  : MakeScannedVariableReference(result, name, text, kRoleLocal | kRoleParameter, kRoleLocal);
}

int ActOwnFunctionName(TokenValue* result, TokenValue* token) {
    CountedText* text = TakeName(token);
    if (!text) {
        // The token carries no text: the reference is named after the procedure (an empty
        // name when it has none).
        static const wchar_t kNoName[1] = {0};
        const ParseNode* procedure = g_parseContext->currentProcedure;
        const CountedText* own = procedure ? procedure->procedure.name.text : nullptr;
        text = own ? PooledNameCopy(own->units, own->count) : PooledNameCopy(kNoName, 1);
        if (!text) return ActionAbandon(kErrOutOfMemory, token->offset);
    }
    // Searching the result role alone makes the function's own name mean its result variable, and
    // a procedure without one ends in row 135.
    return MakeVariableReference(result, text, kRoleResult, kRoleResult, nullptr);
}

int ActObjectName(TokenValue* result, TokenValue* token) {
    CountedText* text = TakeName(token);
    // The name was taken beforehand, so it has to be freed if there is no node to hold it. An aux
    // of 1 marks the module's host object.
    ParseNode* node = NewObjectReference(token->offset, token->aux == 1 ? kObjectHost : 0);
    if (!node) {
        if (text) FreeCountedText(text);
        return kActionAbandon;
    }
    if (text) {
        node->expr.objectRef.name.hash = NormalizeNameInPlace(text);
        node->expr.objectRef.name.text = text;
    }
    return Result(result, node);
}

int ActAtReference(TokenValue* result, TokenValue* path) {
    CountedText* text = TakeName(path);
    ParseNode* node = NewObjectReference(result->offset, kObjectAt);
    if (!node) {
        if (text) FreeCountedText(text);
        return kActionAbandon;
    }
    if (text) {
        node->expr.objectRef.name.text = text;
        // The path is hashed as it stands; unlike other object names it is not normalized here.
        node->expr.objectRef.name.hash = NameHashTo28(text->units);
    }
    return Result(result, node);
}

int ActWithAlias(TokenValue* result, TokenValue* token) {
    // The alias text has served its purpose in the scanner, so it is dropped and the reference
    // keeps just a level.
    if (token->payload.block) {
        if (CountedText* text = TakeName(token)) FreeCountedText(text);
    }
    ParseNode* node = NewObjectReference(token->offset, kObjectWith);
    if (!node) return kActionAbandon;
    // The token says how many blocks lie between: at depth 3 with an aux of 1 the reference means
    // level 2.
    node->expr.objectRef.withLevel = g_parseContext->withDepth - token->aux;
    return Result(result, node);
}

int ActSelfOrNothing(TokenValue* result, bool self) {
    return Result(result, NewObjectReference(result->offset, self ? kObjectSelf : kObjectNothing));
}

// Tries constants first, then variables that may be written without a prefix, and last takes the
// name for a procedure. Changing this order changes which declaration wins when one name is used
// for several.
int ActPlainName(TokenValue* result, TokenValue* name) {
    CountedText* text = TakeName(name);
    if (!text) return kActionAbandon;
    result->offset = name->offset;
    const NameKey key = KeyOfScannedName(name, text);
    if (ParseNode* constant = FindConstant(key, true)) {
        ParseNode* value = constant->constant.value;
        const uint8_t type = constant->constant.type.valueType;
        // A constant holding a function name stands for the procedure it names. The target's name
        // is copied because the constant keeps its own.
        if (type == kTypeFunctionName && value && value->expr.exprKind == kExprProcedureRef) {
            FreeCountedText(text);
            CountedText* target = CopyName(value->expr.procedureRef.name.text);
            if (!target) return ActionAbandon(kErrOutOfMemory, name->offset);
            return MakeProcedureReference(result, target);
        }
        // A list constant is referred to by name instead of being copied into each place that uses
        // it.
        if (type == kTypeAssocArray || (value && value->expr.exprKind == kExprListElement)) {
            ParseNode* node = NewExpressionNode(kExprNamedList, name->offset);
            if (!node) {
                FreeCountedText(text);
                return kActionAbandon;
            }
            node->expr.namedList.name.hash = NormalizeNameInPlace(text);
            node->expr.namedList.name.text = text;
            node->expr.type.valueType = kTypeAssocArray;
            return Result(result, node);
        }
        FreeCountedText(text);
        // Other constants become literals of their own. The copy is made owned so that it does not
        // depend on the declaration's cell, and ScopedValue holds it if a step throws.
        ScopedValue copy;
        try {
            CopyValue(copy.get(), &value->expr.constant.value);
            MakeValueOwned(copy.get());
        } catch (CTvmException*) {
            return ActionAbandon(TakePendingErrorRow(), name->offset);
        }
        return ConstantResult(result, copy.get(), name->offset);
    }
    if (const FoundVariable found = FindVariableOf(key, kRoleLocal | kRoleParameter | kRoleGlobal); found.declaration) {
        // A variable found without the plain-name right is passed over, and the name falls through
        // to the procedure reference below. The plain test comes first because the declaration of
        // such a find is not to be read.
        if (found.plain || (found.declaration->declaration.flags & kDeclarationPlainName)) {
            TakeComparisonForm(text, key);
            return VariableReferenceTo(result, text, key.hash, found.declaration,
                                       DeclaredType(found.plain, found.declaration));
        }
    }
    return MakeProcedureReference(result, text);
}

int ActDefault(TokenValue* result) { return MakeProcedureReference(result, nullptr); }

int ActBuiltinName(TokenValue* result, const wchar_t* name) {
    // The name is normalized in place later, so the constant characters passed in need a copy.
    CountedText* text = CountedTextFromWide(name);
    return MakeProcedureReference(result, text);
}

int ActBracketItem(TokenValue* result, TokenValue* name) {
    CountedText* text = TakeName(name);
    ParseNode* node = NewExpressionNode(kExprBracketItem, name->offset);
    if (!node) {
        if (text) FreeCountedText(text);
        return kActionAbandon;
    }
    node->expr.type.valueType = kTypeAny;
    // The item name keeps its written spelling, with no hash. Operand and depth are filled in by
    // ApplyPostfix.
    node->expr.bracket.itemName = text;
    return Result(result, node);
}

int ActWithMember(TokenValue* result, TokenValue* dots, TokenValue* name) {
    // A leading dot needs an enclosing WITH block. Outside one, the name is freed before row 166
    // is raised, as no node will hold it.
    if (g_parseContext->withDepth == 0) {
        if (CountedText* text = TakeName(name)) FreeCountedText(text);
        return ActionError(166, dots->offset);
    }
    // A copy is used because the postfix action takes the text out of the name and writes its node
    // elsewhere.
    TokenValue member = *name;
    if (const int answer = ActMemberPostfix(&member, name)) return answer;
    ParseNode* object = NewObjectReference(dots->offset, kObjectWith);
    if (!object) return kActionAbandon;
    // The member travels on the object's next link until the postfixes are folded.
    object->next = NodeOf(&member);
    return Result(result, object);
}

int ActWithComputedMember(TokenValue* result, TokenValue* dots, TokenValue* expression) {
    if (g_parseContext->withDepth == 0) {
        // The expression was already built and no node will take it over, so its tree is dropped
        // here.
        DropTree(NodeOf(expression));
        return ActionError(166, dots->offset);
    }
    TokenValue member = *expression;
    if (const int answer = ActComputedMemberPostfix(&member, dots, expression)) return answer;
    ParseNode* object = NewObjectReference(dots->offset, kObjectWith);
    if (!object) return kActionAbandon;
    // As in ActWithMember, ResolvePostfixChain takes the member off this link.
    object->next = NodeOf(&member);
    return Result(result, object);
}

int AppendAtPathName(TokenValue* path, TokenValue* name) {
    // A token without text leaves the path as it was.
    auto* a = static_cast<CountedText*>(TextBlockData(path->payload.block));
    auto* b = static_cast<CountedText*>(TextBlockData(name->payload.block));
    if (!a || !b) return kActionDone;
    // Room for the separator and the name at once: with it taken, neither append fails.
    CountedText* whole = TryReserveCountedText(a, a->count + b->count);
    if (!whole) return ActionAbandon(kErrOutOfMemory, path->offset);
    const wchar_t separator = 0x1C;
    // The appended name goes without its terminator. The room asked for is exact: with AB and CD,
    // 3 + 3 units hold two letters, the separator, two letters and one NUL.
    whole = AppendToGrowingText(AppendToGrowingText(whole, &separator, 1), b->units, b->count - 1);
    // Growing may have moved the text, so the block must point at the new place and the old
    // pointer must not be used again.
    path->payload.block->data = whole;
    FreeTextBlock(name->payload.block);
    name->payload.block = nullptr;
    path->kindWord &= ~kTokenComparisonFormFollows;  // the joined text carries no form after it
    return kActionDone;
}

int JoinAtPathNames(TokenValue* first, TokenValue* second) {
    auto* a = static_cast<CountedText*>(TextBlockData(first->payload.block));
    auto* b = static_cast<CountedText*>(TextBlockData(second->payload.block));
    if (!a || !b) return kActionDone;
    const uint32_t count = a->count + b->count;  // a's NUL becomes the separator
    CountedText* joined = TryAllocCountedText(count);
    if (!joined) return ActionAbandon(kErrOutOfMemory, first->offset);
    joined->count = count;
    std::memcpy(joined->units, a->units, (a->count - 1) * sizeof(wchar_t));
    joined->units[a->count - 1] = 0x1C;
    std::memcpy(joined->units + a->count, b->units, b->count * sizeof(wchar_t));
    // Each name is normalized while the separators stay as they are, since they mark where one
    // name ends. For AB and CD the count is 6, the separator sits at unit 2, and the loop stops
    // ahead of the NUL at unit 5.
    for (uint32_t i = 0; i < count - 1; ++i)
        if (joined->units[i] != 0x1C) joined->units[i] = NormalizeCharForCompare(joined->units[i]);
    FreeCountedText(a);
    FreeTextBlock(second->payload.block);
    second->payload.block = nullptr;
    // The joined text replaces the first one in its block.
    TextBlock* block = first->payload.block;
    ReleaseTextBlock(block);
    TextBlock* fresh = AllocTextBlock(0);
    if (!fresh) {
        FreeCountedText(joined);
        return kActionAbandon;
    }
    fresh->data = joined;
    first->payload.block = fresh;
    first->kindWord &= ~kTokenComparisonFormFollows;  // the joined text carries no form after it
    return kActionDone;
}

// ---- Postfix chains ---------------------------------------------------------------------------

int ResolvePostfixChain(TokenValue* result, TokenValue* primary, TokenValue* postfixes) {
    ParseNode* running = NodeOf(primary);
    ParseNode* list = NodeOf(postfixes);
    // A primary with a next link comes from a leading dot inside WITH. Its member is taken off the
    // link and put ahead of the other postfixes, so .a.b(1) is folded as a, then b, then the
    // arguments.
    if (running && running->kind == kNodeExpression && running->expr.exprKind == kExprObjectRef && running->next) {
        ParseNode* member = running->next;
        running->next = nullptr;
        running->tail = nullptr;
        member->next = list;
        // The new head must know the end of the list: the old head's tail, the old head itself if
        // it has none, or nothing when the member is alone.
        member->tail = list ? (list->tail ? list->tail : list) : nullptr;
        if (list) list->tail = nullptr;
        list = member;
    }
    const uint32_t offset = primary->offset;
    while (ParseNode* postfix = Detach(&list)) running = ApplyPostfix(running, postfix);
    // Folding may have made a postfix node the outermost one, so the whole chain is given the
    // place where its primary starts.
    running->offset = offset;
    *result = *primary;
    return Result(result, running);
}

int ActAppendPostfix(TokenValue* list, TokenValue* postfix) {
    JoinNodeLists(list, postfix);
    return kActionDone;
}

int ActArgumentsPostfix(TokenValue* result, TokenValue* arguments) {
    ParseNode* node = NewExpressionNode(kExprApply, result->offset);
    if (!node) return kActionAbandon;
    // An empty pair of parentheses leaves this null. What the parentheses mean, a call, an index
    // or a call through a value, is decided by ApplyPostfix when the operand is known.
    node->expr.apply.arguments = NodeOf(arguments);
    return Result(result, node);
}

int ActMemberPostfix(TokenValue* result, TokenValue* name) {
    CountedText* text = TakeName(name);
    ParseNode* node = NewExpressionNode(kExprMember, name->offset);
    if (!node) {
        if (text) FreeCountedText(text);
        return kActionAbandon;
    }
    node->expr.type.valueType = kTypeAny;
    if (text) {
        node->expr.member.member.hash = NormalizeNameInPlace(text);
        node->expr.member.member.text = text;
    }
    return Result(result, node);
}

int ActComputedMemberPostfix(TokenValue* result, TokenValue* dot, TokenValue* expression) {
    ParseNode* name = NodeOf(expression);
    // A computed name that is constant becomes an ordinary member, so a text constant Name in the
    // computed form gives the same node as writing Name directly, normalized and hashed here.
    // Other names are left to be worked out at run time.
    if (IsConstantNode(name)) {
        CountedText* text = nullptr;
        if (TextFromConstantNode(name, &text)) return kActionAbandon;
        ParseNode* node = NewExpressionNode(kExprMember, dot->offset);
        if (!node) {
            FreeCountedText(text);
            return kActionAbandon;
        }
        node->expr.type.valueType = kTypeAny;
        node->expr.member.member.hash = NormalizeNameInPlace(text);
        node->expr.member.member.text = text;
        return Result(result, node);
    }
    ParseNode* node = NewExpressionNode(kExprComputedMember, dot->offset);
    if (!node) return kActionAbandon;
    node->expr.type.valueType = kTypeAny;
    node->expr.computed.nameExpression = name;
    return Result(result, node);
}

// ---- Arguments and lists ----------------------------------------------------------------------

int ActFirstPositional(TokenValue* result, TokenValue* argument) {
    *result = *argument;
    return kActionDone;
}

int ActNextPositional(TokenValue* result, TokenValue* list, TokenValue* argument) {
    // Next to a comma an empty argument is a nil constant.
    if (list->literalKind() != kLiteralNode) {
        TokenValue nil = *list;
        if (const int answer = ActNilConstant(&nil)) return answer;
        *list = nil;
    }
    if (argument->literalKind() != kLiteralNode) {
        TokenValue nil = *argument;
        nil.offset = argument->offset;
        if (const int answer = ActNilConstant(&nil)) return answer;
        *argument = nil;
    }
    JoinNodeLists(list, argument);
    *result = *list;
    return kActionDone;
}

// Leaves an element with a key and no value yet, in the key's own token value; ActNamedElement
// adds the value.
int ActElementKeyName(TokenValue* key) {
    CountedText* text = TakeName(key);
    ParseNode* node = NewExpressionNode(kExprListElement, key->offset);
    if (!node) {
        if (text) FreeCountedText(text);
        return kActionAbandon;
    }
    if (text && text->count - 1 > kMaxKeyUnits) {
        FreeCountedText(text);
        return ActionError(145, key->offset);
    }
    node->expr.element.keyForm = 1;
    node->expr.element.key.text = text;
    // The key keeps its written spelling, but its hash is that of the comparison form, which
    // SameKey relies on.
    node->expr.element.key.hash = text ? HashOfName(text) : 0;
    return Result(key, node);
}

int ActElementKeyConstant(TokenValue* key) {
    ParseNode* constant = NodeOf(key);
    if (!IsConstantNode(constant)) return ActionError(132, key->offset);
    const uint32_t offset = constant->offset;
    ParseNode* node = NewExpressionNode(kExprListElement, offset);
    if (!node) return kActionAbandon;
    // An integer constant becomes an index key; any other constant is turned into text and becomes
    // a name key. So 5 gives index 5, while the text 5 gives a name that does not collide with it.
    if (constant->expr.constant.value.type() == kTypeInt32) {
        node->expr.element.keyForm = 0;
        node->expr.element.index = constant->expr.constant.value.v.i32;
        DiscardNode(constant);
        return Result(key, node);
    }
    CountedText* text = nullptr;
    if (TextFromConstantNode(constant, &text)) return kActionAbandon;
    if (text->count - 1 > kMaxKeyUnits) {
        FreeCountedText(text);
        return ActionError(145, offset);
    }
    node->expr.element.keyForm = 1;
    node->expr.element.key.text = text;
    node->expr.element.key.hash = HashOfName(text);
    return Result(key, node);
}

int ActNamedElement(TokenValue* result, TokenValue* dot, TokenValue* key, TokenValue* value) {
    ParseNode* element = NodeOf(key);
    ParseNode* v = NodeOf(value);
    element->offset = dot->offset;
    element->expr.element.value = v;
    element->expr.type.valueType = kTypeAny;
    // Two flags are kept because the enclosing node asks differently: ActNamedArguments looks at
    // the constant flag, ActListLiteral at the contents flag.
    if (v && v->kind == kNodeExpression && (v->expr.flags & kExprFlagConstant)) element->expr.flags |= kExprFlagConstant;
    element->expr.flags |= ContentsConstant(v);
    *result = *dot;
    // PlaceElement needs this bit to tell a named element from a positional one, since a key given
    // as an index has the same key form as a position.
    result->kindWord |= kNamedElementValue;
    return Result(result, element);
}

int ActFirstNamed(TokenValue* result, TokenValue* element) {
    *result = *element;
    return kActionDone;
}

int ActNextNamed(TokenValue* result, TokenValue* list, TokenValue* element) {
    // Picked up before joining, because the check afterwards compares this node, by then the last,
    // with those ahead of it.
    ParseNode* added = NodeOf(element);
    JoinNodeLists(list, element);
    *result = *list;
    return CheckKeyAgainst(NodeOf(list), added);
}

int ActNamedArguments(TokenValue* result, TokenValue* list) {
    ParseNode* node = NewExpressionNode(kExprListElement, list->offset);
    if (!node) return kActionAbandon;
    node->expr.element.keyForm = 2;
    node->expr.element.value = NodeOf(list);
    node->expr.type.valueType = kTypeAny;
    // The whole is constant until an element without the flag is met, so one variable among the
    // arguments is enough to clear it.
    uint32_t constant = kExprFlagConstant;
    for (ParseNode* e = NodeOf(list); e; e = e->next)
        if (!(e->expr.flags & kExprFlagConstant)) constant = 0;
    node->expr.flags = constant;
    return Result(result, node);
}

int ActListElementValue(TokenValue* result, TokenValue* expression) {
    ParseNode* v = NodeOf(expression);
    ParseNode* element = NewExpressionNode(kExprListElement, expression->offset);
    if (!element) return kActionAbandon;
    // The index stays at its default until PlaceElement numbers the element.
    element->expr.element.keyForm = 0;
    element->expr.element.value = v;
    element->expr.type.valueType = kTypeAny;
    element->expr.flags = ContentsConstant(v);
    return Result(result, element);
}

namespace {

// Gives a positional element its index: the base plus the positional elements before it (the
// count travels in the list value's aux word).
int PlaceElement(TokenValue* list, TokenValue* element, bool afterComma) {
    ParseNode* node = NodeOf(element);
    if (!node && afterComma) {  // an empty element next to a comma: nil at its index
        TokenValue nil = *element;
        if (const int answer = ActNilConstant(&nil)) return answer;
        if (const int answer = ActListElementValue(element, &nil)) return answer;
        node = NodeOf(element);
    }
    // A lone empty element adds nothing, so an empty pair of braces stays an empty list.
    if (!node) return kActionDone;
    const bool named = (element->kindWord & kNamedElementValue) != 0;
    // Named elements do not use up a position. With a lower bound of 1, a first positional value
    // gets index 1, a named one after it gets none, and the next positional value gets 2.
    if (!named) {
        node->expr.element.index = DefaultLowerBound() + static_cast<int32_t>(list->aux);
        ++list->aux;
    }
    // Count and named bit are saved because taking over the first element's value overwrites those
    // of the list; both are put back below.
    const uint32_t aux = list->aux;
    const uint32_t hadNamed = list->kindWord & kListHasNamed;
    if (list->literalKind() != kLiteralNode) {
        const uint32_t offset = list->offset;
        *list = *element;
        list->offset = offset;
    } else {
        JoinNodeLists(list, element);
    }
    list->aux = aux;
    list->kindWord = (list->kindWord & ~kNamedElementValue) | hadNamed | (named ? kListHasNamed : 0);
    // Positions alone rise steadily and cannot repeat, so the check starts with the first named
    // element. From then on positional ones are checked too: with a lower bound of 1, a key of
    // index 2 followed by two positional values collides at the second, row 46.
    if (named || hadNamed) return CheckKeyAgainst(NodeOf(list), node);
    return kActionDone;
}

}  // namespace

int ActFirstListElement(TokenValue* result, TokenValue* element) {
    TokenValue list = *element;
    // The list begins as the element's value without its node, which keeps the offset, and with a
    // count of 0 and the low byte of the kind word alone.
    SetEmptyValue(&list);
    list.aux = 0;
    list.kindWord &= 0xFF;
    const int answer = PlaceElement(&list, element, false);
    if (!NodeOf(&list)) list.kindWord |= 0x200;  // an empty first element, made nil if a comma follows
    *result = list;
    return answer;
}

int ActNextListElement(TokenValue* result, TokenValue* list, TokenValue* element) {
    // The comma has now come, so the empty first element becomes nil before the new one is placed.
    // With a lower bound of 1, {,5} gives nil at 1 and 5 at 2. The mark is cleared first so that
    // this happens once.
    if (list->kindWord & 0x200) {
        list->kindWord &= ~0x200u;
        TokenValue first = *list;
        SetEmptyValue(&first);
        if (const int answer = PlaceElement(list, &first, true)) return answer;
    }
    const int answer = PlaceElement(list, element, true);
    *result = *list;
    return answer;
}

int ActListLiteral(TokenValue* result, TokenValue* brace, TokenValue* elements) {
    ParseNode* node = NewExpressionNode(kExprListElement, brace->offset);
    if (!node) return kActionAbandon;
    node->expr.element.keyForm = 2;
    node->expr.element.value = NodeOf(elements);
    node->expr.type.valueType = kTypeAny;
    // An empty list counts as having constant contents. The node gets the contents flag alone and
    // not the constant flag that ActNamedArguments gives.
    uint32_t contents = kExprFlagConstantContents;
    for (ParseNode* e = NodeOf(elements); e; e = e->next)
        if (!(e->expr.flags & kExprFlagConstantContents)) contents = 0;
    node->expr.flags = contents;
    *result = *brace;
    return Result(result, node);
}

// ---- Points and cell references ---------------------------------------------------------------

int ActPoint(TokenValue* result, TokenValue* mark, uint32_t flags, TokenValue* first, TokenValue* second,
             TokenValue* third) {
    ParseNode* node = NewExpressionNode(kExprPoint, mark->offset);
    if (!node) return kActionAbandon;
    node->expr.type.valueType = kTypeNamedObject;
    node->expr.point.flags = flags;
    // Fewer than three coordinates may be passed; the parts left out are null.
    node->expr.point.parts[0] = first ? NodeOf(first) : nullptr;
    node->expr.point.parts[1] = second ? NodeOf(second) : nullptr;
    node->expr.point.parts[2] = third ? NodeOf(third) : nullptr;
    *result = *mark;
    return Result(result, node);
}

namespace {

ParseNode* NewCellNode(uint32_t offset) {
    ParseNode* node = NewExpressionNode(kExprCellReference, offset);
    if (node) node->expr.type.valueType = kTypeNamedObject;
    return node;
}

void TakeCell(ParseNode* node, const TokenValue* cell) {
    // Only the low three bits of the token's flags are kept, so 0x0B is stored as 0x3.
    node->expr.cell.flags = cell->payload.cell.flags & 7;
    node->expr.cell.column = cell->payload.cell.column;
    node->expr.cell.row = cell->payload.cell.row;
}

// A sheet or book name: a name or string token's text.
CountedText* TakeSheetText(TokenValue* value) {
    // A quoted name arrives as a constant node and its text is converted out of it; an unquoted
    // one still has its text block.
    if (value->literalKind() == kLiteralNode) {
        ParseNode* constant = NodeOf(value);
        CountedText* text = nullptr;
        if (TextFromConstantNode(constant, &text)) return nullptr;
        return text;
    }
    return TakeTextBlock(value);
}

}  // namespace

int ActCellReference(TokenValue* result, TokenValue* cell) {
    ParseNode* node = NewCellNode(cell->offset);
    if (!node) return kActionAbandon;
    TakeCell(node, cell);
    return Result(result, node);
}

// Starts a reference that has sheets and no cell yet; ActSheetCell or ActSheetDefinedName
// completes the same node. The last sheet is null unless a range of sheets was written.
int ActSheetName(TokenValue* result, TokenValue* sheet, TokenValue* lastSheet) {
    ParseNode* node = NewCellNode(sheet->offset);
    if (!node) return kActionAbandon;
    node->expr.cell.sheet = TakeSheetText(sheet);
    if (lastSheet) node->expr.cell.lastSheet = TakeSheetText(lastSheet);
    const uint32_t offset = sheet->offset;
    *result = *sheet;
    result->offset = offset;
    return Result(result, node);
}

int ActBookSheet(TokenValue* result, TokenValue* book, TokenValue* sheetRange) {
    // With a sheet part the book joins the node that already holds it; a book alone gets a new
    // node.
    ParseNode* node = sheetRange ? NodeOf(sheetRange) : NewCellNode(book->offset);
    if (!node) return kActionAbandon;
    node->expr.cell.book = TakeSheetText(book);
    // The reference now begins at the book, which stands ahead of the sheet.
    node->offset = book->offset;
    const uint32_t offset = book->offset;
    *result = *book;
    result->offset = offset;
    return Result(result, node);
}

// Writes the cell into the node that the prefix made, so sheet and book names stay where they are.
int ActSheetCell(TokenValue* result, TokenValue* prefix, TokenValue* cell) {
    ParseNode* node = NodeOf(prefix);
    TakeCell(node, cell);
    *result = *prefix;
    return Result(result, node);
}

int ActSheetDefinedName(TokenValue* result, TokenValue* prefix, TokenValue* name) {
    ParseNode* node = NodeOf(prefix);
    // The name goes in place of a cell, and its text moves from the token to the node in its
    // written spelling.
    node->expr.cell.definedName = TakeTextBlock(name);
    *result = *prefix;
    return Result(result, node);
}
