// The layer through which every call of the preview server into the host's object model
// passes. Host objects are engine objects of the host's value runtime (NVPRE.dll): a call
// describes its arguments by small descriptors, which become value cells of a frame on the
// runtime's value stack; the member is called with that frame and the cells are released on
// every way out. The layer also keeps the cache of the host's root objects, turns host results
// into plain numbers, texts and objects, and turns runtime errors into codes for the calls that
// must not throw.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <windows.h>
#include <oaidl.h>

#include "nvpre/nvpre.h"

namespace preview {

// ---- descriptors ----

// One argument: a value type code, a sub-kind (date descriptors) and an 8-byte payload.
struct ArgDesc {
    int32_t tag;
    int32_t subKind;
    union {
        int32_t i32;
        uint8_t u8;
        int16_t i16;
        float r4;
        double r8;
        const void* pointer;
        const wchar_t* text;
        const ByteHolder* bytes;
        const DecimalNumber* decimal;
        const __time64_t* time;
        IUnknown* unknown;
        EngineObjectInterface* object;
        const ValueCell* cell;
    } v;
};
static_assert(sizeof(ArgDesc) == 16);

// Descriptor makers, one per tag.
ArgDesc NilArg();
ArgDesc BoolArg(int value);                         // 2: true when non-zero
ArgDesc Int8Arg(uint8_t value);                     // 3
ArgDesc Int16Arg(int16_t value);                    // 4
ArgDesc IntArg(int32_t value);                      // 5
ArgDesc Real4Arg(float value);                      // 6
ArgDesc Real8Arg(double value);                     // 7
ArgDesc CurrencyArg(const int64_t* amount);         // 8: the 8 bytes copied
ArgDesc DecimalArg(const DecimalNumber* number);    // 9: built by the runtime
ArgDesc DateArg(const DatePart* date);              // 10, sub-kind 1
ArgDesc DateArgFromTime(const __time64_t* time);    // 10, sub-kind 2: local time
ArgDesc TimeArg(const TimePart* time);              // 11
ArgDesc DateTimeArg(const DateTimePart* value);     // 12
ArgDesc IntervalArg(const IntervalPart* value);     // 13
ArgDesc TextArg(const wchar_t* text);               // 14: NUL-terminated UTF-16
ArgDesc BytesArg(const ByteHolder* holder);         // 15
ArgDesc ObjectArg(EngineObjectInterface* object);   // 16: null gives the runtime's null object
ArgDesc AssocArg(const ValueCell* assoc);           // 19: a copy of the associative array
ArgDesc RefArg(const ValueCell* cell);              // 22: a reference to the cell
ArgDesc UnknownArg(IUnknown* unknown);              // 23: null gives nil

using ArgList = std::initializer_list<ArgDesc>;

// The cell for one descriptor (the cell's old content is overwritten, not released). An
// unknown tag raises row 67.
void DescriptorToValue(ValueCell* cell, const ArgDesc& desc);

// ---- argument frames ----

struct ArgBlock {
    uint32_t base;
    uint16_t count;
    uint16_t capacity;
    uint32_t extra;
};
static_assert(sizeof(ArgBlock) == 12);

// Reserves n cells at the stack's top (the runtime grows the stack when needed).
void ReserveArgBlock(ArgBlock* block, uint32_t n);
// Converts descriptor i into cell base + i.
void FillArgBlock(ArgBlock* block, uint32_t n, const ArgDesc* descs);
// Pops the stack back to the block's base, clearing the cells.
void ReleaseArgBlock(ArgBlock* block);

// A block reserved and filled for the life of a scope, released on every way out (also when a
// conversion of a later descriptor throws).
class ScopedArgBlock {
public:
    explicit ScopedArgBlock(ArgList args);
    ~ScopedArgBlock() { ReleaseArgBlock(&block_); }
    ScopedArgBlock(const ScopedArgBlock&) = delete;
    ScopedArgBlock& operator=(const ScopedArgBlock&) = delete;
    // The frame a member receives.
    ValueFrame* frame() { return reinterpret_cast<ValueFrame*>(&block_); }

private:
    ArgBlock block_;
};

// ---- calls by member number ----

int32_t InvokeById(EngineObjectInterface* object, int32_t member, uint32_t flags, ValueCell* result,
                   ArgList args = {});
int32_t GetPropertyById(EngineObjectInterface* object, int32_t member, ValueCell* result, ArgList args = {});
int32_t CallMethodById(EngineObjectInterface* object, int32_t member, ValueCell* result, ArgList args = {});
int32_t SetPropertyById(EngineObjectInterface* object, int32_t member, ArgList args);

// Entry n of the Document's typed interface (doccontrol/doc_control.h), with the same frame
// handling; the result cell may be null (a local cell is used and cleared).
void CallDocumentEntry(EngineObjectInterface* document, int entry, ValueCell* result, ArgList args = {});

// ---- calls by member name ----
// The member number comes from the object's FindMember; no such member: no call, false. A
// missing object raises the framework's OLE exception with E_UNEXPECTED.

bool PutByName(EngineObjectInterface* object, const CountedText* name, ArgList args);
bool PutRefByName(EngineObjectInterface* object, const CountedText* name, ArgList args);
// The result cell is cleared to nil right before the call (flags 3).
bool GetByName(EngineObjectInterface* object, const CountedText* name, ValueCell* result, ArgList args = {});
// Without a result cell the temporary pool's first cell takes the result and is cleared.
bool CallByName(EngineObjectInterface* object, const CountedText* name, ValueCell* result, ArgList args = {});

bool SetPropertyByName(EngineObjectInterface* object, const wchar_t* name, ArgList args);
bool SetRefPropertyByName(EngineObjectInterface* object, const wchar_t* name, ArgList args);
bool GetPropertyByName(EngineObjectInterface* object, const wchar_t* name, ValueCell* result, ArgList args = {});
bool CallMethodByName(EngineObjectInterface* object, const wchar_t* name, ValueCell* result, ArgList args = {});
bool SetPropertyByName(EngineObjectInterface* object, const TextHolder* name, ArgList args);
bool SetRefPropertyByName(EngineObjectInterface* object, const TextHolder* name, ArgList args);
bool GetPropertyByName(EngineObjectInterface* object, const TextHolder* name, ValueCell* result,
                       ArgList args = {});
bool CallMethodByName(EngineObjectInterface* object, const TextHolder* name, ValueCell* result,
                      ArgList args = {});

// The calls that never throw: 0 when the member was called, -1 when the object is missing or
// has no such member, else the error code of the caught exception (RuntimeErrorCode).
int TryGetPropertyByName(EngineObjectInterface* object, const wchar_t* name, ValueCell* result, ArgList args = {});
int TrySetPropertyByName(EngineObjectInterface* object, const wchar_t* name, ArgList args);
int TrySetRefPropertyByName(EngineObjectInterface* object, const wchar_t* name, ArgList args);
int TryCallMethodByName(EngineObjectInterface* object, const wchar_t* name, ValueCell* result, ArgList args = {});
int TryCallGlobalByName(const wchar_t* name, ValueCell* result, ArgList args = {});
int TryInvokeCallable(ValueCell* callable, ValueCell* result, ArgList args = {});

// ---- other calls ----

// Calls a callable value's default member (flags 1); the result cell is cleared first.
void InvokeCallable(ValueCell* callable, ValueCell* result, ArgList args = {});
// A global procedure of the runtime by name; false when there is none.
bool CallGlobalByName(const wchar_t* name, ValueCell* result, ArgList args = {});
// The runtime's named object, a reference added; null (never an exception) when there is none.
EngineObjectInterface* FindNamedObject(const wchar_t* name);

// The root objects of the host, cached for the process.
enum RootObject : int {
    kRootProjects,
    kRootWindows,
    kRootDialogs,
    kRootTimers,
    kRootToolBars,
    kRootMenuBars,
    kRootWorkPlace,
    kRootAppLib,
    kRootStatusBar,
    kRootMacroEngine,
    kRootPaperInformations,  // "NV.PaperInformations.1", created in process
    kRootPrinterSetup,       // "NV.PrinterSetup.1"
    kRootObjectCount
};
// The cached object with a reference added for the caller; null when it cannot be had (the
// next call tries again).
EngineObjectInterface* GetRootObject(RootObject slot);
// Releases and forgets the cached objects (at exit).
void ReleaseRootObjects();

// True when the pointer is null or the object answers no dispatch interface.
bool IsInvalidHostObject(EngineObjectInterface* object);
void ReleaseHostObject(EngineObjectInterface** object);

// The generated wrappers' reference to a host object.
struct HostObjectRef {
    IUnknown* pointer;
    int32_t owns;
};
void ReleaseObjectRef(HostObjectRef* ref);

// ---- error codes ----

// The pending error's inner code when above 0xFFFF, else its maker code (NVCODE).
int RuntimeErrorCode();
// Converts a class-library exception into the runtime's error and answers its code; -1 for an
// exception the runtime cannot convert. The exception is not deleted.
int ExceptionToErrorCode(CException* exception);

// ---- value helpers ----
// The runtime's headers declare operations of the same names for the runtime's own callers:
// call these as preview::Name, since argument-dependent lookup finds both.

// A static nil cell for omitted optional arguments (pass it as RefArg(EmptyArgument())).
const ValueCell* EmptyArgument();
// The temporary pool: at least n nil cells (a larger array replaces a smaller one).
ValueCell* TemporaryCells(uint32_t n);
// Frees the pool and the empty argument (at exit).
void ReleaseLayerStatics();

CountedText* CountedTextFromWide(const wchar_t* wide);
void InitTextHolder(TextHolder* holder, const wchar_t* wide);
void AssignTextHolder(TextHolder* holder, const wchar_t* wide);
void ReleaseTextHolder(TextHolder* holder);
void CopyTextHolder(TextHolder* dst, const TextHolder* src);
void AppendWideText(TextHolder* holder, const wchar_t* wide);
void AppendWideChars(TextHolder* holder, const wchar_t* wide, uint32_t n);
void AppendCountedText(TextHolder* holder, const CountedText* text);
// Substring (start, count) clamped to the text, as a new owned holder (dst is overwritten).
void TextMid(TextHolder* dst, const TextHolder* src, int32_t start, int32_t count);
// Index of the needle at or after start, -1 when absent.
int32_t TextFind(const TextHolder* holder, const wchar_t* needle, int32_t start);
// The cell's text into the holder (released first).
void GetValueText(const ValueCell* cell, TextHolder* holder);
void ValueFromTextHolder(ValueCell* cell, const TextHolder* holder);

void InitEmptyValue(ValueCell* cell);
void ClearValue(ValueCell* cell);
// The cell as an object with a reference added (null for none).
EngineObjectInterface* ValueToObject(const ValueCell* cell);
// Stores ValueToObject into *ref, releasing the old object; an invalid object leaves null.
void ValueToObjectRef(const ValueCell* cell, EngineObjectInterface** ref);
IUnknown* ValueToUnknown(const ValueCell* cell);
bool ValueToBool(const ValueCell* cell);
int32_t ValueToLong(const ValueCell* cell);
double ValueToDouble(const ValueCell* cell);
DatePart ValueToDate(const ValueCell* cell);
// Through the integer(4) table; outside -32768..32767 raises the overflow error.
int16_t HostValueToInt16(const ValueCell* cell);
DatePart DateFromTime(__time64_t time);
void SetValueToToday(ValueCell* cell);

// A cell cleared through the runtime at the end of a scope.
struct HostValue {
    ValueCell cell;
    HostValue() : cell{} { cell.tag = kTagNil; }
    ~HostValue() { preview::ClearValue(&cell); }
    HostValue(const HostValue&) = delete;
    HostValue& operator=(const HostValue&) = delete;
    ValueCell* get() { return &cell; }
};
// A host object reference released at the end of a scope.
struct HostObject {
    EngineObjectInterface* p = nullptr;
    HostObject() = default;
    explicit HostObject(EngineObjectInterface* object) : p(object) {}
    ~HostObject() { ReleaseHostObject(&p); }
    HostObject(const HostObject&) = delete;
    HostObject& operator=(const HostObject&) = delete;
    EngineObjectInterface* get() const { return p; }
    void reset() { ReleaseHostObject(&p); }
    explicit operator bool() const { return p != nullptr; }
};
// A text holder released through the runtime at the end of a scope.
struct HostText {
    TextHolder h;
    HostText() { preview::InitTextHolder(&h, nullptr); }
    ~HostText() { preview::ReleaseTextHolder(&h); }
    HostText(const HostText&) = delete;
    HostText& operator=(const HostText&) = delete;
    TextHolder* get() { return &h; }
    const wchar_t* c_str() const { return h.text->units; }
};

}  // namespace preview
