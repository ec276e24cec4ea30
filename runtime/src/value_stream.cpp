// The value stream: the cursor, the header, and the writers and readers of every value record.
#include "runtime/value_stream.h"

#include <cstring>

#include "classlib/exceptions.h"
#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/counted_text.h"
#include "runtime/engine_object.h"
#include "runtime/error.h"
#include "runtime/exact_values.h"
#include "stream_adapters.h"

namespace {

constexpr char kHeaderTag[12] = "TvmDataSave";

int NoStructureWrite(ValueStream*, const TypeSpec*) { return 0; }
int NoStructureRead(ValueStream*, TypeSpec*) { return 0; }
void* NoStructureType(ValueStream*, uint32_t) { return nullptr; }
const StructureTypeHooks kBaseHooks = {NoStructureWrite, NoStructureRead, NoStructureType};

inline void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint32_t BytesLeft(const ValueStream* s) { return s->limit - s->position; }

// ---- Writers ----------------------------------------------------------------------------

using Writer = void (*)(ValueStream*, const ValueCell*);

// A fixed record: the tag and `size` payload bytes copied from the cell's payload.
template <uint32_t Size>
void WriteFixed(ValueStream* s, const ValueCell* cell) {
    if (uint8_t* p = StreamReserve(s, 4 + Size)) {
        Put32(p, cell->type());
        std::memcpy(p + 4, cell->v.raw, Size);
    }
}

void WriteDecimal(ValueStream* s, const ValueCell* cell) {
    const uint8_t* bytes = cell->v.decimal.bytes;
    const uint32_t n = bytes[1] & 0x7F;
    if (uint8_t* p = StreamReserve(s, 6 + n)) {
        Put32(p, kTypeDecimal);
        std::memcpy(p + 4, bytes, 2 + n);
    }
}

void WriteDate(ValueStream* s, const ValueCell* cell) {
    if (uint8_t* p = StreamReserve(s, 8)) {
        const DatePart& d = cell->v.date;
        Put32(p, kTypeDate);
        std::memcpy(p + 4, &d.year, 2);
        p[6] = d.month;
        p[7] = d.day;
    }
}

void WriteTime(ValueStream* s, const ValueCell* cell) {
    if (uint8_t* p = StreamReserve(s, 8)) {
        const TimePart& t = cell->v.time;
        Put32(p, kTypeTime);
        p[4] = t.hour1;
        p[5] = t.minute1;
        p[6] = t.second1;
        p[7] = t.hundredths;
    }
}

void WriteDateTime(ValueStream* s, const ValueCell* cell) {
    if (uint8_t* p = StreamReserve(s, 12)) {
        const DateTimePart& dt = cell->v.dateTime;
        Put32(p, kTypeDateTime);
        std::memcpy(p + 4, &dt.date.year, 2);
        p[6] = dt.date.month;
        p[7] = dt.date.day;
        p[8] = dt.time.hour1;
        p[9] = dt.time.minute1;
        p[10] = dt.time.second1;
        p[11] = dt.time.hundredths;
    }
}

void WriteInterval(ValueStream* s, const ValueCell* cell) {
    if (uint8_t* p = StreamReserve(s, 12)) {
        const IntervalPart& iv = cell->v.interval;
        Put32(p, kTypeInterval);
        std::memcpy(p + 4, &iv.days, 4);
        p[8] = static_cast<uint8_t>(iv.hours);
        p[9] = static_cast<uint8_t>(iv.minutes);
        p[10] = static_cast<uint8_t>(iv.seconds);
        p[11] = static_cast<uint8_t>(iv.hundredths);
    }
}

void WriteString(ValueStream* s, const ValueCell* cell) {
    if (uint8_t* p = StreamReserve(s, 4)) Put32(p, kTypeString);
    WriteCountedText(s, cell->v.text);
}

void WriteBinary(ValueStream* s, const ValueCell* cell) {
    const ByteBuffer& b = cell->v.binary;
    if (uint8_t* p = StreamReserve(s, 8 + b.length)) {
        Put32(p, kTypeBinary);
        Put32(p + 4, b.length);
        if (b.length) std::memcpy(p + 8, b.bytes, b.length);
    }
}

void WriteArray(ValueStream* s, const ValueCell* cell) {
    const ArrayPayload& a = cell->v.array;
    const uint32_t d = a.spec ? a.spec->dimensionCount : 0;
    uint8_t* p = StreamReserve(s, 12 + 8 * d);
    if (p) {
        Put32(p + 4, d);
        Put32(p + 8, a.count);
        if (d) std::memcpy(p + 12, ArraySpecPairs(a.spec), 8 * size_t(d));
    }
    for (uint32_t i = 0; i < a.count; ++i) WriteValueRecord(s, &a.cells[i]);
    if (p) Put32(p, kTypeArray);
}

void WriteAssoc(ValueStream* s, const ValueCell* cell) {
    const AssocArrayPayload& a = cell->v.assoc;
    uint8_t* p = StreamReserve(s, 8);
    if (p) Put32(p + 4, a.count);
    for (const AssocElement* e = a.first; e; e = e->next) {
        if (e->hasTextKey()) {
            if (uint8_t* k = StreamReserve(s, 4)) Put32(k, kStreamTextKey);
            WriteCountedText(s, e->keyText());
        } else if (uint8_t* k = StreamReserve(s, 8)) {
            Put32(k, kStreamIntKey);
            Put32(k + 4, static_cast<uint32_t>(e->key));
        } else {
            // sizing pass: the key record was counted by the reservation
        }
        WriteValueRecord(s, &e->value);
    }
    if (p) Put32(p, kTypeAssocArray);
}

void WriteObject(ValueStream* s, const ValueCell* cell) {
    uint8_t* p = StreamReserve(s, 4);
    IUnknown* object = cell->type() == kTypeIUnknown ? cell->v.unknown : static_cast<IUnknown*>(cell->v.object);
    WritePersistedObject(s, object);
    if (p) Put32(p, cell->type());
}

[[noreturn]] void WriteNoRecord(ValueStream*, const ValueCell*) { AfxThrowOleException(E_INVALIDARG); }
[[noreturn]] void WriteStructure(ValueStream*, const ValueCell*) { AfxThrowNotSupportedException(); }

const Writer kWriters[kValueTypeCount] = {
    WriteNoRecord,   WriteFixed<0>,  WriteFixed<1>,   WriteFixed<1>,    // void nil boolean int8
    WriteFixed<2>,   WriteFixed<4>,  WriteFixed<4>,   WriteFixed<8>,    // int16 int32 real4 real8
    WriteFixed<8>,   WriteDecimal,   WriteDate,       WriteTime,        // currency decimal date time
    WriteDateTime,   WriteInterval,  WriteString,     WriteBinary,      // datetime interval string binary
    WriteObject,     WriteObject,    WriteArray,      WriteAssoc,       // object namedobject array assoc
    WriteStructure,  WriteNoRecord,  WriteNoRecord,   WriteObject,      // structure expression reference iunknown
    WriteNoRecord,   WriteNoRecord,  WriteNoRecord,   WriteNoRecord,    // member ref, 25-27
    WriteNoRecord,   WriteNoRecord,  WriteNoRecord,   WriteNoRecord,    // 28-31
};

// ---- Readers ----------------------------------------------------------------------------

using Reader = void (*)(ValueStream*, ValueCell*, uint32_t version, ReaderAllocator*);

template <uint32_t Size, uint32_t Tag>
void ReadFixed(ValueStream* s, ValueCell* cell, uint32_t, ReaderAllocator*) {
    const uint8_t* p = StreamRead(s, 4 + Size);
    cell->tag = Tag;
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    std::memcpy(cell->v.raw, p + 4, Size);
    if (Tag == kTagBoolean && cell->v.boolean) cell->v.boolean = 1;
}

void ReadDecimal(ValueStream* s, ValueCell* cell, uint32_t, ReaderAllocator* allocator) {
    const uint8_t* head = StreamRead(s, 6);
    const uint32_t n = head[5] & 0x7F;
    if (n + 2 > 24) RaiseStreamFormatError();
    const uint8_t* bytes = StreamRead(s, n) - 2;
    // Only what the decimal arithmetic can hold: at most 20 base-100 digits of 0 to 99, the
    // first of them not 0 (the routines take the first digit for the leading one: a divisor
    // 0, 0, 5 divided by zero), and an exponent from -64 to 62.
    const int8_t exponent = static_cast<int8_t>(bytes[0]);
    if (n > 20 || exponent < -64 || exponent > 62 || (n != 0 && bytes[2] == 0)) RaiseStreamFormatError();
    for (uint32_t i = 0; i < n; ++i)
        if (bytes[2 + i] > 99) RaiseStreamFormatError();
    if (allocator == DefaultReaderAllocator()) {
        StoreStreamDecimal(cell, bytes, n + 2);
        return;
    }
    auto* block = static_cast<uint8_t*>(allocator->allocBlock(allocator, n + 2));
    std::memcpy(block, bytes, n + 2);
    cell->tag = kTagDecimal | (allocator->storageFlags & kFlagOwned);
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    cell->v.decimal.bytes = block;
}

void ReadDate(ValueStream* s, ValueCell* cell, uint32_t, ReaderAllocator*) {
    const uint8_t* p = StreamRead(s, 8);
    uint16_t year;
    std::memcpy(&year, p + 4, 2);
    SetDateValue(cell, year, p[6], p[7]);
}

void ReadTime(ValueStream* s, ValueCell* cell, uint32_t, ReaderAllocator*) {
    const uint8_t* p = StreamRead(s, 8);
    SetTimeValue(cell, p[4], p[5], p[6], p[7]);
}

void ReadDateTime(ValueStream* s, ValueCell* cell, uint32_t, ReaderAllocator*) {
    const uint8_t* p = StreamRead(s, 12);
    uint16_t year;
    std::memcpy(&year, p + 4, 2);
    SetDateTimeValue(cell, year, p[6], p[7], p[8], p[9], p[10], p[11]);
}

void ReadInterval(ValueStream* s, ValueCell* cell, uint32_t, ReaderAllocator*) {
    const uint8_t* p = StreamRead(s, 12);
    int32_t days;
    std::memcpy(&days, p + 4, 4);
    SetStreamInterval(cell, days, static_cast<int8_t>(p[8]), static_cast<int8_t>(p[9]), static_cast<int8_t>(p[10]),
                      static_cast<int8_t>(p[11]));
}

// A text record's count and units, after its first unit was taken with the count: the count
// must leave room for its units before anything is computed from it.
const wchar_t* ReadTextUnits(ValueStream* s, const uint8_t* countAndFirstUnit, uint32_t* count) {
    const uint32_t n = Get32(countAndFirstUnit);
    if (n < 1 || n - 1 > BytesLeft(s) / 2) RaiseStreamFormatError();
    StreamRead(s, 2 * (n - 1));
    *count = n;
    return reinterpret_cast<const wchar_t*>(countAndFirstUnit + 4);
}

// Copies count units into a new text of the allocator; the last unit is always the NUL.
CountedText* CopyText(ReaderAllocator* allocator, const wchar_t* units, uint32_t count) {
    CountedText* text = allocator->allocText(allocator, count);
    text->count = count;
    std::memcpy(text->units, units, 2 * size_t(count));
    text->units[count - 1] = 0;
    return text;
}

void ReadString(ValueStream* s, ValueCell* cell, uint32_t, ReaderAllocator* allocator) {
    const uint8_t* p = StreamRead(s, 10);
    uint32_t count;
    const wchar_t* units = ReadTextUnits(s, p + 4, &count);
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    if (count == 1) {
        cell->tag = kTagStaticString;
        cell->v.text = const_cast<CountedText*>(EmptyCountedText());
        return;
    }
    cell->v.text = CopyText(allocator, units, count);
    cell->tag = kTagString | (allocator->storageFlags & kFlagOwned);
}

void ReadBinary(ValueStream* s, ValueCell* cell, uint32_t, ReaderAllocator* allocator) {
    const uint32_t length = Get32(StreamRead(s, 8) + 4);
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    if (length == 0) {
        cell->tag = uint32_t(kTagBinary) | kFlagStatic;
        return;
    }
    const uint8_t* bytes = StreamRead(s, length);
    auto* block = static_cast<uint8_t*>(allocator->allocBlock(allocator, length));
    std::memcpy(block, bytes, length);
    cell->v.binary.length = length;
    cell->v.binary.bytes = block;
    cell->tag = kTagBinary | (allocator->storageFlags & kFlagOwned);
}

// Containers count their depth so that a hostile stream cannot exhaust the stack.
struct NestingScope {
    ValueStream* s;
    explicit NestingScope(ValueStream* stream) : s(stream) {
        if (++s->depth > kMaxStreamNesting) RaiseStreamFormatError();
    }
    ~NestingScope() { --s->depth; }
};

void ReadArray(ValueStream* s, ValueCell* cell, uint32_t version, ReaderAllocator* allocator) {
    NestingScope nesting(s);
    const uint8_t* p = StreamRead(s, 12);
    const uint32_t d = Get32(p + 4);
    const uint32_t e = Get32(p + 8);
    if (d > 65535 || d > BytesLeft(s) / 8) RaiseStreamFormatError();
    const uint8_t* pairs = StreamRead(s, 8 * d);
    // Every element that the writer writes is a record of at least 4 bytes and the writer
    // writes every element, so no real stream makes more elements than its bytes can hold.
    if (d == 0 && e == 0) {  // the empty array (no shape at all)
        std::memset(cell->v.raw, 0, sizeof cell->v.raw);
        cell->tag = uint32_t(kTagArray) | kFlagOwned;
        return;
    }
    // An array's cells come from the runtime heap: a reader that places values in the caller's
    // blocks (literals in code, which nothing releases) cannot hold one.
    if (allocator != DefaultReaderAllocator()) RaiseStreamFormatError();
    uint64_t elements = 1;
    for (uint32_t i = 0; i < d; ++i) {
        elements *= Get32(pairs + 8 * i);
        // Also no more cells than the address space holds (24 bytes each): a shape beyond
        // that is a broken stream, not a script's array that ran out of memory.
        if (elements > BytesLeft(s) / 4 || elements > kMaxArrayElements) RaiseStreamFormatError();
    }
    if (e > elements) RaiseStreamFormatError();
    ReadArrayShape(cell, d, reinterpret_cast<const DimensionPair*>(pairs));
    for (uint32_t i = 0; i < e; ++i) ReadValueRecord(s, &cell->v.array.cells[i], version, allocator);
}

void ReadAssoc(ValueStream* s, ValueCell* cell, uint32_t version, ReaderAllocator* allocator) {
    NestingScope nesting(s);
    const uint32_t e = Get32(StreamRead(s, 8) + 4);
    // Each element is a key record of at least 8 bytes and a value record of at least 4.
    if (e > BytesLeft(s) / 12) RaiseStreamFormatError();
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    const bool ownedByCell = allocator == DefaultReaderAllocator();
    cell->tag = ownedByCell ? (uint32_t(kTagAssocArray) | kFlagOwned) : kTagAssocArray;
    AssocArrayPayload* payload = &cell->v.assoc;
    if (e == 0) return;
    payload->index = static_cast<AssocElement**>(allocator->allocBlock(allocator, e * sizeof(AssocElement*)));
    for (uint32_t i = 0; i < e; ++i) {
        const uint8_t* k = StreamRead(s, 8);
        ValueCell* slot;
        if (Get32(k) == kStreamIntKey) {
            slot = AssocAppendIntKey(payload, static_cast<int32_t>(Get32(k + 4)), allocator);
        } else {
            StreamRead(s, 2);  // the first unit, so that the count is read as for strings
            const uint8_t* countAndFirst = k + 4;
            uint32_t count;
            const wchar_t* units = ReadTextUnits(s, countAndFirst, &count);
            // The key copied out of the stream, its last unit forced to the NUL.
            const ScopedCountedText key(CopyText(DefaultReaderAllocator(), units, count));
            slot = AssocAppendTextKey(payload, key.text, allocator);
        }
        // A key that came twice: the later value replaces the earlier one.
        ClearValue(slot);
        slot->tag = kTagNil;
        ReadValueRecord(s, slot, version, allocator);
    }
}

void ReadObject(ValueStream* s, ValueCell* cell, uint32_t, ReaderAllocator* allocator) {
    // Nor an object's reference, which nothing would release (and no object is made for it).
    if (allocator != DefaultReaderAllocator() || s->refusesObjects) RaiseStreamFormatError();
    const uint32_t tag = Get32(StreamRead(s, 4));
    ReadPersistedObjectValue(s, cell, tag);
}

[[noreturn]] void ReadNoRecord(ValueStream*, ValueCell*, uint32_t, ReaderAllocator*) {
    AfxThrowOleException(E_INVALIDARG);
}
[[noreturn]] void ReadStructure(ValueStream*, ValueCell*, uint32_t, ReaderAllocator*) {
    AfxThrowNotSupportedException();
}

const Reader kReaders[kValueTypeCount] = {
    ReadNoRecord,                    ReadFixed<0, kTagNil>,          // void nil
    ReadFixed<1, kTagBoolean>,       ReadFixed<1, kTagInt8>,         // boolean int8
    ReadFixed<2, kTagInt16>,         ReadFixed<4, kTagInt32>,        // int16 int32
    ReadFixed<4, kTagReal4>,         ReadFixed<8, kTagReal8>,        // real4 real8
    ReadFixed<8, kTagCurrency>,      ReadDecimal,                    // currency decimal
    ReadDate,                        ReadTime,                       // date time
    ReadDateTime,                    ReadInterval,                   // datetime interval
    ReadString,                      ReadBinary,                     // string binary
    ReadObject,                      ReadObject,                     // object namedobject
    ReadArray,                       ReadAssoc,                      // array assoc
    ReadStructure,                   ReadNoRecord,                   // structure expression
    ReadNoRecord,                    ReadObject,                     // reference iunknown
    ReadNoRecord, ReadNoRecord, ReadNoRecord, ReadNoRecord,          // 24-27
    ReadNoRecord, ReadNoRecord, ReadNoRecord, ReadNoRecord,          // 28-31
};

}  // namespace

void StoreStreamDecimal(ValueCell* cell, const uint8_t* bytes, uint32_t n) {
    DecimalNumber number;
    std::memcpy(&number, bytes, n);
    StoreDecimalPayload(cell, &number);
}

[[noreturn]] void RaiseStreamFormatError() { AfxThrowOleException(kStreamFormatError); }

const StructureTypeHooks* BaseStructureTypeHooks() { return &kBaseHooks; }

void InitWriteStream(ValueStream* stream, void* buffer, uint32_t size) {
    *stream = ValueStream{};
    stream->hooks = &kBaseHooks;
    if (buffer) {
        stream->mode = kStreamWrite;
        stream->limit = size;
        stream->base = static_cast<uint8_t*>(buffer);
    } else {
        stream->mode = kStreamSizing;
        stream->limit = 0xFFFFFFFF;
    }
}

void InitReadStream(ValueStream* stream, const void* buffer, uint32_t size) {
    *stream = ValueStream{};
    stream->hooks = &kBaseHooks;
    stream->mode = kStreamRead;
    stream->limit = size;
    stream->base = static_cast<uint8_t*>(const_cast<void*>(buffer));
}

uint8_t* StreamReserve(ValueStream* stream, uint32_t n) {
    if (stream->mode == kStreamSizing) {
        if (n > 0xFFFFFFFF - stream->position) AfxThrowMemoryException();
        stream->position += n;
        return nullptr;
    }
    if (n > stream->limit - stream->position) AfxThrowMemoryException();
    uint8_t* p = stream->base + stream->position;
    stream->position += n;
    return p;
}

const uint8_t* StreamRead(ValueStream* stream, uint32_t n) {
    if (n > stream->limit - stream->position) RaiseStreamFormatError();
    const uint8_t* p = stream->base + stream->position;
    stream->position += n;
    return p;
}

void WriteDataHeader(ValueStream* stream) {
    if (uint8_t* p = StreamReserve(stream, kValueStreamHeaderSize)) {
        std::memcpy(p, kHeaderTag, 12);
        Put32(p + 12, kValueStreamVersion);
    }
}

void WriteValueRecord(ValueStream* stream, const ValueCell* cell) { kWriters[cell->type()](stream, cell); }

void WriteCountedText(ValueStream* stream, const CountedText* text) {
    if (uint8_t* p = StreamReserve(stream, 4 + 2 * text->count)) {
        Put32(p, text->count);
        std::memcpy(p + 4, text->units, 2 * size_t(text->count));
    }
}

const CountedText* ReadCountedTextInPlace(ValueStream* stream) {
    const uint8_t* p = StreamRead(stream, 4);
    const uint32_t count = Get32(p);
    if (count < 1 || count > BytesLeft(stream) / 2) RaiseStreamFormatError();
    const uint8_t* units = StreamRead(stream, 2 * count);
    // Used in place, so it cannot be given a NUL: a text without one is refused.
    if (units[2 * count - 2] != 0 || units[2 * count - 1] != 0) RaiseStreamFormatError();
    return reinterpret_cast<const CountedText*>(p);
}

uint32_t SerializeValue(void* buffer, const ValueCell* cell, uint32_t bufferSize) {
    ValueStream stream;
    InitWriteStream(&stream, buffer, bufferSize);
    WriteDataHeader(&stream);
    WriteValueRecord(&stream, cell);
    return stream.position;
}

void ReadValueRecord(ValueStream* stream, ValueCell* cell, uint32_t version, ReaderAllocator* allocator) {
    if (version != kValueStreamVersion) RaiseError(17);
    if (BytesLeft(stream) < 4) RaiseStreamFormatError();
    const uint32_t tag = Get32(stream->base + stream->position);
    if (tag > 29) RaiseStreamFormatError();
    kReaders[tag](stream, cell, version, allocator);
}

void ReadDataHeaderAndValue(ValueStream* stream, ValueCell* cell, ReaderAllocator* allocator) {
    const uint8_t* header = StreamRead(stream, kValueStreamHeaderSize);
    ReadValueRecord(stream, cell, Get32(header + 12), allocator);
}

uint32_t DeserializeValue(ValueCell* cell, const void* buffer, uint32_t size) {
    ValueStream stream;
    InitReadStream(&stream, buffer, size);
    ReadDataHeaderAndValue(&stream, cell, DefaultReaderAllocator());
    return stream.position;
}
