// "MacroEngine": the one script-visible object of the engine itself. Its members give macros
// the last error, automation objects by ProgID, macro libraries and loaded objects, the lists
// of references, modules and system objects, sorting, the break-key switch, the debugger hooks
// and an identifier test.
#pragma once

#include <cstdint>

#include "macro/automation_class.h"
#include "macro/poll_thread.h"
#include "runtime/error.h"

class CTvmObject : public EngineAutomationClass {
    DECLARE_DYNCREATE(CTvmObject)
    DECLARE_ENGINE_INTERFACE_MAP()
public:
    CTvmObject();
    ~CTvmObject() override;

    int32_t GetLastError(ArgumentFrame* frame, ValueCell* result);
    int32_t GetLastVelmoranError(ArgumentFrame* frame, ValueCell* result);
    int32_t GetScanObjects(ArgumentFrame* frame, ValueCell* result);
    int32_t PutScanObjects(ArgumentFrame* frame, ValueCell* result);
    int32_t GetBreakKey(ArgumentFrame* frame, ValueCell* result);
    int32_t PutBreakKey(ArgumentFrame* frame, ValueCell* result);
    int32_t GetDebuggerActivation(ArgumentFrame* frame, ValueCell* result);
    int32_t PutDebuggerActivation(ArgumentFrame* frame, ValueCell* result);
    int32_t CreateObjectMember(ArgumentFrame* frame, ValueCell* result);
    int32_t CreateErrorObject(ArgumentFrame* frame, ValueCell* result);
    int32_t LoadLibrary(ArgumentFrame* frame, ValueCell* result);
    int32_t UnloadLibrary(ArgumentFrame* frame, ValueCell* result);
    int32_t LoadObject(ArgumentFrame* frame, ValueCell* result);
    int32_t UnloadObject(ArgumentFrame* frame, ValueCell* result);
    int32_t GetLoadedObject(ArgumentFrame* frame, ValueCell* result);
    int32_t DeleteAllLoadedObjects(ArgumentFrame* frame, ValueCell* result);
    int32_t GetDefaultSearchPath(ArgumentFrame* frame, ValueCell* result);
    int32_t GetReferenceList(ArgumentFrame* frame, ValueCell* result);
    int32_t PutReferenceList(ArgumentFrame* frame, ValueCell* result);
    int32_t AddReferenceList(ArgumentFrame* frame, ValueCell* result);
    int32_t GetDefinedObjectList(ArgumentFrame* frame, ValueCell* result);
    int32_t PutDefinedObjectList(ArgumentFrame* frame, ValueCell* result);
    int32_t AddDefinedObjectList(ArgumentFrame* frame, ValueCell* result);
    int32_t DeleteAllSystemObjects(ArgumentFrame* frame, ValueCell* result);
    int32_t RegisterFixedSystemObject(ArgumentFrame* frame, ValueCell* result);
    int32_t RegisterSystemObject(ArgumentFrame* frame, ValueCell* result);
    int32_t SortArray(ArgumentFrame* frame, ValueCell* result);
    int32_t CurrentDebugger(ArgumentFrame* frame, ValueCell* result);
    int32_t RegisterDebuggerObject(ArgumentFrame* frame, ValueCell* result);
    int32_t DeleteDebuggerObject(ArgumentFrame* frame, ValueCell* result);
    int32_t GetBreakKeySave(ArgumentFrame* frame, ValueCell* result);
    int32_t CheckIdentifier(ArgumentFrame* frame, ValueCell* result);
    int32_t PutCheckMethodUndefined(ArgumentFrame* frame, ValueCell* result);

    EngineObjectInterface* lastErrorObject() const { return lastError_; }

private:
    EngineObjectInterface* lastError_;
};

// The engine's switches, kept with the engine object for the whole process.
struct EngineSwitches {
    EngineObjectInterface* scanObjects;  // null: none (SCANOBJECTS answers Nothing)
    uint8_t breakKey;
    uint8_t debuggerActivation;          // initially 18
    uint8_t methodCheck;                 // initially 1
    int32_t activityCounter;             // nothing raises it: the break key is only recorded
    EngineObjectInterface* debugger;     // the registered debugger object (a reference held)
    uint8_t debuggerActive;              // set by DEBUGGERACTIVATION once one is registered
};
extern EngineSwitches g_engineSwitches;
extern PollState g_enginePoll;

// Makes the singleton and registers it under "MacroEngine" in the root object table.
void CreateEngineObject();
// The root table's registration callback: registers the singleton, making it when needed.
void RegisterEngineObject();
CTvmObject* EngineObjectSingleton();  // null until made
// The member table of "MacroEngine".
const NativeMemberTable* MacroEngineMemberTable();
void SetEnginePollSwitch(bool on);

// The identifier test of the macro language (the compiler fills it; empty: row 15).
extern int (*g_isValidIdentifier)(const wchar_t* text);
// Told of each change of the method-check switch (the compiler reads its own copy).
extern void (*g_methodCheckSwitchChanged)(bool on);
// The library module of LOADLIBRARY for a name, with one reference (filled by the module
// classes; empty: row 15).
extern EngineObjectInterface* (*g_newLibraryModule)(const CountedText* name, bool systemLibrary);

// Puts the folder of the module's file in front of the name when the file is found there;
// otherwise, also when the path would not fit, a copy of the name. The caller frees it.
CountedText* ResolveModuleRelativePath(HMODULE module, const CountedText* name);
