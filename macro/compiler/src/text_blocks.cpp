// The pool of text blocks through which the scanner hands texts and decimals to the grammar's
// actions. Descriptors come from 1536-byte chunks (a link to the previous chunk, then 127
// descriptors); blocks in use are on a doubly linked list.
#include <cstring>

#include "compiler/parse_tree.h"
#include "compiler/symbol_lookups.h"
#include "runtime/error.h"
#include "runtime/heap.h"

namespace {

constexpr uint32_t kChunkBytes = 1536;
constexpr uint32_t kDescriptorsPerChunk = 127;

struct Chunk {
    Chunk* previous;
    TextBlock descriptors[kDescriptorsPerChunk];
};
static_assert(sizeof(Chunk) <= kChunkBytes);

// Adds a chunk and chains its descriptors into the free list; false when it cannot be made.
bool AddChunk(ParseContext* ctx) {
    Chunk* chunk = static_cast<Chunk*>(TryAllocPooledRuntimeBlock(kChunkBytes));
    if (!chunk) return false;
    std::memset(chunk, 0, kChunkBytes);
    chunk->previous = static_cast<Chunk*>(ctx->chunks);
    ctx->chunks = chunk;
    for (uint32_t i = 0; i < kDescriptorsPerChunk; ++i) {
        chunk->descriptors[i].next = ctx->freeBlocks;
        ctx->freeBlocks = &chunk->descriptors[i];
    }
    return true;
}

void Unlink(ParseContext* ctx, TextBlock* block) {
    if (block->previous) {
        block->previous->next = block->next;
    } else {
        ctx->usedBlocks = block->next;
    }
    if (block->next) block->next->previous = block->previous;
}

void ReturnDescriptor(ParseContext* ctx, TextBlock* block) {
    block->data = nullptr;
    block->previous = nullptr;
    block->next = ctx->freeBlocks;
    ctx->freeBlocks = block;
}

}  // namespace

uint32_t InitTextBlocks() {
    ParseContext* ctx = g_parseContext;
    ctx->freeBlocks = nullptr;
    ctx->usedBlocks = nullptr;
    ctx->chunks = nullptr;
    if (!AddChunk(ctx)) {
        ReportParseError(kErrOutOfMemory);
        return kErrOutOfMemory;
    }
    return 0;
}

TextBlock* AllocTextBlock(uint32_t size) {
    ParseContext* ctx = g_parseContext;
    void* data = nullptr;
    if (size) {
        data = TryAllocPooledRuntimeBlock(size);
        if (!data) {
            ReportParseError(kErrOutOfMemory);
            return nullptr;
        }
    }
    if (!ctx->freeBlocks && !AddChunk(ctx)) {
        FreeRuntimeBlock(data);
        ReportParseError(kErrOutOfMemory);
        return nullptr;
    }
    TextBlock* block = ctx->freeBlocks;
    ctx->freeBlocks = block->next;
    block->data = data;
    block->previous = nullptr;
    block->next = ctx->usedBlocks;
    if (ctx->usedBlocks) ctx->usedBlocks->previous = block;
    ctx->usedBlocks = block;
    return block;
}

void FreeTextBlock(TextBlock* block) {
    if (!block) return;
    ParseContext* ctx = g_parseContext;
    Unlink(ctx, block);
    FreeRuntimeBlock(block->data);
    ReturnDescriptor(ctx, block);
}

void ReleaseTextBlock(TextBlock* block) {
    if (!block) return;
    ParseContext* ctx = g_parseContext;
    Unlink(ctx, block);
    ReturnDescriptor(ctx, block);
}

// Beside the pool, so that the release is in line: the grammar's actions take every name this way.
CountedText* TakeTextBlock(TokenValue* value) {
    TextBlock* block = value->payload.block;
    if (!block) return nullptr;
    auto* text = static_cast<CountedText*>(block->data);
    ParseContext* ctx = g_parseContext;
    Unlink(ctx, block);
    ReturnDescriptor(ctx, block);
    value->payload.block = nullptr;
    return text;
}

void FreeTextBlocks() {
    ParseContext* ctx = g_parseContext;
    // Data that an action took over left its block through ReleaseTextBlock, so whatever is
    // still in use belongs to nobody: it is freed whether the parse failed or not.
    for (TextBlock* block = ctx->usedBlocks; block; block = block->next) FreeRuntimeBlock(block->data);
    Chunk* chunk = static_cast<Chunk*>(ctx->chunks);
    while (chunk) {
        Chunk* previous = chunk->previous;
        FreeRuntimeBlock(chunk);
        chunk = previous;
    }
    ctx->chunks = nullptr;
    ctx->freeBlocks = nullptr;
    ctx->usedBlocks = nullptr;
}
