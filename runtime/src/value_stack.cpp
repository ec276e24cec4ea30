// The process-wide stack of cells.
#include "runtime/value_stack.h"

#include "runtime/engine_object.h"
#include "runtime/error.h"

// Named outside this file only by NVPRE.dll, which exports the stack itself as data.
ValueStack g_valueStack = {0, 0, nullptr};

namespace {

ValueStack& g_stack = g_valueStack;

void ClearCell(ValueCell* cell) {
    ClearValue(cell);
    cell->tag = kTagNil;
}

}  // namespace

ValueStack* TheValueStack() { return &g_stack; }

ValueCell* ValueFrame::arg(uint32_t i) const { return StackCell(base + i); }

uint32_t GrowValueStack(ValueStack* stack, uint32_t newTop) {
    const uint32_t blocksNeeded = (newTop + kValueStackBlockCells - 1) / kValueStackBlockCells;
    uint32_t blocksHeld = stack->capacity / kValueStackBlockCells;
    if (blocksNeeded > blocksHeld) {
        // The table grows first; on failure the stack keeps its blocks and top.
        stack->blocks = static_cast<ValueStackBlock**>(
            ReallocRuntimeBlock(stack->blocks, blocksNeeded * sizeof(ValueStackBlock*)));
        for (; blocksHeld < blocksNeeded; ++blocksHeld) {
            auto* block = static_cast<ValueStackBlock*>(AllocRuntimeBlock(sizeof(ValueStackBlock)));
            block->first = block->cells;
            for (ValueCell& cell : block->cells) {
                cell.tag = kTagNil;
                cell.link.spec = nullptr;
            }
            stack->blocks[blocksHeld] = block;
            stack->capacity += kValueStackBlockCells;
        }
    }
    const uint32_t oldTop = stack->top;
    stack->top = newTop;
    return oldTop;
}

uint32_t ReserveCells(ValueStack* stack, uint32_t n) {
    const uint32_t oldTop = stack->top;
    if (oldTop + n > stack->capacity) return GrowValueStack(stack, oldTop + n);
    stack->top = oldTop + n;
    return oldTop;
}

void ReserveValueFrame(ValueFrame* frame, uint32_t reserved, uint32_t used) {
    frame->base = ReserveCells(&g_stack, reserved);
    frame->reserved = static_cast<uint16_t>(reserved);
    frame->count = static_cast<uint16_t>(used);
    frame->spare = 0;
}

void ReserveValueFrameExact(ValueFrame* frame, uint32_t n) { ReserveValueFrame(frame, n, n); }

void ReleaseValueFrame(ValueFrame* frame) {
    if (frame->base < g_stack.top) PopValueStack(&g_stack, frame->base);
}

void ClearBlockCells(ValueStackBlock* block, uint32_t n) {
    for (uint32_t i = kValueStackBlockCells; i > kValueStackBlockCells - n; --i) ClearCell(&block->cells[i - 1]);
}

void PopValueStack(ValueStack* stack, uint32_t mark) {
    if (mark >= stack->top) return;
    const uint32_t markBlock = mark / kValueStackBlockCells;
    uint32_t topBlock = (stack->top - 1) / kValueStackBlockCells;
    if (topBlock > markBlock) {
        // The partly used top block, then each whole block above the mark's block.
        const uint32_t used = stack->top - topBlock * kValueStackBlockCells;
        for (uint32_t i = used; i > 0; --i) ClearCell(&stack->blocks[topBlock]->cells[i - 1]);
        stack->top = topBlock * kValueStackBlockCells;
        while (--topBlock > markBlock) {
            ClearBlockCells(stack->blocks[topBlock], kValueStackBlockCells);
            stack->top = topBlock * kValueStackBlockCells;
        }
    }
    while (stack->top > mark) {
        --stack->top;
        ClearCell(stack->cell(stack->top));
    }
}

void GrowCellArray(CellArray* pair, uint32_t n) {
    auto* cells = static_cast<ValueCell*>(
        ReallocRuntimeBlock(pair->cells, (static_cast<size_t>(pair->count) + n) * sizeof(ValueCell)));
    for (uint32_t i = 0; i < n; ++i) cells[pair->count + i].tag = kTagNil;
    pair->cells = cells;
}

void InitNilCell(ValueCell* cell) { cell->tag = kTagNil; }

FrameCellRun::FrameCellRun(const ValueFrame* frame, uint32_t n) {
    if (n == 0) return;
    if (frame->base % kValueStackBlockCells + n <= kValueStackBlockCells) {
        cells_ = frame->arg(0);
        return;
    }
    cells_ = copies_ = static_cast<ValueCell*>(AllocRuntimeBlock(size_t(n) * sizeof(ValueCell)));
    for (uint32_t i = 0; i < n; ++i) copies_[i] = *frame->arg(i);
}

int32_t GetCollectionMemberId(EngineObjectInterface* object) {
    const int32_t member = object->GetRoleMember(kRoleItem);
    if (member == -1) RaiseError(kErrNotCollection);
    return member;
}
