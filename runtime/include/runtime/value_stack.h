// The engine's one stack of cells for arguments and temporaries. Cells are addressed by index:
// the stack grows by whole blocks of 32 cells that never move and are never freed, so a cell
// that is in use stays valid while the stack grows.
#pragma once

#include <cstdint>

#include "runtime/value.h"

constexpr uint32_t kValueStackBlockCells = 32;

#pragma pack(push, 4)
// A block: a pointer to its first cell (the word right after it), then 32 cells.
struct ValueStackBlock {
    ValueCell* first;
    ValueCell cells[kValueStackBlockCells];
};
#pragma pack(pop)
static_assert(sizeof(ValueStackBlock) == 4 + 32 * 24);

struct ValueStack {
    uint32_t top;        // index of the first free cell
    uint32_t capacity;   // cells in all blocks, a multiple of 32
    ValueStackBlock** blocks;

    ValueCell* cell(uint32_t index) const {
        return &blocks[index / kValueStackBlockCells]->cells[index % kValueStackBlockCells];
    }
};

// The frame a caller reserves: its mark, the reserved and used (argument) counts, a spare word
// (the member-call protocol stores the parameter-name list there).
struct ValueFrame {
    uint32_t base;
    uint16_t reserved;
    uint16_t count;
    uint32_t spare;

    ValueCell* arg(uint32_t i) const;  // the i-th cell of the frame on the process stack
};
static_assert(sizeof(ValueFrame) == 12);

// The process-wide stack.
ValueStack* TheValueStack();
inline ValueCell* StackCell(uint32_t index) { return TheValueStack()->cell(index); }

uint32_t GrowValueStack(ValueStack* stack, uint32_t newTop);
uint32_t ReserveCells(ValueStack* stack, uint32_t n);
void ReserveValueFrame(ValueFrame* frame, uint32_t reserved, uint32_t used);
void ReserveValueFrameExact(ValueFrame* frame, uint32_t n);
void ReleaseValueFrame(ValueFrame* frame);
void PopValueStack(ValueStack* stack, uint32_t mark);
void ClearBlockCells(ValueStackBlock* block, uint32_t n);

// A plain heap array of cells {cells, count}: grows by n nil cells (the count is the caller's).
struct CellArray {
    ValueCell* cells;
    uint32_t count;
};
void GrowCellArray(CellArray* pair, uint32_t n);
void InitNilCell(ValueCell* cell);

// The collection item member of an engine object (role 2); none raises "not a collection".
int32_t GetCollectionMemberId(EngineObjectInterface* object);

// The first n cells of a frame side by side, for readers that take the cells as one run (the
// indexes of an element lookup): the frame's own cells when they lie in one block, else shallow
// copies of them, since the cell after a block's last is not the next block's first.
class FrameCellRun {
public:
    FrameCellRun(const ValueFrame* frame, uint32_t n);
    ~FrameCellRun() { FreeRuntimeBlock(copies_); }
    FrameCellRun(const FrameCellRun&) = delete;
    FrameCellRun& operator=(const FrameCellRun&) = delete;
    ValueCell* get() const { return cells_; }

private:
    ValueCell* cells_ = nullptr;
    ValueCell* copies_ = nullptr;
};

// Scope guard: reserves a frame and releases it at the end of the scope, also when an error
// passes, so that anything a callee stored owned in the frame's cells is released.
class ScopedValueFrame {
public:
    ScopedValueFrame(uint32_t reserved, uint32_t used) { ReserveValueFrame(&frame_, reserved, used); }
    explicit ScopedValueFrame(uint32_t n) { ReserveValueFrameExact(&frame_, n); }
    ~ScopedValueFrame() { ReleaseValueFrame(&frame_); }
    ScopedValueFrame(const ScopedValueFrame&) = delete;
    ScopedValueFrame& operator=(const ScopedValueFrame&) = delete;
    ValueFrame* get() { return &frame_; }
    ValueCell* arg(uint32_t i) const { return frame_.arg(i); }

private:
    ValueFrame frame_;
};
