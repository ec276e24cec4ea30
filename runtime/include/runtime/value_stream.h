// "TvmDataSave": the binary form of one engine value, in which the host keeps its settings in
// the registry and module images carry their constants and declared types.
//
// A stream is a 16-byte header (the NUL-padded tag "TvmDataSave", then the u32 format version
// 1) and one value record: a u32 type tag, then the payload of that type (arrays and
// associative arrays recursively; objects as class identifier, size and the bytes that their
// persistence interface wrote). All numbers are little-endian.
//
//   uint32_t size = SerializeValue(nullptr, &cell, 0);   // sizing pass
//   std::vector<uint8_t> blob(size);
//   SerializeValue(blob.data(), &cell, size);            // writes exactly `size` bytes
//   ...
//   ScopedValue back;
//   DeserializeValue(back.get(), blob.data(), blob.size());
//
// Errors (all thrown by pointer, class library exceptions):
// - reading past the end, an unknown tag, a bad declared-type record, a decimal out of range,
//   an array or associative array whose counts cannot be right, nesting deeper than
//   kMaxStreamNesting, a non-empty array or an object read with an allocator other than the
//   default one (whose values live in the caller's blocks, which cannot hold them), an object
//   read by a stream that refuses objects: COleException with SCODE kStreamFormatError
//   (catalogue row 16);
// - a format version other than 1: the script error of catalogue row 17 (CTvmException);
// - a type that has no record (void, expression, reference, member reference, variant):
//   COleException E_INVALIDARG; a structure: CNotSupportedException;
// - writing beyond the buffer given: CMemoryException;
// - object records: every failing COM call as a COleException with its HRESULT.
// When an exception leaves a read, the cell keeps what was already read; the caller clears it.
#pragma once

#include <cstdint>

#include "runtime/assoc.h"
#include "runtime/counted_text.h"
#include "runtime/value.h"

constexpr uint32_t kValueStreamVersion = 1;
constexpr uint32_t kValueStreamHeaderSize = 16;
constexpr SCODE kStreamFormatError = static_cast<SCODE>(0x800A0141);
// Containers nested deeper than this are refused by the reader (the format error).
constexpr uint32_t kMaxStreamNesting = 128;

// Key records of associative-array elements.
enum : uint32_t {
    kStreamIntKey = 256,
    kStreamTextKey = 257,
};

enum ValueStreamMode : uint32_t {
    kStreamWrite = 0,
    kStreamRead = 1,
    kStreamSizing = 2,
};

struct ValueStream;

// Structure types travel through hooks of the stream (module images supply their own; the
// base stream's hooks do nothing and answer 0).
struct StructureTypeHooks {
    int (*writeStructureType)(ValueStream* stream, const TypeSpec* spec);
    int (*readStructureType)(ValueStream* stream, TypeSpec* spec);
    // The structure type of a given index in the table that reading builds (null: none).
    void* (*structureTypeAt)(ValueStream* stream, uint32_t index);
};
const StructureTypeHooks* BaseStructureTypeHooks();

struct ValueStream {
    const StructureTypeHooks* hooks;
    uint32_t mode;
    uint32_t position;   // bytes written, needed or consumed so far
    uint32_t limit;      // the buffer's size; 0xFFFFFFFF in the sizing pass
    uint8_t* base;       // null in the sizing pass
    void* structureTypes;  // the structure-type table that reading may build
    uint32_t depth;      // containers entered by the reader
    // Set by a reader of bytes that must not make objects (module images): an object record,
    // which would create the class it names and load it from the record's bytes, is the format
    // error.
    bool refusesObjects;
};

// Sets up a stream for writing (buffer given) or sizing (buffer null), or for reading.
void InitWriteStream(ValueStream* stream, void* buffer, uint32_t size);
void InitReadStream(ValueStream* stream, const void* buffer, uint32_t size);

// With a null buffer: the size the value needs. With a buffer: writes the header and the
// value's record and answers the bytes written.
uint32_t SerializeValue(void* buffer, const ValueCell* cell, uint32_t bufferSize);
// Reads the header and one value record into cell (the default allocator); answers the bytes
// consumed.
uint32_t DeserializeValue(ValueCell* cell, const void* buffer, uint32_t size);

void ReadDataHeaderAndValue(ValueStream* stream, ValueCell* cell, ReaderAllocator* allocator);
void WriteDataHeader(ValueStream* stream);
void WriteValueRecord(ValueStream* stream, const ValueCell* cell);
void ReadValueRecord(ValueStream* stream, ValueCell* cell, uint32_t version, ReaderAllocator* allocator);

// n bytes at the position (null in the sizing pass); the position advances in every mode.
// More than the room left raises the memory exception.
uint8_t* StreamReserve(ValueStream* stream, uint32_t n);
// The next n bytes of the buffer; more than the bytes left raises the format error.
const uint8_t* StreamRead(ValueStream* stream, uint32_t n);

// Declared types as module images carry them; read into the in-memory layout (an array TypeSpec
// with its pairs and, right behind them, its element TypeSpec).
void ReadTypeSpec(ValueStream* stream, TypeSpec* spec, uint32_t version);
void ReadArrayTypeSpec(ValueStream* stream, TypeSpec* spec, uint32_t version);
// The in-memory size of the TypeSpec whose record starts at the position (not consumed);
// -1 for version 0.
int32_t ArrayTypeSpecSize(ValueStream* stream, uint32_t version);

// The CountedText at the position, used in place; the position moves past it.
const CountedText* ReadCountedTextInPlace(ValueStream* stream);
void WriteCountedText(ValueStream* stream, const CountedText* text);

[[noreturn]] void RaiseStreamFormatError();
