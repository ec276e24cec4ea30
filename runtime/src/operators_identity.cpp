// Object identity (IS) and membership (IN).
#include "operator_adapters.h"
#include "handles/owners.h"
#include "runtime/com_values.h"
#include "runtime/convert.h"
#include "runtime/engine_object.h"
#include "runtime/error.h"
#include "runtime/operators.h"
#include "runtime/value_stack.h"

namespace {
// Tested against the tag's kind bits, so one mask covers all three kinds whose payload is read as
// an interface pointer.
constexpr uint32_t kObjectKinds = kKindObject | kKindNamed | kKindUnknown;
bool IsObjectValue(const ValueCell* c) { return (c->tag & kObjectKinds) != 0; }
}  // namespace

int32_t SameObject(const ValueCell* l, const ValueCell* r) {
    if (!IsObjectValue(l) || !IsObjectValue(r)) return 0;
    IUnknown* a = l->v.unknown;
    IUnknown* b = r->v.unknown;
    // Two object values that both hold null count as the same object; null against a set object is
    // answered with 0 below, before any call through the pointer.
    if (a == b) return 1;
    if (!a || !b) return 0;
    InterfaceHolder ua, ub;
    // One COM object may hand out different pointers for different interfaces; only its IUnknown
    // pointer is sure to be the same each time. A failed query raises an error and is not taken as
    // "different".
    HRESULT hr = a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua.pointer));
    if (FAILED(hr)) RaiseHResult(hr);
    hr = b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub.pointer));
    if (FAILED(hr)) RaiseHResult(hr);
    return ua.pointer == ub.pointer ? 1 : 0;
}

int32_t IsSameObject(ValueCell* l, ValueCell* r) {
    // Only kResolveIndirect is used: kResolveAll would go on to the object's default value, and
    // there would be no identity left to compare.
    ResolveValueIfNeeded(l, kResolveIndirect);
    ResolveValueIfNeeded(r, kResolveIndirect);
    return SameObject(l, r);
}
int32_t IsSameObjectResolved(ValueCell* l, ValueCell* r) {
    ResolveValueIfNeeded(l, kResolveIndirect);
    ResolveValueIfNeeded(r, kResolveIndirect);
    return SameObject(l, r);
}
// The right cell is used as it stands. If it is no object value by then, the answer is simply 0.
int32_t IsSameObjectLeftResolved(ValueCell* l, ValueCell* r) {
    ResolveValueIfNeeded(l, kResolveIndirect);
    return SameObject(l, r);
}
int32_t IsSameObjectRightResolved(ValueCell* l, ValueCell* r) {
    ResolveValueIfNeeded(r, kResolveIndirect);
    return SameObject(l, r);
}

namespace {

// One item of a scan against the value: objects by identity, everything else through the
// compare table (the item resolved on a copy first).
bool ItemMatches(const ValueCell* value, const ValueCell* item) {
    // An object matches only an object, and a plain value skips object items in the next line, so
    // no item's default value is read during a scan.
    if (IsObjectValue(value)) return IsObjectValue(item) && SameObject(value, item) == 1;
    if (IsObjectValue(item)) return false;
    // The compare handlers may resolve their cells in place, so both sides are copied to keep the
    // searched value and the collection's items unchanged.
    ScopedValue left, right;
    CopyValueShallow(left.get(), value);
    if (item->tag & kResolveAll) CopyResolvedValue(right.get(), item, kResolveAll);
    else CopyValueShallow(right.get(), item);
    // A pair the table refuses raises an error and ends the whole scan: looking for a text among
    // items that include a binary fails if the binary comes before a match.
    return OperatorTables::Compare(left.get(), right.get()) == 0;
}

int32_t ScanArray(const ValueCell* value, const ArrayPayload* array) {
    // The first match ends the scan, so later items are neither resolved nor compared; an empty
    // array gives 0.
    for (uint32_t i = 0; i < array->count; ++i)
        if (ItemMatches(value, &array->cells[i])) return 1;
    return 0;
}

int32_t ScanList(const ValueCell* value, const AssocArrayPayload* list) {
    for (const AssocElement* e = list->first; e; e = e->next)
        if (ItemMatches(value, &e->value)) return 1;
    return 0;
}

int32_t ScanObject(const ValueCell* value, const ValueCell* collection) {
    EngineObjectInterface* object = collection->v.object;
    if (!object) RaiseError(kErrObjectNotSet);
    // The object's member may let go of the variable the collection was read from: it is held
    // while its members run.
    const ComPtr<IUnknown> holding = ComPtr<IUnknown>::Share(object);
    // An object that has a member for this role decides membership itself, and its answer is taken
    // by truth. With -1 there is none, and the items are enumerated instead.
    const int32_t member = object->GetRoleMember(kRoleIsExistIn);
    if (member != -1) {
        ScopedValueFrame frame(1);
        CopyValueShallow(frame.arg(0), value);
        ScopedValue answer;
        object->CallMember(member, L"ISEXISTIN", kCallValue, frame.get(), answer.get());
        return IsTrue(answer.get()) ? 1 : 0;
    }
    InterfaceHolder held;
    held.pointer = GetValueEnumerator(collection);
    auto* items = static_cast<EngineEnumInterface*>(held.pointer);
    for (;;) {
        ScopedValue item;
        // Any result other than 0 ends the scan as "not found". The item cell is declared inside
        // the loop, so each fetch starts with a fresh one.
        if (items->FetchNextValue(item.get()) != 0) return 0;
        if (ItemMatches(value, item.get())) return 1;
    }
}

}  // namespace

// The object and value forms share one scan because ItemMatches tells them apart by the tag.
int32_t IsObjectInList(const ValueCell* object, const AssocArrayPayload* list) { return ScanList(object, list); }
int32_t IsValueInList(const ValueCell* value, const AssocArrayPayload* list) { return ScanList(value, list); }
int32_t IsObjectInArray(const ValueCell* object, const ArrayPayload* array) { return ScanArray(object, array); }
int32_t IsValueInArray(const ValueCell* value, const ArrayPayload* array) { return ScanArray(value, array); }

int32_t IsValueIn(const ValueCell* value, const ValueCell* collection) {
    switch (collection->type()) {
    case kTypeObject: case kTypeNamedObject: return ScanObject(value, collection);
    case kTypeArray: return ScanArray(value, &collection->v.array);
    case kTypeAssocArray: return ScanList(value, &collection->v.assoc);
    // Nil, text and references that were not resolved beforehand all end here.
    default: RaiseError(kErrBadType);
    }
}

int32_t IsValueInResolved(ValueCell* l, ValueCell* r) {
    // The searched value keeps its object, without going on to the default, so that ItemMatches
    // can compare by identity. The collection has to stay an object or array for the switch in
    // IsValueIn.
    ResolveValueIfNeeded(l, kResolveNoDefault);
    ResolveValueIfNeeded(r, kResolveIndirect);
    return IsValueIn(l, r);
}
int32_t IsValueInLeftResolved(ValueCell* l, ValueCell* r) {
    ResolveValueIfNeeded(l, kResolveNoDefault);
    return IsValueIn(l, r);
}
int32_t IsValueInRightResolved(ValueCell* l, ValueCell* r) {
    ResolveValueIfNeeded(r, kResolveIndirect);
    return IsValueIn(l, r);
}
int32_t IsValueInBothResolved(ValueCell* l, ValueCell* r) {
    ResolveValueIfNeeded(l, kResolveNoDefault);
    ResolveValueIfNeeded(r, kResolveIndirect);
    return IsValueIn(l, r);
}
