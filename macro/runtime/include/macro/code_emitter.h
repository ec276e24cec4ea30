// The code emitter: the growable buffer in which a module's records are appended while it is
// compiled or rebuilt from an image, the arena for the texts and constants that records point
// to, and the segments (one per procedure, one for the main block) that the module takes over.
//
// Records are addressed by their offset from the open segment's base; an offset stays valid
// while the segment is open, an address only until the next record is emitted.
#pragma once

#include <cstdint>

#include <emmintrin.h>
#include <windows.h>
#include <unknwn.h>

#include "macro/code_records.h"
#include "macro/symbol_tables.h"
#include "macro/type_descriptor.h"

// A code block and an arena block share one shape: link to the previous block, bytes used,
// then the bytes.
struct CodeBlock {
    CodeBlock* previous;
    uint32_t used;
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};
struct ArenaBlock {
    ArenaBlock* previous;
    uint32_t used;
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};
static_assert(sizeof(CodeBlock) == 8 && sizeof(ArenaBlock) == 8);

constexpr uint32_t kFirstCodeBlockCapacity = 256;
constexpr uint32_t kArenaGranule = 1024;

// Frees whole chains (newest block first, following the links).
void FreeCodeChain(CodeBlock* newest);
void FreeArenaChain(ArenaBlock* newest);

struct CodeArena {
    ArenaBlock* current;
    ArenaBlock** holder;   // where the chain's newest block is kept (the module's field)
    uint32_t capacity;     // of the current block's data
    ArenaBlock* ownChain;  // the holder when no module gave one
};

// Resolves an external object's member name for compile mode 8: answers 0 with the two handle
// words, 1 for "not external", or an HRESULT to raise.
struct ExternalObjectResolver {
    HRESULT (*resolve)(ExternalObjectResolver* self, const CountedText* name, uint32_t handle[2]);
};

struct ListConstantIndex;  // the name index of the module's list constants (the generator's)

struct CodeEmitter {
    void* (*allocate)(CodeEmitter* emitter, uint32_t bytes);            // from the arena, 4-aligned
    CountedText* (*allocateText)(CodeEmitter* emitter, uint32_t count);  // count stored
    uint32_t spare;
    CodeArena arena;
    LabelTable* blockList;        // the module's block list: its chain head is the first segment
    NameTable* names;             // the module's tables, given by the module's reset
    LabelTable* scopes;
    VariableTable* variables;
    DeclaredLists* listsInUse;    // the emitter's own lists while a block's segment is open
    CodeBlock** codeHolder;       // where the code chain's newest block is kept
    uint32_t segmentBase;
    uint32_t codeCapacity;        // of the current code block's data
    DeclaredLists ownLists;
    void* module;                 // the module object (its operation table first)
    int32_t chainWord;            // offset of the newest chained record, -1 when none
    uint16_t procedureFlags;
    uint16_t spare2;
    uint32_t listConstantCount;
    uint32_t flags;               // EmitterFlag
    void* structureNumbers;       // while TYPE definitions are compiled
    ExternalObjectResolver* resolver;  // compile mode 8
    ListConstantIndex* listConstantIndex;
    void (*freeListConstantIndex)(ListConstantIndex* index);

    // The stand-in tables and chains used when no module gives its own (tests, bare expressions).
    CodeBlock* ownCode;
    NameTable ownNames;
    LabelTable ownScopes;
    VariableTable ownVariables;
};

enum EmitterFlag : uint32_t {
    kEmitTypedSlots = 0x1,        // parameters, locals and statics compile to kinds 133 and 140
    kEmitTypedModule = 0x2,       // module variables compile to 134 and 141, main block typed
    kEmitNoLocals = 0x4,          // parameters, locals and statics are refused (row 176)
};

// The current emitter and the position of the last record emitted (-1 after InitCodeEmitter).
extern CodeEmitter* g_currentEmitter;
extern int32_t g_currentSourcePosition;

void InitCodeEmitter(CodeEmitter* emitter);
void DestroyCodeEmitter(CodeEmitter* emitter);
// Frees what no module took over: the stand-in chains and tables (not those a module gave).
void FreeEmitterOwnData(CodeEmitter* emitter);
// A module's reset points the emitter at what it holds: its name and variable tables with the
// arena their entries live in (a fresh arena block is taken at the first allocation), and its
// scope table (also the block list), code chain and module object (a fresh code block and
// segment follow).
void PointEmitterAtTables(CodeEmitter* emitter, NameTable* names, VariableTable* variables, ArenaBlock** arena);
void PointEmitterAtCode(CodeEmitter* emitter, LabelTable* scopes, CodeBlock** code, void* module);

// Most records are a few words: 32 bytes are cleared at once where the block has room for them
// (what lies past the record is free space that the next records overwrite).
constexpr uint32_t kRecordClearBytes = 32;
inline void ClearRecordBytes(uint8_t* record) {
#if defined(__GNUC__) && defined(__SSE2__) && defined(__i386__)
    // Written as assembly: a 16-byte value the compiler sees makes it realign the stack frame of
    // every generator function this is inlined into (the stack is only 4-byte aligned on entry).
    asm("pxor %%xmm0, %%xmm0\n\tmovups %%xmm0, (%1)\n\tmovups %%xmm0, 16(%1)"
        : "=m"(*reinterpret_cast<uint8_t(*)[kRecordClearBytes]>(record))
        : "r"(record)
        : "xmm0");
#else
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(record), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(record + 16), zero);
#endif
}

// Appends a record of `size` bytes, cleared but for its header word (kind and position), and
// answers its offset. The generator emits a record for nearly every node, so the common case
// (a record of a few words where the block has room) is inline; EmitInstructionRaw does the
// whole of it, growing the buffer when it must.
uint32_t EmitInstructionRaw(CodeEmitter* emitter, uint32_t kind, uint32_t position, uint32_t size);
inline uint32_t EmitInstruction(CodeEmitter* emitter, uint32_t kind, uint32_t position, uint32_t size) {
    if (emitter->codeCapacity && size >= 4 && size <= kRecordClearBytes) {
        CodeBlock* block = *emitter->codeHolder;
        const uint32_t used = block->used;
        if (emitter->codeCapacity - used >= kRecordClearBytes) {
            uint8_t* record = block->data() + used;
            ClearRecordBytes(record);
            position = RecordPosition(position);
            *reinterpret_cast<uint32_t*>(record) = RecordHeaderWord(kind, position);
            block->used = used + size;
            g_currentSourcePosition = static_cast<int32_t>(position);
            return used - emitter->segmentBase;
        }
    }
    return EmitInstructionRaw(emitter, kind, position, size);
}
uint32_t EmitChainedInstruction(CodeEmitter* emitter, uint32_t kind, uint32_t position);
uint32_t EmitOperandList(CodeEmitter* emitter, uint32_t position, uint32_t count);
uint32_t EmitListNode(CodeEmitter* emitter, uint32_t position, uint32_t count);
uint32_t EmitShortListNode(CodeEmitter* emitter, uint32_t position, uint32_t count);
inline void* InstructionAt(CodeEmitter* emitter, uint32_t offset) {
    return (*emitter->codeHolder)->data() + emitter->segmentBase + offset;
}
template <typename T>
inline T* RecordOf(CodeEmitter* emitter, uint32_t offset) {
    return static_cast<T*>(InstructionAt(emitter, offset));
}
// Bytes emitted in the open segment (the offset the next record gets).
inline uint32_t SegmentEnd(CodeEmitter* emitter) {
    return emitter->codeCapacity ? (*emitter->codeHolder)->used - emitter->segmentBase : 0;
}

const CountedText* CopyTextToArena(CodeArena* arena, const CountedText* text);
void* ArenaAlloc(CodeArena* arena, uint32_t bytes);
// ArenaAlloc's way when the current block is short of room: a new block, and the piece of `bytes`
// (a multiple of 4) from it.
void* ArenaAllocFromNewBlock(CodeArena* arena, uint32_t bytes);
// ArenaAlloc in line, for callers that take many small pieces (a load takes one for every
// declared entry and literal value): the current block's next piece while it has room.
inline void* ArenaPiece(CodeArena* arena, uint32_t bytes) {
    bytes = (bytes + 3) & ~3u;
    ArenaBlock* block = arena->current;
    if (!block || block->used + bytes > arena->capacity) return ArenaAllocFromNewBlock(arena, bytes);
    void* piece = block->data() + block->used;
    block->used += bytes;
    return piece;
}

void EnsureCodeBuffer(CodeEmitter* emitter);
uint32_t BeginCodeBlock(CodeEmitter* emitter, uint32_t kind, uint32_t position, uint32_t size);
uint32_t EmitScopeHeader(CodeEmitter* emitter, uint32_t position, NameRecord* procedure, uint32_t flagBytes);
void* PushCodeBlock(CodeEmitter* emitter);
void* InsertBlockByLine(CodeEmitter* emitter);
void* DetachCodeBuffer(CodeEmitter* emitter);
void TrimCodeBuffer(CodeEmitter* emitter);
void TrimArena(CodeEmitter* emitter);

// A copy of a descriptor in the arena (an array with its pairs and element), or null.
TypeSpec* CopyTypeDescriptorToArena(CodeArena* arena, const TypeSpec* descriptor);

// The name-list object: {vtable, count, buffer}; the buffer is {u32 n, n text references, the
// texts}, one allocation.
extern const IID IID_NameListObject;  // {BA3BE550-2D89-11D1-A003-00A0245EFD1C}
struct NameListObject : IUnknown {
    virtual void* STDMETHODCALLTYPE GetBuffer() = 0;
};
NameListObject* NewNameListObject();  // reference count 1, no buffer
struct NameListLink {
    NameListLink* next;
    const CountedText* text;
};
void BuildNameList(NameListObject* object, const NameListLink* names);
