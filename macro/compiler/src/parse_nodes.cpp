// Parse nodes: making, freeing and copying them.
//
// What a node owns is described per kind by one table: where its child node fields and its
// owned text fields lie. Freeing and copying work from it, so a new field is added in one
// place. Lists (next links) are always walked by a loop and never by recursion, so that a
// module of any length frees and copies in bounded stack.
#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "classlib/exceptions.h"
#include "compiler/parse_tree.h"
#include "compiler/parser.h"
#include "runtime/error.h"
#include "runtime/fault.h"
#include "runtime/heap.h"
#include "runtime/hooks.h"

ParseContext* g_parseContext = nullptr;
CompilerHooks g_compilerHooks = {};

namespace {

ParseNodeCounters g_counters = {};

constexpr int kMaxChildSlots = 8;
constexpr int kMaxTextSlots = 4;

// What a node owns, by kind (and by expression kind): the byte offsets of its child node fields
// (lists and single nodes) and of its owned text fields, each list ended by 0 where it is
// shorter (no such field lies at offset 0), and whether it owns a constant's value. References
// to nodes owned elsewhere (a variable's declaration entry, a declared procedure's library,
// the root's METHOD and property procedures) are not children. Freeing and copying read this
// table, so a new field is added here only.
struct OwnedFields {
    uint8_t children[kMaxChildSlots];
    uint8_t texts[kMaxTextSlots];
    bool value;
};

#define AT(field) static_cast<uint8_t>(offsetof(ParseNode, field))

constexpr std::array<OwnedFields, kParseNodeKindCount> MakeNodeTable() {
    std::array<OwnedFields, kParseNodeKindCount> t{};
    t[kNodeRoot] = {{AT(root.globals), AT(root.types), AT(root.constants), AT(root.includes),
                     AT(root.declaredProcedures), AT(root.procedures), AT(root.libraries), AT(root.expression)}};
    t[kNodeAssignment] = {{AT(assign.targets), AT(assign.value)}};
    t[kNodeCall] = {{AT(callStatement.call)}};
    t[kNodeRaise] = {{AT(raise.error)}};
    t[kNodeResize] = {{AT(resize.items)}};
    t[kNodeVariableSlot] = {{AT(slot.bounds)}};
    t[kNodeBounds] = {{AT(bounds.lower), AT(bounds.upper)}};
    t[kNodeDo] = {{AT(doLoop.before), AT(doLoop.body), AT(doLoop.after)}};
    t[kNodeIf] = {{AT(ifBlock.condition), AT(ifBlock.thenBody), AT(ifBlock.elsePart)}};
    t[kNodeSelect] = {{AT(select.selector), AT(select.clauses)}};
    t[kNodeCaseClause] = {{AT(caseClause.items), AT(caseClause.body)}};
    t[kNodeCaseItem] = {{AT(caseItem.low), AT(caseItem.high)}};
    t[kNodeFor] = {{AT(forLoop.variable), AT(forLoop.start), AT(forLoop.end), AT(forLoop.step), AT(forLoop.body)}};
    t[kNodeForEach] = {{AT(forEach.variable), AT(forEach.collection), AT(forEach.body)}};
    t[kNodeScan] = {{AT(scan.expression), AT(scan.body)}};
    t[kNodeWith] = {{AT(with.object), AT(with.body)}};
    t[kNodeTry] = {{AT(tryBlock.body), AT(tryBlock.cases)}};
    t[kNodeProcedure] = {{AT(procedure.parameters), AT(procedure.locals), AT(procedure.result), AT(procedure.body)},
                         {AT(procedure.name.text)}};
    t[kNodeDeclaredProcedure] = {
        {AT(procedure.parameters), AT(procedure.locals), AT(procedure.result), AT(procedure.body)},
        {AT(procedure.name.text), AT(procedure.alias)}};
    t[kNodeExceptionCase] = {{AT(exceptionCase.values), AT(exceptionCase.body)}};
    t[kNodeDeclaration] = {{AT(declaration.dimensions)}, {AT(declaration.name.text)}};
    t[kNodeTypeDefinition] = {{AT(typeDefinition.fields)}, {AT(typeDefinition.name.text)}};
    t[kNodeTypeField] = {{AT(typeField.dimensions)}, {AT(typeField.name.text)}};
    t[kNodeConstant] = {{AT(constant.value)}, {AT(constant.name.text)}};
    t[kNodeInclude] = {{}, {AT(include.project)}};
    t[kNodeLibrary] = {{}, {AT(library.name)}};
    return t;
}

constexpr std::array<OwnedFields, kExpressionKindCount> MakeExpressionTable() {
    std::array<OwnedFields, kExpressionKindCount> t{};
    t[kExprOperator] = {{AT(expr.op.left), AT(expr.op.right)}};
    t[kExprBracketItem] = {{AT(expr.bracket.operand)}, {AT(expr.bracket.itemName)}};
    t[kExprObjectRef] = {{}, {AT(expr.objectRef.name.text)}};
    t[kExprVariable] = {{AT(expr.variable.index)}, {AT(expr.variable.name.text)}};
    t[kExprApply] = {{AT(expr.apply.operand), AT(expr.apply.arguments)}};
    t[kExprProcedureRef] = {{AT(expr.procedureRef.arguments)}, {AT(expr.procedureRef.name.text)}};
    t[kExprCallValue] = {{AT(expr.callValue.arguments), AT(expr.callValue.operand)}};
    t[kExprObjectMember] = {{AT(expr.objectMember.arguments)},
                            {AT(expr.objectMember.member.text), AT(expr.objectMember.object.text)}};
    t[kExprMember] = {{AT(expr.member.arguments), AT(expr.member.object)}, {AT(expr.member.member.text)}};
    t[kExprComputedMember] = {{AT(expr.computed.arguments), AT(expr.computed.nameExpression), AT(expr.computed.object)}};
    t[kExprConversion] = {{AT(expr.conversion.operand)}};
    t[kExprNamedList] = {{}, {AT(expr.namedList.name.text)}};
    t[kExprPoint] = {{AT(expr.point.parts[0]), AT(expr.point.parts[1]), AT(expr.point.parts[2])}};
    t[kExprListElement] = {{AT(expr.element.value)}, {AT(expr.element.key.text)}};
    t[kExprConstant] = {{}, {}, true};
    t[kExprCellReference] = {{},
                             {AT(expr.cell.definedName), AT(expr.cell.book), AT(expr.cell.sheet), AT(expr.cell.lastSheet)}};
    return t;
}

#undef AT

constexpr std::array<OwnedFields, kParseNodeKindCount> kNodeOwned = MakeNodeTable();
constexpr std::array<OwnedFields, kExpressionKindCount> kExpressionOwned = MakeExpressionTable();
constexpr OwnedFields kOwnsNothing = {};

const OwnedFields& OwnedFieldsOf(const ParseNode* n) {
    if (n->kind == kNodeExpression)
        return n->expr.exprKind < kExpressionKindCount ? kExpressionOwned[n->expr.exprKind] : kOwnsNothing;
    return n->kind < kParseNodeKindCount ? kNodeOwned[n->kind] : kOwnsNothing;
}

template <typename Field>
Field& FieldAt(ParseNode* n, uint8_t offset) {
    return *reinterpret_cast<Field*>(reinterpret_cast<char*>(n) + offset);
}

int ChildSlots(ParseNode* n, ParseNode** out[kMaxChildSlots]) {
    const OwnedFields& owned = OwnedFieldsOf(n);
    int c = 0;
    while (c < kMaxChildSlots && owned.children[c]) {
        out[c] = &FieldAt<ParseNode*>(n, owned.children[c]);
        ++c;
    }
    return c;
}

int TextSlots(ParseNode* n, CountedText** out[kMaxTextSlots]) {
    const OwnedFields& owned = OwnedFieldsOf(n);
    int c = 0;
    while (c < kMaxTextSlots && owned.texts[c]) {
        out[c] = &FieldAt<CountedText*>(n, owned.texts[c]);
        ++c;
    }
    return c;
}

bool IsConstantExpression(const ParseNode* n) {
    return n->kind == kNodeExpression && n->expr.exprKind == kExprConstant;
}

// The part of FreeOwnedValues for the few nodes that hold anything: kept apart so that the
// check every other node takes is made in line, without a call.
[[gnu::noinline]] void FreeHeldValues(ParseNode* n, const OwnedFields& owned) {
    if (owned.value) {
        try {
            ClearValue(&n->expr.constant.value);
        } catch (CTvmException*) {
            ClearPendingError();
        }
        SetNil(&n->expr.constant.value);
    }
    if (n->kind == kNodeRoot) {
        FreeRuntimeBlock(n->root.lineStarts);
        FreeRuntimeBlock(n->root.modeProcedures);
        n->root.lineStarts = nullptr;
        n->root.modeProcedures = nullptr;
    }
}

// Frees what the node itself owns besides its texts (a constant's value, the root's buffers).
inline void FreeOwnedValues(ParseNode* n, const OwnedFields& owned) {
    if (owned.value || n->kind == kNodeRoot) FreeHeldValues(n, owned);
}

// Frees what the node itself owns (texts, a constant's value, the root's buffers); its text
// fields are left null.
void FreeOwned(ParseNode* n, const OwnedFields& owned) {
    for (int i = 0; i < kMaxTextSlots && owned.texts[i]; ++i) {
        CountedText*& text = FieldAt<CountedText*>(n, owned.texts[i]);
        if (text) FreeCountedText(text);
        text = nullptr;
    }
    FreeOwnedValues(n, owned);
}
void FreeOwned(ParseNode* n) { FreeOwned(n, OwnedFieldsOf(n)); }

// The texts of a procedure's tree are freed a batch at a time: one call for many small blocks,
// instead of several for each. Most of them were never read by the generation (a reference
// finds its entry through its declaration node), and freeing one writes its first word: its
// line is asked for when it joins the batch, so that it is there when the batch goes.
class BatchedTextFrees {
public:
    BatchedTextFrees() = default;
    BatchedTextFrees(const BatchedTextFrees&) = delete;
    BatchedTextFrees& operator=(const BatchedTextFrees&) = delete;
    ~BatchedTextFrees() { FreeRuntimeBlocks(waiting_, count_); }

    void Free(CountedText* text) {
        __builtin_prefetch(text, 1);
        waiting_[count_++] = text;
        if (count_ == kBatch) {
            FreeRuntimeBlocks(waiting_, count_);
            count_ = 0;
        }
    }

private:
    static constexpr size_t kBatch = 64;
    void* waiting_[kBatch];
    size_t count_ = 0;
};

// Nodes come from slabs of the runtime's slot pool: a module makes tens of thousands of them,
// and one heap call each would cost more than the parse itself. Freed nodes go on a free list;
// when the last live node is freed the slabs go back to the pool, so no block stays held
// between compilations (the pool keeps their memory mapped for the next one). A slab fills the
// pool's largest slot, its nodes on cache-line boundaries; they are handed out from the top
// down, so a slab's nodes below `fresh` (of the newest slab only) were never handed out.
constexpr uint32_t kNodesPerSlab = 1022;
constexpr size_t kSlabBytes = 0x10000 - 16;
constexpr uintptr_t kLineBytes = 64;
struct NodeSlab {
    NodeSlab* next;
    ParseNode* nodes;  // the first of kNodesPerSlab
};
static_assert(sizeof(NodeSlab) + kLineBytes - 1 + kNodesPerSlab * sizeof(ParseNode) <= kSlabBytes);
struct NodePool {
    NodeSlab* slabs = nullptr;
    ParseNode* free = nullptr;  // chained through `next`
    uint32_t fresh = 0;         // nodes of the newest slab not handed out yet
    uint64_t live = 0;
};
NodePool g_pool;

// Live marks: a node made during a parse bears its context's mark, so that a failed parse
// frees exactly its own nodes by walking the slabs, and a node costs no chain link. Marks are
// handed out in turn; when they run out, every node's mark is cleared (the nodes of finished
// parses keep stale marks that a new context must never match).
uint16_t g_lastLiveMark = 0;

// Calls visit on every node handed out and not freed, newest slab first.
template <typename Visit>
void ForEachPoolNode(Visit visit) {
    uint32_t unused = g_pool.fresh;
    for (NodeSlab* slab = g_pool.slabs; slab; slab = slab->next) {
        for (uint32_t i = unused; i < kNodesPerSlab; ++i) {
            ParseNode* n = &slab->nodes[i];
            if (n->liveMark != 0) visit(n);
        }
        unused = 0;
    }
}

uint16_t NewLiveMark() {
    if (++g_lastLiveMark == 0) {
        ForEachPoolNode([](ParseNode* n) { n->liveMark = 0; });
        g_lastLiveMark = 1;
    }
    return g_lastLiveMark;
}

ParseNode* TakePoolNode() {
    if (ParseNode* node = g_pool.free) {
        g_pool.free = node->next;
        return node;
    }
    if (g_pool.fresh == 0) {
        NodeSlab* slab = static_cast<NodeSlab*>(TryAllocPooledRuntimeBlock(kSlabBytes));
        if (!slab) return nullptr;
        slab->next = g_pool.slabs;
        slab->nodes = reinterpret_cast<ParseNode*>((reinterpret_cast<uintptr_t>(slab + 1) + kLineBytes - 1) &
                                                   ~(kLineBytes - 1));
        g_pool.slabs = slab;
        g_pool.fresh = kNodesPerSlab;
    }
    return &g_pool.slabs->nodes[--g_pool.fresh];
}

// Puts the node on the free list; answers whether it was the last live node.
bool GiveBackNode(ParseNode* n) {
    n->kind = kNodePlaceholder;
    n->liveMark = 0;
    n->next = g_pool.free;
    g_pool.free = n;
    ++g_counters.freed;
    return --g_pool.live == 0;
}

// With no live node left the slabs go back to the pool.
void ReleaseSlabs() {
    while (NodeSlab* slab = g_pool.slabs) {
        g_pool.slabs = slab->next;
        FreeRuntimeBlock(slab);
    }
    g_pool.free = nullptr;
    g_pool.fresh = 0;
}

void ReleaseNodeBlock(ParseNode* n) {
    if (GiveBackNode(n)) ReleaseSlabs();
}

// A stack of nodes still to visit: on the C++ stack while it is small.
class PendingNodes {
public:
    PendingNodes() = default;
    PendingNodes(const PendingNodes&) = delete;
    PendingNodes& operator=(const PendingNodes&) = delete;
    void push(ParseNode* n) {
        if (count_ == capacity_) Grow();
        stack_[count_++] = n;
    }
    bool empty() const { return count_ == 0; }
    ParseNode* pop() { return stack_[--count_]; }

private:
    // One stack, on the heap once the local room is full: a push and a pop test one count.
    [[gnu::noinline]] void Grow() {
        if (more_.empty()) more_.assign(local_, local_ + count_);
        more_.resize(capacity_ * 2);
        stack_ = more_.data();
        capacity_ = more_.size();
    }

    static constexpr size_t kLocal = 64;
    ParseNode* local_[kLocal];
    ParseNode** stack_ = local_;
    size_t count_ = 0;
    size_t capacity_ = kLocal;
    std::vector<ParseNode*> more_;
};

// Calls visit(node, owned) on every node of the list and of its children, once the node's next
// link and children are read.
template <typename Visit>
void ForEachTreeNode(ParseNode* list, Visit visit) {
    PendingNodes pending;
    pending.push(list);
    while (!pending.empty()) {
        ParseNode* n = pending.pop();
        while (n) {
            ParseNode* following = n->next;
            const OwnedFields& owned = OwnedFieldsOf(n);
            for (int i = 0; i < kMaxChildSlots && owned.children[i]; ++i)
                if (ParseNode* child = FieldAt<ParseNode*>(n, owned.children[i])) pending.push(child);
            visit(n, owned);
            n = following;
        }
    }
}

void FreeNodeAndChildren(ParseNode* list) {
    ForEachTreeNode(list, [](ParseNode* n, const OwnedFields& owned) {
        FreeOwned(n, owned);
        ReleaseNodeBlock(n);
    });
}

// Copies one node without its list: texts duplicated, the constant value owned, children
// copied as whole lists. Null after recording the error.
ParseNode* CopyOneNode(const ParseNode* source);

int CopyList(const ParseNode* list, ParseNode** out) {
    *out = nullptr;
    ParseNode* last = nullptr;
    for (const ParseNode* n = list; n; n = n->next) {
        ParseNode* copy = CopyOneNode(n);
        if (!copy) return 0;
        if (last) {
            last->next = copy;
        } else {
            *out = copy;
        }
        last = copy;
    }
    if (*out) (*out)->tail = last;
    return 1;
}

ParseNode* CopyOneNode(const ParseNode* source) {
    // Children are copied by recursion: a tree deeper than the stack allows is refused at the
    // token being read, where the parse stands whatever the stack's size.
    if (StackRoomShort()) [[unlikely]] {
        ReportParseError(kParseErrorTooComplex);
        return nullptr;
    }
    ParseNode* copy = NewParseNode();
    if (!copy) return nullptr;
    const uint16_t liveMark = copy->liveMark;
    std::memcpy(static_cast<void*>(copy), source, sizeof(ParseNode));
    copy->liveMark = liveMark;
    copy->next = nullptr;
    copy->tail = nullptr;

    // Until each owned field is really copied it is cleared, so that freeing a half-made copy
    // never frees the source's data.
    CountedText** texts[kMaxTextSlots];
    const int textCount = TextSlots(copy, texts);
    for (int i = 0; i < textCount; ++i) {
        const CountedText* text = *texts[i];
        *texts[i] = nullptr;
        if (!text) continue;
        CountedText* duplicate = TryAllocCountedText(text->count);
        if (!duplicate) {
            ReportParseError(kErrOutOfMemory);
            return nullptr;
        }
        std::memcpy(duplicate, text, 4 + 2 * text->count);
        *texts[i] = duplicate;
    }
    if (copy->kind == kNodeRoot) {
        copy->root.lineStarts = nullptr;  // a root is never copied with its table
        copy->root.modeProcedures = nullptr;
    }
    ParseNode** children[kMaxChildSlots];
    const int childCount = ChildSlots(copy, children);
    for (int i = 0; i < childCount; ++i) *children[i] = nullptr;
    if (IsConstantExpression(copy)) {
        SetNil(&copy->expr.constant.value);
        try {
            CopyValue(&copy->expr.constant.value, &source->expr.constant.value);
            MakeValueOwned(&copy->expr.constant.value);
        } catch (CTvmException*) {
            const uint32_t row = PendingErrorRecord()->innerCode;
            ClearPendingError();
            SetNil(&copy->expr.constant.value);
            ReportParseError(row ? row : kErrInternal);
            return nullptr;
        } catch (CMemoryException* e) {
            e->Delete();
            SetNil(&copy->expr.constant.value);
            ReportParseError(kErrOutOfMemory);
            return nullptr;
        }
    }
    ParseNode** sourceChildren[kMaxChildSlots];
    ChildSlots(const_cast<ParseNode*>(source), sourceChildren);
    for (int i = 0; i < childCount; ++i) {
        if (!CopyList(*sourceChildren[i], children[i])) return nullptr;
    }
    return copy;
}

// Clears a node with wide stores: a string store of this size costs more to start than the
// stores themselves, and every node of a tree is cleared once.
void ZeroNode(ParseNode* node) {
    static_assert(sizeof(ParseNode) % 16 == 0);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(node);
    const __m128i zero = _mm_setzero_si128();
    for (size_t i = 0; i < sizeof(ParseNode) / 16; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * i), zero);
}

}  // namespace

namespace {

// Counts the node in and gives it the current context's live mark.
[[gnu::always_inline]] inline ParseNode* TakeIn(ParseNode* node, ParseContext* ctx) {
    ZeroNode(node);
    ++g_counters.allocated;
    ++g_pool.live;
    if (ctx) node->liveMark = static_cast<uint16_t>(ctx->liveMark);
    return node;
}

// Every way to a node: a new slab, the context's first node (a new live mark), no memory.
[[gnu::noinline]] ParseNode* NewParseNodeTheLongWay() {
    ParseNode* node = TakePoolNode();
    if (!node) {
        ReportParseError(kErrOutOfMemory);
        return nullptr;
    }
    ParseContext* ctx = g_parseContext;
    if (ctx && ctx->liveMark == 0) ctx->liveMark = NewLiveMark();
    return TakeIn(node, ctx);
}

}  // namespace

ParseNode* NewParseNode() {
    // Most nodes are the next of the newest slab or of the free list, for a context that has
    // its mark: that path makes no call, so it needs no stack frame.
    ParseContext* ctx = g_parseContext;
    if (ctx && ctx->liveMark == 0) return NewParseNodeTheLongWay();
    if (ParseNode* node = g_pool.free) {
        g_pool.free = node->next;
        return TakeIn(node, ctx);
    }
    if (g_pool.fresh == 0) return NewParseNodeTheLongWay();
    return TakeIn(&g_pool.slabs->nodes[--g_pool.fresh], ctx);
}

void FreeParseTree(ParseNode* node, bool withChildren) {
    if (!node) return;
    if (withChildren) {
        if (node->kind == kNodeRoot) {
            // A whole parse tree is most often every node alive: its texts go in batches and
            // its slabs go back whole, without writing each node onto the free list first.
            ReleasedTrees tree;
            tree.Add(node);
            return;
        }
        FreeNodeAndChildren(node);
        return;
    }
    FreeOwned(node);
    ReleaseNodeBlock(node);
}

void ReleasedTrees::Add(ParseNode* tree) {
    if (!tree) return;
    // The nodes' text fields are left dangling: the nodes are only ever given back afterwards,
    // and their lines are not written for nothing.
    BatchedTextFrees texts;
    uint32_t nodes = 0;  // counted here: the member's 64-bit count would be read and written each node
    ForEachTreeNode(tree, [&texts, &nodes](ParseNode* n, const OwnedFields& owned) {
        for (int i = 0; i < kMaxTextSlots && owned.texts[i]; ++i)
            if (CountedText* text = FieldAt<CountedText*>(n, owned.texts[i])) texts.Free(text);
        FreeOwnedValues(n, owned);
        ++nodes;
    });
    nodes_ += nodes;
    tree->tail = first_;
    first_ = tree;
}

void ReleasedTrees::GiveBack() {
    if (!first_) return;
    if (g_pool.live == nodes_) {
        // Nothing else lives in the slabs: they go back whole.
        g_counters.freed += nodes_;
        g_pool.live = 0;
        ReleaseSlabs();
    } else {
        for (ParseNode* tree = first_; tree;) {
            ParseNode* const following = tree->tail;
            ForEachTreeNode(tree, [](ParseNode* n, const OwnedFields&) { ReleaseNodeBlock(n); });
            tree = following;
        }
    }
    first_ = nullptr;
    nodes_ = 0;
}

void FreeLiveNodes() {
    ParseContext* ctx = g_parseContext;
    if (!ctx) return;
    const uint32_t mark = ctx->liveMark;
    ctx->liveMark = 0;
    if (mark == 0) return;
    // The slabs stay until the walk is over, even when it frees the last live node.
    bool none = false;
    ForEachPoolNode([&](ParseNode* n) {
        if (n->liveMark != mark) return;
        FreeOwned(n);
        none = GiveBackNode(n);
    });
    if (none) ReleaseSlabs();
}

void DetachLiveNodes(ParseContext* context) { context->liveMark = 0; }

uint32_t LiveNodeCount() {
    ParseContext* ctx = g_parseContext;
    if (!ctx || ctx->liveMark == 0) return 0;
    uint32_t count = 0;
    ForEachPoolNode([&](ParseNode* n) { count += n->liveMark == ctx->liveMark; });
    return count;
}

ModeProcedures* RootModeProcedures(ParseNode* root) {
    if (!root->root.modeProcedures) {
        auto* made = static_cast<ModeProcedures*>(TryAllocRuntimeBlock(sizeof(ModeProcedures)));
        if (!made) return nullptr;
        *made = {};
        root->root.modeProcedures = made;
    }
    return root->root.modeProcedures;
}

ParseNode* CopyParseNode(const ParseNode* node) {
    if (!node) return nullptr;
    return CopyOneNode(node);
}

int CopyNodeList(const ParseNode* list, ParseNode** out) { return CopyList(list, out); }

ParseNodeCounters GetParseNodeCounters() { return g_counters; }

namespace {

// The value runtime records parse errors (of the conversions the compiler asks for) through
// its hook table; this file is linked wherever parse errors can be recorded.
void ReportParseErrorFromRuntime(uint32_t row) { ReportParseError(row); }

const bool g_runtimeHookFilled = [] {
    g_runtimeHooks.reportParseError = ReportParseErrorFromRuntime;
    return true;
}();

}  // namespace

ParseContext* ReportParseError(uint32_t row) {
    ParseContext* ctx = g_parseContext;
    if (ctx && ctx->errorRow == 0) ctx->errorRow = row;
    return ctx;
}

ParseContext* ReportParseErrorAt(uint32_t row, uint32_t offset) {
    ParseContext* ctx = g_parseContext;
    if (ctx && ctx->errorRow == 0) {
        ctx->errorRow = row;
        ctx->tokenOffset = offset;
    }
    return ctx;
}
