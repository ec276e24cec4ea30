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

// A freed block of some size costs page faults when it is asked for again: the heap hands a
// block over about 508 KB straight from the system and unmaps it on free, and a smaller one of
// many pages comes back with some of them mapped afresh. A module's code buffer, arena and
// line table are that large, and a program that loads and frees modules in turn would pay that
// for each. The last few such blocks freed are kept instead, for the next large request they
// can serve without wasting more than a fifth of themselves (a looser fit let a compile's
// smaller requests take the blocks a load asks for again). They are kept by size band (each
// twice the one before), so that the larger blocks a compile frees do not push out the
// mid-sized ones a load asks for next; within a band the larger ones are kept first.
// A block larger than any module's buffers goes back to the system at once: a process that once
// held a huge text or image must not keep that memory for good.
constexpr size_t kKeepFrom = 64 * 1024;
constexpr size_t kKeepUpTo = 16 * 1024 * 1024;
constexpr int kBands = 8;  // from 64 KB, 128 KB, ... 8 MB to 16 MB
constexpr int kSlotsPerBand = 2;
// Blocks are freed on any thread, so a slot changes hands only by an interlocked exchange.
void* volatile g_kept[kBands][kSlotsPerBand] = {};

// The band of a block of at least kKeepFrom bytes.
int BandOf(size_t bytes) {
    int band = 0;
    for (size_t limit = 2 * kKeepFrom; bytes >= limit && band < kBands - 1; limit *= 2) ++band;
    return band;
}

void* TakeKept(size_t bytes) {
    if (bytes < kKeepFrom || bytes > kKeepUpTo) return nullptr;
    // A block that serves the request holds from `bytes` to a quarter more: in its band or the next.
    const int first = BandOf(bytes);
    for (int band = first; band <= first + 1 && band < kBands; ++band) {
        for (void* volatile& slot : g_kept[band]) {
            if (!slot) continue;
            void* block = InterlockedExchangePointer(const_cast<void**>(&slot), nullptr);
            if (!block) continue;
            const size_t held = HeapSize(GetProcessHeap(), 0, block);
            if (held >= bytes && held - bytes <= bytes / 4) return block;
            // Not this one: back into its slot, or to the heap when another block took the slot.
            if (InterlockedCompareExchangePointer(const_cast<void**>(&slot), block, nullptr) != nullptr)
                HeapFree(GetProcessHeap(), 0, block);
        }
    }
    return nullptr;
}

// True when the block was kept; otherwise the caller frees it.
bool Keep(void* block) {
    const size_t held = HeapSize(GetProcessHeap(), 0, block);
    if (held == static_cast<size_t>(-1) || held < kKeepFrom || held > kKeepUpTo) return false;
    void* volatile (&slots)[kSlotsPerBand] = g_kept[BandOf(held)];
    for (void* volatile& slot : slots)
        if (InterlockedCompareExchangePointer(const_cast<void**>(&slot), block, nullptr) == nullptr) return true;
    // Every slot of the band is taken: the block takes the place of a smaller one (a larger
    // block costs more faults to map again), which goes back to the heap; a block smaller than
    // all is not kept.
    for (void* volatile& slot : slots) {
        void* kept = InterlockedExchangePointer(const_cast<void**>(&slot), nullptr);
        if (!kept) continue;
        const bool smaller = HeapSize(GetProcessHeap(), 0, kept) < held;
        void* keep = smaller ? block : kept;
        const bool placed = InterlockedCompareExchangePointer(const_cast<void**>(&slot), keep, nullptr) == nullptr;
        // The block taken out goes to the heap when it gave way, or when another block took its
        // slot meanwhile (the block being freed is then not kept either).
        if (smaller || !placed) HeapFree(GetProcessHeap(), 0, kept);
        if (smaller) return placed;
    }
    return false;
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

void FreeRuntimeBlocks(void** blocks, size_t n) {
    size_t given = 0;
    const size_t others = block_pool::GiveMany(blocks, n, &given);
    g_liveBlocks -= static_cast<int32_t>(given + others);  // the blocks that were not null
    for (size_t i = 0; i < others; ++i)
        if (!Keep(blocks[i])) HeapFree(GetProcessHeap(), 0, blocks[i]);
}

size_t RuntimeBlockSize(const void* block) {
    if (block_pool::Owns(block)) return block_pool::SlotSize(block);
    return HeapSize(GetProcessHeap(), 0, block);
}

int32_t RuntimeLiveBlockCount() { return g_liveBlocks; }
void FailNextRuntimeAllocations(uint32_t n) { g_failNext = n; }
