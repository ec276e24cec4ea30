// The automation objects that carry engine values automation has no type for: associative
// arrays, arrays, a reference to a script's collection variable, decimals, intervals and
// binaries, with collection members and the serialised form that another engine reads back.
#include <cstring>

#include "classlib/oledisp.h"
#include "collection_member_shapes.h"
#include "engine_class_list.h"
#include "macro/automation_bridge.h"
#include "macro/automation_class.h"
#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/convert.h"
#include "runtime/indexed_access.h"
#include "runtime/operators.h"
#include "runtime/value_stack.h"
#include "runtime/value_stream.h"

namespace {

// The base of the collection wrappers: the members work on the cell that Target answers.
class CollectionObject : public EngineAutomationClass {
    DECLARE_DYNAMIC(CollectionObject)
public:
    // The application stays locked for the whole life of the object, so a wrapper that automation
    // still holds keeps the server from shutting down. The destructor must release exactly this
    // one lock.
    explicit CollectionObject(const NativeMemberTable* table) : EngineAutomationClass(table) { AfxOleLockApp(); }
    ~CollectionObject() override { AfxOleUnlockApp(); }

    // The collection the members act on; `forPut` may make it (a nil variable becomes an
    // associative array).
    virtual ValueCell* Target(bool forPut) = 0;

    // Gives back the cell behind Target only when it holds an array or an associative array. A nil
    // variable read through a reference object therefore raises kErrBadType, while a put finds the
    // associative array that Target has just made.
    ValueCell* Collection(bool forPut) {
        ValueCell* t = Target(forPut);
        if (t->type() != kTypeArray && t->type() != kTypeAssocArray) RaiseError(kErrBadType);
        return t;
    }
    // For the members that need keyed entries. It asks Target as a put does, so a nil variable
    // behind a reference object becomes an associative array before the type is checked, and a
    // plain array is refused.
    ValueCell* Assoc() {
        ValueCell* t = Target(true);
        if (t->type() != kTypeAssocArray) RaiseError(kErrBadType);
        return t;
    }

    // The members take their keys' values first (PlainKeys), before Target: the code that
    // gives one (an object's default property) may change or free what Target reaches.
    int32_t ItemGet(ArgumentFrame* f, ValueCell* r) {
        const FrameCellRun run(f, f->count);
        const PlainKeys keys(f->count, run.get());
        ValueCell* t = Collection(false);
        const bool array = t->type() == kTypeArray;
        // An array needs one index for each dimension: with two dimensions ITEM(i, j) passes and
        // ITEM(i) raises kErrArgumentCount. An associative array takes any number of keys, since
        // they form a path through nested arrays.
        if (array && f->count != ArrayDimensionCount(&t->v.array)) RaiseError(kErrArgumentCount);
        CopyValue(r, array ? ArrayElementOf(t, f->count, keys.get()) : AssocFindPath(t, f->count, keys.get()));
        return 0;
    }
    // Objects, named kinds and nil are stored as a reference put, everything else as a plain put.
    // StoreIntoElement receives the answer along with the value.
    static uint32_t StoreFlags(const ValueCell* value) {
        return (value->tag & (kKindObject | kKindNamed)) || value->type() == kTypeNil ? kCallPutRef : kCallPut;
    }
    // The value a put stores, taken before the element is found: resolving it (a member
    // reference, an expression) runs code, which may change or free the collection. The flags
    // are those of the value as it was given.
    struct StoredValue {
        // The initialiser reads the flags before the body resolves the value, so a member
        // reference that resolves to a number still carries the flags of the reference.
        explicit StoredValue(const ValueCell* given) : flags(StoreFlags(given)) {
            CopyAndResolveIfNeeded(value.get(), given, kResolveIndirect);
        }
        ValueCell* get() const { return value.get(); }
        // Mutable because get() is const, as the members hold a const StoredValue, yet
        // StoreIntoElement is handed a cell that is not const.
        mutable ScopedValue value;
        uint32_t flags;
    };
    int32_t ItemPut(ArgumentFrame* f, ValueCell*) {
        // For ITEM("a", "b") = v the frame holds three cells, so n is 2: cells 0 and 1 are the
        // keys and cell 2 is the value. The argument list kTwoOrMore asks for at least two, which
        // keeps n at 1 or more.
        const uint32_t n = f->count - 1;  // the keys, then the value
        const FrameCellRun run(f, f->count);
        const PlainKeys keys(n, run.get());
        const StoredValue value(&run.get()[n]);
        ValueCell* t = Collection(true);
        const bool array = t->type() == kTypeArray;
        // The extra one is the value: a put into an array of two dimensions has three arguments.
        if (array && f->count != ArrayDimensionCount(&t->v.array) + 1u) RaiseError(kErrArgumentCount);
        StoreIntoElement(array ? ArrayElementOf(t, n, keys.get()) : AssocInsertPath(t, n, keys.get()), value.get(),
                         value.flags);
        return 0;
    }
    // The result cell is overwritten without being cleared, here and in NewEnum and IsExistIn, so
    // it must own nothing when the member is called.
    int32_t Count(ArgumentFrame*, ValueCell* r) {
        ValueCell* t = Collection(false);
        r->tag = kTagInt32;
        r->v.i32 = static_cast<int32_t>(t->type() == kTypeArray ? t->v.array.count : t->v.assoc.count);
        return 0;
    }
    int32_t Add(ArgumentFrame* f, ValueCell*) {
        // ADD(value, keys...) is ITEM(keys...) = value.
        const FrameCellRun run(f, f->count);
        // The value is cell 0, so the keys start at cell 1: ADD(v, "a", "b") walks the two keys
        // "a" and "b". Unlike ITEM, this goes through Assoc and has no branch for plain arrays.
        const PlainKeys keys(f->count - 1, run.get() + 1);
        const StoredValue value(run.get());
        ValueCell* t = Assoc();
        StoreIntoElement(AssocInsertPath(t, f->count - 1, keys.get()), value.get(), value.flags);
        return 0;
    }
    int32_t Remove(ArgumentFrame* f, ValueCell*) {
        // Every key's value first, the last one's too: the code that gives one may change the
        // array the path walks.
        const FrameCellRun run(f, f->count);
        const PlainKeys keys(f->count, run.get());
        ValueCell* t = Assoc();
        // All keys but the last lead to the inner array that holds the entry: REMOVE("a", "b")
        // finds the element "a" and removes "b" from it. With a single key the outer array itself
        // is used.
        if (f->count > 1) t = AssocFindPath(t, f->count - 1, keys.get());
        // The path may end at an element that is no associative array. The last key cannot exist
        // there, so this counts as an undefined index and not as a bad type.
        if (t->type() != kTypeAssocArray) RaiseError(kErrUndefinedIndex);
        if (!AssocRemoveByValue(&t->v.assoc, &keys.get()[f->count - 1])) RaiseError(kErrUndefinedIndex);
        return 0;
    }
    int32_t NewEnum(ArgumentFrame*, ValueCell* r) {
        ValueCell* t = Collection(false);
        IEnumVARIANT* e;
        if (t->type() == kTypeArray) {
            // An array can be enumerated only when it has exactly one dimension; any other count
            // raises error 70. Associative arrays have no such limit.
            if (ArrayDimensionCount(&t->v.array) != 1) RaiseError(70);
            e = NewArrayEnumerator(&t->v.array);
        } else {
            e = NewAssocEnumerator(&t->v.assoc);
        }
        r->v.unknown = e;
        // The owned flag gives the new enumerator's reference to the result cell, so nothing is
        // released here.
        r->tag = kTagIUnknown | kFlagOwned;
        return 0;
    }
    int32_t IsExistIn(ArgumentFrame* f, ValueCell* r) {
        // The value first: resolving it (a member reference, an expression) runs code, which
        // may change or free what Target reaches.
        ScopedValue value;
        CopyAndResolveIfNeeded(value.get(), f->arg(0), kResolveIndirect);
        ValueCell* t = Collection(false);
        const int32_t found = IsValueIn(value.get(), t);
        r->tag = kTagBoolean;
        // The whole payload is zeroed first, so the bytes that the boolean does not cover hold no
        // leftovers.
        std::memset(r->v.raw, 0, sizeof r->v.raw);
        r->v.boolean = found != 0;
        return 0;
    }
    // Virtual although the member table names the base method: the call through the member pointer
    // still reaches an override, which is how CTvmArrayObj changes it with the shared accessor.
    virtual int32_t Serialised(ArgumentFrame*, ValueCell* r) {
        SerialisedValueText(Collection(false), r);
        return 0;
    }
};
IMPLEMENT_DYNAMIC(CollectionObject, EngineAutomationClass)

// An owned associative array.
extern const NativeMemberTable kAssocTable;
// Has two modes. Normally it stands for its array, and an engine that asks for the value gets a
// copy of it. Once kPartKeepAsObject is set it stays an object to the engine and no longer gives
// out its serialised text.
class CTvmArrayObj final : public CollectionObject {
    DECLARE_DYNCREATE(CTvmArrayObj)
    DECLARE_ENGINE_INTERFACE_MAP()
public:
    // Starts as an empty associative array and not as nil, so the members work on a new object
    // before any value is put into it.
    CTvmArrayObj() : CollectionObject(&kAssocTable) { InitAssocArrayValue(&value_); }
    ~CTvmArrayObj() override { ClearValue(&value_); }
    ValueCell* Target(bool) override { return &value_; }
    ValueCell* value() { return &value_; }
    // The flag is only ever added in this class, so the change to object mode lasts for the
    // object's life.
    int32_t OnKeepAsObject() override {
        m_engine.setFlags(m_engine.flags() | kPartKeepAsObject);
        return 1;
    }
    void GetEngineValue(ValueCell* result) override {
        if (m_engine.flags() & kPartKeepAsObject) EngineAutomationClass::GetEngineValue(result);
        else CopyValue(result, &value_);
    }
    int32_t Serialised(ArgumentFrame* f, ValueCell* r) override {
        // In object mode the call succeeds but leaves the result cell as it came in.
        if (m_engine.flags() & kPartKeepAsObject) return 0;
        return CollectionObject::Serialised(f, r);
    }

private:
    ValueCell value_;
};
IMPLEMENT_DYNCREATE_UNLISTED(CTvmArrayObj, CollectionObject)
IMPLEMENT_ENGINE_INTERFACE_MAP(CTvmArrayObj, IID_CTvmArrayObj)

// An owned array.
extern const NativeMemberTable kArrayTable;
// Starts with a nil cell, so until NewArrayObject fills it the members raise kErrBadType from
// Collection.
class CTvmFArrayObj final : public CollectionObject {
    DECLARE_DYNCREATE(CTvmFArrayObj)
    DECLARE_ENGINE_INTERFACE_MAP()
public:
    CTvmFArrayObj() : CollectionObject(&kArrayTable) { SetNil(&value_); }
    ~CTvmFArrayObj() override { ClearValue(&value_); }
    ValueCell* Target(bool) override { return &value_; }
    ValueCell* value() { return &value_; }
    void GetEngineValue(ValueCell* result) override { CopyValue(result, &value_); }

private:
    ValueCell value_;
};
IMPLEMENT_DYNCREATE_UNLISTED(CTvmFArrayObj, CollectionObject)
IMPLEMENT_ENGINE_INTERFACE_MAP(CTvmFArrayObj, IID_CTvmFArrayObj)

// A reference to a script's collection variable, passed by reference to an outbound call.
extern const NativeMemberTable kRefTable;
// Holds the path to a variable and no copy, so reads and puts act on the script's own collection.
// The cell can later be replaced by a plain value through reference(), after which the object
// works on that value.
class CTvmRefArrayObj final : public CollectionObject {
    DECLARE_DYNCREATE(CTvmRefArrayObj)
    DECLARE_ENGINE_INTERFACE_MAP()
public:
    CTvmRefArrayObj() : CollectionObject(&kRefTable) { SetNil(&reference_); }
    ~CTvmRefArrayObj() override { ClearValue(&reference_); }
    ValueCell* reference() { return &reference_; }
    ValueCell* Target(bool forPut) override {
        if (reference_.type() != kTypeReference) return &reference_;  // settled into a value of its own
        // The path is followed anew on each call, because the variable may have changed since the
        // last one. No pointer to the found cell is kept between calls.
        ValueCell* t = FollowIndexPath(&reference_, forPut);
        // Only a put may turn a nil variable into an associative array; a read leaves it nil and
        // lets Collection raise the error.
        if (forPut && t->type() == kTypeNil) InitAssocArrayValue(t);
        return t;
    }
    void GetEngineValue(ValueCell* result) override {
        // While the cell is still a reference, the engine gets the reference back and so reaches
        // the same variable. A settled value is copied in full.
        if (reference_.type() == kTypeReference) CopyValueShallow(result, &reference_);
        else CopyValue(result, &reference_);
    }

private:
    ValueCell reference_;
};
IMPLEMENT_DYNCREATE_UNLISTED(CTvmRefArrayObj, CollectionObject)
IMPLEMENT_ENGINE_INTERFACE_MAP(CTvmRefArrayObj, IID_CTvmRefArrayObj)

// A decimal, interval or binary value.
extern const NativeMemberTable kDataTable;
// Derives directly from the automation class, since its value has no elements. It therefore holds
// the application lock itself, which the collection wrappers get from their base.
class CTvmDataObj final : public EngineAutomationClass {
    DECLARE_DYNCREATE(CTvmDataObj)
    DECLARE_ENGINE_INTERFACE_MAP()
public:
    CTvmDataObj() : EngineAutomationClass(&kDataTable) {
        SetNil(&value_);
        AfxOleLockApp();
    }
    ~CTvmDataObj() override {
        ClearValue(&value_);
        AfxOleUnlockApp();
    }
    ValueCell* value() { return &value_; }
    void GetEngineValue(ValueCell* result) override { CopyResolvedValue(result, &value_, kResolveIndirect); }
    int32_t Text(ArgumentFrame*, ValueCell* r) {
        ScopedTextHolder text;
        ValueToText(&value_, text.get());
        // The result needs text of its own, because the holder goes away at the end of this
        // method.
        r->v.text = DuplicateCountedText(text.h.text);
        r->tag = kTagOwnedString;
        return 0;
    }
    int32_t Serialised(ArgumentFrame*, ValueCell* r) {
        SerialisedValueText(&value_, r);
        return 0;
    }

private:
    ValueCell value_;
};
IMPLEMENT_DYNCREATE_UNLISTED(CTvmDataObj, EngineAutomationClass)
IMPLEMENT_ENGINE_INTERFACE_MAP(CTvmDataObj, IID_CTvmDataObj)

// ---- Member tables ---------------------------------------------------------------------------

constexpr MemberNameEntryOf kAdd(L"ADD");
constexpr MemberNameEntryOf kRemove(L"REMOVE");
constexpr MemberNameEntryOf kCode(L"_XNVGETTVMCODE");
constexpr MemberNameEntryOf kIsExistIn(L"ISEXISTIN");
constexpr MemberNameEntryOf kValue(L"VALUE");

using namespace collection_shapes;
// The two numbers are the least and the greatest argument count. ISEXISTIN takes one value, where
// ITEM and REMOVE accept a longer path of keys.
const ArgumentList kExactlyOne = {1, 1, nullptr};
// In these type strings the first byte is the result and the others are the arguments: here no
// result and one argument of any type.
const uint8_t kVoidOfOne[] = {kTypeVoid, kTypeVariant};
const uint8_t kBoolOfAny[] = {kTypeBoolean, kTypeVariant};
const uint8_t kStringType[] = {kTypeString};

// The handlers are bound to the base class, so one set of accessors serves all three collection
// wrappers, and Target picks the cell for each.
#define H(f) MemberHandlerOf<CollectionObject, &CollectionObject::f>
const MemberAccessor kItemGet = {H(ItemGet), &kOne, &kOneOrMore, kAnyOfAny};
const MemberAccessor kItemPut = {H(ItemPut), &kTwo, &kTwoOrMore, kVoidOfTwo};
const MemberAccessor kCountGet = {H(Count), &kNone, &kNoArguments, kIntType};
const MemberAccessor kAddCall = {H(Add), &kTwo, &kTwoOrMore, kVoidOfTwo};
const MemberAccessor kRemoveCall = {H(Remove), &kOne, &kOneOrMore, kVoidOfOne};
const MemberAccessor kNewEnumGet = {H(NewEnum), &kNone, &kNoArguments, kUnknownType};
const MemberAccessor kIsExistInCall = {H(IsExistIn), &kOne, &kExactlyOne, kBoolOfAny};
const MemberAccessor kCodeGet = {H(Serialised), &kNone, &kNoArguments, kStringType};
#undef H
const MemberAccessor kDataValue = {MemberHandlerOf<CTvmDataObj, &CTvmDataObj::Text>, &kNone, &kNoArguments, kStringType};
const MemberAccessor kDataCode = {MemberHandlerOf<CTvmDataObj, &CTvmDataObj::Serialised>, &kNone, &kNoArguments,
                                  kStringType};

// Fills the slots of the ids -3 to -1, because the descriptors are found by position and the ids
// must run without gaps.
const MemberDescriptor kUnused = {nullptr, nullptr, nullptr, nullptr, 0};
const MemberDescriptor kNewEnumMember = {kNewEnum.get(), nullptr, &kNewEnumGet, nullptr, 0};
// ITEM is the one member with both a read and a put accessor. The others leave the put slot null,
// and methods place their call in the read slot with kMemberIsMethod.
const MemberDescriptor kItemMember = {kItem.get(), nullptr, &kItemGet, &kItemPut, 0};
const MemberDescriptor kCountMember = {kCount.get(), nullptr, &kCountGet, nullptr, 0};
const MemberDescriptor kAddMember = {kAdd.get(), nullptr, &kAddCall, nullptr, kMemberIsMethod};
const MemberDescriptor kRemoveMember = {kRemove.get(), nullptr, &kRemoveCall, nullptr, kMemberIsMethod};
const MemberDescriptor kCodeMember = {kCode.get(), nullptr, &kCodeGet, nullptr, 0};
const MemberDescriptor kIsExistInMember = {kIsExistIn.get(), nullptr, &kIsExistInCall, nullptr, kMemberIsMethod};

// -4 _NEWENUM, 0 ITEM, 1 COUNT, 2 ADD, 3 REMOVE, 4 _XNVGETTVMCODE, 5 ISEXISTIN.
const MemberDescriptor kAssocMembers[] = {kNewEnumMember, kUnused,      kUnused,       kUnused,
                                          kItemMember,    kCountMember, kAddMember,    kRemoveMember,
                                          kCodeMember,    kIsExistInMember};
// Pairs each name with its id. An id must agree with the position in kAssocMembers, which is the
// id plus 4: COUNT has id 1 and sits in slot 5.
const auto kAssocIndex = SortedMemberIndex<7>({{{kNewEnum.get(), -4}, {kItem.get(), 0}, {kCount.get(), 1},
                                                {kAdd.get(), 2}, {kRemove.get(), 3}, {kCode.get(), 4},
                                                {kIsExistIn.get(), 5}}});
// The entries are member ids, with -1 where no member fills the role: 0 is ITEM, -4 is _NEWENUM
// and 5 is ISEXISTIN. Renumbering a member means changing this list too.
const int32_t kAssocRoles[7] = {-1, -1, 0, -1, -4, -1, 5};
const EngineClassRecord kAssocClass = {IID_CTvmArrayObj, nullptr};
const EngineClassRecord kRefClass = {IID_CTvmRefArrayObj, nullptr};
const NativeMemberTable kAssocTable = {&kAssocClass, -4, kAssocIndex.data(), 7, kAssocRoles, 7,
                                       kAssocMembers, 10, nullptr, 0};
// Differs from kAssocTable only in its class record, so a reference object offers ADD and REMOVE
// even when its variable holds an array; Assoc then refuses the call.
const NativeMemberTable kRefTable = {&kRefClass, -4, kAssocIndex.data(), 7, kAssocRoles, 7,
                                     kAssocMembers, 10, nullptr, 0};

// -4 _NEWENUM, 0 ITEM, 1 COUNT, 2 _XNVGETTVMCODE, 3 ISEXISTIN.
const MemberDescriptor kArrayMembers[] = {kNewEnumMember, kUnused,      kUnused,     kUnused,
                                          kItemMember,    kCountMember, kCodeMember, kIsExistInMember};
const auto kArrayIndex = SortedMemberIndex<5>({{{kNewEnum.get(), -4}, {kItem.get(), 0}, {kCount.get(), 1},
                                                {kCode.get(), 2}, {kIsExistIn.get(), 3}}});
// Without ADD and REMOVE the later ids move down by two, so ISEXISTIN is 3 here and not 5.
const int32_t kArrayRoles[7] = {-1, -1, 0, -1, -4, -1, 3};
const EngineClassRecord kArrayClass = {IID_CTvmFArrayObj, nullptr};
const NativeMemberTable kArrayTable = {&kArrayClass, -4, kArrayIndex.data(), 5, kArrayRoles, 7,
                                       kArrayMembers, 8, nullptr, 0};

// 0 VALUE, 1 _XNVGETTVMCODE.
const MemberDescriptor kDataMembers[] = {{kValue.get(), nullptr, &kDataValue, nullptr, 0},
                                         {kCode.get(), nullptr, &kDataCode, nullptr, 0}};
const auto kDataIndex = SortedMemberIndex<2>({{{kValue.get(), 0}, {kCode.get(), 1}}});
const int32_t kNoRoles[7] = {-1, -1, -1, -1, -1, -1, -1};
const EngineClassRecord kDataClass = {IID_CTvmDataObj, nullptr};
// The lowest id is 0, so the id is the slot itself and no filler descriptors are needed.
const NativeMemberTable kDataTable = {&kDataClass, 0, kDataIndex.data(), 2, kNoRoles, 7, kDataMembers, 2,
                                      nullptr, 0};

}  // namespace

// The wrapper classes are local to this source, so other code can reach their runtime classes only
// through these four functions.
CRuntimeClass* TvmArrayObjClass() { return RUNTIME_CLASS(CTvmArrayObj); }
CRuntimeClass* TvmFArrayObjClass() { return RUNTIME_CLASS(CTvmFArrayObj); }
CRuntimeClass* TvmRefArrayObjClass() { return RUNTIME_CLASS(CTvmRefArrayObj); }
CRuntimeClass* TvmDataObjClass() { return RUNTIME_CLASS(CTvmDataObj); }

// The numbers 0, 1 and 2 choose the associative array, array and reference tables; any other
// number gives the data table.
const NativeMemberTable* CollectionMemberTable(int which) {
    switch (which) {
    case 0: return &kAssocTable;
    case 1: return &kArrayTable;
    case 2: return &kRefTable;
    default: return &kDataTable;
    }
}

EngineObjectInterface* NewAssocArrayObject(ValueCell* value, bool take) {
    auto* object = new CTvmArrayObj;
    // The constructor has already made an empty associative array in this cell, which must be
    // cleared before another value is written over it.
    ClearValue(object->value());
    if (take) {
        MoveValue(object->value(), value);
        // The object now owns the payload. Dropping the owned flag keeps the caller's cell from
        // releasing it a second time when it is cleared.
        value->tag &= ~kFlagOwned;
    } else {
        CopyValue(object->value(), value);
    }
    return object->engineInterface();
}

EngineObjectInterface* NewEmptyAssocArrayObject() {
    auto* object = new CTvmArrayObj;
    // Sets object mode at once, so a script that gets this object back keeps working on the same
    // array and not on a copy.
    object->engineInterface()->KeepAsObject();
    return object->engineInterface();
}

// No clearing is needed before the value goes in, as the constructor leaves the cell nil. With
// `take` the caller's cell gives up ownership; otherwise the caller keeps its value and the object
// gets a copy.
EngineObjectInterface* NewArrayObject(ValueCell* value, bool take) {
    auto* object = new CTvmFArrayObj;
    if (take) {
        MoveValue(object->value(), value);
        value->tag &= ~kFlagOwned;
    } else {
        CopyValue(object->value(), value);
    }
    return object->engineInterface();
}

EngineObjectInterface* NewDataObject(const ValueCell* value) {
    auto* object = new CTvmDataObj;
    // Indirections are resolved on the way in, so the object holds the data itself and does not
    // follow later changes to a variable.
    CopyResolvedValue(object->value(), value, kResolveIndirect);
    return object->engineInterface();
}

EngineObjectInterface* NewRefArrayObject(const ValueCell* reference) {
    auto* object = new CTvmRefArrayObj;
    CopyValueShallow(object->reference(), reference);
    // The object only borrows what the reference points to: without the owned flag, ClearValue in
    // the destructor does not release it. Nothing here keeps the variable alive, so the reference
    // is usable only as long as the variable is.
    object->reference()->tag &= ~(kFlagOwned | kFlagTyped);
    return object->engineInterface();
}

ValueCell* RefArrayObjectReference(EngineObjectInterface* object) {
    // The object must come from NewRefArrayObject, since neither cast is checked. The owner
    // pointer is taken as CCmdTarget first, the type it is stored as, and only then as the derived
    // class.
    return static_cast<CTvmRefArrayObj*>(static_cast<CCmdTarget*>(object->GetOwnerObject()))->reference();
}

// ---- The serialised form ---------------------------------------------------------------------

void SerialisedValueText(const ValueCell* value, ValueCell* result) {
    // The first pass has no buffer and only measures; the second pass below writes into the text,
    // given that size.
    const uint32_t bytes = SerializeValue(nullptr, value, 0);
    // u32 count, the bytes, one pad byte to an even length, the NUL.
    const uint32_t units = (bytes + 5) / 2;
    // With 5 bytes, units is 5: ten bytes for the count, the data and one pad byte. With 6 bytes
    // it is 5 again and no pad is needed. The extra unit is the NUL, which text->count includes.
    CountedText* text = AllocCountedText(units + 1);
    text->count = units + 1;
    // The zeroes provide both the pad byte and the closing NUL, as neither is written later.
    std::memset(text->units, 0, size_t(units + 1) * 2);
    std::memcpy(text->units, &bytes, 4);
    SerializeValue(reinterpret_cast<uint8_t*>(text->units) + 4, value, bytes);
    result->v.text = text;
    result->tag = kTagOwnedString;
}

void ValueFromSerialisedText(const wchar_t* units, uint32_t length, ValueCell* result) {
    // Two units are the four bytes of the count, so anything shorter could not even be read for
    // its size.
    if (length < 2) RaiseError(kErrBadType);
    uint32_t bytes;
    std::memcpy(&bytes, units, 4);
    // b + 4 <= 2c < b + 6, in 64 bits so that a huge b cannot wrap.
    const uint64_t b = bytes;
    const uint64_t twice = uint64_t(length) * 2;
    // The length must fit the stated size exactly, apart from the pad byte, and leaves out the
    // closing NUL. For 5 bytes twice must be 9 or 10, so only a length of 5 passes; 6 units would
    // give 12 and raise kErrBadType.
    if (!(b + 4 <= twice && twice < b + 6)) RaiseError(kErrBadType);
    DeserializeValue(result, reinterpret_cast<const uint8_t*>(units) + 4, bytes);
}
