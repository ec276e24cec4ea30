// Interned names, declared lists, the module variable table and label tables.
#include "macro/symbol_tables.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "macro/code_emitter.h"
#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/hooks.h"
#include "runtime/name_hash.h"
#include "small_copy.h"

namespace {

// Keeps one record per distinct name in arrays sorted by hash and text, and builds the variable
// table, the label tables and the linked declared lists on those records. A lookup normalises the
// text, then searches the sorted array by halves; a single addition shifts the tail of the array
// to make room. While a TableBatch is current for a table, additions collect in a hash set instead
// and go into the array in one merge when the batch ends, so lookups must ask both places. Records
// and entries live in the caller's arena, whereas the arrays and hash slots are runtime heap
// blocks freed here.
constexpr uint32_t kRowTypeDeclarationDiffers = 73;

// A name in its normalised form, ready for searching.
struct SearchKey {
    // The key borrows the units; it must not outlive the text or record they belong to.
    uint32_t hash;
    const wchar_t* units;
    uint32_t count;  // including the NUL
};

// The one order of the sorted arrays: hash first, compared as signed, then units, then count. A
// hash of 0x80000000 therefore sorts before 0. Searches, sorts and merges must agree on this, or a
// binary search would miss names that are present.
int CompareKeys(uint32_t hashA, const wchar_t* a, uint32_t countA, uint32_t hashB, const wchar_t* b, uint32_t countB) {
    const int32_t ha = static_cast<int32_t>(hashA);
    const int32_t hb = static_cast<int32_t>(hashB);
    if (ha != hb) return ha < hb ? -1 : 1;
    const uint32_t n = countA < countB ? countA : countB;
    for (uint32_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (countA == countB) return 0;
    return countA < countB ? -1 : 1;
}

int CompareWithRecord(const SearchKey& key, const NameRecord* record) {
    return CompareKeys(key.hash, key.units, key.count, record->hash, record->normalised.units, record->normalised.count);
}

// Binary search over [0, count): answers whether found, with the position (or the insertion
// position).
template <typename Get>
bool SearchSorted(uint32_t count, const SearchKey& key, Get recordAt, uint32_t* position) {
    // Records below `first` sort before the key and those from `end` on sort after it. When the
    // two meet, that place is where an insertion keeps the order; an empty table gives 0.
    uint32_t first = 0;
    uint32_t end = count;
    while (first < end) {
        const uint32_t middle = first + (end - first) / 2;
        const int c = CompareWithRecord(key, recordAt(middle));
        if (c < 0) {
            end = middle;
        } else if (c > 0) {
            first = middle + 1;
        } else {
            *position = middle;
            return true;
        }
    }
    *position = first;
    return false;
}

// Makes room for one more element: the array grows by 16 exactly when the count is a multiple
// of 16.
template <typename T>
void ResizeTable(T** array, size_t capacity) {
    // The elements are moved as raw bytes by the reallocation, so pointers into the old array are
    // no longer valid after this.
    const size_t bytes = capacity * sizeof(T);
    *array = static_cast<T*>(*array ? ReallocRuntimeBlock(*array, bytes) : AllocRuntimeBlock(bytes));
}

template <typename T>
void GrowForInsert(T** array, uint32_t count) {
    // The capacity is stored nowhere and is inferred from the count. With a growth of 16, count 0
    // allocates 16 elements, count 16 makes it 32, and counts 17 to 31 rely on that room being
    // there. Code that resizes an array in another way must leave this same capacity.
    if (count % kTableGrowth == 0) ResizeTable(array, size_t(count) + kTableGrowth);
}

template <typename T>
void InsertAt(T** array, uint32_t* count, uint32_t position, T value) {
    // Growth comes before the array pointer is read, since the block may move.
    GrowForInsert(array, *count);
    T* a = *array;
    // The ranges overlap, hence memmove. Inserting at position 2 of 5 moves three elements up; at
    // the end it moves none.
    std::memmove(a + position + 1, a + position, (*count - position) * sizeof(T));
    a[position] = value;
    ++*count;
}

template <typename T>
void ReallocToCapacity(T** array, uint32_t count) {
    // A table that has had no insertion keeps its null array; the next insertion allocates it.
    if (!*array) return;
    const uint32_t capacity = TableCapacity(count);
    *array = static_cast<T*>(ReallocRuntimeBlock(*array, (capacity ? capacity : 1) * sizeof(T)));
}

// A normalised copy of a text with its hash.
struct NormalisedText {
    // `name` must stay declared before `key`: members are initialised in this order, and the key
    // takes its hash and pointer from the finished name.
    NormalizedName name;
    SearchKey key;
    // The key's count is one above the name's length, to match records, whose counts include the
    // NUL.
    explicit NormalisedText(const CountedText* text)
        : name(text->units, text->count), key{name.hash(), name.text(), name.length() + 1} {}
};

// 8 bytes for the hash and the `written` pointer, so pointers of 4 bytes are assumed, then 4 for
// the count and 2 for each unit. A name of two letters has count 3 with its NUL and needs 18
// bytes.
uint32_t RecordBytes(uint32_t count) { return 8 + 4 + 2 * count; }

// A record for the key in `piece` (RecordBytes of its count), with no written name yet.
NameRecord* PlaceRecord(void* piece, const SearchKey& key) {
    auto* record = static_cast<NameRecord*>(piece);
    record->hash = key.hash;
    record->written = nullptr;
    record->normalised.count = key.count;
    // The units are copied into the record, so the key's buffer may go away afterwards. The NUL
    // comes along because the count includes it.
    small_copy::Copy(record->normalised.units, key.units, 2 * key.count);
    return record;
}

NameRecord* NewRecord(CodeArena* arena, const SearchKey& key) {
    return PlaceRecord(ArenaAlloc(arena, RecordBytes(key.count)), key);
}

// The innermost live batch of each kind, or null. Batches nest through their `outer_` links.
TableBatch* g_nameBatch = nullptr;
TableBatch* g_variableBatch = nullptr;

// Null means that the newest batch is absent or belongs to another table; the caller then works on
// the sorted array directly.
TableBatch* BatchOf(const VariableTable* table) {
    TableBatch* batch = g_variableBatch;
    return batch && batch->Serves(table) ? batch : nullptr;
}

TableBatch* BatchOf(const NameTable* table) {
    TableBatch* batch = g_nameBatch;
    return batch && batch->Serves(table) ? batch : nullptr;
}

// Answers the existing record or adds one without a written form. The array is searched first,
// then the batch's pending set, so that a name met twice within a batch still gives the same
// record.
NameRecord* InternKey(NameTable* table, CodeArena* arena, const SearchKey& key) {
    uint32_t position = 0;
    if (SearchSorted(table->count, key, [table](uint32_t i) { return table->records[i]; }, &position))
        return table->records[position];
    if (TableBatch* batch = BatchOf(table)) {
        if (void* record = batch->pending().Find(key.hash, key.units, key.count)) return static_cast<NameRecord*>(record);
        NameRecord* record = NewRecord(arena, key);
        batch->pending().Add(record);
        return record;
    }
    // The record is complete before the insertion, and `position` is still the place the search
    // found, as nothing has changed the table in between.
    NameRecord* record = NewRecord(arena, key);
    InsertAt(&table->records, &table->count, position, record);
    return record;
}

NameRecord* InternWritten(NameTable* table, CodeArena* arena, const SearchKey& key, const CountedText* text) {
    NameRecord* record = InternKey(table, arena, key);
    // The first spelling stays: once a record has a written form, later texts that normalise to
    // the same name leave it alone. A record first interned by key alone gets its spelling here.
    if (!record->written) record->written = const_cast<CountedText*>(CopyTextToArena(arena, text));
    return record;
}

// An existing entry without a type counts as a difference too, so giving a type to a name first
// entered without one raises the error. Callers skip the check when the new declaration has no
// type.
void CheckRedeclaredType(const TypeSpec* existing, const TypeSpec* declared) {
    if (!existing || CompareTypeSpec(existing, declared) != 0) RaiseError(kRowTypeDeclarationDiffers);
}

// 18 becomes 20, and 20 stays 20.
uint32_t RoundUp4(uint32_t n) { return (n + 3) & ~3u; }

// An entry of `head` bytes followed by its TypeSpec copy.
template <typename Entry>
inline __attribute__((always_inline)) Entry* NewTypedEntry(CodeArena* arena, const TypeSpec* spec) {
    // The type description shares the entry's allocation and starts right behind it, so both live
    // exactly as long as the arena piece. Without a type the piece is just the entry and `spec`
    // stays null.
    const uint32_t specBytes = spec ? TypeDescriptorSize(spec) : 0;
    auto* entry = static_cast<Entry*>(ArenaAlloc(arena, RoundUp4(sizeof(Entry) + specBytes)));
    entry->spec = nullptr;
    if (spec) {
        entry->spec = reinterpret_cast<TypeSpec*>(entry + 1);
        CopyTypeDescriptor(entry->spec, spec);
    }
    return entry;
}

// Lists up to this long are walked whether or not an index of them lives.
constexpr uint32_t kWalkedEntries = 16;

// Walks from the newest entry. The first 16 are compared directly; at the seventeenth an index of
// the list takes over if one is live, otherwise the walk goes on to the end.
DeclaredEntry* FindInList(DeclaredEntry* list, const SearchKey& key) {
    // Names of other hashes differ: only an equal hash calls for the compare of the units.
    uint32_t walked = 0;
    for (DeclaredEntry* e = list; e; e = e->next) {
        if (++walked > kWalkedEntries) {
            // The index covers the whole list, so its answer is final even when it is null.
            if (DeclaredListIndex* index = DeclaredListIndex::Of(list)) return index->Find(key.hash, key.units, key.count);
            for (; e; e = e->next)
                if (e->name->hash == key.hash && CompareWithRecord(key, e->name) == 0) return e;
            return nullptr;
        }
        if (e->name->hash == key.hash && CompareWithRecord(key, e->name) == 0) return e;
    }
    return nullptr;
}

// The index's hash of normalised units: the names' own hash sums units, and generated names such
// as V1 ... V40000 share few of its values.
uint32_t UnitsKey(const wchar_t* units, uint32_t count) {
    // FNV-1a taken over whole 16-bit units. The count includes the NUL both when entering and when
    // finding; if one side left it out, the keys would differ and lookups would fail.
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < count; ++i) h = (h ^ static_cast<uint16_t>(units[i])) * 16777619u;
    return h;
}

// Chain of the live indexes, newest first, linked through `outer_`.
DeclaredListIndex* g_listIndexes = nullptr;

}  // namespace

// The index keeps the address of the list's head pointer, not the head, so it notices entries put
// in front later. That pointer has to outlive the index. No slots are allocated until something is
// entered.
DeclaredListIndex::DeclaredListIndex(DeclaredEntry* const* list) : list_(list), outer_(g_listIndexes) {
    g_listIndexes = this;
}

DeclaredListIndex::~DeclaredListIndex() {
    // Indexes mostly end in the reverse order of their start (the newest is first).
    for (DeclaredListIndex** at = &g_listIndexes; *at; at = &(*at)->outer_) {
        if (*at == this) {
            *at = outer_;
            break;
        }
    }
    if (slots_) FreeRuntimeBlock(slots_);
}

// A list is recognised by its current head, so the caller must pass the head and not an entry
// further down.
DeclaredListIndex* DeclaredListIndex::Of(const DeclaredEntry* head) {
    for (DeclaredListIndex* index = g_listIndexes; index; index = index->outer_)
        if (*index->list_ == head) return index;
    return nullptr;
}

void DeclaredListIndex::Enter(DeclaredEntry* entry) {
    // At most half of the slots are filled, which leaves an empty slot to end each probe. The
    // first entry allocates 64 slots; the 33rd would need 66, so the table doubles to 128.
    if (2 * (count_ + 1) > (slots_ ? mask_ + 1 : 0)) {
        const uint32_t oldCapacity = slots_ ? mask_ + 1 : 0;
        const uint32_t capacity = oldCapacity ? 2 * oldCapacity : 64;
        Slot* old = slots_;
        slots_ = static_cast<Slot*>(AllocRuntimeBlock(capacity * sizeof(Slot)));
        std::memset(slots_, 0, capacity * sizeof(Slot));
        // Capacities are powers of two, so the mask can stand in for a remainder and the probe
        // wraps at the end.
        mask_ = capacity - 1;
        for (uint32_t i = 0; i < oldCapacity; ++i) {
            if (!old[i].entry) continue;
            // The stored key spares hashing again. The names in the old slots are distinct
            // already, so any empty slot will do without a compare.
            uint32_t at = old[i].key & mask_;
            while (slots_[at].entry) at = (at + 1) & mask_;
            slots_[at] = old[i];
        }
        FreeRuntimeBlock(old);
    }
    const NameRecord* name = entry->name;
    const uint32_t key = UnitsKey(name->normalised.units, name->normalised.count);
    for (uint32_t at = key & mask_;; at = (at + 1) & mask_) {
        Slot& slot = slots_[at];
        if (!slot.entry) {
            slot = Slot{key, entry};
            ++count_;
            return;
        }
        // A newer entry of the same name takes the older one's place.
        if (slot.key == key && CompareWithRecord(SearchKey{name->hash, name->normalised.units, name->normalised.count},
                                                 slot.entry->name) == 0) {
            slot.entry = entry;
            return;
        }
    }
}

// Enters the entries added at the head since the index last saw the list, oldest first; a list
// that no longer leads to the head seen is indexed anew.
void DeclaredListIndex::CatchUp() {
    DeclaredEntry* const head = *list_;
    if (head == seen_) return;
    std::vector<DeclaredEntry*> added;
    DeclaredEntry* e = head;
    // Walks back only as far as the head seen last time. With 3 new entries in front of 40,000
    // indexed ones, it visits 3.
    for (; e && e != seen_; e = e->next) added.push_back(e);
    // Reaching the end without meeting the old head means that the list was replaced or emptied.
    // `added` then holds the whole present list, so the slots are wiped, at their old capacity,
    // and filled again. On the first call `seen_` is null and there is nothing to wipe.
    if (!e && seen_) {
        if (slots_) std::memset(slots_, 0, (mask_ + 1) * sizeof(Slot));
        count_ = 0;
    }
    // Oldest first matters: Enter lets a later entry replace one of the same name, so the newest
    // wins, just as it does when walking from the head.
    for (auto at = added.rbegin(); at != added.rend(); ++at) Enter(*at);
    seen_ = head;
}

DeclaredEntry* DeclaredListIndex::Find(uint32_t hash, const wchar_t* normalised, uint32_t count) {
    CatchUp();
    // Also guards the probe below: before the first entry there are no slots to read.
    if (!count_) return nullptr;
    const SearchKey search{hash, normalised, count};
    const uint32_t key = UnitsKey(normalised, count);
    for (uint32_t at = key & mask_;; at = (at + 1) & mask_) {
        const Slot& slot = slots_[at];
        if (!slot.entry) return nullptr;
        if (slot.key == key && slot.entry->name->hash == hash && CompareWithRecord(search, slot.entry->name) == 0)
            return slot.entry;
    }
}

namespace {

// Numbers run from 0 in the order of addition. As entries join at the head, the head has the
// latest one; the mask removes the declared flag before adding 1.
uint32_t NextListNumber(const DeclaredEntry* head) { return head ? (head->number & kNumberMask) + 1 : 0; }

// A declared entry for `name` at the head of the list, numbered after the one before it.
inline DeclaredEntry* AppendDeclared(DeclaredEntry** list, CodeArena* arena, NameRecord* name, const TypeSpec* spec) {
    // No search happens here: callers must have found the name missing, or the list would hold it
    // twice.
    DeclaredEntry* entry = NewTypedEntry<DeclaredEntry>(arena, spec);
    entry->name = name;
    entry->number = NextListNumber(*list) | kDeclaredBit;
    entry->next = *list;
    *list = entry;
    return entry;
}

bool FindVariable(const VariableTable* table, const SearchKey& key, uint32_t* position) {
    return SearchSorted(table->count, key, [table](uint32_t i) { return table->entries[i]->name; }, position);
}

// Shared by plain use (`declare` false) and declaration. An entry found in the table or among the
// pending ones is returned unchanged, after a type check if this is a declaration with a type.
VariableEntry* AddTableVariable(VariableTable* table, NameTable* names, CodeArena* arena, const CountedText* text,
                                const TypeSpec* spec, bool declare) {
    NormalisedText normal(text);
    uint32_t position = 0;
    TableBatch* batch = BatchOf(table);
    VariableEntry* existing = FindVariable(table, normal.key, &position) ? table->entries[position] : nullptr;
    if (!existing && batch)
        existing = static_cast<VariableEntry*>(batch->pending().Find(normal.key.hash, normal.key.units, normal.key.count));
    if (existing) {
        if (declare && spec) CheckRedeclaredType(existing->spec, spec);
        return existing;
    }
    // Variables share the interned name record, so their names can be compared and searched
    // through it.
    NameRecord* name = InternWritten(names, arena, normal.key, text);
    VariableEntry* entry = declare ? NewTypedEntry<VariableEntry>(arena, spec)
                                   : static_cast<VariableEntry*>(ArenaAlloc(arena, sizeof(VariableEntry)));
    if (!declare) entry->spec = nullptr;
    entry->name = name;
    // The number is the order of addition, not the position in the sorted array. With 5 entries in
    // the table and 2 pending it is 7, the same as without a batch. It has to be taken before the
    // entry is added, which changes the counts.
    const uint32_t number = table->count + (batch ? batch->pending().count() : 0);
    entry->number = number | (declare ? kDeclaredBit : 0);
    if (batch) {
        // `position` plays no part here; the merge at the batch's end finds the place.
        batch->pending().Add(entry);
    } else {
        InsertAt(&table->entries, &table->count, position, entry);
    }
    return entry;
}

bool FindLabel(const LabelTable* table, const SearchKey& key, uint32_t* position) {
    return SearchSorted(table->count, key, [table](uint32_t i) { return table->entries[i].name; }, position);
}

// Borrows the record's units without copying them.
SearchKey KeyOf(const NameRecord* record) {
    return SearchKey{record->hash, record->normalised.units, record->normalised.count};
}

// Sorts n elements by their names in the tables' order. The hashes go into the sort's keys, so
// that only equal hashes look at the records.
template <typename T, typename NameOf>
void SortByName(T* elements, uint32_t n, NameOf nameOf) {
    struct Key {
        // Signed, as in CompareKeys; an unsigned hash here would sort names with the top bit set
        // to the wrong end.
        int32_t hash;
        uint32_t index;
    };
    std::vector<Key> keys(n);
    for (uint32_t i = 0; i < n; ++i) keys[i] = Key{static_cast<int32_t>(nameOf(elements[i])->hash), i};
    // Small keys are sorted rather than the elements, so the frequent case of different hashes
    // follows no pointers.
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.hash != b.hash) return a.hash < b.hash;
        return CompareWithRecord(KeyOf(nameOf(elements[a.index])), nameOf(elements[b.index])) < 0;
    });
    // The permutation is built aside, since writing in place would overwrite elements still to be
    // read.
    std::vector<T> sorted(n);
    for (uint32_t i = 0; i < n; ++i) sorted[i] = elements[keys[i].index];
    std::copy(sorted.begin(), sorted.end(), elements);
}

// Enters n elements the array does not hold (distinct names) in one sorted merge, at the
// capacity that n single inserts would have left; `ordered`: they are in the array's order already.
template <typename T, typename NameOf>
void MergeNew(T** array, uint32_t* count, T const* added, uint32_t n, NameOf nameOf, bool ordered = false) {
    // Nothing to add leaves the array as it is, even if it is still null.
    if (n == 0) return;
    const uint32_t old = *count;
    const uint32_t total = old + n;
    // For 10 held and 10 added, single inserts would have stopped at 32 elements, growing at
    // counts 0 and 16. The same capacity is set here because GrowForInsert relies on it. `added`
    // must not point into this array, which may move.
    ResizeTable(array, TableCapacity(total));
    T* all = *array;
    std::memcpy(all + old, added, n * sizeof(T));
    // The count is raised after the merge, so if the sort runs out of memory the table still shows
    // its old elements, in order.
    if (!ordered) SortByName(all + old, n, nameOf);
    std::inplace_merge(all, all + old, all + total,
                       [&](const T& a, const T& b) { return CompareWithRecord(KeyOf(nameOf(a)), nameOf(b)) < 0; });
    *count = total;
}

}  // namespace

// A balanced tree of elements under the tables' order. The transparent comparator lets a lookup
// pass a bare SearchKey, so no dummy record has to be built for it.
struct NamesInOrder::Set {
    struct ByName {
        using is_transparent = void;
        NameOf nameOf;
        SearchKey of(const void* element) const { return KeyOf(nameOf(element)); }
        static const SearchKey& of(const SearchKey& key) { return key; }
        template <typename A, typename B>
        bool operator()(const A& a, const B& b) const {
            // Elements and search keys both come down to a SearchKey here, which is why one
            // operator serves insertion and lookup.
            const SearchKey x = of(a), y = of(b);
            return CompareKeys(x.hash, x.units, x.count, y.hash, y.units, y.count) < 0;
        }
    };
    std::set<void*, ByName> elements;
};

NamesInOrder::NamesInOrder(NameOf nameOf) : set_(new Set{std::set<void*, Set::ByName>(Set::ByName{nameOf})}) {}
NamesInOrder::~NamesInOrder() { delete set_; }

void* NamesInOrder::Find(uint32_t hash, const wchar_t* normalised, uint32_t count) const {
    const auto at = set_->elements.find(SearchKey{hash, normalised, count});
    return at == set_->elements.end() ? nullptr : *at;
}

// An element whose name is already held is ignored by the set.
void NamesInOrder::Add(void* element) { set_->elements.insert(element); }

// Writes the elements in sorted order; the caller's array must have room for the whole set.
void NamesInOrder::CopyTo(void** elements) const { std::copy(set_->elements.begin(), set_->elements.end(), elements); }

// Picks a power of two of at least twice the expected number, so that many additions cause no
// regrowth: 100 expected gives 256 slots, since 128 is below 200.
PendingByName::PendingByName(uint32_t expected, NameOf nameOf) : nameOf_(nameOf) {
    uint32_t capacity = 64;
    while (capacity < 2 * expected) capacity *= 2;
    Grow(capacity);
}

PendingByName::~PendingByName() {
    delete crowd_;
    FreeRuntimeBlock(slots_);
}

// The top bits of the hash's product with the golden ratio, which depend on every bit of the
// hash. (Bits taken from the middle of the product see only the hash's low bytes: names that
// differ in their fourth unit, as numbered names do, piled up in one run of slots.)
uint32_t PendingByName::SlotOf(uint32_t hash) const { return (hash * 2654435761u) >> shift_; }

void PendingByName::Grow(uint32_t capacity) {
    Slot* const old = slots_;
    const uint32_t oldCapacity = old ? mask_ + 1 : 0;
    slots_ = static_cast<Slot*>(AllocRuntimeBlock(capacity * sizeof(Slot)));
    std::memset(slots_, 0, capacity * sizeof(Slot));
    mask_ = capacity - 1;
    // Leaves as many top bits as the capacity needs: 64 slots give a shift of 26, so SlotOf
    // answers 0 to 63. Mask and shift must change together with the capacity.
    shift_ = 32 - __builtin_ctz(capacity);
    for (uint32_t i = 0; i < oldCapacity; ++i) {
        if (!old[i].element) continue;
        // The slot is worked out anew from the stored hash, because the changed shift moves
        // elements.
        uint32_t at = SlotOf(old[i].hash);
        while (slots_[at].element) at = (at + 1) & mask_;
        slots_[at] = old[i];
    }
    FreeRuntimeBlock(old);
}

void* PendingByName::Find(uint32_t hash, const wchar_t* normalised, uint32_t count) const {
    if (!count_) return nullptr;
    const SearchKey key{hash, normalised, count};
    for (uint32_t at = SlotOf(hash);; at = (at + 1) & mask_) {
        const Slot& slot = slots_[at];
        // A crowded set keeps its slots empty.
        if (!slot.element) return crowd_ ? crowd_->Find(hash, normalised, count) : nullptr;
        // The hash is kept in the slot, so records of other hashes are passed over without being
        // touched.
        if (slot.hash == hash && CompareWithRecord(key, nameOf_(slot.element)) == 0) return slot.element;
    }
}

// Does not look for the name: callers add one after Find has failed, and a second copy would reach
// the merge as a duplicate.
void PendingByName::Add(void* element) {
    if (crowd_) {
        crowd_->Add(element);
        ++count_;
        return;
    }
    // Grown before the insertion to stay at most half full; the probe below needs an empty slot to
    // stop at.
    if (2 * (count_ + 1) > mask_ + 1) Grow(2 * (mask_ + 1));
    const uint32_t hash = nameOf_(element)->hash;
    const uint32_t home = SlotOf(hash);
    uint32_t at = home;
    while (slots_[at].element) at = (at + 1) & mask_;
    slots_[at] = Slot{hash, element};
    ++count_;
    // The masked difference gives the distance from the home slot even across the wrap: home 62
    // and slot 1 of 64 are 3 apart. Names with equal hashes share a home slot at any capacity, so
    // growth could not shorten such a run, and the set changes to a tree instead.
    if (((at - home) & mask_) >= kLongNameRun) MoveToCrowd();
}

void PendingByName::MoveToCrowd() {
    // Owned by the smart pointer while it fills: if an insertion throws, the tree is freed and the
    // slots are still intact.
    std::unique_ptr<NamesInOrder> crowd(new NamesInOrder(nameOf_));
    for (uint32_t i = 0; i <= mask_; ++i)
        if (slots_[i].element) crowd->Add(slots_[i].element);
    // Emptied slots make the first probe of Find fall through to the tree. `count_` stays, as the
    // elements have merely moved.
    std::memset(slots_, 0, (mask_ + 1) * sizeof(Slot));
    crowd_ = crowd.release();
}

// Hands over the elements in a block the caller must free, and leaves the set empty. The order is
// sorted when they come from the tree and slot order otherwise, so a receiver has to sort. An
// empty set gives null.
void** PendingByName::Take(uint32_t* n) {
    *n = count_;
    if (!count_) return nullptr;
    // Allocated before anything is removed, so a failure here loses no element.
    auto** elements = static_cast<void**>(AllocRuntimeBlock(count_ * sizeof(void*)));
    if (crowd_) {
        crowd_->CopyTo(elements);
        delete crowd_;
        crowd_ = nullptr;
    } else {
        uint32_t k = 0;
        for (uint32_t i = 0; i <= mask_; ++i)
            if (slots_[i].element) elements[k++] = slots_[i].element;
        std::memset(slots_, 0, (mask_ + 1) * sizeof(Slot));
    }
    count_ = 0;
    return elements;
}

TableBatch::TableBatch(void* table, uint32_t expected, PendingByName::NameOf nameOf, Merge merge,
                       TableBatch** current)
    : table_(table), pending_(expected, nameOf), merge_(merge), current_(current), outer_(*current) {
    *current = this;
}

// Ends the batch if that has not been done yet. The merge is reached through a stored function
// pointer, not a virtual call, and so still works after the derived part is destroyed.
TableBatch::~TableBatch() {
    if (*current_ != this) return;
    try {
        End();
    } catch (...) {
        // No memory for the merge while an error unwinds: the module is reset before its table
        // is used again.
        *current_ = outer_;
    }
}

// Merges the pending elements into the table. Unlike the destructor it lets a failure reach the
// caller. A call on a batch that is not the current one does nothing, which makes a second call
// harmless.
void TableBatch::End() {
    if (*current_ != this) return;
    *current_ = outer_;
    // The batch is unlinked by now, so lookups no longer consult its set while the elements move
    // over.
    uint32_t n = 0;
    void** elements = pending_.Take(&n);
    if (!elements) return;
    try {
        merge_(table_, elements, n);
    } catch (...) {
        // The block holds just pointers; the elements belong to the arena and are not freed with
        // it.
        FreeRuntimeBlock(elements);
        throw;
    }
    FreeRuntimeBlock(elements);
}

// The pending elements are the name records themselves, so the name accessor is a mere cast.
NameBatch::NameBatch(NameTable* table, uint32_t expected)
    : TableBatch(
          table, expected, [](const void* r) { return static_cast<const NameRecord*>(r); },
          [](void* t, void* const* r, uint32_t n) {
              AddNewSymbols(static_cast<NameTable*>(t), reinterpret_cast<NameRecord* const*>(r), n);
          },
          &g_nameBatch) {}

// The pending elements are variable entries, found by the name record each points to.
VariableBatch::VariableBatch(VariableTable* table, uint32_t expected)
    : TableBatch(
          table, expected,
          [](const void* e) { return static_cast<const NameRecord*>(static_cast<const VariableEntry*>(e)->name); },
          [](void* t, void* const* e, uint32_t n) {
              AddNewVariables(static_cast<VariableTable*>(t), reinterpret_cast<VariableEntry* const*>(e), n);
          },
          &g_variableBatch) {}

// The names must be new to the table and distinct among themselves. The entries keep the numbers
// they came with.
void AddNewVariables(VariableTable* table, VariableEntry* const* entries, uint32_t n) {
    MergeNew(&table->entries, &table->count, entries, n, [](const VariableEntry* e) { return e->name; });
}

int CompareSymbolNames(uint32_t hashA, const CountedText* a, uint32_t hashB, const CountedText* b) {
    return CompareKeys(hashA, a->units, a->count, hashB, b->units, b->count);
}

// For callers that already have the hash and normalised text; the record's written form is left
// for someone else to fill in. The count must include the NUL, as it does in the records.
NameRecord* FindOrAddSymbol(NameTable* table, CodeArena* arena, uint32_t hash, const CountedText* normalised) {
    return InternKey(table, arena, SearchKey{hash, normalised->units, normalised->count});
}

NameRecord* FindOrAddSymbolText(NameTable* table, CodeArena* arena, const CountedText* text) {
    NormalisedText normal(text);
    return InternWritten(table, arena, normal.key, text);
}

// Creates a record without entering it in a table; AddNewSymbols can enter many of them at once.
NameRecord* NewSymbolRecord(CodeArena* arena, uint32_t hash, const wchar_t* normalised, uint32_t count) {
    return NewRecord(arena, SearchKey{hash, normalised, count});
}

NameRecord* NewWrittenSymbolRecord(CodeArena* arena, uint32_t hash, const wchar_t* normalised, uint32_t count,
                                   const CountedText* written) {
    const SearchKey key{hash, normalised, count};
    // A count of 1 is the NUL alone, so the text is empty and needs no room behind the record.
    if (written->count <= 1) {
        NameRecord* record = NewRecord(arena, key);
        record->written = const_cast<CountedText*>(CopyTextToArena(arena, written));  // the shared empty text
        return record;
    }
    // One piece laid out as the record's and the text's two pieces would be.
    const uint32_t recordBytes = RoundUp4(RecordBytes(count));
    const uint32_t textBytes = 4 + 2 * written->count;
    // The record's part is rounded up so that the text's count starts on a multiple of 4. With 3
    // units in both, the record takes 18 bytes, rounded to 20, and the text 10: one piece of 30.
    auto* piece = static_cast<uint8_t*>(ArenaAlloc(arena, recordBytes + textBytes));
    NameRecord* record = PlaceRecord(piece, key);
    record->written = reinterpret_cast<CountedText*>(piece + recordBytes);
    // Count and units lie together, so a single copy brings both over.
    small_copy::Copy(record->written, written, textBytes);
    return record;
}

void AddNewSymbols(NameTable* table, NameRecord* const* records, uint32_t n) {
    MergeNew(&table->records, &table->count, records, n, [](const NameRecord* r) { return r; });
}

// The caller vouches for the order, signed hash first as in CompareKeys. Records in another order
// would spoil the merge and later searches.
void AddOrderedNewSymbols(NameTable* table, NameRecord* const* records, uint32_t n) {
    MergeNew(&table->records, &table->count, records, n, [](const NameRecord* r) { return r; }, true);
}

// Adds nothing: null means that the name is neither in the array nor pending.
NameRecord* FindSymbol(const NameTable* table, uint32_t hash, const CountedText* normalised) {
    const SearchKey key{hash, normalised->units, normalised->count};
    uint32_t position = 0;
    if (SearchSorted(table->count, key, [table](uint32_t i) { return table->records[i]; }, &position))
        return table->records[position];
    TableBatch* batch = BatchOf(table);
    return batch ? static_cast<NameRecord*>(batch->pending().Find(hash, normalised->units, normalised->count)) : nullptr;
}

// Adds a name that is used but not declared: its number lacks the declared bit and it has no type.
// An entry already in the list is returned as it is.
DeclaredEntry* AddListSymbol(DeclaredEntry** list, NameTable* names, CodeArena* arena, const CountedText* text) {
    NormalisedText normal(text);
    if (DeclaredEntry* existing = FindInList(*list, normal.key)) return existing;
    NameRecord* name = InternWritten(names, arena, normal.key, text);
    auto* entry = static_cast<DeclaredEntry*>(ArenaAlloc(arena, sizeof(DeclaredEntry)));
    entry->name = name;
    entry->number = NextListNumber(*list);
    entry->spec = nullptr;
    entry->next = *list;
    *list = entry;
    return entry;
}

DeclaredEntry* DeclareListVariable(DeclaredEntry** list, NameTable* names, CodeArena* arena, const CountedText* text,
                                   const TypeSpec* spec) {
    NormalisedText normal(text);
    if (DeclaredEntry* existing = FindInList(*list, normal.key)) {
        if (spec) CheckRedeclaredType(existing->spec, spec);
        return existing;
    }
    return AppendDeclared(list, arena, InternWritten(names, arena, normal.key, text), spec);
}

// For a name interned beforehand, so neither a name table nor normalising is needed.
DeclaredEntry* DeclareListName(DeclaredEntry** list, CodeArena* arena, NameRecord* name, const TypeSpec* spec) {
    if (DeclaredEntry* existing = FindInList(*list, KeyOf(name))) {
        if (spec) CheckRedeclaredType(existing->spec, spec);
        return existing;
    }
    return AppendDeclared(list, arena, name, spec);
}

DeclaredEntry* FindListSymbol(DeclaredEntry* list, uint32_t hash, const CountedText* normalised) {
    return FindInList(list, SearchKey{hash, normalised->units, normalised->count});
}

VariableEntry* FindOrAddIndexedSymbol(VariableTable* table, NameTable* names, CodeArena* arena, const CountedText* text) {
    return AddTableVariable(table, names, arena, text, nullptr, false);
}

VariableEntry* DeclareTableVariable(VariableTable* table, NameTable* names, CodeArena* arena, const CountedText* text,
                                    const TypeSpec* spec) {
    return AddTableVariable(table, names, arena, text, spec, true);
}

// `position` is only meaningful after a hit; a miss still has to ask the pending entries.
VariableEntry* FindTableSymbol(const VariableTable* table, const NameRecord* name) {
    uint32_t position = 0;
    if (FindVariable(table, KeyOf(name), &position)) return table->entries[position];
    TableBatch* batch = BatchOf(table);
    return batch ? static_cast<VariableEntry*>(batch->pending().Find(name->hash, name->normalised.units, name->normalised.count))
                 : nullptr;
}

// Answers where to store the label's code, or null if the label already has some. A known label
// whose slot was cleared may be defined again and keeps its number. The address holds until the
// slot array next grows.
void** DefineLabelSlot(LabelTable* table, NameRecord* name) {
    uint32_t position = 0;
    if (FindLabel(table, KeyOf(name), &position)) {
        void** slot = &table->slots[table->entries[position].slot];
        return *slot ? nullptr : slot;
    }
    // Slots stay in the order of definition while the entries are sorted, so a slot number remains
    // valid when later labels are inserted before it.
    const uint32_t number = table->count;
    // The slot array always has the entries' capacity: grow it first, then insert the entry.
    GrowForInsert(&table->slots, number);
    table->slots[number] = nullptr;
    InsertAt(&table->entries, &table->count, position, LabelEntry{name, number});
    return &table->slots[number];
}

namespace {

// Enters the n labels in the table's arrays, their entries in the order given (by `order`, the
// indexes of `names`, when there is one), merged with the entries held before.
void EnterNewLabels(LabelTable* table, NameRecord* const* names, void* const* code, const uint32_t* order, uint32_t n) {
    const uint32_t old = table->count;
    const uint32_t total = old + n;
    // The capacity that n single inserts would have left.
    ResizeTable(&table->slots, TableCapacity(total));
    ResizeTable(&table->entries, TableCapacity(total));
    LabelEntry* entries = table->entries;
    for (uint32_t i = 0; i < n; ++i) {
        // Codes are stored in the order given, without regard to the sorting of the entries.
        table->slots[old + i] = code[i];
        // The sorted entry still names its original slot. With 4 labels held and `order` 2, 0, 1,
        // the new entries point to slots 6, 4 and 5.
        const uint32_t at = order ? order[i] : i;
        entries[old + i] = LabelEntry{names[at], old + at};
    }
    if (!order) SortByName(entries + old, n, [](const LabelEntry& e) { return e.name; });
    std::inplace_merge(entries, entries + old, entries + total, [](const LabelEntry& a, const LabelEntry& b) {
        return CompareWithRecord(KeyOf(a.name), b.name) < 0;
    });
    // Raised last: until the merge is done, the entries are not yet in searchable order.
    table->count = total;
}

}  // namespace

void AddNewLabelSlots(LabelTable* table, NameRecord* const* names, void* const* code, uint32_t n) {
    if (n) EnterNewLabels(table, names, code, nullptr, n);
}

void AddOrderedLabelSlots(LabelTable* table, NameRecord* const* names, void* const* code, const uint32_t* order,
                          uint32_t n) {
    if (n) EnterNewLabels(table, names, code, order, n);
}

// A number is returned even if the slot is empty at the moment; -1 means that the label is
// unknown.
int32_t FindLabelSlot(const LabelTable* table, uint32_t hash, const CountedText* normalised) {
    uint32_t position = 0;
    if (!FindLabel(table, SearchKey{hash, normalised->units, normalised->count}, &position)) return -1;
    return static_cast<int32_t>(table->entries[position].slot);
}

// Empties the slots whose scope belongs to `other`. The entries stay, so the remaining slot
// numbers do not shift and the names can be defined again. The slots must hold scope records, as
// they are read as such.
void ClearLabelSlotsOf(LabelTable* table, const LabelTable* other) {
    for (uint32_t i = 0; i < table->count; ++i) {
        auto* scope = static_cast<ScopeHeaderRecord*>(table->slots[i]);
        if (scope && scope->blockList == other) table->slots[i] = nullptr;
    }
}

void CopyLabelTable(LabelTable* target, NameTable* names, CodeArena* arena, const LabelTable* source) {
    // Slot numbers of the target taken from the source, to clear them again when the copy fails.
    uint32_t* taken = nullptr;
    uint32_t takenCount = 0;
    try {
        // At least one element, so that an empty source does not ask for a block of zero bytes.
        taken = static_cast<uint32_t*>(AllocRuntimeBlock((source->count ? source->count : 1) * sizeof(uint32_t)));
        for (uint32_t i = 0; i < source->count; ++i) {
            const LabelEntry& entry = source->entries[i];
            void* code = source->slots[entry.slot];
            // A source label without code is not passed on.
            if (!code) continue;
            NameRecord* name = FindOrAddSymbol(names, arena, entry.name->hash, &entry.name->normalised);
            // The target keeps the name after the source's code is gone: its own copy.
            if (!name->written && entry.name->written)
                name->written = const_cast<CountedText*>(CopyTextToArena(arena, entry.name->written));
            void** slot = DefineLabelSlot(target, name);
            // The target already has code under this name, and that code stays.
            if (!slot) continue;
            *slot = code;
            // Remembered as a number and not as an address, since a later definition may move the
            // slot array.
            taken[takenCount++] = static_cast<uint32_t>(slot - target->slots);
        }
    } catch (...) {
        // Clears just the slots this call filled. Names and entries added on the way remain, as
        // labels without code that DefineLabelSlot can fill later.
        for (uint32_t i = 0; i < takenCount; ++i) target->slots[taken[i]] = nullptr;
        FreeRuntimeBlock(taken);
        throw;
    }
    FreeRuntimeBlock(taken);
}

uint32_t MergeCompareOptions(uint32_t patternOptions) {
    const uint32_t options = g_runtimeHooks.runtimeOptionWord();
    // Replaces the low three bits of the pattern's options: bits 12 and 13 of the runtime word
    // become bits 0 and 1, and bit 15 becomes bit 2. A pattern word 0x17 with a runtime word
    // 0x9000 gives 0x10 + 1 + 4 = 0x15.
    return (patternOptions & ~7u) | ((options >> 12) & 3u) | (((options >> 15) & 1u) << 2);
}

void NormaliseNameTableCapacity(NameTable* table) { ReallocToCapacity(&table->records, table->count); }
void NormaliseVariableTableCapacity(VariableTable* table) { ReallocToCapacity(&table->entries, table->count); }
// Both arrays are resized together, because one count decides the growth of both.
void NormaliseLabelTableCapacity(LabelTable* table) {
    ReallocToCapacity(&table->entries, table->count);
    ReallocToCapacity(&table->slots, table->count);
}

// Frees the array alone; the records belong to the arena. With a null array and count 0 the table
// can be filled again, as the next insertion allocates afresh.
void FreeNameTable(NameTable* table) {
    FreeRuntimeBlock(table->records);
    table->records = nullptr;
    table->count = 0;
}
void FreeVariableTable(VariableTable* table) {
    FreeRuntimeBlock(table->entries);
    table->entries = nullptr;
    table->count = 0;
}
// The code the slots point to is left alone.
void FreeLabelTable(LabelTable* table) {
    FreeRuntimeBlock(table->entries);
    FreeRuntimeBlock(table->slots);
    table->entries = nullptr;
    table->slots = nullptr;
    table->count = 0;
    table->chainHead = nullptr;
}

void TrimLabelTable(LabelTable* table) {
    // Kept at the growth rule's capacity rather than the bare count, so that a later insertion
    // (an attached module's scopes) finds room where the rule expects it.
    NormaliseLabelTableCapacity(table);
}
