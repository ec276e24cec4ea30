// The runtime's pool of fixed-size slots (see TryAllocPooledRuntimeBlock); the heap routines
// ask it whether a block is one of its slots.
#pragma once

#include <cstddef>

namespace block_pool {

void* Take(size_t bytes);          // null when the size has no slot class or no memory is left
bool Owns(const void* block);      // true for a slot of the pool
size_t SlotSize(const void* block);  // the bytes usable in a slot of the pool
void Give(void* block);            // returns a slot of the pool
// Returns the pool's slots among the n blocks (nulls are skipped) and moves the others, in
// order, to the front of the array; answers how many those are. `given` is set to the number
// of the pool's slots given back.
size_t GiveMany(void** blocks, size_t n, size_t* given);

}  // namespace block_pool
