// Element access through indices (arrays, associative arrays, objects), index paths of
// references, whole-array assignment into typed arrays, conversion to a declared type, and
// sorting.
#include <cstring>
#include <list>
#include <memory>
#include <vector>

#include "handles/owners.h"
#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/convert.h"
#include "runtime/engine_object.h"
#include "runtime/error.h"
#include "runtime/exact_values.h"
#include "runtime/value_stack.h"
#include "convert_adapters.h"

SortComparisonCaller g_sortComparisonCaller = nullptr;

namespace {

// Index cells converted to integer(4); more than 64 dimensions never index anything.
bool IndicesToInt32(uint32_t count, const ValueCell* indices, int32_t* out) {
    if (count > 64) return false;
    for (uint32_t i = 0; i < count; ++i) out[i] = ValueToInt32(&indices[i]);
    return true;
}

// Calls the object's collection member ("ITEM") with the indices (and a value for a put).
void CallItem(EngineObjectInterface* object, uint32_t count, const ValueCell* indices, const ValueCell* value,
              uint32_t flags, ValueCell* result) {
    const int32_t member = object->GetRoleMember(kRoleItem);
    if (member < 0) RaiseError(kErrNotCollection);
    const uint32_t n = count + (value ? 1 : 0);
    ScopedValueFrame frame(n, n);
    for (uint32_t i = 0; i < count; ++i) CopyValueShallow(frame.arg(i), &indices[i]);
    if (value) CopyValueShallow(frame.arg(count), value);
    ScopedValue ignored;
    object->CallMember(member, L"ITEM", flags, frame.get(), result ? result : ignored.get());
}

// Makes the container an associative array when it is not one (a typed slot of another
// type refuses with row 94).
AssocArrayPayload* AsAssoc(ValueCell* container) {
    if (container->type() == kTypeAssocArray) return &container->v.assoc;
    if (container->tag & kFlagTyped) RaiseError(kErrCannotConvert);
    ClearValue(container);
    InitAssocArrayValue(container);
    return &container->v.assoc;
}

// Finds or inserts an element for each key in turn, creating nested levels.
ValueCell* AssocPathInsert(ValueCell* container, uint32_t count, const ValueCell* keys) {
    const PlainKeys plain(count, keys);
    ValueCell* cell = container;
    for (uint32_t i = 0; i < count; ++i) cell = AssocFindOrInsertByKeyCopy(AsAssoc(cell), &plain.get()[i]);
    return cell;
}

// Stores an owned, resolved copy of value into cell (which is released first), taking the
// copy before releasing so that a value that lives in the cell survives (a(1) = a(1)).
void StoreResolvedCopy(ValueCell* cell, const ValueCell* value) {
    ScopedValue copy;
    CopyResolvedValue(copy.get(), value, kResolveIndirect);
    ClearValue(cell);
    cell->tag = kTagNil;
    MoveValue(cell, copy.get());
    copy.cell.tag = kTagNil;
}

// Moves a copy into an element of an array whose elements have the given TypeSpec (null:
// untyped): converted to that type, owned, and marked typed, so that the element is not
// taken for one never used (and reset) on its next access.
void StoreElementCopy(ValueCell* cell, ValueCell* copy, const TypeSpec* element) {
    if (element) {
        CoerceToTypeSpec(copy, element);
        MakeValueOwned(copy);
    }
    ClearValue(cell);
    MoveValue(cell, copy);
    copy->tag = kTagNil;
    if (element) {
        cell->tag |= kFlagTyped;
        cell->link.spec = element;
    }
}

// ---- Element lookup table ---------------------------------------------------------------

ValueCell* LookupObject(ValueCell* container, uint32_t count, ValueCell* indices, ValueCell* temporary) {
    CallItem(container->v.object, count, indices, nullptr, kCallValue, temporary);
    return temporary;
}
ValueCell* LookupArray(ValueCell* container, uint32_t count, ValueCell* indices, ValueCell*) {
    return ArrayElementByIndexList(&container->v.array, count, indices);
}
ValueCell* LookupAssoc(ValueCell* container, uint32_t count, ValueCell* indices, ValueCell*) {
    return AssocElementByIndexList(&container->v.assoc, count, indices);
}
ValueCell* LookupExpression(ValueCell* container, uint32_t count, ValueCell* indices, ValueCell* temporary) {
    ScopedValue result;
    CopyAndResolveValue(result.get(), container, kKindExpression);
    ClearValue(temporary);
    MoveValue(temporary, result.get());
    result.cell.tag = kTagNil;
    ScopedValue inner;
    ValueCell* found = g_elementLookup[temporary->type()](temporary, count, indices, inner.get());
    if (found == inner.get()) {
        ScopedValue held;
        MoveValue(held.get(), temporary);
        MoveValue(temporary, inner.get());
        inner.cell.tag = kTagNil;
        return temporary;
    }
    return found;
}
ValueCell* LookupNone(ValueCell*, uint32_t, ValueCell*, ValueCell*) { return nullptr; }
ValueCell* LookupRefused(ValueCell*, uint32_t, ValueCell*, ValueCell*) { RaiseError(kErrBadType); }

// ---- Element store tables ---------------------------------------------------------------

void StoreObjectDefault(ValueCell* target, ValueCell* value) {
    ScopedValueFrame frame(1, 1);
    CopyValueShallow(frame.arg(0), value);
    ScopedValue ignored;
    // The member's code may let go of the variable that holds the object: it is held while it runs.
    EngineObjectInterface* object = target->v.object;
    const ComPtr<IUnknown> holding = ComPtr<IUnknown>::Share(object);
    object->CallMember(0, nullptr, value->link.storeKind == kStoreObjectReference ? kCallPutRef : kCallPut, frame.get(),
                       ignored.get());
}

void IndexedStoreObject(ValueCell* container, uint32_t count, ValueCell* indices, ValueCell* value) {
    CallItem(container->v.object, count, indices, value,
             value->link.storeKind == kStoreObjectReference ? kCallPutRef : kCallPut, nullptr);
}
void IndexedStoreArray(ValueCell* container, uint32_t count, ValueCell* indices, ValueCell* value) {
    ValueCell* cell = ArrayElementByIndexList(&container->v.array, count, indices);
    if (!cell) RaiseError(kErrUndefinedIndex);
    AssignValue(cell, value);
}
void IndexedStoreExpression(ValueCell* container, uint32_t count, ValueCell* indices, ValueCell* value) {
    ScopedValue result;
    CopyAndResolveValue(result.get(), container, kKindExpression);
    g_indexedStore[result.cell.type()](result.get(), count, indices, value);
}
void IndexedStoreAssoc(ValueCell* container, uint32_t count, ValueCell* indices, ValueCell* value) {
    AssignValue(AssocPathInsert(container, count, indices), value);
}
void IndexedStoreRefused(ValueCell*, uint32_t, ValueCell*, ValueCell*) { RaiseError(kErrNotReference); }

void StoreThroughReference(ValueCell* target, ValueCell* value);
void StoreExpression(ValueCell* target, ValueCell* value) {
    ScopedValue result;
    CopyAndResolveValue(result.get(), target, kKindExpression);
    g_elementStore[result.cell.type()](result.get(), value);
}
void StoreMemberRef(ValueCell* target, ValueCell* value) {
    // The member is called as a property put with its stored arguments plus the value.
    const MemberRefPayload& m = target->v.member;
    const uint32_t n = (m.args ? m.args->count : 0) + 1;
    ScopedValueFrame frame(n, n);
    for (uint32_t i = 0; i + 1 < n; ++i) CopyValueShallow(frame.arg(i), &m.args->cells[i]);
    CopyValueShallow(frame.arg(n - 1), value);
    ScopedValue ignored;
    m.object->CallMember(m.memberId, nullptr,
                         value->link.storeKind == kStoreObjectReference ? kCallPutRef : kCallPut, frame.get(),
                         ignored.get());
}
void StoreRefused(ValueCell*, ValueCell*) { RaiseError(kErrNotReference); }

}  // namespace

const ElementLookupHandler g_elementLookup[kValueTypeCount] = {
    LookupRefused, LookupNone, LookupNone, LookupNone, LookupNone, LookupNone, LookupNone, LookupNone,    // 0-7
    LookupNone, LookupNone, LookupNone, LookupNone, LookupNone, LookupNone, LookupNone, LookupNone,       // 8-15
    LookupObject, LookupObject, LookupArray, LookupAssoc, LookupNone, LookupExpression, LookupRefused,    // 16-22
    LookupNone, LookupRefused, LookupRefused, LookupRefused, LookupRefused, LookupRefused, LookupRefused, // 23-29
    LookupRefused, LookupRefused,
};

const ElementStoreHandler g_elementStore[kValueTypeCount] = {
    StoreRefused, StoreRefused, StoreRefused, StoreRefused, StoreRefused, StoreRefused, StoreRefused, StoreRefused,
    StoreRefused, StoreRefused, StoreRefused, StoreRefused, StoreRefused, StoreRefused, StoreRefused, StoreRefused,
    StoreObjectDefault, StoreObjectDefault, StoreRefused, StoreRefused, StoreRefused, StoreExpression,
    StoreThroughReference, StoreRefused, StoreMemberRef, StoreRefused, StoreRefused, StoreRefused, StoreRefused,
    StoreRefused, StoreRefused, StoreRefused,
};

const IndexedStoreHandler g_indexedStore[kValueTypeCount] = {
    IndexedStoreRefused, IndexedStoreAssoc, IndexedStoreAssoc, IndexedStoreAssoc, IndexedStoreAssoc,
    IndexedStoreAssoc, IndexedStoreAssoc, IndexedStoreAssoc, IndexedStoreAssoc, IndexedStoreAssoc,
    IndexedStoreAssoc, IndexedStoreAssoc, IndexedStoreAssoc, IndexedStoreAssoc, IndexedStoreAssoc,
    IndexedStoreAssoc, IndexedStoreObject, IndexedStoreObject, IndexedStoreArray, IndexedStoreAssoc,
    IndexedStoreAssoc, IndexedStoreExpression, IndexedStoreRefused, IndexedStoreAssoc, IndexedStoreRefused,
    IndexedStoreAssoc, IndexedStoreAssoc, IndexedStoreAssoc, IndexedStoreAssoc, IndexedStoreAssoc,
    IndexedStoreAssoc, IndexedStoreAssoc,
};

namespace {

void StoreThroughReference(ValueCell* target, ValueCell* value) {
    IndexPath* path = target->v.reference.path;
    ValueCell* root = target->v.reference.target;
    if (!path) {
        ValueCell* cell = root;
        const bool objectStore = value->link.storeKind == kStoreObjectReference;
        if (!objectStore && (cell->tag & (uint32_t(kKindObject) | kKindIndirect | kKindExpression))) {
            g_elementStore[cell->type()](cell, value);
            return;
        }
        AssignValue(cell, value);
        return;
    }
    // Containers that the walk has to produce (an ITEM call's result, an evaluated expression
    // or member reference) live here until the store is over.
    std::list<ScopedValue> produced;
    // The keys of a list that get their values by running code, taken when the walk reaches an
    // array or an associative array with them (never for an object's ITEM, which gets the keys
    // as they are): the code may let go of what the walk had reached, so the walk then starts
    // again from the target, along the steps before it, whose keys run no code any more.
    std::vector<std::unique_ptr<PlainKeys>> plain;
    auto keysOf = [&](uint32_t k, uint32_t* list) {
        return k < plain.size() && plain[k] ? plain[k]->get() : IndexListCells(list);
    };
    auto step = [&](ValueCell* cell, uint32_t k, uint32_t* list) {
        // A reference on the way is followed to the cell it names, never resolved in place:
        // that would put a borrowed copy of its target into the container, and the store
        // would then change a payload that belongs to another cell.
        while (cell->type() == kTypeReference) cell = FollowIndexPath(cell, true);
        if (cell->tag & (uint32_t(kKindIndirect) | kKindExpression)) {
            ValueCell* result = produced.emplace_back().get();
            CopyAndResolveValue(result, cell, uint32_t(kKindIndirect) | kKindExpression);
            cell = result;
        }
        switch (cell->type()) {
        case kTypeArray:
            cell = ArrayElementByIndexList(&cell->v.array, *list, keysOf(k, list));
            if (!cell) RaiseError(kErrUndefinedIndex);
            break;
        case kTypeAssocArray:
            cell = AssocPathInsert(cell, *list, keysOf(k, list));
            break;
        case kTypeObject:
        case kTypeNamedObject: {
            // Objects are walked by their ITEM member: the next step goes into its result.
            ValueCell* item = produced.emplace_back().get();
            CallItem(cell->v.object, *list, IndexListCells(list), nullptr, kCallValue, item);
            cell = item;
            break;
        }
        default:
            RaiseError(kErrNotReference);
        }
        return cell;
    };
    ValueCell* cell = root;
    uint32_t* list = IndexPathFirstList(path);
    for (uint32_t k = 0;; ++k, list = IndexPathNextList(list)) {
        const bool last = k + 1 >= path->listCount;
        const uint32_t type = cell->type();
        const bool plainStep = type == kTypeArray || type == kTypeAssocArray ||
                               (last && g_indexedStore[type] == IndexedStoreAssoc);
        if (plainStep && produced.empty() && KeysRunCode(*list, IndexListCells(list))) {
            plain.resize(path->listCount);
            plain[k] = std::make_unique<PlainKeys>(*list, IndexListCells(list));
            cell = root;
            uint32_t* again = IndexPathFirstList(path);
            for (uint32_t j = 0; j < k; ++j, again = IndexPathNextList(again)) cell = step(cell, j, again);
        }
        if (last) break;
        cell = step(cell, k, list);
    }
    // The handlers only read the keys.
    g_indexedStore[cell->type()](cell, *list, const_cast<ValueCell*>(keysOf(path->listCount - 1, list)), value);
}

}  // namespace

ValueCell* ArrayElementByIndexList(ArrayPayload* payload, uint32_t count, const ValueCell* indices) {
    int32_t values[64];
    if (!IndicesToInt32(count, indices, values)) return nullptr;
    return ArrayElementAddress(payload, count, values);
}

ValueCell* AssocElementByIndexList(AssocArrayPayload* payload, uint32_t count, const ValueCell* indices) {
    const PlainKeys plain(count, indices);
    ValueCell* cell = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) {
            if (cell->type() != kTypeAssocArray) return nullptr;
            payload = &cell->v.assoc;
        }
        AssocElement* e = AssocFindByKeyCopy(payload, &plain.get()[i]);
        if (!e) return nullptr;
        cell = &e->value;
    }
    return cell;
}

void GetElementByIndices(const ValueCell* container, uint32_t count, const ValueCell* indices, ValueCell* out) {
    ScopedValue resolved;
    const ValueCell* c = container;
    if (container->tag & kResolveIndirect) {
        CopyAndResolveValue(resolved.get(), container, kResolveIndirect);
        c = resolved.get();
    }
    ValueCell* mutableC = const_cast<ValueCell*>(c);
    switch (c->type()) {
    case kTypeArray: {
        ValueCell* e = ArrayElementByIndexList(&mutableC->v.array, count, indices);
        if (!e) RaiseError(kErrUndefinedIndex);
        CopyValueShallow(out, e);
        return;
    }
    case kTypeAssocArray: {
        ValueCell* e = count ? AssocElementByIndexList(&mutableC->v.assoc, count, indices) : nullptr;
        if (!e) RaiseError(kErrUndefinedIndex);
        CopyValueShallow(out, e);
        return;
    }
    case kTypeObject:
    case kTypeNamedObject:
    case kTypeStructure:
        CallItem(c->v.object, count, indices, nullptr, kCallValue, out);
        return;
    default:
        RaiseError(kErrBadType);
    }
}

void SetElementByIndices(ValueCell* container, uint32_t count, const ValueCell* indices, const ValueCell* value) {
    while (container->type() == kTypeReference && !container->v.reference.path) container = container->v.reference.target;
    switch (container->type()) {
    case kTypeArray: {
        ArrayPayload* a = &container->v.array;
        ValueCell* e = ArrayElementByIndexList(a, count, indices);
        if (!e) RaiseError(kErrUndefinedIndex);
        ScopedValue copy;
        CopyResolvedValue(copy.get(), value, kResolveIndirect);
        StoreElementCopy(e, copy.get(), a->spec ? ArrayElementSpec(a->spec) : nullptr);
        return;
    }
    case kTypeObject:
    case kTypeNamedObject: {
        ScopedValue resolved;
        CopyValueShallow(resolved.get(), value);
        if (!TryResolveValue(resolved.get(), kResolveIndirect)) RaiseError(kErrUndefinedIndex);
        const uint32_t t = resolved.cell.type();
        CallItem(container->v.object, count, indices, resolved.get(),
                 t == kTypeObject || t == kTypeNamedObject ? kCallPutRef : kCallPut, nullptr);
        return;
    }
    case kTypeReference: {
        // The path with this index list added, stored through the element-store table.
        const size_t oldSize = IndexPathSize(container->v.reference.path);
        const size_t addSize = 4 + size_t(count) * sizeof(ValueCell);
        auto* path = static_cast<IndexPath*>(AllocRuntimeBlock(oldSize + addSize));
        IndexPath* old = CopyIndexPath(container->v.reference.path);
        std::memcpy(path, old, oldSize);
        FreeRuntimeBlock(old);
        auto* list = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(path) + oldSize);
        *list = count;
        for (uint32_t i = 0; i < count; ++i) CopyValue(&IndexListCells(list)[i], &indices[i]);
        ++path->listCount;
        ScopedValue reference;
        reference.cell.tag = uint32_t(kTagReference) | kFlagOwned;
        reference.cell.v.reference.target = container->v.reference.target;
        reference.cell.v.reference.path = path;
        ScopedValue copy;
        CopyValueShallow(copy.get(), value);
        g_elementStore[kTypeReference](reference.get(), copy.get());
        return;
    }
    default:
        StoreResolvedCopy(AssocPathInsert(container, count, indices), value);
    }
}

ValueCell* FollowIndexPath(ValueCell* reference, bool create) {
    ValueCell* cell = reference->v.reference.target;
    IndexPath* path = reference->v.reference.path;
    if (!path) return cell;
    uint32_t* list = IndexPathFirstList(path);
    for (uint32_t k = 0; k < path->listCount; ++k, list = IndexPathNextList(list)) {
        if (cell->type() == kTypeArray) {
            cell = ArrayElementByIndexList(&cell->v.array, *list, IndexListCells(list));
        } else if (create) {
            cell = AssocPathInsert(cell, *list, IndexListCells(list));
        } else if (cell->type() == kTypeAssocArray) {
            cell = AssocElementByIndexList(&cell->v.assoc, *list, IndexListCells(list));
        } else {
            cell = nullptr;
        }
        if (!cell) RaiseError(kErrUndefinedIndex);
    }
    return cell;
}

namespace {

// Removes the element that one index list names in an array (set nil) or associative array.
void EraseStep(ValueCell* container, uint32_t count, ValueCell* indices) {
    if (container->type() == kTypeArray) {
        ValueCell* e = ArrayElementByIndexList(&container->v.array, count, indices);
        if (!e) RaiseError(kErrUndefinedIndex);
        ClearValue(e);
        e->tag = kTagNil;
        return;
    }
    if (container->type() != kTypeAssocArray) RaiseError(kErrBadType);
    AssocArrayPayload* payload = &container->v.assoc;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        AssocElement* e = AssocFindByKeyCopy(payload, &indices[i]);
        if (!e) RaiseError(kErrUndefinedIndex);
        if (e->value.type() != kTypeAssocArray) RaiseError(kErrUndefinedIndex);
        payload = &e->value.v.assoc;
    }
    if (count == 0 || !AssocRemoveByResolvedKey(payload, &indices[count - 1])) RaiseError(kErrUndefinedIndex);
}

}  // namespace

void EraseElement(ValueCell* reference) {
    if (reference->type() != kTypeReference) RaiseError(kErrNotReference);
    ValueCell* target = reference->v.reference.target;
    IndexPath* path = reference->v.reference.path;
    if (!path) {
        if (target->tag & kFlagTyped) {
            const TypeSpec* spec = target->link.spec;
            ClearValue(target);
            target->tag = kTagNil;
            InitValueForTypeSpec(target, spec);
        } else {
            ClearValue(target);
            target->tag = kTagNil;
        }
        return;
    }
    uint32_t* list = IndexPathFirstList(path);
    ValueCell* cell = target;
    for (uint32_t k = 0; k + 1 < path->listCount; ++k, list = IndexPathNextList(list)) {
        if (cell->type() == kTypeArray) cell = ArrayElementByIndexList(&cell->v.array, *list, IndexListCells(list));
        else if (cell->type() == kTypeAssocArray) cell = AssocElementByIndexList(&cell->v.assoc, *list, IndexListCells(list));
        else RaiseError(kErrBadType);
        if (!cell) RaiseError(kErrUndefinedIndex);
    }
    EraseStep(cell, *list, IndexListCells(list));
}

// ---- Whole-array assignment ---------------------------------------------------------------

void AssignArrayToTyped(ValueCell* dst, ValueCell* src) {
    ArrayPayload* d = &dst->v.array;
    const ArrayPayload* s = &src->v.array;
    if (!d->spec || !s->spec || d->spec->dimensionCount != s->spec->dimensionCount) RaiseError(75);
    const DimensionPair* dp = ArraySpecPairs(d->spec);
    const DimensionPair* sp = ArraySpecPairs(s->spec);
    for (uint32_t i = 0; i < d->spec->dimensionCount; ++i)
        if (dp[i].count != sp[i].count || dp[i].lower != sp[i].lower) RaiseError(75);
    const TypeSpec* element = ArrayElementSpec(d->spec);
    const bool convert = element && (!s->spec->pointer || CompareTypeSpec(ArrayElementSpec(s->spec), element) != 0);
    // Convert into copies first, so that a failing element leaves the slot as it was.
    std::vector<ValueCell> copies(d->count);
    size_t made = 0;
    try {
        for (; made < d->count; ++made) {
            ValueCell* c = &copies[made];
            c->tag = kTagNil;
            c->link.spec = nullptr;
            if (s->cells[made].type() == kTypeNil) continue;
            CopyValue(c, &s->cells[made]);
            if (element) {
                if (convert) CoerceToTypeSpec(c, element);
                MakeValueOwned(c);
                c->tag |= kFlagTyped;
                c->link.spec = element;
            }
        }
    } catch (...) {
        for (size_t i = 0; i <= made && i < copies.size(); ++i) ClearValue(&copies[i]);
        throw;
    }
    // The copies move into the slot as plain bytes: an inline decimal must point at the
    // element's own bytes, not at the copy's, which goes with the vector.
    for (uint32_t i = 0; i < d->count; ++i) {
        ClearValue(&d->cells[i]);
        d->cells[i] = copies[i];
        RepointInlineDecimal(&d->cells[i]);
    }
}

namespace {

void FillFromAssoc(ArrayPayload* d, const AssocArrayPayload* a, uint32_t dimension, uint32_t base) {
    const DimensionPair* pairs = ArraySpecPairs(d->spec);
    const uint32_t dims = d->spec->dimensionCount;
    uint64_t stride = 1;
    for (uint32_t k = dimension + 1; k < dims; ++k) stride *= pairs[k].count;
    const TypeSpec* element = ArrayElementSpec(d->spec);
    for (const AssocElement* e = a->first; e; e = e->next) {
        const int64_t i = int64_t(e->key) - pairs[dimension].lower;
        if (e->hasTextKey() || i < 0 || i >= int64_t(pairs[dimension].count)) RaiseError(kErrUndefinedIndex);
        const uint32_t offset = base + static_cast<uint32_t>(i * stride);
        if (dimension + 1 < dims) {
            if (e->value.type() != kTypeAssocArray) RaiseError(75);
            FillFromAssoc(d, &e->value.v.assoc, dimension + 1, offset);
            continue;
        }
        ScopedValue copy;
        CopyValue(copy.get(), &e->value);
        StoreElementCopy(&d->cells[offset], copy.get(), element);
    }
}

}  // namespace

void AssignAssocToTyped(ValueCell* dst, ValueCell* src) {
    ArrayPayload* d = &dst->v.array;
    if (!d->spec) RaiseError(75);
    for (uint32_t i = 0; i < d->count; ++i) {
        ClearValue(&d->cells[i]);
        d->cells[i].tag = kTagNil;
    }
    if (d->spec->dimensionCount == 0) return;
    FillFromAssoc(d, &src->v.assoc, 0, 0);
}

namespace {
void ArrayLevelToAssoc(AssocArrayPayload* assoc, const ArrayPayload* array, uint32_t dimension, uint32_t base) {
    const DimensionPair* pairs = ArraySpecPairs(array->spec);
    const uint32_t dims = array->spec->dimensionCount;
    uint64_t stride = 1;
    for (uint32_t k = dimension + 1; k < dims; ++k) stride *= pairs[k].count;
    for (uint32_t i = 0; i < pairs[dimension].count; ++i) {
        ValueCell* slot = AssocFindOrInsertIntKey(assoc, pairs[dimension].lower + static_cast<int32_t>(i));
        const uint32_t offset = base + static_cast<uint32_t>(i * stride);
        if (dimension + 1 < dims) {
            ClearValue(slot);
            InitAssocArrayValue(slot);
            ArrayLevelToAssoc(&slot->v.assoc, array, dimension + 1, offset);
        } else {
            ScopedValue copy;
            CopyValue(copy.get(), &array->cells[offset]);
            ClearValue(slot);
            MoveValue(slot, copy.get());
            copy.cell.tag = kTagNil;
        }
    }
}
}  // namespace

void ArrayToAssoc(AssocArrayPayload* assoc, const ArrayPayload* array) {
    if (!array->spec || array->spec->dimensionCount == 0) return;
    ArrayLevelToAssoc(assoc, array, 0, 0);
}

// ---- Sorting ------------------------------------------------------------------------------

namespace {

// Exchanges two values with everything they carry: a typed element stays typed (a move would
// drop the mark, and the next access would reset the element to its initial value).
void SwapCells(ValueCell* a, ValueCell* b) {
    const ValueCell held = *a;
    *a = *b;
    *b = held;
    RepointInlineDecimal(a);
    RepointInlineDecimal(b);
}

// How many cells a sortable value holds, 0 for a value that cannot be sorted (any other type, an
// array without exactly one dimension).
uint32_t SortableCount(const ValueCell* value, uint32_t type) {
    if (value->type() != type) return 0;
    if (type == kTypeArray) {
        const ArrayPayload* a = &value->v.array;
        return a->spec && a->spec->dimensionCount == 1 ? a->count : 0;
    }
    return value->v.assoc.count;
}

ValueCell* SortSlot(ValueCell* value, uint32_t type, uint32_t i) {
    return type == kTypeArray ? &value->v.array.cells[i] : &value->v.assoc.index[i]->value;
}

}  // namespace

void SortArrayValue(ValueCell* value, ValueCell* comparison, bool descending, const SortedValueLocator* locator) {
    const uint32_t type = value->type();
    uint32_t n;
    if (type == kTypeArray) {
        ArrayPayload* a = &value->v.array;
        if (!a->spec || a->spec->dimensionCount != 1) RaiseError(70);
        n = a->count;
    } else if (type == kTypeAssocArray) {
        AssocArrayPayload* a = &value->v.assoc;
        AssocRenumber(a, (RuntimeOptionWord() & 0x100) ? 1 : 0);
        n = a->count;
    } else {
        RaiseError(kErrBadValue);
    }
    if (!g_sortComparisonCaller) RaiseError(kErrCannotRun);
    uint32_t gap = n;
    bool swapped;
    do {
        gap = gap * 10 / 13;
        if (gap == 0) gap = 1;
        if (gap == 9 || gap == 10) gap = 11;
        swapped = false;
        for (uint32_t i = 0; i + gap < n; ++i) {
            ScopedValue left, right;
            CopyValue(left.get(), SortSlot(value, type, i));
            CopyValue(right.get(), SortSlot(value, type, i + gap));
            const int32_t order = g_sortComparisonCaller(comparison, left.get(), right.get());
            // The comparison runs macro code, which may resize, refill or replace the array: its
            // cells are found again after every call, and an array that no longer holds its n
            // elements ends the sort.
            if (locator) value = locator->locate(locator->context);
            if (SortableCount(value, type) != n) RaiseError(kErrBadValue);
            if ((!descending && order > 0) || (descending && order < 0)) {
                SwapCells(SortSlot(value, type, i), SortSlot(value, type, i + gap));
                swapped = true;
            }
        }
    } while (swapped || gap != 1);
}
