// What the executor needs of the module objects, the project and the root object table. The
// module layer fills these slots; until then each answers "not found" (or raises the row its
// caller raises for a missing target), so that code that names nothing outside itself runs.
#pragma once

#include <cstdint>

#include "macro/code_records.h"
#include "runtime/counted_text.h"
#include "runtime/engine_object.h"
#include "runtime/value.h"

// A name as the lookups take it: the NameHash and the normalised text.
struct LookupName {
    uint32_t hash;
    const CountedText* normalised;
};

// The object tables that calls by name bind into.
enum ObjectTableKind : uint32_t {
    kProjectObjectTable = 2,  // the current project's object table (binding form 2)
    kRootObjectTable = 3,     // the root object table (binding form 3)
};

struct ExecutorModuleHooks {
    // The module variable cell of that number / the list constant of that number (row 1 when absent).
    ValueCell* (*variableCell)(void* module, uint32_t number);
    ValueCell* (*constantCell)(void* module, uint32_t number);
    // The module's procedure lookup: the procedure's header and the module holding it.
    bool (*findProcedure)(void* module, const LookupName* name, const ScopeHeaderRecord** header, void** owner);
    // Members of the module's extended object.
    bool (*findExtendedMember)(void* module, const LookupName* name, EngineObjectInterface** object, int32_t* member);
    // The module's default method (CallDefault): its object and member.
    bool (*defaultMethod)(void* module, EngineObjectInterface** object, int32_t* member);
    // A kind-142 record's binding words after a successful resolution.
    void (*addBoundRecord)(void* module, uint32_t* bindingWords);
    // Loads the module's options into the runtime option words.
    void (*loadOptions)(void* module);
    // SELF and "@" names (no new reference; null when none).
    EngineObjectInterface* (*selfObject)(void* module);
    EngineObjectInterface* (*atNameObject)(void* module, const LookupName* name);

    // The project's and the root object table: the index of a name and the table's generation.
    bool (*findTableObject)(uint32_t table, const LookupName* name, uint32_t* index, uint32_t* generation);
    // The newest item of the table that has a member of the name: its index, the member and the
    // table's generation (a call by name of another module's public procedure binds so).
    bool (*findTableMember)(uint32_t table, const LookupName* name, uint32_t* index, int32_t* member,
                            uint32_t* generation);
    // The object at an index while the table still has that generation (no new reference), else null.
    EngineObjectInterface* (*tableObject)(uint32_t table, uint32_t index, uint32_t generation);
    // The engine's scan-objects object (the SCANOBJECTS property), or null.
    EngineObjectInterface* (*scanObjects)();
};
extern ExecutorModuleHooks g_executorModuleHooks;

// A name's lookup form: the NameRecord's hash and normalised text.
struct NameRecord;
LookupName LookupNameOf(const NameRecord* name);
