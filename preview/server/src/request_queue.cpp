#include "request_queue.h"

#include <unordered_set>
#include <vector>

RequestRange::RequestRange(int32_t first, int32_t last, int32_t sampleType) : m_first(first), m_type(sampleType) {
    const int64_t head = static_cast<int64_t>(last) - first + 1;
    m_head = head > 0 ? static_cast<uint64_t>(head) : 0;
    m_tail = first > 1 ? static_cast<uint64_t>(first) - 1 : 0;
}

tagMakeSet RequestRange::At(uint64_t i) const {
    const int64_t set = i < m_head ? static_cast<int64_t>(m_first) + static_cast<int64_t>(i)
                                   : static_cast<int64_t>(i - m_head) + 1;
    return {static_cast<int32_t>(set), m_type};
}

namespace {

uint64_t Key(const tagMakeSet& r) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(r.nSampleType)) << 32) | static_cast<uint32_t>(r.nSetNo);
}

}  // namespace

INT_PTR RequestQueue::FindRequest(int32_t set, int32_t type) const {
    const tagMakeSet wanted{set, type};
    for (INT_PTR i = 0; i < m_items.GetSize(); ++i)
        if (m_items[i] == wanted) return i;
    return -1;
}

void RequestQueue::EnqueueBack(int32_t set, int32_t type) {
    if (FindRequest(set, type) < 0) m_items.Add(tagMakeSet{set, type});
}

// One pass over the queue and one over the list, with a set of the requests seen: the
// work grows with the lengths, not with their product. Nothing is changed until the new
// elements are known and the room for them is had.
bool RequestQueue::EnqueueRange(const RequestRange& list) {
    const uint64_t count = list.Count();
    if (count == 0) return true;
    try {
        const INT_PTR size = m_items.GetSize();
        if (count > static_cast<uint64_t>(INTPTR_MAX / sizeof(tagMakeSet)) - static_cast<uint64_t>(size))
            return false;
        std::unordered_set<uint64_t> seen;
        seen.reserve(static_cast<size_t>(size + static_cast<INT_PTR>(count)));
        for (INT_PTR i = 0; i < size; ++i) seen.insert(Key(m_items[i]));
        std::vector<tagMakeSet> fresh;
        for (uint64_t i = 0; i < count; ++i) {
            const tagMakeSet r = list.At(i);
            if (seen.insert(Key(r)).second) fresh.push_back(r);
        }
        m_items.Reserve(size + static_cast<INT_PTR>(fresh.size()));
        for (const tagMakeSet& r : fresh) m_items.Add(r);  // room is had: cannot throw
        return true;
    } catch (CException* e) {
        e->Delete();
    } catch (const std::exception&) {
    }
    return false;
}

void RequestQueue::EnqueueFront(int32_t set, int32_t type) {
    if (FindRequest(set, type) < 0) m_items.InsertAt(0, tagMakeSet{set, type});
}

void RequestQueue::MoveToFront(int32_t set, int32_t type) {
    const INT_PTR at = FindRequest(set, type);
    if (at <= 0) return;  // not queued, or at the front already
    const tagMakeSet r = m_items[at];
    m_items.RemoveAt(at);
    m_items.InsertAt(0, r);  // the element just freed leaves room: cannot throw
}

tagMakeSet RequestQueue::DequeueFront() {
    if (m_items.IsEmpty()) return {-1, 0};
    const tagMakeSet r = m_items[0];
    m_items.RemoveAt(0);
    return r;
}
