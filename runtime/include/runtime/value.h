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
#include "runtime/heap.h"

struct EngineObjectInterface;
struct AssocElement;
struct ValueCell;

// The value types: the tag word's low 5 bits. Codes 25, 27, 28 and 30 occur only as
// declared-type codes of a TypeSpec; 26, 29 and 31 are not assigned.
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
    kTypeFunctionName = 30,  // declared-type code only: a procedure reference held as a value
};
constexpr int kValueTypeCount = 32;

// Tag word bits.
constexpr uint32_t kTagTypeMask = 0x0000001F;
constexpr uint32_t kTagCodeMask = 0x000000FF;  // the whole low byte holds the code

// Kind bits, fixed per type.
constexpr uint32_t kKindNumeric = 0x00400000;
constexpr uint32_t kKindPointer = 0x00800000;
constexpr uint32_t kKindIndirect = 0x00200000;    // reference, member reference
constexpr uint32_t kKindExpression = 0x00100000;
constexpr uint32_t kKindObject = 0x00080000;      // an object whose default property may be fetched
constexpr uint32_t kKindNamed = 0x00040000;       // named object or structure
constexpr uint32_t kKindUnknown = 0x00020000;     // plain IUnknown
constexpr uint32_t kKindMask = 0x00FF0000;

// Storage flags.
constexpr uint32_t kFlagOwned = 0x80000000;
constexpr uint32_t kFlagStatic = 0x40000000;          // borrowed static: never freed, never duplicated
constexpr uint32_t kFlagInlineDecimal = 0x20000000;   // the decimal's bytes live in the cell itself
constexpr uint32_t kFlagTyped = 0x08000000;           // typed slot linked to the TypeSpec at offset 4
constexpr uint32_t kFlagStorageMask = 0x0F000000;     // typed-slot bits kept by a named-object duplicate

// Masks of the copy operations.
constexpr uint32_t kShallowCopyMask = 0x70FFFFFF;     // drops ownership and typed-slot bits
constexpr uint32_t kMoveMask = 0xF0FFFFFF;            // keeps ownership, drops typed-slot bits
constexpr uint32_t kSharedPointerTest = 0xC0800000;   // (tag & this) == kKindPointer: a shared pointer payload

// Resolve masks.
constexpr uint32_t kResolveAll = 0x003C0000;          // everything indirect, default properties, named objects
constexpr uint32_t kResolveIndirect = 0x00300000;     // references, member references, expressions
constexpr uint32_t kResolveNoDefault = 0x00340000;    // all but the object default property
// The kinds whose value is had only by running code (an object's default property, an
// expression, a named object's duplicator, a plain IUnknown's query), which may assign any
// variable while it runs.
constexpr uint32_t kValueRunsCode = kResolveAll | kKindUnknown;

// Tag templates (kind bits | code) and the tags that the runtime writes.
constexpr uint32_t kTagVoid = 0x00000000;
constexpr uint32_t kTagNil = 0x00400001;
constexpr uint32_t kTagBoolean = 0x00400002;
constexpr uint32_t kTagInt8 = 0x00400003;
constexpr uint32_t kTagInt16 = 0x00400004;
constexpr uint32_t kTagInt32 = 0x00400005;
constexpr uint32_t kTagReal4 = 0x00400006;
constexpr uint32_t kTagReal8 = 0x00400007;
constexpr uint32_t kTagCurrency = 0x00400008;
constexpr uint32_t kTagDecimal = 0x00C00009;
constexpr uint32_t kTagDecimalInline = 0x20C00009;
constexpr uint32_t kTagDate = 0x0000000A;
constexpr uint32_t kTagTime = 0x0000000B;
constexpr uint32_t kTagDateTime = 0x0000000C;
constexpr uint32_t kTagInterval = 0x0000000D;
constexpr uint32_t kTagString = 0x0080000E;
constexpr uint32_t kTagBinary = 0x0080000F;
constexpr uint32_t kTagObject = 0x00880010;
constexpr uint32_t kTagNamedObject = 0x00840011;
constexpr uint32_t kTagArray = 0x00800012;
constexpr uint32_t kTagAssocArray = 0x00800013;
constexpr uint32_t kTagStructure = 0x00840014;
constexpr uint32_t kTagExpression = 0x00100015;
constexpr uint32_t kTagReference = 0x00A00016;
constexpr uint32_t kTagIUnknown = 0x00820017;
constexpr uint32_t kTagMemberRef = 0x00A00018;

constexpr uint32_t kTagOwnedString = 0x8080000E;
constexpr uint32_t kTagStaticString = 0x4080000E;
constexpr uint32_t kTagOwnedBinary = 0x8080000F;
constexpr uint32_t kTagNothingObject = 0x48880010;       // typed object slot holding the NothingObject
constexpr uint32_t kTagNothingNamedObject = 0x48840011;

// Store kinds carried in the link word of a value that is being stored.
constexpr uint32_t kStoreValue = 4;
constexpr uint32_t kStoreObjectReference = 8;

// Declared type (scalar form, 8 bytes). The array form (code 18) starts the same way with the
// dimension count in param16 and the element TypeSpec pointer in param32, followed by its pairs.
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

// An element of an associative array: its value, the next element in insertion order, the key
// number (an integer key, or the NameHash of a text key's normalised form) and the key kind
// (bit 31 for a text key, whose CountedText follows inline, exactly as inserted).
struct AssocElement {
    ValueCell value;
    AssocElement* next;
    int32_t key;
    uint32_t keyKind;

    bool hasTextKey() const { return (keyKind & 0x80000000u) != 0; }
    CountedText* keyText() { return reinterpret_cast<CountedText*>(this + 1); }
    const CountedText* keyText() const { return reinterpret_cast<const CountedText*>(this + 1); }
};
#pragma pack(pop)
static_assert(sizeof(AssocElement) == 36);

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
// The engine's constant zero decimal (exponent 0, no digits), borrowed by typed decimal slots.
// Decimal bytes that a cell owns come from AllocRuntimeBlock and are n + 2 bytes long.
const uint8_t* DecimalZeroBytes();
inline uint32_t DecimalByteSize(const uint8_t* bytes) { return 2u + (bytes[1] & 0x7Fu); }
uint32_t ValueTagTemplate(uint32_t code);           // kind bits | code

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
void DumpValueList(const AssocElement* list, const wchar_t* name);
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
    ~ScopedValue() {
        if (cell.tag & kFlagOwned) ReleaseValuePayload(&cell);
    }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;
    ValueCell* get() { return &cell; }
};
