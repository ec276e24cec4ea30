// Indexed element access of values: the generic get and put behind structure members, member
// references and collection items.
#include "runtime/indexed_access.h"

#include "handles/owners.h"
#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/engine_object.h"
#include "runtime/error.h"

namespace {

// Reads or writes an element of an array, associative array or object through one entry point,
// which picks the route from the call flags and the target's type. Objects get the call forwarded
// to their ITEM member, while arrays and associative arrays are walked here to an element cell
// that is then copied out or stored into.
bool IsObjectTarget(const ValueCell* c) {
    const uint32_t t = c->type();
    return t == kTypeObject || t == kTypeNamedObject || t == kTypeStructure;
}

// A reference without index path stands for its target.
ValueCell* Target(ValueCell* c) {
    while (c->type() == kTypeReference && !c->v.reference.path) c = c->v.reference.target;
    // A reference that does carry an index path is returned unresolved.
    return c;
}

}  // namespace

void ItemCall(EngineObjectInterface* object, uint32_t flags, ValueFrame* frame, ValueCell* result) {
    if (!object) RaiseError(kErrObjectNotSet);
    // The object may be held only by the member cell it was found in, which the ITEM member's
    // own code may clear.
    const ComPtr<IUnknown> held = ComPtr<IUnknown>::Share(object);
    object->CallMember(GetCollectionMemberId(object), L"ITEM", flags, frame, result);
}

// Lookup only: a missing key, or a step that lands on something other than an associative array,
// raises the undefined index error and inserts nothing.
ValueCell* AssocFindPath(ValueCell* container, uint32_t count, const ValueCell* keys) {
    const PlainKeys plain(count, keys);
    ValueCell* cell = container;
    for (uint32_t i = 0; i < count; ++i) {
        cell = Target(cell);
        if (cell->type() != kTypeAssocArray) RaiseError(kErrUndefinedIndex);
        AssocElement* e = AssocFindByKeyCopy(&cell->v.assoc, &plain.get()[i]);
        if (!e) RaiseError(kErrUndefinedIndex);
        cell = &e->value;
    }
    return cell;
}

// Creates what is missing on the way. With two keys on an untyped number, the number is replaced
// by an empty associative array, the first key is inserted, and its new cell becomes the array
// that receives the second. If a later step raises, the earlier insertions stay.
ValueCell* AssocInsertPath(ValueCell* container, uint32_t count, const ValueCell* keys) {
    const PlainKeys plain(count, keys);
    ValueCell* cell = container;
    for (uint32_t i = 0; i < count; ++i) {
        cell = Target(cell);
        if (cell->type() != kTypeAssocArray) {
            // A value that holds no collection becomes an empty associative array; a typed slot
            // keeps its type and refuses.
            if (cell->tag & kFlagTyped) RaiseError(kErrNotCollection);
            ClearValue(cell);
            InitAssocArrayValue(cell);
        }
        cell = AssocFindOrInsertByKeyCopy(&cell->v.assoc, &plain.get()[i]);
    }
    return cell;
}

ValueCell* ArrayElementOf(ValueCell* array, uint32_t count, const ValueCell* indexes) {
    ArrayPayload* a = &array->v.array;
    // Checked before the lookup, so a wrong number of indexes is reported differently from an
    // index without an element.
    if (count != ArrayDimensionCount(a)) RaiseError(kErrArgumentCount);
    ValueCell* e = ArrayElementByIndexList(a, count, indexes);
    if (!e) RaiseError(kErrUndefinedIndex);
    return e;
}

void StoreIntoElement(ValueCell* element, ValueCell* value, uint32_t flags) {
    ScopedValue copy;
    CopyResolvedValue(copy.get(), value, kResolveIndirect);
    // A payload still shared with the source is duplicated, so that the element does not depend on
    // the source's lifetime.
    if (!(copy.cell.tag & kFlagOwned) && IsSharedPointerPayload(copy.cell.tag)) DuplicateValuePayload(copy.get());
    copy.cell.link.storeKind = (flags & kCallPutRef) ? kStoreObjectReference : kStoreValue;
    if ((flags & kCallPutRef) && (element->tag & kFlagTyped)) {
        // By reference: no conversion to the declared type, but only an object slot takes it.
        if (element->link.spec->code != kTypeObject && element->link.spec->code != kTypeNamedObject &&
            element->link.spec->code != kTypeVariant)
            RaiseError(kErrCannotAssignReference);
        // Saved before the clear and put back after the move, so that the slot keeps its declared
        // type.
        const TypeSpec* spec = element->link.spec;
        ClearValue(element);
        MoveValue(element, copy.get());
        element->tag |= kFlagTyped;
        element->link.spec = spec;
        return;
    }
    AssignValue(element, copy.get());
}

void AccessIndexedElement(uint32_t flags, ValueFrame* frame, ValueCell* result, ValueCell* target) {
    ValueCell* t = Target(target);
    const uint32_t n = frame->count;
    const FrameCellRun run(frame, n);
    ValueCell* first = run.get();
    if (flags & (kCallMethod | kCallGet)) {
        if (n == 0) {
            CopyValue(result, t);
            return;
        }
        if (IsObjectTarget(t)) {
            ItemCall(t->v.object, flags, frame, result);
            return;
        }
        ValueCell* e;
        if (t->type() == kTypeArray) e = ArrayElementOf(t, n, first);
        else if (t->type() == kTypeAssocArray) e = AssocFindPath(t, n, first);
        else RaiseError(kErrNotCollection);
        CopyValue(result, e);
        return;
    }
    // Reached only without a method or get flag; a put needs at least the value, which is the last
    // argument.
    if (!(flags & (kCallPut | kCallPutRef)) || n == 0) RaiseError(kErrArgumentCount);
    ValueCell* value = frame->arg(n - 1);
    // A lone argument has no index, so it replaces the target itself, even when that holds an
    // object.
    if (n == 1) {
        StoreIntoElement(t, value, flags);
        return;
    }
    if (IsObjectTarget(t)) {
        ItemCall(t->v.object, flags, frame, result);
        return;
    }
    // With three arguments, the first two are indexes and the third is the value. Targets other
    // than arrays go to the inserting walk, which may turn them into associative arrays.
    ValueCell* e = t->type() == kTypeArray ? ArrayElementOf(t, n - 1, first) : AssocInsertPath(t, n - 1, first);
    StoreIntoElement(e, value, flags);
}
