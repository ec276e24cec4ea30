// Fixed-size slots in 64 KiB regions taken from the system once and kept: a compile makes and
// frees tens of thousands of small texts, and the process heap (a locked call, and pages that
// are given back and faulted in again) would cost more than the parse. Each region serves one
// slot class; a region's header at its 64 KiB boundary names the class, so a slot finds its
// class from its address, and a bitmap of regions tells the pool's slots from heap blocks.
#include "block_pool.h"

#include <windows.h>
#include <intrin.h>

#include <atomic>
#include <cstdint>

namespace block_pool {
namespace {

constexpr uintptr_t kRegionBytes = 0x10000;
constexpr uint32_t kHeaderBytes = 16;
// Slot sizes; the last class is one slot per region (slabs of nodes and the like).
constexpr uint32_t kClassSizes[] = {16, 32, 48, 64, 96, 128, 192, 256, 512, 1024, 2048,
                                    static_cast<uint32_t>(kRegionBytes - kHeaderBytes)};
constexpr int kClassCount = sizeof(kClassSizes) / sizeof(kClassSizes[0]);

struct RegionHeader {
    uint32_t slotSize;
    uint32_t classIndex;
    RegionHeader* next;  // the class's regions in the order they were made
};
static_assert(sizeof(RegionHeader) <= kHeaderBytes);

struct FreeSlot {
    FreeSlot* next;
};

// Slots are handed out from the free list, else in address order through the class's
// regions. When the last slot of a class comes back, the class starts again at its first
// region: the next compile then writes its texts in order instead of chasing a scattered list.
struct SlotClass {
    FreeSlot* free = nullptr;
    RegionHeader* first = nullptr;
    RegionHeader* current = nullptr;
    char* fresh = nullptr;  // the next never-used slot of the current region
    char* end = nullptr;    // where the current region's slots end
    uint32_t live = 0;
};

SlotClass g_classes[kClassCount];
// One bit per 64 KiB of a 32-bit address space; a region above it is never made.
constexpr uintptr_t kAddressRegions = 0x10000;
uint32_t g_regionBits[kAddressRegions / 32];

// The pool belongs to the first thread that takes a slot from it, so that taking and giving
// back need no lock: other threads get heap blocks, and a slot they free goes on a list of
// their own that the owner takes over when its free lists run dry.
std::atomic<DWORD> g_owner{0};
std::atomic<FreeSlot*> g_foreignFrees{nullptr};

// The running thread's id, read from its thread block (what GetCurrentThreadId answers): the
// test runs for every slot taken and given back, and a call into the system would cost more
// than the rest of taking the slot.
DWORD CurrentThreadId() {
#if defined(_M_IX86) || defined(__i386__)
    return __readfsdword(0x24);
#else
    return GetCurrentThreadId();
#endif
}

bool OnOwnerThread() {
    const DWORD self = CurrentThreadId();
    const DWORD owner = g_owner.load(std::memory_order_relaxed);
    if (owner == self) return true;
    if (owner != 0) return false;
    DWORD none = 0;
    return g_owner.compare_exchange_strong(none, self) || none == self;
}

// The class of each size up to 256 bytes by its 16-byte step: most blocks are that small.
constexpr size_t kStepBytes = 16;
constexpr size_t kSteppedBytes = 256;
struct SmallClassTable {
    uint8_t classOf[kSteppedBytes / kStepBytes];
    constexpr SmallClassTable() : classOf{} {
        for (size_t step = 0; step < kSteppedBytes / kStepBytes; ++step) {
            int i = 0;
            while (kClassSizes[i] < (step + 1) * kStepBytes) ++i;
            classOf[step] = static_cast<uint8_t>(i);
        }
    }
};
constexpr SmallClassTable kSmallClasses;

int ClassOf(size_t bytes) {
    if (bytes <= kSteppedBytes) return kSmallClasses.classOf[(bytes - 1) / kStepBytes];
    for (int i = 0; i < kClassCount; ++i)
        if (bytes <= kClassSizes[i]) return i;
    return -1;
}

void EnterRegion(SlotClass& c, RegionHeader* region) {
    c.current = region;
    c.fresh = reinterpret_cast<char*>(region) + kHeaderBytes;
    c.end = c.fresh + (kRegionBytes - kHeaderBytes) / region->slotSize * region->slotSize;
}

bool AddRegion(int index) {
    void* memory = VirtualAlloc(nullptr, kRegionBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!memory) return false;
    const uintptr_t base = reinterpret_cast<uintptr_t>(memory);
    if ((base >> 16) >= kAddressRegions) {
        VirtualFree(memory, 0, MEM_RELEASE);
        return false;
    }
    auto* header = static_cast<RegionHeader*>(memory);
    header->slotSize = kClassSizes[index];
    header->classIndex = static_cast<uint32_t>(index);
    header->next = nullptr;
    SlotClass& c = g_classes[index];
    if (c.current) {
        c.current->next = header;
    } else {
        c.first = header;
    }
    EnterRegion(c, header);
    g_regionBits[(base >> 16) / 32] |= 1u << ((base >> 16) % 32);
    return true;
}

const RegionHeader* HeaderOf(const void* block) {
    return reinterpret_cast<const RegionHeader*>(reinterpret_cast<uintptr_t>(block) & ~(kRegionBytes - 1));
}

// In line: GiveMany's loop gives back every text of a released tree this way.
[[gnu::always_inline]] inline void GiveOwn(void* block) {
    SlotClass& c = g_classes[HeaderOf(block)->classIndex];
    if (--c.live == 0) {
        c.free = nullptr;
        EnterRegion(c, c.first);
        return;
    }
    auto* slot = static_cast<FreeSlot*>(block);
    slot->next = c.free;
    c.free = slot;
}

void TakeOverForeignFrees() {
    FreeSlot* slot = g_foreignFrees.exchange(nullptr, std::memory_order_acquire);
    while (slot) {
        FreeSlot* next = slot->next;
        GiveOwn(slot);
        slot = next;
    }
}

}  // namespace

void* Take(size_t bytes) {
    const int index = ClassOf(bytes ? bytes : 1);
    if (index < 0 || !OnOwnerThread()) return nullptr;
    SlotClass& c = g_classes[index];
    if (!c.free && g_foreignFrees.load(std::memory_order_relaxed)) TakeOverForeignFrees();
    if (FreeSlot* slot = c.free) {
        c.free = slot->next;
        ++c.live;
        return slot;
    }
    if (c.fresh == c.end) {
        if (c.current && c.current->next) {
            EnterRegion(c, c.current->next);
        } else if (!AddRegion(index)) {
            return nullptr;
        }
    }
    void* slot = c.fresh;
    c.fresh += kClassSizes[index];
    ++c.live;
    return slot;
}

bool Owns(const void* block) {
    const uintptr_t region = reinterpret_cast<uintptr_t>(block) >> 16;
    if (region >= kAddressRegions) return false;
    return (g_regionBits[region / 32] >> (region % 32)) & 1u;
}

size_t SlotSize(const void* block) { return HeaderOf(block)->slotSize; }

void Give(void* block) {
    if (OnOwnerThread()) {
        GiveOwn(block);
        return;
    }
    auto* slot = static_cast<FreeSlot*>(block);
    slot->next = g_foreignFrees.load(std::memory_order_relaxed);
    while (!g_foreignFrees.compare_exchange_weak(slot->next, slot, std::memory_order_release,
                                                 std::memory_order_relaxed)) {
    }
}

size_t GiveMany(void** blocks, size_t n, size_t* given) {
    const bool own = OnOwnerThread();
    size_t others = 0;
    size_t slots = 0;
    for (size_t i = 0; i < n; ++i) {
        void* block = blocks[i];
        if (!block) continue;
        if (!Owns(block)) {
            blocks[others++] = block;
            continue;
        }
        ++slots;
        if (own) {
            GiveOwn(block);
        } else {
            Give(block);
        }
    }
    *given = slots;
    return others;
}

}  // namespace block_pool
