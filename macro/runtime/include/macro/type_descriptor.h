// Type descriptors as compiled code carries them: the TypeSpec layout, scalar (8 bytes) or the
// array form (head, one (count, lower bound) pair per dimension, then the element's copy).
#pragma once

#include <cstdint>

#include "runtime/value.h"

// 0 for none; an array 16 + 8 per dimension, 8 less without an element; 8 for any other.
uint32_t TypeDescriptorSize(const TypeSpec* descriptor);
// Copies a descriptor into `destination` (TypeDescriptorSize bytes), an array's element
// re-pointed at its copy.
void CopyTypeDescriptor(void* destination, const TypeSpec* descriptor);
