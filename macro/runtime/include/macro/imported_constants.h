// The constants of referenced type libraries (enumeration members and module constants),
// imported into one sorted table per project, which the compiler searches for plain names.
#pragma once

#include <cstdint>

#include <windows.h>
#include <oaidl.h>

struct ValueCell;

// Value kinds of an entry (descriptor bits 0-2).
enum : uint32_t {
    kImportedCountedText = 0,  // the data is a pointer to a CountedText (never made by the import)
    kImportedInt8 = 1,
    kImportedInt16 = 2,
    kImportedInt32 = 3,
    kImportedShortText = 4,    // a CountedText of fewer than 256 units
    kImportedCell = 5,         // a ValueCell holding an owned copy
};

// One entry: the descriptor (bits 0-2 the kind, bits 3-18 the value's byte offset in the data,
// which is the size of the normalised name with its NUL), the NameHash of the normalised name,
// and the data (the normalised name, then the value by kind) in the table's pool.
struct ImportedConstant {
    uint32_t descriptor;
    uint32_t hash;
    void* data;

    uint32_t kind() const { return descriptor & 7; }
    uint32_t valueOffset() const { return (descriptor >> 3) & 0xFFFF; }
    const wchar_t* name() const { return static_cast<const wchar_t*>(data); }
    const void* value() const { return static_cast<const char*>(data) + valueOffset(); }
};
static_assert(sizeof(ImportedConstant) == 12);

// A block of the pool: 12 bytes of header, then 4096 data bytes.
struct ConstantPoolBlock {
    ConstantPoolBlock* next;
    uint32_t freeBytes;
    char* nextFree;
};

struct ImportedConstantTable {
    ImportedConstant* entries;
    uint32_t count;
    uint32_t capacity;
    ConstantPoolBlock* pool;
};
static_assert(sizeof(ImportedConstantTable) == 16);

constexpr uint32_t kConstantPoolBlockBytes = 4096;

// Imports the VAR_CONST variables of one type info (candidates: its variable count) into the
// table, making the table when there is none. Answers 0 or a catalogue row: 61 (memory; what
// was taken stays, sorted), 144 (a name of 256 units or more), 36 (equal names in the table).
uint32_t ImportTypeLibConstants(ImportedConstantTable** table, ITypeInfo* info, uint32_t candidates);
const ImportedConstant* FindImportedConstant(const wchar_t* normalized, uint32_t hash,
                                            const ImportedConstant* entries, uint32_t count);
uint32_t SortImportedConstants(ImportedConstant* entries, uint32_t count);
void FreeImportedConstants(ImportedConstantTable** table);

// What ImportConstants needs of a project: its references from the import position on, each
// resolved to a type library, and the slot of its table.
class ConstantReferenceSource {
public:
    virtual uint32_t ReferenceCount() = 0;
    virtual uint32_t& ImportPosition() = 0;
    // The reference as a type library (a new reference); raises when it cannot be resolved.
    virtual ITypeLib* ResolveReference(uint32_t index) = 0;
    virtual ImportedConstantTable*& ConstantTable() = 0;

protected:
    ~ConstantReferenceSource() = default;
};
// Imports every reference not yet imported; answers the table (null when nothing was ever
// imported). HRESULT failures and import rows are raised.
ImportedConstantTable* ImportConstants(ConstantReferenceSource* project);

// Converts a constant's VARIANT into an engine value (the automation bridge fills it; until
// then integers and texts convert and anything else is row 94).
extern void (*g_constantFromVariant)(ValueCell* cell, const VARIANT* variant);
// Told the name of a duplicate constant (a running compilation keeps it as its error text).
extern void (*g_duplicateConstantName)(const wchar_t* name);

// The tables that the compiler's lookup of imported constants searches, in this order: the
// current engine object's and the root object table's (the module objects fill them; null
// until then). Each imports what is not yet imported before answering.
struct ImportedConstantSources {
    ImportedConstantTable* (*engineObjectConstants)();
    ImportedConstantTable* (*rootTableConstants)();
};
extern ImportedConstantSources g_importedConstantSources;
