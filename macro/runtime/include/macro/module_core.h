// The private operation table of the engine's module family, in its fixed slot order: the
// runtime, the compiler and the image reader and writer reach a module's data only through
// it. Every module-family object begins with a pointer to its table; the public interface
// (ModuleItemInterface) hands the object out through its get-implementation slot.
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>
#include <unknwn.h>

#include "macro/runtime_options.h"
#include "runtime/counted_text.h"
#include "runtime/value.h"

struct CodeEmitter;
struct LabelTable;
struct VariableTable;
struct ModuleObject;
struct ModuleItemInterface;
struct EngineObjectInterface;
struct ItemCursor;
struct VariableEnumerator;

// A module's line table: entry i is the source position of the first character of line i + 1.
struct ModuleLineTable {
    uint32_t count;
    uint32_t* offsets;  // heap block of `count` entries
};

// The module's structure types and list constants, as the code generator registers them.
struct StructureTypeTable {
    uint32_t count;
    void* types[1];      // really `count` references
};
struct ConstantTable {
    uint32_t count;
    ValueCell cells[1];  // really `count` cells
};

// A procedure found by name (slot 16).
struct ProcedureEntry {
    uint32_t flags;
    void* procedure;     // its scope header
};

// Lookups that some classes pass on to another object (slots 17-20). Each answers 1 when it
// finds what it is asked for, with the answer in `out`, else 0:
//   17 a member of the extended object by name: out is a ModuleMemberTarget;
//   18 the object of an "@" name: out is an EngineObjectInterface* (no new reference);
//   19 the default method (no name): out is a ModuleMemberTarget;
//   20 whether the extended object has a member of the name (out unused).
typedef intptr_t (*ModuleLookup)(ModuleObject* self, uint32_t hash, const CountedText* name, void* out);
enum ModuleLookupSlot : uint32_t {
    kLookupExtendedMember = 0,  // lookups[0]: slot 17
    kLookupAtName = 1,          // slot 18
    kLookupDefaultMethod = 2,   // slot 19
    kLookupMemberName = 3,      // slot 20
};
struct ModuleMemberTarget {
    EngineObjectInterface* object;  // no new reference
    int32_t member;
};

// Slots 0-15, which a code scope answers too (same types, same meaning).
struct ModuleCommonOperations {
    ModuleItemInterface* (*publicInterface)(ModuleObject* self);                           // 0
    void* (*selfObject)(ModuleObject* self);                                               // 1
    VariableEnumerator* (*newVariableEnumerator)(ModuleObject* self);                      // 2
    VariableEnumerator* (*newStaticEnumerator)(ModuleObject* self, uint32_t hash, const CountedText* name);  // 3
    void (*recordLineColumn)(ModuleObject* self, const void* record, uint32_t* line, uint32_t* column);  // 4
    int (*setBreakpoint)(ModuleObject* self, uint32_t line, uint32_t flags);              // 5
    int (*setProcedureBreakpoint)(ModuleObject* self, uint32_t hash, const CountedText* name, uint32_t flags);  // 6
    void (*attach)(ModuleObject* self, void* activation);                                  // 7
    void (*setActivationModule)(ModuleObject* self, ModuleObject* module);                 // 8
    void (*detach)(ModuleObject* self);                                                    // 9
    ValueCell* (*variableCell)(ModuleObject* self, uint32_t number);                      // 10
    void (*checkProject)(ModuleObject* self);                                              // 11
    uint32_t (*optionWord)(ModuleObject* self);                                            // 12
    void (*loadOptions)(ModuleObject* self, RuntimeOptionWords* out);                      // 13
    void (*bindExternalReferences)(ModuleObject* self, void* references);                  // 14: the code's external list
    VariableTable* (*variableTable)(ModuleObject* self);                                   // 15
};

struct ModuleOperations : ModuleCommonOperations {
    ProcedureEntry* (*findProcedure)(ModuleObject* self, uint32_t hash, const CountedText* name);  // 16
    ModuleLookup lookups[4];                                                               // 17-20
    ValueCell* (*constantCell)(ModuleObject* self, uint32_t number);                      // 21
    void (*addBoundNode)(ModuleObject* self, void* node);                                  // 22
    ModuleLineTable* (*lineTable)(ModuleObject* self);                                     // 23
    // Given words stores them (keeping the top 4 bits of the word); answers the option bytes.
    uint8_t* (*options)(ModuleObject* self, const RuntimeOptionWords* store);              // 24
    LabelTable* (*scopeTable)(ModuleObject* self);                                         // 25
    void (*addScopesFrom)(ModuleObject* self, const LabelTable* other);                    // 26
    void (*removeScopesFrom)(ModuleObject* self, const LabelTable* other);                 // 27
    // Frees what the module holds, points the emitter at its tables and chains, and answers
    // the emitter flags of the compilation.
    uint32_t (*resetForCompile)(ModuleObject* self, CodeEmitter* emitter);                 // 28
    void (*takeCode)(ModuleObject* self, void* code, int32_t chainWord);                   // 29
    void (*setStructureTypes)(ModuleObject* self, StructureTypeTable* table);              // 30
    StructureTypeTable* (*structureTypes)(ModuleObject* self);                             // 31
    void (*setConstants)(ModuleObject* self, ConstantTable* table);                        // 32
    ConstantTable* (*constants)(ModuleObject* self);                                       // 33
    // 1: where a compilation stores the module's declaration block; 0: the holder for loading.
    uint8_t** (*declarationBlockHolder)(ModuleObject* self, int forCompile);               // 34
    const uint8_t* (*declarationBlockToSave)(ModuleObject* self);                          // 35
    const uint8_t* (*declarationsToRead)(ModuleObject* self);                              // 36
    ItemCursor* (*newBlockEnumerator)(ModuleObject* self);                                 // 37: item cursor
    void** (*specialProcedures)(ModuleObject* self);                                       // 38: four entries
    void (*sizeHints)(ModuleObject* self, uint32_t* arenaBytes, uint32_t* codeBytes);     // 39
};

struct ModuleObject {
    const ModuleOperations* operations;
};

// The interfaces of the module family ({xxxxxxxx-03B6-11CF-96D6-0020AFD806F4}). Every class
// accepts IID_ModuleItemInterface besides its own identifier and IUnknown.
extern const IID IID_ModuleItemInterface;        // 22E5FCE0
extern const IID IID_ScriptModuleInterface;      // 22E5FCC0
extern const IID IID_PlainModuleInterface;       // 22E5FD00
extern const IID IID_ExtensionModuleInterface;   // 22E5FD10
extern const IID IID_CodeObjectInterface;        // 22E5FCF0
extern const IID IID_CodeScopeInterface;         // 22E5FF00

// The caller's byte buffer of image loads and saves: a load reads all of it, a save resizes it
// to the image's length.
typedef std::vector<uint8_t> ModuleImageBuffer;

// The public interface of the module family, in slot order after IUnknown. Script modules
// answer slots 0-14 (ScriptModuleInterface), plain modules 0-15, code objects and the
// extension classes 0-17.
struct ModuleItemInterface : IUnknown {
    virtual void STDMETHODCALLTYPE SetContext(void* context) = 0;                                   // 3
    virtual void* STDMETHODCALLTYPE GetContext() = 0;                                               // 4
    virtual void STDMETHODCALLTYPE ClearContext() = 0;                                              // 5
    virtual IUnknown* STDMETHODCALLTYPE Compile(const CountedText* source, uint32_t mode) = 0;      // 6
    virtual int STDMETHODCALLTYPE LoadImage(const ModuleImageBuffer* buffer) = 0;                   // 7
    virtual uint32_t STDMETHODCALLTYPE SaveImage(ModuleImageBuffer* buffer) = 0;                    // 8
    virtual void* STDMETHODCALLTYPE CompiledCode() = 0;                                             // 9
    virtual ItemCursor* STDMETHODCALLTYPE CreateCursor(uint32_t kind) = 0;                          // 10: macro/item_cursors.h
    virtual void STDMETHODCALLTYPE SetName(const CountedText* name, BOOL owned) = 0;                // 11
    virtual const CountedText* STDMETHODCALLTYPE GetName() = 0;                                     // 12
    virtual void* STDMETHODCALLTYPE GetOwnerProject() = 0;                                          // 13
    virtual ModuleObject* STDMETHODCALLTYPE GetImplementation() = 0;                                // 14
};
typedef ModuleItemInterface ScriptModuleInterface;

struct PlainModuleInterface : ModuleItemInterface {
    virtual int STDMETHODCALLTYPE Run() = 0;                                                        // 15
};

struct CodeObjectInterface : PlainModuleInterface {
    // Code objects: the headerless code record. The object-extension module forgets its
    // bound list here instead.
    virtual int STDMETHODCALLTYPE LoadCodeRecord(const ModuleImageBuffer* buffer) = 0;              // 16
    // A version of 0 means the current one; above it is catalogue row 17.
    virtual uint32_t STDMETHODCALLTYPE SaveCodeRecords(ModuleImageBuffer* buffer, uint32_t version,
                                                       uint32_t* outVersion) = 0;                   // 17
};
typedef CodeObjectInterface ExtensionModuleInterface;

struct CodeScopeInterface : IUnknown {
    virtual uint32_t STDMETHODCALLTYPE GetOptionWord() = 0;               // low 28 bits
    virtual void STDMETHODCALLTYPE SetOptionWord(uint32_t word) = 0;      // keeps the top 4 bits
    virtual ModuleObject* STDMETHODCALLTYPE GetImplementation() = 0;
};

// What a module's code blocks own outside the code, given back before the blocks go: the values
// of their static cells and the objects their chained records hold (compiled patterns, extension
// objects).
void ReleaseBlockHoldings(LabelTable* blocks);

// The line and column (1-based) of a source position; 0 and 0 without a table or entry.
void LocateSourcePosition(const uint32_t* offsets, uint32_t count, uint32_t position, uint32_t* line,
                          uint32_t* column);
