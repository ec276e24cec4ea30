#include "request_queue.h"

#include <cstdint>
#include <new>
#include <utility>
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

// The requests seen so far: an open-addressing table of keys (no allocation per request).
class SeenSet {
public:
    // Room for n keys, the table at most four fifths full (neighbouring keys sit in
    // neighbouring slots, so the probes stay short); throws std::bad_alloc when it cannot be had. The
    // table's memory is kept for the thread's next call.
    explicit SeenSet(uint64_t n) : m_slots(Scratch()) {
        uint64_t capacity = 16;
        while (capacity < n + n / 4) capacity *= 2;
        if (capacity > SIZE_MAX / sizeof(uint64_t)) throw std::bad_alloc();
        m_slots.assign(static_cast<size_t>(capacity), kEmpty);
        m_mask = capacity - 1;
    }
    // True when the key was not there yet.
    bool Insert(uint64_t key) {
        if (key == kEmpty) return !std::exchange(m_hasEmptyKey, true);
        for (uint64_t i = Slot(key);; i = (i + 1) & m_mask) {
            uint64_t& slot = m_slots[static_cast<size_t>(i)];
            if (slot == key) return false;
            if (slot == kEmpty) {
                slot = key;
                return true;
            }
        }
    }

private:
    static constexpr uint64_t kEmpty = ~0ull;
    static std::vector<uint64_t>& Scratch() {
        thread_local std::vector<uint64_t> slots;
        return slots;
    }
    // Neighbouring set numbers of one type go to neighbouring slots: a range is queued in
    // order, so its lookups walk the table instead of jumping about in it. The high bits of
    // the set and the type are mixed in.
    uint64_t Slot(uint64_t key) const {
        const uint32_t set = static_cast<uint32_t>(key);
        const uint32_t type = static_cast<uint32_t>(key >> 32);
        return (set + (set >> 20) * 0x9E3779B1u + type * 0x7FEB352Du) & m_mask;
    }
    std::vector<uint64_t>& m_slots;
    uint64_t m_mask = 0;
    bool m_hasEmptyKey = false;
};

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
        SeenSet seen(static_cast<uint64_t>(size) + count);
        for (INT_PTR i = 0; i < size; ++i) seen.Insert(Key(m_items[i]));
        // The new elements first, in scratch memory the thread keeps; then the room for them,
        // had before the queue changes.
        thread_local std::vector<tagMakeSet> fresh;
        fresh.clear();
        for (uint64_t i = 0; i < count; ++i) {
            const tagMakeSet r = list.At(i);
            if (seen.Insert(Key(r))) fresh.push_back(r);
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
