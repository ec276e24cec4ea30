// Structure types in module images (record 0x7002) and the declared-type records that refer to
// them by their index in the module's table.
#include <cstring>
#include <vector>

#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/name_hash.h"
#include "runtime/structure.h"

namespace {

// These helpers go through memcpy because a field in the stream can sit at an odd address. The
// bytes keep the machine's own order.
inline void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint16_t Get16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Rounds up to the next multiple of four: 30 becomes 32, while 32 stays.
size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }
// A 4-byte count followed by 16-bit units. The count includes the terminator, so a four-letter
// name has count 5 and takes 14 bytes.
size_t TextBytes(uint32_t count) { return 4 + 2 * size_t(count); }
constexpr size_t kTypeHeaderBytes = offsetof(StructureType, members);

// Compares addresses, not contents. Without a table, or when the type is not in it, the index
// already held by the spec is kept.
uint16_t IndexOfType(const StructureTypeTable* table, const void* type, uint16_t fallback) {
    if (table)
        for (uint32_t i = 0; i < table->count; ++i)
            if (table->types[i] == type) return static_cast<uint16_t>(i);
    return fallback;
}

// Four bytes: code, aux and the 16-bit table index. When StreamReserve gives no memory, the bytes
// are left unwritten.
void WriteStructureReference(ValueStream* s, const TypeSpec* spec, const StructureTypeTable* table) {
    if (uint8_t* p = StreamReserve(s, 4)) {
        p[0] = kTypeStructureRef;
        p[1] = spec->aux;
        Put16(p + 2, IndexOfType(table, spec->pointer, spec->param16));
    }
}

// While a record is read: structure references resolve to the table being built (a later type
// is linked once all are read); an index beyond the table is the format error.
void* TypeAt(ValueStream* s, uint32_t index) {
    // The table is zeroed before reading, so a type that is not read yet, including the one being
    // read, comes back as null and is filled in by LinkLater.
    auto* table = static_cast<StructureTypeTable*>(s->structureTypes);
    if (!table || index >= table->count) RaiseStreamFormatError();
    return table->types[index];
}
// Structure types inside images are always references to the table, never inline.
int NoInlineStructure(ValueStream*, TypeSpec*) { RaiseStreamFormatError(); }
int WriteReference(ValueStream* s, const TypeSpec* spec) {
    WriteStructureReference(s, spec, static_cast<const StructureTypeTable*>(s->structureTypes));
    return 1;
}
const StructureTypeHooks kImageHooks = {WriteReference, NoInlineStructure, TypeAt};

// Links structure TypeSpecs read before their type was.
void LinkLater(TypeSpec* spec, StructureTypeTable* table) {
    // Goes down through array specs to the innermost element, since only that one can name a
    // structure.
    if (spec->code == kTypeArray) {
        if (spec->pointer) LinkLater(static_cast<TypeSpec*>(spec->pointer), table);
        return;
    }
    // Only null pointers are filled, with param16 as the table index. The pointer is stored
    // without raising the type's reference count.
    if ((spec->code == kTypeStructure || spec->code == kTypeTypedAssocArray) && !spec->pointer &&
        spec->param16 < table->count)
        spec->pointer = table->types[spec->param16];
}

// After the block moved: every pointer into it moves by the same distance.
void Relocate(StructureType* type, const uint8_t* oldBase) {
    const ptrdiff_t delta = reinterpret_cast<uint8_t*>(type) - oldBase;
    auto move = [delta](auto* p) { return reinterpret_cast<decltype(p)>(reinterpret_cast<uintptr_t>(p) + delta); };
    type->name = move(type->name);
    for (uint32_t i = 0; i < type->memberCount; ++i) {
        // The member pointer has to be moved first, because the name and spec are then reached
        // through it.
        StructureMember* m = type->members[i] = move(type->members[i]);
        m->name = move(m->name);
        // An array's element spec lies in this block and moves with it. Structure pointers stay as
        // they are, because they lead to the blocks of other types.
        if (m->spec.code == kTypeArray && m->spec.pointer) m->spec.pointer = move(static_cast<TypeSpec*>(m->spec.pointer));
    }
}

// One type: the header, then (checked against the stored block size before anything is
// allocated) its name and members.
StructureType* ReadOneType(ValueStream* s) {
    const uint8_t* head = StreamRead(s, 8);
    if (Get32(head) != kTypeStructure) RaiseStreamFormatError();
    const uint8_t spare = head[4];
    const uint32_t memberCount = head[5];
    const uint32_t blockSize = Get16(head + 6);
    const uint32_t start = s->position;
    size_t needed = kTypeHeaderBytes + 8 * size_t(memberCount);
    const CountedText* typeName = ReadCountedTextInPlace(s);
    std::vector<uint64_t> scratch;
    for (uint32_t i = 0; i < memberCount; ++i) {
        const CountedText* name = ReadCountedTextInPlace(s);
        const int32_t specBytes = ArrayTypeSpecSize(s, kValueStreamVersion);
        // A member is 8 bytes, its spec and its name, rounded up together. With an 8-byte spec and
        // a name of count 5 that is 8 + 8 + 14 = 30, so 32.
        needed += Align4(8 + size_t(specBytes) + TextBytes(name->count));
        // Tested for each member before the scratch buffer is sized, so an oversized spec raises
        // the format error first.
        if (needed > blockSize) RaiseStreamFormatError();
        // Elements of 64 bits keep the spec aligned; a 12-byte spec takes two of them. The
        // contents are thrown away, as this pass only has to move the stream past the spec.
        scratch.assign((size_t(specBytes) + 7) / 8, 0);
        ReadTypeSpec(s, reinterpret_cast<TypeSpec*>(scratch.data()), kValueStreamVersion);
    }
    needed += Align4(TextBytes(typeName->count));
    if (needed > blockSize) RaiseStreamFormatError();

    // Back to the type name for the second pass.
    s->position = start;
    auto* type = static_cast<StructureType*>(AllocRuntimeBlock(blockSize));
    std::memset(type, 0, blockSize);
    type->references = 1;
    type->spare = spare;
    type->memberCount = static_cast<uint8_t>(memberCount);
    // Only steps over the type name; the pointer from the first pass is used again at the end.
    ReadCountedTextInPlace(s);
    auto* p = reinterpret_cast<uint8_t*>(type) + kTypeHeaderBytes + 8 * size_t(memberCount);
    // The block is not in the table yet, so the caller's cleanup cannot reach it and it has to be
    // freed here.
    try {
        for (uint32_t i = 0; i < memberCount; ++i) {
            const CountedText* name = ReadCountedTextInPlace(s);
            const int32_t specBytes = ArrayTypeSpecSize(s, kValueStreamVersion);
            auto* m = reinterpret_cast<StructureMember*>(p);
            ReadTypeSpec(s, &m->spec, kValueStreamVersion);
            // The name follows the whole spec, including an array's dimensions and element spec,
            // hence the offset by specBytes.
            auto* text = reinterpret_cast<CountedText*>(p + 8 + specBytes);
            std::memcpy(text, name, TextBytes(name->count));
            m->name = text;
            m->hash = static_cast<int32_t>(HashCountedText(text->units, text->count));
            type->members[i] = m;
            p += Align4(8 + size_t(specBytes) + TextBytes(name->count));
        }
    } catch (...) {
        FreeRuntimeBlock(type);
        throw;
    }
    // After the last member, p stands at the place counted last in the first pass, which is where
    // the type name goes.
    auto* text = reinterpret_cast<CountedText*>(p);
    std::memcpy(text, typeName, TextBytes(typeName->count));
    type->name = text;
    // Records the size really used. It cannot exceed the stored 16-bit size, so the cast loses
    // nothing.
    type->blockSize = static_cast<uint16_t>(needed);
    if (needed < blockSize) {
        const uint8_t* old = reinterpret_cast<uint8_t*>(type);
        type = static_cast<StructureType*>(ReallocRuntimeBlock(type, needed));
        // No other type can point to this block yet, since its table entry is still null; only its
        // own inner pointers need moving.
        if (reinterpret_cast<uint8_t*>(type) != old) Relocate(type, old);
    }
    return type;
}

}  // namespace

const StructureTypeHooks* ImageStructureTypeHooks() { return &kImageHooks; }

// Writes one spec and calls itself for array elements. Structures are written as table indexes, so
// types that refer to each other do not cause endless recursion.
void WriteTypeSpecRecord(ValueStream* s, const TypeSpec* spec, const StructureTypeTable* table) {
    switch (spec->code) {
    case kTypeStructure:
        WriteStructureReference(s, spec, table);
        return;
    case kTypeTypedAssocArray:
        // The array's own four bytes come first, then the reference to its structure type as a
        // second four-byte record.
        if (uint8_t* p = StreamReserve(s, 4)) p[0] = kTypeTypedAssocArray, p[1] = spec->aux, p[2] = 1, p[3] = 0;
        WriteStructureReference(s, spec, table);
        return;
    case kTypeArray: {
        const uint32_t start = s->position;
        // The header is reserved now and filled last, when the length is known. This needs bytes
        // already handed out to stay in place during later reservations.
        uint8_t* p = StreamReserve(s, 12);
        const DimensionPair* pairs = ArraySpecPairs(spec);
        if (uint8_t* q = StreamReserve(s, 8 * uint32_t(spec->dimensionCount))) std::memcpy(q, pairs, 8 * size_t(spec->dimensionCount));
        if (spec->pointer) WriteTypeSpecRecord(s, ArrayElementSpec(spec), table);
        if (p) {
            p[0] = kTypeArray;
            p[1] = spec->aux;
            p[2] = spec->pointer ? 1 : 0;
            p[3] = 0;
            // The length covers header, dimensions and element: two dimensions of a plain 4-byte
            // element give 12 + 16 + 4 = 32.
            Put32(p + 4, s->position - start);
            Put32(p + 8, spec->dimensionCount);
        }
        return;
    }
    default: break;
    }
    // A nonzero param32 of a string or binary adds four bytes, announced by the flag in p[3]. Zero
    // is left out.
    const bool extra = (spec->code == kTypeString || spec->code == kTypeBinary) && spec->param32;
    uint8_t* p = StreamReserve(s, 4);
    if (p) {
        p[0] = spec->code;
        p[1] = spec->aux;
        p[2] = p[3] = 0;
        switch (spec->code) {
        case kTypeDecimal: p[2] = spec->precision; p[3] = spec->scale; break;
        case kTypeString: p[3] = extra ? 1 : 0; break;
        case kTypeBinary: p[2] = static_cast<uint8_t>(spec->param16); p[3] = extra ? 1 : 0; break;
        case kTypeAssocArray: Put16(p + 2, spec->param16); break;
        default: break;
        }
    }
    if (extra)
        if (uint8_t* q = StreamReserve(s, 4)) Put32(q, spec->param32);
}

// Types are written in table order, because their position is the index that references use. A
// null table gives a bare 12-byte record with count 0.
void WriteStructureTypes(ValueStream* s, const StructureTypeTable* table) {
    const uint32_t start = s->position;
    uint8_t* header = StreamReserve(s, 12);
    const uint32_t count = table ? table->count : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const StructureType* type = table->types[i];
        if (uint8_t* p = StreamReserve(s, 8)) {
            Put32(p, kTypeStructure);
            p[4] = type->spare;
            p[5] = type->memberCount;
            Put16(p + 6, type->blockSize);
        }
        WriteCountedText(s, type->name);
        for (uint32_t m = 0; m < type->memberCount; ++m) {
            WriteCountedText(s, type->members[m]->name);
            WriteTypeSpecRecord(s, &type->members[m]->spec, table);
        }
    }
    if (header) {
        Put32(header, kStructureTypesRecord);
        Put32(header + 4, count);
        Put32(header + 8, s->position - start);
    }
}

StructureTypeTable* ReadStructureTypes(ValueStream* s) {
    const uint32_t start = s->position;
    const uint8_t* header = StreamRead(s, 12);
    const uint32_t count = Get32(header + 4);
    // The length includes these 12 bytes. A type takes at least 8 + 6 = 14 bytes, so a length of
    // 40 allows at most two types.
    const uint32_t length = Get32(header + 8);
    // Checked before anything is allocated: the record lies inside the stream, and every type
    // needs at least its header and a one-unit name.
    if (Get32(header) != kStructureTypesRecord || length < 12 || length > s->limit - start ||
        count > (length - 12) / 14)
        RaiseStreamFormatError();
    const uint32_t savedLimit = s->limit;
    const StructureTypeHooks* savedHooks = s->hooks;
    void* savedTypes = s->structureTypes;
    // One slot more than count is allocated. The zeroed entries mark types that are not read yet.
    auto* table = static_cast<StructureTypeTable*>(AllocRuntimeBlock(4 + 4 * (size_t(count) + 1)));
    std::memset(table, 0, 4 + 4 * (size_t(count) + 1));
    // Set before the first type is read, because TypeAt checks indexes against it and must accept
    // references to later types.
    table->count = count;
    s->limit = start + length;
    s->hooks = &kImageHooks;
    s->structureTypes = table;
    try {
        for (uint32_t i = 0; i < count; ++i) table->types[i] = ReadOneType(s);
        // Bytes left over after the last type are a format error too.
        if (s->position != start + length) RaiseStreamFormatError();
    } catch (...) {
        s->limit = savedLimit;
        s->hooks = savedHooks;
        s->structureTypes = savedTypes;
        ReleaseStructureTypeTable(table);
        throw;
    }
    s->limit = savedLimit;
    s->hooks = savedHooks;
    s->structureTypes = savedTypes;
    // Linking waits until all types are read, because ReadOneType may still move a block while it
    // shrinks it.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t m = 0; m < table->types[i]->memberCount; ++m) LinkLater(&table->types[i]->members[m]->spec, table);
    return table;
}

// Gives up the table's hold on each type, then frees the table itself. Null is accepted.
void ReleaseStructureTypeTable(StructureTypeTable* table) {
    if (!table) return;
    for (uint32_t i = 0; i < table->count; ++i) ReleaseStructureType(table->types[i]);
    FreeRuntimeBlock(table);
}
