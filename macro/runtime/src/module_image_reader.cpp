// The image reader: checks the header, hands the module its options and tables, and re-emits
// every code block into a fresh emitter, binding each name again in the module's symbol tables
// and recomputing every code distance. Every count is bounded by the bytes left before anything
// is allocated for it; a failed load resets the module so that nothing half-built stays.
#include <algorithm>
#include <cstring>
#include <optional>
#include <memory>
#include <type_traits>
#include <vector>

#include <emmintrin.h>

#include "macro/code_emitter.h"
#include "macro/like_pattern.h"
#include "macro/module_compile.h"
#include "macro/module_image.h"
#include "module_image_types.h"
#include "small_copy.h"
#include "runtime/error.h"
#include "runtime/fault.h"
#include "runtime/heap.h"
#include "runtime/name_hash.h"

namespace {

// The smallest image bytes of a value, a declared entry and a node record.
constexpr uint32_t kMinValueBytes = 4;
constexpr uint32_t kMinDeclaredBytes = 7;
constexpr uint32_t kMinNodeBytes = 8;

[[noreturn]] void FormatError() { RaiseStreamFormatError(); }

ImageExtensionReader g_extensionReader = nullptr;
ImageObjectResolver* g_imageResolver = nullptr;

struct ImageCodeGroup {
    uint32_t first;
    uint32_t count;
};
constexpr ImageCodeGroup kImageCodeGroups[7] = {{0, 29}, {128, 34}, {162, 20}, {182, 12}, {194, 1}, {195, 12}, {207, 7}};

// A name of the open block and what it bound to; `stamp` tells the block and the table it was
// bound in. `head` holds the text's first eight bytes (its count and first two units, the whole
// text of a one-letter name), so that most names are matched without reading their text again
// (kept apart, in the caller's image buffer).
struct BoundName {
    uint64_t head;
    uint32_t stamp;
    void* entry;
};
constexpr uint32_t kBoundNames = 32;

// A text of the image and the record it interned as. The same few names (parameters, locals)
// come back in every procedure, and within one load the same text always interns as the same
// record, so that a text seen before is not normalised and searched for again.
struct InternedText {
    uint64_t head;  // the text's first eight bytes, as a bound name keeps them
    const CountedText* text;
    NameRecord* record;
};
constexpr uint32_t kInternedTexts = 64;

// The first eight bytes of a text of the image (count at least 1, NUL last): its count and its
// first two units, the second 0 for a text of the NUL alone (whose bytes end before it).
inline uint64_t TextHead(const CountedText* t) {
    uint64_t head = t->count;
    if (t->count >= 2) std::memcpy(&head, t, 8);
    return head;
}
// Two texts of equal heads (so equal counts) are the same when their units past the second
// are; the last is the NUL in both.
inline bool SameTail(const CountedText* a, const CountedText* b) {
    for (uint32_t i = 2; i + 1 < a->count; ++i)
        if (a->units[i] != b->units[i]) return false;
    return true;
}

// The slots of a set reserved ahead for about n entries: four for each, a power of two from
// `least`, at most 65536.
size_t ReservedSlots(uint32_t n, size_t least) {
    size_t size = least;
    while (size < 4 * size_t(n) && size < (size_t(1) << 16)) size *= 2;
    return size;
}

// The entries of a list reserved ahead for about n, at most as many as the reserved slots serve.
uint32_t ReservedEntries(uint32_t n) { return n < (1u << 14) ? n : 1u << 14; }

// The slots of an open-addressed set, all zero when made: cleared in one memset (a vector's
// value-initialisation fills a set of thousands of slots one store at a time).
template <typename T>
class ZeroedSlots {
public:
    ZeroedSlots() = default;
    explicit ZeroedSlots(size_t n) : slots_(new T[n]), size_(n) { std::memset(slots_.get(), 0, n * sizeof(T)); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return slots_[i]; }
    const T& operator[](size_t i) const { return slots_[i]; }
    const T* begin() const { return slots_.get(); }
    const T* end() const { return slots_.get() + size_; }
    void swap(ZeroedSlots& other) {
        slots_.swap(other.slots_);
        std::swap(size_, other.size_);
    }

private:
    std::unique_ptr<T[]> slots_;
    size_t size_ = 0;
};

// The scopes a load defines, entered in the block list in one piece at the end of the load:
// each sorted insert moved half the table, and nothing looks a scope up before the load ends.
// Names are interned, so that a name is a record: a scope defined twice is the same record
// twice, found by an open-addressed set of records.
class PendingScopes {
public:
    // Room for about `n` scopes without growing (n is bounded by the image's size).
    void reserve(uint32_t n) {
        const size_t size = ReservedSlots(n, 64);
        if (size > set_.size()) rehash(size);
        names_.reserve(ReservedEntries(n));
        code_.reserve(ReservedEntries(n));
    }
    // False when the name was defined already in this load.
    bool add(NameRecord* name, uint32_t* index) {
        if (2 * (count() + 1) > set_.size()) rehash(set_.empty() ? 64 : 2 * set_.size());
        Slot& slot = set_[find(name)];
        if (slot.name) return false;
        slot = {name, count()};
        *index = count();
        names_.push_back(name);
        code_.push_back(nullptr);
        return true;
    }
    void setCode(uint32_t index, void* code) { code_[index] = code; }
    // `names` holds every scope's name by now, in the order a sort of them by name would give: the
    // scopes are put in that order by a walk of it, unless it is far longer than the scopes.
    void enter(LabelTable* table, const NameTable* names) {
        std::vector<uint32_t> order;
        if (count() && names->count / 16 <= count()) {
            order.reserve(count());
            for (uint32_t i = 0; i < names->count; ++i)
                if (const Slot& slot = set_[find(names->records[i])]; slot.name) order.push_back(slot.index);
        }
        if (order.size() == count())
            AddOrderedLabelSlots(table, names_.data(), code_.data(), order.data(), count());
        else
            AddNewLabelSlots(table, names_.data(), code_.data(), count());
        names_.clear();
        code_.clear();
    }

private:
    struct Slot {
        NameRecord* name;
        uint32_t index;  // in the order of definition
    };
    uint32_t count() const { return static_cast<uint32_t>(names_.size()); }
    // The name's slot, or the empty slot where it goes.
    size_t find(const NameRecord* name) const {
        const size_t mask = set_.size() - 1;
        size_t i = (reinterpret_cast<uintptr_t>(name) >> 2) * 2654435761u & mask;
        while (set_[i].name && set_[i].name != name) i = (i + 1) & mask;
        return i;
    }
    void rehash(size_t size) {
        ZeroedSlots<Slot> old(size);
        old.swap(set_);
        for (const Slot& slot : old)
            if (slot.name) set_[find(slot.name)] = slot;
    }
    ZeroedSlots<Slot> set_;
    std::vector<NameRecord*> names_;
    std::vector<void*> code_;
};

// The names a load interns, found by a hash of their own; the new ones are entered in the
// module's name table in one sorted merge (`flush`) at the end of the load, and before anything
// else searches or adds to that table. Sorted inserts moved half the table each, as a module's
// procedure names hash far from their order.
class LoadNames {
public:
    // Room for about `n` names without growing (n is bounded by the image's size).
    void reserve(uint32_t n) {
        const size_t size = ReservedSlots(n, 256);
        if (!crowd_ && size > set_.size()) rehash(size);
        pending_.reserve(ReservedEntries(n));
    }
    // The names the table holds already.
    void seed(const NameTable* table) {
        for (uint32_t i = 0; i < table->count; ++i) note(table->records[i]);
    }
    NameRecord* intern(CodeArena* arena, const CountedText* text) {
        const NormalizedName normal(text->units, text->count);
        const uint32_t hash = normal.hash(), count = normal.length() + 1;
        if (crowd_) return internCrowded(arena, text, hash, normal.text(), count);
        size_t i = find(hash, normal.text(), count);
        if (longRun_) {
            crowd();
            return internCrowded(arena, text, hash, normal.text(), count);
        }
        NameRecord* record = set_[i];
        if (!record) {
            record = NewWrittenSymbolRecord(arena, hash, normal.text(), count, text);
            pending_.push_back(record);
            set_[i] = record;
            if (2 * ++used_ > set_.size()) rehash();
        } else if (!record->written) {
            record->written = const_cast<CountedText*>(CopyTextToArena(arena, text));
        }
        return record;
    }
    // A record that another path entered in the table.
    void note(NameRecord* record) {
        if (crowd_) {
            crowd_->Add(record);
            return;
        }
        if (set_.empty()) rehash();
        const size_t i = find(record->hash, record->normalised.units, record->normalised.count);
        if (longRun_) {
            crowd();
            crowd_->Add(record);
            return;
        }
        if (set_[i]) return;
        set_[i] = record;
        if (2 * ++used_ > set_.size()) rehash();
    }
    void flush(NameTable* table) {
        const uint32_t n = static_cast<uint32_t>(pending_.size());
        if (n < kCountedSortNames) {
            AddNewSymbols(table, pending_.data(), n);
        } else {
            sortPending();
            AddOrderedNewSymbols(table, pending_.data(), n);
        }
        pending_.clear();
    }

private:
    // From this many names on, a load's new names are put in the tables' order by counting passes.
    static constexpr uint32_t kCountedSortNames = 128;
    struct Keyed {
        uint32_t key;  // the hash with its top bit flipped
        NameRecord* record;
    };
    // One stable pass by the key's byte at `Shift`, given the counts of each value of that byte;
    // answers where the keys went (`from` when the byte is the same in every key).
    template <uint32_t Shift>
    static Keyed* CountingPass(Keyed* from, Keyed* to, uint32_t n, uint32_t* at) {
        if (at[from[0].key >> Shift & 0xFF] == n) return from;
        for (uint32_t b = 0, sum = 0; b < 256; ++b) {
            const uint32_t c = at[b];
            at[b] = sum;
            sum += c;
        }
        for (uint32_t i = 0; i < n; ++i) to[at[from[i].key >> Shift & 0xFF]++] = from[i];
        return to;
    }
    // The new names in the tables' order (CompareSymbolNames): by hash as a signed word, which is
    // the order of the hash with its top bit flipped as an unsigned word, in four stable counting
    // passes over its bytes; then names of equal hashes by their units. (A load enters a module's
    // every name at the end, a procedure name each: comparing them in a sort cost more than the
    // rest of the load's end.)
    void sortPending() {
        const uint32_t n = static_cast<uint32_t>(pending_.size());
        std::unique_ptr<Keyed[]> buffer(new Keyed[2 * size_t(n)]);
        uint32_t counts[4][256] = {};
        Keyed* from = buffer.get();
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t key = pending_[i]->hash ^ 0x80000000u;
            from[i] = {key, pending_[i]};
            ++counts[0][key & 0xFF];
            ++counts[1][key >> 8 & 0xFF];
            ++counts[2][key >> 16 & 0xFF];
            ++counts[3][key >> 24];
        }
        // Each pass goes to the half of the buffer the keys are not in.
        Keyed* const other[2] = {buffer.get() + n, buffer.get()};
        from = CountingPass<0>(from, other[from != buffer.get()], n, counts[0]);
        from = CountingPass<8>(from, other[from != buffer.get()], n, counts[1]);
        from = CountingPass<16>(from, other[from != buffer.get()], n, counts[2]);
        from = CountingPass<24>(from, other[from != buffer.get()], n, counts[3]);
        // A run of equal hashes holds its names in the order they came: each run is sorted by
        // its units. The hash is easily collided, so an image may hold long runs: a sort, not
        // an insertion, keeps them from costing the square of their length.
        for (uint32_t start = 0; start < n;) {
            uint32_t end = start + 1;
            while (end < n && from[end].key == from[start].key) ++end;
            if (end - start > 1) {
                const uint32_t hash = from[start].key ^ 0x80000000u;
                std::sort(from + start, from + end, [hash](const Keyed& a, const Keyed& b) {
                    return CompareSymbolNames(hash, &a.record->normalised, hash, &b.record->normalised) < 0;
                });
            }
            start = end;
        }
        for (uint32_t i = 0; i < n; ++i) pending_[i] = from[i].record;
    }
    // The slot of the name, or the empty slot where it goes.
    size_t find(uint32_t hash, const wchar_t* units, uint32_t count) {
        if (set_.empty()) rehash();
        const size_t mask = set_.size() - 1;
        size_t i = home(hash);
        for (uint32_t probes = 0;; i = (i + 1) & mask) {
            const NameRecord* r = set_[i];
            if (!r || (r->hash == hash && r->normalised.count == count &&
                       std::memcmp(r->normalised.units, units, 2 * count) == 0))
                return i;
            if (++probes == kLongNameRun) longRun_ = true;
        }
    }
    // A search that walked kLongNameRun slots moves the names into an ordered set (see
    // NamesInOrder): an image can hold any number of names of one hash.
    void crowd() {
        auto crowd = std::make_unique<NamesInOrder>([](const void* r) { return static_cast<const NameRecord*>(r); });
        for (NameRecord* r : set_)
            if (r) crowd->Add(r);
        ZeroedSlots<NameRecord*>().swap(set_);
        crowd_ = std::move(crowd);
    }
    __attribute__((noinline)) NameRecord* internCrowded(CodeArena* arena, const CountedText* text, uint32_t hash,
                                                        const wchar_t* units, uint32_t count) {
        auto* record = static_cast<NameRecord*>(crowd_->Find(hash, units, count));
        if (!record) {
            record = NewWrittenSymbolRecord(arena, hash, units, count, text);
            pending_.push_back(record);
            crowd_->Add(record);
        } else if (!record->written) {
            record->written = const_cast<CountedText*>(CopyTextToArena(arena, text));
        }
        return record;
    }
    // The first slot a hash probes: the top bits of its product with the golden ratio, which
    // depend on every bit of the hash. (The product's low bits see only the hash's low bits, its
    // first two byte sums: names that differ in their third and fourth units, a module's
    // numbered procedures, piled up in one run of slots.)
    size_t home(uint32_t hash) const { return (hash * 2654435761u) >> shift_; }
    void rehash() { rehash(set_.empty() ? 256 : 2 * set_.size()); }
    void rehash(size_t size) {
        ZeroedSlots<NameRecord*> old(size);
        old.swap(set_);
        shift_ = 32 - __builtin_ctz(static_cast<uint32_t>(size));
        const size_t mask = set_.size() - 1;
        for (NameRecord* r : old) {
            if (!r) continue;
            size_t i = home(r->hash);
            while (set_[i]) i = (i + 1) & mask;
            set_[i] = r;
        }
    }
    ZeroedSlots<NameRecord*> set_;
    std::vector<NameRecord*> pending_;
    size_t used_ = 0;
    uint32_t shift_ = 32;  // 32 less the bits of a slot number
    bool longRun_ = false;                // a search walked kLongNameRun slots
    std::unique_ptr<NamesInOrder> crowd_;  // the names once set_ crowded (set_ is empty then)
};

// Value blocks from the code arena, not owned by the cells (the arena goes with the code).
struct ArenaReader {
    ReaderAllocator base;
    CodeArena* arena;
    explicit ArenaReader(CodeArena* a) : base{Block, Text, 0}, arena(a) {}
    static void* Block(ReaderAllocator* self, size_t bytes) {
        if (bytes > 0x7FFFFFF0u) FormatError();
        return ArenaPiece(reinterpret_cast<ArenaReader*>(self)->arena, static_cast<uint32_t>(bytes));
    }
    static CountedText* Text(ReaderAllocator* self, uint32_t count) {
        if (count > 0x3FFFFFF0u) FormatError();
        auto* text = static_cast<CountedText*>(Block(self, 4 + 2 * size_t(count)));
        text->count = count;
        return text;
    }
};

// The open block's write cursor. `below` is the first address from which fewer than 32 bytes
// are left in the block (0 when no block is open, and every record goes through the emitter),
// so that the test for room needs no count kept per record.
struct CodeCursor {
    uint8_t* next;
    uintptr_t below;
    bool hasRoom() const { return reinterpret_cast<uintptr_t>(next) < below; }
    // A record of a few words (4 to 32 bytes), straight into the block while it has 32 bytes of
    // room, cleared as the emitter clears them (what lies past the record is free space);
    // answers its address.
    uint8_t* placeInline(uint32_t kind, uint32_t position, uint32_t size) {
        ClearRecordBytes(next);
        return placeHeader(kind, position, size);
    }
    uint8_t* placeHeader(uint32_t kind, uint32_t position, uint32_t size) {
        uint8_t* record = next;
        const uint32_t header = RecordHeaderWord(kind, position);
        std::memcpy(record, &header, 4);
        next += size;
        g_currentSourcePosition = static_cast<int32_t>(position);
        return record;
    }
};

struct Reader {
    ValueStream s{};
    // The loading thread's StackRoomFloor(), read once. A record that holds statements or
    // expressions of its own is read by a call of its own, which checks the stack's room against
    // it first (CheckStackRoom): an image nested deeper than the stack allows fails as a run of
    // the same depth would (the stack shortage), not as a fault.
    uintptr_t stackFloor = StackRoomFloor();
    PendingScopes scopes;
    LoadNames names;
    uint32_t labelsBefore = 0;  // the block list's labels when the load began
    CodeEmitter* e = nullptr;
    ModuleObject* module = nullptr;
    void** special = nullptr;
    void** chainTail = nullptr;  // the last link of the module's chain of blocks, once known
    uint32_t records = 0;
    BoundName bound[kBoundNames] = {};
    const CountedText* boundText[kBoundNames] = {};
    uint32_t block = 0;  // numbers the blocks read, from 1, in steps of 4 (a binding's stamp adds its table)
    InternedText interned[kInternedTexts] = {};
    // The open block's cursor and its segment's first byte, held here while records are placed:
    // the block's count of bytes used is brought up to date only around the emitter's own calls
    // (`storeCode` before, `reloadCode` after), which every record used to go through.
    CodeBlock* codeBlock = nullptr;  // null: no block is open
    CodeCursor code{};
    uint8_t* segment = nullptr;
    ArenaReader literals{nullptr};  // the blocks of the literals' values, from the code arena
    // The indexes of the open block's lists, made once one of them is long (the symbol tables
    // search a long list through them).
    std::optional<BlockListIndexes> listIndexes;
    // A new block binds in lists of its own.
    void forgetBindings() {
        block += 4;
        listIndexes.reset();
    }

    void storeCode() const {
        if (codeBlock) codeBlock->used = static_cast<uint32_t>(code.next - codeBlock->data());
    }
    void reloadCode() {
        if (!e->codeCapacity) return dropCode();
        CodeBlock* open = *e->codeHolder;
        codeBlock = open;
        code = {open->data() + open->used, reinterpret_cast<uintptr_t>(open->data()) + e->codeCapacity - 31};
        segment = open->data() + e->segmentBase;
    }
    // No cursor: the next record goes through the emitter, which reloads it.
    void dropCode() {
        codeBlock = nullptr;
        code = {};
        segment = nullptr;
    }
    // An emitter call that places records, opens, grows or closes a block (or looks at them),
    // with the cursor stored before it and reloaded after it.
    template <typename Call>
    auto throughEmitter(Call call) {
        storeCode();
        if constexpr (std::is_void_v<decltype(call(e))>) {
            call(e);
            reloadCode();
        } else {
            auto result = call(e);
            reloadCode();
            return result;
        }
    }
    // The same for a call that closes the open segment: the cursor is left for the next record.
    template <typename Call>
    auto closingThroughEmitter(Call call) {
        storeCode();
        auto result = call(e);
        dropCode();
        return result;
    }
    uint32_t emitRecord(uint32_t kind, uint32_t position, uint32_t size) {
        return throughEmitter([&](CodeEmitter* c) { return EmitInstruction(c, kind, position, size); });
    }
    // The same out of line (and the list records below): the words their calls take by address
    // would otherwise stand in the frame of every reader of a statement or expression that
    // places records, and nested records repeat that frame once a level.
    __attribute__((noinline)) uint32_t emitRecordApart(uint32_t kind, uint32_t position, uint32_t size) {
        return emitRecord(kind, position, size);
    }
    // A list record of `count` entries by the emitter's `emit`.
    __attribute__((noinline)) uint32_t emitList(uint32_t (*emit)(CodeEmitter*, uint32_t, uint32_t), uint32_t position,
                                                uint32_t count) {
        return throughEmitter([&](CodeEmitter* c) { return emit(c, position, count); });
    }

    uint32_t left() const { return s.limit - s.position; }
    // The reads of a few bytes inline; past the limit they are the format error.
    uint32_t u32() {
        if (left() < 4) FormatError();
        uint32_t v;
        std::memcpy(&v, s.base + s.position, 4);
        s.position += 4;
        return v;
    }
    uint8_t u8() {
        if (left() < 1) FormatError();
        return s.base[s.position++];
    }
    // n bytes used where they stand (StreamRead in line).
    const uint8_t* bytes(uint32_t n) {
        if (n > left()) FormatError();
        const uint8_t* p = s.base + s.position;
        s.position += n;
        return p;
    }
    // A record's code and position words, once its first eight bytes are known to be there:
    // answers the position.
    uint32_t openChecked() {
        uint32_t position;
        std::memcpy(&position, s.base + s.position + 4, 4);
        s.position += 8;
        return position & kNoSourcePosition;
    }
    uint32_t peek() {
        if (left() < 4) FormatError();
        uint32_t v;
        std::memcpy(&v, s.base + s.position, 4);
        return v;
    }
    // A counted text used where it stands: its count (at least 1), then its units, the last a NUL.
    const CountedText* text() {
        const uint32_t count = u32();
        if (count - 1 >= left() / 2) FormatError();  // 0 wraps
        const uint8_t* units = s.base + s.position;
        if (units[2 * count - 2] != 0 || units[2 * count - 1] != 0) FormatError();
        s.position += 2 * count;
        return reinterpret_cast<const CountedText*>(units - 4);
    }
    // The word at `p`, among bytes taken and checked together (`bytes`): a record cut anywhere in
    // them is the format error, as reading its words one by one would have found it.
    static uint32_t wordAt(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    // The same for a count, bounded as `count` bounds it (by the bytes after its word).
    uint32_t countAt(const uint8_t* p, uint32_t unit) const {
        const uint32_t n = wordAt(p);
        if (n > (s.limit - static_cast<uint32_t>(p + 4 - s.base)) / unit) FormatError();
        return n;
    }
    // A count of things each taking at least `unit` bytes.
    uint32_t count(uint32_t unit) {
        const uint32_t n = u32();
        if (n > left() / unit) FormatError();
        return n;
    }
    void expectEnd(uint32_t start, uint32_t length) {
        if (s.position - start != length) FormatError();
    }
    NameRecord* intern(const CountedText* t) { return intern(t, TextHead(t)); }
    // The same given the text's head.
    NameRecord* intern(const CountedText* t, uint64_t head) {
        // Texts are at least the NUL; the slot is picked by the length and the first and last units.
        InternedText& slot = interned[(t->count * 7 + t->units[0] * 3 + t->units[t->count - 2 + (t->count < 2)]) % kInternedTexts];
        if (slot.head == head && (t->count <= 2 || SameTail(slot.text, t))) return slot.record;
        NameRecord* record = names.intern(&e->arena, t);
        slot = {head, t, record};
        return record;
    }
    // The name table, up to date, for a path that searches or adds to it itself; `noted` keeps
    // the name that path answers.
    NameTable* flushedNames() {
        names.flush(e->names);
        return e->names;
    }
    template <typename Entry>
    Entry* noted(Entry* entry) {
        names.note(entry->name);
        return entry;
    }
    DeclaredLists* lists() {
        if (!e->listsInUse) FormatError();
        return e->listsInUse;
    }
};

// A declared type read into a heap scratch block (an array spec may carry 65535 dimensions).
struct ScratchSpec {
    std::vector<uint64_t> storage;
    TypeSpec* read(Reader& r) {
        const int32_t bytes = ArrayTypeSpecSize(&r.s, kValueStreamVersion);
        storage.assign((static_cast<uint32_t>(bytes) + 7) / 8 + 1, 0);
        auto* spec = reinterpret_cast<TypeSpec*>(storage.data());
        ReadTypeSpec(&r.s, spec, kValueStreamVersion);
        return spec;
    }
};

// An expression's kind and how the expression loop takes it, by its image code (below 0x7000):
// the kind in the low byte and the loop kind above it, 0 for a code that names no expression
// kind (group g + 1 in the high bits and a place in the group below its count).
struct ImageKinds {
    uint16_t of[0x7000] = {};
    constexpr ImageKinds() {
        for (uint32_t g = 1; g < 7; ++g)
            for (uint32_t i = 0; i < kImageCodeGroups[g].count; ++i) {
                const uint32_t kind = kImageCodeGroups[g].first + i;
                of[g << 12 | i] = static_cast<uint16_t>(kind | kLoopKinds.of[kind - 128] << 8);
            }
    }
};
constexpr ImageKinds kImageKinds;

// The kind and loop kind of an expression's image code; a code that names no expression kind is
// the format error.
inline uint32_t KindAndLoopOf(uint32_t code) { return code < 0x7000 ? kImageKinds.of[code] : 0; }
inline uint32_t ExpressionKindAndLoop(uint32_t code) {
    const uint32_t entry = KindAndLoopOf(code);
    if (!entry) FormatError();
    return entry;
}

// The open segment, addressed through the reader's cursor: a load places tens of thousands of
// small records, and the emitter's calls cost more than the records. Only a block that is open
// is addressed here, as the emitter does.
uint8_t* SegmentBytes(Reader& r) { return r.segment; }
template <typename T>
T* Rec(Reader& r, uint32_t record) {
    return reinterpret_cast<T*>(SegmentBytes(r) + record);
}
uint32_t End(Reader& r) { return static_cast<uint32_t>(r.code.next - r.segment); }

// The open block's cursor in locals of the expression loop, copied from the reader and back
// (only `next` changes but through the emitter, which updates the reader's).
struct OpenCode : CodeCursor {
    explicit OpenCode(const Reader& r) : CodeCursor(r.code) {}
    void store(Reader& r) const { r.code.next = next; }
    void reload(const Reader& r) { static_cast<CodeCursor&>(*this) = r.code; }
    // A record whose words after the header the caller stores itself (every one of them), so
    // that nothing is cleared first.
    uint8_t* placeWords(Reader& r, uint32_t kind, uint32_t position, uint32_t size) {
        if (!hasRoom()) return place(r, kind, position, size);
        return placeHeader(kind, position, size);
    }
    // A cleared record, through the emitter when the block is short of room.
    uint8_t* place(Reader& r, uint32_t kind, uint32_t position, uint32_t size) {
        if (hasRoom()) return placeInline(kind, position, size);
        store(r);
        const uint32_t offset = r.emitRecord(kind, position, size);
        reload(r);
        return SegmentBytes(r) + offset;
    }
};

// A record placed inline while the open block has room; anything else, the first record of a
// block and a block that must grow go through the emitter.
inline __attribute__((always_inline)) uint32_t Place(Reader& r, uint32_t kind, uint32_t position, uint32_t size) {
    if (size < 4 || size > 32 || !r.code.hasRoom()) return r.emitRecordApart(kind, position, size);
    return static_cast<uint32_t>(r.code.placeInline(kind, position & kNoSourcePosition, size) - r.segment);
}
inline __attribute__((always_inline)) uint32_t Emit(Reader& r, uint32_t kind, uint32_t position) {
    return Place(r, kind, position, (kind & 0x80) ? InstructionSize(kind) : StatementSizeTable[kind]);
}
// The distance from `record` to the segment's end, into the record's word at `offset` (the
// segment is open: a record was placed in it).
void Here(Reader& r, uint32_t record, uint32_t offset) {
    const uint32_t distance = End(r) - record;
    std::memcpy(r.segment + record + offset, &distance, 4);
}

void ReadExpressions(Reader& r, uint32_t n);
void ReadExpression(Reader& r) { ReadExpressions(r, 1); }
void ReadExpressionAs(Reader& r, uint32_t kind);
void ReadStatement(Reader& r);

// The kind of the record at the stream's position when the expression loop would hand it to
// ReadExpressionAs (with its first eight bytes there), else 0.
uint32_t OtherKindAt(Reader& r) {
    if (r.left() < kMinNodeBytes) return 0;
    const uint32_t entry = KindAndLoopOf(r.peek());
    return entry >> 8 == kLoopOther ? entry & 0xFF : 0;
}
// An operand of a record that ReadExpressionAs reads (the object of a member, an argument, an
// index, an operand of AND...): a record that the expression loop would hand to ReadExpressionAs
// again is handed to it here, so that a chain of them (O.A.A.A, F(F(F())), B AND B AND B) takes
// one frame a level rather than two.
void ReadOperand(Reader& r) {
    if (const uint32_t kind = OtherKindAt(r)) return ReadExpressionAs(r, kind);
    ReadExpression(r);
}
// n operands, the first as ReadOperand reads it and the rest by one call of the expression loop:
// an operator chain nests through its first operand (B AND B AND B is (B AND B) AND B).
void ReadOperands(Reader& r, uint32_t n) {
    if (const uint32_t kind = n ? OtherKindAt(r) : 0) {
        ReadExpressionAs(r, kind);
        --n;
    }
    if (n) ReadExpressions(r, n);
}

// n arguments whose distances go into the list at `list` (distances from the list).
void ReadArguments(Reader& r, uint32_t list, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        Rec<ArgumentListRecord>(r, list)->distances()[i] = End(r) - list;
        ReadOperand(r);
    }
    Here(r, list, 4);
}

void* BindNameInTables(Reader& r, uint32_t kind, const CountedText* name) {
    switch (kind) {
    case kExParameter: case kExParameterRef: {
        const NameRecord* symbol = r.intern(name);
        DeclaredEntry* entry = FindListSymbol(r.lists()->parameters, symbol->hash, &symbol->normalised);
        if (!entry) FormatError();
        return entry;
    }
    case kExModuleVariable: case kExModuleVariableTyped: case kExModuleVariableRef: case kExModuleVariableTypedRef:
        if (!r.e->variables) FormatError();
        if (VariableEntry* entry = FindTableSymbol(r.e->variables, r.intern(name))) return entry;
        return r.noted(FindOrAddIndexedSymbol(r.e->variables, r.flushedNames(), &r.e->arena, name));
    default: {
        // Mostly declared already: found by the interned record; else added as the compiler adds it.
        DeclaredEntry** list = kind == kExStatic || kind == kExStaticRef ? &r.lists()->statics : &r.lists()->locals;
        const NameRecord* symbol = r.intern(name);
        if (DeclaredEntry* entry = FindListSymbol(*list, symbol->hash, &symbol->normalised)) return entry;
        return r.noted(AddListSymbol(list, r.flushedNames(), &r.e->arena, name));
    }
    }
}

// Which table a name kind binds in: the parameters, the statics, the module variables or the
// locals.
constexpr uint32_t BindingGroup(uint32_t kind) {
    switch (kind) {
    case kExParameter: case kExParameterRef: return 0;
    case kExStatic: case kExStaticRef: return 1;
    case kExModuleVariable: case kExModuleVariableTyped: case kExModuleVariableRef: case kExModuleVariableTypedRef:
        return 2;
    default: return 3;
    }
}
struct BindingGroups {
    uint8_t of[kExModuleVariableTypedRef - kExParameter + 1] = {};
    constexpr BindingGroups() {
        for (uint32_t k = kExParameter; k <= kExModuleVariableTypedRef; ++k) of[k - kExParameter] = BindingGroup(k);
    }
};
constexpr BindingGroups kBindingGroups;

// A block names the same few variables again and again, and within one block the same text
// binds in the same table to the same entry: the bindings made in the open block are kept by
// their text, in a slot picked by the table, the length and the first unit, so that a repeated
// name is not normalised, hashed and searched again.
uint32_t BoundSlotOf(uint32_t count, uint32_t firstUnit, uint32_t group) {
    return (count * 5 + firstUnit + group * 11) % kBoundNames;
}
uint32_t BoundSlot(const CountedText* name, uint32_t group) { return BoundSlotOf(name->count, name->units[0], group); }
void KeepBinding(Reader& r, uint32_t slot, const CountedText* name, uint64_t head, uint32_t group, void* entry) {
    r.bound[slot] = {head, r.block + group, entry};
    r.boundText[slot] = name;
}
// A name the open block has not bound yet, kept out of line so that the bound case, nearly
// every variable record, stays inside the expression loop.
__attribute__((noinline)) void* BindNewName(Reader& r, uint32_t kind, const CountedText* name, uint32_t group,
                                            uint32_t slot) {
    void* entry = BindNameInTables(r, kind, name);
    KeepBinding(r, slot, name, TextHead(name), group, entry);
    return entry;
}
inline __attribute__((always_inline)) void* BindName(Reader& r, uint32_t kind, const CountedText* name) {
    // Only variable kinds are bound (their readers checked).
    const uint32_t group = kBindingGroups.of[kind - kExParameter];
    const uint32_t slot = BoundSlot(name, group);
    const BoundName& bound = r.bound[slot];
    if (bound.stamp == r.block + group && bound.head == TextHead(name) &&
        (name->count <= 2 || SameTail(r.boundText[slot], name)))
        return bound.entry;
    return BindNewName(r, kind, name, group, slot);
}
// The entry the open block bound a variable's name to, read from the image at `at` (`left` bytes
// to its end, at least 8, so that its first eight bytes are its head), when the block has bound
// that text; else null, and the name is read and bound as any other. A head and tail equal to a
// bound text's, itself checked, are a text with its NUL where it must be: the only check left is
// that the units are there (a one-letter name's are, in the head).
inline __attribute__((always_inline)) void* BoundEntry(const Reader& r, uint32_t kind, const uint8_t* at, size_t left,
                                                      uint32_t* count) {
    uint64_t head;
    std::memcpy(&head, at, 8);
    const uint32_t n = static_cast<uint32_t>(head);
    const uint32_t group = kBindingGroups.of[kind - kExParameter];
    const uint32_t slot = BoundSlotOf(n, static_cast<uint16_t>(head >> 32), group);
    const BoundName& bound = r.bound[slot];
    if (bound.stamp != r.block + group || bound.head != head) return nullptr;
    *count = n;
    if (n == 2) return bound.entry;
    if (n - 1 >= (left - 4) / 2) return nullptr;
    const uint8_t* units = at + 4;
    const wchar_t* kept = r.boundText[slot]->units;
    for (uint32_t i = 2; i < n; ++i) {
        uint16_t u;
        std::memcpy(&u, units + 2 * i, 2);
        if (u != static_cast<uint16_t>(kept[i])) return nullptr;
    }
    return bound.entry;
}

// The designator words of a member record (and its operand when it has one).
inline __attribute__((always_inline)) void ReadDesignator(Reader& r, uint32_t record, int32_t designator) {
    uint32_t kind;
    void* data = nullptr;
    switch (designator) {
    case -3: kind = kDesignatorOperand; break;
    case -2: kind = kDesignatorSystem; break;
    case -5: kind = kDesignatorAtName; break;
    case -7: kind = kDesignatorHost; break;
    case -1: kind = kDesignatorSelf; break;
    case -6: kind = kDesignatorNothing; break;
    default:
        if (designator < 0) FormatError();
        kind = kDesignatorWith;
        data = reinterpret_cast<void*>(static_cast<uintptr_t>(designator));
        break;
    }
    if (designator == -2 || designator == -5 || designator == -7) data = r.intern(r.text());
    auto* words = Rec<DesignatedRecord>(r, record);
    words->designatorKind = kind;
    words->designatorData = data;
    if (kind == kDesignatorOperand) ReadOperand(r);
}

// The kinds of expression that only a few images hold, each read by a call of its own, so that
// their locals take no room in the frame of every nested call and member.
__attribute__((noinline)) void ReadExternalCall(Reader& r, uint32_t, uint32_t start, uint32_t position) {
    const uint32_t n = r.count(kMinNodeBytes);
    const uint32_t length = r.u32();
    const uint32_t imageHandle = r.u32();
    // Held for the call: the resolver may replace itself while it answers.
    ImageObjectResolver* resolver = GetExternalObjectResolver();
    if (!resolver) FormatError();
    uint32_t handle[2] = {0, 0};
    const HRESULT hr = resolver->BindImageHandle(imageHandle, handle);
    resolver->Release();
    if (FAILED(hr)) RaiseHResult(hr);
    const uint32_t record = r.emitList(EmitShortListNode, position, n);
    auto* call = Rec<ExternalCallRecord>(r, record);
    call->handle[0] = handle[0];
    call->handle[1] = handle[1];
    ReadArguments(r, record + offsetof(ExternalCallRecord, arguments), n);
    r.expectEnd(start, length);
}

__attribute__((noinline)) void ReadConvert(Reader& r, uint32_t kind, uint32_t, uint32_t position) {
    ScratchSpec scratch;
    const TypeSpec* spec = scratch.read(r);
    if (spec->code == kTypeArray) FormatError();
    const uint32_t record = Emit(r, kind, position);
    Rec<ConvertRecord>(r, record)->type = *spec;
    ReadOperand(r);
    Here(r, record, 4);
}

__attribute__((noinline)) void ReadItemPath(Reader& r, uint32_t kind, uint32_t start, uint32_t position) {
    const uint32_t n = r.count(kMinNodeBytes);
    const uint32_t length = r.u32();
    const uint32_t record = Emit(r, kind, position);
    ReadOperand(r);
    const uint32_t pairs = Place(r, kExNamePair, position, 8 * n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t pairPosition = r.u32() & kNoSourcePosition;
        const CountedText* text = CopyTextToArena(&r.e->arena, r.text());
        auto* pair = RecordAt<NamePair>(Rec<uint8_t>(r, pairs), 8 * i);
        pair->header = RecordHeaderWord(kExNamePair, pairPosition);
        pair->text = const_cast<CountedText*>(text);
    }
    Rec<ItemPathRecord>(r, record)->count = n;
    Here(r, record, 8);
    r.expectEnd(start, length);
}

__attribute__((noinline)) void ReadListConstructor(Reader& r, uint32_t kind, uint32_t start, uint32_t position) {
    const uint32_t n = r.count(kMinNodeBytes);
    const uint32_t length = r.u32();
    const uint32_t record = Emit(r, kind, position);
    Rec<CountRecord>(r, record)->count = n;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t keyCode = r.u32();
        const uint32_t keyPosition = r.u32() & kNoSourcePosition;
        if (keyCode == 0x6000) {
            const uint32_t key = Emit(r, kExIndexKey, keyPosition);
            const int32_t index = static_cast<int32_t>(r.u32());
            Rec<IndexKeyRecord>(r, key)->key = index;
        } else if (keyCode == 0x6001) {
            const uint32_t key = Emit(r, kExNameKey, keyPosition);
            const CountedText* text = CopyTextToArena(&r.e->arena, r.text());
            Rec<NameKeyRecord>(r, key)->key = const_cast<CountedText*>(text);
        } else {
            FormatError();
        }
        ReadOperand(r);
    }
    r.expectEnd(start, length);
}

__attribute__((noinline)) void ReadExtension(Reader& r, uint32_t kind, uint32_t start, uint32_t position) {
    const uint32_t size = r.u32();
    const uint8_t extensionKind = r.u8();
    if (extensionKind != kImageExtensionKind || size < 13 || size - 13 > r.left()) FormatError();
    if (!g_extensionReader) RaiseError(kRowCannotRun);
    r.s.position = start;
    const uint8_t* bytes = r.bytes(size);
    void* extension = g_extensionReader(bytes, size);
    const uint32_t record = Emit(r, kind, position);
    auto* words = Rec<ExtensionRecord>(r, record);
    words->end = sizeof(ExtensionRecord);
    words->extension = extension;
    // Into the release chain, so that the object goes with the code. An extension record
    // keeps its link at 8 (0 for the oldest), as those placed by a code-record cursor do.
    words->extensionKind = r.e->chainWord >= 0 ? static_cast<uint32_t>(r.e->chainWord - static_cast<int32_t>(record)) : 0;
    r.e->chainWord = static_cast<int32_t>(record);
}

// A constant LIKE or MATCH pattern: its text, compiled again (LIKE, under the compare mode now in
// force) or kept as it is (MATCH), into the release chain as the code generation places it; an
// operator's text operand follows.
__attribute__((noinline)) void ReadPattern(Reader& r, uint32_t kind, uint32_t, uint32_t position) {
    void* pattern = MakeConstantPattern(&r.e->arena, kind == kExLikeConstant || kind == kCaseLikeConstant, r.text());
    const uint32_t record = Emit(r, kind, position);
    auto* chained = Rec<ChainedPatternRecord>(r, record);
    chained->previous = r.e->chainWord >= 0 ? r.e->chainWord - static_cast<int32_t>(record) : 0;
    chained->pattern = pattern;
    r.e->chainWord = static_cast<int32_t>(record);
    if (kind == kExLikeConstant || kind == kExMatchConstant) ReadOperand(r);
}

__attribute__((noinline)) void ReadCellReference(Reader& r, uint32_t kind, uint32_t, uint32_t position) {
    const uint32_t flags = r.u32();
    const uint32_t place = r.u32();
    const uint32_t record = Emit(r, kind, position);
    auto* cell = Rec<CellReferenceRecord>(r, record);
    cell->flags = flags;
    cell->column = static_cast<uint16_t>(place);
    cell->row = static_cast<uint16_t>(place >> 16);
    for (int i = 0; i < 4; ++i) {
        if (!(flags & (0x10u << i))) continue;
        const CountedText* text = CopyTextToArena(&r.e->arena, r.text());
        Rec<CellReferenceRecord>(r, record)->texts[i] = const_cast<CountedText*>(text);
    }
}

// `code` is the record's own image code, or a statement code 4-8 for an embedded call.
// Its callers have checked the first eight bytes.
void ReadExpressionAs(Reader& r, uint32_t kind) {
    CheckStackRoom(r.stackFloor);
    const uint32_t start = r.s.position;
    const uint32_t position = r.openChecked();
    switch (kind) {
    case kExCallName: {
        if (static_cast<int32_t>(r.u32()) != -4) FormatError();
        const uint32_t n = r.count(kMinNodeBytes);
        const uint32_t length = r.u32();
        NameRecord* name = r.intern(r.text());
        const uint32_t record = r.emitList(EmitListNode, position, n);
        Rec<NameCallRecord>(r, record)->name = name;
        ReadArguments(r, record + offsetof(NameCallRecord, arguments), n);
        r.expectEnd(start, length);
        return;
    }
    case kExCallExternal: return ReadExternalCall(r, kind, start, position);
    case kExCallComputed: case kExCallDefault: case kExCallDefaultTarget: {
        if (static_cast<int32_t>(r.u32()) != -4) FormatError();
        const uint32_t n = r.count(kMinNodeBytes);
        const uint32_t length = r.u32();
        const uint32_t record = Place(r, kind, position, 12 + 4 * n);
        Rec<CountedCallRecord>(r, record)->count = n;
        if (kind == kExCallComputed) ReadOperand(r);
        ReadArguments(r, record, n);
        r.expectEnd(start, length);
        return;
    }
    case kExElement: case kExElementRef: {
        const uint32_t n = r.count(kMinNodeBytes);
        const uint32_t length = r.u32();
        const uint32_t record = Emit(r, kind, position);
        Rec<CountRecord>(r, record)->count = n;
        ReadOperands(r, 1 + n);
        r.expectEnd(start, length);
        return;
    }
    case kExListConstant: {
        const uint32_t number = r.u32();
        const ConstantTable* constants = r.module ? r.module->operations->constants(r.module) : nullptr;
        if (!constants || number >= constants->count) FormatError();
        const uint32_t record = Emit(r, kind, position);
        Rec<ListConstantRecord>(r, record)->number = number;
        return;
    }
    case kExConvert: return ReadConvert(r, kind, start, position);
    case kExAnd: case kExOr: case kCaseRange: {
        const uint32_t record = Emit(r, kind, position);
        // A range's two constants in one call; a chain of AND or OR nests through its first.
        if (kind == kCaseRange) ReadExpressions(r, 2);
        else ReadOperands(r, 2);
        Here(r, record, 4);
        return;
    }
    case kExCallMember: case kExCallMemberTarget: case kExCallObjectMember: case kExCallObjectMemberTarget: {
        const bool named = kind == kExCallMember || kind == kExCallMemberTarget;
        const int32_t designator = static_cast<int32_t>(r.u32());
        const uint32_t n = r.count(kMinNodeBytes);
        const uint32_t length = r.u32();
        const uint32_t record = Emit(r, kind, position);
        ReadDesignator(r, record, designator);
        if (named) {
            NameRecord* member = r.intern(r.text());
            Rec<MemberCallRecord>(r, record)->member = member;
        } else {
            ReadOperand(r);
        }
        Rec<MemberCallRecord>(r, record)->listDistance = End(r) - record;
        const uint32_t list = r.emitList(EmitOperandList, position, n);
        ReadArguments(r, list, n);
        r.expectEnd(start, length);
        return;
    }
    case kExDesignated: {
        const int32_t designator = static_cast<int32_t>(r.u32());
        if (designator == -3) FormatError();
        const uint32_t record = Emit(r, kind, position);
        ReadDesignator(r, record, designator);
        return;
    }
    case kExItemPath: return ReadItemPath(r, kind, start, position);
    case kExListConstructor: return ReadListConstructor(r, kind, start, position);
    case kExExtension: return ReadExtension(r, kind, start, position);
    case kExPoint: {
        const uint32_t flags = r.u32();
        const uint32_t record = Emit(r, kind, position);
        Rec<PointRecord>(r, record)->flags = flags;
        ReadOperands(r, ((flags >> 4) & 1) + ((flags >> 5) & 1) + ((flags >> 6) & 1));
        return;
    }
    case kExCellReference: return ReadCellReference(r, kind, start, position);
    case kExLikeConstant: case kExMatchConstant: case kCaseLikeConstant: case kCaseMatchConstant:
        return ReadPattern(r, kind, start, position);
    default: break;
    }
    FormatError();
}

// A string literal's value, read as the value reader reads it into the literals' blocks, from
// `at` (its type word, with `left` bytes, at least 10, up to the image's end): its count (at
// least 1), then its units, the last taken as the NUL whatever it holds. The record was placed
// cleared. Answers the position after it. (The value reader's call and its copy's call of
// memcpy cost more than a short text.)
__attribute__((noinline)) const uint8_t* ReadStringLiteral(Reader& r, ValueCell* value, const uint8_t* at, size_t left) {
    uint32_t count;
    std::memcpy(&count, at + 4, 4);
    if (count == 0 || count - 1 > (left - 10) / 2) FormatError();
    if (count == 1) {
        value->tag = kTagStaticString;
        value->v.text = const_cast<CountedText*>(EmptyCountedText());
    } else {
        if (count > 0x3FFFFFF0u) FormatError();  // as the literals' allocator refuses it
        auto* text = static_cast<CountedText*>(ArenaPiece(r.literals.arena, 4 + 2 * count));
        text->count = count;
        small_copy::Copy(text->units, at + 8, 2 * count);
        text->units[count - 1] = 0;
        value->v.text = text;
        value->tag = kTagString | (r.literals.base.storageFlags & kFlagOwned);
    }
    return at + 8 + 2 * count;
}

// n expressions, one after another. A tree's records stand in the image as in the code, each
// operator before its operands, and the trees of a record follow one another in both, so that
// they are read front to back by one loop that counts the operands still to come, with the
// stream position and the block's cursor in locals: every record used to wait for the previous
// one's stores to both. Leaves and plain operators (nearly every record) are read here; any
// other kind through ReadExpressionAs, with the reader brought up to date around it.
void ReadExpressions(Reader& r, uint32_t n) {
    // The stream position as a pointer: fewer registers for the loop to keep.
    const uint8_t* const base = r.s.base;
    const uint8_t* at = base + r.s.position;
    // The last address with eight bytes after it (a record's two words, a name's head, an integer
    // literal), below the image when it is shorter; the bytes left are counted from it, so that
    // the loop keeps no end of its own.
    const uintptr_t lastHead = reinterpret_cast<uintptr_t>(base + r.s.limit) - kMinNodeBytes;
    const auto left = [&] { return size_t(lastHead + kMinNodeBytes - reinterpret_cast<uintptr_t>(at)); };
    OpenCode code(r);
    for (uint32_t pending = n; pending > 0;) {
        if (reinterpret_cast<uintptr_t>(at) > lastHead) FormatError();
        uint32_t words[2];
        std::memcpy(words, at, 8);
        const uint32_t entry = ExpressionKindAndLoop(words[0]);
        at += 8;
        if (entry - (kLoopLeaf << 8) < ((kLoopBinary - kLoopLeaf + 1) << 8) && code.hasRoom()) {
            // A leaf or plain operator, its one word as placeHeader makes it (the position's flag
            // bits shift out of the header, and the header shifted back is the position).
            const uint32_t header = words[1] << 8 | static_cast<uint8_t>(entry);
            std::memcpy(code.next, &header, 4);
            code.next += 4;
            g_currentSourcePosition = static_cast<int32_t>(header >> 8);
            pending += PlainOperands(entry >> 8) - 1;
            continue;
        }
        const uint32_t kind = entry & 0xFF, loop = entry >> 8;
        const uint32_t position = words[1] & kNoSourcePosition;
        if (IsPlainLoopKind(loop)) {
            code.placeWords(r, kind, position, 4);
            pending += PlainOperands(loop) - 1;
            continue;
        }
        switch (loop) {
        case kLoopVariable: {
            // The name's count (at least 1), then its units, the last a NUL; binding it reads
            // neither the stream nor the code.
            uint32_t count;
            void* entry =
                reinterpret_cast<uintptr_t>(at) <= lastHead ? BoundEntry(r, kind, at, left(), &count) : nullptr;
            if (entry) {
                at += 4 + 2 * count;
            } else {
                const size_t bytes = left();
                if (bytes < 4) FormatError();
                std::memcpy(&count, at, 4);
                if (count - 1 >= (bytes - 4) / 2) FormatError();  // 0 wraps
                const uint8_t* units = at + 4;
                uint16_t last;
                std::memcpy(&last, units + 2 * count - 2, 2);
                if (last != 0) FormatError();
                at = units + 2 * count;
                entry = BindName(r, kind, reinterpret_cast<const CountedText*>(units - 4));
            }
            reinterpret_cast<VariableRecord*>(code.placeWords(r, kind, position, 8))->entry = entry;
            --pending;
            break;
        }
        case kLoopLiteral: {
            // The literal's blocks live in the code arena, as those of compiled literals do.
            // Read straight into the record (reading takes arena blocks, never code, so the
            // record stays where it is): a cell read into a local and then copied stalled on the
            // copy, whose wide loads cannot take the reader's narrow stores. A failed read fails
            // the load, and the record goes with the code.
            ValueCell* value = &reinterpret_cast<LiteralRecord*>(code.place(r, kind, position, 28))->value;
            uint32_t type;
            if (reinterpret_cast<uintptr_t>(at) <= lastHead && (std::memcpy(&type, at, 4), type == kTypeInt32)) {
                // The commonest literal, read here as the value reader reads it (the record is
                // placed cleared, the rest of the value's bytes with it).
                value->tag = kTagInt32;
                std::memcpy(value->v.raw, at + 4, 4);
                at += 8;
            } else if (left() >= 10 && type == kTypeString) {
                at = ReadStringLiteral(r, value, at, left());
            } else {
                value->tag = kTagNil;
                r.s.position = static_cast<uint32_t>(at - base);
                ReadValueRecord(&r.s, value, kValueStreamVersion, &r.literals.base);
                at = base + r.s.position;
            }
            --pending;
            break;
        }
        default:
            r.s.position = static_cast<uint32_t>(at - 8 - base);
            code.store(r);
            ReadExpressionAs(r, kind);
            at = base + r.s.position;
            code.reload(r);
            --pending;
            break;
        }
    }
    r.s.position = static_cast<uint32_t>(at - base);
    code.store(r);
}

// A statement's first two words (checked by ReadStatement): where it starts and its source
// position.
struct OpenedRecord {
    uint32_t start, position;
};
OpenedRecord OpenRecord(Reader& r) {
    const uint32_t start = r.s.position;
    return {start, r.openChecked()};
}

// The fixed words {code, position, n, length} of a statement with a counted body.
struct CountedHead {
    uint32_t start, position, n, length;
};
inline __attribute__((always_inline)) CountedHead ReadCountedHead(Reader& r) {
    // The four words in one check: a record cut anywhere in them is the format error as each
    // read of them would have found it.
    const uint32_t left = r.left();
    if (left < 16) FormatError();
    const uint8_t* words = r.s.base + r.s.position;
    CountedHead h{r.s.position, 0, 0, 0};
    std::memcpy(&h.position, words + 4, 4);
    std::memcpy(&h.n, words + 8, 4);
    std::memcpy(&h.length, words + 12, 4);
    h.position &= kNoSourcePosition;
    r.s.position += 16;
    // As a count read before the length word is bounded by the bytes after it.
    if (h.n > (left - 12) / kMinNodeBytes) FormatError();
    return h;
}

void ReadStatements(Reader& r, uint32_t n) {
    CheckStackRoom(r.stackFloor);
    for (uint32_t i = 0; i < n; ++i) ReadStatement(r);
}

uint32_t ControlCodeFromImage(uint32_t code) {
    if (code <= kExitProcedure) return code;
    if (code >= 257 && code <= 261) return code - 250;
    FormatError();
}

void ReadStatement(Reader& r) {
    if (r.left() < kMinNodeBytes) FormatError();
    // The image is read front to back and every record's dispatch waits for its first word:
    // the bytes a few statements on are asked for now (a prefetch never faults, even past the
    // buffer's end).
    _mm_prefetch(reinterpret_cast<const char*>(r.s.base + r.s.position) + 512, _MM_HINT_T0);
    uint32_t code;
    std::memcpy(&code, r.s.base + r.s.position, 4);
    // Any other code (an expression's, one of the higher statement codes) is the format error.
    switch (code) {
    case kStStop:
        Emit(r, code, r.openChecked());
        return;
    case kStAssign: case kStSetAssign: {
        const CountedHead h = ReadCountedHead(r);
        static_assert(StatementSizeTable[kStAssign] == StatementSizeTable[kStSetAssign]);
        const uint32_t record = Place(r, code, h.position, StatementSizeTable[kStAssign]);
        ReadExpressions(r, 1 + h.n);
        Here(r, record, 4);
        r.expectEnd(h.start, h.length);
        return;
    }
    case kStCallName: case kStCallComputed: case kStCallMember: case kStCallObjectMember: case kStCallDefault: {
        uint32_t position;
        std::memcpy(&position, r.s.base + r.s.position + 4, 4);
        position &= kNoSourcePosition;
        static_assert(StatementSizeTable[kStCallName] == 4 && StatementSizeTable[kStCallComputed] == 4 &&
                      StatementSizeTable[kStCallMember] == 4 && StatementSizeTable[kStCallObjectMember] == 4 &&
                      StatementSizeTable[kStCallDefault] == 4);
        Place(r, code, position, 4);
        ReadExpressionAs(r, code + 138);
        return;
    }
    case kStDoLoop: {
        const CountedHead h = ReadCountedHead(r);
        const uint32_t record = Emit(r, code, h.position);
        ReadStatements(r, h.n);
        Here(r, record, 4);
        r.expectEnd(h.start, h.length);
        return;
    }
    case kStDoWhile: case kStDoUntil: case kStLoopWhile: case kStLoopUntil: case kStForeach: {
        const CountedHead h = ReadCountedHead(r);
        const uint32_t record = Emit(r, code, h.position);
        ReadExpressions(r, code == kStForeach ? 2 : 1);
        if (code != kStForeach) Here(r, record, 8);
        ReadStatements(r, h.n);
        Here(r, record, 4);
        r.expectEnd(h.start, h.length);
        return;
    }
    case kStFor: {
        const auto [start, position] = OpenRecord(r);
        const uint8_t* head = r.bytes(9);
        const uint8_t step = head[0];
        if (step > 1) FormatError();
        const uint32_t n = r.countAt(head + 1, kMinNodeBytes);
        const uint32_t length = Reader::wordAt(head + 5);
        const uint32_t record = Emit(r, code, position);
        ReadExpressions(r, 3 + step);
        Here(r, record, 8);
        ReadStatements(r, n);
        Here(r, record, 4);
        r.expectEnd(start, length);
        return;
    }
    case kStScan: {
        const CountedHead h = ReadCountedHead(r);
        const uint32_t expression = r.u32();
        if (expression > 1) FormatError();
        const uint32_t record = Emit(r, code, h.position);
        if (expression) ReadExpression(r);
        Here(r, record, 8);
        ReadStatements(r, h.n);
        Here(r, record, 4);
        r.expectEnd(h.start, h.length);
        return;
    }
    case kStWith: {
        const auto [start, position] = OpenRecord(r);
        const uint32_t n = r.count(kMinNodeBytes);
        const uint32_t endPosition = r.u32();
        const uint32_t length = r.u32();
        const uint32_t record = Emit(r, code, position);
        ReadExpression(r);
        ReadStatements(r, n);
        Here(r, record, 4);
        Place(r, kStEndMarker, endPosition, 4);
        r.expectEnd(start, length);
        return;
    }
    case kStIf: {
        const auto [start, position] = OpenRecord(r);
        const uint8_t* head = r.bytes(12);
        const uint32_t arms = r.countAt(head, kMinNodeBytes);
        const uint32_t elseCount = r.countAt(head + 4, kMinNodeBytes);
        const uint32_t length = Reader::wordAt(head + 8);
        const uint32_t record = Emit(r, code, position);
        for (uint32_t a = 0; a <= arms; ++a) {
            const uint8_t* armHead = r.bytes(8);
            const uint32_t armPosition = Reader::wordAt(armHead) & kNoSourcePosition;
            const uint32_t m = r.countAt(armHead + 4, kMinNodeBytes);
            const uint32_t arm = Emit(r, kStIfArm, armPosition);
            ReadExpression(r);
            ReadStatements(r, m);
            Here(r, arm, 4);
        }
        Here(r, record, 8);
        ReadStatements(r, elseCount);
        Here(r, record, 4);
        r.expectEnd(start, length);
        return;
    }
    case kStRaise: {
        const auto [start, position] = OpenRecord(r);
        const uint32_t length = r.u32();
        const uint32_t record = Emit(r, code, position);
        if (length > 12) ReadExpression(r);
        Here(r, record, 4);
        r.expectEnd(start, length);
        return;
    }
    case kStTry: {
        const auto [start, position] = OpenRecord(r);
        const uint32_t n = r.count(kMinNodeBytes);
        const uint32_t clauses = r.count(kMinNodeBytes);
        const uint32_t exceptionPosition = r.u32();
        const uint32_t endPosition = r.u32();
        const uint32_t length = r.u32();
        const uint32_t record = Emit(r, code, position);
        ReadStatements(r, n);
        Here(r, record, 8);
        if (clauses) Place(r, kStEndMarker, exceptionPosition, 4);
        for (uint32_t c = 0; c < clauses; ++c) {
            const uint32_t clauseStart = r.s.position;
            if (r.u32() != kStExceptionClause) FormatError();
            const uint32_t clausePosition = r.u32() & kNoSourcePosition;
            const uint32_t names = r.count(kMinNodeBytes);
            const uint32_t m = r.count(kMinNodeBytes);
            const uint32_t clauseLength = r.u32();
            const uint32_t clause = Place(r, kStExceptionClause, clausePosition, 12 + 8 * names);
            Rec<ExceptionClauseRecord>(r, clause)->count = names;
            for (uint32_t i = 0; i < names; ++i) {
                const uint32_t namePosition = r.u32() & kNoSourcePosition;
                const CountedText* text = CopyTextToArena(&r.e->arena, r.text());
                NamePair* pair = Rec<ExceptionClauseRecord>(r, clause)->pairs() + i;
                pair->header = RecordHeaderWord(kExNamePair, namePosition);
                pair->text = const_cast<CountedText*>(text);
            }
            ReadStatements(r, m);
            Here(r, clause, 4);
            r.expectEnd(clauseStart, clauseLength);
        }
        Here(r, record, 4);
        Place(r, kStEndMarker, endPosition, 4);
        r.expectEnd(start, length);
        return;
    }
    case kStSelect: {
        const auto [start, position] = OpenRecord(r);
        const uint8_t* head = r.bytes(16);
        // Only the position bits tell whether there is a CASE ELSE, as the writer reads them.
        const uint32_t elsePosition = Reader::wordAt(head) & kNoSourcePosition;
        const uint32_t arms = r.countAt(head + 4, kMinNodeBytes);
        const uint32_t elseCount = r.countAt(head + 8, kMinNodeBytes);
        const uint32_t length = Reader::wordAt(head + 12);
        const uint32_t record = Emit(r, code, position);
        ReadExpression(r);
        for (uint32_t a = 0; a < arms; ++a) {
            const uint8_t* armHead = r.bytes(12);
            const uint32_t armPosition = Reader::wordAt(armHead) & kNoSourcePosition;
            const uint32_t items = r.countAt(armHead + 4, kMinNodeBytes);
            const uint32_t m = r.countAt(armHead + 8, kMinNodeBytes);
            const uint32_t arm = Emit(r, kStCaseArm, armPosition);
            ReadExpressions(r, items);
            Here(r, arm, 8);
            ReadStatements(r, m);
            Here(r, arm, 4);
        }
        Here(r, record, 8);
        if (elsePosition) {
            Place(r, kStEndMarker, elsePosition, 4);
            ReadStatements(r, elseCount);
        } else if (elseCount) {
            FormatError();
        }
        Here(r, record, 4);
        r.expectEnd(start, length);
        return;
    }
    case kStResize: {
        const CountedHead h = ReadCountedHead(r);
        const uint32_t record = Emit(r, code, h.position);
        for (uint32_t i = 0; i < h.n; ++i) {
            const uint32_t bounds = r.count(kMinNodeBytes);
            const int32_t variableKind = KindOfImageCode(r.u32());
            const uint32_t variablePosition = r.u32() & kNoSourcePosition;
            if (variableKind < int32_t(kExParameter) || variableKind > int32_t(kExModuleVariableTypedRef) ||
                variableKind == int32_t(kExResult) || variableKind == int32_t(kExResultRef))
                FormatError();
            void* entry = BindName(r, static_cast<uint32_t>(variableKind), r.text());
            const uint32_t item = Emit(r, kExResizeItem, variablePosition);
            auto* words = Rec<ResizeItemRecord>(r, item);
            words->boundCount = bounds;
            words->variableHeader = RecordHeaderWord(static_cast<uint32_t>(variableKind), variablePosition);
            words->entry = entry;
            for (uint32_t b = 0; b < bounds; ++b) {
                const uint32_t form = r.u32();
                const uint32_t lower = r.u32();
                if (form == 1) {
                    const uint32_t bound = Emit(r, kExResizeDefaultLower, variablePosition);
                    Rec<DefaultLowerRecord>(r, bound)->lower = lower;
                } else if (form == 2) {
                    Emit(r, kExResizeLower, variablePosition);
                    ReadExpression(r);
                } else {
                    FormatError();
                }
                ReadExpression(r);
            }
        }
        Here(r, record, 4);
        r.expectEnd(h.start, h.length);
        return;
    }
    case kStControl: {
        r.u32();
        const uint32_t position = r.u32() & kNoSourcePosition;
        const uint32_t target = ControlCodeFromImage(r.u32());
        const uint32_t record = Emit(r, code, position);
        Rec<ControlRecord>(r, record)->code = target;
        return;
    }
    default:
        FormatError();
    }
}

// A module variable's entry: its typed flag, its name, then its type when typed.
void ReadModuleVariable(Reader& r) {
    const uint8_t typed = r.u8();
    if (typed > 1) FormatError();
    const CountedText* name = r.text();
    ScratchSpec scratch;
    const TypeSpec* spec = typed ? scratch.read(r) : nullptr;
    if (!r.e->variables) FormatError();
    r.noted(DeclareTableVariable(r.e->variables, r.flushedNames(), &r.e->arena, name, spec));
}

// An untyped entry of a list as DeclareListName declares it, in line (a module's every parameter
// and local comes this way): a new one at its head, numbered after the head. A name the list
// holds already is the format error (see ReadListEntries).
DeclaredEntry* DeclareUntypedName(DeclaredEntry** list, CodeArena* arena, NameRecord* name) {
    // A list longer than the symbol tables walk is searched through them (its index, while the
    // block is read).
    uint32_t walked = 0;
    for (DeclaredEntry* e = *list; e; e = e->next) {
        if (++walked > 16) {
            if (FindListSymbol(*list, name->hash, &name->normalised)) FormatError();
            break;
        }
        if (e->name->hash == name->hash &&
            CompareSymbolNames(name->hash, &name->normalised, e->name->hash, &e->name->normalised) == 0)
            FormatError();
    }
    auto* entry = static_cast<DeclaredEntry*>(ArenaPiece(arena, sizeof(DeclaredEntry)));
    entry->name = name;
    entry->number = (*list ? ((*list)->number & kNumberMask) + 1 : 0) | kDeclaredBit;
    entry->spec = nullptr;
    entry->next = *list;
    *list = entry;
    return entry;
}

// `count` entries of one of the open block's lists (its parameters, statics or locals, bound in
// `group`), each read as a module variable is. The list holds one entry a name, the one a search
// of it finds, so that each is put in the block's bindings as it is declared: the block's first
// use of the name is bound already. A list is saved with one entry a name, so a name that comes
// again is the format error: it would leave a parameter's number with no entry (a procedure
// that cannot be saved again), or a typed name redeclared.
void ReadListEntries(Reader& r, DeclaredEntry** list, uint32_t group, uint32_t count) {
    CodeArena* arena = &r.e->arena;
    if (count > 16 && !r.listIndexes) r.listIndexes.emplace(r.lists());
    for (uint32_t i = 0; i < count; ++i) {
        // The typed flag and the name (`u8` and `text`) in one check of the bytes left.
        const uint32_t left = r.left();
        const uint8_t* at = r.s.base + r.s.position;
        if (left < 5) FormatError();
        const uint8_t typed = at[0];
        if (typed > 1) FormatError();
        uint32_t n;
        std::memcpy(&n, at + 1, 4);
        if (n - 1 >= (left - 5) / 2) FormatError();  // 0 wraps
        if (at[3 + 2 * n] != 0 || at[4 + 2 * n] != 0) FormatError();
        r.s.position += 5 + 2 * n;
        const auto* name = reinterpret_cast<const CountedText*>(at + 1);
        const uint64_t head = TextHead(name);
        DeclaredEntry* entry;
        if (typed) {
            ScratchSpec scratch;
            const TypeSpec* spec = scratch.read(r);
            NameRecord* interned = r.intern(name, head);
            if (FindListSymbol(*list, interned->hash, &interned->normalised)) FormatError();
            entry = DeclareListName(list, arena, interned, spec);
        } else {
            entry = DeclareUntypedName(list, arena, r.intern(name, head));
        }
        KeepBinding(r, BoundSlot(name, group), name, head, group, entry);
    }
}

// A block's lists and statements (n counts both), the end distance and the end marker.
void ReadBlockBody(Reader& r, uint32_t header, uint32_t n, uint32_t endPosition) {
    while (n > 0 && r.left() >= 4 && (r.peek() == kImageLocals || r.peek() == kImageStatics)) {
        const uint32_t start = r.s.position;
        const bool locals = r.u32() == kImageLocals;
        DeclaredEntry** list = locals ? &r.lists()->locals : &r.lists()->statics;
        const uint32_t count = r.count(kMinDeclaredBytes);
        const uint32_t length = r.u32();
        ReadListEntries(r, list, BindingGroup(locals ? kExLocal : kExStatic), count);
        r.expectEnd(start, length);
        --n;
    }
    ReadStatements(r, n);
    Rec<MainBlockRecord>(r, header)->endDistance = End(r) - header;
    Place(r, kStEndMarker, endPosition, 4);
}

// Closes the block's segment and appends it to the module's chain of blocks, so that the chain
// keeps the order in which the image holds the blocks. The chain's last link is remembered, so
// that a module of many procedures is not walked once for each of them.
MainBlockRecord* AppendSegment(Reader& r) {
    auto* segment = static_cast<MainBlockRecord*>(r.closingThroughEmitter([](CodeEmitter* c) { return PushCodeBlock(c); }));
    LabelTable* blocks = r.e->blockList;
    blocks->chainHead = segment->nextSegment;
    segment->nextSegment = nullptr;
    if (!r.chainTail) {
        r.chainTail = &blocks->chainHead;
        while (*r.chainTail) r.chainTail = &static_cast<MainBlockRecord*>(*r.chainTail)->nextSegment;
    }
    *r.chainTail = segment;
    r.chainTail = &segment->nextSegment;
    return segment;
}

void RecordSpecialProcedure(Reader& r, void* scope, uint32_t flags) {
    if (!r.special) return;
    switch (flags & 0xF000) {
    case kProcMethodOrEvent: r.special[3] = r.special[0] = scope; break;
    case kProcGetProperty: r.special[0] = scope; break;
    case kProcLetProperty: r.special[2] = scope; break;
    case kProcSetProperty: r.special[1] = scope; break;
    default: break;
    }
}

void ReadScope(Reader& r) {
    r.forgetBindings();
    const uint32_t start = r.s.position;
    const uint8_t* fixed = r.bytes(32);
    uint32_t w[8];
    std::memcpy(w, fixed, 32);
    const uint32_t position = w[1] & kNoSourcePosition, n = w[2], endPosition = w[3], length = w[4], flags = w[5];
    const uint32_t p = w[6], q = w[7];
    // Each bound as a count over the bytes left (q > left / 4 and p > left / 7 are 4q > left and
    // 7p > left, which cannot wrap once p and q are at most 65535). The header keeps the flag
    // bytes' count rounded up to 4 in 16 bits, and the body starts behind that many: from 65533
    // on the rounded count would be 0, and the flag bytes would run as the procedure's code.
    const uint32_t left = r.left();
    if (p > 65535 || q > kMostParameterFlagBytes || 4 * q > left || kMinDeclaredBytes * p > left ||
        n > left / kMinNodeBytes)
        FormatError();
    // The q words stay in the image until the header has room for them (q is bounded above).
    const uint8_t* flagWords = r.bytes(4 * q);
    // A scope's name is defined once in a module: it is not looked for among the texts seen
    // before (which it would not find), nor kept there in place of a name that comes back.
    NameRecord* name = r.names.intern(&r.e->arena, r.text());
    // A label the block list held before the load takes its slot at once; a new one waits.
    size_t slotNumber = 0;
    uint32_t pending = 0;
    const bool held = r.labelsBefore && FindLabelSlot(r.e->blockList, name->hash, &name->normalised) >= 0;
    if (held) {
        void** slot = DefineLabelSlot(r.e->blockList, name);
        if (!slot) RaiseError(kRowDuplicateScope);
        slotNumber = static_cast<size_t>(slot - r.e->blockList->slots);
    } else if (!r.scopes.add(name, &pending)) {
        RaiseError(kRowDuplicateScope);
    }

    const uint32_t header = r.throughEmitter([&](CodeEmitter* c) { return EmitScopeHeader(c, position, name, q); });
    TypeSpec* result = nullptr;
    if (flags & kProcResultTyped) {
        ScratchSpec scratch;
        result = CopyTypeDescriptorToArena(&r.e->arena, scratch.read(r));
    }
    auto* scope = Rec<ScopeHeaderRecord>(r, header);
    scope->parameterCount = static_cast<uint16_t>(p);
    scope->flags = static_cast<uint16_t>(flags);
    scope->resultType = result;
    for (uint32_t i = 0; i < q; ++i) scope->parameterFlags()[i] = flagWords[4 * i];
    ReadListEntries(r, &r.lists()->parameters, BindingGroup(kExParameter), p);
    ReadBlockBody(r, header, n, endPosition);
    r.expectEnd(start, length);
    auto* segment = reinterpret_cast<ScopeHeaderRecord*>(AppendSegment(r));
    if (held)
        r.e->blockList->slots[slotNumber] = segment;
    else
        r.scopes.setCode(pending, segment);
    RecordSpecialProcedure(r, segment, flags);
}

void* ReadMainBlock(Reader& r) {
    r.forgetBindings();
    const uint32_t start = r.s.position;
    r.u32();
    const uint32_t position = r.u32() & kNoSourcePosition;
    const uint32_t n = r.count(kMinNodeBytes);
    const uint32_t endPosition = r.u32();
    const uint32_t length = r.u32();
    const uint32_t header = r.throughEmitter(
        [&](CodeEmitter* c) { return BeginCodeBlock(c, kStMainBlock, position, sizeof(MainBlockRecord)); });
    ReadBlockBody(r, header, n, endPosition);
    r.expectEnd(start, length);
    return AppendSegment(r);
}

void ReadConstants(Reader& r) {
    const uint32_t start = r.s.position;
    r.u32();
    const uint32_t count = r.count(kMinValueBytes);
    const uint32_t length = r.u32();
    auto* table = static_cast<ConstantTable*>(ArenaAlloc(&r.e->arena, 4 + count * sizeof(ValueCell)));
    table->count = count;
    // Every cell is nil before any value is read, so that a failed value leaves cells that can
    // be cleared.
    for (uint32_t i = 0; i < count; ++i) {
        std::memset(&table->cells[i], 0, sizeof(ValueCell));
        table->cells[i].tag = kTagNil;
    }
    r.module->operations->setConstants(r.module, table);
    for (uint32_t i = 0; i < count; ++i)
        ReadValueRecord(&r.s, &table->cells[i], kValueStreamVersion, DefaultReaderAllocator());
    r.expectEnd(start, length);
}

void ReadStructureTypes(Reader& r) {
    auto* heap = static_cast<StructureTypeTable*>(ReadImageStructureTypes(&r.s));
    const uint32_t bytes = 4 + 4 * (heap->count + 1);
    auto* table = static_cast<StructureTypeTable*>(ArenaAlloc(&r.e->arena, bytes));
    std::memcpy(table, heap, bytes);
    FreeRuntimeBlock(heap);
    r.module->operations->setStructureTypes(r.module, table);
    r.s.structureTypes = table;
}

void ReadModuleVariables(Reader& r) {
    const uint32_t start = r.s.position;
    r.u32();
    const uint32_t count = r.count(kMinDeclaredBytes);
    const uint32_t length = r.u32();
    for (uint32_t i = 0; i < count; ++i) ReadModuleVariable(r);
    r.expectEnd(start, length);
}

// The tables an image's records have given so far, and whether code came yet.
enum TablesSeen : uint32_t { kSeenTypes = 1, kSeenConstants = 2, kSeenVariables = 4, kSeenCode = 8 };

// An image holds each table record at most once and before any code, as it is written: a
// second types or constants record would replace the module's table (and the first one's types
// and values would be lost), and module variables declared again or after the code that uses
// them would be declared over the entries already there.
inline void TableRecord(uint32_t& seen, uint32_t table) {
    if (seen & (table | kSeenCode)) FormatError();
    seen |= table;
}

// The record loop: answers the main block or the expression code (null when there is none).
void* RebuildModuleCode(Reader& r) {
    void* result = nullptr;
    uint32_t seen = 0;
    r.reloadCode();
    for (uint32_t i = 0; i < r.records; ++i) {
        if (r.left() < 4) FormatError();
        const uint32_t code = r.peek();
        switch (code) {
        case kStScopeHeader:
            seen |= kSeenCode;
            ReadScope(r);
            break;
        case kStMainBlock:
            seen |= kSeenCode;
            result = ReadMainBlock(r);
            break;
        case kImageStructureTypes:
            TableRecord(seen, kSeenTypes);
            ReadStructureTypes(r);
            break;
        case kImageConstants:
            TableRecord(seen, kSeenConstants);
            ReadConstants(r);
            break;
        case kImageModuleVariables:
            TableRecord(seen, kSeenVariables);
            ReadModuleVariables(r);
            break;
        default:
            if (!(code & 0xF000) || code >= 0x7000) FormatError();
            seen |= kSeenCode;
            r.throughEmitter([](CodeEmitter* c) { EnsureCodeBuffer(c); });
            r.forgetBindings();
            r.e->procedureFlags = 0;
            ReadExpression(r);
            result = r.closingThroughEmitter([](CodeEmitter* c) { return DetachCodeBuffer(c); });
            break;
        }
    }
    r.names.flush(r.e->names);
    r.scopes.enter(r.e->blockList, r.e->names);
    return result;
}

// One load: the emitter, the reset module, and the reset again when the load fails.
class Load {
public:
    Load(ModuleObject* module, const void* buffer, uint32_t size) : work_(module, ModuleWork::kBuilds) {
        RefuseWhileModuleRuns(module);
        r.module = module;
        InitReadStream(&r.s, buffer, size);
        r.s.hooks = ImageTypeHooks();
        // No value an image holds is an object (constants and literals are compiled values): an
        // object record would create whatever class it names, and load it, while the image loads.
        r.s.refusesObjects = true;
        InitCodeEmitter(&emitter_);
        r.e = &emitter_;
        r.literals.arena = &emitter_.arena;
        module->operations->resetForCompile(module, &emitter_);
        r.labelsBefore = emitter_.blockList->count;
        r.names.seed(emitter_.names);
        r.special = module->operations->specialProcedures(module);
        if (r.special) std::memset(r.special, 0, 4 * sizeof(void*));
    }
    ~Load() {
        DestroyCodeEmitter(&emitter_);
        FreeEmitterOwnData(&emitter_);
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

    // Closes the arena and code buffer and hands the module its code.
    void finish(void* code) {
        r.storeCode();
        TrimArena(&emitter_);
        TrimCodeBuffer(&emitter_);
        r.module->operations->takeCode(r.module, code, emitter_.chainWord);
    }
    // Leaves the module empty after a failure.
    void discard() {
        CodeEmitter scratch;
        InitCodeEmitter(&scratch);
        r.module->operations->resetForCompile(r.module, &scratch);
        DestroyCodeEmitter(&scratch);
        FreeEmitterOwnData(&scratch);
        if (r.special) std::memset(r.special, 0, 4 * sizeof(void*));
    }

    ModuleWork work_;
    Reader r;

private:
    CodeEmitter emitter_{};
};

void ReadLineTableRecord(Reader& r, ModuleLineTable* holder) {
    if (r.u32() != kImageLineTable) FormatError();
    const uint32_t n = r.count(1);
    const uint32_t start = r.s.position;
    const uint32_t count = r.u32();
    if (n < 4 || count > (n - 4) / 4 || n != 4 + 4 * count) FormatError();
    auto* offsets = static_cast<uint32_t*>(AllocRuntimeBlock(count ? 4 * count : 4));
    std::memcpy(offsets, r.bytes(4 * count), 4 * count);
    FreeRuntimeBlock(holder->offsets);
    holder->offsets = offsets;
    holder->count = count;
    r.expectEnd(start, n);
}

void ReadDeclarationRecord(Reader& r) {
    r.u32();
    const uint32_t n = r.count(1);
    const uint8_t* bytes = r.bytes(n);
    uint8_t** holder = r.module->operations->declarationBlockHolder(r.module, 0);
    if (!holder) return;
    auto* block = static_cast<uint8_t*>(AllocRuntimeBlock(n + 4));
    std::memcpy(block, &n, 4);
    std::memcpy(block + 4, bytes, n);
    FreeRuntimeBlock(*holder);
    *holder = block;
}

// A fresh, empty block of the hinted size for the arena and for the code buffer.
void PresizeArena(CodeEmitter* e, uint32_t bytes) {
    auto* block = static_cast<ArenaBlock*>(AllocRuntimeBlock(sizeof(ArenaBlock) + bytes));
    std::memset(block, 0, sizeof(ArenaBlock) + bytes);
    block->previous = *e->arena.holder;
    *e->arena.holder = block;
    e->arena.current = block;
    e->arena.capacity = bytes;
}
void PresizeCode(CodeEmitter* e, uint32_t bytes) {
    auto* block = static_cast<CodeBlock*>(AllocRuntimeBlock(sizeof(CodeBlock) + bytes));
    block->previous = *e->codeHolder;
    block->used = 0;
    *e->codeHolder = block;
    e->codeCapacity = bytes;
    e->segmentBase = 0;
}

// The header; answers the byte count that must follow it.
uint32_t ReadImageHeader(Reader& r) {
    const uint8_t* h = r.bytes(30);
    uint16_t first;
    std::memcpy(&first, h, 2);
    uint32_t version, following, records;
    std::memcpy(&version, h + 16, 4);
    std::memcpy(&following, h + 22, 4);
    std::memcpy(&records, h + 26, 4);
    const uint8_t size = h[20], flags = h[21];
    if (first != 0 || size < 30) FormatError();
    if (version > kImageVersion) RaiseError(kRowImageVersion);
    // The flags may not claim fields past the header.
    if (((flags & kImageHasOptions) && size < 38) || ((flags & kImageHasSizeHints) && size < 46)) FormatError();
    h = r.bytes(size - 30u) - 30;
    if (records > r.left() / 4) FormatError();
    r.records = records;
    // Most records are procedures, each with a name of its own.
    r.names.reserve(records);
    r.scopes.reserve(records);
    if (flags & kImageHasOptions) {
        if (flags & kImageHasSizeHints) {
            // Hints only pre-size; hints beyond what the image could hold are ignored.
            uint32_t hints[2];
            std::memcpy(hints, h + 38, 8);
            const uint64_t cap = 16ull * r.s.limit;
            if (hints[0] && hints[0] <= cap) PresizeArena(r.e, hints[0] * 4);
            if (hints[1] && hints[1] <= cap) PresizeCode(r.e, hints[1] * 4);
        }
        RuntimeOptionWords options{};
        std::memcpy(&options.options, h + 34, 4);
        std::memcpy(&options.units, h + 30, 4);
        r.module->operations->options(r.module, &options);
    }
    if (r.module->operations->lineTable(r.module)) ReadLineTableRecord(r, r.module->operations->lineTable(r.module));
    if (flags & kImageHasDeclarations) ReadDeclarationRecord(r);
    return following;
}

}  // namespace

void SetImageExtensionReader(uint32_t kind, ImageExtensionReader reader) {
    if (kind != kImageExtensionKind) RaiseError(kRowCannotRun);
    g_extensionReader = reader;
}

void SetExternalObjectResolver(ImageObjectResolver* resolver) {
    if (resolver) resolver->AddRef();
    ImageObjectResolver* previous = g_imageResolver;
    g_imageResolver = resolver;
    if (previous) previous->Release();
}

ImageObjectResolver* GetExternalObjectResolver() {
    if (g_imageResolver) g_imageResolver->AddRef();
    return g_imageResolver;
}

int32_t KindOfImageCode(uint32_t code) {
    if (!(code & 0xF000)) return code <= kStMainBlock ? static_cast<int32_t>(code) : -1;
    const uint32_t entry = KindAndLoopOf(code);
    return entry ? static_cast<int32_t>(entry & 0xFF) : -1;
}

int LoadModuleImage(ModuleObject* module, const void* buffer, uint32_t size) {
    Load load(module, buffer, size);
    try {
        const uint32_t following = ReadImageHeader(load.r);
        const uint32_t headerSize = static_cast<const uint8_t*>(buffer)[20];
        void* code = RebuildModuleCode(load.r);
        if (load.r.s.position - headerSize != following) FormatError();
        load.finish(code);
    } catch (...) {
        load.discard();
        throw;
    }
    return 1;
}

int LoadModuleCodeRecord(ModuleObject* module, const void* buffer, uint32_t size) {
    Load load(module, buffer, size);
    try {
        load.r.records = 1;
        void* code = RebuildModuleCode(load.r);
        if (load.r.left() != 0) FormatError();
        load.finish(code);
    } catch (...) {
        load.discard();
        throw;
    }
    return 1;
}
