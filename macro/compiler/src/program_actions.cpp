// The actions of the module grammar: procedures, parameters, types, declarations, INCLUDE and
// OPTION.
#include "compiler/program_actions.h"

#include <cstring>
#include <string>

#include "action_support.h"
#include "list_repeats.h"
#include "compiler/constant_folding.h"
#include "compiler/expression_actions.h"
#include "compiler/scanner.h"
#include "compiler/symbol_lookups.h"
#include "macro/runtime_options.h"
#include "runtime/error.h"
#include "runtime/name_hash.h"
#include "text/primitives.h"

namespace {

// The loader g_loadDeclarationsByName starts with. It ignores the name and answers row 34, so
// ActIncludeItem reports error 34 for an INCLUDE until another loader has been installed.
uint32_t NoDeclarationBlocks(const CountedText*) { return 34; }

// The bit lies above the scope values 1 to 3, so one flag value can hold both facts: PUBLIC is
// stored as 0x102, and aux & 3 gives back the scope 2. ActTypeArguments sets the same bit in the
// kind word instead of aux.
constexpr uint32_t kWritten = 0x100;     // a value's kind-word bit: the construct was written
// A TEXT procedure keeps a kind of its own, but CheckAgainstDeclaration and ActProcedureEnd map it
// to 0 before they compare, so it matches a declaration or an END that says FUNCTION.
constexpr uint32_t kProcedureText = 4;

int Result(TokenValue* result, ParseNode* node) {
    if (!node) return kActionAbandon;
    SetNodeValue(result, node);
    return kActionDone;
}

// Reads the token of an optional word. An empty value may still hold a token left over from
// elsewhere, so it is reported as 0, which callers take as "not written". The pointer itself must
// not be null.
int32_t TokenOf(const TokenValue* value) { return value->literalKind() == kLiteralEmpty ? 0 : value->token; }

// Turns a keyword into the kind number stored in procedureKind. A token outside the list counts as
// a SUB, kind 1, and CheckResult then refuses a result type for it.
uint32_t ProcedureKindOf(int32_t keyword) {
    switch (keyword) {
    case kTokFunction: return 0;
    case kTokSub: return 1;
    case kTokMethod: return 2;
    case kTokEvent: return 3;
    case kTokText: return kProcedureText;
    default: return 1;
    }
}

bool IsMethodOrEvent(uint32_t kind) { return kind == 2 || kind == 3; }

// The type of an AS clause value; none: any.
TypeDescriptor TypeOf(const TokenValue* asClause) {
    TypeDescriptor type = {};
    if (asClause && asClause->literalKind() == kLiteralType) return asClause->payload.type;
    type.valueType = kTypeAny;
    return type;
}
bool HasType(const TokenValue* asClause) { return asClause && asClause->literalKind() == kLiteralType; }

// The defaults, scope 1 and type any, hold unless the caller overwrites them, so a declaration
// without an AS clause needs no further work. Null means the node could not be made, and callers
// answer that with kActionAbandon.
ParseNode* NewDeclaration(uint32_t role, uint32_t offset) {
    ParseNode* node = NewNode(kNodeDeclaration, offset);
    if (node) {
        node->declaration.role = role;
        node->declaration.scope = 1;
        node->declaration.type.valueType = kTypeAny;
    }
    return node;
}

// Moves the text out of the token value into the name, which holds it from then on. The hash is
// computed after the move because it needs the taken text; a name without text gets hash 0.
void TakeNameInto(NodeName* name, TokenValue* value) {
    name->text = TakeTextBlock(value);
    name->hash = name->text ? HashOfScannedName(value, name->text) : 0;
}

// The stored hashes reject most different names cheaply; equal hashes still need the normalized
// texts compared, since two names can share a hash. A name without text equals nothing, not even
// another name without text.
bool SameNodeName(const NodeName& a, const NodeName& b) {
    if (a.hash != b.hash || !a.text || !b.text) return false;
    NormalizedName x(a.text->units, a.text->count);
    NormalizedName y(b.text->units, b.text->count);
    return CompareWideText(x.text(), y.text()) == 0;
}

// A name's key for list_repeats: equal exactly when SameNodeName finds the names the same.
bool NodeNameKey(const NodeName& name, std::wstring* key) {
    // A name without text yields no key, in line with SameNodeName, which finds such a name equal
    // to nothing.
    if (!name.text) return false;
    NormalizedName normal(name.text->units, name.text->count);
    // The raw hash goes in front as a fixed number of units, so names with different hashes get
    // different keys and the prefix cannot run into the text. If SameNodeName changes its idea of
    // equality, this key has to change with it.
    key->assign(reinterpret_cast<const wchar_t*>(&name.hash), sizeof(name.hash) / sizeof(wchar_t));
    key->append(normal.text());  // up to its first NUL, as the comparison reads it
    return true;
}

bool SameParameterName(const ParseNode* a, const ParseNode* b) {
    return SameNodeName(a->declaration.name, b->declaration.name);
}
bool ParameterNameKey(const ParseNode* p, std::wstring* key) { return NodeNameKey(p->declaration.name, key); }
bool SameFieldName(const ParseNode* a, const ParseNode* b) { return SameNodeName(a->typeField.name, b->typeField.name); }
bool FieldNameKey(const ParseNode* f, std::wstring* key) { return NodeNameKey(f->typeField.name, key); }

// Splits a parameter part into the procedure's parameters and result declaration.
void TakeParameters(ParseNode* procedure, const TokenValue* part, bool countArguments) {
    // ActParameterPart puts the result declaration, if there is one, at the head of the parameter
    // list, marked by its role. A parameter has kRoleParameter, so looking at the first node is
    // enough to tell the two apart.
    ParseNode* list = NodeOf(part);
    ProcedureFields& p = procedure->procedure;
    if (list && list->declaration.role == kRoleResult) {
        p.result = list;
        list = list->next;
        // The head of a list keeps the pointer to its last node, so it has to move along when the
        // head is cut off. From R, A, B with R.tail at B, the result becomes R alone and the
        // parameters become A, B with A.tail at B. Without this a later append would lose its
        // place.
        if (list) list->tail = p.result->tail == p.result ? nullptr : p.result->tail;
        p.result->next = nullptr;
        p.result->tail = nullptr;
    }
    p.parameters = list;
    uint32_t count = 0;
    for (ParseNode* n = list; n; n = n->next) ++count;
    p.parameterCount = count;
    // Bit 0 of aux is the variable-arguments mark that ActParameterList stored.
    if (part->aux & 1) p.flags |= kProcedureVarArgs;
    // Three outcomes: -1 for a variable number of arguments, whatever was counted; the real count
    // when the caller asks for it; otherwise 0. parameterCount holds the real number in each case,
    // so the two fields can differ.
    p.argumentCount = countArguments ? static_cast<int32_t>(count) : 0;
    if (p.flags & kProcedureVarArgs) p.argumentCount = -1;
}

// Step 6 of a definition or signature: a SUB has no result type; others get one of any type.
int CheckResult(ParseNode* procedure, uint32_t offset) {
    // After success p.result is null exactly when the kind is SUB. CheckAgainstDeclaration builds
    // on this when it compares the results of a definition and a declaration.
    ProcedureFields& p = procedure->procedure;
    if (p.procedureKind == 1) {
        if (p.result) return ActionError(134, offset);
        return kActionDone;
    }
    if (!p.result) {
        p.result = NewDeclaration(kRoleResult, offset);
        if (!p.result) return kActionAbandon;
    }
    return kActionDone;
}

// Two parameters match by type and array mark alone. Their names and the plain-name flag are not
// compared, so a definition may name its parameters differently from its declaration.
bool SameArrayMarkAndType(const ParseNode* a, const ParseNode* b) {
    if ((a->declaration.flags & kDeclarationArray) != (b->declaration.flags & kDeclarationArray)) return false;
    return CompareTypeDescriptors(&a->declaration.type, &b->declaration.type) == 0;
}

// Step 8: a definition against an earlier declaration of the same name.
int CheckAgainstDeclaration(ParseNode* definition, ParseNode* declared, uint32_t offset) {
    const ProcedureFields& d = definition->procedure;
    const ProcedureFields& s = declared->procedure;
    const bool method = IsMethodOrEvent(d.procedureKind);
    // A TEXT definition is compared as a function, because a result of type any is made for it in
    // the same way as for a function without an AS clause.
    const uint32_t kind = d.procedureKind == kProcedureText ? 0 : d.procedureKind;
    // The counts are compared before the lists are walked, so the loop below meets both ends
    // together and cannot overlook a surplus parameter. A method or event reports row 72 here,
    // other kinds row 71.
    if (kind != s.procedureKind || d.scope != s.scope || d.parameterCount != s.parameterCount ||
        (d.flags & kProcedureVarArgs) != (s.flags & kProcedureVarArgs))
        return ActionError(method ? 72 : 71, offset);
    for (const ParseNode *a = d.parameters, *b = s.parameters; a && b; a = a->next, b = b->next)
        if (!SameArrayMarkAndType(a, b)) return ActionError(71, offset);
    // Settles the case where just one side has a result, so the next test may read both results
    // once the definition's is known to exist.
    if (!d.result != !s.result) return ActionError(71, offset);
    if (d.result && CompareTypeDescriptors(&d.result->declaration.type, &s.result->declaration.type) != 0)
        return ActionError(71, offset);
    // The definition's own count may be 0, because DefineProcedure asks for counting only while
    // kScanMustDeclare is set. The declaration was counted in ActProcedureSignature, so with two
    // parameters the definition goes from 0 to 2 here.
    definition->procedure.argumentCount = s.argumentCount;
    return kActionDone;
}

// The position in this table is also the index into propertyProcedures, so the order must stay in
// step with whoever reads those slots.
const wchar_t* const kPropertyNames[3] = {L"GETPROPERTY", L"SETPROPERTY", L"LETPROPERTY"};

// Registers the procedures a method, event or property module is built around. The root's record
// is fetched with RootModeProcedures after the tests have passed, and a null answer from it is
// treated as out of memory.
int RecordSpecialProcedure(ParseNode* node, uint32_t offset) {
    ParseContext* ctx = g_parseContext;
    ParseNode* root = ctx->root;
    const ProcedureFields& p = node->procedure;
    if (IsMethodOrEvent(p.procedureKind)) {
        const uint32_t wanted = p.procedureKind == 2 ? kModeMethod : kModeEvent;
        if (ctx->mode != wanted) return ActionError(p.procedureKind == 2 ? 129 : 130, offset);
        // A method or event must bear the name the context was given in modeValue, compared in
        // normalized form. A missing name on either side counts as a mismatch, row 172.
        if (!ctx->modeValue || !p.name.text) return ActionError(172, offset);
        NormalizedName a(p.name.text->units, p.name.text->count);
        NormalizedName b(ctx->modeValue->units, ctx->modeValue->count);
        if (CompareWideText(a.text(), b.text()) != 0) return ActionError(172, offset);
        // Methods and events share the single slot methodProcedure, so a module can hold one of
        // them; a second is refused with row 41 instead of replacing the first.
        if (root->root.modeProcedures && root->root.modeProcedures->methodProcedure) return ActionError(41, offset);
        ModeProcedures* special = RootModeProcedures(root);
        if (!special) return ActionAbandon(kErrOutOfMemory, offset);
        special->methodProcedure = node;
    }
    // The three property names are special in property mode alone; in other modes a procedure
    // named GETPROPERTY is an ordinary one. The hash is compared first and the text confirms it,
    // and a filled slot answers row 40.
    if (ctx->mode == kModeProperty && p.name.text) {
        NormalizedName name(p.name.text->units, p.name.text->count);
        for (int i = 0; i < 3; ++i) {
            if (name.hash() != NameHash(kPropertyNames[i]) || CompareWideText(name.text(), kPropertyNames[i]) != 0)
                continue;
            if (root->root.modeProcedures && root->root.modeProcedures->propertyProcedures[i])
                return ActionError(40, offset);
            ModeProcedures* special = RootModeProcedures(root);
            if (!special) return ActionAbandon(kErrOutOfMemory, offset);
            special->propertyProcedures[i] = node;
        }
    }
    return kActionDone;
}

// The scope of a declaration item from the context's declaration scope.
uint32_t WrittenScope() { return g_parseContext->declarationScope; }

// An integer from a constant node; the node is freed.
int IntegerArgument(ParseNode* node, int32_t* out) { return IntegerFromNode(node, out); }

// Recognizes the nil constant that ActTypeArgument puts in place of an empty argument. The node
// kind is tested first because the constant's value may be read on a constant node alone.
bool IsNilConstant(const ParseNode* node) {
    return IsConstantNode(node) && node->expr.constant.value.type() == kTypeNil;
}

// Everything that changes options: the module's record, the engine's word, the scanner.
int OptionGroupGiven(uint32_t mask, uint32_t offset) {
    // The mask covers all bits of one option's group in the module's record, so any set bit means
    // the option was already given, whichever value it had. Callers set their bits last, after the
    // engine accepted the change, so a refused option does not count as given.
    if (g_parseContext->root->root.optionWord & mask) return ActionError(168, offset);
    return kActionDone;
}

// The engine's setters answer with a negative number when they refuse a change; this turns it into
// row 169. Zero and positive answers both count as accepted.
int EngineRefused(int answer, uint32_t offset) { return answer < 0 ? ActionError(169, offset) : kActionDone; }

// Without a number *out keeps the caller's 0. OPTION BASE accepts that value, while the options
// whose numbers start at 1 refuse it with row 170 in their own range test.
int OptionNumber(TokenValue* number, int32_t* out) {
    if (!number) return kActionDone;
    return IntegerFromValue(number, out);
}

}  // namespace

// The hook through which INCLUDE loads a project's declarations. It answers 0 for success or the
// row of the error to report, which ActIncludeItem passes on at the offset of the name.
uint32_t (*g_loadDeclarationsByName)(const CountedText* project) = NoDeclarationBlocks;

// ---- The start symbol ---------------------------------------------------------------------------

int ActMainProcedureBegin(TokenValue* result, bool function) {
    // Makes the procedure that holds the module-level code: a function with a result of type any
    // when the text is an expression, else a SUB. It must run before the other actions, because
    // they compare currentProcedure with mainProcedureNode to tell module level from the inside of
    // a named procedure.
    ParseNode* node = NewNode(kNodeProcedure, result->offset);
    if (!node) return kActionAbandon;
    ProcedureFields& p = node->procedure;
    p.scope = 1;
    p.procedureKind = function ? 0 : 1;
    p.flags = kProcedureDefinedHere;
    if (function) {
        p.result = NewDeclaration(kRoleResult, result->offset);
        if (!p.result) return kActionAbandon;
    }
    g_parseContext->currentProcedure = node;
    g_parseContext->mainProcedure = node;
    g_parseContext->mainProcedureNode = node;
    ResetSymbolIndex();
    return Result(result, node);
}

int ActProgramExpression(TokenValue* result, TokenValue* procedure, TokenValue* expression) {
    ParseNode* node = NodeOf(procedure);
    ParseNode* root = g_parseContext->root;
    // Prepending puts the main procedure ahead of the procedures that ActModuleProcedure linked
    // earlier. The expression itself goes to the root, not into the procedure's body.
    if (node) PrependToList(&root->root.procedures, node);
    root->root.expression = NodeOf(expression);
    g_parseContext->currentProcedure = nullptr;
    g_parseContext->mainProcedure = nullptr;
    SetEmptyValue(result);
    return kActionDone;
}

int ActProgramBody(TokenValue* result, TokenValue* procedure, TokenValue* statements) {
    ParseNode* node = NodeOf(procedure);
    ParseNode* root = g_parseContext->root;
    if (node) {
        PrependToList(&root->root.procedures, node);
        // With no statements given the body is left as it is, so statements that ActMainStatements
        // has already appended stay in place.
        if (statements) node->procedure.body = NodeOf(statements);
    }
    g_parseContext->currentProcedure = nullptr;
    g_parseContext->mainProcedure = nullptr;
    SetEmptyValue(result);
    return kActionDone;
}

// Collects module-level statements into the main procedure. Each group is appended, not prepended,
// so statements written between procedure definitions run in source order.
int ActMainStatements(TokenValue* statements) {
    ParseNode* main = g_parseContext->mainProcedureNode;
    ParseNode* first = NodeOf(statements);
    if (main && first) {
        main->offset = first->offset;
        AppendToList(&main->procedure.body, first);
    }
    // The nodes now belong to the main procedure's body, so the value has to give them up or they
    // would have two holders.
    SetEmptyValue(statements);
    return kActionDone;
}

int ActMainEnd(TokenValue* end) {
    if (ParseNode* main = g_parseContext->mainProcedureNode) main->procedure.endOffset = end->offset;
    return kActionDone;
}

// Links a finished definition into the root, newest first, and counts it. Until this runs the
// procedure is not in root.procedures; the main procedure is linked by the program actions and
// does not enter procedureCount.
int ActModuleProcedure(TokenValue* definition) {
    if (ParseNode* node = NodeOf(definition)) {
        PrependToList(&g_parseContext->root->root.procedures, node);
        ++g_parseContext->procedureCount;
    }
    SetEmptyValue(definition);
    return kActionDone;
}

// ---- Procedures -------------------------------------------------------------------------------

int ActVisibility(TokenValue* result, int32_t keyword) {
    // The scope is 2 for public and 1 for private, with kWritten added when a keyword stood in the
    // text. Without a keyword the module's mode decides: kModePublicModule gives 2, any other mode
    // 1.
    uint32_t scope;
    if (keyword == kTokPublic) scope = 2 | kWritten;
    else if (keyword == kTokPrivate) scope = 1 | kWritten;
    else scope = g_parseContext->mode == kModePublicModule ? 2 : 1;
    // With no keyword there is no token to take a position from, so the current token's offset
    // stands in for it.
    if (!keyword) result->offset = g_parseContext->tokenOffset;
    SetFlagValue(result, scope);
    return kActionDone;
}

// A method or event may not carry PUBLIC or PRIVATE. The written bit is read before aux is reset
// to 1, because the reset wipes it; DefineProcedure then sees scope 1 and takes its offset from
// the kind word.
int ActCheckProcedureScope(TokenValue* visibility, TokenValue* kind) {
    const uint32_t k = ProcedureKindOf(kind->token);
    if (!IsMethodOrEvent(k)) return kActionDone;
    const bool written = (visibility->aux & kWritten) != 0;
    visibility->aux = 1;
    if (written) return ActionError(133, visibility->offset);
    return kActionDone;
}

// Builds the node for a procedure's heading, checks it, and leaves it as currentProcedure for the
// statements that follow. The body is attached later, by ActProcedureEnd or, for a TEXT, by
// ActTextProcedure.
int DefineProcedure(TokenValue* result, TokenValue* visibility, TokenValue* kind, TokenValue* name,
                    TokenValue* parameters) {
    const uint32_t written = visibility->aux & kWritten;
    const uint32_t offset = written ? visibility->offset : kind->offset;
    ParseNode* node = NewNode(kNodeProcedure, offset);
    if (!node) return kActionAbandon;
    ProcedureFields& p = node->procedure;
    p.flags = kProcedureDefinedHere;
    p.scope = visibility->aux & 3;
    p.procedureKind = ProcedureKindOf(kind->token);
    TakeNameInto(&p.name, name);
    // The node becomes current and goes into the result before the first check that can fail, so a
    // refused definition is still held by the result value and is not lost.
    g_parseContext->currentProcedure = node;
    SetNodeValue(result, node);
    result->offset = offset;
    if (const int answer = RecordSpecialProcedure(node, offset)) return answer;
    // Arguments are counted only under kScanMustDeclare, which OPTION EXPLICIT sets; the option
    // therefore affects procedures defined after it. Otherwise argumentCount is 0, or -1 for
    // variable arguments, unless an earlier declaration supplies the number.
    TakeParameters(node, parameters, (g_parseContext->scanFlags & kScanMustDeclare) != 0);
    if (const int answer = CheckResult(node, offset)) return answer;
    if (!p.name.text) return kActionDone;
    // The new node is not yet in the root's list, so a match is an earlier procedure. A second
    // definition in the module is row 42; a declaration must agree in shape; a known procedure
    // node without kProcedureDefinedHere is accepted without comparison.
    if (ParseNode* known = FindProcedure(KeyOfScannedName(name, p.name.text), nullptr)) {
        if (known->kind == kNodeProcedure && (known->procedure.flags & kProcedureDefinedHere))
            return ActionError(42, offset);
        if (known->kind == kNodeDeclaredProcedure) return CheckAgainstDeclaration(node, known, offset);
    }
    return kActionDone;
}

int ActProcedureEnd(TokenValue* result, TokenValue* definition, TokenValue* statements, TokenValue* end,
                    int32_t endKind) {
    ParseNode* node = NodeOf(definition);
    // Module level is restored before anything can return, so a declaration after END is again
    // judged against the main procedure even if the definition holds no node.
    g_parseContext->currentProcedure = g_parseContext->mainProcedureNode;
    *result = *definition;
    if (!node) return kActionDone;
    node->procedure.body = statements ? NodeOf(statements) : nullptr;
    node->procedure.endOffset = end->offset;
    // The word after END is optional, 0 when absent. END SUB after a FUNCTION compares 1 with 0
    // and gives row 126 at the END, by which time the body and end offset are already stored.
    if (endKind) {
        const uint32_t kind = node->procedure.procedureKind == kProcedureText ? 0 : node->procedure.procedureKind;
        if (ProcedureKindOf(endKind) != kind) return ActionError(126, end->offset);
    }
    return kActionDone;
}

int ActRawLines(TokenValue* result, TokenValue* lines, TokenValue* line) {
    // The first line simply becomes the text so far; later calls append to it. Below, a value
    // whose block holds no text hands the result to the other value unchanged.
    if (!lines) {
        *result = *line;
        return kActionDone;
    }
    auto* a = static_cast<CountedText*>(TextBlockData(lines->payload.block));
    auto* b = static_cast<CountedText*>(TextBlockData(line->payload.block));
    if (!b) {
        *result = *lines;
        return kActionDone;
    }
    if (!a) {
        *result = *line;
        return kActionDone;
    }
    // The text so far grows in place: a body of many lines is not copied again for each line.
    CountedText* joined = AppendToGrowingText(a, b->units, b->count - 1);
    if (!joined) return ActionAbandon(kErrOutOfMemory, line->offset);
    // The line's units have been copied, so its block is freed and the pointer cleared to keep it
    // from being freed twice. The block of the text so far survives and takes the joined text,
    // because the append returns the pointer to use from now on.
    FreeTextBlock(line->payload.block);
    line->payload.block = nullptr;
    lines->payload.block->data = joined;
    *result = *lines;
    return kActionDone;
}

int ActTextProcedure(TokenValue* result, TokenValue* visibility, TokenValue* textWord, TokenValue* name,
                     TokenValue* rawLines, TokenValue* end) {
    // A blank value that serves twice: as the empty parameter part and as the missing body text.
    // Its aux must be 0, since TakeParameters reads bit 0 there as the variable-arguments mark.
    TokenValue none = *textWord;
    SetEmptyValue(&none);
    none.aux = 0;
    // A copy of the word with the token forced to kTokText, so that ProcedureKindOf answers
    // kProcedureText while the offset stays that of the word in the source.
    TokenValue kind = *textWord;
    kind.token = kTokText;
    if (const int answer = DefineProcedure(result, visibility, &kind, name, &none)) return answer;
    ParseNode* node = NodeOf(result);
    // The body: LET <result> = the raw lines.
    TokenValue text = rawLines ? *rawLines : none;
    TokenValue value = text;
    if (rawLines && rawLines->literalKind() == kLiteralText) {
        if (const int answer = ActStringConstant(&value, rawLines)) return answer;
    } else {
        // With no raw lines the assigned constant is made from a value without a text block, so
        // the body has the same shape, one assignment, whether or not lines were written.
        value.payload.block = nullptr;
        if (const int answer = ActStringConstant(&value, &value)) return answer;
    }
    TokenValue target = *textWord;
    // The procedure node keeps its own name, so the reference to the result variable needs a
    // separate copy of the text.
    CountedText* own = node->procedure.name.text ? DuplicateCountedText(node->procedure.name.text) : nullptr;
    if (!own) return ActionAbandon(kErrOutOfMemory, textWord->offset);
    if (const int answer = MakeVariableReference(&target, own, kRoleResult, kRoleResult, nullptr)) return answer;
    ParseNode* assignment = NewNode(kNodeAssignment, textWord->offset);
    if (!assignment) return kActionAbandon;
    assignment->assign.mode = 1;
    assignment->assign.targets = NodeOf(&target);
    assignment->assign.value = NodeOf(&value);
    node->procedure.body = assignment;
    node->procedure.endOffset = end ? end->offset : 0;
    // A TEXT gets its body and end offset here and does not go through ActProcedureEnd in this
    // function, so the return to module level has to be made here as well.
    g_parseContext->currentProcedure = g_parseContext->mainProcedureNode;
    return kActionDone;
}

// ---- Parameters and types ---------------------------------------------------------------------

int ActParameterPart(TokenValue* result, TokenValue* list, TokenValue* asClause) {
    *result = *list;
    // Without a type the list passes through unchanged, and CheckResult later supplies a result of
    // type any where the kind calls for one.
    if (!asClause || !HasType(asClause)) return kActionDone;
    const TypeDescriptor type = TypeOf(asClause);
    if (type.valueType == kTypeExpression) return ActionError(156, asClause->offset);
    ParseNode* declaration = NewDeclaration(kRoleResult, asClause->offset);
    if (!declaration) return kActionAbandon;
    declaration->declaration.type = type;
    ParseNode* rest = NodeOf(list);
    // aux carries the variable-arguments mark of the list. It is saved before the value is rebuilt
    // around the new head and put back afterwards, so that TakeParameters still finds it.
    const uint32_t aux = list->aux;
    // The result declaration has to be the first node, since TakeParameters looks for kRoleResult
    // at the head and nowhere else.
    PrependToList(&rest, declaration);
    SetNodeValue(result, rest);
    result->aux = aux;
    return kActionDone;
}

// The mark is written over whatever aux held before, so this has to come after the list is
// complete. Without parameters the value is empty but still carries the mark.
int ActParameterList(TokenValue* result, TokenValue* parameters, uint32_t varArgs) {
    if (parameters) *result = *parameters;
    else SetEmptyValue(result);
    result->aux = varArgs;
    return kActionDone;
}

// A repeated name is refused before the parameter is joined, so the list stays free of duplicates.
// The comparison and the key function are handed over together and must agree on which names are
// equal.
int ActNextParameter(TokenValue* result, TokenValue* list, TokenValue* parameter) {
    if (list_repeats::RepeatsEarlier(NodeOf(list), NodeOf(parameter), false, SameParameterName, ParameterNameKey))
        return ActionError(44, parameter->offset);
    JoinNodeLists(list, parameter);
    *result = *list;
    return kActionDone;
}

int ActParameter(TokenValue* result, TokenValue* byRef, TokenValue* name, bool prefixed, bool arrayMark,
                 TokenValue* asClause) {
    // The position is that of BYREF when the word was written, else that of the name, so an error
    // points at the start of the parameter.
    const uint32_t offset = TokenOf(byRef) ? byRef->offset : name->offset;
    TypeDescriptor type = TypeOf(asClause);
    if (type.valueType == kTypeExpression) return ActionError(156, asClause->offset);
    ParseNode* node = NewDeclaration(kRoleParameter, offset);
    if (!node) return kActionAbandon;
    TakeNameInto(&node->declaration.name, name);
    // The flag goes into the local copy of the descriptor, so it must be set before the type is
    // stored in the node on the next line.
    if (TokenOf(byRef) == kTokByRef) type.flags |= kTypeByRef;
    node->declaration.type = type;
    if (!prefixed) node->declaration.flags |= kDeclarationPlainName;
    if (arrayMark) node->declaration.flags |= kDeclarationArray;
    result->offset = offset;
    return Result(result, node);
}

int ActAsClause(TokenValue* result, TokenValue* type) {
    if (!type) {
        SetEmptyValue(result);
        return kActionDone;
    }
    *result = *type;
    return kActionDone;
}

int ActTypeArguments(TokenValue* result, TokenValue* list) {
    if (!list) {
        SetEmptyValue(result);
        result->aux = 0;
        return kActionDone;
    }
    *result = *list;
    // Records that an argument list was written at all. ResolveTypeName uses it to refuse
    // arguments after a type that takes none, which the count in aux alone does not tell it.
    result->kindWord |= kWritten;
    return kActionDone;
}

// Gathers type arguments and keeps their number in aux. An empty argument becomes a nil constant
// so that the later ones keep their positions: an empty first argument followed by 2 gives two
// nodes, and the 2 is still the second argument.
int ActTypeArgument(TokenValue* result, TokenValue* list, TokenValue* argument) {
    if (argument->literalKind() != kLiteralNode) {  // an empty argument is a nil constant
        TokenValue nil = *argument;
        if (const int answer = ActNilConstant(&nil)) return answer;
        *argument = nil;
    }
    if (!list) {
        *result = *argument;
        result->aux = 1;
        return kActionDone;
    }
    // The count is read before the lists are joined and written back after the result is copied,
    // so it cannot be disturbed by the join.
    const uint32_t count = list->aux + 1;
    JoinNodeLists(list, argument);
    *result = *list;
    result->aux = count;
    return kActionDone;
}

namespace {

// The arguments of a type as integers (nil for an empty one); the nodes are freed.
struct TypeArguments {
    // The count goes on past 3 while the arrays hold the first three arguments, so a caller must
    // check it against its own limit before trusting the arrays to be complete.
    uint32_t count = 0;
    bool written = false;
    bool empty[3] = {};
    int32_t values[3] = {};
};

// Uses up the whole argument list whatever happens. After a first error, or past the third
// argument, nodes are only released; the first error is the one returned.
int ReadTypeArguments(TokenValue* arguments, TypeArguments* out) {
    out->written = arguments && (arguments->kindWord & kWritten);
    ParseNode* list = arguments ? NodeOf(arguments) : nullptr;
    int answer = kActionDone;
    while (list) {
        ParseNode* node = list;
        list = list->next;
        // The node is cut loose before it is freed, so that releasing it cannot take the rest of
        // the list, which the loop still holds, along with it.
        node->next = nullptr;
        node->tail = nullptr;
        if (out->count < 3) {
            out->empty[out->count] = IsNilConstant(node);
            if (out->empty[out->count]) DiscardNode(node);
            else if (answer == kActionDone) answer = IntegerArgument(node, &out->values[out->count]);
            else DropTree(node);
        } else {
            DropTree(node);
        }
        ++out->count;
    }
    return answer;
}

int TypeResult(TokenValue* result, const TypeDescriptor& type) {
    result->setLiteralKind(kLiteralType);
    result->payload.type = type;
    return kActionDone;
}

}  // namespace

// Turns a type word and its arguments into a descriptor. The name's text and the argument nodes
// are used up on success and on failure alike, so the caller must not use them afterwards.
int ResolveTypeName(TokenValue* result, TokenValue* name, TokenValue* arguments) {
    const uint32_t offset = name->offset;
    const uint32_t keyword = name->aux;
    CountedText* text = TakeTextBlock(name);
    TypeArguments args;
    const int read = ReadTypeArguments(arguments, &args);
    TypeDescriptor type = {};
    struct Fixed {
        uint32_t keyword;
        uint8_t type;
    };
    static const Fixed kFixed[] = {
        {kTypeWordCurrency, kTypeCurrency}, {kTypeWordVariant, kTypeAny},       {kTypeWordBoolean, kTypeBoolean},
        {kTypeWordObject, kTypeObject},     {kTypeWordNamedObject, kTypeNamedObject}, {kTypeWordDate, kTypeDate},
        {kTypeWordTime, kTypeTime},         {kTypeWordDateTime, kTypeDateTime}, {kTypeWordInterval, kTypeInterval},
        {kTypeWordExpression, kTypeExpression},
    };
    // Every exit after this point goes through finish, which frees the name's text and, without an
    // error, stores the type. It captures the descriptor by reference, so it sees the fields set
    // after its definition.
    auto finish = [&](int answer) {
        if (text) FreeCountedText(text);
        if (answer) return answer;
        result->offset = offset;
        return TypeResult(result, type);
    };
    if (read) return finish(read);
    switch (keyword) {
    case kTypeWordString:
        type.valueType = kTypeString;
        if (args.count > 2) return finish(ActionError(173, offset));
        // The first argument is the length and may be empty, which leaves 0. The second, 1 or 2,
        // is stored from zero: lengths 20 and form 2 give length 20 and form 1.
        if (args.count >= 1 && !args.empty[0]) {
            if (args.values[0] < 0) return finish(ActionError(174, offset));
            type.length = static_cast<uint32_t>(args.values[0]);
        }
        if (args.count == 2 && !args.empty[1]) {
            if (args.values[1] != 1 && args.values[1] != 2) return finish(ActionError(174, offset));
            type.form = static_cast<uint16_t>(args.values[1] - 1);
        }
        return finish(kActionDone);
    case kTypeWordInteger:
        type.valueType = kTypeInt32;
        if (args.count > 1) return finish(ActionError(173, offset));
        // The argument is a size in bytes that picks the integer type: 1, 2 or 4, and with no
        // argument the 32-bit one. Unlike a string's length it may not be left empty, which gives
        // row 174.
        if (args.count == 1) {
            const int32_t n = args.values[0];
            if (args.empty[0] || (n != 1 && n != 2 && n != 4)) return finish(ActionError(174, offset));
            type.valueType = n == 1 ? kTypeInt8 : n == 2 ? kTypeInt16 : kTypeInt32;
        }
        return finish(kActionDone);
    case kTypeWordReal:
        type.valueType = kTypeReal8;
        if (args.count > 1) return finish(ActionError(173, offset));
        // Size 4 selects kTypeReal4 and size 8 kTypeReal8; without an argument the type stays
        // kTypeReal8.
        if (args.count == 1) {
            const int32_t n = args.values[0];
            if (args.empty[0] || (n != 4 && n != 8)) return finish(ActionError(174, offset));
            type.valueType = n == 4 ? kTypeReal4 : kTypeReal8;
        }
        return finish(kActionDone);
    case kTypeWordDecimal: {
        type.valueType = kTypeDecimal;
        if (args.count > 2) return finish(ActionError(173, offset));
        // With no arguments precision and scale both stay 0 from the initialization, which keeps a
        // plain decimal distinct from one with a written precision, where the least value is 1.
        if (args.count == 0) return finish(kActionDone);
        // An empty precision counts as 38 and a missing scale as 0: arguments 10 and 2 give
        // precision 10, scale 2, while an empty first argument and 4 give 38 and 4. The range test
        // comes before the casts, so both values fit their 8-bit fields.
        const int32_t precision = args.empty[0] ? 38 : args.values[0];
        const int32_t scale = (args.count == 2 && !args.empty[1]) ? args.values[1] : 0;
        if (precision < 1 || precision > 38 || scale < -84 || scale > 127) return finish(ActionError(174, offset));
        type.decimal.precision = static_cast<uint8_t>(precision);
        type.decimal.scale = static_cast<int8_t>(scale);
        return finish(kActionDone);
    }
    default: break;
    }
    for (const Fixed& f : kFixed) {
        if (f.keyword != keyword) continue;
        if (args.written) return finish(ActionError(122, offset));
        type.valueType = f.type;
        return finish(kActionDone);
    }
    // Any other word must name a structure type that FindType already knows, else row 118. The
    // 16-bit cast keeps the index whole because ActTypeDecl refuses types above
    // kMaxStructureTypes.
    if (args.written) return finish(ActionError(122, offset));
    ParseNode* definition = text ? FindType(text->units) : nullptr;
    if (!definition) return finish(ActionError(118, offset));
    type.valueType = kTypeStructure;
    type.typeIndex = static_cast<uint16_t>(definition->typeDefinition.index);
    return finish(kActionDone);
}

int ActBinaryType(TokenValue* result, TokenValue* word, TokenValue* arguments) {
    TypeArguments args;
    const uint32_t offset = word->offset;
    if (const int answer = ReadTypeArguments(arguments, &args)) return answer;
    TypeDescriptor type = {};
    type.valueType = kTypeBinary;
    if (args.count > 1) return ActionError(173, offset);
    // The one argument is a length; left out or empty it stays 0. A second argument is row 173 and
    // a negative length row 174.
    if (args.count == 1 && !args.empty[0]) {
        if (args.values[0] < 0) return ActionError(174, offset);
        type.length = static_cast<uint32_t>(args.values[0]);
    }
    *result = *word;
    return TypeResult(result, type);
}

int ActFunctionType(TokenValue* result) {
    TypeDescriptor type = {};
    type.valueType = kTypeFunctionName;
    return TypeResult(result, type);
}

// ---- Declarations -----------------------------------------------------------------------------

int ActDeclScope(TokenValue* result, uint32_t scope) {
    // The scope stays in the context, where the variable, signature, constant and type actions
    // read it through WrittenScope, so this must run before the items of its declaration do.
    g_parseContext->declarationScope = scope;
    SetFlagValue(result, scope);
    return kActionDone;
}

int ActLibraryClause(TokenValue* result, TokenValue* name) {
    ParseNode* constant = NodeOf(name);
    CountedText* text = nullptr;
    const uint32_t offset = name->offset;
    if (TextFromConstantNode(constant, &text)) return kActionAbandon;
    ParseNode* root = g_parseContext->root;
    uint32_t count = 0;
    // One node exists for each library name. A known library is reused and the new text freed;
    // otherwise the text moves into a new node whose index is the number found plus one, so after
    // two libraries the next gets 3.
    ParseNode* library = list_repeats::FindLibrary(root, text->units, &count);
    if (library) {
        FreeCountedText(text);
    } else {
        library = NewNode(kNodeLibrary, offset);
        if (!library) {
            FreeCountedText(text);
            return kActionAbandon;
        }
        library->library.name = text;
        library->library.index = count + 1;
        PrependToList(&root->root.libraries, library);
    }
    // Not a node of this value's list: the library belongs to the root.
    result->setLiteralKind(kLiteralFlag);
    result->payload.node = library;
    return kActionDone;
}

int ActDeclare(TokenValue* result, TokenValue* word, TokenValue* library, TokenValue* items) {
    // ActLibraryClause marks its value with kLiteralFlag, so any other kind of value means no
    // library was given.
    ParseNode* lib = (library && library->literalKind() == kLiteralFlag) ? library->payload.node : nullptr;
    ParseNode* list = NodeOf(items);
    ParseNode* root = g_parseContext->root;
    ParseNode* procedure = g_parseContext->currentProcedure;
    int answer = kActionDone;
    // Hands each declared item to its owner: signatures to the root, locals to the current
    // procedure, globals to the root. The loop goes on after an error so that the remaining items
    // are placed too; the first error is the one returned.
    while (list) {
        ParseNode* item = list;
        list = list->next;
        // The item must be unlinked before it is prepended elsewhere, or it would drag the rest of
        // the declaration list into its new list.
        item->next = nullptr;
        item->tail = nullptr;
        if (item->kind == kNodeDeclaredProcedure) {
            item->procedure.library = lib;
            PrependToList(&root->root.declaredProcedures, item);
            continue;
        }
        if (item->kind != kNodeDeclaration) continue;
        const CountedText* name = item->declaration.name.text;
        if (item->declaration.role == kRoleLocal) {
            // The lookup comes before the linking, since an item already in the list would find
            // itself. Locals are checked against locals and parameters, globals against globals,
            // so a local may share its name with a global.
            if (answer == kActionDone && name && FindVariable(name->units, kRoleLocal | kRoleParameter))
                answer = ActionError(45, item->offset);
            // Outside every procedure (a text of declarations only) no list holds a local.
            if (procedure) PrependToList(&procedure->procedure.locals, item);
            else DropTree(item);
        } else {
            if (answer == kActionDone && name && FindVariable(name->units, kRoleGlobal))
                answer = ActionError(45, item->offset);
            PrependToList(&root->root.globals, item);
        }
    }
    *result = *word;
    SetEmptyValue(result);
    return answer;
}

int ActBound(TokenValue* result, TokenValue* lower, TokenValue* upper) {
    // The lower bound is optional, and an error is reported where the written part begins. The
    // default is fetched first and then overwritten if a lower bound is present.
    const uint32_t offset = lower ? lower->offset : upper->offset;
    int32_t low = DefaultLowerBound();
    int32_t high = 0;
    if (lower)
        if (const int answer = IntegerFromNode(NodeOf(lower), &low)) return answer;
    if (const int answer = IntegerFromNode(NodeOf(upper), &high)) return answer;
    // The dimension's element count is a 32-bit word: the one span it cannot hold, the whole
    // integer range, is as improper a range as a reversed one.
    if (high < low || (low == INT32_MIN && high == INT32_MAX)) return ActionError(68, offset);
    // Bounds 1 and 10 describe ten elements, and equal bounds describe one. The refused whole
    // range would need 4294967296, which wraps to 0 in 32 bits.
    ParseNode* node = NewNode(kNodeDimension, offset);
    if (!node) return kActionAbandon;
    node->dimension.lower = low;
    node->dimension.upper = high;
    result->offset = offset;
    return Result(result, node);
}

int ActVariableItem(TokenValue* result, TokenValue* name, int32_t form, TokenValue* dimensions, TokenValue* asClause) {
    const uint32_t offset = name->offset;
    // Module level is recognized by the current procedure being the main one; anything else counts
    // as being inside a named procedure.
    const bool named = g_parseContext->currentProcedure != g_parseContext->mainProcedureNode;
    // A '%' makes a local and a '$' a global wherever they stand. A name without a prefix is local
    // inside a named procedure and global at module level.
    const uint32_t role = form == '%' ? kRoleLocal : form == '$' ? kRoleGlobal : (named ? kRoleLocal : kRoleGlobal);
    uint32_t scope = 1;
    // Written scopes 1 and 2 are refused for variables. Scope 3 is for locals alone, so a plain
    // name declared with it at module level, being global, gives row 148.
    switch (WrittenScope()) {
    case 1:
    case 2: return ActionError(147, offset);
    case 3:
        if (role == kRoleGlobal) return ActionError(148, offset);
        scope = 3;
        break;
    default: break;
    }
    const TypeDescriptor type = TypeOf(asClause);
    if (type.valueType == kTypeExpression) return ActionError(156, offset);
    if (const int answer = CheckDimensionCount(dimensions ? NodeOf(dimensions) : nullptr, offset)) return answer;
    ParseNode* node = NewDeclaration(role, offset);
    if (!node) return kActionAbandon;
    TakeNameInto(&node->declaration.name, name);
    node->declaration.scope = scope;
    node->declaration.type = type;
    // A form of 0 means the name had no prefix; the flag keeps that fact after the role has been
    // worked out.
    if (!form) node->declaration.flags |= kDeclarationPlainName;
    if (ParseNode* dims = dimensions ? NodeOf(dimensions) : nullptr) {
        node->declaration.dimensions = dims;
        node->declaration.flags |= kDeclarationArray;
    }
    result->offset = offset;
    return Result(result, node);
}

int ActProcedureSignature(TokenValue* result, TokenValue* kind, TokenValue* name, TokenValue* parameters,
                          TokenValue* alias) {
    const uint32_t offset = kind->offset;
    const uint32_t k = ProcedureKindOf(kind->token);
    if (IsMethodOrEvent(k)) return ActionError(128, offset);
    uint32_t scope;
    // A written scope wins; without one the module's mode decides, just as ActVisibility does for
    // definitions. Scope 3 has no meaning for a procedure and gives row 131.
    switch (WrittenScope()) {
    case 1: scope = 1; break;
    case 2: scope = 2; break;
    case 3: return ActionError(131, offset);
    default: scope = g_parseContext->mode == kModePublicModule ? 2 : 1; break;
    }
    ParseNode* node = NewNode(kNodeDeclaredProcedure, offset);
    if (!node) return kActionAbandon;
    ProcedureFields& p = node->procedure;
    p.scope = scope;
    p.procedureKind = k;
    TakeNameInto(&p.name, name);
    SetNodeValue(result, node);
    result->offset = offset;
    // Any procedure already known under this name is refused, a definition included, so a
    // declaration has to come before the definition it describes.
    if (p.name.text && FindProcedure(p.name.text->units, nullptr)) return ActionError(43, offset);
    // Arguments are counted here regardless of OPTION EXPLICIT, because CheckAgainstDeclaration
    // copies this number into the definition.
    TakeParameters(node, parameters, true);
    if (const int answer = CheckResult(node, offset)) return answer;
    if (alias && alias->literalKind() == kLiteralNode) {
        CountedText* text = nullptr;
        if (TextFromConstantNode(NodeOf(alias), &text)) return kActionAbandon;
        p.alias = text;
    }
    return kActionDone;
}

// Accepts a plain constant, or a list-element expression of key form 2 whose contents are all
// flagged as constant. ActConstItem relies on this test when it treats a list element as a
// constant list.
int ActConstValue(TokenValue* value) {
    ParseNode* node = NodeOf(value);
    if (IsConstantNode(node)) return kActionDone;
    if (node && node->kind == kNodeExpression && node->expr.exprKind == kExprListElement &&
        node->expr.element.keyForm == 2 && (node->expr.flags & kExprFlagConstantContents))
        return kActionDone;
    return ActionError(132, value->offset);
}

int ActConstItem(TokenValue* result, TokenValue* name, TokenValue* asClause, TokenValue* value) {
    const uint32_t offset = name->offset;
    ParseNode* node = NewNode(kNodeConstant, offset);
    if (!node) return kActionAbandon;
    TakeNameInto(&node->constant.name, name);
    ParseNode* v = NodeOf(value);
    // Value and node are stored in the result before the first check, so an error return leaves
    // both reachable through it. The node joins the root's constants at the very end, once every
    // check has passed.
    node->constant.value = v;
    SetNodeValue(result, node);
    if (node->constant.name.text && FindConstant(node->constant.name.text->units, false))
        return ActionError(36, offset);
    // A constant is private unless scope 2 was written. The module's mode is not consulted, unlike
    // for procedures.
    uint32_t scope = 1;
    switch (WrittenScope()) {
    case 2: scope = 2; break;
    case 3: return ActionError(150, offset);
    default: break;
    }
    node->constant.scope = scope;
    const bool list = v && v->expr.exprKind == kExprListElement;
    if (HasType(asClause)) {
        const TypeDescriptor type = TypeOf(asClause);
        const uint8_t t = type.valueType;
        if (list) return ActionError(152, offset);
        if (t == kTypeObject || t == kTypeNamedObject || t == kTypeStructure || t == kTypeExpression)
            return ActionError(154, offset);
        if (t == kTypeFunctionName) {
            if (scope != 1) return ActionError(151, offset);
            TokenValue reference = *value;
            CountedText* text = nullptr;
            // The text is taken out of v, so the node must stop pointing at it first. The value is
            // set again once the procedure reference exists, and an error in between leaves the
            // constant without one.
            node->constant.value = nullptr;
            if (TextFromConstantNode(v, &text)) return kActionAbandon;
            if (const int answer = MakeProcedureReference(&reference, text)) return answer;
            node->constant.value = NodeOf(&reference);
        } else if (const int answer = ConvertConstantToType(v, &type)) {
            return answer;
        }
        node->constant.type = type;
    } else if (list) {
        // A constant list must be private and untyped: a wider scope is row 153, and an AS clause
        // was refused above with row 152. It gets the type kTypeAssocArray.
        if (scope != 1) return ActionError(153, offset);
        node->constant.type.valueType = kTypeAssocArray;
    } else {
        // Without an AS clause the constant takes the type its expression already has, so no
        // conversion is needed.
        node->constant.type = v->expr.type;
    }
    PrependToList(&g_parseContext->root->root.constants, node);
    SetEmptyValue(result);
    return kActionDone;
}

int ActTypeDeclBegin(TokenValue* type) {
    type->aux = 4;  // the field layout word
    return kActionDone;
}

int ActTypeDecl(TokenValue* result, TokenValue* word, TokenValue* name, TokenValue* fields) {
    const uint32_t offset = word->offset;
    ParseNode* root = g_parseContext->root;
    ParseNode* node = NewNode(kNodeTypeDefinition, offset);
    if (!node) return kActionAbandon;
    TakeNameInto(&node->typeDefinition.name, name);
    // The layout word travels in the aux of the TYPE word, where ActTypeDeclBegin put 4; a value
    // of 0 falls back to the same 4.
    node->typeDefinition.layoutWord = word->aux ? word->aux : 4;
    node->typeDefinition.fields = NodeOf(fields);
    SetEmptyValue(result);
    if (node->typeDefinition.name.text && FindType(node->typeDefinition.name.text->units))
        return ActionError(38, offset);
    uint32_t scope = 1;
    switch (WrittenScope()) {
    case 2: scope = 2; break;
    case 3: return ActionError(149, offset);
    default: break;
    }
    node->typeDefinition.scope = scope;
    // Indices run from 1 in declaration order and each new type goes first: the first one's
    // index is the count so far.
    const ParseNode* newest = root->root.types;
    node->typeDefinition.index = (newest ? newest->typeDefinition.index : 0) + 1;
    // A type is referred to by a 16-bit index (0 for none): a further type would be taken for
    // another one, so the module is too complex (row 123).
    if (node->typeDefinition.index > kMaxStructureTypes) return ActionError(123, offset);
    // The type is linked after its fields were resolved, so a field cannot name the type it
    // belongs to; structure fields refer to types that were in the list earlier.
    PrependToList(&root->root.types, node);
    return kActionDone;
}

int ActTypeField(TokenValue* result, TokenValue* byRef, TokenValue* name, TokenValue* dimensions,
                 TokenValue* asClause) {
    const uint32_t offset = TokenOf(byRef) ? byRef->offset : name->offset;
    TypeDescriptor type = TypeOf(asClause);
    // The type and the dimensions are checked before a node is made, so these errors leave no
    // half-built field behind.
    if (type.valueType == kTypeExpression) return ActionError(156, offset);
    if (TokenOf(byRef) == kTokByRef) type.flags |= kTypeByRef;
    if (const int answer = CheckDimensionCount(dimensions ? NodeOf(dimensions) : nullptr, offset)) return answer;
    ParseNode* node = NewNode(kNodeTypeField, offset);
    if (!node) return kActionAbandon;
    TakeNameInto(&node->typeField.name, name);
    node->typeField.type = type;
    node->typeField.dimensions = dimensions ? NodeOf(dimensions) : nullptr;
    result->offset = offset;
    return Result(result, node);
}

int ActNextTypeField(TokenValue* result, TokenValue* fields, TokenValue* field) {
    if (list_repeats::RepeatsEarlier(NodeOf(fields), NodeOf(field), false, SameFieldName, FieldNameKey))
        return ActionError(39, field->offset);
    // An empty field list is replaced by the first field, since there is no list yet to join it
    // to. The repeat test above has already run, so the fields of a type have distinct names.
    if (fields->literalKind() != kLiteralNode) *fields = *field;
    else JoinNodeLists(fields, field);
    *result = *fields;
    return kActionDone;
}

int ActIncludeItem(TokenValue* result, TokenValue* name) {
    const uint32_t offset = name->offset;
    CountedText* text = nullptr;
    if (TextFromConstantNode(NodeOf(name), &text)) return kActionAbandon;
    ParseNode* node = NewNode(kNodeInclude, offset);
    if (!node) {
        FreeCountedText(text);
        return kActionAbandon;
    }
    node->include.project = text;
    // The include is recorded before its declarations are loaded, and the node keeps the text
    // while the loader reads it. If loading fails the record stays in the root's list and the
    // loader's row is reported.
    PrependToList(&g_parseContext->root->root.includes, node);
    SetEmptyValue(result);
    const uint32_t row = g_loadDeclarationsByName(text);
    if (row) return ActionError(row, offset);
    return kActionDone;
}

// ---- OPTION -----------------------------------------------------------------------------------

int ActOption(TokenValue* result, TokenValue* word, int32_t what, TokenValue* number) {
    const uint32_t offset = word->offset;
    ParseContext* ctx = g_parseContext;
    uint32_t& module = ctx->root->root.optionWord;
    int32_t n = 0;
    // The number is read ahead of the switch, so its node is used up even when the option is then
    // refused. In the cases below the module's bits are set after the engine has agreed.
    if (const int answer = OptionNumber(number, &n)) return answer;
    SetEmptyValue(result);
    switch (what) {
    case kTokExplicit:
        if (const int answer = OptionGroupGiven(0x300, offset)) return answer;
        if (const int answer = EngineRefused(SetEngineFlag04(true), offset)) return answer;
        module |= 0x100;
        // The scanner flag takes effect for the text that follows, and DefineProcedure also reads
        // it to decide whether to count arguments.
        ctx->scanFlags |= kScanMustDeclare;
        return kActionDone;
    case kTokSpreadsheet: {
        if (n != 1 && n != 2) return ActionError(170, offset);
        // SetCompareOptions receives the whole set at once, so the no-folding bit has to be
        // carried over. With form 2 and folding off the word is 1 | 2 | 4 = 7. This option leaves
        // no mark in the module's record, so it may be given again.
        const uint32_t keep = (GetOptionWords().options & kOptionNoFolding) ? 4 : 0;
        if (const int answer = EngineRefused(SetCompareOptions(1 | (n == 2 ? 2 : 0) | keep), offset)) return answer;
        ctx->scanFlags |= kScanCellReferences;
        if (n == 2) ctx->scanFlags |= kScanRowColumnStyle;
        else ctx->scanFlags &= ~kScanRowColumnStyle;
        return kActionDone;
    }
    case kTokBase:
        if (const int answer = OptionGroupGiven(0x3, offset)) return answer;
        if (n != 0 && n != 1) return ActionError(170, offset);
        if (const int answer = EngineRefused(SetEngineFlag01(n == 1), offset)) return answer;
        // Base 0 is recorded as 1 and base 1 as 2, so either choice leaves a bit in the group 0x3
        // and a second OPTION BASE is noticed.
        module |= n == 1 ? 2 : 1;
        return kActionDone;
    case kTokBinary:
        if (const int answer = OptionGroupGiven(0xC0, offset)) return answer;
        if (n != 1 && n != 2) return ActionError(170, offset);
        if (const int answer = EngineRefused(SetEngineFlag02(n == 2), offset)) return answer;
        module |= n == 1 ? 0x40 : 0x80;
        return kActionDone;
    case kTokMatch:
        if (const int answer = OptionGroupGiven(0xC00, offset)) return answer;
        if (const int answer = EngineRefused(SetEngineFlag08(true), offset)) return answer;
        module |= 0x400;
        return kActionDone;
    default: return ActionError(122, offset);
    }
}

int ActCompareOption(TokenValue* result, TokenValue* word, int32_t mode, TokenValue* form) {
    const uint32_t offset = word->offset;
    uint32_t& module = g_parseContext->root->root.optionWord;
    SetEmptyValue(result);
    if (const int answer = OptionGroupGiven(0xC, offset)) return answer;
    int32_t n = 0;
    const bool formGiven = form && form->literalKind() != kLiteralEmpty;
    // The form is read and range-checked before the engine is touched, so a wrong number changes
    // nothing.
    if (formGiven) {
        if (const int answer = OptionNumber(form, &n)) return answer;
        if (n != 1 && n != 2) return ActionError(170, offset);
    }
    if (const int answer = EngineRefused(SetCompareTextMode(mode == kTokText), offset)) return answer;
    if (formGiven) {
        if (const int answer = EngineRefused(SetEngineFlag40(n == 2), offset)) return answer;
        // Form 1 is recorded as 0x20 and form 2 as 0x10. These bits lie outside the group mask
        // 0xC; a repeat is caught by the mode bit, 4 or 8, set just below.
        module |= static_cast<uint32_t>(n == 1 ? 2 : 1) << 4;
    }
    module |= mode == kTokText ? 4 : 8;
    return kActionDone;
}

int SetOptionByName(TokenValue* result, TokenValue* name, TokenValue* value) {
    const uint32_t offset = name->offset;
    const uint32_t keyword = name->aux;
    // The option is identified by the keyword in aux, so the name's text is of no further use and
    // is freed at once, before any return.
    if (CountedText* text = TakeTextBlock(name)) FreeCountedText(text);
    SetEmptyValue(result);
    int32_t n = 0;
    if (const int answer = OptionNumber(value, &n)) return answer;
    uint32_t& module = g_parseContext->root->root.optionWord;
    switch (keyword) {
    case kTypeWordDate: {
        if (const int answer = OptionGroupGiven(0x3000, offset)) return answer;
        if (n != 1 && n != 2) return ActionError(170, offset);
        // The same unit goes into bytes 0 and 2 of the engine's word, the two bytes the mask
        // 0x00FF00FF opens: n = 1 gives 0x00040004 and n = 2 gives 0x000C000C.
        const uint32_t unit = n == 1 ? 4 : 12;
        if (const int answer = EngineRefused(SetOptionUnits(0x00FF00FF, unit | (unit << 16)), offset)) return answer;
        module |= static_cast<uint32_t>(n) << 12;
        return kActionDone;
    }
    case kTypeWordTime:
        if (const int answer = OptionGroupGiven(0x1C000, offset)) return answer;
        if (n < 1 || n > 5) return ActionError(170, offset);
        // The engine counts from 0 and the module's record from 1, so that "given" is never 0
        // there. For n = 3 the engine's byte gets 0x200 and the record 3 << 14 = 0xC000; the
        // largest, 5, still fits the three bits of 0x1C000.
        if (const int answer = EngineRefused(SetOptionUnits(0xFF00, static_cast<uint32_t>(n - 1) << 8), offset))
            return answer;
        module |= static_cast<uint32_t>(n) << 14;
        return kActionDone;
    case kTypeWordInterval:
        if (const int answer = OptionGroupGiven(0xE0000, offset)) return answer;
        if (n < 1 || n > 5) return ActionError(170, offset);
        // The same scheme as for TIME, one field higher: n = 5 sends 0x04000000 to the engine and
        // records 5 << 17 = 0xA0000, inside the group mask 0xE0000.
        if (const int answer = EngineRefused(SetOptionUnits(0xFF000000, static_cast<uint32_t>(n - 1) << 24), offset))
            return answer;
        module |= static_cast<uint32_t>(n) << 17;
        return kActionDone;
    default: return ActionError(122, offset);
    }
}
