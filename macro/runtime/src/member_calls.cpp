// Calls of members of engine objects from code: on a designated object (144), on an object
// with a computed member name (145), the module's default method (146), the pending accesses
// that assignment targets make (147-149) and external members (161).
#include "call_binding.h"

#include "macro/symbol_tables.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/indexed_access.h"
#include "runtime/structure.h"

namespace {

constexpr uint32_t kErrNotProcedureName = 77;
constexpr uint32_t kErrDefaultOutsideMethod = 23;  // "メソッドマクロ以外では default を使用できません。"

// The argument count that the member's signature requires for the flags (0 when unknown).
uint32_t RequiredArguments(EngineObjectInterface* object, int32_t member, uint32_t flags) {
    int isMethod = 0;
    const uint32_t* required = object->GetMemberSignature(member, flags, &isMethod);
    return required ? *required : 0;
}

// The member number of a name entry on the object, cached in the record's word at `cache`.
int32_t CachedMember(EngineObjectInterface* object, const NameRecord* name, uint32_t* cache) {
    const int32_t cached = static_cast<int32_t>(*cache);
    if (object->CheckMemberName(cached, name->normalised.units) == 0) return cached;
    const int32_t member = object->FindMemberHashed(name->normalised.units, name->hash);
    if (member == -1) RaiseError(kErrNoSuchMember);
    *cache = static_cast<uint32_t>(member);
    return member;
}

// The member named by a computed value: a string, resolved first when it is not one.
int32_t ComputedMember(EngineObjectInterface* object, ValueCell* name) {
    if (name->type() != kTypeString) {
        ResolveValueIfNeeded(name, kResolveAll);
        if (name->type() != kTypeString) RaiseError(kErrNotProcedureName);
    }
    const int32_t member = object->FindMember(name->v.text->units);
    if (member == -1) RaiseError(kErrNoSuchMember);
    return member;
}

// Where the record's own words and a designator operand end.
Code AfterDesignator(Code record, uint32_t size) {
    return RecordAs<DesignatedRecord>(record)->designatorKind == kDesignatorOperand ? SkipNode(record + size)
                                                                                   : record + size;
}

// A pending member access (an assignment target): the object with a new reference, the member
// and the evaluated arguments; a later write calls the member with the put flags.
void MakePendingAccess(ValueCell* result, EngineObjectInterface* object, int32_t member, const CallOperands& call) {
    if (call.count < RequiredArguments(object, member, 15)) RaiseError(kErrArgumentCount);
    MemberArgList* args = nullptr;
    if (call.count) {
        ScopedValueFrame frame(call.count, call.count);
        BindArguments(call, nullptr, 0, frame.get());
        args = static_cast<MemberArgList*>(AllocRuntimeBlock(sizeof(uint32_t) + call.count * sizeof(ValueCell)));
        args->count = call.count;
        for (uint32_t i = 0; i < call.count; ++i) {
            ValueCell* arg = frame.get()->arg(i);
            MakeValueOwned(arg);
            args->cells[i] = *arg;
            arg->tag = kTagNil;
        }
    }
    object->AddRef();
    result->v.member = MemberRefPayload{object, args, member, 1};
    result->tag = kFlagOwned | kTagMemberRef;
}

const wchar_t* NameText(const NameRecord* name) {
    return name->written ? name->written->units : name->normalised.units;
}

}  // namespace

namespace {

// A structure member that holds a structure, or the element of an array or associative-array
// member that holds one, when the member is the object of a further member (G.A.X, G.L(2).X):
// the result holds that structure itself, not the copy that a get of the member answers, so
// that a store through it lands in the outer structure as a store into AR(1).X lands in the
// array. Anything else is left to the member's get (false).
bool NestedStructure(EngineObjectInterface* object, int32_t member, ValueFrame* frame, ValueCell* result) {
    // Only structures name a type definition: other objects are not asked for the interface.
    if (!object->GetTypeDefinition()) return false;
    StructureObjectInterface* structure = nullptr;
    if (FAILED(object->QueryInterface(IID_StructureObject, reinterpret_cast<void**>(&structure))) || !structure)
        return false;
    structure->Release();  // the object is held by the caller
    uint32_t count = 0;
    ValueCell* cells = structure->MemberCells(&count);
    const StructureType* type = structure->GetType();
    if (!type || member < 1 || static_cast<uint32_t>(member) > count) return false;
    ValueCell* cell = &cells[member - 1];
    const TypeSpec* spec = &type->members[member - 1]->spec;
    if (spec->code != kTypeVariant) InitValueForTypeSpec(cell, spec);
    if (frame->count) {
        if (cell->type() != kTypeArray && cell->type() != kTypeAssocArray) return false;
        // An index that gets its value by running code (an object's default property) may
        // change the member itself: the indexes take their values first, in the frame (so that
        // the member's own get sees the same values if the member is no collection any more),
        // and the member is looked at after them. Each holds a value of its own: a variable's
        // value is a borrowed copy, which a later index's code may free by assigning it.
        for (uint32_t i = 0; i < frame->count; ++i) {
            ResolveValueIfNeeded(frame->arg(i), kResolveAll);
            MakeValueOwned(frame->arg(i));
        }
        const FrameCellRun indexes(frame, frame->count);
        if (cell->type() == kTypeArray) cell = ArrayElementOf(cell, frame->count, indexes.get());
        else if (cell->type() == kTypeAssocArray) cell = AssocFindPath(cell, frame->count, indexes.get());
        else return false;
    }
    if (cell->type() != kTypeStructure || !cell->v.structure) return false;
    cell->v.structure->AddRef();
    result->v.structure = cell->v.structure;
    result->tag = kFlagOwned | kTagStructure;
    return true;
}

void CallMemberInFrame(const CallOperands& call, EngineObjectInterface* object, int32_t member, const wchar_t* name,
                       ValueCell* result, bool nested) {
    if (call.count < RequiredArguments(object, member, kCallValue)) RaiseError(kErrArgumentCount);
    ScopedValueFrame frame(call.count, call.count);
    BindArguments(call, nullptr, 0, frame.get());
    const void* caller = g_execution.currentRecord;
    SetCurrentRecord(call.base);
    if (!nested || !NestedStructure(object, member, frame.get(), result))
        object->CallMember(member, name, kCallValue, frame.get(), result);
    SetCurrentRecord(caller);
}

}  // namespace

void CallMemberWithArguments(const CallOperands& call, EngineObjectInterface* object, int32_t member,
                             const wchar_t* name, ValueCell* result) {
    CallMemberInFrame(call, object, member, name, result, false);
}

namespace {

// The object and member a member record (144, 145, 147, 148) names, and its argument list.
struct MemberTarget {
    ScopedValue holder;  // keeps an evaluated object while the call runs
    EngineObjectInterface* object = nullptr;
    int32_t member = -1;
    const wchar_t* name = nullptr;
    Code list = nullptr;
    Code end() const { return list + RecordWord(list, 4); }
    CallOperands arguments() const { return CallOperands::FromList(list); }
};

// 144 and 147: the member by its name entry, the number cached in the record.
void DesignatedTarget(Code r, MemberTarget* t) {
    auto* record = const_cast<MemberCallRecord*>(RecordAs<MemberCallRecord>(r));
    t->object = DesignatedObject(r, t->holder.get());
    t->member = CachedMember(t->object, record->member, &record->spare);
    t->name = NameText(record->member);
    t->list = r + record->listDistance;
}

// 145 and 148: the member named by the expression after the designator.
void ComputedTarget(Code r, MemberTarget* t) {
    t->object = DesignatedObject(r, t->holder.get());
    ScopedValue name;
    EvaluateRecord(AfterDesignator(r, 16), name.get());
    t->member = ComputedMember(t->object, name.get());
    t->list = r + RecordAs<MemberCallRecord>(r)->listDistance;
}

// 146 and 149: the module's default method and the arguments of the record itself.
void DefaultTarget(Code r, EngineObjectInterface** object, int32_t* member, CallOperands* call) {
    const auto* record = RecordAs<CountedCallRecord>(r);
    if (!g_executorModuleHooks.defaultMethod(g_execution.currentModule, object, member))
        RaiseError(kErrDefaultOutsideMethod);
    *call = CallOperands{r, record->count, reinterpret_cast<const uint32_t*>(r + sizeof(CountedCallRecord))};
}

}  // namespace

Code CallDesignatedMember(Code r, ValueCell* result) {
    MemberTarget t;
    DesignatedTarget(r, &t);
    CallMemberWithArguments(t.arguments(), t.object, t.member, t.name, result);
    return t.end();
}

Code EvaluateObjectOperand(Code r, ValueCell* result) {
    if (RecordKind(r) != kExCallMember) return EvaluateRecord(r, result);
    MemberTarget t;
    DesignatedTarget(r, &t);
    CallMemberInFrame(t.arguments(), t.object, t.member, t.name, result, true);
    return t.end();
}

Code CallComputedMember(Code r, ValueCell* result) {
    MemberTarget t;
    ComputedTarget(r, &t);
    CallMemberWithArguments(t.arguments(), t.object, t.member, nullptr, result);
    return t.end();
}

Code PendingDesignatedMember(Code r, ValueCell* result) {
    MemberTarget t;
    DesignatedTarget(r, &t);
    MakePendingAccess(result, t.object, t.member, t.arguments());
    return t.end();
}

Code PendingComputedMember(Code r, ValueCell* result) {
    MemberTarget t;
    ComputedTarget(r, &t);
    MakePendingAccess(result, t.object, t.member, t.arguments());
    return t.end();
}

Code CallDefault(Code r, ValueCell* result) {
    EngineObjectInterface* object = nullptr;
    int32_t member = 0;
    CallOperands call{};
    DefaultTarget(r, &object, &member, &call);
    if (call.count < RequiredArguments(object, member, kCallValue)) RaiseError(kErrArgumentCount);
    ScopedValueFrame frame(call.count, call.count);
    BindArguments(call, nullptr, 0, frame.get());
    object->CallMemberEx(member, nullptr, kCallValue, frame.get(), result, nullptr);
    return r + RecordAs<CountedCallRecord>(r)->end;
}

Code PendingDefault(Code r, ValueCell* result) {
    EngineObjectInterface* object = nullptr;
    int32_t member = 0;
    CallOperands call{};
    DefaultTarget(r, &object, &member, &call);
    MakePendingAccess(result, object, member, call);
    return r + RecordAs<CountedCallRecord>(r)->end;
}

// The external handle's words: the object and the member number.
Code CallExternalMember(Code r, ValueCell* result) {
    const auto* record = RecordAs<ExternalCallRecord>(r);
    auto* object = reinterpret_cast<EngineObjectInterface*>(static_cast<uintptr_t>(record->handle[0]));
    if (!object) RaiseError(kErrInternal);
    const Code list = r + offsetof(ExternalCallRecord, arguments);
    CallMemberWithArguments(CallOperands::FromList(list), object, static_cast<int32_t>(record->handle[1]), nullptr,
                            result);
    return list + record->arguments.end;
}
