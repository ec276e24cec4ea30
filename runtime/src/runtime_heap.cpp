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

// The heap hands a block of this size or more straight from the system, and gives it back on
// free, so that the next one is mapped afresh and every one of its pages is faulted in again on
// first touch. A module's code buffer and arena are that large, and a program that loads and
// frees modules in turn would pay that for each. The last few such blocks freed are kept instead,
// for the next large request they can serve without wasting more than half of themselves.
constexpr size_t kKeepFrom = 256 * 1024;
constexpr int kKeptSlots = 2;
// Blocks are freed on any thread, so a slot changes hands only by an interlocked exchange.
void* volatile g_kept[kKeptSlots] = {};

void* TakeKept(size_t bytes) {
    if (bytes < kKeepFrom) return nullptr;
    for (void* volatile& slot : g_kept) {
        if (!slot) continue;
        void* block = InterlockedExchangePointer(const_cast<void**>(&slot), nullptr);
        if (!block) continue;
        const size_t held = HeapSize(GetProcessHeap(), 0, block);
        if (held >= bytes && held / 2 <= bytes) return block;
        // Not this one: back into its slot, or to the heap when another block took the slot.
        if (InterlockedCompareExchangePointer(const_cast<void**>(&slot), block, nullptr) != nullptr)
            HeapFree(GetProcessHeap(), 0, block);
    }
    return nullptr;
}

// True when the block was kept; otherwise the caller frees it.
bool Keep(void* block) {
    const size_t held = HeapSize(GetProcessHeap(), 0, block);
    if (held == static_cast<size_t>(-1) || held < kKeepFrom) return false;
    for (void* volatile& slot : g_kept)
        if (InterlockedCompareExchangePointer(const_cast<void**>(&slot), block, nullptr) == nullptr) return true;
    // Every slot is taken: the first one's block goes back to the heap.
    if (void* previous = InterlockedExchangePointer(const_cast<void**>(&g_kept[0]), block))
        HeapFree(GetProcessHeap(), 0, previous);
    return true;
}

}  // namespace

void* TryAllocRuntimeBlock(size_t bytes) {
    if (ShouldFail()) return nullptr;
    void* block = TakeKept(bytes);
    if (!block) block = HeapAlloc(GetProcessHeap(), 0, bytes ? bytes : 1);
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
    } else if (!Keep(block)) {
        HeapFree(GetProcessHeap(), 0, block);
    }
    --g_liveBlocks;
}

int32_t RuntimeLiveBlockCount() { return g_liveBlocks; }
void FailNextRuntimeAllocations(uint32_t n) { g_failNext = n; }
