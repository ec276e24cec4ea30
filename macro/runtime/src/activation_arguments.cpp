// The running procedure's arguments for library code (count, copy, by-reference binding).
#include "macro/activation_arguments.h"

#include "macro/executor.h"
#include "runtime/error.h"

namespace {

constexpr uint32_t kErrCannotRun = 15;

// Each function here gets its activation through this check, so none of them handles a null one:
// with no procedure running they raise row 15.
Activation* Running() {
    Activation* activation = CurrentActivation();
    if (!activation) RaiseError(kErrCannotRun);
    return activation;
}

using ByReferenceBinder = void (*)(ValueCell* target, ValueCell* argument);

void RefuseReference(ValueCell*, ValueCell*) { RaiseError(kErrNotReference); }
void ReferToArgument(ValueCell* target, ValueCell* argument) { InitReferenceValue(target, argument); }
// A reference passes on what it refers to.
void PassReferenceOn(ValueCell* target, ValueCell* argument) { CopyValue(target, argument); }

// The by-reference entry of each type: objects, named objects, expressions, references and
// member references can be bound; everything else is no reference.
constexpr ByReferenceBinder kByReference[kValueTypeCount] = {
    RefuseReference, RefuseReference, RefuseReference, RefuseReference,  // 0-3
    RefuseReference, RefuseReference, RefuseReference, RefuseReference,  // 4-7
    RefuseReference, RefuseReference, RefuseReference, RefuseReference,  // 8-11
    RefuseReference, RefuseReference, RefuseReference, RefuseReference,  // 12-15
    ReferToArgument, ReferToArgument, RefuseReference, RefuseReference,  // 16 object, 17 named object
    RefuseReference, ReferToArgument, PassReferenceOn, RefuseReference,  // 21 expression, 22 reference
    ReferToArgument, ReferToArgument, RefuseReference, RefuseReference,  // 24 member reference, 25 variant
    RefuseReference, RefuseReference, RefuseReference, RefuseReference,  // 28-31
};

// Binds the target to the running procedure's argument at a zero-based index: with argumentsBase
// 40, index 2 names stack cell 42. The argument's type picks the binder from kByReference. An
// index at or past argumentCount raises the same error as a type that can't be bound.
void Bind(uint32_t index, ValueCell* target, uint32_t mode) {
    Activation* activation = Running();
    if (index >= activation->argumentCount) RaiseError(kErrNotReference);
    ValueCell* argument = StackCell(activation->argumentsBase + index);
    MakeValueOwned(target);
    target->link.storeKind = mode;
    // The reference is built in a local cell because a binder may raise; the target is cleared
    // only once there is something to put in it.
    ValueCell bound{kTagNil};
    kByReference[argument->type()](&bound, argument);
    ClearValue(target);
    MoveValue(target, &bound);
    // The store kind is written again after the move, so it holds the mode whatever the clear and
    // the move left in the link.
    target->link.storeKind = mode;
}

}  // namespace

uint32_t ActivationArgumentCount() { return Running()->argumentCount; }

// Unlike the binding functions, an index past the last argument is no error here and answers nil.
// That path writes the tag without releasing anything, so the cell passed in must own nothing.
void GetActivationArgument(uint32_t index, ValueCell* out) {
    Activation* activation = Running();
    if (index >= activation->argumentCount) {
        out->tag = kTagNil;
        return;
    }
    CopyAndResolveIfNeeded(out, StackCell(activation->argumentsBase + index), kResolveIndirect);
    out->tag &= ~kFlagOwned;
}

void BindActivationArgumentValue(uint32_t index, ValueCell* target) { Bind(index, target, kStoreValue); }
void BindActivationArgumentObject(uint32_t index, ValueCell* target) { Bind(index, target, kStoreObjectReference); }
