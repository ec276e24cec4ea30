// The code buffer, its segments and the arena.
#include "macro/code_emitter.h"

#include <cstring>

#include <emmintrin.h>

#include "macro/compile_location.h"
#include "runtime/error.h"
#include "runtime/heap.h"

CodeEmitter* g_currentEmitter = nullptr;
int32_t g_currentSourcePosition = -1;

namespace {

uint32_t RoundUp(uint32_t n, uint32_t granule) { return (n + granule - 1) / granule * granule; }

// Shrinks a heap block without moving it: closed segments and arena pieces are referred to by
// address. A heap that cannot shrink in place keeps the block as it is.
void ShrinkInPlace(void* block, uint32_t bytes) {
    if (block) HeapReAlloc(GetProcessHeap(), HEAP_REALLOC_IN_PLACE_ONLY, block, bytes ? bytes : 1);
}

// Code and arena blocks of up to kCarvedMost bytes are carved one after another from slabs: a
// module's procedures each move to a block of their own, and a heap call for every block, its
// shrinking and its freeing cost more than generating the code into it. One emitter carves
// from one slab at a time, so a slab holds the blocks of one compilation or load. A block that
// is the newest of the slab being carved grows and shrinks in place; any other keeps its size.
// A slab goes back when its last block is freed. The first slab of a compilation is a heap
// block, whose uncarved end goes back when the compilation ends, so that a small module takes
// little; the further ones are the runtime pool's largest slots, whose pages the pool keeps
// mapped, so that a large module's code is not faulted in afresh every time it is compiled.
struct Slab {
    uint32_t size;    // bytes, this head included
    uint32_t used;    // bytes carved, this head included
    uint32_t newest;  // offset of the newest block carved
    uint16_t live;    // blocks carved and not freed
    uint16_t pooled;  // asked for from the pool (which cannot shrink a slot)
};
static_assert(sizeof(Slab) == 16);
constexpr uint32_t kCarvedMost = 8 * 1024;  // fits any slab
constexpr uint32_t kFirstSlab = 16 * 1024;
constexpr uint32_t kPooledSlab = 0x10000 - 16;  // the pool's largest slot
constexpr uint32_t kCarveAlign = 8;
constexpr uint32_t kMostSlabs = 1024;  // past them blocks come from the heap

struct Slabs {
    SRWLOCK lock = SRWLOCK_INIT;
    Slab* sorted[kMostSlabs] = {};  // every slab, by address
    uint32_t count = 0;
    Slab* carving = nullptr;  // the slab the carver takes blocks from
    const void* carver = nullptr;  // the arena of the emitter carving
    bool first = true;  // the carver's next slab is its first
};
Slabs g_slabs;

class SlabLock {
public:
    SlabLock() { AcquireSRWLockExclusive(&g_slabs.lock); }
    ~SlabLock() { ReleaseSRWLockExclusive(&g_slabs.lock); }
    SlabLock(const SlabLock&) = delete;
    SlabLock& operator=(const SlabLock&) = delete;
};

// The slab holding `block`, or null for a heap block (under the lock).
Slab* SlabOf(const void* block) {
    const auto at = reinterpret_cast<uintptr_t>(block);
    uint32_t first = 0;
    uint32_t end = g_slabs.count;
    while (first < end) {
        const uint32_t middle = first + (end - first) / 2;
        const auto start = reinterpret_cast<uintptr_t>(g_slabs.sorted[middle]);
        if (at < start) {
            end = middle;
        } else if (at >= start + g_slabs.sorted[middle]->size) {
            first = middle + 1;
        } else {
            return g_slabs.sorted[middle];
        }
    }
    return nullptr;
}

void ForgetSlab(Slab* slab) {
    for (uint32_t i = 0; i < g_slabs.count; ++i) {
        if (g_slabs.sorted[i] != slab) continue;
        std::memmove(g_slabs.sorted + i, g_slabs.sorted + i + 1, (g_slabs.count - i - 1) * sizeof(Slab*));
        --g_slabs.count;
        break;
    }
    FreeRuntimeBlock(slab);
}

// A heap slab gives its uncarved end back; a slot of the pool keeps its size.
void ShrinkSlab(Slab* slab) {
    if (slab->pooled) return;
    ShrinkInPlace(slab, slab->used);
    slab->size = slab->used;
}

// A slab no longer carved from: freed when it holds no block, else its uncarved end goes back.
void RetireSlab(Slab* slab) {
    if (slab->live == 0) {
        ForgetSlab(slab);
    } else {
        ShrinkSlab(slab);
    }
}

// Ends the carving from the current slab (under the lock).
void EndCarving() {
    Slab* slab = g_slabs.carving;
    g_slabs.carving = nullptr;
    g_slabs.carver = nullptr;
    g_slabs.first = true;
    if (slab) RetireSlab(slab);
}

Slab* NewSlab() {
    const bool pooled = !g_slabs.first;
    g_slabs.first = false;
    const uint32_t size = pooled ? kPooledSlab : kFirstSlab;
    void* block = pooled ? TryAllocPooledRuntimeBlock(size) : nullptr;
    if (!block) block = AllocRuntimeBlock(size);
    auto* slab = static_cast<Slab*>(block);
    *slab = Slab{size, sizeof(Slab), 0, 0, pooled};
    uint32_t at = g_slabs.count;
    while (at > 0 && g_slabs.sorted[at - 1] > slab) --at;
    std::memmove(g_slabs.sorted + at + 1, g_slabs.sorted + at, (g_slabs.count - at) * sizeof(Slab*));
    g_slabs.sorted[at] = slab;
    ++g_slabs.count;
    return slab;
}

uint32_t Carved(uint32_t bytes) { return (bytes + kCarveAlign - 1) & ~(kCarveAlign - 1); }

// A block for the code or the arena of the emitter whose arena is `carver`.
void* TakeBlock(const CodeArena* carver, uint32_t bytes) {
    if (bytes > kCarvedMost) return AllocRuntimeBlock(bytes);
    SlabLock lock;
    if (g_slabs.count == kMostSlabs) return AllocRuntimeBlock(bytes);
    if (g_slabs.carver != carver) {
        EndCarving();
        g_slabs.carver = carver;
    }
    Slab* slab = g_slabs.carving;
    if (!slab || slab->size - slab->used < Carved(bytes)) {
        if (slab) RetireSlab(slab);
        slab = g_slabs.carving = NewSlab();
    }
    slab->newest = slab->used;
    slab->used += Carved(bytes);
    ++slab->live;
    return reinterpret_cast<uint8_t*>(slab) + slab->newest;
}

// A block carved right after `old`, which keeps `oldBytes`, when `old` is the newest block of the
// slab being carved for `carver` and the slab has room for both: the room `old` gives back is
// carved again at once. Null (and nothing done) otherwise. The block's bytes are not touched.
void* TakeBlockAfter(const CodeArena* carver, void* old, uint32_t oldBytes, uint32_t bytes) {
    if (bytes > kCarvedMost) return nullptr;
    SlabLock lock;
    Slab* slab = g_slabs.carving;
    if (!slab || g_slabs.carver != carver) return nullptr;
    const auto at = reinterpret_cast<uintptr_t>(old);
    const auto base = reinterpret_cast<uintptr_t>(slab);
    if (at <= base || at - base != slab->newest) return nullptr;
    const uint32_t offset = slab->newest + Carved(oldBytes);
    if (offset > slab->size || slab->size - offset < Carved(bytes)) return nullptr;
    slab->newest = offset;
    slab->used = offset + Carved(bytes);
    ++slab->live;
    return reinterpret_cast<uint8_t*>(slab) + offset;
}

// Resizes a block in place: a carved block that is the newest of the slab being carved to any
// size its slab holds, any other carved block only to a smaller size (by nothing); a heap block
// only to a smaller size. False when the block must move instead.
bool ResizeBlock(void* block, uint32_t bytes, bool* carved) {
    SlabLock lock;
    Slab* slab = SlabOf(block);
    *carved = slab != nullptr;
    if (!slab) return false;
    const auto offset = static_cast<uint32_t>(static_cast<uint8_t*>(block) - reinterpret_cast<uint8_t*>(slab));
    if (slab == g_slabs.carving && offset == slab->newest) {
        if (Carved(bytes) > slab->size - offset) return false;
        slab->used = offset + Carved(bytes);
        return true;
    }
    return false;
}

void ShrinkBlock(void* block, uint32_t bytes) {
    if (!block) return;
    bool carved = false;
    if (!ResizeBlock(block, bytes, &carved) && !carved) ShrinkInPlace(block, bytes);
}

// Frees a chain of code or arena blocks (each block's first word links the previous one).
void GiveChain(void* newest) {
    SlabLock lock;
    while (newest) {
        void* previous = *static_cast<void**>(newest);
        if (Slab* slab = SlabOf(newest)) {
            if (--slab->live != 0) {
                newest = previous;
                continue;
            }
            // Emptied, also while carved from: the next block starts another.
            if (slab == g_slabs.carving) g_slabs.carving = nullptr;
            ForgetSlab(slab);
        } else {
            FreeRuntimeBlock(newest);
        }
        newest = previous;
    }
}

void* ArenaAllocate(CodeEmitter* emitter, uint32_t bytes) { return ArenaAlloc(&emitter->arena, bytes); }

CountedText* ArenaAllocateText(CodeEmitter* emitter, uint32_t count) {
    auto* text = static_cast<CountedText*>(ArenaAlloc(&emitter->arena, 4 + 2 * count));
    text->count = count;
    return text;
}

CodeBlock* CurrentCodeBlock(CodeEmitter* emitter) { return emitter->codeCapacity ? *emitter->codeHolder : nullptr; }

CodeBlock* NewCodeBlock(CodeEmitter* emitter, uint32_t capacity) {
    auto* block = static_cast<CodeBlock*>(TakeBlock(&emitter->arena, sizeof(CodeBlock) + capacity));
    block->previous = *emitter->codeHolder;
    block->used = 0;
    *emitter->codeHolder = block;
    emitter->codeCapacity = capacity;
    return block;
}

// Room for `size` more bytes in the current block (the growth rules of the code buffer).
void GrowCodeBuffer(CodeEmitter* emitter, uint32_t size) {
    CodeBlock* block = *emitter->codeHolder;
    const uint32_t used = block->used;
    const uint32_t base = emitter->segmentBase;
    if (base == 0) {
        uint32_t capacity = emitter->codeCapacity;
        if (capacity < 1024 && size < 1024) {
            while (capacity < used + size) capacity *= 2;
        } else {
            capacity = RoundUp(capacity + size, 1024);
        }
        // The capacity follows the growth rule above, a kilobyte at a time for a long block; the
        // heap block under it grows by doubling, so that a main block of thousands of statements
        // is not moved (and its fresh pages faulted in) again for every kilobyte it gains. The
        // spare room goes when the block is detached or trimmed.
        const size_t need = sizeof(CodeBlock) + capacity;
        bool carved = false;
        if (ResizeBlock(block, static_cast<uint32_t>(need), &carved)) {
            emitter->codeCapacity = capacity;
            return;
        }
        if (carved) {
            // The block moves, to another carved block or, when large, to the heap.
            auto* moved = static_cast<CodeBlock*>(TakeBlock(&emitter->arena, static_cast<uint32_t>(need)));
            std::memcpy(moved, block, sizeof(CodeBlock) + used);
            *emitter->codeHolder = moved;
            block->previous = nullptr;
            GiveChain(block);
            emitter->codeCapacity = capacity;
            return;
        }
        const size_t held = HeapSize(GetProcessHeap(), 0, block);
        if (held == static_cast<size_t>(-1) || held < need) {
            const size_t doubled = held == static_cast<size_t>(-1) ? 0 : 2 * held;
            CodeBlock* previous = block->previous;
            block = static_cast<CodeBlock*>(ReallocRuntimeBlock(block, need < doubled ? doubled : need));
            block->previous = previous;
            *emitter->codeHolder = block;
        }
        emitter->codeCapacity = capacity;
        return;
    }
    // The open segment moves to a block of its own; the closed segments stay where they are.
    const uint32_t moving = used - base;
    const uint32_t need = moving + size;
    uint32_t capacity = 512;
    if (need > 512) {
        if (need < 1024) {
            while (capacity < need) capacity *= 2;
        } else {
            capacity = RoundUp(need + 256, 1024);
        }
    }
    // Where the closed segments' block is the newest carved, the fresh one starts right after
    // them, over the open segment's first bytes, which move up to it.
    auto* fresh = static_cast<CodeBlock*>(
        TakeBlockAfter(&emitter->arena, block, sizeof(CodeBlock) + base, sizeof(CodeBlock) + capacity));
    if (fresh) {
        std::memmove(fresh->data(), block->data() + base, moving);
        block->used = base;
    } else {
        fresh = static_cast<CodeBlock*>(TakeBlock(&emitter->arena, sizeof(CodeBlock) + capacity));
        std::memcpy(fresh->data(), block->data() + base, moving);
        block->used = base;
        ShrinkBlock(block, sizeof(CodeBlock) + base);
    }
    fresh->previous = block;
    fresh->used = moving;
    *emitter->codeHolder = fresh;
    emitter->codeCapacity = capacity;
    emitter->segmentBase = 0;
}

uint8_t* SegmentAddress(CodeEmitter* emitter) { return (*emitter->codeHolder)->data() + emitter->segmentBase; }

// Closes the open segment: fills its header's release chain and static cells, and opens the
// next segment after it.
MainBlockRecord* CloseSegment(CodeEmitter* emitter) {
    CodeBlock* block = *emitter->codeHolder;
    auto* segment = reinterpret_cast<MainBlockRecord*>(SegmentAddress(emitter));
    segment->releaseChain = emitter->chainWord >= 0 ? reinterpret_cast<uint8_t*>(segment) + emitter->chainWord : nullptr;
    emitter->chainWord = -1;
    if (emitter->listsInUse == &emitter->ownLists) {
        segment->lists = emitter->ownLists;
        segment->staticCells = nullptr;
        if (const DeclaredEntry* statics = emitter->ownLists.statics) {
            const uint32_t count = (statics->number & kNumberMask) + 1;
            auto* cells = static_cast<ValueCell*>(ArenaAlloc(&emitter->arena, count * sizeof(ValueCell)));
            for (uint32_t i = 0; i < count; ++i) {
                std::memset(&cells[i], 0, sizeof(ValueCell));
                cells[i].tag = kTagNil;
            }
            segment->staticCells = cells;
        }
    }
    emitter->segmentBase = block->used;
    return segment;
}

// Header positions of two segments in the block list.
uint32_t SegmentPosition(const void* segment) { return RecordPositionOf(*static_cast<const uint32_t*>(segment)); }

}  // namespace

void FreeCodeChain(CodeBlock* newest) { GiveChain(newest); }

void FreeArenaChain(ArenaBlock* newest) { GiveChain(newest); }

void InitCodeEmitter(CodeEmitter* emitter) {
    std::memset(emitter, 0, sizeof(*emitter));
    emitter->allocate = ArenaAllocate;
    emitter->allocateText = ArenaAllocateText;
    emitter->arena.holder = &emitter->arena.ownChain;
    emitter->codeHolder = &emitter->ownCode;
    emitter->names = &emitter->ownNames;
    emitter->scopes = &emitter->ownScopes;
    emitter->blockList = &emitter->ownScopes;
    emitter->chainWord = -1;
    InstallCompileErrorLocation();
    g_currentEmitter = emitter;
    g_currentSourcePosition = -1;
    g_errorOffsetOverride = {true, -1};
}

void PointEmitterAtTables(CodeEmitter* emitter, NameTable* names, VariableTable* variables, ArenaBlock** arena) {
    emitter->names = names;
    emitter->variables = variables;
    emitter->arena.holder = arena;
    emitter->arena.current = nullptr;
    emitter->arena.capacity = 0;
}

void PointEmitterAtCode(CodeEmitter* emitter, LabelTable* scopes, CodeBlock** code, void* module) {
    emitter->scopes = scopes;
    emitter->blockList = scopes;
    emitter->codeHolder = code;
    emitter->codeCapacity = 0;
    emitter->segmentBase = 0;
    emitter->module = module;
}

void DestroyCodeEmitter(CodeEmitter* emitter) {
    {
        SlabLock lock;
        if (g_slabs.carver == &emitter->arena) EndCarving();
    }
    if (g_currentEmitter == emitter) g_currentEmitter = nullptr;
    g_currentSourcePosition = -1;
    g_errorOffsetOverride = {false, 0};
    if (emitter->listConstantIndex && emitter->freeListConstantIndex)
        emitter->freeListConstantIndex(emitter->listConstantIndex);
    emitter->listConstantIndex = nullptr;
    // The numbers of TYPE definitions live only while a compilation builds its types.
    FreeRuntimeBlock(emitter->structureNumbers);
    emitter->structureNumbers = nullptr;
}

void FreeEmitterOwnData(CodeEmitter* emitter) {
    FreeCodeChain(emitter->ownCode);
    emitter->ownCode = nullptr;
    if (emitter->codeHolder == &emitter->ownCode) emitter->codeCapacity = 0;
    FreeArenaChain(emitter->arena.ownChain);
    emitter->arena.ownChain = nullptr;
    if (emitter->arena.holder == &emitter->arena.ownChain) {
        emitter->arena.current = nullptr;
        emitter->arena.capacity = 0;
    }
    FreeNameTable(&emitter->ownNames);
    FreeLabelTable(&emitter->ownScopes);
    FreeVariableTable(&emitter->ownVariables);
}

void EnsureCodeBuffer(CodeEmitter* emitter) {
    if (CurrentCodeBlock(emitter)) return;
    NewCodeBlock(emitter, kFirstCodeBlockCapacity);
    emitter->segmentBase = 0;
}

uint32_t EmitInstructionRaw(CodeEmitter* emitter, uint32_t kind, uint32_t position, uint32_t size) {
    EnsureCodeBuffer(emitter);
    if ((*emitter->codeHolder)->used + size > emitter->codeCapacity) GrowCodeBuffer(emitter, size);
    CodeBlock* block = *emitter->codeHolder;
    uint8_t* record = block->data() + block->used;
    const uint32_t room = emitter->codeCapacity - block->used;
    if (size <= kRecordClearBytes && room >= kRecordClearBytes) {
        ClearRecordBytes(record);
    } else if (size <= 2 * kRecordClearBytes && room >= 2 * kRecordClearBytes) {
        // A procedure's header and the longer calls: a call of memset costs more than the record.
        ClearRecordBytes(record);
        ClearRecordBytes(record + kRecordClearBytes);
    } else {
        std::memset(record, 0, size);
    }
    position = RecordPosition(position);
    if (size >= 4) *reinterpret_cast<uint32_t*>(record) = RecordHeaderWord(kind, position);
    const uint32_t offset = block->used - emitter->segmentBase;
    block->used += size;
    g_currentSourcePosition = static_cast<int32_t>(position);
    return offset;
}

uint32_t EmitChainedInstruction(CodeEmitter* emitter, uint32_t kind, uint32_t position) {
    const uint32_t offset = EmitInstruction(emitter, kind, position, InstructionSize(kind));
    auto* record = RecordOf<ChainedPatternRecord>(emitter, offset);
    record->previous = emitter->chainWord >= 0 ? emitter->chainWord - static_cast<int32_t>(offset) : 0;
    emitter->chainWord = static_cast<int32_t>(offset);
    return offset;
}

uint32_t EmitOperandList(CodeEmitter* emitter, uint32_t position, uint32_t count) {
    const uint32_t offset = EmitInstruction(emitter, kExArgumentList, position, 12 + 4 * count);
    RecordOf<ArgumentListRecord>(emitter, offset)->count = count;
    return offset;
}

// A call record with an argument list embedded at `listOffset`.
static uint32_t EmitWithEmbeddedList(CodeEmitter* emitter, uint32_t kind, uint32_t position, uint32_t listOffset,
                              uint32_t count) {
    const uint32_t offset = EmitInstruction(emitter, kind, position, listOffset + 12 + 4 * count);
    auto* list = RecordAt<ArgumentListRecord>(InstructionAt(emitter, offset), listOffset);
    list->header = RecordHeaderWord(kExArgumentList, position);
    list->count = count;
    return offset;
}

uint32_t EmitListNode(CodeEmitter* emitter, uint32_t position, uint32_t count) {
    return EmitWithEmbeddedList(emitter, kExCallName, position, offsetof(NameCallRecord, arguments), count);
}

uint32_t EmitShortListNode(CodeEmitter* emitter, uint32_t position, uint32_t count) {
    return EmitWithEmbeddedList(emitter, kExCallExternal, position, offsetof(ExternalCallRecord, arguments), count);
}

void* ArenaAllocFromNewBlock(CodeArena* arena, uint32_t bytes) {
    if (ArenaBlock* full = arena->current) ShrinkBlock(full, sizeof(ArenaBlock) + full->used);
    const uint32_t capacity = RoundUp(bytes ? bytes : 4, kArenaGranule);
    auto* block = static_cast<ArenaBlock*>(TakeBlock(arena, sizeof(ArenaBlock) + capacity));
    std::memset(block, 0, sizeof(ArenaBlock) + capacity);
    block->previous = *arena->holder;
    *arena->holder = block;
    arena->current = block;
    arena->capacity = capacity;
    block->used = bytes;
    return block->data();
}

void* ArenaAlloc(CodeArena* arena, uint32_t bytes) { return ArenaPiece(arena, bytes); }

const CountedText* CopyTextToArena(CodeArena* arena, const CountedText* text) {
    if (text->count <= 1) return EmptyCountedText();
    auto* copy = static_cast<CountedText*>(ArenaAlloc(arena, 4 + 2 * text->count));
    std::memcpy(copy, text, 4 + 2 * text->count);
    return copy;
}

TypeSpec* CopyTypeDescriptorToArena(CodeArena* arena, const TypeSpec* descriptor) {
    if (!descriptor) return nullptr;
    auto* copy = static_cast<TypeSpec*>(ArenaAlloc(arena, TypeDescriptorSize(descriptor)));
    CopyTypeDescriptor(copy, descriptor);
    return copy;
}

uint32_t BeginCodeBlock(CodeEmitter* emitter, uint32_t kind, uint32_t position, uint32_t size) {
    EnsureCodeBuffer(emitter);
    const uint32_t offset = EmitInstruction(emitter, kind, position, size);
    emitter->ownLists = DeclaredLists{};
    emitter->listsInUse = &emitter->ownLists;
    return offset;
}

uint32_t EmitScopeHeader(CodeEmitter* emitter, uint32_t position, NameRecord* procedure, uint32_t flagBytes) {
    g_currentSourcePosition = static_cast<int32_t>(RecordPosition(position));
    const uint32_t rounded = (flagBytes + 3) & ~3u;
    const uint32_t offset = BeginCodeBlock(emitter, kStScopeHeader, position, sizeof(ScopeHeaderRecord) + rounded);
    auto* header = RecordOf<ScopeHeaderRecord>(emitter, offset);
    header->flagBytesRounded = static_cast<uint16_t>(rounded);
    header->flagByteCount = static_cast<uint16_t>(flagBytes);
    header->name = procedure;
    header->blockList = emitter->blockList;
    header->module = emitter->module;
    return offset;
}

void* PushCodeBlock(CodeEmitter* emitter) {
    MainBlockRecord* segment = CloseSegment(emitter);
    segment->nextSegment = emitter->blockList->chainHead;
    emitter->blockList->chainHead = segment;
    return segment;
}

void* InsertBlockByLine(CodeEmitter* emitter) {
    MainBlockRecord* segment = CloseSegment(emitter);
    const uint32_t position = SegmentPosition(segment);
    void** link = &emitter->blockList->chainHead;
    while (*link && SegmentPosition(*link) <= position) link = &static_cast<MainBlockRecord*>(*link)->nextSegment;
    segment->nextSegment = *link;
    *link = segment;
    return segment;
}

void* DetachCodeBuffer(CodeEmitter* emitter) {
    EnsureCodeBuffer(emitter);
    CodeBlock* block = *emitter->codeHolder;
    ShrinkBlock(block, sizeof(CodeBlock) + block->used);
    void* code = block->data() + emitter->segmentBase;
    emitter->segmentBase = block->used;
    emitter->codeCapacity = block->used;
    return code;
}

void TrimCodeBuffer(CodeEmitter* emitter) {
    if (CodeBlock* block = CurrentCodeBlock(emitter)) {
        // Room to spare: below the capacity, or in the heap block under it (see GrowCodeBuffer).
        ShrinkBlock(block, sizeof(CodeBlock) + block->used);
        emitter->codeCapacity = 0;
        emitter->segmentBase = 0;
    }
    TrimLabelTable(emitter->blockList);
}

void TrimArena(CodeEmitter* emitter) {
    if (ArenaBlock* block = emitter->arena.current) {
        ShrinkBlock(block, sizeof(ArenaBlock) + block->used);
        emitter->arena.capacity = block->used;
    }
    NormaliseNameTableCapacity(emitter->names);
}
