// Large runtime blocks: a freed one is kept for the next large request it can serve, still
// counted, failed and grown like any heap block.
#include <cstring>
#include <vector>

#include <windows.h>

#include "runtime_test_support.h"

namespace {

class LargeBlocks : public RuntimeTest {};

constexpr size_t kLarge = 700 * 1024;

bool Filled(const unsigned char* block, size_t bytes, unsigned char mark) {
    for (size_t i = 0; i < bytes; ++i)
        if (block[i] != mark) return false;
    return true;
}

}  // namespace

TEST_F(LargeBlocks, AFreedBlockServesTheNextRequestOfItsSizeOnly) {
    const int before = RuntimeLiveBlockCount();
    // Requests a freed block of three times kLarge must not take: small ones, ones it would be
    // more than twice as large as, and ones it is too small for. No other block kept on the way
    // is large enough for the one request it does serve.
    const size_t freed = 3 * kLarge;
    struct Case {
        size_t bytes;
        bool reused;
    } cases[] = {{64, false}, {kLarge, false}, {freed + 4096, false}, {freed - 1000, true}};
    for (const Case& c : cases) {
        void* first = AllocRuntimeBlock(freed);
        std::memset(first, 1, freed);
        FreeRuntimeBlock(first);
        EXPECT_EQ(RuntimeLiveBlockCount(), before);

        auto* block = static_cast<unsigned char*>(AllocRuntimeBlock(c.bytes));
        EXPECT_EQ(block == first, c.reused) << c.bytes << " bytes";
        EXPECT_GE(HeapSize(GetProcessHeap(), 0, block), c.bytes);
        std::memset(block, 2, c.bytes);
        EXPECT_EQ(RuntimeLiveBlockCount(), before + 1);
        // A taken block is a heap block like any other: it grows with its bytes.
        block = static_cast<unsigned char*>(ReallocRuntimeBlock(block, c.bytes + kLarge));
        EXPECT_TRUE(Filled(block, c.bytes, 2)) << c.bytes << " bytes";
        FreeRuntimeBlock(block);
        EXPECT_EQ(RuntimeLiveBlockCount(), before);
    }
}

TEST_F(LargeBlocks, KeptBlocksStayCountedAndFailable) {
    const int before = RuntimeLiveBlockCount();
    std::vector<void*> blocks;
    for (int i = 0; i < 5; ++i) blocks.push_back(AllocRuntimeBlock(kLarge + i * 4096));
    for (void* b : blocks) FreeRuntimeBlock(b);
    EXPECT_EQ(RuntimeLiveBlockCount(), before);
    // A kept block does not get past a requested failure.
    FailNextRuntimeAllocations(1);
    EXPECT_EQ(TryAllocRuntimeBlock(kLarge), nullptr);
    EXPECT_EQ(RuntimeLiveBlockCount(), before);
    // Every request is served whole, whether from a kept block or the heap.
    blocks.clear();
    for (int i = 0; i < 5; ++i) {
        auto* b = static_cast<unsigned char*>(AllocRuntimeBlock(kLarge + i * 4096));
        std::memset(b, 0x30 + i, kLarge + i * 4096);
        blocks.push_back(b);
    }
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Filled(static_cast<unsigned char*>(blocks[i]), kLarge + i * 4096, 0x30 + i));
    EXPECT_EQ(RuntimeLiveBlockCount(), before + 5);
    for (void* b : blocks) FreeRuntimeBlock(b);
    EXPECT_EQ(RuntimeLiveBlockCount(), before);
}

TEST_F(LargeBlocks, SmallerBlocksFreedLaterLeaveALargerKeptOne) {
    const int before = RuntimeLiveBlockCount();
    // A module's code buffer is freed first, then its arena, line table and other mid-sized
    // blocks: more of them than there are slots must not push the code buffer out.
    // A kept block keeps its bytes; one mapped afresh (even at the same address) is zeros.
    void* code = AllocRuntimeBlock(kLarge);
    std::memset(code, 0x5A, kLarge);
    FreeRuntimeBlock(code);
    std::vector<void*> smaller;
    for (int i = 0; i < 6; ++i) smaller.push_back(AllocRuntimeBlock(100 * 1024 + i * 4096));
    for (void* b : smaller) FreeRuntimeBlock(b);
    EXPECT_EQ(RuntimeLiveBlockCount(), before);
    auto* again = static_cast<unsigned char*>(AllocRuntimeBlock(kLarge));
    EXPECT_EQ(again, code);
    EXPECT_TRUE(Filled(again, kLarge, 0x5A));
    // A larger block freed when every slot is taken is kept in place of a smaller one.
    void* larger = AllocRuntimeBlock(2 * kLarge);
    std::memset(larger, 0x6B, 2 * kLarge);
    std::vector<void*> fill;
    for (int i = 0; i < 6; ++i) fill.push_back(AllocRuntimeBlock(100 * 1024));
    for (void* b : fill) FreeRuntimeBlock(b);
    FreeRuntimeBlock(larger);
    auto* taken = static_cast<unsigned char*>(AllocRuntimeBlock(2 * kLarge - 4096));
    EXPECT_EQ(taken, larger);
    EXPECT_TRUE(Filled(taken, 2 * kLarge - 4096, 0x6B));
    FreeRuntimeBlock(taken);
    FreeRuntimeBlock(again);
    EXPECT_EQ(RuntimeLiveBlockCount(), before);
}

TEST_F(LargeBlocks, AMidSizedKeptBlockOutlastsSmallerRequestsAndLargerFrees) {
    const int before = RuntimeLiveBlockCount();
    // A loaded module's arena is freed, then a compile asks for smaller blocks and frees many
    // larger ones: the next load's request of the arena's size still finds it, bytes and all.
    constexpr size_t kArena = 111 * 1024;
    void* arena = AllocRuntimeBlock(kArena);
    std::memset(arena, 0x3C, kArena);
    FreeRuntimeBlock(arena);
    void* smaller = AllocRuntimeBlock(64 * 1024);
    EXPECT_NE(smaller, arena);
    std::vector<void*> larger;
    for (int i = 0; i < 6; ++i) larger.push_back(AllocRuntimeBlock(kLarge + i * 4096));
    for (void* b : larger) FreeRuntimeBlock(b);
    FreeRuntimeBlock(smaller);
    auto* again = static_cast<unsigned char*>(AllocRuntimeBlock(kArena));
    EXPECT_EQ(again, arena);
    EXPECT_TRUE(Filled(again, kArena, 0x3C));
    FreeRuntimeBlock(again);
    EXPECT_EQ(RuntimeLiveBlockCount(), before);
}

TEST_F(LargeBlocks, AHugeBlockGoesBackToTheSystem) {
    const int before = RuntimeLiveBlockCount();
    // Past the largest size a module's buffers take, a freed block is not kept: the next
    // request of its size is mapped afresh (zeros, even at the same address).
    constexpr size_t kHuge = 20 * 1024 * 1024;
    auto* huge = static_cast<unsigned char*>(AllocRuntimeBlock(kHuge));
    std::memset(huge, 0x77, kHuge);
    FreeRuntimeBlock(huge);
    auto* again = static_cast<unsigned char*>(AllocRuntimeBlock(kHuge));
    EXPECT_TRUE(Filled(again, 4096, 0));
    EXPECT_TRUE(Filled(again + kHuge - 4096, 4096, 0));
    FreeRuntimeBlock(again);
    // Below it, a large block is still kept with its bytes.
    constexpr size_t kBig = 12 * 1024 * 1024;
    auto* big = static_cast<unsigned char*>(AllocRuntimeBlock(kBig));
    std::memset(big, 0x78, kBig);
    FreeRuntimeBlock(big);
    auto* kept = static_cast<unsigned char*>(AllocRuntimeBlock(kBig));
    EXPECT_EQ(kept, big);
    EXPECT_TRUE(Filled(kept, 4096, 0x78));
    FreeRuntimeBlock(kept);
    EXPECT_EQ(RuntimeLiveBlockCount(), before);
}
