// Loops: DO (kinds 9-13), FOR, FOREACH and SCAN, and ForeachIndex.
#include "statement_support.h"

#include "handles/owners.h"
#include "macro/executor_hooks.h"
#include "runtime/array.h"
#include "runtime/com_values.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/operators.h"

namespace {

constexpr uint32_t kErrNoForeach = 21;        // "ForeachIndex の対象となる foreach ループがありません。"
constexpr uint32_t kErrMultiDimForeach = 70;  // "foreach 文では、多次元の固定配列を指定できません。"
constexpr uint32_t kErrNoScanObjects = 28;    // "MacroEngine.ScanObjects プロパティが登録されていません。"

int Sign(int32_t v) { return (v > 0) - (v < 0); }

struct HeldEnumerator {
    EngineEnumInterface* enumerator = nullptr;
    ~HeldEnumerator() {
        if (enumerator) enumerator->Release();
    }
};

EngineEnumInterface* EnumeratorOf(const ValueCell* collection) {
    return static_cast<EngineEnumInterface*>(GetValueEnumerator(collection));
}

}  // namespace

Code DoLoopHandler(Code record) {
    const uint32_t kind = RecordKind(record);
    const Code end = record + RecordAs<EndRecord>(record)->end;
    if (kind == kStDoLoop) {
        do RunStatements(record + 8, end);
        while (LoopGoesOn(kExitDo, kContinueDo));
        return end;
    }
    const Code condition = record + 12;
    const Code body = record + RecordAs<EndBodyRecord>(record)->body;
    const bool untilForm = kind == kStDoUntil || kind == kStLoopUntil;
    const bool testFirst = kind == kStDoWhile || kind == kStDoUntil;
    for (;;) {
        if (testFirst && ConditionHolds(condition) == untilForm) break;
        RunStatements(body, end);
        if (!LoopGoesOn(kExitDo, kContinueDo)) break;
        if (!testFirst && ConditionHolds(condition) == untilForm) break;
    }
    return end;
}

Code ForHandler(Code record) {
    const Code end = record + RecordAs<EndBodyRecord>(record)->end;
    const Code body = record + RecordAs<EndBodyRecord>(record)->body;
    ScopedValue start, variable, limit, step;
    // A decimal read from a variable stays a borrowed copy through the normalisation; the next
    // expressions and the body may assign that variable, so each bound keeps a copy of its own.
    Code next = EvaluateRecord(record + 12, start.get());
    NormalizeOperand(start.get());
    MakeValueOwned(start.get());
    next = EvaluateRecord(next, variable.get());
    next = EvaluateRecord(next, limit.get());
    NormalizeOperand(limit.get());
    MakeValueOwned(limit.get());
    if (next != body) {
        EvaluateRecord(next, step.get());
        NormalizeOperand(step.get());
        MakeValueOwned(step.get());
    } else {
        step.cell.tag = kTagInt32;
        step.cell.v.i32 = 1;
    }
    int direction;
    {
        ScopedValue left, zero;
        CopyValueShallow(left.get(), step.get());
        zero.cell.tag = kTagInt32;
        zero.cell.v.i32 = 0;
        direction = OperatorTables::Compare(left.get(), zero.get()) < 0 ? -1 : 1;
    }
    // The loop's own stores, compares and sums raise at the FOR: after a pass the current
    // record is the body's last.
    SetCurrentRecord(record);
    StoreThroughTarget(variable.get(), start.get(), kStoreValue);
    for (;;) {
        {
            // The variable has passed the limit when the order's sign is the direction.
            ScopedValue current, bound;
            CopyAndResolveValue(current.get(), variable.get(), kResolveIndirect);
            CopyValueShallow(bound.get(), limit.get());
            if (Sign(OperatorTables::Compare(current.get(), bound.get())) == direction) break;
        }
        RunStatements(body, end);
        if (!LoopGoesOn(kExitFor, kContinueFor)) break;
        SetCurrentRecord(record);
        // The sum is made apart and stored back, so that a typed variable converts it to its type.
        ScopedValue sum, increment;
        CopyAndResolveValue(sum.get(), variable.get(), kResolveIndirect);
        MakeValueOwned(sum.get());
        CopyValueShallow(increment.get(), step.get());
        OperatorTables::Add(sum.get(), increment.get());
        StoreThroughTarget(variable.get(), sum.get(), kStoreValue);
    }
    return end;
}

namespace {

// Links the loop's state into the activation's chain while it runs, also on an error.
struct ForeachScope {
    ForeachState state{};
    Activation* activation = CurrentActivation();
    ForeachScope() {
        state.collection.tag = kTagNil;
        if (activation) {
            state.previous = activation->loops;
            activation->loops = &state;
        }
    }
    ~ForeachScope() {
        if (activation) activation->loops = state.previous;
        if (state.enumerator) state.enumerator->Release();
        ClearValue(&state.collection);
    }
};

// The cell a loop variable's reference names, through the references of by-reference
// parameters; null when one of them has an index path (an element inside a container).
ValueCell* LoopVariableCell(ValueCell* variable) {
    ValueCell* cell = variable;
    while (cell->type() == kTypeReference) {
        if (cell->v.reference.path) return nullptr;
        cell = cell->v.reference.target;
    }
    return cell == variable ? nullptr : cell;
}

// One pass: the element into the loop variable, then the body. The variable receives the
// element itself: an object it holds from the pass before (or from before the loop) is
// replaced, where a value store would hand the element to that object's default member. The
// store raises at the FOREACH (record): after a pass the current record is the body's last.
bool ForeachPass(Code record, ValueCell* variable, const ValueCell* element, Code body, Code end) {
    SetCurrentRecord(record);
    ValueCell* cell = LoopVariableCell(variable);
    if (cell && (cell->tag & kKindObject)) {
        ScopedValue copy;
        CopyValueShallow(copy.get(), element);
        MakeValueOwned(copy.get());
        copy.cell.link.storeKind = kStoreValue;
        AssignValue(cell, copy.get());
    } else {
        StoreThroughTarget(variable, element, kStoreValue);
    }
    RunStatements(body, end);
    return LoopGoesOn(kExitForeach, kContinueForeach);
}

}  // namespace

Code ForeachHandler(Code record) {
    const Code end = record + RecordAs<EndRecord>(record)->end;
    ForeachScope scope;
    ValueCell* collection = &scope.state.collection;
    ScopedValue variable;
    Code body = EvaluateRecord(record + 8, collection);
    body = EvaluateRecord(body, variable.get());
    ResolveValueIfNeeded(collection, kResolveIndirect);
    // The loop walks a payload of its own: a body that assigns to the collection's variable
    // frees what that variable held, not what the loop walks.
    MakeValueOwned(collection);
    switch (collection->type()) {
        case kTypeNil: return end;
        case kTypeObject:
        case kTypeNamedObject:
        case kTypeStructure: {
            scope.state.enumerator = EnumeratorOf(collection);
            for (;;) {
                ScopedValue element;
                if (scope.state.enumerator->FetchNextValue(element.get()) != 0) break;
                if (IsSharedPointerPayload(element.cell.tag)) DuplicateValuePayload(element.get());
                ++scope.state.position;
                if (!ForeachPass(record, variable.get(), element.get(), body, end)) break;
            }
            return end;
        }
        case kTypeArray: {
            const ArrayPayload& array = collection->v.array;
            if (ArrayDimensionCount(&array) != 1) RaiseError(kErrMultiDimForeach);
            for (scope.state.position = 0; scope.state.position < array.count; ++scope.state.position)
                if (!ForeachPass(record, variable.get(), &array.cells[scope.state.position], body, end)) break;
            return end;
        }
        case kTypeAssocArray:
            for (scope.state.element = collection->v.assoc.first; scope.state.element;
                 scope.state.element = scope.state.element->next)
                if (!ForeachPass(record, variable.get(), &scope.state.element->value, body, end)) break;
            return end;
        default: RaiseError(kErrNotCollection);
    }
}

void ForeachIndex(ValueCell* result) {
    Activation* activation = CurrentActivation();
    const ForeachState* state = activation ? activation->loops : nullptr;
    if (!state) RaiseError(kErrNoForeach);
    const ValueCell& collection = state->collection;
    if (collection.type() == kTypeArray) {
        const int32_t lower = ArraySpecPairs(collection.v.array.spec)[0].lower;
        SetInteger(result, static_cast<int32_t>(state->position) + lower);
    } else if (collection.type() == kTypeAssocArray && state->element) {
        const AssocElement* element = state->element;
        if (element->hasTextKey()) {
            result->tag = kTagString;  // borrows the key text
            result->v.text = const_cast<CountedText*>(element->keyText());
        } else {
            SetInteger(result, element->key);
        }
    } else {
        SetInteger(result, static_cast<int32_t>(state->position));
    }
}

namespace {

// The scan-objects object's member for a role, called by name with the given arguments. The
// switch holds the object, not the call: the member's own code may put others in the switch
// while it runs, so the call holds it too.
void CallScanObjects(int32_t role, uint32_t missingRow, const wchar_t* name, const ValueCell* argument,
                     ValueCell* result) {
    EngineObjectInterface* objects = g_executorModuleHooks.scanObjects();
    if (!objects) RaiseError(kErrNoScanObjects);
    const ComPtr<EngineObjectInterface> held = ComPtr<EngineObjectInterface>::Share(objects);
    const int32_t member = objects->GetRoleMember(role);
    if (member == -1) RaiseError(missingRow);
    const uint32_t n = argument ? 1 : 0;
    ScopedValueFrame frame(n, n);
    if (argument) CopyValueShallow(frame.get()->arg(0), argument);
    objects->CallMember(member, name, kCallValue, frame.get(), result);
}

}  // namespace

Code ScanHandler(Code record) {
    const auto* head = RecordAs<EndBodyRecord>(record);
    const Code end = record + head->end;
    ScopedValue collection;
    if (head->body > sizeof(EndBodyRecord)) {
        ScopedValue value;
        EvaluateRecord(record + 12, value.get());
        ResolveValueIfNeeded(value.get(), kResolveIndirect);
        if (value.cell.tag & (kKindObject | kKindNamed)) {
            MoveValue(collection.get(), value.get());
            value.cell.tag = kTagNil;
        } else {
            CallScanObjects(kRoleItem, kErrNotCollection, L"ITEM", value.get(), collection.get());
        }
    } else {
        CallScanObjects(kRoleCurrent, kErrNotScannable, L"CURRENT", nullptr, collection.get());
    }
    ResolveValueIfNeeded(collection.get(), kResolveIndirect);
    // A collection read as a value that holds no reference is held while the scan calls it.
    HoldOwnPayload(collection.get());
    EngineObjectInterface* object = RequireObject(collection.get());
    if (object->GetRoleMember(kRoleCurrent) == -1) RaiseError(kErrNotScannable);
    HeldEnumerator held;
    held.enumerator = EnumeratorOf(collection.get());
    for (;;) {
        ScopedValue element;
        if (held.enumerator->FetchNextValue(element.get()) != 0) break;
        RunStatements(record + head->body, end);
        if (!LoopGoesOn(kExitScan, kContinueScan)) break;
    }
    return end;
}
