// Objects of the engine made on the heap: running out of memory is the class library's memory
// exception, as everywhere in the engine, not std::bad_alloc.
#pragma once

#include <new>
#include <utility>

#include "classlib/exceptions.h"

template <typename T, typename... Args>
T* NewEngineObject(Args&&... args) {
    T* made = new (std::nothrow) T(std::forward<Args>(args)...);
    if (!made) AfxThrowMemoryException();
    return made;
}
