// A growable array of elements held by value. Index 0 is the first element. Growing throws
// the framework's memory exception and leaves the array as it was, so a caller that catches
// it keeps a consistent array.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "classlib/exceptions.h"
#include "classlib/object.h"

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
public:
    CArray() = default;
    ~CArray() override {
        Destroy(0, m_nSize);
        ::operator delete(m_pData);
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
        TYPE* fresh = static_cast<TYPE*>(::operator new(static_cast<size_t>(nCapacity) * sizeof(TYPE), std::nothrow));
        if (!fresh) AfxThrowMemoryException();
        for (INT_PTR i = 0; i < m_nSize; ++i) {
            new (&fresh[i]) TYPE(std::move(m_pData[i]));
            m_pData[i].~TYPE();
        }
        ::operator delete(m_pData);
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
        ::operator delete(m_pData);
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

    void Destroy(INT_PTR from, INT_PTR to) {
        for (INT_PTR i = from; i < to; ++i) m_pData[i].~TYPE();
    }

    TYPE* m_pData = nullptr;
    INT_PTR m_nSize = 0;
    INT_PTR m_nMaxSize = 0;
};
