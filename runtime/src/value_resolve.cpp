// Resolving indirect values: references, member references, expressions and an object's
// default property. Handlers answer 0 when the value cannot be resolved (a missing element,
// a failed evaluation).
#include <cstring>
#include <memory>
#include <vector>

#include "handles/owners.h"
#include "runtime/assoc.h"
#include "runtime/engine_object.h"
#include "runtime/error.h"
#include "runtime/hooks.h"
#include "runtime/value.h"
#include "runtime/value_stack.h"

namespace {

// A chain of default properties longer than this is taken for a loop (A -> B -> A ...).
constexpr int kMaxDefaultPropertyChain = 64;

using ResolveHandler = int (*)(ValueCell* cell, uint32_t mask);

int ResolveUnsupported(ValueCell*, uint32_t) { RaiseError(kErrBadType); }

int ResolveDefaultProperty(ValueCell* cell, uint32_t) {
    EngineObjectInterface* object = cell->v.object;
    // The object stays held until the call that uses it is over: the cell's own reference when
    // it owned one, else one of the call's (its property's code may let the other holders go).
    ComPtr<IUnknown> held;
    if (cell->tag & kFlagOwned) held.reset(object);
    else held = ComPtr<IUnknown>::Share(object);
    cell->tag = kTagNil;
    {
        ScopedValueFrame frame(0);
        object->CallMember(0, nullptr, kCallValue, frame.get(), cell);
    }
    if ((cell->tag & (kKindObject | kKindNamed)) && (cell->type() == kTypeObject || cell->type() == kTypeNamedObject) &&
        cell->v.object == object) {
        ClearValue(cell);
        cell->tag = kTagNil;
        RaiseError(kErrDefaultPropertyLoop);
    }
    return 1;
}

int ResolveExpression(ValueCell* cell, uint32_t) {
    const ExpressionPayload expression = cell->v.expression;
    cell->tag = kTagNil;
    return g_runtimeHooks.evaluateExpression(cell, &expression);
}

// Releases an owned index path when the walk is over, success or not.
struct OwnedPath {
    IndexPath* path = nullptr;
    ~OwnedPath() { ReleaseIndexPath(path); }
};

int ResolveReference(ValueCell* cell, uint32_t) {
    ValueCell* target = cell->v.reference.target;
    IndexPath* path = cell->v.reference.path;
    OwnedPath owned;
    if (cell->tag & kFlagOwned) {
        // The walk releases the path, also when an element access raises: the cell gives it
        // up now, so that nothing frees it a second time.
        owned.path = path;
        cell->tag = kTagNil;
    }
    if (!path || path->listCount == 0) {
        CopyValueShallow(cell, target);
        return 1;
    }
    // Walk the path. An element that had to be produced (a member call's result) lives in one
    // of two scratch cells; an element found inside such a produced container is copied out
    // before the container goes, so that nothing is read after it was freed.
    ScopedValue scratch[2];
    ValueCell* current = target;
    int owner = -1;  // the scratch cell that holds the current element, if any
    // The keys of a list that get their values by running code are taken before an array or an
    // associative array is looked into with them: the code may let go of what the walk had
    // reached in the variable, so the walk then starts again from the target, along lists whose
    // keys run no code any more. An element held in a scratch cell is the walk's own.
    std::vector<std::unique_ptr<PlainKeys>> plain;
    uint32_t* list;
walk:
    list = IndexPathFirstList(path);
    for (uint32_t i = 0; i < path->listCount; ++i, list = IndexPathNextList(list)) {
        if ((i >= plain.size() || !plain[i]) && (current->type() == kTypeArray || current->type() == kTypeAssocArray) &&
            KeysRunCode(*list, IndexListCells(list))) {
            plain.resize(path->listCount);
            plain[i] = std::make_unique<PlainKeys>(*list, IndexListCells(list));
            if (owner < 0 && i > 0) {
                current = target;
                goto walk;
            }
        }
        ValueCell* keys = i < plain.size() && plain[i] ? const_cast<ValueCell*>(plain[i]->get()) : IndexListCells(list);
        const int free = owner == 0 ? 1 : 0;
        ValueCell* next = scratch[free].get();
        ClearValue(next);
        next->tag = kTagNil;
        ValueCell* element = g_runtimeHooks.elementByIndexList(current, *list, keys, next);
        if (!element) {
            cell->tag = kTagNil;
            return 0;
        }
        if (element != next) {
            if (next->tag != kTagNil) {
                // The handler parked a container it produced in the scratch cell (an evaluated
                // expression) and answered an element inside it: an owned copy of the element
                // takes the container's place, since the container goes with the scratch cell.
                ScopedValue copy;
                CopyValue(copy.get(), element);
                ClearValue(next);
                MoveValue(next, copy.get());
            } else if (owner < 0) {
                current = element;
                continue;
            } else {
                CopyValue(next, element);
            }
        }
        if (owner >= 0) {
            ClearValue(scratch[owner].get());
            scratch[owner].cell.tag = kTagNil;
        }
        owner = free;
        current = next;
    }
    if (owner >= 0)
        MoveValue(cell, current);
    else
        CopyValueShallow(cell, current);
    return 1;
}

int ResolveMemberRef(ValueCell* cell, uint32_t) {
    const MemberRefPayload member = cell->v.member;
    const bool owned = (cell->tag & kFlagOwned) != 0;
    ComPtr<IUnknown> held;
    struct HeldArgs {
        MemberArgList* args = nullptr;
        ~HeldArgs() { ReleaseMemberArgList(args); }
    } heldArgs;
    if (owned) {
        held.reset(member.object);
        heldArgs.args = member.args;
    }
    // The cell gives up what it held before anything can raise (the frame's growth too):
    // the holders above release it once.
    cell->tag = kTagNil;
    const uint32_t count = member.args ? member.args->count : 0;
    ScopedValueFrame frame(count);
    for (uint32_t i = 0; i < count; ++i) CopyValueShallow(frame.arg(i), &member.args->cells[i]);
    member.object->CallMemberEx(member.memberId, nullptr, kCallValue, frame.get(), cell,
                                reinterpret_cast<void*>(static_cast<uintptr_t>(member.invokeKind)));
    return 1;
}

constexpr ResolveHandler kResolve[kValueTypeCount] = {
    ResolveUnsupported,      // 0
    ResolveUnsupported,      // 1
    ResolveUnsupported,      // 2
    ResolveUnsupported,      // 3
    ResolveUnsupported,      // 4
    ResolveUnsupported,      // 5
    ResolveUnsupported,      // 6
    ResolveUnsupported,      // 7
    ResolveUnsupported,      // 8
    ResolveUnsupported,      // 9
    ResolveUnsupported,      // 10
    ResolveUnsupported,      // 11
    ResolveUnsupported,      // 12
    ResolveUnsupported,      // 13
    ResolveUnsupported,      // 14
    ResolveUnsupported,      // 15
    ResolveDefaultProperty,  // 16 object
    ResolveDefaultProperty,  // 17 namedobject
    ResolveUnsupported,      // 18
    ResolveUnsupported,      // 19
    ResolveUnsupported,      // 20
    ResolveExpression,       // 21 expression
    ResolveReference,        // 22 reference
    ResolveUnsupported,      // 23
    ResolveMemberRef,        // 24 member reference
    ResolveUnsupported, ResolveUnsupported, ResolveUnsupported, ResolveUnsupported,
    ResolveUnsupported, ResolveUnsupported, ResolveUnsupported,
};

bool IsDefaultPropertyStep(const ValueCell* cell) {
    const uint8_t type = cell->type();
    return type == kTypeObject || type == kTypeNamedObject;
}

// One resolve step through the handler of the cell's type; a chain of default properties
// that does not end is cut off with row 32.
int ResolveStep(ValueCell* cell, uint32_t mask, int* chain) {
    if (IsDefaultPropertyStep(cell) && ++*chain > kMaxDefaultPropertyChain) {
        ClearValue(cell);
        cell->tag = kTagNil;
        RaiseError(kErrDefaultPropertyLoop);
    }
    return kResolve[cell->tag & kTagTypeMask](cell, mask);
}

}  // namespace

void ResolveValue(ValueCell* cell, uint32_t mask) {
    int chain = 0;
    do {
        if (!ResolveStep(cell, mask, &chain)) RaiseError(kErrUndefinedIndex);
    } while (cell->tag & mask);
}

void ResolveValueIfNeeded(ValueCell* cell, uint32_t mask) {
    if (cell->tag & mask) ResolveValue(cell, mask);
}

int TryResolveValue(ValueCell* cell, uint32_t mask) {
    int chain = 0;
    while (cell->tag & mask)
        if (!ResolveStep(cell, mask, &chain)) return 0;
    return 1;
}

int TryResolveValueMask(ValueCell* cell, uint32_t mask) {
    int chain = 0;
    do {
        if (!ResolveStep(cell, mask, &chain)) return 0;
    } while (cell->tag & mask);
    return 1;
}
