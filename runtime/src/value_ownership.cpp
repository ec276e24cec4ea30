// Who frees what: the per-type release and duplicate tables, and the copy, move and assign
// operations built on them.
#include <cstring>

#include "handles/owners.h"
#include "runtime/engine_object.h"
#include "runtime/error.h"
#include "runtime/hooks.h"
#include "runtime/value.h"
#include "runtime/value_stack.h"

namespace {

using ReleaseHandler = void (*)(ValueCell*);
// Duplicates a shared payload in place; answers whether the cell now owns it.
using DuplicateHandler = bool (*)(ValueCell*);

void ReleaseNothing(ValueCell*) {}
void ReleaseDecimal(ValueCell* c) { FreeRuntimeBlock(c->v.decimal.bytes); }
void ReleaseString(ValueCell* c) { FreeCountedText(c->v.text); }
void ReleaseBinary(ValueCell* c) { FreeRuntimeBlock(c->v.binary.bytes); }
void ReleaseObject(ValueCell* c) { c->v.object->Release(); }
void ReleaseUnknown(ValueCell* c) {
    if (c->v.unknown) c->v.unknown->Release();
}
void ReleaseArray(ValueCell* c) { g_runtimeHooks.freeArrayPayload(&c->v.array); }
void ReleaseAssoc(ValueCell* c) { g_runtimeHooks.assocClear(&c->v.assoc); }
void ReleaseStructure(ValueCell* c) { c->v.structure->Release(); }
void ReleaseReference(ValueCell* c) { ReleaseIndexPath(c->v.reference.path); }
void ReleaseMemberRef(ValueCell* c) {
    c->v.member.object->Release();
    ReleaseMemberArgList(c->v.member.args);
}

bool DuplicateUnsupported(ValueCell*) { RaiseError(kErrBadType); }

bool DuplicateDecimal(ValueCell* c) {
    if (c->tag & kFlagInlineDecimal) {
        // An inline decimal lives in the cell itself: point it at this cell's bytes.
        c->v.decimal.bytes = c->v.decimal.inlineBytes;
        return false;
    }
    const uint32_t size = DecimalByteSize(c->v.decimal.bytes);
    auto* copy = static_cast<uint8_t*>(AllocRuntimeBlock(size));
    std::memcpy(copy, c->v.decimal.bytes, size);
    c->v.decimal.bytes = copy;
    return true;
}

bool DuplicateString(ValueCell* c) {
    c->v.text = DuplicateCountedText(c->v.text);
    return true;
}

bool DuplicateBinary(ValueCell* c) {
    if (c->v.binary.bytes) {
        auto* copy = static_cast<uint8_t*>(AllocRuntimeBlock(c->v.binary.length));
        if (c->v.binary.length) std::memcpy(copy, c->v.binary.bytes, c->v.binary.length);
        c->v.binary.bytes = copy;
    }
    return true;
}

bool DuplicateObject(ValueCell* c) {
    c->v.object->AddRef();
    return true;
}

bool DuplicateUnknown(ValueCell* c) {
    if (c->v.unknown) c->v.unknown->AddRef();
    return true;
}

// A named object makes its own copy through its duplicator member.
bool DuplicateNamedObject(ValueCell* c) {
    EngineObjectInterface* object = c->v.object;
    const int32_t member = object->GetRoleMember(kRoleDuplicator);
    if (member == -1) RaiseError(kErrNotNamedObject);
    // The duplicator's code may let go of the variable the object was read from: the object is
    // held while it runs.
    const ComPtr<IUnknown> holding = ComPtr<IUnknown>::Share(object);
    ScopedValue result;
    {
        ScopedValueFrame frame(0);
        object->CallMember(member, L"DUPLICATOR", kCallValue, frame.get(), result.get());
    }
    const uint32_t keep = c->tag & kFlagStorageMask;
    const bool named = result.cell.type() == kTypeNamedObject;
    const uint32_t tag = result.cell.tag;
    std::memcpy(&c->v, &result.cell.v, sizeof c->v);
    result.cell.tag = kTagNil;  // handed over
    c->tag = named ? ((tag & ~kFlagStorageMask) | keep) : tag;
    return (c->tag & kFlagOwned) != 0;
}

bool DuplicateArray(ValueCell* c) {
    ArrayPayload source = c->v.array;
    g_runtimeHooks.copyArrayPayload(&c->v.array, &source);
    return true;
}

bool DuplicateAssoc(ValueCell* c) {
    AssocArrayPayload source = c->v.assoc;
    g_runtimeHooks.assocCopy(&c->v.assoc, &source);
    return true;
}

bool DuplicateStructure(ValueCell* c) {
    c->v.structure = g_runtimeHooks.duplicateStructure(c->v.structure);
    return true;
}

bool DuplicateReference(ValueCell* c) {
    if (c->v.reference.path) c->v.reference.path = CopyIndexPath(c->v.reference.path);
    return true;
}

bool DuplicateMemberRef(ValueCell* c) {
    MemberArgList* args = c->v.member.args ? CopyMemberArgList(c->v.member.args) : nullptr;
    c->v.member.object->AddRef();
    c->v.member.args = args;
    return true;
}

struct OwnershipOps {
    ReleaseHandler release;
    DuplicateHandler duplicate;
};

constexpr OwnershipOps kNoPayload{ReleaseNothing, DuplicateUnsupported};

constexpr OwnershipOps kOwnership[kValueTypeCount] = {
    kNoPayload,                              // 0 void
    kNoPayload,                              // 1 nil
    kNoPayload,                              // 2 boolean
    kNoPayload,                              // 3 integer(1)
    kNoPayload,                              // 4 integer(2)
    kNoPayload,                              // 5 integer(4)
    kNoPayload,                              // 6 real(4)
    kNoPayload,                              // 7 real(8)
    kNoPayload,                              // 8 currency
    {ReleaseDecimal, DuplicateDecimal},      // 9 decimal
    kNoPayload,                              // 10 date
    kNoPayload,                              // 11 time
    kNoPayload,                              // 12 datetime
    kNoPayload,                              // 13 interval
    {ReleaseString, DuplicateString},        // 14 string
    {ReleaseBinary, DuplicateBinary},        // 15 binary
    {ReleaseObject, DuplicateObject},        // 16 object
    {ReleaseObject, DuplicateNamedObject},   // 17 namedobject
    {ReleaseArray, DuplicateArray},          // 18 array
    {ReleaseAssoc, DuplicateAssoc},          // 19 associative array
    {ReleaseStructure, DuplicateStructure},  // 20 structure
    kNoPayload,                              // 21 expression
    {ReleaseReference, DuplicateReference},  // 22 reference
    {ReleaseUnknown, DuplicateUnknown},      // 23 iunknown
    {ReleaseMemberRef, DuplicateMemberRef},  // 24 member reference
    kNoPayload, kNoPayload, kNoPayload, kNoPayload, kNoPayload, kNoPayload, kNoPayload,
};

bool SamePayload(const ValueCell* a, const ValueCell* b) {
    return a->type() == b->type() && std::memcmp(&a->v, &b->v, sizeof a->v) == 0;
}

}  // namespace

void CopyValueShallow(ValueCell* dst, const ValueCell* src) {
    if (dst != src) std::memcpy(&dst->v, &src->v, sizeof dst->v);
    dst->tag = src->tag & kShallowCopyMask;
}

void DuplicateValuePayload(ValueCell* cell) {
    if (kOwnership[cell->tag & kTagTypeMask].duplicate(cell)) cell->tag |= kFlagOwned;
}

void CopyValue(ValueCell* dst, const ValueCell* src) {
    CopyValueShallow(dst, src);
    if (IsSharedPointerPayload(dst->tag)) DuplicateValuePayload(dst);
}

void CopyAndResolveValue(ValueCell* dst, const ValueCell* src, uint32_t mask) {
    CopyValueShallow(dst, src);
    ResolveValue(dst, mask);
}

void CopyAndResolveIfNeeded(ValueCell* dst, const ValueCell* src, uint32_t mask) {
    CopyValueShallow(dst, src);
    if (dst->tag & mask) ResolveValue(dst, mask);
}

void CopyResolvedValue(ValueCell* dst, const ValueCell* src, uint32_t mask) {
    CopyAndResolveIfNeeded(dst, src, mask);
    if (IsSharedPointerPayload(dst->tag)) DuplicateValuePayload(dst);
}

void MoveValue(ValueCell* dst, ValueCell* src) {
    if (dst == src) return;
    std::memcpy(&dst->v, &src->v, sizeof dst->v);
    dst->tag = src->tag & kMoveMask;
    src->tag &= ~kFlagOwned;
    if (dst->tag == kTagDecimalInline) dst->v.decimal.bytes = dst->v.decimal.inlineBytes;
}

void TransferValue(ValueCell* dst, ValueCell* src) {
    if (dst == src) {
        MakeValueOwned(dst);
        return;
    }
    std::memcpy(&dst->v, &src->v, sizeof dst->v);
    dst->tag = src->tag & kMoveMask;
    src->tag &= ~kFlagOwned;
    if (IsSharedPointerPayload(dst->tag)) DuplicateValuePayload(dst);
}

void MakeValueOwned(ValueCell* cell) {
    if (IsSharedPointerPayload(cell->tag)) DuplicateValuePayload(cell);
}

void ClearValue(ValueCell* cell) {
    if (!(cell->tag & kFlagOwned)) return;
    cell->tag &= ~kFlagOwned;
    kOwnership[cell->tag & kTagTypeMask].release(cell);
}

void ReleaseValuePayload(ValueCell* cell) {
    cell->tag &= ~kFlagOwned;
    kOwnership[cell->tag & kTagTypeMask].release(cell);
}

namespace {

void AssignUntyped(ValueCell* dst, ValueCell* src) {
    if (dst == src) return;
    const bool oldOwned = (dst->tag & kFlagOwned) != 0;
    if (oldOwned && !(src->tag & kFlagOwned) && SamePayload(dst, src)) {
        // x = x through a borrowed copy of x's own payload: x keeps what it owns.
        return;
    }
    // Take the source first: it may borrow the old payload or something inside it.
    ValueCell old = *dst;
    MoveValue(dst, src);
    if (oldOwned) {
        if (!(dst->tag & kFlagOwned) && IsSharedPointerPayload(dst->tag)) {
            try {
                DuplicateValuePayload(dst);
            } catch (...) {
                *dst = old;  // nothing was handed over: the source still holds its value
                throw;
            }
        }
        ReleaseValuePayload(&old);
    }
}

}  // namespace

void AssignValue(ValueCell* dst, ValueCell* src) {
    if (!(dst->tag & kFlagTyped)) {
        AssignUntyped(dst, src);
        return;
    }
    const TypeSpec* spec = dst->link.spec;
    if (!(src->tag & kFlagTyped) && src->link.storeKind == kStoreObjectReference && spec->code != kTypeObject)
        RaiseError(kErrCannotAssignReference);
    if (spec->code == kTypeArray) {
        const uint8_t type = src->type();
        if (type != kTypeArray && type != kTypeAssocArray) RaiseError(kErrCannotConvert);
        g_runtimeHooks.assignTypedArray(dst, src);
        return;
    }
    ScopedValue converted;
    CopyValueShallow(converted.get(), src);
    g_runtimeHooks.coerceToTypeSpec(converted.get(), spec);
    MakeValueOwned(converted.get());
    if (dst->tag & kFlagOwned) ReleaseValuePayload(dst);
    MoveValue(dst, converted.get());
    dst->tag |= kFlagTyped;
    dst->link.spec = spec;
}
