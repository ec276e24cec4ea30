// A stack of work still to do, for walks that must not take a stack frame per level of a nested
// value (the frees of deep nestings): a few entries in place, more in a runtime block.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "runtime/heap.h"

template <typename T>
class PendingStack {
    static_assert(std::is_trivially_copyable_v<T>, "entries move as plain bytes");

public:
    PendingStack() = default;
    PendingStack(const PendingStack&) = delete;
    PendingStack& operator=(const PendingStack&) = delete;
    ~PendingStack() {
        if (entries_ != fixed_) FreeRuntimeBlock(entries_);
    }

    bool empty() const { return count_ == 0; }
    T& top() { return entries_[count_ - 1]; }
    void pop() { --count_; }
    // False when there is no memory for another entry; the caller then does that work the
    // recursive way.
    bool push(const T& entry) {
        if (count_ == capacity_ && !Grow()) return false;
        entries_[count_++] = entry;
        return true;
    }

private:
    static constexpr uint32_t kFixed = 8;
    bool Grow() {
        const uint32_t capacity = 2 * capacity_;
        void* block = TryAllocRuntimeBlock(capacity * sizeof(T));
        if (!block) return false;
        std::memcpy(block, entries_, count_ * sizeof(T));
        if (entries_ != fixed_) FreeRuntimeBlock(entries_);
        entries_ = static_cast<T*>(block);
        capacity_ = capacity;
        return true;
    }
    T fixed_[kFixed];
    T* entries_ = fixed_;
    uint32_t count_ = 0;
    uint32_t capacity_ = kFixed;
};
