// Stand-ins for the unassigned entries of the engine's per-type tables (conversions, tests,
// resolving, initialising, duplicating, element access). Each raises its catalogue row; the
// return type only keeps the shape of the table it fills.
#pragma once

#include "runtime/error.h"
#include "runtime/value.h"

template <uint32_t Row, typename R, typename... Args>
R RaiseRowStub(Args...) {
    RaiseError(Row);
}

// A conversion that has no entry for the type: row 94.
template <typename R, typename... Args>
R ConversionStub(Args... args) {
    return RaiseRowStub<kErrCannotConvert, R>(args...);
}
// A test, resolve, initialise or duplicate that the type does not have: row 67.
template <typename R, typename... Args>
R TypeStub(Args... args) {
    return RaiseRowStub<kErrBadType, R>(args...);
}
// Element access on a value that has no elements: row 84.
template <typename R, typename... Args>
R ElementStub(Args... args) {
    return RaiseRowStub<kErrNotReference, R>(args...);
}
// An internal failure: row 1. An operation that cannot run: row 15.
template <typename R, typename... Args>
R InternalStub(Args... args) {
    return RaiseRowStub<kErrInternal, R>(args...);
}
template <typename R, typename... Args>
R CannotRunStub(Args... args) {
    return RaiseRowStub<kErrCannotRun, R>(args...);
}
// An entry that does nothing.
template <typename... Args>
void EmptyStub(Args...) {}

// The zero date/time record that date conversions without an entry answer.
inline constexpr DateTimePart kZeroDateTime = {};
