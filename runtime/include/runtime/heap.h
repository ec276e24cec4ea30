// The value runtime's allocator: every block of the runtime (texts, byte buffers, cell arrays,
// stack blocks, index paths) comes from the process heap through these routines, which keep a
// count of live blocks so that a leak or a double free shows.
#pragma once

#include <cstddef>
#include <cstdint>

void* AllocRuntimeBlock(size_t bytes);                 // raises the memory exception
void* TryAllocRuntimeBlock(size_t bytes);              // null on failure
void* ReallocRuntimeBlock(void* block, size_t bytes);  // raises; the old block stays on failure
void* TryReallocRuntimeBlock(void* block, size_t bytes);  // null on failure, old block kept
void FreeRuntimeBlock(void* block);                    // null is ignored
// Frees the n blocks as FreeRuntimeBlock would one by one (nulls are ignored), with one call for
// a caller that frees many small blocks at once; the array's contents are left undefined.
void FreeRuntimeBlocks(void** blocks, size_t n);
// The bytes a runtime block can hold: at least the size it was asked for (a pooled block holds
// its slot's size), so a caller that asked for room ahead may write up to this many.
size_t RuntimeBlockSize(const void* block);

// A block from the runtime's pool of fixed-size slots, for code that makes many short-lived
// blocks at once (the compiler's scanner texts and node slabs): no heap call, and its memory
// stays mapped for the next user. It is a runtime block like any other (counted, made to fail
// by FailNextRuntimeAllocations, freed and reallocated by the routines above); only the heap's
// own functions (HeapSize, HeapReAlloc) must never see it. Blocks above 64 KiB less a little
// come from the heap.
void* TryAllocPooledRuntimeBlock(size_t bytes);

// Blocks allocated and not yet freed (a double free makes it drop below the true count).
int32_t RuntimeLiveBlockCount();
// Makes the next `n` allocations fail (0: none), so that out-of-memory paths can be exercised.
void FailNextRuntimeAllocations(uint32_t n);
