// The engine's value: one fixed-size 24-byte cell for every value from a boolean to an
// automation object. The layout is a binary interface (the preview server exchanges cells
// with the maker's value runtime library), so it is held by static_asserts below.
//
// Ownership: at most one cell has kFlagOwned for a given payload. Shallow copies borrow and
// must not outlive the owner; a payload flagged kFlagStatic is never freed nor duplicated.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>
#include <oaidl.h>

#include "runtime/counted_text.h"

struct EngineObjectInterface;
struct AssocElement;
struct ValueCell;

// The value types: the tag word's low 5 bits. Codes 25, 27 and 28 occur only as declared-type
// codes of a TypeSpec; 26 and 29-31 are not assigned.
enum ValueType : uint8_t {
    kTypeVoid = 0,
    kTypeNil = 1,
    kTypeBoolean = 2,
    kTypeInt8 = 3,
    kTypeInt16 = 4,
    kTypeInt32 = 5,
    kTypeReal4 = 6,
    kTypeReal8 = 7,
    kTypeCurrency = 8,
    kTypeDecimal = 9,
    kTypeDate = 10,
    kTypeTime = 11,
    kTypeDateTime = 12,
    kTypeInterval = 13,
    kTypeString = 14,
    kTypeBinary = 15,
    kTypeObject = 16,
    kTypeNamedObject = 17,
    kTypeArray = 18,
    kTypeAssocArray = 19,
    kTypeStructure = 20,
    kTypeExpression = 21,
    kTypeReference = 22,
    kTypeIUnknown = 23,
    kTypeMemberRef = 24,
    kTypeVariant = 25,
    kTypeStructureRef = 27,
    kTypeTypedAssocArray = 28,
};
constexpr int kValueTypeCount = 32;

// Tag word bits.
enum : uint32_t {
    kTagTypeMask = 0x0000001F,
    kTagCodeMask = 0x000000FF,  // the whole low byte holds the code

    // Kind bits, fixed per type.
    kKindNumeric = 0x00400000,
    kKindPointer = 0x00800000,
    kKindIndirect = 0x00200000,    // reference, member reference
    kKindExpression = 0x00100000,
    kKindObject = 0x00080000,      // an object whose default property may be fetched
    kKindNamed = 0x00040000,       // named object or structure
    kKindUnknown = 0x00020000,     // plain IUnknown
    kKindMask = 0x00FF0000,

    // Storage flags.
    kFlagOwned = 0x80000000,
    kFlagStatic = 0x40000000,          // borrowed static: never freed, never duplicated
    kFlagInlineDecimal = 0x20000000,   // the decimal's bytes live in the cell itself
    kFlagTyped = 0x08000000,           // typed slot linked to the TypeSpec at offset 4
    kFlagStorageMask = 0x0F000000,     // typed-slot bits kept by a named-object duplicate

    // Masks of the copy operations.
    kShallowCopyMask = 0x70FFFFFF,     // drops ownership and typed-slot bits
    kMoveMask = 0xF0FFFFFF,            // keeps ownership, drops typed-slot bits
    kSharedPointerTest = 0xC0800000,   // (tag & this) == kKindPointer: a shared pointer payload

    // Resolve masks.
    kResolveAll = 0x003C0000,          // everything indirect, default properties, named objects
    kResolveIndirect = 0x00300000,     // references, member references, expressions
    kResolveNoDefault = 0x00340000,    // all but the object default property
};

// Tag templates (kind bits | code) and the tags that the runtime writes.
enum : uint32_t {
    kTagVoid = 0x00000000,
    kTagNil = 0x00400001,
    kTagBoolean = 0x00400002,
    kTagInt8 = 0x00400003,
    kTagInt16 = 0x00400004,
    kTagInt32 = 0x00400005,
    kTagReal4 = 0x00400006,
    kTagReal8 = 0x00400007,
    kTagCurrency = 0x00400008,
    kTagDecimal = 0x00C00009,
    kTagDecimalInline = 0x20C00009,
    kTagDate = 0x0000000A,
    kTagTime = 0x0000000B,
    kTagDateTime = 0x0000000C,
    kTagInterval = 0x0000000D,
    kTagString = 0x0080000E,
    kTagBinary = 0x0080000F,
    kTagObject = 0x00880010,
    kTagNamedObject = 0x00840011,
    kTagArray = 0x00800012,
    kTagAssocArray = 0x00800013,
    kTagStructure = 0x00840014,
    kTagExpression = 0x00100015,
    kTagReference = 0x00A00016,
    kTagIUnknown = 0x00820017,
    kTagMemberRef = 0x00A00018,

    kTagOwnedString = 0x8080000E,
    kTagStaticString = 0x4080000E,
    kTagOwnedBinary = 0x8080000F,
    kTagNothingObject = 0x48880010,       // typed object slot holding the NothingObject
    kTagNothingNamedObject = 0x48840011,
};

// Store kinds carried in the link word of a value that is being stored.
enum : uint32_t {
    kStoreValue = 4,
    kStoreObjectReference = 8,
};

// Declared type (scalar form, 8 bytes). The array form (code 18) starts the same way with the
// dimension count in param16 and the element spec pointer in param32, followed by its pairs.
struct TypeSpec {
    uint8_t code;
    uint8_t aux;       // not interpreted by the value runtime
    union {
        uint16_t param16;
        struct {
            uint8_t precision;  // decimal
            uint8_t scale;
        };
        uint16_t dimensionCount;  // array
    };
    union {
        uint32_t param32;
        void* pointer;             // array: element TypeSpec; structure: its StructureType
    };
};
static_assert(sizeof(TypeSpec) == 8);

struct DatePart {
    uint8_t day;     // 0: not set
    uint8_t month;
    uint16_t year;
};
struct TimePart {
    uint8_t hundredths;
    uint8_t second1;  // second + 1; 0: not set
    uint8_t minute1;
    uint8_t hour1;
};
struct DateTimePart {
    TimePart time;
    DatePart date;
};
struct IntervalPart {
    int8_t hundredths;
    int8_t seconds;
    int8_t minutes;
    int8_t hours;
    int32_t days;
};
static_assert(sizeof(DatePart) == 4 && sizeof(TimePart) == 4 && sizeof(DateTimePart) == 8 &&
              sizeof(IntervalPart) == 8);

struct DecimalPayload {
    uint8_t* bytes;          // with kFlagInlineDecimal: points at inlineBytes of the same cell
    uint8_t inlineBytes[12];
};
struct ArrayPayload {
    TypeSpec* spec;          // the array's own TypeSpec copy
    uint32_t count;          // element count (1 for zero dimensions)
    ValueCell* cells;
};
struct AssocArrayPayload {
    AssocElement* first;
    AssocElement** lastLink;
    uint32_t count;
    AssocElement** index;
};
struct ExpressionPayload {
    const void* code;
    void* frame;
    uint32_t third;
};

// An index path: u32 number of index lists, then each list as u32 index count followed by
// that many cells. Reached only through the helpers below.
struct IndexPath {
    uint32_t listCount;
};
struct ReferencePayload {
    ValueCell* target;
    IndexPath* path;         // null: the target itself
};

// Arguments of a member reference: a count, then that many cells.
struct MemberArgList;
struct MemberRefPayload {
    EngineObjectInterface* object;
    MemberArgList* args;     // may be null
    int32_t memberId;
    uint32_t invokeKind;
};

#pragma pack(push, 4)
struct ValueCell {
    uint32_t tag;
    union {
        const TypeSpec* spec;  // only while kFlagTyped is set
        uint32_t storeKind;    // on a value being stored: kStoreValue / kStoreObjectReference
    } link;
    union Payload {
        uint8_t raw[16];
        uint32_t words[4];
        uint8_t boolean;
        int8_t i8;
        int16_t i16;
        int32_t i32;
        float r4;
        double r8;
        int64_t currency;     // units of 1/10000
        DecimalPayload decimal;
        DatePart date;
        TimePart time;
        DateTimePart dateTime;
        IntervalPart interval;
        CountedText* text;
        ByteBuffer binary;
        EngineObjectInterface* object;  // object and named object (engine or wrapped)
        ArrayPayload array;
        AssocArrayPayload assoc;
        EngineObjectInterface* structure;
        ExpressionPayload expression;
        ReferencePayload reference;
        IUnknown* unknown;
        MemberRefPayload member;
    } v;

    uint8_t type() const { return static_cast<uint8_t>(tag & kTagTypeMask); }
};

struct MemberArgList {
    uint32_t count;
    ValueCell cells[1];  // really `count` cells
};
#pragma pack(pop)

static_assert(sizeof(ValueCell) == 24, "ValueCell is a fixed 24-byte binary layout");
static_assert(alignof(ValueCell) == 4);
static_assert(offsetof(ValueCell, tag) == 0);
static_assert(offsetof(ValueCell, link) == 4);
static_assert(offsetof(ValueCell, v) == 8);
static_assert(offsetof(ValueCell, v.decimal.inlineBytes) == 12);
static_assert(offsetof(ValueCell, v.dateTime.date) == 12);
static_assert(offsetof(ValueCell, v.interval.days) == 12);
static_assert(offsetof(ValueCell, v.binary.bytes) == 12);
static_assert(offsetof(ValueCell, v.array.cells) == 16);
static_assert(offsetof(ValueCell, v.assoc.index) == 20);
static_assert(offsetof(ValueCell, v.expression.third) == 16);
static_assert(offsetof(ValueCell, v.reference.path) == 12);
static_assert(offsetof(ValueCell, v.member.memberId) == 16);
static_assert(offsetof(ValueCell, v.member.invokeKind) == 20);
static_assert(offsetof(MemberArgList, cells) == 4);

inline bool IsSharedPointerPayload(uint32_t tag) { return (tag & kSharedPointerTest) == kKindPointer; }
inline void SetNil(ValueCell* cell) { cell->tag = kTagNil; }

// Shared static values (never freed).
extern const ValueCell g_nilCell;                   // tag nil, zero payload
extern const ExpressionPayload g_emptyExpression;   // a code block with one record 0x000000C2
EngineObjectInterface* NothingObject();             // the static object that stands for Nothing
const CountedText* ValueTypeName(uint32_t code);    // the engine's type-name table (& 0x1F)
uint32_t ValueTagTemplate(uint32_t code);           // kind bits | code

// The engine's object allocator (process heap): cells of arrays, stack blocks, elements.
void* AllocRuntimeBlock(size_t bytes);              // raises the memory exception
void* TryAllocRuntimeBlock(size_t bytes);
void* ReallocRuntimeBlock(void* block, size_t bytes);  // raises; the old block stays on failure
void FreeRuntimeBlock(void* block);

// Copying and moving.
void CopyValueShallow(ValueCell* dst, const ValueCell* src);
void CopyValue(ValueCell* dst, const ValueCell* src);
void CopyAndResolveValue(ValueCell* dst, const ValueCell* src, uint32_t mask);
void CopyAndResolveIfNeeded(ValueCell* dst, const ValueCell* src, uint32_t mask);
void CopyResolvedValue(ValueCell* dst, const ValueCell* src, uint32_t mask);
void MoveValue(ValueCell* dst, ValueCell* src);
void TransferValue(ValueCell* dst, ValueCell* src);
void MakeValueOwned(ValueCell* cell);
void AssignValue(ValueCell* dst, ValueCell* src);

// Releasing.
void ClearValue(ValueCell* cell);
void ReleaseValuePayload(ValueCell* cell);
// Duplicates a shared pointer payload in place and sets kFlagOwned (the ownership table).
void DuplicateValuePayload(ValueCell* cell);

// Resolving.
void ResolveValue(ValueCell* cell, uint32_t mask);
void ResolveValueIfNeeded(ValueCell* cell, uint32_t mask);
int TryResolveValue(ValueCell* cell, uint32_t mask);
int TryResolveValueMask(ValueCell* cell, uint32_t mask);

// Typed slots and setters.
void InitValueForTypeSpec(ValueCell* cell, const TypeSpec* spec);
void InitArrayValue(ValueCell* cell, const TypeSpec* spec);
void InitAssocArrayValue(ValueCell* cell);
void InitReferenceValue(ValueCell* cell, ValueCell* target);
void SetDateValue(ValueCell* cell, uint32_t year, uint32_t month, uint32_t day);
void SetTimeValue(ValueCell* cell, uint32_t hour1, uint32_t minute1, uint32_t second1, uint32_t hundredths);
void SetDateTimeValue(ValueCell* cell, uint32_t year, uint32_t month, uint32_t day, uint32_t hour1,
                      uint32_t minute1, uint32_t second1, uint32_t hundredths);
int SetDateTimeFieldsChecked(DateTimePart* payload, uint32_t year, uint32_t month, uint32_t day,
                             uint32_t hour1, uint32_t minute1, uint32_t second1, uint32_t hundredths);
void SetBinaryValue(ValueCell* cell, uint32_t length, const void* bytes, uint32_t mode);
int8_t ValueToInt8(const ValueCell* cell);
int16_t ValueToInt16(const ValueCell* cell);

// Index paths of references.
size_t IndexPathSize(const IndexPath* path);
IndexPath* CopyIndexPath(const IndexPath* path);
void ReleaseIndexPath(IndexPath* path);  // releases every index cell, then frees the path
// The first index list of a path and the next one after a list: {u32 count, cells}.
uint32_t* IndexPathFirstList(IndexPath* path);
uint32_t* IndexPathNextList(uint32_t* list);
inline ValueCell* IndexListCells(uint32_t* list) { return reinterpret_cast<ValueCell*>(list + 1); }

// Member reference argument lists.
MemberArgList* CopyMemberArgList(const MemberArgList* args);
void ReleaseMemberArgList(MemberArgList* args);

// Debug output to the debugger (never on a production path).
void DumpValue(const ValueCell* cell, const wchar_t* name, int level, const char* prefix);
void DumpValueList(const AssocArrayPayload* list, const wchar_t* name);
void DumpText(const CountedText* text, const wchar_t* name);
void DumpReferenceCount(IUnknown* object, const wchar_t* name);
// Formats the line that DumpValue writes (without sending it); used by DumpValue and its tests.
// Writes at most `size` bytes (code page 932) including the NUL.
void FormatValueDumpLine(char* out, size_t size, const ValueCell* cell, const wchar_t* name, int level,
                         const char* prefix);

// RAII: a cell that is cleared (owned payload released) when the scope ends.
struct ScopedValue {
    ValueCell cell;
    ScopedValue() : cell{} { cell.tag = kTagNil; }
    ~ScopedValue() { ClearValue(&cell); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;
    ValueCell* get() { return &cell; }
};
