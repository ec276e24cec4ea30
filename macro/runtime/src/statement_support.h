// What the statement handlers share: the bounded block run, reading and storing through the
// reference a target expression gives, and the pending-control test of loops.
#pragma once

#include "node_evaluators.h"

// Runs statements from `first` up to `limit` (exclusive; null: until a handler answers none).
void RunStatements(Code first, Code limit);

// Stores a copy of the value through the target reference (value or SET store).
void StoreThroughTarget(ValueCell* target, const ValueCell* value, uint32_t storeKind);

// The loop protocol after one pass of a body: true when the loop goes on. The loop's own EXIT
// and CONTINUE codes are consumed; any other pending code ends the loop and stays pending.
inline bool LoopGoesOn(uint32_t exitCode, uint32_t continueCode) {
    const uint32_t code = g_executor.pendingControl;
    if (code == kControlNone) return true;
    if (code == continueCode) {
        g_executor.pendingControl = kControlNone;
        return true;
    }
    if (code == exitCode) g_executor.pendingControl = kControlNone;
    return false;
}

// The truth of an evaluated condition.
bool ConditionHolds(Code condition);
