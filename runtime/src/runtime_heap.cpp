// All blocks of the value runtime come from the process heap.
#include "runtime/heap.h"

#include <windows.h>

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

void* AllocRuntimeBlock(size_t bytes) {
    void* block = TryAllocRuntimeBlock(bytes);
    if (!block) AfxThrowMemoryException();
    return block;
}

void* TryReallocRuntimeBlock(void* block, size_t bytes) {
    if (!block) return TryAllocRuntimeBlock(bytes);
    if (ShouldFail()) return nullptr;
    return HeapReAlloc(GetProcessHeap(), 0, block, bytes ? bytes : 1);
}

void* ReallocRuntimeBlock(void* block, size_t bytes) {
    void* moved = TryReallocRuntimeBlock(block, bytes);
    if (!moved) AfxThrowMemoryException();
    return moved;
}

void FreeRuntimeBlock(void* block) {
    if (!block) return;
    HeapFree(GetProcessHeap(), 0, block);
    --g_liveBlocks;
}

int32_t RuntimeLiveBlockCount() { return g_liveBlocks; }
void FailNextRuntimeAllocations(uint32_t n) { g_failNext = n; }
