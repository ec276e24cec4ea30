// Structures: user-defined types (a named list of members, each with a name and a TypeSpec)
// and the reference-counted structure objects that hold their member cells. Members are
// reached by name through the engine-object interface like the members of any engine object.
#pragma once

#include <cstdint>

#include "runtime/engine_object.h"
#include "runtime/value.h"
#include "runtime/value_stream.h"

// {4A655A20-94F8-11D0-9E4C-00A0245EFD1C}: what a structure object answers besides the engine
// interface.
extern const IID IID_StructureObject;

// A member definition inside its type's block: the NameHash of the normalised name, the name,
// the TypeSpec (an array TypeSpec continues with its pairs and element type), then the name's
// CountedText.
struct StructureMember {
    int32_t hash;
    const CountedText* name;
    TypeSpec spec;
};

// One heap block per type, shared by reference count.
struct StructureType {
    uint32_t references;
    uint8_t spare;
    uint8_t memberCount;
    uint16_t blockSize;
    const CountedText* name;
    uint32_t* sortedIndex;           // built on the first lookup
    StructureMember* members[1];     // really memberCount, then memberCount index words
};

// Builds a type block from its name and the members' names and TypeSpecs (tests and the
// compiler's declarations).
StructureType* NewStructureType(const wchar_t* name, uint32_t memberCount, const wchar_t* const* memberNames,
                                const TypeSpec* const* memberSpecs);
void AddRefStructureType(StructureType* type);
void ReleaseStructureType(StructureType* type);  // a count below 2 frees the block
// 1-based member number of a normalised name, or -1.
int32_t FindStructMember(StructureType* type, const wchar_t* normalized, uint32_t hash);
// Same pointer or the same normalised name.
bool StructureTypesEqual(const void* a, const void* b);

// The native layout of a structure: its own (alignment, size), the (alignment, size) of the
// data that lives outside it, and how many members put data there.
struct NativeLayout {
    uint32_t alignment;
    uint32_t size;
    uint32_t outsideAlignment;
    uint32_t outsideSize;
    uint32_t outsideCount;
};

// The structure object's operations beyond the engine interface.
struct StructureObjectInterface : public EngineObjectDefaults {
    virtual void STDMETHODCALLTYPE SetType(StructureType* type) = 0;                      // 22
    virtual void STDMETHODCALLTYPE Duplicate(StructureObjectInterface** out) = 0;         // 23
    virtual StructureType* STDMETHODCALLTYPE GetType() = 0;                              // 24
    virtual void STDMETHODCALLTYPE Reserved25() = 0;
    virtual void STDMETHODCALLTYPE Reserved26() = 0;
    virtual void STDMETHODCALLTYPE GetNativeLayout(NativeLayout* out) = 0;                // 27
    virtual void STDMETHODCALLTYPE Reserved28() = 0;
    virtual void STDMETHODCALLTYPE Reserved29() = 0;
    // 30 and 31 are the executor's operations on structure values.
    virtual int32_t STDMETHODCALLTYPE ExecutorOperation30(void* argument) = 0;
    virtual int32_t STDMETHODCALLTYPE ExecutorOperation31(void* argument) = 0;

    // The member cells (count cells).
    virtual ValueCell* STDMETHODCALLTYPE MemberCells(uint32_t* count) = 0;
};

// A new structure object of a type (count 1, nil members).
StructureObjectInterface* NewStructureObject(StructureType* type);
// The slots of the value runtime.
EngineObjectInterface* CreateStructureForSpec(const TypeSpec* spec);
EngineObjectInterface* DuplicateStructureObject(EngineObjectInterface* structure);
// A value stored into a structure slot (code 20), and a structure checked against its slot.
void ConvertToStructure(ValueCell* cell, const TypeSpec* spec);
void CheckStructureValue(ValueCell* cell, const TypeSpec* spec);
// Native layout of a type (texts outside the structure counted as empty).
void StructureTypeLayout(const StructureType* type, NativeLayout* out);

// The module image's table of structure types: a count, then the types (one more slot, null).
struct StructureTypeTable {
    uint32_t count;
    StructureType* types[1];
};
void ReleaseStructureTypeTable(StructureTypeTable* table);

// Record 0x7002 of module images.
constexpr uint32_t kStructureTypesRecord = 0x7002;
void WriteStructureTypes(ValueStream* stream, const StructureTypeTable* table);
// Reads the record at the stream's position; the table is handed to the caller (a format
// error leaves nothing allocated).
StructureTypeTable* ReadStructureTypes(ValueStream* stream);
// The stream hooks of module images: structure types in declared-type records are references
// by index into the StructureTypeTable in the stream's structureTypes (an index beyond it is
// the format error).
const StructureTypeHooks* ImageStructureTypeHooks();
// A declared-type record as module images carry it (structure types by their table index).
void WriteTypeSpecRecord(ValueStream* stream, const TypeSpec* spec, const StructureTypeTable* table);

// Growable list of 8-byte entries used while types are collected: {u32 count, entries}.
struct StructureTypeListEntry {
    void* first;
    void* second;
};
struct StructureTypeList {
    uint32_t count;
    StructureTypeListEntry entries[1];
};
StructureTypeList* GrowStructureTypeList(StructureTypeList* list);
