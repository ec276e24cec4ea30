// Pooled runtime blocks: slots that never overlap, counted and failed like heap blocks, grown
// onto the heap, freed on any thread.
#include <cstring>
#include <thread>
#include <vector>

#include "runtime_test_support.h"

namespace {

class PooledBlocks : public RuntimeTest {};

struct Filled {
    unsigned char* block;
    size_t bytes;
    unsigned char mark;
};

Filled Fill(size_t bytes, unsigned char mark) {
    auto* block = static_cast<unsigned char*>(TryAllocPooledRuntimeBlock(bytes));
    if (block) std::memset(block, mark, bytes);
    return {block, bytes, mark};
}

bool Intact(const Filled& f) {
    for (size_t i = 0; i < f.bytes; ++i)
        if (f.block[i] != f.mark) return false;
    return true;
}

}  // namespace

TEST_F(PooledBlocks, SlotsOfEverySizeHoldTheirBytesApart) {
    // Sizes on and beside each slot boundary, past a region's worth of slots, and above the
    // largest slot (a heap block).
    const size_t sizes[] = {0, 1, 15, 16, 17, 33, 64, 65, 200, 513, 2048, 2049, 40000, 65520, 70000};
    const int before = RuntimeLiveBlockCount();
    std::vector<Filled> blocks;
    for (int round = 0; round < 300; ++round)
        for (size_t size : sizes)
            blocks.push_back(Fill(size, static_cast<unsigned char>(blocks.size())));
    EXPECT_EQ(RuntimeLiveBlockCount(), before + static_cast<int>(blocks.size()));
    for (const Filled& f : blocks) {
        ASSERT_NE(f.block, nullptr);
        ASSERT_TRUE(Intact(f)) << f.bytes << " bytes";
    }
    // Every other one freed and taken again: a freed slot is handed out once.
    for (size_t i = 0; i < blocks.size(); i += 2) FreeRuntimeBlock(blocks[i].block);
    for (size_t i = 0; i < blocks.size(); i += 2) blocks[i] = Fill(blocks[i].bytes, static_cast<unsigned char>(~i));
    for (const Filled& f : blocks) ASSERT_TRUE(Intact(f)) << f.bytes << " bytes";
    for (const Filled& f : blocks) FreeRuntimeBlock(f.block);
    EXPECT_EQ(RuntimeLiveBlockCount(), before);
}

TEST_F(PooledBlocks, FailAndGrowAsHeapBlocks) {
    FailNextRuntimeAllocations(1);
    EXPECT_EQ(TryAllocPooledRuntimeBlock(20), nullptr);
    Filled f = Fill(20, 0x5A);
    ASSERT_NE(f.block, nullptr);
    // Shrinking or staying within the slot keeps the block; growing moves it with its bytes.
    EXPECT_EQ(TryReallocRuntimeBlock(f.block, 8), f.block);
    FailNextRuntimeAllocations(1);
    EXPECT_EQ(TryReallocRuntimeBlock(f.block, 5000), nullptr);
    EXPECT_TRUE(Intact(f)) << "a failed move keeps the block";
    auto* grown = static_cast<unsigned char*>(ReallocRuntimeBlock(f.block, 5000));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(grown[i], 0x5A);
    std::memset(grown, 0, 5000);
    FreeRuntimeBlock(grown);
}

TEST_F(PooledBlocks, BlocksFreedOnAnotherThreadComeBackToTheOwnerOnce) {
    const int before = RuntimeLiveBlockCount();
    std::vector<void*> made;
    for (int i = 0; i < 20000; ++i) made.push_back(TryAllocPooledRuntimeBlock(24));
    std::vector<Filled> kept;
    std::thread other([&] {
        // Frees of this thread's blocks, and blocks this thread takes for itself.
        for (void* block : made) FreeRuntimeBlock(block);
        for (int i = 0; i < 1000; ++i) {
            Filled own = Fill(24, 0x77);
            if (!Intact(own)) ADD_FAILURE();
            FreeRuntimeBlock(own.block);
        }
    });
    // The runtime's block count is not kept across threads at once: the owner waits.
    other.join();
    for (int i = 0; i < 20000; ++i) kept.push_back(Fill(24, static_cast<unsigned char>(i)));
    // The slots freed over there come back here once, each to one taker.
    for (int i = 0; i < 20000; ++i) kept.push_back(Fill(24, static_cast<unsigned char>(i * 7)));
    for (const Filled& f : kept) ASSERT_TRUE(Intact(f));
    for (const Filled& f : kept) FreeRuntimeBlock(f.block);
    EXPECT_EQ(RuntimeLiveBlockCount(), before);
}

TEST_F(PooledBlocks, BlocksFreedTogetherGoBackOnceEachOnAnyThread) {
    // Slots of several classes, heap blocks (one large enough to be kept for reuse) and nulls in
    // one array, some blocks of each size left live; freed by the owner, then by another thread.
    const size_t sizes[] = {8, 40, 300, 70000, 100000};
    const int before = RuntimeLiveBlockCount();
    for (const bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere ? "another thread" : "the owner");
        std::vector<Filled> kept;
        std::vector<void*> freed;
        for (int round = 0; round < 600; ++round) {
            for (size_t size : sizes) {
                if (size == 100000 && round % 100 != 0) continue;
                Filled f = Fill(size, static_cast<unsigned char>(round));
                ASSERT_NE(f.block, nullptr);
                if (round % 5 == 0) {
                    kept.push_back(f);
                } else {
                    freed.push_back(f.block);
                }
            }
            if (round % 50 == 0) freed.push_back(nullptr);
        }
        if (elsewhere) {
            std::thread other([&] { FreeRuntimeBlocks(freed.data(), freed.size()); });
            other.join();
        } else {
            FreeRuntimeBlocks(freed.data(), freed.size());
        }
        EXPECT_EQ(RuntimeLiveBlockCount(), before + static_cast<int>(kept.size()));
        // New blocks over the freed ones: none is handed out twice or lands on a live one.
        std::vector<Filled> later;
        for (int round = 0; round < 600; ++round)
            for (size_t size : sizes) later.push_back(Fill(size, static_cast<unsigned char>(~round)));
        for (const Filled& f : kept) ASSERT_TRUE(Intact(f)) << f.bytes << " bytes";
        for (const Filled& f : later) ASSERT_TRUE(Intact(f)) << f.bytes << " bytes";
        for (const Filled& f : later) FreeRuntimeBlock(f.block);
        for (const Filled& f : kept) FreeRuntimeBlock(f.block);
        EXPECT_EQ(RuntimeLiveBlockCount(), before);
    }
}
