// Expression records: operator first, operands after it, in prefix order.
#include "compiler/code_generation.h"

#include <cstring>

#include "macro/like_pattern.h"
#include "macro/runtime_options.h"
#include "runtime/counted_text.h"
#include "runtime/error.h"
#include "runtime/fault.h"

namespace {

constexpr uint32_t kRowUndefinedVariable = 114;
constexpr uint32_t kRowNotConstantExpression = 132;
constexpr uint32_t kRowNoLocals = 176;

// The record kind of each operator code (0: the code produces nothing).
const uint8_t kOperatorRecord[31] = {
    0,
    kExAdd, kExSubtract, kExMultiply, kExDivide, kExIntegerDivide, kExModulo, kExPower, kExConcatenate,
    kExIn, kExLike, kExMatch, kExGreater, kExGreaterEqual, kExLess, kExLessEqual, kExEqual, kExNotEqual, kExIs,
    kExAnd, kExOr, kExNot, kExNegate, kExUnaryPlus, kExBitAnd, kExBitOr, kExBitXor, kExBitNot,
    0,
    kExConnect, kExDisconnect,
};

// This is a range test, so any record kind numbered between the two bounds counts as unary. Kinds
// in that range must stay together, because GenerateOperator stops after the left operand for
// them.
bool IsUnaryRecord(uint32_t kind) { return kind >= kExUnaryPlus && kind <= kExBitNot; }

// Calls and element records take their argument or index count from here before the items
// themselves are emitted. A null list counts as 0.
uint32_t ListLength(const ParseNode* list) {
    uint32_t n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

// The word at `word` of the record at `record` gets the distance from the record to the end.
void StoreDistanceToEnd(CodeEmitter* e, uint32_t record, uint32_t word) {
    *RecordAt<uint32_t>(InstructionAt(e, record), word) = SegmentEnd(e) - record;
}

// The lookup adds the name when it is not there yet, so merely asking for a symbol can grow the
// name table.
NameRecord* Symbol(CodeEmitter* e, const CountedText* text) { return FindOrAddSymbolText(e->names, &e->arena, text); }

// The result is an offset into the segment, not a pointer. Callers turn it into a pointer only
// just before writing, and hold none across a call that emits more code. Keep to that when adding
// fields that are filled in late.
uint32_t Emit(CodeEmitter* e, uint32_t kind, const ParseNode* node) {
    return EmitInstruction(e, kind, node->offset, InstructionSize(kind));
}

// A LIKE or MATCH with a literal pattern while patterns are compiled with the code.
bool IsConstantPattern(const ParseNode* right) {
    // The option bit decides first, then the right operand must be a literal. A null right operand
    // fails the test and takes the ordinary two-operand form.
    return (GetOptionWords().options & kOptionMatch) && right && right->kind == kNodeExpression &&
           right->expr.exprKind == kExprConstant;
}

// Writes the operator record, then the left operand and, for binary kinds, the right one. AND, OR
// and constant patterns each need something extra in the record.
void GenerateOperator(CodeEmitter* e, ParseNode* node) {
    const OperatorFields& f = node->expr.op;
    // The table has 31 entries, so 30 is the last index that may be read. Codes 0 and 28 map to no
    // record, and for those the operands are not emitted either.
    if (f.op == 0 || f.op > 30) return;
    const uint32_t kind = kOperatorRecord[f.op];
    if (!kind) return;
    if ((f.op == kOpLike || f.op == kOpMatch) && IsConstantPattern(f.right)) {
        // With a constant pattern only the left operand follows the record. The right one is
        // compiled here and kept as a pointer in the record, so it has no expression code of its
        // own.
        const uint32_t record = EmitChainedInstruction(e, f.op == kOpLike ? kExLikeConstant : kExMatchConstant, node->offset);
        void* pattern = CompileConstantPattern(e, f.op == kOpLike, f.right);
        RecordOf<ChainedPatternRecord>(e, record)->pattern = pattern;
        GenerateExpression(e, f.left);
        return;
    }
    const uint32_t record = Emit(e, kind, node);
    GenerateExpression(e, f.left);
    if (IsUnaryRecord(kind)) return;
    GenerateExpression(e, f.right);
    // The distance spans both operands, so a reader of the record can step from it to just past
    // the right one without evaluating it. With the record at 100 and the right operand ending at
    // 160, the word at 4 gets 60. It can only be filled in once both operands are out.
    if (kind == kExAnd || kind == kExOr) StoreDistanceToEnd(e, record, 4);
}

// Nested bracket items are flattened into one record: first the path record, then the code of the
// innermost operand, then a block of name pairs. The outermost node holds the last name of the
// path.
void GenerateItemPath(CodeEmitter* e, ParseNode* node) {
    uint32_t n = 0;
    ParseNode* base = node;
    // Counts the items and finds the base in one walk. A chain with no operand at its inner end
    // leaves the base null, and an application record then stands in for it.
    while (base && base->kind == kNodeExpression && base->expr.exprKind == kExprBracketItem) {
        ++n;
        base = base->expr.bracket.operand;
    }
    const uint32_t record = Emit(e, kExItemPath, node);
    if (base) GenerateExpression(e, base);
    else Emit(e, kExApplication, node);
    // Room for all the pairs is taken at once, 8 bytes each, so three items need 24 bytes.
    const uint32_t pairs = EmitInstruction(e, kExNamePair, node->offset, 8 * n);
    uint32_t i = n;
    // The walk runs from the last name to the first, so the pairs are filled from the back. With
    // three items, the node itself goes to byte 16, its operand to byte 8 and the innermost item
    // to byte 0, which leaves the names in reading order.
    for (ParseNode* item = node; i > 0; item = item->expr.bracket.operand) {
        --i;
        const CountedText* name = CopyTextToArena(&e->arena, item->expr.bracket.itemName);
        auto* pair = RecordAt<NamePair>(InstructionAt(e, pairs), 8 * i);
        // Every pair carries its own header with the offset of its own item, so a position can be
        // given for each name and not just for the whole path.
        pair->header = RecordHeaderWord(kExNamePair, item->offset);
        pair->text = const_cast<CountedText*>(name);
    }
    auto* path = RecordOf<ItemPathRecord>(e, record);
    path->count = n;
    // Measured last, so that the distance covers the base and the whole block of pairs.
    path->end = SegmentEnd(e) - record;
}

// The designator words of a member call on a named object (the object is part of the node).
void DesignateNamedObject(CodeEmitter* e, uint32_t record, const ObjectMemberFields& f) {
    uint32_t kind = kDesignatorSystem;
    void* data = nullptr;
    // The bits are tested in order, and self wins over a with level, which wins over a name. Their
    // meanings are not those of the object reference flags in GenerateDesignator, where 0x2 and
    // 0x4 select other kinds, so the two tests can't share code.
    if (f.objectFlags & 0x1) {
        kind = kDesignatorSelf;
    } else if (f.objectFlags & 0x2) {
        kind = kDesignatorWith;
        // The data word holds the with level as a number here, not an address. The designator kind
        // tells a reader which of the two it is.
        data = reinterpret_cast<void*>(static_cast<uintptr_t>(f.withLevel));
    } else {
        kind = (f.objectFlags & 0x4) ? kDesignatorAtName : (f.objectFlags & 0x8) ? kDesignatorHost : kDesignatorSystem;
        data = Symbol(e, f.object.text);
    }
    auto* words = RecordOf<DesignatedRecord>(e, record);
    words->designatorKind = kind;
    words->designatorData = data;
}

// Emits a 213 list for the arguments and stores its distance at word 12 of the call record.
void GenerateMemberArguments(CodeEmitter* e, uint32_t record, const ParseNode* node, ParseNode* arguments) {
    // The distance is taken before the list is emitted, so it points at the list's start. Any code
    // for the object or a computed member name must already be out, or the distance would point at
    // that code instead.
    RecordOf<MemberCallRecord>(e, record)->listDistance = SegmentEnd(e) - record;
    const uint32_t list = EmitOperandList(e, node->offset, ListLength(arguments));
    GenerateArguments(e, list, arguments);
}

// Tries three forms in turn: a call without a name, a call the resolver can bind to a handle now,
// and a call by name that keeps the symbol in the record.
void GenerateProcedureCall(CodeEmitter* e, ParseNode* node, uint32_t flags) {
    const ProcedureRefFields& f = node->expr.procedureRef;
    const uint32_t n = ListLength(f.arguments);
    if (f.nameFlags & kProcedureNameless) {
        const uint32_t kind = (flags & kTargetForm) ? kExCallDefaultTarget : kExCallDefault;
        // The record has 12 fixed bytes and one 4-byte distance for each argument, so three
        // arguments take 24 bytes.
        const uint32_t record = EmitInstruction(e, kind, node->offset, 12 + 4 * n);
        RecordOf<CountedCallRecord>(e, record)->count = n;
        GenerateArguments(e, record, f.arguments);
        return;
    }
    if (e->resolver) {
        uint32_t handle[2] = {0, 0};
        const HRESULT answer = e->resolver->resolve(e->resolver, f.name.text, handle);
        // An answer of 0 means the handle is filled in and the call is bound to it. An answer of 1
        // falls through to the call by name, and anything else is raised as an error.
        if (answer == 0) {
            const uint32_t record = EmitShortListNode(e, node->offset, n);
            auto* call = RecordOf<ExternalCallRecord>(e, record);
            call->handle[0] = handle[0];
            call->handle[1] = handle[1];
            // The argument distances count from the arguments field inside the record, not from
            // the record's start. The call by name below does the same, while the nameless form
            // counts from the record itself.
            GenerateArguments(e, record + offsetof(ExternalCallRecord, arguments), f.arguments);
            return;
        }
        if (answer != 1) RaiseHResult(answer);
    }
    const uint32_t record = EmitListNode(e, node->offset, n);
    NameRecord* name = Symbol(e, f.name.text);
    RecordOf<NameCallRecord>(e, record)->name = name;
    GenerateArguments(e, record + offsetof(NameCallRecord, arguments), f.arguments);
}

// Every form writes its record first and its arguments last. The target flag selects another
// record kind for member calls and nameless calls, but makes no difference to a call on a computed
// value. Other expression kinds emit nothing.
void GenerateCall(CodeEmitter* e, ParseNode* node, uint32_t flags) {
    const bool target = (flags & kTargetForm) != 0;
    switch (node->expr.exprKind) {
    case kExprProcedureRef:
        GenerateProcedureCall(e, node, flags);
        return;
    case kExprCallValue: {
        const CallValueFields& f = node->expr.callValue;
        const uint32_t n = ListLength(f.arguments);
        const uint32_t record = EmitInstruction(e, kExCallComputed, node->offset, 12 + 4 * n);
        RecordOf<CountedCallRecord>(e, record)->count = n;
        // The called value's code lies between the record and the first argument. This does no
        // harm, because each argument is found by its stored distance and not by following on from
        // the record.
        GenerateExpression(e, f.operand);
        GenerateArguments(e, record, f.arguments);
        return;
    }
    case kExprObjectMember: {
        const ObjectMemberFields& f = node->expr.objectMember;
        const uint32_t record = Emit(e, target ? kExCallMemberTarget : kExCallMember, node);
        // The object is described entirely by words in the record, so no object code is emitted
        // and the argument list follows the record directly.
        DesignateNamedObject(e, record, f);
        NameRecord* member = Symbol(e, f.member.text);
        RecordOf<MemberCallRecord>(e, record)->member = member;
        GenerateMemberArguments(e, record, node, f.arguments);
        return;
    }
    case kExprMember: {
        const MemberFields& f = node->expr.member;
        const uint32_t record = Emit(e, target ? kExCallMemberTarget : kExCallMember, node);
        NameRecord* member = Symbol(e, f.member.text);
        RecordOf<MemberCallRecord>(e, record)->member = member;
        // This may emit the object's code after the record, so it has to run before the argument
        // list is placed.
        GenerateDesignator(e, record, f.object);
        GenerateMemberArguments(e, record, node, f.arguments);
        return;
    }
    case kExprComputedMember: {
        const ComputedMemberFields& f = node->expr.computed;
        const uint32_t record = Emit(e, target ? kExCallObjectMemberTarget : kExCallObjectMember, node);
        GenerateDesignator(e, record, f.object);
        // The member name is itself an expression here. Its code comes after the object's and
        // before the list.
        GenerateExpression(e, f.nameExpression);
        GenerateMemberArguments(e, record, node, f.arguments);
        return;
    }
    default:
        return;
    }
}

// The order is element record, variable, then the indexes. Nonzero flags turn both the element and
// the variable into references, while the indexes are still generated as values.
void GenerateIndexedVariable(CodeEmitter* e, ParseNode* node, uint32_t flags) {
    const VariableFields& f = node->expr.variable;
    const uint32_t record = Emit(e, flags ? kExElementRef : kExElement, node);
    RecordOf<CountRecord>(e, record)->count = ListLength(f.index);
    GenerateVariable(e, node, flags ? flags : 0);
    for (ParseNode* index = f.index; index; index = index->next) GenerateExpression(e, index);
}

void GenerateApply(CodeEmitter* e, ParseNode* node) {
    const ApplyFields& f = node->expr.apply;
    // Without arguments there is nothing to index, so the operand's code stands alone with no
    // element record around it.
    if (!f.arguments) {
        GenerateExpression(e, f.operand);
        return;
    }
    const uint32_t record = Emit(e, kExElement, node);
    RecordOf<CountRecord>(e, record)->count = ListLength(f.arguments);
    GenerateExpression(e, f.operand);
    for (ParseNode* a = f.arguments; a; a = a->next) GenerateExpression(e, a);
}

void GenerateConversion(CodeEmitter* e, ParseNode* node) {
    const uint32_t record = Emit(e, kExConvert, node);
    GenerateExpression(e, node->expr.conversion.operand);
    const TypeSpec* descriptor = TypeDescriptorForCode(e, &node->expr.type);
    // The type starts as any and stays so when no descriptor comes back for the node.
    TypeSpec type{};
    type.code = kTypeAny;
    if (descriptor) type = *descriptor;
    auto* convert = RecordOf<ConvertRecord>(e, record);
    convert->type = type;
    convert->end = SegmentEnd(e) - record;
}

// The part bits record which operands follow, since a missing part emits nothing. With flags 0x5
// and only the first and third parts present, the result is 0x1, 0x10, 0x40 and 0x4 together, or
// 0x55.
void GeneratePoint(CodeEmitter* e, ParseNode* node) {
    const PointFields& f = node->expr.point;
    const uint32_t record = Emit(e, kExPoint, node);
    uint32_t flags = f.flags & 0x3;
    const uint32_t parts = (f.flags & 0x4) ? 3 : 2;
    for (uint32_t i = 0; i < parts; ++i) {
        if (!f.parts[i]) continue;
        flags |= 0x10u << i;
        GenerateExpression(e, f.parts[i]);
    }
    if (parts == 3) flags |= 0x4;
    RecordOf<PointRecord>(e, record)->flags = flags;
}

// With key form 2 the node is a wrapper and its value is the first item, or null for an empty
// list. Otherwise the node is itself the first item.
const ParseNode* ListItems(const ParseNode* node) {
    return node->expr.element.keyForm == 2 ? node->expr.element.value : node;
}

void GenerateListConstructor(CodeEmitter* e, ParseNode* node) {
    // A list whose contents are all constant becomes a single literal record holding the finished
    // value, with no key or item records.
    if (node->expr.flags & kExprFlagConstantContents) {
        const uint32_t record = Emit(e, kExLiteral, node);
        ValueCell value{};
        BuildConstantList(e, &value, node);
        RecordOf<LiteralRecord>(e, record)->value = value;
        return;
    }
    const uint32_t record = Emit(e, kExListConstructor, node);
    uint32_t count = 0;
    // Each item gives a key record, by name or by index, followed by its value. The count is known
    // only after the walk and is then written back into the list record.
    for (const ParseNode* item = ListItems(node); item; item = item->next, ++count) {
        const ListElementFields& f = item->expr.element;
        if (f.keyForm == 1) {
            const uint32_t key = Emit(e, kExNameKey, item);
            const CountedText* text = CopyTextToArena(&e->arena, f.key.text);
            RecordOf<NameKeyRecord>(e, key)->key = const_cast<CountedText*>(text);
        } else {
            const uint32_t key = Emit(e, kExIndexKey, item);
            RecordOf<IndexKeyRecord>(e, key)->key = f.index;
        }
        GenerateExpression(e, f.value);
    }
    RecordOf<CountRecord>(e, record)->count = count;
}

void GenerateLiteral(CodeEmitter* e, ParseNode* node) {
    const uint32_t record = Emit(e, kExLiteral, node);
    ValueCell value{};
    CopyLiteralToArena(e, &value, &node->expr.constant.value);
    RecordOf<LiteralRecord>(e, record)->value = value;
}

// Each text that is present sets its own bit, from 0x10 for the defined name to 0x80 for the last
// sheet. A reference with flags 0x1 and only a sheet ends up as 0x41. The order of the array fixes
// both the bits and the places in the record.
void GenerateCellReference(CodeEmitter* e, ParseNode* node) {
    const CellReferenceFields& f = node->expr.cell;
    const uint32_t record = Emit(e, kExCellReference, node);
    const CountedText* texts[4] = {f.definedName, f.book, f.sheet, f.lastSheet};
    CountedText* copies[4] = {};
    uint32_t flags = f.flags & 0x7;
    for (int i = 0; i < 4; ++i) {
        if (!texts[i]) continue;
        copies[i] = const_cast<CountedText*>(CopyTextToArena(&e->arena, texts[i]));
        flags |= 0x10u << i;
    }
    auto* cell = RecordOf<CellReferenceRecord>(e, record);
    cell->flags = flags;
    cell->column = static_cast<uint16_t>(f.column);
    cell->row = static_cast<uint16_t>(f.row);
    std::memcpy(cell->texts, copies, sizeof(copies));
}

// Looks the entry up by its declaration. Null only means that the index has no answer, and callers
// then go by name.
void* KnownBlockEntry(const DeclaredLists* lists, const ParseNode* declaration, DeclaredList list, uint32_t hash) {
    return DeclarationIndex::Find(DeclarationIndex::kBlockIndex, lists, declaration, list, hash);
}

}  // namespace

// The literal's constant is read without a check of its kind, so the caller must have tested it,
// as IsConstantPattern does. The value is turned into text first, so a literal that is not text
// can serve as a pattern too.
void* CompileConstantPattern(CodeEmitter* e, bool like, const ParseNode* literal) {
    ScopedTextHolder text;
    GetValueText(&literal->expr.constant.value, text.get());
    return MakeConstantPattern(&e->arena, like, text.get()->text);
}

namespace {

// In line in GenerateVariable, which most expression nodes take.
[[gnu::always_inline]] inline VariableUse VariableUseOf(CodeEmitter* e, const NodeName& name,
                                                         const ParseNode* declaration, uint32_t flags) {
    // A name without a declaration gets role 1, which matches none of the special roles and so
    // ends as a local variable.
    const uint32_t role = declaration ? declaration->declaration.role : 1;
    if (role == 2) {
        if (!e->variables) RaiseError(kRowNotConstantExpression);
        auto* entry = static_cast<VariableEntry*>(DeclarationIndex::Find(
            DeclarationIndex::kModuleIndex, e->variables, declaration, DeclaredList::kModule, name.hash));
        // When the index has no entry the name is looked up, and added if it is new.
        if (!entry) entry = FindOrAddIndexedSymbol(e->variables, e->names, &e->arena, name.text);
        return {(e->flags & kEmitTypedModule) ? kExModuleVariableTypedRef : kExModuleVariableRef, entry};
    }
    if (role == 8) {
        // A reference to the result leaves its flags on the procedure as well, cut to 16 bits. A
        // plain read leaves no trace.
        if (flags) e->procedureFlags = static_cast<uint16_t>(e->procedureFlags | (flags & 0xFFFF));
        return {kExResultRef, nullptr};
    }
    // The remaining roles live in the block's own lists, so both tests must come before any list
    // is touched.
    if (e->flags & kEmitNoLocals) RaiseError(kRowNoLocals);
    if (!e->listsInUse) RaiseError(kRowNotConstantExpression);
    DeclaredLists* lists = e->listsInUse;
    // Typed slots take every remaining name, parameters and statics included, into the locals
    // list. The order matters: this has to come before those roles are told apart.
    if (e->flags & kEmitTypedSlots)
        return {kExTypedSlotRef, AddListSymbol(&lists->locals, e->names, &e->arena, name.text)};
    if (role == 4) {
        if (void* known = KnownBlockEntry(lists, declaration, DeclaredList::kParameters, name.hash))
            return {kExParameterRef, known};
        const NameRecord* symbol = Symbol(e, name.text);
        // Parameters are only searched for, never added. A name missing from the list is an error,
        // unlike statics and locals, which are created on first use.
        DeclaredEntry* entry = FindListSymbol(lists->parameters, symbol->hash, &symbol->normalised);
        if (!entry) RaiseError(kRowUndefinedVariable);
        return {kExParameterRef, entry};
    }
    if (declaration && declaration->declaration.scope == 3) {
        if (void* known = KnownBlockEntry(lists, declaration, DeclaredList::kStatics, name.hash))
            return {kExStaticRef, known};
        return {kExStaticRef, AddListSymbol(&lists->statics, e->names, &e->arena, name.text)};
    }
    if (void* known = KnownBlockEntry(lists, declaration, DeclaredList::kLocals, name.hash))
        return {kExLocalRef, known};
    return {kExLocalRef, AddListSymbol(&lists->locals, e->names, &e->arena, name.text)};
}

}  // namespace

// Makes the same choice without emitting a record. It is not a pure query: it can add symbols, set
// procedure flags or raise an error.
VariableUse VariableRecordKind(CodeEmitter* e, const NodeName& name, const ParseNode* declaration, uint32_t flags) {
    return VariableUseOf(e, name, declaration, flags);
}

void GenerateVariable(CodeEmitter* e, ParseNode* node, uint32_t flags) {
    const VariableFields& f = node->expr.variable;
    const VariableUse use = VariableUseOf(e, f.name, f.entry, flags);
    // Each value kind is numbered 7 below its reference kind. The two groups must therefore keep
    // the same order and spacing.
    const uint32_t kind = flags ? use.referenceKind : use.referenceKind - 7;
    const uint32_t record = Emit(e, kind, node);
    // The result has no entry, so its record gets no entry word.
    if (kind != kExResult && kind != kExResultRef) RecordOf<VariableRecord>(e, record)->entry = use.entry;
}

// Stores where each argument starts, then where the last one ends, all counted from the list's
// offset. For a list at 200 with arguments at 224 and 240 and the end at 256, that gives 24, 40
// and an end of 56. The caller must have reserved one slot for each argument. An empty list gets
// only its end.
void GenerateArguments(CodeEmitter* e, uint32_t listOffset, ParseNode* arguments) {
    uint32_t i = 0;
    for (ParseNode* a = arguments; a; a = a->next, ++i) {
        const uint32_t distance = SegmentEnd(e) - listOffset;
        RecordOf<ArgumentListRecord>(e, listOffset)->distances()[i] = distance;
        GenerateArgument(e, a);
    }
    RecordOf<ArgumentListRecord>(e, listOffset)->end = SegmentEnd(e) - listOffset;
}

// An object reference is written entirely into the record's two words. Anything else becomes an
// operand whose code follows the record; a null node is marked as an operand too, but emits no
// code.
void GenerateDesignator(CodeEmitter* e, uint32_t record, ParseNode* node) {
    uint32_t kind = kDesignatorOperand;
    void* data = nullptr;
    if (node && node->kind == kNodeExpression && node->expr.exprKind == kExprObjectRef) {
        const ObjectRefFields& f = node->expr.objectRef;
        if (f.flags & 0x1) {
            kind = kDesignatorSelf;
        } else if (f.flags & 0x4) {
            kind = kDesignatorWith;
            data = reinterpret_cast<void*>(static_cast<uintptr_t>(f.withLevel));
        } else if (f.flags & 0x2) {
            kind = kDesignatorNothing;
        } else {
            kind = (f.flags & 0x8) ? kDesignatorAtName : (f.flags & 0x10) ? kDesignatorHost : kDesignatorSystem;
            data = Symbol(e, f.name.text);
        }
    }
    auto* words = RecordOf<DesignatedRecord>(e, record);
    words->designatorKind = kind;
    words->designatorData = data;
    // The words are filled in before this call, since it may emit any amount of code.
    if (kind == kDesignatorOperand) GenerateExpression(e, node);
}

void GenerateExpression(CodeEmitter* e, ParseNode* node) { GenerateTarget(e, node, 0); }

// Variables and the call forms are passed as references, everything else as a value. The second
// test is a range, so the call kinds must stay numbered together. The node must not be null, as
// its kind is read at once.
void GenerateArgument(CodeEmitter* e, ParseNode* node) {
    const uint32_t kind = node->expr.exprKind;
    const bool reference = kind == kExprVariable || (kind >= kExprProcedureRef && kind <= kExprComputedMember);
    GenerateTarget(e, node, reference ? kArgumentReference : 0);
}

namespace {

// Every kind but the plain variable, which GenerateTarget takes itself: most expression nodes
// are variables, and this switch's frame holds what the other kinds need.
[[gnu::noinline]] void GenerateOtherTarget(CodeEmitter* e, ParseNode* node, uint32_t flags) {
    // Every kind that holds further expressions comes here: the one check of the recursion.
    if (StackRoomShort()) [[unlikely]] RaiseTreeTooDeep(node);
    switch (node->expr.exprKind) {
    case kExprOperator: GenerateOperator(e, node); return;
    case kExprBracketItem: GenerateItemPath(e, node); return;
    // An object reference never becomes an operand in GenerateDesignator, so this can't come back
    // here with the same node.
    case kExprObjectRef: GenerateDesignator(e, Emit(e, kExDesignated, node), node); return;
    case kExprVariable: GenerateIndexedVariable(e, node, flags); return;  // plain ones never come here
    case kExprApply: GenerateApply(e, node); return;
    case kExprProcedureRef:
    case kExprCallValue:
    case kExprObjectMember:
    case kExprMember:
    case kExprComputedMember: GenerateCall(e, node, flags); return;
    case kExprConversion: GenerateConversion(e, node); return;
    case kExprNamedList: GenerateNamedList(e, node); return;
    case kExprPoint: GeneratePoint(e, node); return;
    case kExprListElement: GenerateListConstructor(e, node); return;
    case kExprConstant: GenerateLiteral(e, node); return;
    case kExprCellReference: GenerateCellReference(e, node); return;
    default: return;
    }
}

}  // namespace

void GenerateTarget(CodeEmitter* e, ParseNode* node, uint32_t flags) {
    // A null or non-expression node emits nothing, which lets callers pass optional operands
    // without a test.
    if (!node || node->kind != kNodeExpression) return;
    if (node->expr.exprKind == kExprVariable && !(node->expr.variable.flags & kVariableIndexed)) {
        GenerateVariable(e, node, flags);
        return;
    }
    GenerateOtherTarget(e, node, flags);
}
