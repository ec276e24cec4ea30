// Object records: designated objects, the application object, item paths, associative-array
// constructors, points and cell references made by the host, extension objects, conversion to
// a declared type and the host's ":" and "::" operators.
#include "node_evaluators.h"

#include "macro/host_hooks.h"
#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/com_values.h"
#include "runtime/convert.h"
#include "runtime/error.h"

namespace {

// A member called with one argument cell (borrowed), the result replacing `result`.
void CallWithOne(EngineObjectInterface* object, int32_t member, const wchar_t* name, const ValueCell* argument,
                 ValueCell* result) {
    ScopedValueFrame frame(1, 1);
    CopyValueShallow(frame.get()->arg(0), argument);
    object->CallMember(member, name, kCallValue, frame.get(), result);
}

// Replaces `current` by the result of calling a member of its object with one argument.
void StepThroughObject(ValueCell* current, int32_t member, const wchar_t* name, const ValueCell* argument) {
    ScopedValue holder;
    MoveValue(holder.get(), current);
    current->tag = kTagNil;
    ResolveValueIfNeeded(holder.get(), kResolveIndirect);
    EngineObjectInterface* object = RequireObject(holder.get());
    // The member's own code may let go of the variable the object was read from.
    HoldOwnPayload(holder.get());
    if (member == -1) member = GetCollectionMemberId(object);
    CallWithOne(object, member, name, argument, current);
}

}  // namespace

Code EvalDesignated(Code r, ValueCell* out) {
    ScopedValue holder;
    DesignatedObject(r, holder.get());
    MoveValue(out, holder.get());
    holder.cell.tag = kTagNil;
    const uint32_t kind = RecordAs<DesignatedRecord>(r)->designatorKind;
    return kind == kDesignatorOperand ? SkipNode(r + 12) : r + 12;
}

Code EvalApplication(Code r, ValueCell* out) {
    out->tag = kTagObject;
    out->v.object = HostApplication();
    return r + 4;
}

Code EvalItemPath(Code r, ValueCell* out) {
    const auto* path = RecordAs<ItemPathRecord>(r);
    const auto* pairs = reinterpret_cast<const NamePair*>(EvaluateRecord(r + sizeof(ItemPathRecord), out));
    for (uint32_t i = 0; i < path->count; ++i) {
        SetCurrentRecord(&pairs[i]);
        {
            // A nesting level's default collections stand in for the object when it has them.
            ValueCell* current = out;
            ResolveValueIfNeeded(current, kResolveIndirect);
            EngineObjectInterface* object = RequireObject(current);
            const int32_t defaults = object->GetRoleMember(kRoleDefaultCollections);
            if (defaults != -1) {
                ValueCell remaining{kTagInt32};
                remaining.v.i32 = static_cast<int32_t>(path->count - i);
                StepThroughObject(out, defaults, L"DEFAULTCOLLECTIONS", &remaining);
                RequireObject(out);
            }
        }
        ValueCell name{kTagString};
        name.v.text = pairs[i].text;
        StepThroughObject(out, -1, L"ITEM", &name);
    }
    return r + path->end;
}

Code EvalListConstructor(Code r, ValueCell* out) {
    const uint32_t count = RecordAs<CountRecord>(r)->count;
    InitAssocArrayValue(out);
    out->tag |= kFlagOwned;
    Code item = r + 8;
    for (uint32_t i = 0; i < count; ++i) {
        ValueCell* element = RecordKind(item) == kExIndexKey
                                 ? AssocFindOrInsertIntKey(&out->v.assoc, RecordAs<IndexKeyRecord>(item)->key)
                                 : AssocFindOrInsertTextKey(&out->v.assoc, RecordAs<NameKeyRecord>(item)->key);
        ScopedValue value;
        item = EvaluateRecord(item + 8, value.get());
        ResolveValueIfNeeded(value.get(), kResolveIndirect);
        MakeValueOwned(value.get());
        ClearValue(element);
        MoveValue(element, value.get());
        value.cell.tag = kTagNil;
    }
    return item;
}

Code EvalPoint(Code r, ValueCell* out) {
    PointArguments point{RecordAs<PointRecord>(r)->flags, 0, {0, 0, 0}};
    Code next = r + sizeof(PointRecord);
    int coordinate = 0;
    for (uint32_t bit : {0x10u, 0x20u, 0x40u}) {
        if (!(point.flags & bit)) continue;
        ScopedValue value;
        next = EvaluateRecord(next, value.get());
        point.coordinates[coordinate++] = ValueToReal(value.get());
    }
    out->v.object = CreateHostNamedObject(&point);
    out->tag = kFlagOwned | kTagNamedObject;
    return next;
}

Code EvalCellReference(Code r, ValueCell* out) {
    out->v.object = CreateHostCellObject(r + 4);
    out->tag = kFlagOwned | kTagNamedObject;
    return r + sizeof(CellReferenceRecord);
}

Code EvalExtension(Code r, ValueCell* out) {
    const auto* record = RecordAs<ExtensionRecord>(r);
    if (!record->extension) RaiseError(kErrInternal);
    static_cast<CodeExtension*>(record->extension)->Evaluate(out);
    return r + record->end;
}

Code EvalConvert(Code r, ValueCell* out) {
    const auto* record = RecordAs<ConvertRecord>(r);
    EvaluateRecord(r + sizeof(ConvertRecord), out);
    CoerceToTypeSpec(out, &record->type);
    return r + record->end;
}

namespace {

using PairHook = void (*)(ValueCell*, EngineObjectInterface*, EngineObjectInterface*);

struct HeldObject {
    EngineObjectInterface* object = nullptr;
    ~HeldObject() {
        if (object) object->Release();
    }
};

Code HostPair(Code r, ValueCell* out, PairHook hook) {
    ScopedValue left, right;
    Code next = EvaluateRecord(r + 4, left.get());
    // The left object waits while the right operand runs, which may release its variable.
    HoldOperand(left.get(), next);
    next = EvaluateRecord(next, right.get());
    HeldObject a, b;
    a.object = GetValueObjectRef(left.get());
    b.object = GetValueObjectRef(right.get());
    hook(out, a.object, b.object);
    return next;
}

}  // namespace

Code EvalConnect(Code r, ValueCell* out) { return HostPair(r, out, ConnectHostObjects); }
Code EvalDisconnect(Code r, ValueCell* out) { return HostPair(r, out, DisconnectHostObjects); }

// Extension records own their object: releasing the code releases it.
void ReleaseExtensionObject(void* extension) { static_cast<CodeExtension*>(extension)->Release(); }
