// Code generation: the parse tree's expressions, statements, procedures and module root become
// records in the open segment of a CodeEmitter, operator before operands, each carrying the
// source position of its node. Errors are raised as script errors located at the last record
// emitted.
#pragma once

#include <cstdint>

#include "compiler/parse_tree.h"
#include "macro/code_emitter.h"

// Reference flags of targets and arguments.
constexpr uint32_t kTargetLet = 0x80000200;      // LET and plain targets, FOR variables
constexpr uint32_t kTargetSet = 0x80000400;      // SET targets
constexpr uint32_t kTargetForeach = 0x80000600;  // FOREACH variables
constexpr uint32_t kArgumentReference = 0x600;   // arguments a procedure may write back through
constexpr uint32_t kTargetForm = 0x80000000;     // assignment targets: the pending-access call forms

// Operator codes of operator nodes.
enum OperatorCode : uint32_t {
    kOpAdd = 1, kOpSubtract, kOpMultiply, kOpDivide, kOpIntegerDivide, kOpModulo, kOpPower, kOpConcatenate,
    kOpIn, kOpLike, kOpMatch, kOpGreater, kOpGreaterEqual, kOpLess, kOpLessEqual, kOpEqual, kOpNotEqual, kOpIs,
    kOpAnd, kOpOr, kOpNot, kOpNegate, kOpPlus, kOpBitAnd, kOpBitOr, kOpBitXor, kOpBitNot, kOpUnused28,
    kOpConnect, kOpDisconnect,
};

// Expressions.
void GenerateExpression(CodeEmitter* emitter, ParseNode* node);
void GenerateArgument(CodeEmitter* emitter, ParseNode* node);
void GenerateTarget(CodeEmitter* emitter, ParseNode* node, uint32_t flags);
void GenerateVariable(CodeEmitter* emitter, ParseNode* node, uint32_t flags);

// How a variable is reached: its reference kind (the value kind is 7 less) and symbol entry.
struct VariableUse {
    uint32_t referenceKind;
    void* entry;
};
VariableUse VariableRecordKind(CodeEmitter* emitter, const NodeName& name, const ParseNode* declaration,
                               uint32_t flags);

// Symbol-table entries by the declaration nodes they were declared from, while code is
// generated: a reference tied to one of the nodes takes its entry instead of normalising its
// name and searching the table again. The parse tied the reference to the declaration by that
// name, so the entry is the one the search finds; the name's hash is checked besides. Each of
// the two indexes (a module's variables; a block's locals, statics and parameters) is current
// while its owner is generated; without one every reference searches. The entry is kept in the
// declaration node itself, which the reference reads anyway, marked with the index's own
// number: what an earlier index (another block, another compile) left there never matches.
enum class DeclaredList : uint8_t { kLocals, kStatics, kParameters, kModule };
class DeclarationIndex {
public:
    enum Kind { kModuleIndex, kBlockIndex };
    // Current for `owner` (the module's variable table or the block's lists) while it lives.
    DeclarationIndex(Kind kind, const void* owner);
    ~DeclarationIndex();
    DeclarationIndex(const DeclarationIndex&) = delete;
    DeclarationIndex& operator=(const DeclarationIndex&) = delete;

    static void Remember(Kind kind, ParseNode* declaration, DeclaredList list, void* entry, uint32_t hash);
    // The node's entry in that list of `owner`, when its name still has `hash`; otherwise null.
    // In line: every variable reference asks it.
    static void* Find(Kind kind, const void* owner, const ParseNode* declaration, DeclaredList list, uint32_t hash);

private:
    Kind kind_;
    const void* owner_;
    uint32_t number_;  // never 0, which a node holds until it is remembered
    DeclarationIndex* outer_;
};
extern DeclarationIndex* g_declarationIndexes[2];  // the current one of each kind

inline void* DeclarationIndex::Find(Kind kind, const void* owner, const ParseNode* declaration, DeclaredList list,
                                    uint32_t hash) {
    const DeclarationIndex* index = g_declarationIndexes[kind];
    if (!index || !declaration || owner != index->owner_) return nullptr;
    const auto& known = declaration->declaration.generated;
    if (known.index != index->number_ || known.list != static_cast<uint8_t>(list) || known.hash != hash)
        return nullptr;
    return known.entry;
}

// Fills the argument distances of the list record at `listOffset` and generates the arguments.
void GenerateArguments(CodeEmitter* emitter, uint32_t listOffset, ParseNode* arguments);
// Fills words 4 and 8 of the record at `recordOffset`; an operand designator's expression is
// generated right after.
void GenerateDesignator(CodeEmitter* emitter, uint32_t recordOffset, ParseNode* node);

// Descriptors. The scratch results stay valid until the next descriptor is made.
const TypeSpec* ArrayDescriptorFromBounds(const TypeSpec* element, const ParseNode* dimensions);
const TypeSpec* TypeDescriptorForCode(CodeEmitter* emitter, const TypeDescriptor* descriptor);
void FreeCodeGenerationScratch();

// The compiled form of a literal LIKE pattern, in the arena; for MATCH, which has no compile
// step, the pattern's text (in the arena too).
void* CompileConstantPattern(CodeEmitter* emitter, bool like, const ParseNode* literal);

void BuildStructureTypes(CodeEmitter* emitter, ParseNode* types);
void BuildConstantList(CodeEmitter* emitter, ValueCell* result, const ParseNode* list);
void CopyLiteralToArena(CodeEmitter* emitter, ValueCell* result, const ValueCell* literal);

// The module's list constants by name (built by GenerateModuleCode); kind 160 of a name.
void BuildListConstants(CodeEmitter* emitter, ParseNode* constants);
void GenerateNamedList(CodeEmitter* emitter, ParseNode* node);

// The structure type of a 1-based TYPE index in the module being generated (null when none).
void* StructureTypeOfIndex(CodeEmitter* emitter, uint32_t index);

// A tree too deep for the stack left ends the generation with row 123. Its position is not
// where the room ran out, which depends on the thread's stack, but the innermost statement
// being generated (the expression itself when a bare expression is compiled).
extern const ParseNode* g_statementBeingGenerated;
[[noreturn]] void RaiseTreeTooDeep(const ParseNode* node);

// Statements and procedures.
void GenerateStatements(CodeEmitter* emitter, ParseNode* list);
// Declares the block's variables, generates its statements, stores the header's distance to
// the end marker and emits the end marker.
void GenerateBlock(CodeEmitter* emitter, uint32_t headerOffset, ParseNode* locals, ParseNode* body,
                   uint32_t endPosition);
void* GenerateProcedure(CodeEmitter* emitter, ParseNode* procedure);
// The code to hand to the module: an expression's code, the main block's segment, or null.
// `entries` (four references, or null) receives the module's special procedures. `done`, when
// given, is called with each procedure (not the main block) once its code is made; the code
// refers to nothing in the procedure any more, and the procedure has left the root's list (and
// its METHOD and property references), so that `done` may free it. `expectedProcedures` (the
// parse's count, when known) sizes the tables the procedures' names and scopes wait in; they
// grow past it.
using ProcedureGenerated = void (*)(ParseNode* procedure);
void* GenerateModuleCode(CodeEmitter* emitter, ParseNode* root, void** entries, ProcedureGenerated done = nullptr,
                         uint32_t expectedProcedures = 0);
const TypeSpec* TypeDescriptorOfDeclaration(CodeEmitter* emitter, const ParseNode* declaration);
uint32_t CountExpressionParameters(const ParseNode* parameters);

// The engine's method-check switch (a module class of the project sets it; off here).
extern bool g_methodCheckSwitch;
