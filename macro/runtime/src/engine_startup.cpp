// The engine's static objects, made in this order while the process starts: the engine's one
// CTvmException (with its run-time class), the two static placeholder objects of the module
// layer, the root object table with the engine object's registration, the lookups that bind
// the executor and the system names to the projects, then the engine's run-time classes in
// the class library's list. Objects of one translation unit are made in the order they are
// defined, so all of them live here.
#include "classlib/object.h"
#include "engine_class_list.h"
#include "macro/executor_hooks.h"
#include "macro/macro_engine.h"
#include "macro/module_classes.h"
#include "macro/module_compile.h"
#include "macro/reference_list.h"
#include "runtime/com_values.h"
#include "runtime/error.h"

// The module classes are no command targets: this class stands for their family in the class
// list, first of the engine's classes.
class CTvmModuleFamily : public CObject {
    DECLARE_DYNCREATE(CTvmModuleFamily)
};
IMPLEMENT_DYNCREATE_UNLISTED(CTvmModuleFamily, CObject)

// The engine object's run-time class: CreateObject answers the singleton.
CLASSLIB_IMPLEMENT_RUNTIMECLASS_UNLISTED(CTvmObject, EngineAutomationClass, 0xFFFF, CTvmObject::CreateObject)

namespace {

[[maybe_unused]] CTvmException* const g_engineException = TheTvmException();

[[maybe_unused]] StubObject* const g_placeholderObjects[2] = {StaticStubObject(1), StaticStubObject(2)};

// The root object table lives from start-up to exit.
struct RootTableHolder {
    ReferenceList* table = [] {
        ReferenceList* root = new ReferenceList(nullptr, true);
        root->systemObjects()->SetRegistrationCallback(RegisterEngineObject);
        return root;
    }();
    ~RootTableHolder() {
        ReferenceList* t = table;
        table = nullptr;
        t->Release();
    }
};
RootTableHolder g_rootTable;

ReferenceList* TableOf(uint32_t table) {
    return table == kProjectObjectTable ? CurrentProject() : RootObjectTable();
}

// Names bind to an item slot of the table while the table keeps its generation, and to an
// item's member while no module has been compiled or loaded since (an item that is a module
// then numbers its procedures anew). Both go into the 30 bits a binding keeps.
uint32_t BindingGeneration(ReferenceList* list) { return (list->generation() + ModuleCodeEpoch()) & 0x3FFFFFFF; }

bool FindTableObject(uint32_t table, const LookupName* name, uint32_t* index, uint32_t* generation) {
    ReferenceList* list = TableOf(table);
    if (!list) return false;
    if (table == kProjectObjectTable && list == RootObjectTable()) return false;
    uint32_t slot = 0;
    if (!list->FindItemSlot(name->hash, name->normalised->units, &slot)) return false;
    *index = slot;
    *generation = BindingGeneration(list);
    return true;
}

bool FindTableMember(uint32_t table, const LookupName* name, uint32_t* index, int32_t* member, uint32_t* generation) {
    ReferenceList* list = TableOf(table);
    if (!list) return false;
    if (table == kProjectObjectTable && list == RootObjectTable()) return false;
    uint32_t slot = 0;
    if (!list->FindMemberHashed(name->normalised->units, name->hash, &slot, member)) return false;
    *index = slot;
    *generation = BindingGeneration(list);
    return true;
}

EngineObjectInterface* TableObject(uint32_t table, uint32_t index, uint32_t generation) {
    ReferenceList* list = TableOf(table);
    if (!list || BindingGeneration(list) != generation) return nullptr;
    return list->ItemAt(index);
}

EngineObjectInterface* ProjectSystemObject(uint32_t hash, const wchar_t* normalised) {
    ReferenceList* project = CurrentProject();
    if (!project || project == RootObjectTable()) return nullptr;
    return project->systemObjects()->Lookup(hash, normalised);
}

// LOADLIBRARY's module: a library module, handed over as its engine object.
EngineObjectInterface* NewLibraryModuleObject(const CountedText* name, bool systemLibrary) {
    ModuleItemInterface* item = NewLibraryModule(name, systemLibrary);
    EngineObjectInterface* object = ModuleDispatchPart(item);
    item->Release();
    return object;
}

SystemObjectTable* RootSystemObjects() { return RootObjectTable()->systemObjects(); }

// SCAN without a collection asks the engine's SCANOBJECTS property.
EngineObjectInterface* EngineScanObjects() { return g_engineSwitches.scanObjects; }

// The compiler's imported constants: the current project's, then the root table's.
ImportedConstantTable* CurrentProjectConstants() {
    ReferenceList* project = CurrentProject();
    return project && project != RootObjectTable() ? project->ImportConstants() : nullptr;
}
ImportedConstantTable* RootTableConstants() { return RootObjectTable()->ImportConstants(); }

const bool g_hooksBound = [] {
    g_executorModuleHooks.findTableObject = FindTableObject;
    g_executorModuleHooks.tableObject = TableObject;
    g_executorModuleHooks.findTableMember = FindTableMember;
    g_executorModuleHooks.scanObjects = EngineScanObjects;
    g_projectSystemObjectLookup = ProjectSystemObject;
    g_rootSystemObjects = RootSystemObjects;
    g_importedConstantSources.engineObjectConstants = CurrentProjectConstants;
    g_importedConstantSources.rootTableConstants = RootTableConstants;
    g_newLibraryModule = NewLibraryModuleObject;
    return true;
}();

// Registration pushes each class to the front of the list: the list reads newest first.
const bool g_engineClassesListed = [] {
    CRuntimeClass* const classes[] = {RUNTIME_CLASS(CTvmModuleFamily), TvmArrayObjClass(),   TvmFArrayObjClass(),
                                      TvmDataObjClass(),               TvmSafeArrayObjClass(), TvmErrorObjClass(),
                                      TvmRefArrayObjClass(),           RUNTIME_CLASS(CTvmObject), TvmEnumDispatchClass()};
    for (CRuntimeClass* c : classes) CRuntimeClass::Register(c);
    return true;
}();

}  // namespace

ReferenceList* RootObjectTable() { return g_rootTable.table; }
