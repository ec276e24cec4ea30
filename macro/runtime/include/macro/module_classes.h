// The module classes: compiled source texts handed out as COM-style objects. Every class shares
// one core (ModuleCore) reached by the runtime, the compiler and the image reader and writer
// through its operation table, and one public interface of the module family (compile, load
// and save images, name, context, owner). Script modules (ScriptModule, LibraryModule,
// HostBoundModule) also answer IDispatch and EngineObjectInterface, so that scripts and
// automation clients call their public procedures as members.
//
//   ModuleItemInterface* m = NewScriptModule(nullptr, false, RootObjectTable());
//   m->Compile(source, 0);                 // raises the compile error
//   ModuleImageBuffer image;
//   m->SaveImage(&image);
//   m->Release();
//
// Every create function answers the public interface with a reference count of 1. Counts are
// 32-bit; the object deletes itself when Release finds the count below 2 (Release answers 0).
#pragma once

#include <cstdint>

#include "macro/code_emitter.h"
#include "macro/module_core.h"
#include "runtime/engine_object.h"

class ReferenceList;

// Catalogue rows of the module classes.
constexpr uint32_t kRowNotSupported = 15;        // "実行できませんでした。"
constexpr uint32_t kRowSaveVersion = 17;
constexpr uint32_t kRowNoRunningMacro = 22;      // "実行中のマクロは存在しません。"
constexpr uint32_t kRowOtherProject = 27;        // "異なるプロジェクトでマクロを実行しました。"
constexpr uint32_t kRowDeclaredTypeDiffers = 73; // "データ型宣言の内容が違います。"
constexpr uint32_t kRowNoSuchMethod = 113;       // "メソッド名が定義されていません。"
constexpr uint32_t kRowExternalNotFound = 116;

// Option-word bits kept by the core besides the compile options (low 28 bits).
constexpr uint32_t kModuleOwnsName = 1u << 28;
constexpr uint32_t kModuleSelfFlag = 1u << 30;   // SELF is the second placeholder object
constexpr uint32_t kModuleCreationOptions = 0x300;
constexpr uint32_t kModuleOptionBytes = 0x040C040C;  // 0x0C, 0x04, 0x0C, 0x04

// State word bit 0: compiled or loaded once.
constexpr uint16_t kModuleCompiled = 0x1;

// The data every module class holds, in this order; the operation table comes first.
struct ModuleCore : ModuleObject {
    void* context;                   // the caller's own value
    uint32_t references;
    uint16_t state;
    uint16_t spare;
    ValueCell* variableCells;        // module variables, owned values
    uint32_t variableCellCount;
    VariableTable variables;
    NameTable names;
    ArenaBlock* arena;
    ReferenceList* owner;            // the owning project (a project or the root table), null once gone
    LabelTable scopes;               // procedures by name; its chain head starts the code blocks
    ModuleLineTable lineTable;
    RuntimeOptionWords options;      // option word, then the four option bytes
    CodeBlock* code;
    ConstantTable* constants;        // in the arena; its values are owned
    StructureTypeTable* structureTypes;  // in the arena; the types are counted heap blocks
    CountedText* name;
    void* compiledCode;              // the main block or expression, null when none
    int32_t chainWord;
};

// The classes. `selfFlag` sets option bit 30 (SELF is the second placeholder object); the
// owner is the project that runs the module (null: the current project).
ModuleItemInterface* NewScriptModule(void* context, bool selfFlag, ReferenceList* owner);
// The library name is copied and is also the context; the owner is the current project.
ModuleItemInterface* NewLibraryModule(const CountedText* libraryName, bool selfFlag);
// SELF is the given object (a reference is kept).
ModuleItemInterface* NewHostBoundModule(void* context, EngineObjectInterface* self, ReferenceList* owner);
// SELF is the extended object (a reference is kept); lookups the module cannot answer go to it.
ModuleItemInterface* NewObjectExtensionModule(EngineObjectInterface* extended, uint32_t value, ReferenceList* owner);
ModuleItemInterface* NewValueItem();
PlainModuleInterface* NewPlainModule(bool selfFlag, ReferenceList* owner);
// Runs statements inside the running macro while attached; the owner is the current project.
PlainModuleInterface* NewActivationModule();

// A project that goes leaves the modules it owned without owner: code of no project may run
// them, and nothing reads the project through them any more.
void ForgetOwningProject(const ReferenceList* project);

// The engine-object face of a script module (a new reference), or null for the other classes.
EngineObjectInterface* ModuleDispatchPart(ModuleItemInterface* module);

// The compiler behind the compile slot (the compiler library fills it; empty: row 15).
extern IUnknown* (*g_moduleCompiler)(ModuleObject* module, const CountedText* source, uint32_t mode);

// Module operation 14 receives the compiled code's external list: the declared entries naming
// module variables, newest first.
typedef DeclaredEntry ExternalReference;

