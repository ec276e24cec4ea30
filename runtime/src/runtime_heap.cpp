// All blocks of the value runtime come from the process heap, or from the slot pool for those
// asked for as pooled.
#include "runtime/heap.h"

#include <windows.h>

#include <cstring>

#include "block_pool.h"

#include "classlib/exceptions.h"

namespace {

int32_t g_liveBlocks = 0;
uint32_t g_failNext = 0;

bool ShouldFail() {
    if (g_failNext == 0) return false;
    --g_failNext;
    return true;
}

}  // namespace

void* TryAllocRuntimeBlock(size_t bytes) {
    if (ShouldFail()) return nullptr;
    void* block = HeapAlloc(GetProcessHeap(), 0, bytes ? bytes : 1);
    if (block) ++g_liveBlocks;
    return block;
}

void* TryAllocPooledRuntimeBlock(size_t bytes) {
    if (ShouldFail()) return nullptr;
    void* block = block_pool::Take(bytes);
    if (!block) block = HeapAlloc(GetProcessHeap(), 0, bytes ? bytes : 1);
    if (block) ++g_liveBlocks;
    return block;
}

void* AllocRuntimeBlock(size_t bytes) {
    void* block = TryAllocRuntimeBlock(bytes);
    if (!block) AfxThrowMemoryException();
    return block;
}

void* TryReallocRuntimeBlock(void* block, size_t bytes) {
    if (!block) return TryAllocRuntimeBlock(bytes);
    if (ShouldFail()) return nullptr;
    if (block_pool::Owns(block)) {
        // A slot cannot grow: a larger block moves to the heap.
        const size_t held = block_pool::SlotSize(block);
        if (bytes <= held) return block;
        void* moved = HeapAlloc(GetProcessHeap(), 0, bytes);
        if (!moved) return nullptr;
        std::memcpy(moved, block, held);
        block_pool::Give(block);
        return moved;
    }
    return HeapReAlloc(GetProcessHeap(), 0, block, bytes ? bytes : 1);
}

void* ReallocRuntimeBlock(void* block, size_t bytes) {
    void* moved = TryReallocRuntimeBlock(block, bytes);
    if (!moved) AfxThrowMemoryException();
    return moved;
}

void FreeRuntimeBlock(void* block) {
    if (!block) return;
    if (block_pool::Owns(block)) {
        block_pool::Give(block);
    } else {
        HeapFree(GetProcessHeap(), 0, block);
    }
    --g_liveBlocks;
}

int32_t RuntimeLiveBlockCount() { return g_liveBlocks; }
void FailNextRuntimeAllocations(uint32_t n) { g_failNext = n; }
