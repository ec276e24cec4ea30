// Compiled code is a tree of records laid out flat, operator before operands. Every record is a
// whole number of 32-bit words and begins with a header word (source position << 8) | kind;
// offsets stored inside records are byte distances from the first byte of the record holding
// them. Statement kinds (0-29) have bit 7 clear and are read from the low 5 bits; expression
// kinds (128-213) have bit 7 set and are read as the whole low byte.
//
// This header is the one description of the record layouts: the code generator writes them,
// the executor and the image reader and writer read them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/value.h"

struct NameRecord;
struct DeclaredEntry;
struct LabelTable;

// Header word.
constexpr uint32_t kNoSourcePosition = 0xFFFFFF;
constexpr uint32_t kEndMarkerWord = 0xFFFFFF00;  // kind 0 without a position
// A position that the header's 24 bits cannot hold is recorded as none: cut to 24 bits it would
// name a place near the start of the text.
inline uint32_t RecordPosition(uint32_t position) { return position < kNoSourcePosition ? position : kNoSourcePosition; }
inline uint32_t RecordHeaderWord(uint32_t kind, uint32_t position) {
    return (RecordPosition(position) << 8) | (kind & 0xFF);
}
inline uint32_t RecordKindOf(uint32_t header) { return (header & 0x80) ? (header & 0xFF) : (header & 0x1F); }
inline uint32_t RecordPositionOf(uint32_t header) { return header >> 8; }

// Statement kinds.
enum StatementRecordKind : uint32_t {
    kStEndMarker = 0,
    kStStop = 1,
    kStAssign = 2,
    kStSetAssign = 3,
    kStCallName = 4,      // 4-8: the call record's kind - 138
    kStCallComputed = 5,
    kStCallMember = 6,
    kStCallObjectMember = 7,
    kStCallDefault = 8,
    kStDoLoop = 9,
    kStDoWhile = 10,
    kStDoUntil = 11,
    kStLoopWhile = 12,
    kStLoopUntil = 13,
    kStFor = 14,
    kStForeach = 15,
    kStScan = 16,
    kStWith = 17,
    kStTry = 18,
    kStIf = 19,
    kStIfArm = 20,
    kStSelect = 21,
    kStCaseArm = 22,
    kStRaise = 23,
    kStControl = 24,      // EXIT, CONTINUE, RESUME: the pending-control code
    kStResize = 25,
    kStExceptionClause = 26,
    kStScopeHeader = 27,
    kStMainBlock = 28,
    kStatementRecordKindCount = 30,
};

// Expression kinds.
enum ExpressionRecordKind : uint32_t {
    kExParameter = 128,
    kExLocal = 129,
    kExStatic = 130,
    kExResult = 131,
    kExModuleVariable = 132,
    kExTypedSlot = 133,
    kExModuleVariableTyped = 134,
    kExParameterRef = 135,
    kExLocalRef = 136,
    kExStaticRef = 137,
    kExResultRef = 138,
    kExModuleVariableRef = 139,
    kExTypedSlotRef = 140,
    kExModuleVariableTypedRef = 141,
    kExCallName = 142,
    kExCallComputed = 143,
    kExCallMember = 144,
    kExCallObjectMember = 145,
    kExCallDefault = 146,
    kExCallMemberTarget = 147,
    kExCallObjectMemberTarget = 148,
    kExCallDefaultTarget = 149,
    kExDesignated = 150,
    kExApplication = 151,
    kExItemPath = 152,
    kExElement = 153,
    kExElementRef = 154,
    kExLiteral = 155,
    kExListConstructor = 156,
    kExPoint = 157,
    kExCellReference = 158,
    kExExtension = 159,
    kExListConstant = 160,
    kExCallExternal = 161,
    kExConvert = 162,
    kExUnaryPlus = 163,
    kExNegate = 164,
    kExNot = 165,
    kExBitNot = 166,
    kExPower = 167,
    kExMultiply = 168,
    kExDivide = 169,
    kExModulo = 170,
    kExIntegerDivide = 171,
    kExAdd = 172,
    kExSubtract = 173,
    kExConcatenate = 174,
    kExAnd = 175,
    kExOr = 176,
    kExBitAnd = 177,
    kExBitOr = 178,
    kExBitXor = 179,
    kExConnect = 180,
    kExDisconnect = 181,
    kExEqual = 182,
    kExNotEqual = 183,
    kExLess = 184,
    kExLessEqual = 185,
    kExGreaterEqual = 186,
    kExGreater = 187,
    kExIs = 188,
    kExIn = 189,
    kExLike = 190,
    kExMatch = 191,
    kExLikeConstant = 192,
    kExMatchConstant = 193,
    kCaseRange = 194,
    kCaseEqual = 195,
    kCaseNotEqual = 196,
    kCaseLess = 197,
    kCaseLessEqual = 198,
    kCaseGreaterEqual = 199,
    kCaseGreater = 200,
    kCaseIs = 201,
    kCaseIn = 202,
    kCaseLike = 203,
    kCaseMatch = 204,
    kCaseLikeConstant = 205,
    kCaseMatchConstant = 206,
    kExIndexKey = 207,
    kExNameKey = 208,
    kExNamePair = 209,
    kExResizeItem = 210,
    kExResizeLower = 211,
    kExResizeDefaultLower = 212,
    kExArgumentList = 213,
    kExpressionRecordKindFirst = 128,
    kExpressionRecordKindCount = 86,
};

// Fixed sizes in bytes (0: computed from the record's count word).
inline constexpr uint32_t StatementSizeTable[kStatementRecordKindCount] = {
    4, 4,            // 0 end marker, 1 STOP
    8, 8,            // 2, 3 assignments
    4, 4, 4, 4, 4,   // 4-8 call statements
    8,               // 9 DO ... LOOP
    12, 12, 12, 12, 12,  // 10-13 conditional loops, 14 FOR
    8,               // 15 FOREACH
    12,              // 16 SCAN
    8,               // 17 WITH
    12, 12,          // 18 TRY, 19 IF
    8,               // 20 IF arm
    12, 12,          // 21 SELECT, 22 CASE arm
    8, 8, 8,         // 23 RAISE, 24 control, 25 RESIZE
    12,              // 26 EXCEPTION clause (12 + 8 per name)
    0,               // 27 scope header: 56 plus the flag bytes
    32,              // 28 main block
    0,               // 29 not used
};

inline constexpr uint32_t InstructionSizeTable[kExpressionRecordKindCount] = {
    8, 8, 8,                 // 128-130
    4,                       // 131
    8, 8, 8, 8, 8, 8,        // 132-137
    4,                       // 138
    8, 8, 8,                 // 139-141
    0, 0,                    // 142 (36 + 4n), 143 (12 + 4n)
    24, 16,                  // 144, 145
    0,                       // 146 (12 + 4n)
    24, 16,                  // 147, 148
    0,                       // 149 (12 + 4n)
    12, 4, 12,               // 150-152
    8, 8,                    // 153, 154
    28, 8, 8, 28, 16, 8,     // 155-160
    0,                       // 161 (24 + 4n)
    16,                      // 162
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // 163-174
    8, 8,                    // 175, 176
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // 177-191
    12, 12,                  // 192, 193
    8,                       // 194
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4,  // 195-204
    12, 12,                  // 205, 206
    8, 8, 8,                 // 207-209
    16, 4, 8,                // 210-212
    0,                       // 213 (12 + 4n)
};

constexpr uint32_t InstructionSize(uint32_t kind) { return InstructionSizeTable[kind & 0x7F]; }
// The size of any record at the address, its variable part included (operands not counted).
uint32_t RecordSize(const void* record);

// Pending-control codes of kind 24.
enum PendingControl : uint32_t {
    kControlNone = 0,
    kExitDo = 1,
    kExitFor = 2,
    kExitForeach = 3,
    kExitScan = 4,
    kExitTry = 5,
    kExitProcedure = 6,
    kContinueDo = 7,
    kContinueFor = 8,
    kContinueForeach = 9,
    kContinueScan = 10,
    kResume = 11,
};

// Designator kinds (words 4 and 8 of 144, 145, 147, 148 and 150).
enum DesignatorKind : uint32_t {
    kDesignatorOperand = 0,   // the expression that follows the record
    kDesignatorSystem = 1,    // data: the name's NameRecord
    kDesignatorWith = 2,      // data: the WITH level
    kDesignatorSelf = 3,
    kDesignatorAtName = 4,    // data: the name's NameRecord
    kDesignatorNothing = 5,
    kDesignatorHost = 6,      // data: the name's NameRecord
};

// The three declared lists of a block: locals, statics, parameters (heads, newest first).
struct DeclaredLists {
    DeclaredEntry* locals;
    DeclaredEntry* statics;
    DeclaredEntry* parameters;
};
static_assert(sizeof(DeclaredLists) == 12);

// Procedure flags (offset 36 of a scope header).
enum ProcedureFlag : uint16_t {
    kProcPublic = 0x0001,
    kProcText = 0x0102,
    kProcResultTyped = 0x0004,
    kProcParameterTyped = 0x0010,
    kProcLocalTyped = 0x0020,
    kProcStaticTyped = 0x00C0,
    kProcResultAssigned = 0x0200,
    kProcResultSet = 0x0400,
    kProcVariableArguments = 0x0800,
    kProcMethodOrEvent = 0x1000,
    kProcGetProperty = 0x2000,
    kProcSetProperty = 0x4000,
    kProcLetProperty = 0x3000,
};

// Kind 27: one per procedure; the parameter flag bytes follow at offset 56.
struct ScopeHeaderRecord {
    uint32_t header;
    void* nextSegment;           // the next segment of the module's block list
    void* releaseChain;          // the newest chained record of the segment, or null
    ValueCell* staticCells;      // one cell per static variable number, or null
    DeclaredLists lists;
    uint32_t endDistance;        // to the end marker that closes the segment
    NameRecord* name;
    uint16_t flags;
    uint16_t flagBytesRounded;
    void* module;                // the module object that holds the procedure
    LabelTable* blockList;
    TypeSpec* resultType;        // a copy in the arena, or null
    uint16_t parameterCount;
    uint16_t flagByteCount;
    // uint8_t parameterFlags[flagBytesRounded]: bit 0 passed unevaluated, bit 1 this and
    // every later argument too (the last byte of a variable-argument procedure).
    uint8_t* parameterFlags() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* parameterFlags() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};
static_assert(sizeof(ScopeHeaderRecord) == 56);
static_assert(offsetof(ScopeHeaderRecord, endDistance) == 28 && offsetof(ScopeHeaderRecord, flags) == 36 &&
              offsetof(ScopeHeaderRecord, resultType) == 48 && offsetof(ScopeHeaderRecord, flagByteCount) == 54);
constexpr uint8_t kParamUnevaluated = 0x01;
constexpr uint8_t kParamRestUnevaluated = 0x02;
// The most flag bytes whose count rounded up to 4 the header's 16-bit word holds.
constexpr uint32_t kMostParameterFlagBytes = 0xFFFF & ~3u;

// Kind 28: the first eight words of the scope header.
struct MainBlockRecord {
    uint32_t header;
    void* nextSegment;
    void* releaseChain;
    ValueCell* staticCells;
    DeclaredLists lists;
    uint32_t endDistance;
};
static_assert(sizeof(MainBlockRecord) == 32);

// Kind 0, 1, 151, 163-191 and the other one-word records.
struct BareRecord {
    uint32_t header;
};

// Kinds 2, 3, 9, 15, 17, 23, 25: the distance to the end of what the statement holds.
struct EndRecord {
    uint32_t header;
    uint32_t end;
};
// Kinds 10-14, 16, 18 (body: the EXCEPTION end marker), 19 (body: the ELSE statements), 21
// (body: the CASE ELSE part), 22: the end and the start of the body after the head operands.
struct EndBodyRecord {
    uint32_t header;
    uint32_t end;
    uint32_t body;
};
// Kind 24.
struct ControlRecord {
    uint32_t header;
    uint32_t code;  // PendingControl
};
// Kind 26 (12 + 8 × n bytes).
struct NamePair {
    uint32_t header;         // (position << 8) | 209
    CountedText* text;
};
struct ExceptionClauseRecord {
    uint32_t header;
    uint32_t end;
    uint32_t count;
    NamePair* pairs() { return reinterpret_cast<NamePair*>(this + 1); }
};
static_assert(sizeof(ExceptionClauseRecord) == 12 && sizeof(NamePair) == 8);

// Kinds 128-130, 132-137, 139-141: the variable's symbol entry (a DeclaredEntry of a block's
// list or a VariableEntry of the module's table; 133 and 140: the typed-slot entry).
struct VariableRecord {
    uint32_t header;
    void* entry;
};
static_assert(sizeof(VariableRecord) == 8);

// Kind 213 (12 + 4 × n bytes): the arguments follow in order.
struct ArgumentListRecord {
    uint32_t header;
    uint32_t end;           // to the end of the last argument
    uint32_t count;
    uint32_t* distances() { return reinterpret_cast<uint32_t*>(this + 1); }
    const uint32_t* distances() const { return reinterpret_cast<const uint32_t*>(this + 1); }
};
static_assert(sizeof(ArgumentListRecord) == 12);

// Kind 142 (36 + 4 × n bytes): the binding words are filled on first use by the call.
struct NameCallRecord {
    uint32_t header;
    uint32_t binding;       // call form and binding generation (0 when emitted)
    void* target;           // bound target (null when emitted)
    uint32_t detail;
    uint32_t spare;
    NameRecord* name;
    ArgumentListRecord arguments;  // distances counted from here (offset 24)
};
static_assert(sizeof(NameCallRecord) == 36 && offsetof(NameCallRecord, arguments) == 24);

// Kind 161 (24 + 4 × n bytes).
struct ExternalCallRecord {
    uint32_t header;
    uint32_t handle[2];     // made by the module's external-object resolver
    ArgumentListRecord arguments;  // at offset 12
};
static_assert(sizeof(ExternalCallRecord) == 24);

// Kinds 143, 146, 149 (12 + 4 × n bytes), 153, 154 (8 bytes), 156 (8 bytes): a count word;
// 143, 146 and 149 carry the argument distances like a 213 list.
struct CountedCallRecord {
    uint32_t header;
    uint32_t end;
    uint32_t count;
    uint32_t* distances() { return reinterpret_cast<uint32_t*>(this + 1); }
};
struct CountRecord {
    uint32_t header;
    uint32_t count;
};

// Kinds 144 and 147 (24 bytes), 145 and 148 (16 bytes); 150 (12 bytes) is the first three words.
struct MemberCallRecord {
    uint32_t header;
    uint32_t designatorKind;  // DesignatorKind
    void* designatorData;     // NameRecord* or the WITH level
    uint32_t listDistance;    // to the 213 argument list
    uint32_t spare;           // 144 and 147 only
    NameRecord* member;       // 144 and 147 only
};
static_assert(sizeof(MemberCallRecord) == 24);
struct DesignatedRecord {
    uint32_t header;
    uint32_t designatorKind;
    void* designatorData;
};

// Kind 152 (12 bytes), then the base and n name pairs.
struct ItemPathRecord {
    uint32_t header;
    uint32_t count;
    uint32_t end;
};
// Kind 155 (28 bytes).
struct LiteralRecord {
    uint32_t header;
    ValueCell value;
};
static_assert(sizeof(LiteralRecord) == 28);
// Kind 157 (8 bytes): flags bit 0 "@", bit 1 POLAR, bit 2 third part, 0x10/0x20/0x40 present.
struct PointRecord {
    uint32_t header;
    uint32_t flags;
};
// Kind 158 (28 bytes).
struct CellReferenceRecord {
    uint32_t header;
    uint32_t flags;
    uint16_t column;
    uint16_t row;
    CountedText* texts[4];  // defined name, book, sheet, last sheet
};
static_assert(sizeof(CellReferenceRecord) == 28);
// Kind 159 (16 bytes).
struct ExtensionRecord {
    uint32_t header;
    uint32_t end;
    uint32_t extensionKind;
    void* extension;
};
// Kind 160.
struct ListConstantRecord {
    uint32_t header;
    uint32_t number;
};
// Kind 162 (16 bytes).
struct ConvertRecord {
    uint32_t header;
    uint32_t end;
    TypeSpec type;
};
static_assert(sizeof(ConvertRecord) == 16);
// Kinds 175, 176 and 194.
struct ShortCircuitRecord {
    uint32_t header;
    uint32_t end;
};
// Kinds 192, 193, 205, 206 (12 bytes): linked into the segment's release chain.
struct ChainedPatternRecord {
    uint32_t header;
    int32_t previous;       // previous chained record's offset - own offset (0: first)
    void* pattern;          // the compiled pattern
};
static_assert(sizeof(ChainedPatternRecord) == 12);
// Kind 207 and 208 (8 bytes).
struct IndexKeyRecord {
    uint32_t header;
    int32_t key;
};
struct NameKeyRecord {
    uint32_t header;
    CountedText* key;
};
// Kind 210 (16 bytes), its bounds (211 + lower, or 212) and upper-bound expressions follow.
struct ResizeItemRecord {
    uint32_t header;
    uint32_t boundCount;
    uint32_t variableHeader;  // (position << 8) | the variable's reference kind
    void* entry;              // the variable's symbol entry
};
struct DefaultLowerRecord {
    uint32_t header;
    uint32_t lower;
};

// The record at a byte distance from another.
template <typename T = void>
inline T* RecordAt(void* base, uint32_t distance) {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(base) + distance);
}
