// Indexed elements: the value of base(indexes) (153) and a reference to it (154).
#include "node_evaluators.h"

#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/error.h"
#include "runtime/heap.h"

namespace {

// Evaluates n index expressions into the frame's cells; answers the address after the last. An
// index read from a variable waits for the indexes after it, which may call code.
Code EvaluateIndexes(Code next, uint32_t n, ValueFrame* frame) {
    for (uint32_t i = 0; i < n; ++i) {
        next = EvaluateRecord(next, frame->arg(i));
        HoldOperand(frame->arg(i), next, n - 1 - i);
    }
    return next;
}

// A copy of an element that outlives the base it came from.
void CopyElement(ValueCell* out, const ValueCell* element, bool baseOwned) {
    CopyValueShallow(out, element);
    if (baseOwned && IsSharedPointerPayload(out->tag)) DuplicateValuePayload(out);
}

// A new index path: the old one's lists (their cells copied), then one list of the frame's n cells
// moved in.
IndexPath* AppendIndexList(const IndexPath* old, ValueFrame* frame, uint32_t n) {
    const size_t oldBytes = old ? IndexPathSize(old) : sizeof(IndexPath);
    IndexPath* path = old ? CopyIndexPath(old) : nullptr;
    const size_t bytes = oldBytes + 4 + n * sizeof(ValueCell);
    void* block = path ? ReallocRuntimeBlock(path, bytes) : AllocRuntimeBlock(bytes);
    path = static_cast<IndexPath*>(block);
    if (!old) path->listCount = 0;
    auto* list = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(path) + oldBytes);
    *list = n;
    ValueCell* cells = IndexListCells(list);
    for (uint32_t i = 0; i < n; ++i) {
        ValueCell* arg = frame->arg(i);
        MakeValueOwned(arg);
        cells[i] = *arg;
        arg->tag = kTagNil;
    }
    ++path->listCount;
    return path;
}

}  // namespace

Code EvalElement(Code r, ValueCell* out) {
    const uint32_t n = RecordAs<CountRecord>(r)->count;
    ScopedValue base;
    Code next = EvaluateRecord(r + 8, base.get());
    HoldOperand(base.get(), next, n);
    ScopedValueFrame frame(n, n);
    next = EvaluateIndexes(next, n, frame.get());
    ResolveValueIfNeeded(base.get(), kResolveIndirect);
    ValueCell* b = base.get();
    const ValueCell* element = nullptr;
    switch (b->type()) {
        case kTypeObject:
        case kTypeNamedObject:
        case kTypeStructure: {
            // The ITEM member's own code may let go of the variable the object was read from.
            HoldOwnPayload(b);
            const int32_t item = GetCollectionMemberId(b->v.object);
            b->v.object->CallMember(item, L"ITEM", kCallValue, frame.get(), out);
            return next;
        }
        case kTypeArray:
        case kTypeAssocArray: {
            // An index or key that gets its value by running code (an object's default property)
            // may let go of what the base was read from: the base then holds its own payload.
            const FrameCellRun keys(frame.get(), n);
            if (KeysRunCode(n, keys.get())) HoldOwnPayload(b);
            // The array layer checks every index against both bounds of its dimension.
            if (b->type() == kTypeAssocArray) element = AssocElementByIndexList(&b->v.assoc, n, keys.get());
            else if (n == ArrayDimensionCount(&b->v.array)) element = ArrayElementByIndexList(&b->v.array, n, keys.get());
            break;
        }
        default: RaiseError(kErrBadType);
    }
    if (!element) RaiseError(kErrUndefinedIndex);
    CopyElement(out, element, (b->tag & kFlagOwned) != 0);
    return next;
}

Code EvalElementRef(Code r, ValueCell* out) {
    const uint32_t n = RecordAs<CountRecord>(r)->count;
    ScopedValue base;
    Code next = EvaluateRecord(r + 8, base.get());
    ScopedValueFrame frame(n, n);
    next = EvaluateIndexes(next, n, frame.get());
    if (base.cell.type() != kTypeReference) {
        // A value that is no variable: its element is read, not referred to.
        ResolveValueIfNeeded(base.get(), kResolveIndirect);
        if (!(base.cell.tag & (kKindObject | kKindNamed))) RaiseError(kErrBadType);
    }
    if (base.cell.type() == kTypeReference && !base.cell.v.reference.path) {
        ValueCell* target = base.cell.v.reference.target;
        if (target->type() == kTypeExpression) {
            // An expression variable is evaluated first; its value is what gets indexed.
            ScopedValue value;
            CopyAndResolveValue(value.get(), target, kKindExpression);
            MoveValue(base.get(), value.get());
            value.cell.tag = kTagNil;
        } else if (target->tag & (kKindObject | kKindNamed)) {
            ValueCell object;
            CopyValueShallow(&object, target);
            ClearValue(base.get());
            base.cell = object;
        }
    }
    if (base.cell.tag & (kKindObject | kKindNamed)) {
        // A pending ITEM access: read later through ITEM, written through ITEM with the value.
        EngineObjectInterface* object = base.cell.v.object;
        const int32_t item = object->GetRoleMember(kRoleItem);
        if (item == -1) RaiseError(kErrNotCollection);
        auto* args = static_cast<MemberArgList*>(AllocRuntimeBlock(sizeof(uint32_t) + n * sizeof(ValueCell)));
        args->count = n;
        for (uint32_t i = 0; i < n; ++i) {
            ValueCell* arg = frame.get()->arg(i);
            MakeValueOwned(arg);
            args->cells[i] = *arg;
            arg->tag = kTagNil;
        }
        object->AddRef();
        out->v.member = MemberRefPayload{object, args, item, kCallValue};
        out->tag = kFlagOwned | kTagMemberRef;
        return next;
    }
    // A variable (or a reference it holds): the indexes join its index path, so that a read
    // finds the element and a write inserts what is missing.
    ValueCell* reference = base.get();
    ValueCell* target = reference->v.reference.target;
    if (!reference->v.reference.path && target->type() == kTypeReference) reference = target;
    IndexPath* path = AppendIndexList(reference->v.reference.path, frame.get(), n);
    out->v.words[2] = 0;
    out->v.reference.target = reference->v.reference.target;
    out->v.reference.path = path;
    out->tag = kFlagOwned | kTagReference;
    return next;
}
