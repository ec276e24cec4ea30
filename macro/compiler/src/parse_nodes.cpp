// Parse nodes: making, freeing and copying them.
//
// What a node owns is described per kind by two small walkers: the addresses of its child
// node fields and of its owned text fields. Freeing and copying work from those, so a new
// field is added in one place. Lists (next links) are always walked by a loop and never by
// recursion, so that a module of any length frees and copies in bounded stack.
#include <emmintrin.h>

#include <cstring>
#include <vector>

#include "classlib/exceptions.h"
#include "compiler/parse_tree.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/hooks.h"

ParseContext* g_parseContext = nullptr;
CompilerHooks g_compilerHooks = {};

namespace {

ParseNodeCounters g_counters = {};

constexpr int kMaxChildSlots = 8;
constexpr int kMaxTextSlots = 4;

// The child node fields (lists and single nodes) that the node owns. References to nodes
// owned elsewhere (a variable's declaration entry, a declared procedure's library, the root's
// METHOD and property procedures) are not children.
int ChildSlots(ParseNode* n, ParseNode** out[kMaxChildSlots]) {
    int c = 0;
    switch (n->kind) {
    case kNodeRoot:
        out[c++] = &n->root.globals;
        out[c++] = &n->root.types;
        out[c++] = &n->root.constants;
        out[c++] = &n->root.includes;
        out[c++] = &n->root.declaredProcedures;
        out[c++] = &n->root.procedures;
        out[c++] = &n->root.libraries;
        out[c++] = &n->root.expression;
        break;
    case kNodeAssignment:
        out[c++] = &n->assign.targets;
        out[c++] = &n->assign.value;
        break;
    case kNodeCall: out[c++] = &n->callStatement.call; break;
    case kNodeRaise: out[c++] = &n->raise.error; break;
    case kNodeResize: out[c++] = &n->resize.items; break;
    case kNodeVariableSlot: out[c++] = &n->slot.bounds; break;
    case kNodeBounds:
        out[c++] = &n->bounds.lower;
        out[c++] = &n->bounds.upper;
        break;
    case kNodeDo:
        out[c++] = &n->doLoop.before;
        out[c++] = &n->doLoop.body;
        out[c++] = &n->doLoop.after;
        break;
    case kNodeIf:
        out[c++] = &n->ifBlock.condition;
        out[c++] = &n->ifBlock.thenBody;
        out[c++] = &n->ifBlock.elsePart;
        break;
    case kNodeSelect:
        out[c++] = &n->select.selector;
        out[c++] = &n->select.clauses;
        break;
    case kNodeCaseClause:
        out[c++] = &n->caseClause.items;
        out[c++] = &n->caseClause.body;
        break;
    case kNodeCaseItem:
        out[c++] = &n->caseItem.low;
        out[c++] = &n->caseItem.high;
        break;
    case kNodeFor:
        out[c++] = &n->forLoop.variable;
        out[c++] = &n->forLoop.start;
        out[c++] = &n->forLoop.end;
        out[c++] = &n->forLoop.step;
        out[c++] = &n->forLoop.body;
        break;
    case kNodeForEach:
        out[c++] = &n->forEach.variable;
        out[c++] = &n->forEach.collection;
        out[c++] = &n->forEach.body;
        break;
    case kNodeScan:
        out[c++] = &n->scan.expression;
        out[c++] = &n->scan.body;
        break;
    case kNodeWith:
        out[c++] = &n->with.object;
        out[c++] = &n->with.body;
        break;
    case kNodeTry:
        out[c++] = &n->tryBlock.body;
        out[c++] = &n->tryBlock.cases;
        break;
    case kNodeProcedure:
    case kNodeDeclaredProcedure:
        out[c++] = &n->procedure.parameters;
        out[c++] = &n->procedure.locals;
        out[c++] = &n->procedure.result;
        out[c++] = &n->procedure.body;
        break;
    case kNodeExceptionCase:
        out[c++] = &n->exceptionCase.values;
        out[c++] = &n->exceptionCase.body;
        break;
    case kNodeDeclaration: out[c++] = &n->declaration.dimensions; break;
    case kNodeTypeDefinition: out[c++] = &n->typeDefinition.fields; break;
    case kNodeTypeField: out[c++] = &n->typeField.dimensions; break;
    case kNodeConstant: out[c++] = &n->constant.value; break;
    case kNodeExpression: {
        ExpressionFields& e = n->expr;
        switch (e.exprKind) {
        case kExprOperator:
            out[c++] = &e.op.left;
            out[c++] = &e.op.right;
            break;
        case kExprBracketItem: out[c++] = &e.bracket.operand; break;
        case kExprVariable: out[c++] = &e.variable.index; break;
        case kExprApply:
            out[c++] = &e.apply.operand;
            out[c++] = &e.apply.arguments;
            break;
        case kExprProcedureRef: out[c++] = &e.procedureRef.arguments; break;
        case kExprCallValue:
            out[c++] = &e.callValue.arguments;
            out[c++] = &e.callValue.operand;
            break;
        case kExprObjectMember: out[c++] = &e.objectMember.arguments; break;
        case kExprMember:
            out[c++] = &e.member.arguments;
            out[c++] = &e.member.object;
            break;
        case kExprComputedMember:
            out[c++] = &e.computed.arguments;
            out[c++] = &e.computed.nameExpression;
            out[c++] = &e.computed.object;
            break;
        case kExprConversion: out[c++] = &e.conversion.operand; break;
        case kExprPoint:
            out[c++] = &e.point.parts[0];
            out[c++] = &e.point.parts[1];
            out[c++] = &e.point.parts[2];
            break;
        case kExprListElement: out[c++] = &e.element.value; break;
        default: break;
        }
        break;
    }
    default: break;
    }
    return c;
}

// The owned text fields of the node.
int TextSlots(ParseNode* n, CountedText** out[kMaxTextSlots]) {
    int c = 0;
    switch (n->kind) {
    case kNodeProcedure: out[c++] = &n->procedure.name.text; break;
    case kNodeDeclaredProcedure:
        out[c++] = &n->procedure.name.text;
        out[c++] = &n->procedure.alias;
        break;
    case kNodeDeclaration: out[c++] = &n->declaration.name.text; break;
    case kNodeTypeDefinition: out[c++] = &n->typeDefinition.name.text; break;
    case kNodeTypeField: out[c++] = &n->typeField.name.text; break;
    case kNodeConstant: out[c++] = &n->constant.name.text; break;
    case kNodeInclude: out[c++] = &n->include.project; break;
    case kNodeLibrary: out[c++] = &n->library.name; break;
    case kNodeExpression: {
        ExpressionFields& e = n->expr;
        switch (e.exprKind) {
        case kExprBracketItem: out[c++] = &e.bracket.itemName; break;
        case kExprObjectRef: out[c++] = &e.objectRef.name.text; break;
        case kExprVariable: out[c++] = &e.variable.name.text; break;
        case kExprProcedureRef: out[c++] = &e.procedureRef.name.text; break;
        case kExprObjectMember:
            out[c++] = &e.objectMember.member.text;
            out[c++] = &e.objectMember.object.text;
            break;
        case kExprMember: out[c++] = &e.member.member.text; break;
        case kExprNamedList: out[c++] = &e.namedList.name.text; break;
        case kExprListElement: out[c++] = &e.element.key.text; break;
        case kExprCellReference:
            out[c++] = &e.cell.definedName;
            out[c++] = &e.cell.book;
            out[c++] = &e.cell.sheet;
            out[c++] = &e.cell.lastSheet;
            break;
        default: break;
        }
        break;
    }
    default: break;
    }
    return c;
}

bool IsConstantExpression(const ParseNode* n) {
    return n->kind == kNodeExpression && n->expr.exprKind == kExprConstant;
}

// Frees what the node itself owns (texts, a constant's value, the root's buffers).
void FreeOwned(ParseNode* n) {
    CountedText** texts[kMaxTextSlots];
    const int count = TextSlots(n, texts);
    for (int i = 0; i < count; ++i) {
        FreeCountedText(*texts[i]);
        *texts[i] = nullptr;
    }
    if (IsConstantExpression(n)) {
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
    void push(ParseNode* n) {
        if (count_ < kLocal) {
            local_[count_++] = n;
        } else {
            more_.push_back(n);
        }
    }
    bool empty() const { return count_ == 0 && more_.empty(); }
    ParseNode* pop() {
        if (!more_.empty()) {
            ParseNode* n = more_.back();
            more_.pop_back();
            return n;
        }
        return local_[--count_];
    }

private:
    static constexpr size_t kLocal = 64;
    ParseNode* local_[kLocal];
    size_t count_ = 0;
    std::vector<ParseNode*> more_;
};

void FreeNodeAndChildren(ParseNode* list) {
    // The next link and the children are read before a node is freed.
    PendingNodes pending;
    pending.push(list);
    while (!pending.empty()) {
        ParseNode* n = pending.pop();
        while (n) {
            ParseNode* following = n->next;
            ParseNode** children[kMaxChildSlots];
            const int count = ChildSlots(n, children);
            for (int i = 0; i < count; ++i)
                if (*children[i]) pending.push(*children[i]);
            FreeOwned(n);
            ReleaseNodeBlock(n);
            n = following;
        }
    }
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

ParseNode* NewParseNode() {
    ParseNode* node = TakePoolNode();
    if (!node) {
        ReportParseError(kErrOutOfMemory);
        return nullptr;
    }
    ZeroNode(node);
    ++g_counters.allocated;
    ++g_pool.live;
    if (ParseContext* ctx = g_parseContext) {
        if (ctx->liveMark == 0) ctx->liveMark = NewLiveMark();
        node->liveMark = static_cast<uint16_t>(ctx->liveMark);
    }
    return node;
}

void FreeParseTree(ParseNode* node, bool withChildren) {
    if (!node) return;
    if (withChildren) {
        FreeNodeAndChildren(node);
        return;
    }
    FreeOwned(node);
    ReleaseNodeBlock(node);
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

void UnlinkAndFreeTree(ParseNode* node) { FreeNodeAndChildren(node); }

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
