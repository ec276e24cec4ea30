// Index paths of references and argument lists of member references.
#include <cstring>

#include "runtime/assoc.h"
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

void ReleaseIndexPath(IndexPath* path) {
    if (!path) return;
    uint32_t* list = IndexPathFirstList(path);
    for (uint32_t i = 0; i < path->listCount; ++i, list = IndexPathNextList(list))
        for (uint32_t k = 0; k < *list; ++k) ClearValue(&IndexListCells(list)[k]);
    FreeRuntimeBlock(path);
}

MemberArgList* CopyMemberArgList(const MemberArgList* args) {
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
    if (!args) return;
    for (uint32_t i = 0; i < args->count; ++i) ClearValue(&args->cells[i]);
    FreeRuntimeBlock(args);
}

void TakeReferenceKeys(ValueCell* reference) {
    IndexPath* path = reference->v.reference.path;
    if (!path) return;
    bool runs = false;
    uint32_t* list = IndexPathFirstList(path);
    for (uint32_t i = 0; i < path->listCount && !runs; ++i, list = IndexPathNextList(list))
        runs = KeysRunCode(*list, IndexListCells(list));
    if (!runs) return;
    if (!(reference->tag & kFlagOwned)) {
        reference->v.reference.path = path = CopyIndexPath(path);
        reference->tag |= kFlagOwned;
    }
    list = IndexPathFirstList(path);
    for (uint32_t i = 0; i < path->listCount; ++i, list = IndexPathNextList(list))
        for (uint32_t k = 0; k < *list; ++k) {
            ValueCell* key = &IndexListCells(list)[k];
            if (!KeysRunCode(1, key)) continue;
            ScopedValue value;
            CopyAndResolveIfNeeded(value.get(), key, kResolveAll);
            MakeValueOwned(value.get());
            ClearValue(key);
            MoveValue(key, value.get());
        }
}
