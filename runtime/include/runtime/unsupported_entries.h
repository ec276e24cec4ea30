// The default entries of the engine's per-type tables for what a type does not support
// (conversions, tests, resolving, initialising, duplicating, element access). Each raises its
// catalogue row; the return type only keeps the shape of the table it fills.
#pragma once

#include "runtime/error.h"
#include "runtime/value.h"

template <uint32_t Row, typename R, typename... Args>
R RaiseRowEntry(Args...) {
    RaiseError(Row);
}

// A conversion that has no entry for the type: row 94.
template <typename R, typename... Args>
R UnsupportedConversion(Args... args) {
    return RaiseRowEntry<kErrCannotConvert, R>(args...);
}
// A test, resolve, initialise or duplicate that the type does not have: row 67.
template <typename R, typename... Args>
R UnsupportedForType(Args... args) {
    return RaiseRowEntry<kErrBadType, R>(args...);
}
// Element access on a value that has no elements: row 84.
template <typename R, typename... Args>
R NoElementsEntry(Args... args) {
    return RaiseRowEntry<kErrNotReference, R>(args...);
}
// An internal failure: row 1. An operation that cannot run: row 15.
template <typename R, typename... Args>
R InternalFailureEntry(Args... args) {
    return RaiseRowEntry<kErrInternal, R>(args...);
}
template <typename R, typename... Args>
R CannotRunEntry(Args... args) {
    return RaiseRowEntry<kErrCannotRun, R>(args...);
}
// An entry that does nothing.
template <typename... Args>
void EmptyEntry(Args...) {}

// The zero date/time record that date conversions without an entry answer.
inline constexpr DateTimePart kZeroDateTime = {};
