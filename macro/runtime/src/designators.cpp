// How call and object records name their object: an operand, a system object, a WITH object,
// SELF, an "@" name, NOTHING or a host object name. The holder cell keeps what owns the object
// (an evaluated operand) or an unowned object value of it.
#include "node_evaluators.h"

#include "macro/executor_hooks.h"
#include "macro/symbol_tables.h"
#include "macro/system_objects.h"
#include "runtime/error.h"

namespace {

constexpr uint32_t kErrObjectUnusable = 24;  // "指定した定義オブジェクトを使用できません。"
constexpr uint32_t kErrNoAtName = 120;       // "@オブジェクト名が定義されていません。"

const NameRecord* DataName(Code record) { return static_cast<const NameRecord*>(RecordAs<DesignatedRecord>(record)->designatorData); }

EngineObjectInterface* Unowned(EngineObjectInterface* object, ValueCell* holder, uint32_t row) {
    if (!object) RaiseError(row);
    holder->tag = kTagObject;
    holder->v.object = object;
    return object;
}

// An object that a table or a module keeps for the name: the call's arguments may unload it or
// ask for another "@" name before the object is called, so the holder keeps a reference.
EngineObjectInterface* Held(EngineObjectInterface* object, ValueCell* holder, uint32_t row) {
    if (!object) RaiseError(row);
    object->AddRef();
    holder->tag = kFlagOwned | kTagObject;
    holder->v.object = object;
    return object;
}

EngineObjectInterface* TableObject(uint32_t table, Code record, ValueCell* holder) {
    const LookupName name = LookupNameOf(DataName(record));
    uint32_t index = 0, generation = 0;
    EngineObjectInterface* object = nullptr;
    if (g_executorModuleHooks.findTableObject(table, &name, &index, &generation))
        object = g_executorModuleHooks.tableObject(table, index, generation);
    return Held(object, holder, kErrObjectUnusable);
}

}  // namespace

EngineObjectInterface* RequireObject(const ValueCell* value) {
    if (!(value->tag & (kKindObject | kKindNamed)) || !value->v.object) RaiseError(kErrNotObjectExpression);
    return value->v.object;
}

// The operand follows the record's own words.
EngineObjectInterface* DesignateOperand(Code record, ValueCell* holder) {
    EvaluateObjectOperand(record + RecordSize(record), holder);
    ResolveValueIfNeeded(holder, kResolveIndirect);
    // The object is called after the arguments are evaluated, and a call among them may release
    // the variable the object was read from: the holder keeps a reference of its own.
    const uint32_t type = holder->type();
    if (type == kTypeObject || type == kTypeNamedObject || type == kTypeStructure) HoldOwnPayload(holder);
    return RequireObject(holder);
}

// An object loaded into the root object table under the name, else the root's system object of
// that name ("MacroEngine" among them, made on its first lookup); the holder keeps a reference
// either way.
EngineObjectInterface* DesignateSystemObject(Code record, ValueCell* holder) {
    const LookupName name = LookupNameOf(DataName(record));
    uint32_t index = 0, generation = 0;
    if (g_executorModuleHooks.findTableObject(kRootObjectTable, &name, &index, &generation))
        if (EngineObjectInterface* object = g_executorModuleHooks.tableObject(kRootObjectTable, index, generation))
            return Held(object, holder, kErrObjectUnusable);
    EngineObjectInterface* object = nullptr;
    if (g_rootSystemObjects) object = g_rootSystemObjects()->Lookup(name.hash, name.normalised->units);
    if (!object) RaiseError(kErrObjectUnusable);
    holder->tag = kFlagOwned | kTagObject;
    holder->v.object = object;
    return object;
}

EngineObjectInterface* DesignateHostObject(Code record, ValueCell* holder) {
    return TableObject(kProjectObjectTable, record, holder);
}

EngineObjectInterface* DesignateWithObject(Code record, ValueCell* holder) {
    uint32_t level = reinterpret_cast<uintptr_t>(RecordAs<DesignatedRecord>(record)->designatorData);
    // Code captured in an expression value runs with the WITH depth of its capture: the entries
    // pushed since then are not its own.
    uint32_t length = 0;
    for (WithEntry* e = g_executor.withChain; e; e = e->previous) ++length;
    if (length > g_execution.withDepth) level += length - g_execution.withDepth;
    WithEntry* entry = g_executor.withChain;
    while (entry && level > 0) entry = entry->previous, --level;
    if (!entry) RaiseError(kErrInternal);
    return Unowned(entry->object, holder, kErrInternal);
}

EngineObjectInterface* DesignateSelf(Code, ValueCell* holder) {
    return Unowned(g_executorModuleHooks.selfObject(g_execution.currentModule), holder, kErrObjectUnusable);
}

EngineObjectInterface* DesignateAtName(Code record, ValueCell* holder) {
    const LookupName name = LookupNameOf(DataName(record));
    return Held(g_executorModuleHooks.atNameObject(g_execution.currentModule, &name), holder, kErrNoAtName);
}

EngineObjectInterface* DesignateNothing(Code, ValueCell* holder) {
    holder->tag = kTagNothingObject & ~kFlagTyped;  // the static object, not owned
    holder->v.object = NothingObject();
    return holder->v.object;
}

const DesignatorHandler DesignatorTable[7] = {
    DesignateOperand, DesignateSystemObject, DesignateWithObject, DesignateSelf,
    DesignateAtName,  DesignateNothing,      DesignateHostObject,
};

EngineObjectInterface* DesignatedObject(Code record, ValueCell* holder) {
    const uint32_t kind = RecordAs<DesignatedRecord>(record)->designatorKind;
    if (kind >= 7) RaiseError(kErrInternal);
    return DesignatorTable[kind](record, holder);
}
