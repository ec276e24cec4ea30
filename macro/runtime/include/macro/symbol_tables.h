// Symbol tables: compiled code refers to names only through interned NameRecords, so that the
// executor and the image writer compare names by pointer. The records and entries live in the
// code arena and go with it; only the containers' pointer arrays are heap blocks.
//
// Names are compared in their normalised form and ordered by their NameHash as a signed number
// first, then by the normalised units over the stored count (NUL included, so a prefix sorts
// first). Every array grows by 16 elements exactly when an insertion finds its count a
// multiple of 16.
#pragma once

#include <cstdint>

#include "runtime/counted_text.h"
#include "runtime/value.h"

struct CodeArena;

struct NameRecord {
    uint32_t hash;            // of the normalised name
    CountedText* written;     // the name as first written, or null
    CountedText normalised;   // count including the NUL, then the units
};

// The name as first written, or its normalised form when none was kept.
inline const CountedText* WrittenName(const NameRecord* name) {
    return name->written ? name->written : &name->normalised;
}

struct NameTable {
    uint32_t count;
    NameRecord** records;
};

constexpr uint32_t kDeclaredBit = 0x80000000u;
constexpr uint32_t kNumberMask = 0x7FFFFFFFu;
constexpr uint32_t kTableGrowth = 16;

// An entry of a block's declared list (newest first); a declared entry with a type carries the
// TypeSpec copy right after its four words.
struct DeclaredEntry {
    NameRecord* name;
    uint32_t number;          // low 31 bits: order of adding; bit 31: declared
    TypeSpec* spec;
    DeclaredEntry* next;
};
static_assert(sizeof(DeclaredEntry) == 16);

// An entry of the module's variable table; a typed entry carries its TypeSpec after it.
struct VariableEntry {
    NameRecord* name;
    uint32_t number;          // the table's count when it was added; bit 31: declared
    TypeSpec* spec;
};
static_assert(sizeof(VariableEntry) == 12);

struct VariableTable {
    uint32_t count;
    VariableEntry** entries;
};

struct LabelEntry {
    NameRecord* name;
    uint32_t slot;
};
struct LabelTable {
    uint32_t count;
    LabelEntry* entries;      // sorted by name
    void* chainHead;          // scope tables: the first of the module's code blocks
    void** slots;             // by slot number: the code pointer, or null while undefined
};

// Ordering of two normalised names.
int CompareSymbolNames(uint32_t hashA, const CountedText* a, uint32_t hashB, const CountedText* b);

NameRecord* FindOrAddSymbol(NameTable* table, CodeArena* arena, uint32_t hash, const CountedText* normalised);
NameRecord* FindOrAddSymbolText(NameTable* table, CodeArena* arena, const CountedText* text);
// A record for a name, not entered in any table (the NUL is in the count); AddNewSymbols
// enters records the table does not hold (distinct names) in one sorted merge.
NameRecord* NewSymbolRecord(CodeArena* arena, uint32_t hash, const wchar_t* normalised, uint32_t count);
// The same with a copy of the name as written (as CopyTextToArena keeps it) taken with it.
NameRecord* NewWrittenSymbolRecord(CodeArena* arena, uint32_t hash, const wchar_t* normalised, uint32_t count,
                                   const CountedText* written);
void AddNewSymbols(NameTable* table, NameRecord* const* records, uint32_t n);
// The same for records in the table's order already (by CompareSymbolNames).
void AddOrderedNewSymbols(NameTable* table, NameRecord* const* records, uint32_t n);
NameRecord* FindSymbol(const NameTable* table, uint32_t hash, const CountedText* normalised);
// Enters entries the table does not hold (distinct names) in one sorted merge.
void AddNewVariables(VariableTable* table, VariableEntry* const* entries, uint32_t n);

// Elements kept by their names in the tables' order (each element's name from `nameOf`): where
// an open-addressed set of names moves its elements once an insert or a search walks
// kLongNameRun slots. The name hash sums the units of each position modulo 4, so a text can hold
// any number of names of one hash, which would all probe one run of slots and cost the square of
// their number; here a search costs the logarithm of their number whatever their hashes. (Runs
// in a set kept half empty of ordinary names stay far shorter.)
constexpr uint32_t kLongNameRun = 128;
class NamesInOrder {
public:
    using NameOf = const NameRecord* (*)(const void* element);
    explicit NamesInOrder(NameOf nameOf);
    ~NamesInOrder();
    NamesInOrder(const NamesInOrder&) = delete;
    NamesInOrder& operator=(const NamesInOrder&) = delete;
    void* Find(uint32_t hash, const wchar_t* normalised, uint32_t count) const;
    void Add(void* element);  // left out when an element of its name is held
    void CopyTo(void** elements) const;  // every element, in order

private:
    struct Set;
    Set* set_;
};

// While a module's code is generated, the names new to its name table wait outside the sorted
// array, where the table's functions find them, until the batch ends: then they enter the array
// in one sorted merge (AddNewSymbols) and leave the table as the single inserts would have.
// Those would move half of the array each time, its names hashing far from their order. One
// batch is current at a time; it ends (End, or its destructor) before anything else uses the
// table. `expected` sizes its set for that many new names (it grows past them).
//
// The set a batch keeps its new elements in, found by their names (each element's name from
// `nameOf`).
class PendingByName {
public:
    using NameOf = const NameRecord* (*)(const void* element);
    PendingByName(uint32_t expected, NameOf nameOf);
    ~PendingByName();
    PendingByName(const PendingByName&) = delete;
    PendingByName& operator=(const PendingByName&) = delete;
    void* Find(uint32_t hash, const wchar_t* normalised, uint32_t count) const;
    void Add(void* element);
    uint32_t count() const { return count_; }
    // The elements (in no order), leaving the set empty; null when none.
    void** Take(uint32_t* n);

private:
    struct Slot {
        uint32_t hash;
        void* element;
    };
    uint32_t SlotOf(uint32_t hash) const;
    void Grow(uint32_t capacity);
    void MoveToCrowd();
    NameOf nameOf_;
    Slot* slots_ = nullptr;
    uint32_t mask_ = 0;
    uint32_t shift_ = 32;  // 32 less the bits of a slot number
    uint32_t count_ = 0;
    NamesInOrder* crowd_ = nullptr;  // the elements, once the runs of slots grew long
};

// What both batches share: the set, the merge at the end (by End, or by the destructor on an
// error's way out) and the link to the batch that was current before.
class TableBatch {
public:
    using Merge = void (*)(void* table, void* const* elements, uint32_t n);
    TableBatch(const TableBatch&) = delete;
    TableBatch& operator=(const TableBatch&) = delete;
    void End();
    PendingByName& pending() { return pending_; }
    bool Serves(const void* table) const { return table && table == table_; }

protected:
    TableBatch(void* table, uint32_t expected, PendingByName::NameOf nameOf, Merge merge, TableBatch** current);
    ~TableBatch();

private:
    void* table_;
    PendingByName pending_;
    Merge merge_;
    TableBatch** current_;
    TableBatch* outer_;
};

// The name table's batch (see above).
class NameBatch : public TableBatch {
public:
    NameBatch(NameTable* table, uint32_t expected);
};

// The same for the entries new to a module's variable table while its declared variables are
// entered: each is numbered as its single insert would have numbered it (the table's count
// then, the waiting entries included).
class VariableBatch : public TableBatch {
public:
    VariableBatch(VariableTable* table, uint32_t expected);
};

// A declared list's searches walk it from its head; while an index of the list lives, the
// searches that walk past a few entries find the name in the index instead (it catches up with
// the entries added at the head since). Several are current at once (a block's locals, statics
// and parameters), the newest first; each serves the list held at `list` while it lives.
class DeclaredListIndex {
public:
    explicit DeclaredListIndex(DeclaredEntry* const* list);
    ~DeclaredListIndex();
    DeclaredListIndex(const DeclaredListIndex&) = delete;
    DeclaredListIndex& operator=(const DeclaredListIndex&) = delete;

    // The current index of the list whose head is `head`, or null.
    static DeclaredListIndex* Of(const DeclaredEntry* head);
    // The newest entry of the list with the normalised name (count including the NUL).
    DeclaredEntry* Find(uint32_t hash, const wchar_t* normalised, uint32_t count);

private:
    struct Slot {
        uint32_t key;  // the index's own hash of the normalised units
        DeclaredEntry* entry;
    };
    void CatchUp();
    void Enter(DeclaredEntry* entry);

    DeclaredEntry* const* list_;
    DeclaredEntry* seen_ = nullptr;  // the head the index holds the list up to
    Slot* slots_ = nullptr;
    uint32_t mask_ = 0;
    uint32_t count_ = 0;
    DeclaredListIndex* outer_;
};

// Indexes of a block's lists while its code is made (generated or read): a long list's every
// declaration would otherwise search the whole list. `Lists` is DeclaredLists.
struct BlockListIndexes {
    template <typename Lists>
    explicit BlockListIndexes(const Lists* lists)
        : parameters(&lists->parameters), statics(&lists->statics), locals(&lists->locals) {}
    DeclaredListIndex parameters;
    DeclaredListIndex statics;
    DeclaredListIndex locals;
};

// The interned records come from this name table (FindOrAddSymbolText of the list functions).
DeclaredEntry* AddListSymbol(DeclaredEntry** list, NameTable* names, CodeArena* arena, const CountedText* text);
DeclaredEntry* DeclareListVariable(DeclaredEntry** list, NameTable* names, CodeArena* arena, const CountedText* text,
                                   const TypeSpec* spec);
// The same with the name already interned (its record from `names`).
DeclaredEntry* DeclareListName(DeclaredEntry** list, CodeArena* arena, NameRecord* name, const TypeSpec* spec);
DeclaredEntry* FindListSymbol(DeclaredEntry* list, uint32_t hash, const CountedText* normalised);

VariableEntry* FindOrAddIndexedSymbol(VariableTable* table, NameTable* names, CodeArena* arena, const CountedText* text);
VariableEntry* DeclareTableVariable(VariableTable* table, NameTable* names, CodeArena* arena, const CountedText* text,
                                    const TypeSpec* spec);
VariableEntry* FindTableSymbol(const VariableTable* table, const NameRecord* name);

void** DefineLabelSlot(LabelTable* table, NameRecord* name);
int32_t FindLabelSlot(const LabelTable* table, uint32_t hash, const CountedText* normalised);
// Enters n labels that the table does not hold (distinct names), each with its code, numbered
// from the table's count in the order given: one sorted merge in place of n sorted inserts.
void AddNewLabelSlots(LabelTable* table, NameRecord* const* names, void* const* code, uint32_t n);
// The same with the names' order known: order[k] is the index of the k-th name in the tables'
// order of names.
void AddOrderedLabelSlots(LabelTable* table, NameRecord* const* names, void* const* code, const uint32_t* order,
                          uint32_t n);
// Clears the slots whose scope header names `other` as its block list.
void ClearLabelSlotsOf(LabelTable* table, const LabelTable* other);
void CopyLabelTable(LabelTable* target, NameTable* names, CodeArena* arena, const LabelTable* source);

uint32_t MergeCompareOptions(uint32_t patternOptions);

// Capacity of an array holding `count` elements, and the regrowth of a loaded container whose
// count is not a multiple of 16.
inline uint32_t TableCapacity(uint32_t count) { return (count + kTableGrowth - 1) / kTableGrowth * kTableGrowth; }
void NormaliseNameTableCapacity(NameTable* table);
void NormaliseVariableTableCapacity(VariableTable* table);
void NormaliseLabelTableCapacity(LabelTable* table);

// Frees the heap arrays (the records are in the arena).
void FreeNameTable(NameTable* table);
void FreeVariableTable(VariableTable* table);
void FreeLabelTable(LabelTable* table);
// Shrinks the arrays to their counts (what a module keeps after compiling).
void TrimLabelTable(LabelTable* table);
