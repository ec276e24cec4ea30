// A growable array of elements held by value. Index 0 is the first element. Growing throws
// the framework's memory exception and leaves the array as it was, so a caller that catches
// it keeps a consistent array.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "classlib/exceptions.h"
#include "classlib/object.h"

// Blocks of this size and more come from the system's virtual memory and go back to it when
// freed, so that the next block of their size is fresh pages that fault on first touch (the
// dearest part of growing a large array). The arrays of a module keep a few such blocks when
// they free them, and take one up again for a capacity that it holds without wasting more
// than half of it. What is kept at exit goes with the process.
class ArrayBlockCache {
public:
    static constexpr size_t kMinBytes = 64 * 1024;
    static constexpr size_t kMaxKeptBytes = 8 * 1024 * 1024;

    // A kept block of at least `bytes` (its size into `bytes`), or null.
    static void* Take(size_t& bytes) {
        if (bytes < kMinBytes) return nullptr;
        Lock lock;
        Slot* best = nullptr;
        for (Slot& s : s_state.slots)
            if (s.block && s.bytes >= bytes && s.bytes / 2 <= bytes && (!best || s.bytes < best->bytes)) best = &s;
        if (!best) return nullptr;
        void* block = best->block;
        bytes = best->bytes;
        s_state.kept -= best->bytes;
        *best = Slot{};
        return block;
    }

    // Keeps the block (the oldest kept ones make room) or frees it.
    static void Give(void* block, size_t bytes) {
        if (!block) return;
        if (bytes < kMinBytes || bytes > kMaxKeptBytes) {
            ::operator delete(block);
            return;
        }
        Lock lock;
        while (s_state.slots[kSlots - 1].block || s_state.kept + bytes > kMaxKeptBytes) FreeOldest();
        for (int i = kSlots - 1; i > 0; --i) s_state.slots[i] = s_state.slots[i - 1];
        s_state.slots[0] = Slot{block, bytes};
        s_state.kept += bytes;
    }

private:
    static constexpr int kSlots = 4;
    struct Slot {
        void* block;
        size_t bytes;
    };
    // Plain data with no destructor: arrays freed by other objects' destructors at exit still
    // find it.
    struct State {
        std::atomic_flag busy;
        Slot slots[kSlots];
        size_t kept;
    };
    static inline State s_state{};
    struct Lock {
        Lock() {
            while (s_state.busy.test_and_set(std::memory_order_acquire)) SwitchToThread();
        }
        ~Lock() { s_state.busy.clear(std::memory_order_release); }
    };
    static void FreeOldest() {
        for (int i = kSlots - 1; i >= 0; --i)
            if (s_state.slots[i].block) {
                ::operator delete(s_state.slots[i].block);
                s_state.kept -= s_state.slots[i].bytes;
                s_state.slots[i] = Slot{};
                return;
            }
    }
};

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    CArray() = default;
    ~CArray() override {
        Destroy(0, m_nSize);
        FreeStorage();
    }

    INT_PTR GetSize() const { return m_nSize; }
    INT_PTR GetCount() const { return m_nSize; }
    BOOL IsEmpty() const { return m_nSize == 0; }
    INT_PTR GetUpperBound() const { return m_nSize - 1; }

    const TYPE& GetAt(INT_PTR nIndex) const { return m_pData[nIndex]; }
    TYPE& ElementAt(INT_PTR nIndex) { return m_pData[nIndex]; }
    void SetAt(INT_PTR nIndex, ARG_TYPE newElement) { m_pData[nIndex] = newElement; }
    const TYPE& operator[](INT_PTR nIndex) const { return m_pData[nIndex]; }
    TYPE& operator[](INT_PTR nIndex) { return m_pData[nIndex]; }
    const TYPE* GetData() const { return m_pData; }
    TYPE* GetData() { return m_pData; }

    // Makes room for at least nCapacity elements without changing the size.
    void Reserve(INT_PTR nCapacity) {
        if (nCapacity <= m_nMaxSize) return;
        if (nCapacity < 0 || static_cast<uint64_t>(nCapacity) > kMaxElements) AfxThrowMemoryException();
        size_t bytes = static_cast<size_t>(nCapacity) * sizeof(TYPE);
        TYPE* fresh = static_cast<TYPE*>(ArrayBlockCache::Take(bytes));
        if (fresh) nCapacity = static_cast<INT_PTR>(bytes / sizeof(TYPE));
        else fresh = static_cast<TYPE*>(::operator new(bytes, std::nothrow));
        if (!fresh) AfxThrowMemoryException();
        for (INT_PTR i = 0; i < m_nSize; ++i) {
            new (&fresh[i]) TYPE(std::move(m_pData[i]));
            m_pData[i].~TYPE();
        }
        FreeStorage();
        m_pData = fresh;
        m_nMaxSize = nCapacity;
    }

    // New elements are value-initialised; a smaller size destroys the elements past it.
    void SetSize(INT_PTR nNewSize) {
        if (nNewSize < 0) AfxThrowMemoryException();
        if (nNewSize > m_nMaxSize) Reserve(Grown(nNewSize));
        for (INT_PTR i = m_nSize; i < nNewSize; ++i) new (&m_pData[i]) TYPE();
        Destroy(nNewSize, m_nSize);
        m_nSize = nNewSize;
    }

    INT_PTR Add(ARG_TYPE newElement) {
        TYPE copy(newElement);  // the argument may be an element of this array
        if (m_nSize == m_nMaxSize) Reserve(Grown(m_nSize + 1));
        new (&m_pData[m_nSize]) TYPE(std::move(copy));
        return m_nSize++;
    }

    void InsertAt(INT_PTR nIndex, ARG_TYPE newElement, INT_PTR nCount = 1) {
        if (nCount <= 0) return;
        if (nIndex >= m_nSize) {
            if (static_cast<uint64_t>(nCount) > kMaxElements - static_cast<uint64_t>(nIndex)) AfxThrowMemoryException();
            if (nIndex + nCount > m_nMaxSize) Reserve(Grown(nIndex + nCount));
            while (m_nSize < nIndex) Add(TYPE());
            for (INT_PTR i = 0; i < nCount; ++i) Add(newElement);
            return;
        }
        TYPE copy(newElement);
        if (nCount > kMaxElements - static_cast<uint64_t>(m_nSize)) AfxThrowMemoryException();
        if (m_nSize + nCount > m_nMaxSize) Reserve(Grown(m_nSize + nCount));
        // Shift the tail up by nCount, then fill the gap.
        for (INT_PTR i = m_nSize - 1; i >= nIndex; --i) {
            new (&m_pData[i + nCount]) TYPE(std::move(m_pData[i]));
            m_pData[i].~TYPE();
        }
        for (INT_PTR i = 0; i < nCount; ++i) new (&m_pData[nIndex + i]) TYPE(copy);
        m_nSize += nCount;
    }

    void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1) {
        if (nIndex < 0 || nCount <= 0 || nIndex >= m_nSize) return;
        if (nCount > m_nSize - nIndex) nCount = m_nSize - nIndex;
        for (INT_PTR i = nIndex; i + nCount < m_nSize; ++i) m_pData[i] = std::move(m_pData[i + nCount]);
        Destroy(m_nSize - nCount, m_nSize);
        m_nSize -= nCount;
    }

    // Removes every element and frees the storage.
    void RemoveAll() {
        Destroy(0, m_nSize);
        FreeStorage();
        m_pData = nullptr;
        m_nSize = m_nMaxSize = 0;
    }

private:
    // The most elements whose bytes an INT_PTR can count.
    static constexpr uint64_t kMaxElements = static_cast<uint64_t>(INTPTR_MAX) / sizeof(TYPE);

    // Capacity grows geometrically, so that appending n elements costs O(n).
    static INT_PTR Grown(INT_PTR nNeeded) {
        uint64_t grown = static_cast<uint64_t>(nNeeded) + static_cast<uint64_t>(nNeeded) / 2 + 4;
        if (grown > kMaxElements) grown = kMaxElements;
        if (static_cast<uint64_t>(nNeeded) > grown) AfxThrowMemoryException();
        return static_cast<INT_PTR>(grown);
    }

    void FreeStorage() {
        ArrayBlockCache::Give(m_pData, static_cast<size_t>(m_nMaxSize) * sizeof(TYPE));
    }

    void Destroy(INT_PTR from, INT_PTR to) {
        for (INT_PTR i = from; i < to; ++i) m_pData[i].~TYPE();
    }

    TYPE* m_pData = nullptr;
    INT_PTR m_nSize = 0;
    INT_PTR m_nMaxSize = 0;
};
