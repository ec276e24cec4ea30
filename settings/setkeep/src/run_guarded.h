/*
 * Runs a callable and turns any exception it throws into false.
 */
#pragma once

#include "classlib/exceptions.h"

template <typename F>
bool RunGuarded(F&& part) noexcept {
    try {
        part();
        return true;
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    return false;
}
