// The table of system-object names that scripts reach global objects by ("MacroEngine" and
// whatever the embedding application defines). An entry holds a ready object, a ProgID that
// is created on first use, a routine that creates the object, or a definition: an object path
// resolved on first use and a member path walked from it at each use.
#pragma once

#include <cstdint>

#include "runtime/counted_text.h"
#include "runtime/engine_object.h"
#include "runtime/value.h"

// Entry kinds.
enum SystemObjectKind : uint32_t {
    kSystemObjectFixed = 0,          // an object, one reference held
    kSystemDefinition = 1,           // a definition not yet resolved
    kSystemDefinitionWalked = 2,     // resolved, with member steps walked at each use
    kSystemDefinitionCached = 3,     // resolved, no member path: the cached object
    kSystemProgId = 4,               // a ProgID to create on first use
    kSystemProgIdCreated = 5,        // a ProgID with its created object
    kSystemObjectCreator = 6,        // a routine that creates the object
    kSystemObjectInserting = 7,      // an entry being inserted
};

// The name of an entry: the hash of the normalised name, then both forms.
struct SystemObjectName {
    uint32_t hash;
    CountedText* normalised;
    CountedText* registered;
};

// One step of a walked member path: a routine that an object handed out for a run of
// components, or a member number cached for one component (-1 until known).
using MemberPathRoutine = EngineObjectInterface* (*)(EngineObjectInterface* current);
struct MemberStep {
    uint8_t routine;      // 1: `routine` is set
    uint8_t nameLength;   // units of the component
    uint16_t position;    // of the component's name in the member-path text
    union {
        int32_t member;
        MemberPathRoutine call;
    };
};

// Definitions and ProgIDs: the cached object, the member steps, the texts.
struct SystemTextPair {
    EngineObjectInterface* cached;
    MemberStep* steps;
    uint8_t resolving;
    uint8_t stepCount;
    CountedText* memberPath;  // a ProgID record keeps the ProgID here
    CountedText* objectPath;  // empty for a ProgID record
};

using SystemObjectCreator = EngineObjectInterface* (*)();  // returns an object with a reference

struct SystemObjectEntry {
    uint32_t kind;
    SystemObjectName* name;
    union {
        EngineObjectInterface* object;
        SystemTextPair* pair;
        SystemObjectCreator creator;
    };
};

using RegistrationCallback = void (*)();

class SystemObjectTable {
public:
    // `root`: the table of the root object table, which runs its registration callback once
    // before the first lookup, listing or adding of definitions.
    explicit SystemObjectTable(bool root) : root_(root) {}
    ~SystemObjectTable();
    SystemObjectTable(const SystemObjectTable&) = delete;
    SystemObjectTable& operator=(const SystemObjectTable&) = delete;

    // Releases every entry; an engine exception thrown by a Release is thrown again once all
    // entries are gone. The root table's callback runs again at the next lookup.
    void Clear();
    // The object of a name with a new reference, or null.
    EngineObjectInterface* Lookup(uint32_t hash, const wchar_t* normalised);
    EngineObjectInterface* LookupText(const wchar_t* text);
    // Whether the name has an entry (nothing is resolved or created). The compiler asks this
    // of every name it scans: a name of no entry's hash mark is answered here, unless the root
    // table's callback has still to register its names.
    bool Contains(uint32_t hash, const wchar_t* normalised) {
        if (!CallbackPending() && !MayHold(hash)) return false;
        return Searches(hash, normalised);
    }
    // 1, or 0 when the name exists already (nothing is replaced).
    int RegisterFixed(const CountedText* name, EngineObjectInterface* object);
    int RegisterProgId(const CountedText* name, const CountedText* progId);
    int RegisterDefinition(const CountedText* name, const CountedText* objectPath, const CountedText* memberPath);
    int RegisterCreator(const CountedText* name, SystemObjectCreator creator);
    // Registers each element of an associative array of {1 name, 2 object/ProgID/object path,
    // 3 member path} (row 66 for any other shape).
    void AddDefinitions(const ValueCell* array);
    // The definitions as an associative array keyed from the option base.
    void ListDefinitions(ValueCell* result);
    void SetRegistrationCallback(RegistrationCallback callback) {
        callback_ = callback;
        callbackRun_ = false;
    }

    uint32_t count() const { return count_; }
    const SystemObjectEntry* entries() const { return entries_; }

private:
    bool CallbackPending() const { return root_ && !callbackRun_ && callback_; }
    void RunCallbackOnce();
    bool Searches(uint32_t hash, const wchar_t* normalised);
    // The entry's position, or the insertion position with `found` false.
    uint32_t Search(uint32_t hash, const wchar_t* normalised, const uint32_t normalisedLength, bool* found) const;
    // The entry's position for a NUL-ended name, measured only when an entry has its hash;
    // `found` false (and no position) when no entry has the name.
    uint32_t Find(uint32_t hash, const wchar_t* normalised, bool* found) const;
    SystemObjectEntry* Insert(const CountedText* name);  // null when the name exists
    // Inserts a definition or ProgID record (freed when the name exists): 1 or 0.
    int InsertTextPair(const CountedText* name, SystemTextPair* pair, uint32_t kind);
    EngineObjectInterface* Resolve(SystemObjectEntry* entry);
    // A definition's objects are members of foreign objects, whose code may clear the table or
    // register names (moving the entries) before they answer: the record is used again only
    // while no clear has freed it, through the entry that holds it now.
    EngineObjectInterface* ResolveDefinition(SystemTextPair* pair);
    EngineObjectInterface* WalkSteps(SystemTextPair* pair);
    SystemObjectEntry* EntryHolding(const SystemTextPair* pair, uint32_t clears);

    // One bit per value of a fold of the entries' hashes: a name whose bit is clear has no
    // entry, which is the answer for nearly every name the compiler asks about. The bits only
    // ever cover more than the entries (they are cleared when the table is empty again).
    static uint32_t FilterBit(uint32_t hash) {
        const uint32_t folded = hash ^ (hash >> 8) ^ (hash >> 16) ^ (hash >> 24);
        return folded & (kFilterBits - 1);
    }
    bool MayHold(uint32_t hash) const {
        const uint32_t bit = FilterBit(hash);
        return (filter_[bit / 32] >> (bit % 32)) & 1;
    }
    static constexpr uint32_t kFilterBits = 256;
    uint32_t filter_[kFilterBits / 32] = {};

    bool root_;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    SystemObjectEntry* entries_ = nullptr;
    RegistrationCallback callback_ = nullptr;
    bool callbackRun_ = false;
    uint32_t clears_ = 0;  // counts the clears, each of which frees every record
};

// A system name looked up in the current project and then in the root object table: the
// object with a new reference; row 119 when neither knows it.
EngineObjectInterface* LookupSystemName(const wchar_t* text);
// Slot of the current project's lookup (filled by the project layer): null when none.
extern EngineObjectInterface* (*g_projectSystemObjectLookup)(uint32_t hash, const wchar_t* normalised);
// The root object table's system objects (filled by the project layer).
extern SystemObjectTable* (*g_rootSystemObjects)();

// CLSIDFromProgID, CoCreateInstance (local or in-process server, IUnknown), and the object
// as an engine object value in `result`; failures are raised as their HRESULT.
void CreateObjectByProgId(const CountedText* progId, ValueCell* result);
