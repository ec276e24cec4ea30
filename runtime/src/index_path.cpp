// Index paths of references and argument lists of member references.
#include <cstring>

#include "pending_stack.h"
#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/engine_object.h"
#include "runtime/fault.h"
#include "runtime/heap.h"
#include "runtime/value.h"
#include "runtime/value_stack.h"

namespace {

size_t ListBytes(const uint32_t* list) { return 4 + static_cast<size_t>(*list) * sizeof(ValueCell); }

}  // namespace

uint32_t* IndexPathFirstList(IndexPath* path) { return &path->listCount + 1; }

uint32_t* IndexPathNextList(uint32_t* list) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(list) + ListBytes(list));
}

size_t IndexPathSize(const IndexPath* path) {
    auto* walk = const_cast<IndexPath*>(path);
    size_t size = 4;
    uint32_t* list = IndexPathFirstList(walk);
    for (uint32_t i = 0; i < path->listCount; ++i, list = IndexPathNextList(list)) size += ListBytes(list);
    return size;
}

IndexPath* CopyIndexPath(const IndexPath* path) {
    // A key may be a reference with a path of its own, to any depth (a parameter passed on as
    // the index of the next call's argument, call after call): the copy recurses into it, and
    // nesting deeper than the stack takes is the stack shortage before the guard page.
    CheckStackRoom(StackRoomFloor());
    const size_t size = IndexPathSize(path);
    auto* copy = static_cast<IndexPath*>(AllocRuntimeBlock(size));
    // Copy the structure first with every index cell nil, then the cells one by one, so that a
    // failure half-way leaves a path that releases cleanly.
    std::memcpy(copy, path, size);
    uint32_t* list = IndexPathFirstList(copy);
    for (uint32_t i = 0; i < copy->listCount; ++i, list = IndexPathNextList(list))
        for (uint32_t k = 0; k < *list; ++k) IndexListCells(list)[k].tag = kTagNil;
    try {
        uint32_t* from = IndexPathFirstList(const_cast<IndexPath*>(path));
        list = IndexPathFirstList(copy);
        for (uint32_t i = 0; i < copy->listCount; ++i, list = IndexPathNextList(list), from = IndexPathNextList(from))
            for (uint32_t k = 0; k < *list; ++k) CopyValue(&IndexListCells(list)[k], &IndexListCells(from)[k]);
    } catch (...) {
        ReleaseIndexPath(copy);
        throw;
    }
    return copy;
}

namespace {

// A path or an argument list still to free (the other is null).
struct PendingBlock {
    IndexPath* path;
    MemberArgList* args;
};
using PendingBlocks = PendingStack<PendingBlock>;

// Frees a cell of a path or an argument list; the path of a key that is a reference, and the
// arguments of one that is a member reference, wait in `pending` instead of being freed by a
// call per level (without memory for another entry the cell is freed the recursive way).
void ReleaseNestedCell(ValueCell* cell, PendingBlocks* pending) {
    if (cell->tag & kFlagOwned) {
        if (cell->type() == kTypeReference && cell->v.reference.path && pending->push({cell->v.reference.path, nullptr})) {
            cell->tag = kTagNil;
            return;
        }
        if (cell->type() == kTypeMemberRef && cell->v.member.args && pending->push({nullptr, cell->v.member.args})) {
            EngineObjectInterface* object = cell->v.member.object;
            cell->tag = kTagNil;
            object->Release();
            return;
        }
    }
    ClearValue(cell);
}

// A key may itself be a reference or a member reference with keys of its own, nested to any
// depth (a parameter passed on as the index of the next call's argument, call after call):
// the nested blocks are freed in a loop, so that the release of a value that the copy's stack
// check let through never runs out of stack.
void ReleaseNested(PendingBlock first) {
    PendingBlocks pending;
    for (PendingBlock block = first;;) {
        if (IndexPath* path = block.path) {
            uint32_t* list = IndexPathFirstList(path);
            for (uint32_t i = 0; i < path->listCount; ++i, list = IndexPathNextList(list))
                for (uint32_t k = 0; k < *list; ++k) ReleaseNestedCell(&IndexListCells(list)[k], &pending);
            FreeRuntimeBlock(path);
        } else if (MemberArgList* args = block.args) {
            for (uint32_t i = 0; i < args->count; ++i) ReleaseNestedCell(&args->cells[i], &pending);
            FreeRuntimeBlock(args);
        }
        if (pending.empty()) return;
        block = pending.top();
        pending.pop();
    }
}

}  // namespace

void ReleaseIndexPath(IndexPath* path) {
    if (path) ReleaseNested({path, nullptr});
}

MemberArgList* CopyMemberArgList(const MemberArgList* args) {
    CheckStackRoom(StackRoomFloor());  // nested keys: as CopyIndexPath
    const size_t size = 4 + static_cast<size_t>(args->count) * sizeof(ValueCell);
    auto* copy = static_cast<MemberArgList*>(AllocRuntimeBlock(size));
    copy->count = args->count;
    for (uint32_t i = 0; i < args->count; ++i) copy->cells[i].tag = kTagNil;
    try {
        for (uint32_t i = 0; i < args->count; ++i) CopyValue(&copy->cells[i], &args->cells[i]);
    } catch (...) {
        ReleaseMemberArgList(copy);
        throw;
    }
    return copy;
}

void ReleaseMemberArgList(MemberArgList* args) {
    if (args) ReleaseNested({nullptr, args});
}

void TakeReferenceKeys(ValueCell* reference) {
    IndexPath* path = reference->v.reference.path;
    if (!path) return;
    // The keys of a list are taken when the walk reaches an array or an associative array with
    // them, as the store and resolve walks take them; a walk that reaches anything else, or no
    // element, goes no further, and its follow fails there without running the later keys. The
    // code may let go of what the walk had reached, so the walk then starts again from the
    // target, along lists whose keys run no code any more.
    for (uint32_t taken = 0;;) {
        ValueCell* cell = reference->v.reference.target;
        uint32_t* list = IndexPathFirstList(path);
        uint32_t i = 0;
        for (; i < path->listCount; ++i, list = IndexPathNextList(list)) {
            const uint32_t type = cell->type();
            if (type != kTypeArray && type != kTypeAssocArray) return;
            if (i >= taken && KeysRunCode(*list, IndexListCells(list))) break;
            cell = type == kTypeArray ? ArrayElementByIndexList(&cell->v.array, *list, IndexListCells(list))
                                      : AssocElementByIndexList(&cell->v.assoc, *list, IndexListCells(list));
            if (!cell) return;
        }
        if (i == path->listCount) return;
        if (!(reference->tag & kFlagOwned)) {
            reference->v.reference.path = path = CopyIndexPath(path);
            reference->tag |= kFlagOwned;
            list = IndexPathFirstList(path);
            for (uint32_t j = 0; j < i; ++j) list = IndexPathNextList(list);
        }
        for (uint32_t k = 0; k < *list; ++k) {
            ValueCell* key = &IndexListCells(list)[k];
            if (!(key->tag & kValueRunsCode)) continue;
            ScopedValue value;
            CopyAndResolveIfNeeded(value.get(), key, kResolveAll);
            MakeValueOwned(value.get());
            ClearValue(key);
            MoveValue(key, value.get());
        }
        taken = i + 1;
    }
}
