// The operations that engine objects share unless their class brings its own, and the
// format-error defaults of the image reader's dispatch tables.
#include "runtime/engine_object.h"

#include "classlib/exceptions.h"
#include "runtime/assoc.h"
#include "runtime/value.h"
#include "runtime/value_stack.h"
#include "runtime/value_stream.h"

// A null result with a count of 0 tells the caller that no names were consumed.
void* STDMETHODCALLTYPE EngineObjectDefaults::ReservedOperation(uint32_t, const wchar_t* const*, uint32_t* consumed) {
    if (consumed) *consumed = 0;
    return nullptr;
}

int32_t STDMETHODCALLTYPE EngineObjectDefaults::CallMemberEx(int32_t member, const wchar_t* name, uint32_t flags,
                                                             ArgumentFrame* frame, ValueCell* result, void*) {
    // Drops the last argument and forwards to CallMember, so a class that supplies just CallMember
    // answers both calls.
    return CallMember(member, name, flags, frame, result);
}

void* STDMETHODCALLTYPE EngineObjectDefaults::GetTypeDefinition() { return nullptr; }

int32_t STDMETHODCALLTYPE EngineObjectDefaults::KeepAsObject() { return 1; }

int32_t STDMETHODCALLTYPE EngineObjectDefaults::IsNamedObject() {
    // Needs both a type definition and a duplicator member, where -1 means none. With the default
    // GetTypeDefinition the answer is 0.
    return GetTypeDefinition() != nullptr && GetRoleMember(kRoleDuplicator) != -1 ? 1 : 0;
}

IDispatch* STDMETHODCALLTYPE EngineObjectDefaults::GetDispatch() { return this; }

void STDMETHODCALLTYPE EngineObjectDefaults::GetValue(ValueCell* result) {
    // This reference belongs to the result cell, which is marked owned for it.
    AddRef();
    result->tag = kTagObject | kFlagOwned;
    result->v.object = this;
}

CObject* STDMETHODCALLTYPE EngineObjectDefaults::GetOwnerObject() { return nullptr; }

void RaiseRecordFormatError(const void*) { RaiseStreamFormatError(); }
void RaiseInstructionFormatError(const void*) { RaiseStreamFormatError(); }

// Returns a cell in every case; an absent argument reads as nil. With three arguments, position 3
// gives g_nilCell.
const ValueCell* CallArgumentAt(const CallArguments* call, uint32_t position) {
    if (call->count == 0) return &g_nilCell;
    if (call->count > 1) return position < call->count ? StackCell(call->firstCell + position) : &g_nilCell;
    const ValueCell* only = StackCell(call->firstCell);
    // A lone reference without a path is followed, so that an associative array behind it is
    // recognised.
    if (only->type() == kTypeReference && !only->v.reference.path) only = only->v.reference.target;
    if (position == 0) return only;
    // A single associative array can carry named arguments: later positions are looked up by their
    // name, while position 0 returned the array itself above.
    if (only->type() != kTypeAssocArray || !call->names || !call->names[position]) return &g_nilCell;
    const AssocElement* element = AssocFindTextKey(&only->v.assoc, call->names[position]);
    return element ? &element->value : &g_nilCell;
}
