// A free that recursed into each nested container would overflow the stack on a value nested
// deeper than the stack holds (moves build such values without copying, so nothing checked
// their depth on the way). The containers being freed are kept on a list of our own instead,
// each with the place its walk has reached; the values are freed in the order a recursive free
// takes (each nested container whole, where it stands, before the cells after it), and each
// payload is left as a recursive free leaves it.
#include "container_free.h"

#include <cstring>

#include "pending_stack.h"
#include "runtime/heap.h"
#include "runtime/value.h"

namespace {

// One container being freed.
struct Frame {
    ArrayPayload* array;       // or null
    AssocArrayPayload* assoc;  // or null
    uint32_t next;             // array: the next cell
    AssocElement* element;     // associative array: the next element
    AssocElement* held;        // associative array: the element whose value is being freed
};

using Frames = PendingStack<Frame>;

bool IsOwnedContainer(const ValueCell* cell) {
    if (!(cell->tag & kFlagOwned)) return false;
    const uint32_t type = cell->tag & kTagTypeMask;
    return type == kTypeArray || type == kTypeAssocArray;
}

Frame FrameOf(ArrayPayload* array, AssocArrayPayload* assoc) {
    return Frame{array, assoc, 0, assoc ? assoc->first : nullptr, nullptr};
}

// Takes an owned container cell over as ClearValue would, answering its frame.
Frame TakeContainer(ValueCell* cell) {
    cell->tag &= ~kFlagOwned;
    const bool array = (cell->tag & kTagTypeMask) == kTypeArray;
    return FrameOf(array ? &cell->v.array : nullptr, array ? nullptr : &cell->v.assoc);
}

// The frame's next owned container, its other values freed on the way there; null when the
// frame's values are all freed.
ValueCell* NextContainer(Frame& f) {
    if (f.array) {
        ArrayPayload* p = f.array;
        while (p->cells && f.next < p->count) {
            ValueCell* cell = &p->cells[f.next++];
            if (IsOwnedContainer(cell)) return cell;
            ClearValue(cell);
        }
        return nullptr;
    }
    if (f.held) {
        FreeRuntimeBlock(f.held);
        f.held = nullptr;
    }
    while (AssocElement* e = f.element) {
        f.element = e->next;
        if (IsOwnedContainer(&e->value)) {
            f.held = e;
            return &e->value;
        }
        ClearValue(&e->value);
        FreeRuntimeBlock(e);
    }
    return nullptr;
}

// Frees the frame's own blocks once its values are freed.
void FinishFrame(const Frame& f) {
    if (ArrayPayload* p = f.array) {
        if (p->cells) FreeRuntimeBlock(p->cells);
        if (p->spec) FreeRuntimeBlock(p->spec);
        std::memset(p, 0, sizeof *p);
        return;
    }
    AssocArrayPayload* p = f.assoc;
    if (p->index) FreeRuntimeBlock(p->index);
    std::memset(p, 0, sizeof *p);
}

}  // namespace

void FreeContainerPayload(ArrayPayload* array, AssocArrayPayload* assoc) {
    Frames frames;
    frames.push(FrameOf(array, assoc));
    while (!frames.empty()) {
        Frame& f = frames.top();
        if (ValueCell* nested = NextContainer(f)) {
            // Without memory for another frame the nested container is freed the recursive way.
            if (!frames.push(TakeContainer(nested))) {
                nested->tag |= kFlagOwned;
                ClearValue(nested);
            }
            continue;
        }
        FinishFrame(f);
        frames.pop();
    }
}
