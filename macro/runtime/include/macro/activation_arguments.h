// The arguments of the running procedure, for library code that a procedure calls: their
// count, a copy of one, and binding one by reference into a target.
#pragma once

#include <cstdint>

#include "runtime/value.h"
#include "runtime/value_stack.h"

// Row 15 when no procedure is running.
uint32_t ActivationArgumentCount();
// A non-owning copy of argument `index` (from 0) with its expressions and indirections resolved;
// nil when the index is not below the count.
void GetActivationArgument(uint32_t index, ValueCell* out);
// Binds argument `index` into the target as a reference (access mode 4 or 8 in the target's link
// word); an argument that cannot be referred to, or an index not below the count, is row 84.
void BindActivationArgumentValue(uint32_t index, ValueCell* target);
void BindActivationArgumentObject(uint32_t index, ValueCell* target);

// Calls with an argument frame that the caller prepared (procedure references of the value
// runtime, sort comparisons): a name in comparison form resolved like a called name.
void CallNamedWithFrame(const ValueCell* name, ValueFrame* frame, ValueCell* result);
