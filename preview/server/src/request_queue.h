// The request queue of the work window: render requests (set number, sample type) in the
// order they are to be rendered, index 0 first, each request at most once. The work window
// holds its lock around every call.
#pragma once

#include <cstdint>

#include "classlib/collections.h"

struct tagMakeSet {
    int32_t nSetNo;
    int32_t nSampleType;

    bool operator==(const tagMakeSet&) const = default;
};

// The list that StartCreateAutoStyleImage queues: first, first+1, ..., last, then 1, 2, ...,
// first-1, all of one sample type. Its length is counted in 64 bits: a range up to the
// largest set number does not wrap round.
class RequestRange {
public:
    RequestRange(int32_t first, int32_t last, int32_t sampleType);
    uint64_t Count() const { return m_head + m_tail; }
    tagMakeSet At(uint64_t i) const;
    // The two runs: first..last (the first run), then 1..first-1.
    int64_t FirstRunStart() const { return m_first; }
    uint64_t FirstRunLength() const { return m_head; }
    uint64_t SecondRunLength() const { return m_tail; }
    // The span of set numbers, each of them once (meaningful when the list is not empty).
    int64_t LowestSet() const { return m_tail ? 1 : m_first; }
    int64_t HighestSet() const {
        return m_head ? static_cast<int64_t>(m_first) + static_cast<int64_t>(m_head) - 1 : static_cast<int64_t>(m_tail);
    }
    int32_t Type() const { return m_type; }

private:
    int32_t m_first, m_type;
    uint64_t m_head;  // first..last
    uint64_t m_tail;  // 1..first-1
};

class RequestQueue {
public:
    // The index of the first element equal to the request, -1 when there is none.
    INT_PTR FindRequest(int32_t set, int32_t type) const;
    // Appends the request unless it is queued.
    void EnqueueBack(int32_t set, int32_t type);
    // Appends each element of the list that is not queued yet (elements appended earlier in
    // the same call count as queued). All or nothing: a list whose new elements cannot be
    // held leaves the queue as it was and answers false.
    bool EnqueueRange(const RequestRange& list);
    // Inserts the request at the front unless it is queued (then it keeps its place).
    void EnqueueFront(int32_t set, int32_t type);
    // Moves a queued request to the front; one that is not queued changes nothing.
    void MoveToFront(int32_t set, int32_t type);
    // Removes and answers the front; {-1, 0} when the queue is empty.
    tagMakeSet DequeueFront();
    // Removes every element and frees the storage.
    void RemoveAll() { m_items.RemoveAll(); }

    INT_PTR GetSize() const { return m_items.GetSize(); }
    const tagMakeSet& operator[](INT_PTR i) const { return m_items[i]; }

private:
    CArray<tagMakeSet, tagMakeSet> m_items;
};
