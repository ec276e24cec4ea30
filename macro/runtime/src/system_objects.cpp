// The system-object table: registration in hash order, lookups that create ProgID objects and
// resolve definitions on first use, listing and clearing.
#include "macro/system_objects.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "classlib/exceptions.h"
#include "macro/runtime_options.h"
#include "runtime/assoc.h"
#include "runtime/com_values.h"
#include "runtime/error.h"
#include "runtime/name_hash.h"
#include "runtime/value_helpers.h"
#include "runtime/value_stack.h"

// Both hooks start out null and LookupSystemName tests each before calling it, so a name looked up
// before either is installed fails as unknown.
EngineObjectInterface* (*g_projectSystemObjectLookup)(uint32_t hash, const wchar_t* normalised) = nullptr;
SystemObjectTable* (*g_rootSystemObjects)() = nullptr;

namespace {

constexpr uint32_t kRowDefinitionLoop = 31;
constexpr uint32_t kRowDefinitionUnusable = 24;
constexpr uint32_t kRowBadValue = 66;
constexpr uint32_t kRowNotObject = 79;
constexpr uint32_t kRowNoMethod = 113;
constexpr uint32_t kRowSystemNameUnknown = 119;
constexpr uint32_t kRowPathTooLong = 123;
// A step keeps its component's length in a uint8_t and a record keeps its step count in one too,
// so this single limit bounds both the length of a component and the number of components.
constexpr uint32_t kMaxComponentUnits = 255;
// A component's offset is kept in a uint16_t. With 65535 units, even an empty last component after
// a closing dot begins at 65535, which still fits; a larger limit would make the offsets wrap.
constexpr uint32_t kMaxMemberPathUnits = 65535;

// When realloc fails the old block is untouched, and the exception leaves before the caller can
// overwrite its pointer, so entries_ or steps still names a valid block. A null block makes this a
// plain allocation.
void* GrowBlock(void* block, size_t bytes) {
    void* grown = std::realloc(block, bytes);
    if (!grown) AfxThrowMemoryException();
    return grown;
}

// Compares in the table's order: the hash as a signed number, then the normalised units,
// the shorter text first when one is a prefix of the other.
int CompareNames(uint32_t hashA, const wchar_t* a, uint32_t lengthA, const SystemObjectName* b) {
    // As signed numbers, hash 0x80000000 comes before hash 1. Find makes the same cast, and the
    // two must agree, or its bisection would turn to the wrong half.
    const int32_t ha = static_cast<int32_t>(hashA);
    const int32_t hb = static_cast<int32_t>(b->hash);
    if (ha != hb) return ha < hb ? -1 : 1;
    const uint32_t lengthB = b->normalised->length();
    const uint32_t n = lengthA < lengthB ? lengthA : lengthB;
    const int c = std::wmemcmp(a, b->normalised->units, n);
    if (c) return c < 0 ? -1 : 1;
    return lengthA == lengthB ? 0 : (lengthA < lengthB ? -1 : 1);
}

// An object value's object with a new reference; row 79 for anything else.
EngineObjectInterface* TakeObjectResult(ValueCell* result) {
    if (!(result->tag & (kKindObject | kKindNamed)) || !result->v.object) RaiseError(kRowNotObject);
    EngineObjectInterface* object = result->v.object;
    // The cell keeps its own reference and gives it up when it is cleared. This extra one lets
    // callers return the object out of the scope of their ScopedValue.
    object->AddRef();
    return object;
}

// The property `name` of `object`: FindMember, then a value get without arguments.
EngineObjectInterface* GetObjectProperty(EngineObjectInterface* object, const wchar_t* name) {
    const int32_t member = object->FindMember(name);
    if (member == -1) RaiseError(kRowNoMethod);
    ScopedValueFrame frame(0, 0);
    ScopedValue result;
    object->CallMember(member, name, kCallValue, frame.get(), result.get());
    return TakeObjectResult(result.get());
}

// Holds one reference and drops it when replaced or at the end of the scope.
class HeldObject {
public:
    // Takes over a reference the caller already owns and adds none, so a borrowed pointer needs
    // its own AddRef to go with it.
    explicit HeldObject(EngineObjectInterface* object) : object_(object) {}
    ~HeldObject() { if (object_) object_->Release(); }
    HeldObject(const HeldObject&) = delete;
    HeldObject& operator=(const HeldObject&) = delete;
    EngineObjectInterface* get() const { return object_; }
    // The argument is evaluated before the old object is let go, so a path can step from an object
    // to its property while the holder keeps that object alive.
    void reset(EngineObjectInterface* object) {
        EngineObjectInterface* old = object_;
        object_ = object;
        if (old) old->Release();
    }
    // Hands the reference to the caller; the destructor then finds null and drops nothing.
    EngineObjectInterface* release() {
        EngineObjectInterface* object = object_;
        object_ = nullptr;
        return object;
    }

private:
    EngineObjectInterface* object_;
};

// There is always one more part than there are dots: "a..b" gives "a", "" and "b", and an empty
// path gives one empty part. Element 0 therefore exists for every path, and an empty path has to
// be recognised by its length, not by the number of parts.
std::vector<std::wstring> SplitPath(const CountedText* path) {
    std::vector<std::wstring> parts;
    std::wstring current;
    for (uint32_t i = 0; i < path->length(); ++i) {
        if (path->units[i] == L'.') {
            parts.push_back(current);
            current.clear();
        } else {
            current.push_back(path->units[i]);
        }
    }
    parts.push_back(current);
    return parts;
}

void FreeTextPair(SystemTextPair* pair) {
    if (!pair) return;
    // The cached object is released last, after the record is gone, because Release can run the
    // object's own code and that code must not meet a half-freed record.
    EngineObjectInterface* cached = pair->cached;
    std::free(pair->steps);
    FreeCountedText(pair->memberPath);
    FreeCountedText(pair->objectPath);
    delete pair;
    if (cached) cached->Release();
}

// Name records live on the C++ heap: they belong to the table for the life of the process
// (the root's "MacroEngine"), not to the macro that happened to register them first.
CountedText* NewNameText(const wchar_t* units, uint32_t length) {
    auto* text = static_cast<CountedText*>(::operator new(sizeof(uint32_t) + sizeof(wchar_t) * (length + 1)));
    // The count includes the terminating zero, so a name of 3 units has a count of 4 and takes
    // four wchar_t after the count word.
    text->count = length + 1;
    std::wmemcpy(text->units, units, length);
    text->units[length] = 0;
    return text;
}

void FreeName(SystemObjectName* name) {
    if (!name) return;
    ::operator delete(name->normalised);
    ::operator delete(name->registered);
    delete name;
}

// Releases an entry's payload; the engine's exception is remembered, class-library ones are
// turned into the pending error and remembered the same way.
void ReleasePayload(SystemObjectEntry* entry, bool* caught) {
    try {
        switch (entry->kind) {
        case kSystemObjectFixed:
            if (entry->object) entry->object->Release();
            break;
        case kSystemDefinition:
        case kSystemDefinitionWalked:
        case kSystemDefinitionCached:
        case kSystemProgId:
        case kSystemProgIdCreated:
            FreeTextPair(entry->pair);
            break;
        // A creator entry holds only a function pointer and an entry still being inserted has no
        // payload yet, so there is nothing to release for them.
        default:
            break;
        }
    } catch (CTvmException*) {
        *caught = true;
    } catch (CException* e) {
        TranslateMfcException(e);
        e->Delete();
        *caught = true;
    }
}

void SetOwnedString(ValueCell* cell, const CountedText* text) { InitStringValue(cell, text, 1); }

}  // namespace

SystemObjectTable::~SystemObjectTable() {
    try {
        Clear();
    } catch (CTvmException*) {
        // An exception must not leave a destructor. Clear rethrows only after the table is empty,
        // so nothing is left behind in it when the error is dropped here.
        ClearPendingError();
    }
    std::free(entries_);
}

void SystemObjectTable::RunCallbackOnce() {
    if (!root_ || callbackRun_ || !callback_) return;
    // Set before the call, because the callback may register or look up names, which comes back
    // here and would otherwise run it again without end.
    callbackRun_ = true;
    callback_();
}

void SystemObjectTable::Clear() {
    // An emptied root table runs its callback again on the next use, which lets the callback
    // register its names anew.
    if (root_) callbackRun_ = false;
    // Counted before any entry goes, so a definition still being resolved further up the stack can
    // tell that its record may have been freed.
    ++clears_;
    bool caught = false;
    // Entries are taken out one at a time so that a Release that reaches the table finds it
    // consistent.
    while (count_) {
        // The entry is copied and the count lowered before anything is released; taking entries
        // from the end leaves the rest in order without moving them.
        SystemObjectEntry entry = entries_[--count_];
        FreeName(entry.name);
        ReleasePayload(&entry, &caught);
    }
    for (uint32_t& word : filter_) word = 0;
    // Raised only once every entry is released, so one failing object does not keep the others in
    // the table.
    if (caught) RethrowPendingError();
}

// On a miss the result is the place where the name belongs. With hashes -5, 2 and 9, a search for
// 4 looks at index 1, goes right, looks at index 2, goes left and returns 2, where Insert then
// puts the new entry.
uint32_t SystemObjectTable::Search(uint32_t hash, const wchar_t* normalised, uint32_t length, bool* found) const {
    uint32_t low = 0, high = count_;
    while (low < high) {
        const uint32_t mid = (low + high) / 2;
        const int c = CompareNames(hash, normalised, length, entries_[mid].name);
        if (c == 0) {
            *found = true;
            return mid;
        }
        if (c < 0) high = mid;
        else low = mid + 1;
    }
    *found = false;
    return low;
}

uint32_t SystemObjectTable::Find(uint32_t hash, const wchar_t* normalised, bool* found) const {
    // The compiler asks about every name it scans, and nearly all of them miss. The table is
    // ordered by hash first, so a name whose hash no entry has is absent, and its length is
    // only needed once some entry's hash matches.
    *found = false;
    // A clear bit proves that no entry has this hash. A set bit may come from a different hash, so
    // the bisection is still needed. The index returned on a miss is not an insertion point.
    if (!MayHold(hash)) return 0;
    const int32_t wanted = static_cast<int32_t>(hash);
    uint32_t low = 0, high = count_;
    while (low < high) {
        const uint32_t mid = (low + high) / 2;
        const int32_t at = static_cast<int32_t>(entries_[mid].name->hash);
        // Different names can share a hash and then lie side by side, so the hit is handed to
        // Search, which also compares the text and may still report a miss.
        if (at == wanted) return Search(hash, normalised, static_cast<uint32_t>(std::wcslen(normalised)), found);
        if (wanted < at) high = mid;
        else low = mid + 1;
    }
    return low;
}

// Returns null when the name is already present: the first registration stands. The caller must
// fill in the payload and then the kind. The returned pointer is valid only until the next
// insertion or clear, since either can move or drop entries.
SystemObjectEntry* SystemObjectTable::Insert(const CountedText* name) {
    NormalizedName normal(name->units, name->count);
    const uint32_t hash = normal.hash();
    bool found = false;
    const uint32_t at = Search(hash, normal.text(), normal.length(), &found);
    if (found) return nullptr;
    if (count_ == capacity_) {
        // A full table of 16 entries grows to 32. The capacity is raised only after the allocation
        // succeeded, so a failure leaves the table as it was.
        entries_ = static_cast<SystemObjectEntry*>(GrowBlock(entries_, sizeof(SystemObjectEntry) * (capacity_ + 16)));
        capacity_ += 16;
    }
    // Everything that can throw happens before the entries are shifted, so a failed allocation
    // never leaves a gap in the table or an entry without a name.
    SystemObjectName* record = new SystemObjectName{hash, nullptr, nullptr};
    try {
        record->normalised = NewNameText(normal.text(), normal.length());
        record->registered = NewNameText(name->units, name->length());
    } catch (...) {
        FreeName(record);
        throw;
    }
    std::memmove(entries_ + at + 1, entries_ + at, sizeof(SystemObjectEntry) * (count_ - at));
    ++count_;
    const uint32_t bit = FilterBit(hash);
    // Without this bit Find would report the new name as absent. Bits are shared between hashes,
    // so they are cleared only when the whole table is.
    filter_[bit / 32] |= 1u << (bit % 32);
    SystemObjectEntry* entry = &entries_[at];
    // Marks the payload as not yet valid: Resolve answers null for this kind and ReleasePayload
    // frees nothing.
    entry->kind = kSystemObjectInserting;
    entry->name = record;
    entry->object = nullptr;
    return entry;
}

namespace {

SystemTextPair* NewTextPair(const CountedText* memberPath, const CountedText* objectPath) {
    if (memberPath->length() > kMaxMemberPathUnits) RaiseError(kRowPathTooLong);
    SystemTextPair* pair = new SystemTextPair{};
    try {
        pair->memberPath = DuplicateCountedText(memberPath);
        pair->objectPath = DuplicateCountedText(objectPath);
    } catch (...) {
        FreeTextPair(pair);
        throw;
    }
    return pair;
}

}  // namespace

int SystemObjectTable::RegisterFixed(const CountedText* name, EngineObjectInterface* object) {
    SystemObjectEntry* entry = Insert(name);
    if (!entry) return 0;
    // The reference is added only after the name went in, so a duplicate leaves the object's count
    // unchanged. A null object is accepted and later resolves to null.
    if (object) object->AddRef();
    entry->object = object;
    entry->kind = kSystemObjectFixed;
    return 1;
}

int SystemObjectTable::RegisterCreator(const CountedText* name, SystemObjectCreator creator) {
    SystemObjectEntry* entry = Insert(name);
    if (!entry) return 0;
    // The creator is only stored here; Resolve calls it on the first lookup.
    entry->creator = creator;
    entry->kind = kSystemObjectCreator;
    return 1;
}

// Takes ownership of the pair whatever happens: it is stored in the entry, or freed when the name
// is a duplicate or the insertion throws.
int SystemObjectTable::InsertTextPair(const CountedText* name, SystemTextPair* pair, uint32_t kind) {
    SystemObjectEntry* entry = nullptr;
    try {
        entry = Insert(name);
    } catch (...) {
        FreeTextPair(pair);
        throw;
    }
    if (!entry) {
        FreeTextPair(pair);
        return 0;
    }
    entry->pair = pair;
    entry->kind = kind;
    return 1;
}

int SystemObjectTable::RegisterProgId(const CountedText* name, const CountedText* progId) {
    // A ProgID is kept in the memberPath text with an empty object path, so the length limit for
    // member paths applies to it as well.
    return InsertTextPair(name, NewTextPair(progId, EmptyCountedText()), kSystemProgId);
}

int SystemObjectTable::RegisterDefinition(const CountedText* name, const CountedText* objectPath,
                                          const CountedText* memberPath) {
    return InsertTextPair(name, NewTextPair(memberPath, objectPath), kSystemDefinition);
}

// Only tells whether the name is registered. Nothing is resolved, so asking creates no object and
// runs no definition.
bool SystemObjectTable::Searches(uint32_t hash, const wchar_t* normalised) {
    RunCallbackOnce();
    bool found = false;
    Find(hash, normalised, &found);
    return found;
}

EngineObjectInterface* SystemObjectTable::LookupText(const wchar_t* text) {
    NormalizedName normal(text);
    return Lookup(normal.hash(), normal.text());
}

// Null means either an unknown name or an entry that resolves to no object; otherwise the caller
// receives a reference it must release.
EngineObjectInterface* SystemObjectTable::Lookup(uint32_t hash, const wchar_t* normalised) {
    RunCallbackOnce();
    bool found = false;
    const uint32_t at = Find(hash, normalised, &found);
    if (!found) return nullptr;
    return Resolve(&entries_[at]);
}

namespace {

// A ProgID's object, which must be an object.
EngineObjectInterface* CreateProgIdObject(const CountedText* progId) {
    ScopedValue result;
    CreateObjectByProgId(progId, result.get());
    return TakeObjectResult(result.get());
}

}  // namespace

SystemObjectEntry* SystemObjectTable::EntryHolding(const SystemTextPair* pair, uint32_t clears) {
    // After a clear the pair may be freed and its address reused by a new record, so comparing
    // pointers alone could match the wrong entry. The clear count rules that out first.
    if (clears != clears_) return nullptr;
    // The entry is searched for again instead of being remembered, because registrations made in
    // the meantime can shift or reallocate the entries while the pair itself stays where it is.
    for (uint32_t i = 0; i < count_; ++i)
        if (entries_[i].kind != kSystemObjectFixed && entries_[i].kind != kSystemObjectCreator &&
            entries_[i].pair == pair)
            return &entries_[i];
    return nullptr;
}

// Walks the steps of a resolved definition from its cached object; a member number found
// again is kept while the record is.
EngineObjectInterface* SystemObjectTable::WalkSteps(SystemTextPair* pair) {
    const uint32_t clears = clears_;
    // The steps and the path are copied because each call below can run code that clears the table
    // and frees the pair.
    const std::vector<MemberStep> steps(pair->steps, pair->steps + pair->stepCount);
    const std::wstring memberPath(pair->memberPath->units, pair->memberPath->length());
    HeldObject current(pair->cached);
    pair->cached->AddRef();
    for (uint32_t i = 0; i < steps.size(); ++i) {
        const MemberStep& step = steps[i];
        EngineObjectInterface* next = nullptr;
        if (step.routine) {
            next = step.call(current.get());
        } else {
            // In "Sheets.Count" the second step has position 7 and length 5, which cuts "Count"
            // out of the copied path.
            const std::wstring name(memberPath, step.position, step.nameLength);
            NormalizedName normal(name.c_str());
            int32_t member = step.member;
            // The remembered number is only a hint, since the object reached this time may number
            // its members differently. It is used only if the object confirms that it still
            // belongs to this name.
            if (member == -1 || current.get()->CheckMemberName(member, normal.text()) != 0) {
                member = current.get()->FindMemberHashed(normal.text(), normal.hash());
                if (member == -1) RaiseError(kRowNoMethod);
                if (EntryHolding(pair, clears)) pair->steps[i].member = member;
            }
            ScopedValueFrame frame(0, 0);
            ScopedValue result;
            current.get()->CallMember(member, name.c_str(), kCallValue, frame.get(), result.get());
            // No value at all is reported as an unusable definition; any other value that is not
            // an object gets TakeObjectResult's error.
            if (result.get()->type() == kTypeNil || result.get()->type() == kTypeVoid)
                RaiseError(kRowDefinitionUnusable);
            next = TakeObjectResult(result.get());
        }
        if (!next) RaiseError(kRowDefinitionUnusable);
        current.reset(next);
    }
    return current.release();
}

// First use of a definition: the object path, then the member steps. The definition is
// resolved from copies of its texts; what it resolved to is kept only while the record is.
EngineObjectInterface* SystemObjectTable::ResolveDefinition(SystemTextPair* pair) {
    // A definition whose object path leads back to itself arrives here a second time while the
    // flag is set, and raises instead of recursing until the stack runs out.
    if (pair->resolving) RaiseError(kRowDefinitionLoop);
    pair->resolving = 1;
    const uint32_t clears = clears_;
    MemberStep* steps = nullptr;
    try {
        const std::vector<std::wstring> objectPath = SplitPath(pair->objectPath);
        const bool memberless = pair->memberPath->length() == 0;
        const std::vector<std::wstring> members = SplitPath(pair->memberPath);
        // The first component is itself a system name, so this can resolve another definition or
        // create an object before the remaining components are read as properties.
        HeldObject current(LookupSystemName(objectPath[0].c_str()));
        for (size_t i = 1; i < objectPath.size(); ++i) current.reset(GetObjectProperty(current.get(), objectPath[i].c_str()));

        if (memberless) {
            // Without member steps the object itself is the final result and later lookups return
            // it directly. The record keeps the first reference and the caller gets a second; if
            // the record is gone, the caller gets the only one.
            EngineObjectInterface* object = current.release();
            if (SystemObjectEntry* entry = EntryHolding(pair, clears)) {
                pair->cached = object;
                pair->resolving = 0;
                entry->kind = kSystemDefinitionCached;
                object->AddRef();
            }
            return object;
        }

        if (members.size() > kMaxComponentUnits) RaiseError(kRowPathTooLong);
        std::vector<uint16_t> positions;
        uint32_t position = 0;
        for (const std::wstring& m : members) {
            // A component's length is kept in a byte: a longer one would name another member.
            if (m.size() > kMaxComponentUnits) RaiseError(kRowPathTooLong);
            // Offsets count the dots: for "a.bc.d" they are 0, 2 and 5.
            positions.push_back(static_cast<uint16_t>(position));
            position += static_cast<uint32_t>(m.size()) + 1;
        }
        // One step per component is the upper limit, because a routine may cover several
        // components; the block is cut to the used size afterwards.
        steps = static_cast<MemberStep*>(GrowBlock(nullptr, sizeof(MemberStep) * members.size()));
        // What is cached is the object before the first member step, not the final result, so
        // later lookups walk the members again and follow their current values.
        EngineObjectInterface* cached = current.get();
        cached->AddRef();
        HeldObject cachedHolder(cached);
        uint32_t used = 0;
        for (size_t i = 0; i < members.size();) {
            std::vector<const wchar_t*> names;
            for (size_t k = i; k < members.size(); ++k) names.push_back(members[k].c_str());
            uint32_t consumed = 0;
            // The object is offered all remaining names and may answer with one routine for
            // several. For "a.b.c" with two consumed, the first step covers "a.b" and the second
            // is "c", so two steps serve three components.
            void* routine = current.get()->ReservedOperation(static_cast<uint32_t>(names.size()), names.data(), &consumed);
            MemberStep* step = &steps[used++];
            step->position = positions[i];
            step->nameLength = static_cast<uint8_t>(members[i].size());
            if (routine && consumed > 0) {
                step->routine = 1;
                step->call = reinterpret_cast<MemberPathRoutine>(routine);
                EngineObjectInterface* next = step->call(current.get());
                if (!next) RaiseError(kRowDefinitionUnusable);
                current.reset(next);
                i += consumed;
            } else {
                step->routine = 0;
                // No number is known yet; the first walk looks it up and stores it in the step.
                step->member = -1;
                current.reset(GetObjectProperty(current.get(), members[i].c_str()));
                ++i;
            }
        }
        steps = static_cast<MemberStep*>(GrowBlock(steps, sizeof(MemberStep) * used));
        // The calls above may have cleared the table. In that case the object is still returned,
        // but the steps are freed and the cached reference is dropped with its holder.
        if (SystemObjectEntry* entry = EntryHolding(pair, clears)) {
            pair->steps = steps;
            pair->stepCount = static_cast<uint8_t>(used);
            pair->cached = cachedHolder.release();
            pair->resolving = 0;
            entry->kind = kSystemDefinitionWalked;
        } else {
            std::free(steps);
        }
        return current.release();
    } catch (...) {
        std::free(steps);
        // Lets a later lookup try again after a failure; the pair may be touched only while an
        // entry still holds it.
        if (EntryHolding(pair, clears)) pair->resolving = 0;
        throw;
    }
}

// Each non-null result carries a new reference for the caller, apart from the one the entry keeps.
// First use changes the kind, so later lookups take the shorter path.
EngineObjectInterface* SystemObjectTable::Resolve(SystemObjectEntry* entry) {
    switch (entry->kind) {
    case kSystemObjectFixed:
        if (entry->object) entry->object->AddRef();
        return entry->object;
    case kSystemDefinition:
        return ResolveDefinition(entry->pair);
    case kSystemDefinitionWalked:
        return WalkSteps(entry->pair);
    case kSystemDefinitionCached:
    case kSystemProgIdCreated:
        entry->pair->cached->AddRef();
        return entry->pair->cached;
    case kSystemProgId:
        entry->pair->cached = CreateProgIdObject(entry->pair->memberPath);
        entry->kind = kSystemProgIdCreated;
        entry->pair->cached->AddRef();
        return entry->pair->cached;
    case kSystemObjectCreator: {
        EngineObjectInterface* object = entry->creator();
        // The creator's reference becomes the entry's own and the entry turns into a fixed one. A
        // null answer is kept as well, so the creator is not asked again.
        entry->object = object;
        entry->kind = kSystemObjectFixed;
        if (object) object->AddRef();
        return object;
    }
    default:
        return nullptr;
    }
}

void SystemObjectTable::AddDefinitions(const ValueCell* array) {
    // The callback's names go in first, and since a duplicate never replaces an entry, a
    // definition in the array cannot override them.
    RunCallbackOnce();
    if (array->type() != kTypeAssocArray) RaiseError(kRowBadValue);
    for (const AssocElement* e = array->v.assoc.first; e; e = e->next) {
        const ValueCell* item = &e->value;
        if (item->type() != kTypeAssocArray) RaiseError(kRowBadValue);
        const AssocElement* name = AssocFindIntKey(&item->v.assoc, 1);
        const AssocElement* second = AssocFindIntKey(&item->v.assoc, 2);
        const AssocElement* third = AssocFindIntKey(&item->v.assoc, 3);
        if (!name || name->value.type() != kTypeString || !second) RaiseError(kRowBadValue);
        const uint8_t secondType = second->value.type();
        // Two fields are a name with a ProgID string or an object; three are a name, an object
        // path and a member path. Rows before a bad one stay registered.
        if (!third) {
            if (secondType == kTypeString) {
                RegisterProgId(name->value.v.text, second->value.v.text);
            } else if (secondType == kTypeObject || secondType == kTypeNamedObject) {
                RegisterFixed(name->value.v.text, second->value.v.object);
            } else {
                RaiseError(kRowBadValue);
            }
        } else {
            if (secondType != kTypeString || third->value.type() != kTypeString) RaiseError(kRowBadValue);
            RegisterDefinition(name->value.v.text, second->value.v.text, third->value.v.text);
        }
    }
}

void SystemObjectTable::ListDefinitions(ValueCell* result) {
    RunCallbackOnce();
    ScopedValue list;
    InitAssocArrayValue(list.get());
    // Keys follow the option base: three entries get keys 0 to 2 with base 0 and 1 to 3 with base
    // 1, in the table's hash order and not in order of registration.
    int32_t key = static_cast<int32_t>(GetOptionBase());
    for (uint32_t i = 0; i < count_; ++i, ++key) {
        const SystemObjectEntry* entry = &entries_[i];
        ValueCell* element = AssocFindOrInsertIntKey(&list.get()->v.assoc, key);
        InitAssocArrayValue(element);
        AssocArrayPayload* fields = &element->v.assoc;
        // Owned copies throughout: a put of the list clears the table before it reads them.
        SetOwnedString(AssocFindOrInsertIntKey(fields, 1), entry->name->registered);
        switch (entry->kind) {
        case kSystemObjectFixed:
            if (EngineObjectInterface* object = entry->object) {
                // Its value may run the object's own code, which may clear the table.
                object->AddRef();
                HeldObject held(object);
                object->GetValue(AssocFindOrInsertIntKey(fields, 2));
            }
            break;
        case kSystemDefinition:
        case kSystemDefinitionWalked:
        case kSystemDefinitionCached:
            SetOwnedString(AssocFindOrInsertIntKey(fields, 2), entry->pair->objectPath);
            SetOwnedString(AssocFindOrInsertIntKey(fields, 3), entry->pair->memberPath);
            break;
        case kSystemProgId:
        case kSystemProgIdCreated:
            SetOwnedString(AssocFindOrInsertIntKey(fields, 2), entry->pair->memberPath);
            break;
        // A creator that has not run yet is listed by name alone, as is a fixed entry without an
        // object; listing does not create the object.
        default:
            break;
        }
    }
    ClearValue(result);
    MoveValue(result, list.get());
    // The contents now belong to the result, so the local cell is marked empty to keep its
    // destructor from clearing them.
    list.get()->tag = kTagNil;
}

EngineObjectInterface* LookupSystemName(const wchar_t* text) {
    NormalizedName normal(text);
    if (g_projectSystemObjectLookup) {
        // The project is asked first, so its names hide equal ones in the root table. Null from
        // either source means only that the search goes on, and the function raises instead of
        // returning null.
        if (EngineObjectInterface* object = g_projectSystemObjectLookup(normal.hash(), normal.text())) return object;
    }
    if (g_rootSystemObjects) {
        if (EngineObjectInterface* object = g_rootSystemObjects()->Lookup(normal.hash(), normal.text())) return object;
    }
    RaiseError(kRowSystemNameUnknown);
}
