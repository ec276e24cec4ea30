// The request queue: where each way in puts a request, that a request is queued once, and
// that a range that cannot be held leaves the queue as it was.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "request_queue.h"

namespace {

using Requests = std::vector<tagMakeSet>;

Requests Contents(const RequestQueue& q) {
    Requests out;
    for (INT_PTR i = 0; i < q.GetSize(); ++i) out.push_back(q[i]);
    return out;
}

void Fill(RequestQueue& q, const Requests& items) {
    for (const tagMakeSet& r : items) q.EnqueueBack(r.nSetNo, r.nSampleType);
}

TEST(RequestQueue, RangesWrapRoundToOneBehindWhatIsQueued) {
    struct Case {
        Requests before;
        int32_t first, last, type;
        Requests after;
    } cases[] = {
        {{}, 3, 5, 1, {{3, 1}, {4, 1}, {5, 1}, {1, 1}, {2, 1}}},
        {{{2, 0}}, 1, 3, 0, {{2, 0}, {1, 0}, {3, 0}}},
        {{{9, 2}}, 5, 3, 2, {{9, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}},  // first > last: only the wrap
        {{}, 1, 0, 0, {}},                                              // empty list
        {{}, -1, 1, 3, {{-1, 3}, {0, 3}, {1, 3}}},
        {{{1, 1}}, 1, 2, 0, {{1, 1}, {1, 0}, {2, 0}}},  // the type belongs to the request
    };
    for (const Case& c : cases) {
        RequestQueue q;
        Fill(q, c.before);
        EXPECT_TRUE(q.EnqueueRange(RequestRange(c.first, c.last, c.type)));
        EXPECT_EQ(Contents(q), c.after) << c.first << ".." << c.last;
    }
}

TEST(RequestQueue, ARangeUpToTheLargestSetCannotBeHeldAndChangesNothing) {
    RequestRange all(1, INT_MAX, 2);
    EXPECT_EQ(all.Count(), static_cast<uint64_t>(INT_MAX));  // no 32-bit wrap
    EXPECT_EQ(all.At(all.Count() - 1).nSetNo, INT_MAX);
    RequestQueue q;
    Fill(q, {{4, 2}, {5, 2}});
    EXPECT_FALSE(q.EnqueueRange(all));
    EXPECT_EQ(Contents(q), (Requests{{4, 2}, {5, 2}}));
    RequestRange wide(INT_MAX, INT_MAX, 0);  // first at the top: 2^31 - 1 elements in all
    EXPECT_EQ(wide.Count(), static_cast<uint64_t>(INT_MAX));
    EXPECT_FALSE(q.EnqueueRange(wide));
    EXPECT_EQ(q.GetSize(), 2);
}

TEST(RequestQueue, FrontMoveAndDequeue) {
    const Requests waiting = {{1, 0}, {2, 0}, {3, 0}, {7, 0}, {8, 0}};
    RequestQueue q;
    Fill(q, waiting);
    q.EnqueueFront(7, 0);  // queued already: keeps its place
    EXPECT_EQ(Contents(q), waiting);
    q.EnqueueFront(7, 1);
    EXPECT_EQ(q.FindRequest(7, 1), 0);
    q.MoveToFront(8, 0);
    EXPECT_EQ(Contents(q), (Requests{{8, 0}, {7, 1}, {1, 0}, {2, 0}, {3, 0}, {7, 0}}));
    q.MoveToFront(99, 0);  // not queued: nothing changes
    q.EnqueueBack(3, 0);
    EXPECT_EQ(q.GetSize(), 6);
    EXPECT_EQ(q.DequeueFront(), (tagMakeSet{8, 0}));
    q.RemoveAll();
    EXPECT_EQ(q.DequeueFront(), (tagMakeSet{-1, 0}));
}

}  // namespace
