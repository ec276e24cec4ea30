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

// Blocks allocated and not yet freed (a double free makes it drop below the true count).
int32_t RuntimeLiveBlockCount();
// Makes the next `n` allocations fail (0: none), so that out-of-memory paths can be exercised.
void FailNextRuntimeAllocations(uint32_t n);
