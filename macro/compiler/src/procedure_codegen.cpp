// Procedures and the module: one segment per procedure, one for the main block, with the
// blocks' variables declared in the emitter's symbol tables.
#include <cstring>

#include "compiler/code_generation.h"
#include "compiler/parser.h"
#include "macro/module_core.h"
#include "macro/runtime_options.h"
#include "runtime/error.h"
#include "runtime/heap.h"

namespace {

constexpr uint32_t kRowDuplicateProcedure = 42;
constexpr uint32_t kRowNoMethod = 113;
constexpr uint32_t kTypeOpenArrayParameter = 19;
constexpr uint32_t kTypeStructureReference = 28;

// The scopes of a module's procedures, entered in its block list in one sorted merge once all
// are made: a sorted insert each would move half of the list every time, the names hashing far
// from their order. Nothing looks a scope up by name while the module is generated. Each scope
// is numbered in the order it was claimed, as the inserts would have numbered it, and a name
// claimed twice is found by its name in any spelling.
class PendingScopes {
public:
    PendingScopes(LabelTable* table, uint32_t expected)
        : table_(table), claimed_(expected, [](const void* name) { return static_cast<const NameRecord*>(name); }) {
        if (expected) Grow(expected);
    }
    ~PendingScopes() {
        FreeRuntimeBlock(names_);
        FreeRuntimeBlock(code_);
    }
    PendingScopes(const PendingScopes&) = delete;
    PendingScopes& operator=(const PendingScopes&) = delete;

    // The number of the claim, or -1 when the name was claimed before.
    int32_t Claim(NameRecord* name) {
        if (claimed_.Find(name->hash, name->normalised.units, name->normalised.count)) return -1;
        if (count_ == capacity_) Grow(capacity_ ? 2 * capacity_ : 64);
        claimed_.Add(name);
        names_[count_] = name;
        code_[count_] = nullptr;
        return static_cast<int32_t>(count_++);
    }
    void SetCode(int32_t claim, void* segment) { code_[claim] = segment; }
    // Enters every claimed scope, its code still null when its generation failed.
    void Enter() {
        AddNewLabelSlots(table_, names_, code_, count_);
        count_ = 0;
    }

private:
    // The claims grow past the parse's count when it is not known: counting them here would
    // walk every procedure node of the module once more, each a first load from memory.
    void Grow(uint32_t capacity) {
        names_ = static_cast<NameRecord**>(ReallocRuntimeBlock(names_, capacity * sizeof(NameRecord*)));
        code_ = static_cast<void**>(ReallocRuntimeBlock(code_, capacity * sizeof(void*)));
        capacity_ = capacity;
    }

    LabelTable* table_;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
    PendingByName claimed_;
    NameRecord** names_ = nullptr;
    void** code_ = nullptr;
};
PendingScopes* g_pendingScopes = nullptr;

void DeclareBlockVariables(CodeEmitter* e, ParseNode* locals) {
    for (ParseNode* d = locals; d; d = d->next) {
        if (d->kind != kNodeDeclaration) continue;
        const TypeSpec* descriptor = TypeDescriptorOfDeclaration(e, d);
        if (!descriptor && (d->declaration.flags & 0x4)) continue;
        DeclaredLists* lists = e->listsInUse;
        if (d->declaration.scope == 3 && !(e->flags & kEmitTypedSlots)) {
            DeclaredEntry* entry =
                DeclareListVariable(&lists->statics, e->names, &e->arena, d->declaration.name.text, descriptor);
            DeclarationIndex::Remember(DeclarationIndex::kBlockIndex, d, DeclaredList::kStatics, entry,
                                       entry->name->hash);
            if (descriptor) e->procedureFlags |= kProcStaticTyped;
        } else {
            DeclaredEntry* entry =
                DeclareListVariable(&lists->locals, e->names, &e->arena, d->declaration.name.text, descriptor);
            DeclarationIndex::Remember(DeclarationIndex::kBlockIndex, d, DeclaredList::kLocals, entry,
                                       entry->name->hash);
            if (descriptor) e->procedureFlags |= kProcLocalTyped;
        }
    }
}

// A parameter's descriptor: an array parameter is an open array of its element type.
TypeSpec ParameterDescriptor(CodeEmitter* e, const ParseNode* p, bool* typed) {
    TypeSpec spec{};
    const TypeSpec* descriptor = TypeDescriptorForCode(e, &p->declaration.type);
    if (p->declaration.flags & kDeclarationArray) {
        spec.code = kTypeOpenArrayParameter;
        spec.param16 = p->declaration.type.valueType;
        if (descriptor && descriptor->code == kTypeStructure) {
            spec.code = kTypeStructureReference;
            spec.param16 = descriptor->param16;
            spec.pointer = descriptor->pointer;
        }
        *typed = true;
        return spec;
    }
    *typed = descriptor != nullptr;
    if (descriptor) spec = *descriptor;
    return spec;
}

uint32_t ListLength(const ParseNode* list) {
    uint32_t n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

// A loop of nothing but prefetch builtins is one the compiler may drop as doing nothing.
void PrefetchLines(uintptr_t low, uintptr_t high) {
    for (uintptr_t line = low; line < high; line += 64)
        asm volatile("prefetcht0 %0" : : "m"(*reinterpret_cast<const char*>(line)));
}

// The texts of a procedure's own names are read when its head is generated, each its first load
// from memory: they are asked for once its nodes are there, while the procedure before it (in
// the order of generation) ends.
void PrefetchDeclaredNames(const ParseNode* procedure) {
    const ProcedureFields& f = procedure->procedure;
    if (f.name.text) __builtin_prefetch(f.name.text);
    for (const ParseNode* lists[2] = {f.parameters, f.locals}; const ParseNode* list : lists)
        for (const ParseNode* d = list; d; d = d->next)
            if (d->kind == kNodeDeclaration && d->declaration.name.text) __builtin_prefetch(d->declaration.name.text);
}

// Procedures are generated from the last in the text to the first, long after their nodes were
// made, so every node's first load would wait for memory. Nodes are handed out downwards
// through a slab, starting with the procedure's own node when its head is read: the nodes of
// `earlier` lie above `later`'s procedure node up to `earlier`'s own. Their lines are asked for
// while `later` is generated. Where a slab boundary falls between the two, the nodes lie below
// `earlier` in its slab and above `later` in the next one: a procedure's worth is asked for on
// both sides (a prefetch of memory that is not the tree's does no harm).
void PrefetchProcedureNodes(const ParseNode* later, const ParseNode* earlier) {
    constexpr uintptr_t kMaxRange = 0x10000;
    constexpr uintptr_t kSideBytes = 0x1000;
    const auto low = reinterpret_cast<uintptr_t>(later + 1);
    const auto high = reinterpret_cast<uintptr_t>(earlier + 1);
    if (high > low && high - low < kMaxRange) {
        PrefetchLines(low, high);
    } else {
        PrefetchLines(low, low + kSideBytes);
        PrefetchLines(high - kSideBytes, high);
    }
}

}  // namespace

DeclarationIndex* g_declarationIndexes[2] = {nullptr, nullptr};  // by DeclarationIndex::Kind

DeclarationIndex::DeclarationIndex(Kind kind, const void* owner)
    : kind_(kind), owner_(owner), outer_(g_declarationIndexes[kind]) {
    static uint32_t s_lastNumber = 0;
    if (++s_lastNumber == 0) ++s_lastNumber;
    number_ = s_lastNumber;
    g_declarationIndexes[kind] = this;
}

DeclarationIndex::~DeclarationIndex() { g_declarationIndexes[kind_] = outer_; }

void DeclarationIndex::Remember(Kind kind, ParseNode* declaration, DeclaredList list, void* entry, uint32_t hash) {
    const DeclarationIndex* index = g_declarationIndexes[kind];
    if (!index) return;
    declaration->declaration.generated = {entry, index->number_, hash, static_cast<uint8_t>(list)};
}

uint32_t CountExpressionParameters(const ParseNode* parameters) {
    uint32_t last = 0;
    uint32_t i = 1;
    for (const ParseNode* p = parameters; p; p = p->next, ++i)
        if (p->declaration.type.valueType == kTypeExpression) last = i;
    return last;
}

const TypeSpec* TypeDescriptorOfDeclaration(CodeEmitter* e, const ParseNode* declaration) {
    const TypeSpec* descriptor = TypeDescriptorForCode(e, &declaration->declaration.type);
    if (declaration->declaration.flags & kDeclarationArray)
        return ArrayDescriptorFromBounds(descriptor, declaration->declaration.dimensions);
    return descriptor;
}

void GenerateBlock(CodeEmitter* e, uint32_t headerOffset, ParseNode* locals, ParseNode* body, uint32_t endPosition) {
    DeclareBlockVariables(e, locals);
    GenerateStatements(e, body);
    RecordOf<MainBlockRecord>(e, headerOffset)->endDistance = SegmentEnd(e) - headerOffset;
    EmitInstruction(e, kStEndMarker, endPosition, 4);
}

void* GenerateProcedure(CodeEmitter* e, ParseNode* procedure) {
    const ProcedureFields& f = procedure->procedure;
    const TypeSpec* resultDescriptor = f.result ? TypeDescriptorOfDeclaration(e, f.result) : nullptr;
    TypeSpec* result = CopyTypeDescriptorToArena(&e->arena, resultDescriptor);

    NameRecord* symbol = FindOrAddSymbolText(e->names, &e->arena, f.name.text);
    g_currentSourcePosition = static_cast<int32_t>(RecordPosition(procedure->offset));
    // The header holds the parameter count, the least number of arguments a call passes, in 16
    // bits: a longer list is too complex (row 123), not a count cut short.
    const uint32_t parameters = f.parameterCount ? f.parameterCount : ListLength(f.parameters);
    if (parameters > 0xFFFF) RaiseError(kParseErrorTooComplex);
    // A name the block list holds already keeps its slot; the slot's address moves when the
    // list grows, so its number is kept.
    PendingScopes* pending = g_pendingScopes;
    int32_t claim = -1;
    size_t slotNumber = 0;
    if (pending && FindLabelSlot(e->blockList, symbol->hash, &symbol->normalised) < 0) {
        claim = pending->Claim(symbol);
        if (claim < 0) RaiseError(kRowDuplicateProcedure);
    } else {
        void** slot = DefineLabelSlot(e->blockList, symbol);
        if (!slot) RaiseError(kRowDuplicateProcedure);
        slotNumber = static_cast<size_t>(slot - e->blockList->slots);
    }

    const uint32_t n = CountExpressionParameters(f.parameters);
    const uint32_t header = EmitScopeHeader(e, procedure->offset, symbol, n);
    DeclarationIndex declared(DeclarationIndex::kBlockIndex, e->listsInUse);
    BlockListIndexes listIndexes(e->listsInUse);
    auto* scope = RecordOf<ScopeHeaderRecord>(e, header);
    scope->parameterCount = static_cast<uint16_t>(parameters);
    scope->resultType = result;

    uint16_t flags = 0;
    if (result) flags |= kProcResultTyped;
    if (f.flags & kProcedureVarArgs) flags |= kProcVariableArguments;
    if (f.scope == 2) flags |= kProcPublic;
    if (f.procedureKind == 4) flags |= kProcText;
    e->procedureFlags = flags;

    uint32_t i = 0;
    const uint32_t parameterCount = ListLength(f.parameters);
    for (ParseNode* p = f.parameters; p; p = p->next, ++i) {
        bool typed = false;
        const TypeSpec spec = ParameterDescriptor(e, p, &typed);
        DeclaredEntry* entry = DeclareListVariable(&e->listsInUse->parameters, e->names, &e->arena,
                                                   p->declaration.name.text, typed ? &spec : nullptr);
        DeclarationIndex::Remember(DeclarationIndex::kBlockIndex, p, DeclaredList::kParameters, entry,
                                   entry->name->hash);
        if (typed) e->procedureFlags |= kProcParameterTyped;
        if (i < n && p->declaration.type.valueType == kTypeExpression)
            RecordOf<ScopeHeaderRecord>(e, header)->parameterFlags()[i] = kParamUnevaluated;
    }
    if ((f.flags & kProcedureVarArgs) && n > 0 && n == parameterCount)
        RecordOf<ScopeHeaderRecord>(e, header)->parameterFlags()[n - 1] |= kParamRestUnevaluated;

    GenerateBlock(e, header, f.locals, f.body, f.endOffset);
    auto* segment = static_cast<ScopeHeaderRecord*>(PushCodeBlock(e));
    if (claim >= 0) {
        pending->SetCode(claim, segment);
    } else {
        e->blockList->slots[slotNumber] = segment;
    }
    segment->flags = e->procedureFlags;
    return segment;
}

namespace {

// The procedures after the main block, from the last in the text to the first.
void GenerateProcedures(CodeEmitter* e, RootFields& r, void** entries, ProcedureGenerated done) {
    ModeProcedures none{};
    ModeProcedures& m = r.modeProcedures ? *r.modeProcedures : none;
    ParseNode* const special[4] = {m.methodProcedure, m.propertyProcedures[0], m.propertyProcedures[1],
                                   m.propertyProcedures[2]};
    ParseNode** const references[4] = {&m.methodProcedure, &m.propertyProcedures[0], &m.propertyProcedures[1],
                                       &m.propertyProcedures[2]};
    for (ParseNode* p = r.procedures->next; p;) {
        ParseNode* const following = p->next;
        if (following) PrefetchProcedureNodes(p, following);
        auto* segment = static_cast<ScopeHeaderRecord*>(GenerateProcedure(e, p));
        if (following) PrefetchDeclaredNames(following);
        if (p == special[0]) {
            segment->flags |= kProcMethodOrEvent;
            if (entries) entries[3] = entries[0] = segment;
        } else if (p == special[1]) {
            segment->flags |= kProcGetProperty;
            if (entries) entries[0] = segment;
        } else if (p == special[2]) {
            segment->flags |= kProcSetProperty;
            if (entries) entries[1] = segment;
        } else if (p == special[3]) {
            segment->flags |= kProcLetProperty;
            if (entries) entries[2] = segment;
        }
        if (done) {
            // Each procedure done so far has left the list: this one follows the main block.
            r.procedures->next = following;
            p->next = nullptr;
            for (ParseNode** reference : references)
                if (*reference == p) *reference = nullptr;
            done(p);
        }
        p = following;
    }
}

}  // namespace

namespace {

void* GenerateModule(CodeEmitter* e, RootFields& r, void** entries, ProcedureGenerated done, uint32_t globalCount) {
    if (r.types) BuildStructureTypes(e, r.types);

    DeclarationIndex globals(DeclarationIndex::kModuleIndex, e->variables);
    VariableBatch newVariables(e->variables, globalCount);
    for (ParseNode* g = r.globals; g; g = g->next) {
        const TypeSpec* descriptor = TypeDescriptorOfDeclaration(e, g);
        if (!descriptor && (g->declaration.flags & 0x4)) continue;
        if (!e->variables) continue;
        VariableEntry* entry =
            DeclareTableVariable(e->variables, e->names, &e->arena, g->declaration.name.text, descriptor);
        DeclarationIndex::Remember(DeclarationIndex::kModuleIndex, g, DeclaredList::kModule, entry,
                                   entry->name->hash);
        ReplaceOptionBits(kOptionModuleVariables, kOptionModuleVariables);
    }
    newVariables.End();
    e->flags &= ~kEmitTypedSlots;
    BuildListConstants(e, r.constants);

    GenerateProcedures(e, r, entries, done);
    e->procedureFlags = 0;
    if (entries && !entries[0] && !entries[1] && !entries[2] && g_methodCheckSwitch) RaiseError(kRowNoMethod);

    ParseNode* main = r.procedures;
    if (!main->procedure.body) return nullptr;
    const uint32_t header = BeginCodeBlock(e, kStMainBlock, main->offset, sizeof(MainBlockRecord));
    if (e->flags & kEmitTypedModule) e->flags |= kEmitTypedSlots;
    DeclarationIndex declared(DeclarationIndex::kBlockIndex, e->listsInUse);
    BlockListIndexes listIndexes(e->listsInUse);
    GenerateBlock(e, header, main->procedure.locals, main->procedure.body, kNoSourcePosition);
    return InsertBlockByLine(e);
}

}  // namespace

void* GenerateModuleCode(CodeEmitter* e, ParseNode* root, void** entries, ProcedureGenerated done,
                         uint32_t expectedProcedures) {
    RootFields& r = root->root;
    g_statementBeingGenerated = nullptr;  // what a failed generation left
    if (r.expression) {
        g_statementBeingGenerated = r.expression;
        // An error before the first record (a lone variable that has no place here) stands at
        // the expression.
        g_currentSourcePosition = static_cast<int32_t>(RecordPosition(r.expression->offset));
        e->procedureFlags = 0;
        EnsureCodeBuffer(e);
        GenerateExpression(e, r.expression);
        g_statementBeingGenerated = nullptr;
        return DetachCodeBuffer(e);
    }
    if (!r.procedures) return nullptr;

    // The names and the scopes made here enter their tables at the end, also when an error
    // ends the generation.
    const uint32_t globalCount = ListLength(r.globals);
    NameBatch names(e->names, globalCount + expectedProcedures);
    PendingScopes scopes(e->blockList, expectedProcedures);
    g_pendingScopes = &scopes;
    void* code = nullptr;
    try {
        code = GenerateModule(e, r, entries, done, globalCount);
    } catch (...) {
        g_pendingScopes = nullptr;
        scopes.Enter();
        names.End();
        throw;
    }
    g_pendingScopes = nullptr;
    scopes.Enter();
    names.End();
    return code;
}
