/*
 * Applies unary plus in place, resolving and normalising everything except an interval.
 */
#include "macro/arithmetic_unary.h"

#include "runtime/convert.h"
#include "runtime/value.h"

void UnaryPlus(ValueCell* cell) {
    ResolveValueIfNeeded(cell, kResolveAll);
    if (cell->type() == kTypeInterval) return;
    NormalizeOperand(cell);
}
