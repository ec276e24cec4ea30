#include "request_queue.h"

#include <cstdint>
#include <new>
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

// The bits of a list's set numbers, kept for the thread's next call.
std::vector<uint64_t>& BitScratch() {
    thread_local std::vector<uint64_t> words;
    return words;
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

// A list holds each set number of its span once, all of one type: one bit per set number of
// the span marks the queued ones, so one pass over the queue and one over the list do the
// work, in memory of an eighth of a byte per element of the list. Nothing is changed until
// the room for the new elements is had.
bool RequestQueue::EnqueueRange(const RequestRange& list) {
    const uint64_t count = list.Count();
    if (count == 0) return true;
    try {
        const INT_PTR size = m_items.GetSize();
        if (count > static_cast<uint64_t>(INTPTR_MAX / sizeof(tagMakeSet)) - static_cast<uint64_t>(size))
            return false;
        const int64_t low = list.LowestSet();
        const uint64_t span = static_cast<uint64_t>(list.HighestSet() - low) + 1;  // == count
        const int32_t type = list.Type();
        std::vector<uint64_t>& bits = BitScratch();
        bits.assign(static_cast<size_t>((span + 63) / 64), 0);
        uint64_t queued = 0;
        for (INT_PTR i = 0; i < size; ++i) {
            const tagMakeSet& r = m_items[i];
            const uint64_t bit = static_cast<uint64_t>(static_cast<int64_t>(r.nSetNo) - low);
            if (r.nSampleType != type || bit >= span) continue;
            uint64_t& word = bits[static_cast<size_t>(bit >> 6)];
            const uint64_t mask = 1ull << (bit & 63);
            queued += (word & mask) == 0;
            word |= mask;
        }
        m_items.Reserve(size + static_cast<INT_PTR>(count - queued));
        // The list's two runs in order: first..last, then 1..first-1.
        auto append = [&](int64_t from, uint64_t n) {
            uint64_t bit = static_cast<uint64_t>(from - low);
            for (uint64_t i = 0; i < n; ++i, ++bit)
                if (!((bits[static_cast<size_t>(bit >> 6)] >> (bit & 63)) & 1))
                    m_items.Add(tagMakeSet{static_cast<int32_t>(from + static_cast<int64_t>(i)), type});  // room is had
        };
        append(list.FirstRunStart(), list.FirstRunLength());
        append(1, list.SecondRunLength());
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
