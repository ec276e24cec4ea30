// Declared types and arrays: TypeSpecs, payloads, element addresses and reshaping.
#include "runtime/array.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "classlib/exceptions.h"
#include "container_free.h"
#include "runtime/assoc.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/fault.h"
#include "runtime/name_hash.h"
#include "runtime/structure.h"
#include "stream_adapters.h"

namespace {

// The product of the dimension counts in 64 bits, refused (row 61) when the cells would not
// fit in memory.
uint32_t ElementCount(const TypeSpec* spec) {
    uint64_t n = 1;
    const DimensionPair* pairs = ArraySpecPairs(spec);
    for (uint32_t i = 0; i < spec->dimensionCount; ++i) {
        n *= pairs[i].count;
        if (n > kMaxArrayElements) RaiseError(kErrOutOfMemory);
    }
    return static_cast<uint32_t>(n);
}

ValueCell* NewNilCells(uint32_t count) {
    if (count == 0) return nullptr;
    auto* cells = static_cast<ValueCell*>(AllocRuntimeBlock(size_t(count) * sizeof(ValueCell)));
    std::memset(cells, 0, size_t(count) * sizeof(ValueCell));
    for (uint32_t i = 0; i < count; ++i) cells[i].tag = kTagNil;
    return cells;
}

TypeSpec* CopySpecToHeap(const TypeSpec* spec) {
    auto* copy = static_cast<TypeSpec*>(AllocRuntimeBlock(ArrayTypeSpecBytes(spec)));
    CopyArrayTypeSpec(copy, spec);
    return copy;
}

// Releases an element and makes it nil.
void ResetCell(ValueCell* cell) {
    ClearValue(cell);
    cell->tag = kTagNil;
    cell->link.spec = nullptr;
}

// Moves src into dst (dst holds nothing) and leaves src nil, so that no cell is left as a
// non-owning copy of a payload that now belongs elsewhere.
void MoveCell(ValueCell* dst, ValueCell* src) {
    const uint32_t typed = src->tag & kFlagTyped;
    const TypeSpec* link = src->link.spec;
    MoveValue(dst, src);
    if (typed) {
        dst->tag |= kFlagTyped;
        dst->link.spec = link;
    }
    src->tag = kTagNil;
    src->link.spec = nullptr;
}

}  // namespace

size_t ArrayTypeSpecBytes(const TypeSpec* spec) {
    return sizeof(TypeSpec) + sizeof(DimensionPair) * size_t(spec->dimensionCount) + (spec->pointer ? sizeof(TypeSpec) : 0);
}

TypeSpec* NewArrayTypeSpec(uint32_t dimensionCount, const DimensionPair* pairs, const TypeSpec* element) {
    const size_t bytes = sizeof(TypeSpec) + sizeof(DimensionPair) * size_t(dimensionCount) + (element ? sizeof(TypeSpec) : 0);
    auto* spec = static_cast<TypeSpec*>(AllocRuntimeBlock(bytes));
    std::memset(spec, 0, bytes);
    spec->code = kTypeArray;
    spec->dimensionCount = static_cast<uint16_t>(dimensionCount);
    if (dimensionCount) std::memcpy(ArraySpecPairs(spec), pairs, sizeof(DimensionPair) * size_t(dimensionCount));
    if (element) {
        auto* copy = reinterpret_cast<TypeSpec*>(ArraySpecPairs(spec) + dimensionCount);
        *copy = *element;
        spec->pointer = copy;
    }
    return spec;
}

void CopyTypeSpec(TypeSpec* dst, const TypeSpec* src) { *dst = *src; }

void CopyArrayTypeSpec(TypeSpec* dst, const TypeSpec* src) {
    const size_t pairsBytes = sizeof(DimensionPair) * size_t(src->dimensionCount);
    *dst = *src;
    std::memmove(ArraySpecPairs(dst), ArraySpecPairs(src), pairsBytes);
    if (src->pointer) {
        auto* element = reinterpret_cast<TypeSpec*>(ArraySpecPairs(dst) + src->dimensionCount);
        *element = *ArrayElementSpec(src);
        dst->pointer = element;
    }
}

int CompareTypeSpec(const TypeSpec* a, const TypeSpec* b) {
    if (a->code != b->code) return -1;
    switch (a->code) {
    case kTypeDecimal:
        return a->precision == b->precision && a->scale == b->scale ? 0 : -1;
    case kTypeString:
        return a->param16 == b->param16 && a->param32 == b->param32 ? 0 : -1;
    case kTypeBinary:
        return a->param32 == b->param32 ? 0 : -1;
    case kTypeArray: {
        if (a->dimensionCount != b->dimensionCount) return -1;
        const DimensionPair* pa = ArraySpecPairs(a);
        const DimensionPair* pb = ArraySpecPairs(b);
        for (uint32_t i = 0; i < a->dimensionCount; ++i)
            if (pa[i].count != pb[i].count || pa[i].lower != pb[i].lower) return -1;
        if (a->pointer == b->pointer) return 0;
        if (!b->pointer) return 1;
        if (!a->pointer || CompareTypeSpec(ArrayElementSpec(a), ArrayElementSpec(b)) != 0) return 2;
        return 0;
    }
    case kTypeAssocArray:
        if (b->param16 == 0) return 1;
        return a->param16 == b->param16 ? 0 : 2;
    case kTypeStructure:
    case kTypeTypedAssocArray:
        return StructureTypesEqual(a->pointer, b->pointer) ? 0 : -1;
    default:
        return 0;
    }
}

void CreateArrayPayload(ArrayPayload* payload, const TypeSpec* spec) {
    std::memset(payload, 0, sizeof *payload);
    if (!spec) return;
    const uint32_t count = ElementCount(spec);
    TypeSpec* copy = CopySpecToHeap(spec);
    try {
        payload->cells = NewNilCells(count);
    } catch (...) {
        FreeRuntimeBlock(copy);
        throw;
    }
    payload->spec = copy;
    payload->count = count;
}

// The containers nested in it are freed without a recursion per level.
void FreeArrayPayload(ArrayPayload* payload) { FreeContainerPayload(payload, nullptr); }

void CopyArrayPayload(ArrayPayload* dst, const ArrayPayload* src) {
    std::memset(dst, 0, sizeof *dst);
    if (!src->spec) return;
    CheckStackRoom(StackRoomFloor());  // nested containers: as AssocCopy
    ArrayPayload built{};
    built.spec = CopySpecToHeap(src->spec);
    try {
        built.cells = NewNilCells(src->count);
        built.count = src->count;
        const TypeSpec* element = ArrayElementSpec(built.spec);
        for (uint32_t i = 0; i < src->count; ++i) {
            CopyValue(&built.cells[i], &src->cells[i]);
            if (element && built.cells[i].type() != kTypeNil) {
                built.cells[i].tag |= kFlagTyped;
                built.cells[i].link.spec = element;
            }
        }
    } catch (...) {
        FreeArrayPayload(&built);
        throw;
    }
    *dst = built;
}

ValueCell* TypedElementAddress(ArrayPayload* payload, uint32_t offset) {
    ValueCell* cell = &payload->cells[offset];
    if (payload->spec && payload->spec->pointer) InitValueForTypeSpec(cell, ArrayElementSpec(payload->spec));
    return cell;
}

ValueCell* ArrayElementAt(ArrayPayload* payload, uint32_t offset) { return TypedElementAddress(payload, offset); }

ValueCell* ArrayElementAddress(ArrayPayload* payload, uint32_t indexCount, const int32_t* indices) {
    if (!payload->spec || indexCount != payload->spec->dimensionCount) return nullptr;
    const DimensionPair* pairs = ArraySpecPairs(payload->spec);
    uint32_t offset = 0;
    for (uint32_t k = 0; k < indexCount; ++k) {
        const int64_t i = int64_t(indices[k]) - pairs[k].lower;
        if (i < 0 || i >= int64_t(pairs[k].count)) return nullptr;
        offset = offset * pairs[k].count + static_cast<uint32_t>(i);
    }
    return TypedElementAddress(payload, offset);
}

void IndexListFromOffset(ValueCell* cell, const TypeSpec* spec, uint32_t offset) {
    const uint32_t d = spec->dimensionCount;
    const DimensionPair pair{d, 0};
    TypeSpec* listSpec = NewArrayTypeSpec(1, &pair, nullptr);
    ScopedValue built;
    try {
        InitArrayValue(built.get(), listSpec);
    } catch (...) {
        FreeRuntimeBlock(listSpec);
        throw;
    }
    FreeRuntimeBlock(listSpec);
    const DimensionPair* pairs = ArraySpecPairs(spec);
    for (uint32_t k = d; k-- > 0;) {
        ValueCell* index = &built.cell.v.array.cells[k];
        index->tag = kTagInt32;
        index->v.i32 = pairs[k].lower + static_cast<int32_t>(pairs[k].count ? offset % pairs[k].count : 0);
        if (pairs[k].count) offset /= pairs[k].count;
    }
    ClearValue(cell);
    MoveValue(cell, built.get());
    built.cell.tag = kTagNil;
}

// ---- Redim ------------------------------------------------------------------------------

namespace {

struct DimensionPlan {
    uint32_t oldCount, newCount;
    int32_t oldLower, newLower;
    uint32_t oldStart, newStart, length;  // the overlap: offsets in each shape and its length
    uint64_t oldStride, newStride;
};

// Calls visit(oldOffset, newOffset) for every kept element, in ascending old order. An
// odometer over the dimensions, the last one fastest, rather than a call per dimension: a shape
// of thousands of dimensions must not take a stack frame for each.
template <typename Visit>
void ForEachKept(const std::vector<DimensionPlan>& plan, Visit visit) {
    const size_t d = plan.size();
    for (const DimensionPlan& p : plan)
        if (p.length == 0) return;
    std::vector<uint32_t> at(d, 0);
    // The offsets of the element at the indexes of the dimensions before each one.
    std::vector<uint64_t> oldBase(d + 1, 0), newBase(d + 1, 0);
    for (size_t k = 0;;) {
        for (; k < d; ++k) {
            oldBase[k + 1] = oldBase[k] + (plan[k].oldStart + at[k]) * plan[k].oldStride;
            newBase[k + 1] = newBase[k] + (plan[k].newStart + at[k]) * plan[k].newStride;
        }
        visit(static_cast<uint32_t>(oldBase[d]), static_cast<uint32_t>(newBase[d]));
        while (k > 0 && ++at[k - 1] == plan[k - 1].length) at[--k] = 0;
        if (k == 0) return;
        --k;
    }
}

// The cell block resized to n cells (none for 0); the cells past the old count are nil.
ValueCell* ResizeCellBlock(ValueCell* cells, uint32_t oldCount, uint32_t n) {
    if (n == 0) {
        FreeRuntimeBlock(cells);
        return nullptr;
    }
    const size_t bytes = size_t(n) * sizeof(ValueCell);
    cells = static_cast<ValueCell*>(cells ? ReallocRuntimeBlock(cells, bytes) : AllocRuntimeBlock(bytes));
    for (uint32_t i = oldCount; i < n; ++i) {
        std::memset(&cells[i], 0, sizeof(ValueCell));
        cells[i].tag = kTagNil;
    }
    return cells;
}

}  // namespace

int RedimArrayPayload(ArrayPayload* payload, const TypeSpec* newSpec) {
    if (!payload->spec) {
        FreeArrayPayload(payload);
        CreateArrayPayload(payload, newSpec);
        return -1;
    }
    // Both shapes with the same number of dimensions: the shorter one is extended at the
    // front with dimensions of count 1 whose lower bounds come from the other shape.
    const TypeSpec* oldSpec = payload->spec;
    const uint32_t oldD = oldSpec->dimensionCount, newD = newSpec->dimensionCount;
    const uint32_t d = oldD > newD ? oldD : newD;
    std::vector<DimensionPair> oldPairs(d), newPairs(d);
    for (uint32_t k = 0; k < d; ++k) {
        const bool oldReal = k >= d - oldD, newReal = k >= d - newD;
        const DimensionPair* op = ArraySpecPairs(oldSpec);
        const DimensionPair* np = ArraySpecPairs(newSpec);
        oldPairs[k] = oldReal ? op[k - (d - oldD)] : DimensionPair{1, np[k - (d - newD)].lower};
        newPairs[k] = newReal ? np[k - (d - newD)] : DimensionPair{1, op[k - (d - oldD)].lower};
    }
    std::vector<DimensionPlan> plan(d > 0 ? d : 1);
    bool disjoint = false, identical = true, grow = true, shrink = true, placesKept = true;
    uint64_t oldStride = 1, newStride = 1;
    for (uint32_t k = d; k-- > 0;) {
        DimensionPlan& p = plan[k];
        p.oldCount = oldPairs[k].count;
        p.newCount = newPairs[k].count;
        p.oldLower = oldPairs[k].lower;
        p.newLower = newPairs[k].lower;
        p.oldStride = oldStride;
        p.newStride = newStride;
        const int64_t low = std::max<int64_t>(p.oldLower, p.newLower);
        const int64_t high = std::min<int64_t>(int64_t(p.oldLower) + p.oldCount, int64_t(p.newLower) + p.newCount);
        if (high <= low) {
            disjoint = true;
            p.length = 0;
        } else {
            p.length = static_cast<uint32_t>(high - low);
            p.oldStart = static_cast<uint32_t>(low - p.oldLower);
            p.newStart = static_cast<uint32_t>(low - p.newLower);
        }
        if (p.oldCount != p.newCount || p.oldLower != p.newLower) identical = false;
        if (p.length && (p.oldStart != p.newStart || p.oldStride != p.newStride)) placesKept = false;
        if (!(p.newLower <= p.oldLower && p.newCount >= p.oldCount && newStride >= oldStride)) grow = false;
        if (!(p.newLower >= p.oldLower && p.newCount <= p.oldCount && newStride <= oldStride)) shrink = false;
        oldStride *= p.oldCount;
        newStride *= p.newCount;
    }
    if (d == 0) {
        plan[0] = DimensionPlan{1, 1, 0, 0, 0, 0, 1, 1, 1};
    }
    const TypeSpec* element = ArrayElementSpec(oldSpec);
    int verdict = disjoint ? -1 : identical ? 3 : grow ? 2 : shrink ? 1 : 0;
    if (verdict == 3) return 3;

    // The new TypeSpec keeps the old element TypeSpec.
    TypeSpec* spec = NewArrayTypeSpec(newD, ArraySpecPairs(newSpec), element);
    uint32_t newCount;
    try {
        newCount = ElementCount(spec);
    } catch (...) {
        FreeRuntimeBlock(spec);
        throw;
    }
    const TypeSpec* newElement = ArrayElementSpec(spec);
    const uint32_t oldCount = payload->count;
    ValueCell* cells = payload->cells;
    // Growing or shrinking only the first dimension at its upper end (RESIZE A(N + 1) in a
    // loop) leaves every kept element at its offset: the block is resized and the cells past the
    // old or the new end are made or released, without a walk over the kept ones.
    const bool atTheEnd = (verdict == 2 || verdict == 1) && placesKept && newD == oldD;
    try {
        if (atTheEnd) {
            ValueCell* const before = cells;
            for (uint32_t i = newCount; i < oldCount; ++i) ResetCell(&cells[i]);
            cells = ResizeCellBlock(cells, oldCount, newCount);
            // The shapes have the same size: the pairs change in place, so that the typed
            // elements keep pointing at the element TypeSpec they have.
            std::memcpy(ArraySpecPairs(payload->spec), ArraySpecPairs(spec), sizeof(DimensionPair) * newD);
            FreeRuntimeBlock(spec);
            if (cells != before)
                for (uint32_t i = 0; i < oldCount && i < newCount; ++i) RepointInlineDecimal(&cells[i]);
            payload->count = newCount;
            payload->cells = cells;
            return verdict;
        }
        switch (verdict) {
        case -1: {
            ValueCell* fresh = NewNilCells(newCount);
            for (uint32_t i = 0; i < oldCount; ++i) ClearValue(&cells[i]);
            if (cells) FreeRuntimeBlock(cells);
            cells = fresh;
            break;
        }
        case 0: {
            ValueCell* fresh = NewNilCells(newCount);
            ForEachKept(plan, [&](uint32_t o, uint32_t n) { MoveCell(&fresh[n], &cells[o]); });
            for (uint32_t i = 0; i < oldCount; ++i) ClearValue(&cells[i]);
            if (cells) FreeRuntimeBlock(cells);
            cells = fresh;
            break;
        }
        case 1: {
            std::vector<bool> kept(oldCount);
            ForEachKept(plan, [&](uint32_t o, uint32_t) { kept[o] = true; });
            for (uint32_t i = 0; i < oldCount; ++i)
                if (!kept[i]) ResetCell(&cells[i]);
            ForEachKept(plan, [&](uint32_t o, uint32_t n) {
                if (o != n) MoveCell(&cells[n], &cells[o]);
            });
            cells = ResizeCellBlock(cells, oldCount, newCount);
            break;
        }
        case 2: {
            cells = ResizeCellBlock(cells, oldCount, newCount);
            std::vector<std::pair<uint32_t, uint32_t>> moves;
            std::vector<bool> kept(oldCount);
            ForEachKept(plan, [&](uint32_t o, uint32_t n) {
                moves.emplace_back(o, n);
                kept[o] = true;
            });
            for (uint32_t i = 0; i < oldCount; ++i)
                if (!kept[i]) ResetCell(&cells[i]);
            for (size_t m = moves.size(); m-- > 0;)
                if (moves[m].first != moves[m].second) MoveCell(&cells[moves[m].second], &cells[moves[m].first]);
            break;
        }
        }
    } catch (...) {
        FreeRuntimeBlock(spec);
        payload->cells = cells;
        throw;
    }
    // The block may have moved: inline decimals point into their own cells again; typed
    // cells follow the new TypeSpec's element TypeSpec.
    for (uint32_t i = 0; i < newCount; ++i) {
        RepointInlineDecimal(&cells[i]);
        if (cells[i].tag & kFlagTyped) cells[i].link.spec = newElement;
    }
    FreeRuntimeBlock(payload->spec);
    payload->spec = spec;
    payload->count = newCount;
    payload->cells = cells;
    return verdict;
}


void ReadArrayShape(ValueCell* cell, uint32_t dimensionCount, const DimensionPair* pairs) {
    TypeSpec* spec = NewArrayTypeSpec(dimensionCount, pairs, nullptr);
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    cell->tag = uint32_t(kTagArray) | kFlagOwned;
    try {
        CreateArrayPayload(&cell->v.array, spec);
    } catch (...) {
        FreeRuntimeBlock(spec);
        throw;
    }
    FreeRuntimeBlock(spec);
}
