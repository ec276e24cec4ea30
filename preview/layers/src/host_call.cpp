// Calls into the host's objects: descriptors to cells, frames on the runtime's stack, calls by
// number and by name, and the calls that answer an error code instead of throwing.
#include "preview/host_call.h"

#include <cstring>
#include <ctime>
#include <cwchar>

#include "doccontrol/doc_control.h"

namespace preview {

namespace {

// Raised by DescriptorToValue for a descriptor whose tag has no case in its switch.
const NvCatalogueEntry kBadTypeEntry = {kErrBadType};

// A member name as a counted text for the length of one call: short names are laid out in
// the object itself, longer ones in a text of the runtime, freed at the end of the scope.
struct RuntimeText {
    // Longest name kept inside the object: 63 units plus the terminator fill units[64], while a
    // name of 64 units goes to the runtime's allocator.
    static constexpr uint32_t kInlineUnits = 63;
    // Points either at `local` or at a text of the runtime. The destructor tells the two apart by
    // address alone, so nothing may redirect it after construction.
    CountedText* text;
    struct {
        uint32_t count;
        wchar_t units[kInlineUnits + 1];
    } local;
    explicit RuntimeText(const wchar_t* wide) {
        const size_t n = wide ? std::wcslen(wide) : 0;
        if (n > kInlineUnits) {
            text = preview::CountedTextFromWide(wide);
            return;
        }
        // The count takes in the terminator: "Open" is stored as 5. A null name becomes the empty
        // text, with count 1.
        local.count = static_cast<uint32_t>(n + 1);
        if (n) std::wmemcpy(local.units, wide, n);
        local.units[n] = L'\0';
        // The cast works only while `local` has the layout of a CountedText, the count first and
        // the units right behind it.
        text = reinterpret_cast<CountedText*>(&local);
    }
    ~RuntimeText() {
        if (text != reinterpret_cast<CountedText*>(&local)) NvFreeText(text);
    }
    // A copy would carry a pointer into the other object's `local`, and its destructor would then
    // hand that address to NvFreeText.
    RuntimeText(const RuntimeText&) = delete;
    RuntimeText& operator=(const RuntimeText&) = delete;
};

// Throws, where the Try entries that take an object test for null themselves and answer -1 before
// getting here.
void RequireObject(EngineObjectInterface* object) {
    if (!object) AfxThrowOleException(E_UNEXPECTED);
}

// A call by name: the member number, then the call; false when there is no such member.
bool CallNamed(EngineObjectInterface* object, const CountedText* name, uint32_t flags, ValueCell* result,
               ArgList args) {
    RequireObject(object);
    // The member is looked up before the arguments are converted, so a missing one returns with no
    // stack cells reserved and the result untouched.
    const int32_t member = object->FindMember(name->units);
    if (member == -1) return false;
    ScopedArgBlock block(args);
    if (result) {
        // Only a value read empties the result first; for the other kinds of call the cell reaches
        // CallMember as the caller left it.
        if (flags == kCallValue) preview::ClearValue(result);
        object->CallMember(member, name->units, flags, block.frame(), result);
        return true;
    }
    // Puts arrive here without a result cell, but CallMember is still given one to write into.
    HostValue local;
    object->CallMember(member, name->units, flags, block.frame(), local.get());
    return true;
}

// What the Try entries do around a call: -1 for a missing object or member, the code of a
// caught exception (deleted, the runtime's error state reset), else 0.
template <class F>
int TryCall(F&& call) {
    // Only CException pointers are caught; an exception of another type passes through to the
    // caller.
    try {
        return call() ? 0 : -1;
    } catch (CException* e) {
        // The code has to be taken first: it is worked out from the exception object and the
        // runtime's pending error record, which the next two lines delete and reset. It can itself
        // be -1, when the exception could not be converted.
        const int code = ExceptionToErrorCode(e);
        e->Delete();
        NvResetErrorState();
        return code;
    }
}

}  // namespace

// ---- descriptors ----

namespace {
ArgDesc Desc(int32_t tag, int32_t subKind = 0) { return ArgDesc{tag, subKind, {}}; }
// Keeps the address only, so what it points to must stay alive at least until DescriptorToValue
// has read it, and longer for the cases that borrow instead of copying.
ArgDesc PointerArg(int32_t tag, int32_t subKind, const void* pointer) {
    ArgDesc d = Desc(tag, subKind);
    d.v.pointer = pointer;
    return d;
}
}  // namespace

ArgDesc NilArg() { return Desc(kTypeNil); }
// clang-format off
ArgDesc BoolArg(int value) { ArgDesc d = Desc(kTypeBoolean); d.v.i32 = value; return d; }
ArgDesc Int8Arg(uint8_t value) { ArgDesc d = Desc(kTypeInt8); d.v.u8 = value; return d; }
ArgDesc Int16Arg(int16_t value) { ArgDesc d = Desc(kTypeInt16); d.v.i16 = value; return d; }
ArgDesc IntArg(int32_t value) { ArgDesc d = Desc(kTypeInt32); d.v.i32 = value; return d; }
ArgDesc Real4Arg(float value) { ArgDesc d = Desc(kTypeReal4); d.v.r4 = value; return d; }
ArgDesc Real8Arg(double value) { ArgDesc d = Desc(kTypeReal8); d.v.r8 = value; return d; }
// clang-format on
ArgDesc CurrencyArg(const int64_t* amount) { return PointerArg(kTypeCurrency, 0, amount); }
ArgDesc DecimalArg(const DecimalNumber* number) { return PointerArg(kTypeDecimal, 0, number); }
// Sub-kind 1 marks an already packed date that is copied as it is; sub-kind 2, below, marks a time
// value that is converted to a date first.
ArgDesc DateArg(const DatePart* date) { return PointerArg(kTypeDate, 1, date); }
ArgDesc DateArgFromTime(const __time64_t* time) { return PointerArg(kTypeDate, 2, time); }
ArgDesc TimeArg(const TimePart* time) { return PointerArg(kTypeTime, 0, time); }
ArgDesc DateTimeArg(const DateTimePart* value) { return PointerArg(kTypeDateTime, 0, value); }
ArgDesc IntervalArg(const IntervalPart* value) { return PointerArg(kTypeInterval, 0, value); }
ArgDesc TextArg(const wchar_t* text) { return PointerArg(kTypeString, 0, text); }
ArgDesc BytesArg(const ByteHolder* holder) { return PointerArg(kTypeBinary, 0, holder); }
ArgDesc ObjectArg(EngineObjectInterface* object) { return PointerArg(kTypeObject, 0, object); }
ArgDesc AssocArg(const ValueCell* assoc) { return PointerArg(kTypeAssocArray, 0, assoc); }
ArgDesc RefArg(const ValueCell* cell) { return PointerArg(kTypeReference, 0, cell); }
// The typed parameter matters: an IStorage* is converted to its IUnknown* here, before the address
// is stored as an untyped pointer and later read back as IUnknown.
ArgDesc UnknownArg(IUnknown* unknown) { return PointerArg(kTypeIUnknown, 0, unknown); }

// Fills a cell without releasing what it held, so it must be given a fresh one. The cell is nil
// from the start and, where the tag is set here, it is set after the value, so a text allocation
// that throws leaves a nil cell behind and not a tag with no value.
void DescriptorToValue(ValueCell* cell, const ArgDesc& d) {
    std::memset(cell, 0, sizeof *cell);
    cell->tag = kTagNil;
    switch (d.tag) {
    case kTypeNil: return;
    case kTypeBoolean:
        cell->v.boolean = d.v.i32 != 0 ? 1 : 0;
        cell->tag = kTagBoolean;
        return;
    // The byte is reinterpreted as signed: 200 arrives as -56.
    case kTypeInt8: cell->v.i8 = static_cast<int8_t>(d.v.u8); cell->tag = kTagInt8; return;
    case kTypeInt16: cell->v.i16 = d.v.i16; cell->tag = kTagInt16; return;
    case kTypeInt32: cell->v.i32 = d.v.i32; cell->tag = kTagInt32; return;
    case kTypeReal4: cell->v.r4 = d.v.r4; cell->tag = kTagReal4; return;
    case kTypeReal8: cell->v.r8 = d.v.r8; cell->tag = kTagReal8; return;
    case kTypeCurrency:
        // The pointer must not be null here, nor for the date, time, interval and binary kinds;
        // the text, object and IUnknown cases are the ones that test for it.
        std::memcpy(&cell->v.currency, d.v.pointer, 8);
        cell->tag = kTagCurrency;
        return;
    case kTypeDecimal: NvSetDecimal(cell, d.v.decimal); return;
    case kTypeDate:
        if (d.subKind == 2) cell->v.date = preview::DateFromTime(*d.v.time);
        else std::memcpy(&cell->v.date, d.v.pointer, 4);
        cell->tag = kTagDate;
        return;
    case kTypeTime: std::memcpy(&cell->v.time, d.v.pointer, 4); cell->tag = kTagTime; return;
    case kTypeDateTime: std::memcpy(&cell->v.dateTime, d.v.pointer, 8); cell->tag = kTagDateTime; return;
    case kTypeInterval: std::memcpy(&cell->v.interval, d.v.pointer, 8); cell->tag = kTagInterval; return;
    case kTypeString:
        if (!d.v.text || !d.v.text[0]) {
            // Null and empty texts both use the runtime's shared empty text. The static tag marks
            // it as not owned by the cell, so nothing is allocated.
            cell->v.text = const_cast<CountedText*>(NvEmptyText());
            cell->tag = kTagStaticString;
        } else {
            cell->v.text = preview::CountedTextFromWide(d.v.text);
            cell->tag = kTagOwnedString;
        }
        return;
    case kTypeBinary:
        if (d.v.bytes->state == kHolderShared) {
            // A shared holder's bytes are borrowed, not copied, so the holder must keep them
            // unchanged until the call is over. Holders in another state go through
            // NvSetBinaryCopy.
            cell->v.binary = ByteBuffer{d.v.bytes->length, d.v.bytes->bytes};
            cell->tag = kFlagStatic | kTagBinary;
        } else {
            NvSetBinaryCopy(cell, d.v.bytes);
        }
        return;
    case kTypeObject:
        if (d.v.object) {
            // The cell carries a reference of its own, matching the owned flag, so the caller's
            // reference is neither used up nor needed during the call.
            d.v.object->AddRef();
            cell->v.object = d.v.object;
            cell->tag = kFlagOwned | kTagObject;
        } else {
            // A null object is passed as the runtime's null object, marked static because no
            // reference was taken on it.
            cell->v.object = NvNullObject();
            cell->tag = kFlagStatic | kTagObject;
        }
        return;
    case kTypeAssocArray:
        NvNewAssocArray(cell);
        NvAssocCopy(cell, d.v.cell);
        return;
    case kTypeReference:
        // The cell refers to the caller's own cell, so what the callee writes through it lands
        // there; the caller's cell must outlive the call.
        cell->v.reference.target = const_cast<ValueCell*>(d.v.cell);
        cell->v.reference.path = nullptr;
        cell->tag = kFlagStatic | kTagReference;
        return;
    case kTypeIUnknown:
        // A null pointer leaves the cell nil, as set at the top.
        if (d.v.unknown) {
            d.v.unknown->AddRef();
            cell->v.unknown = d.v.unknown;
            cell->tag = kFlagOwned | kTagIUnknown;
        }
        return;
    default: NvRaiseEntry(&kBadTypeEntry);
    }
}

// ---- frames ----

void ReserveArgBlock(ArgBlock* block, uint32_t n) {
    // The count is kept in 16 bits, so n must not exceed 65535.
    block->count = block->capacity = static_cast<uint16_t>(n);
    block->extra = 0;
    block->base = NvReserveStackCells(n);
}

void FillArgBlock(ArgBlock* block, uint32_t n, const ArgDesc* descs) {
    // Argument i goes to cell base + i: with base 40, three arguments fill cells 40, 41 and 42 in
    // list order.
    for (uint32_t i = 0; i < n; ++i) DescriptorToValue(NvStackCell(block->base + i), descs[i]);
}

void ReleaseArgBlock(ArgBlock* block) {
    // Drops everything from base upwards, so nested blocks must be released innermost first. Once
    // the top is back at base, as after an earlier release or for a block of no cells, there is
    // nothing to pop and the test skips the call.
    if (block->base < NvValueStack.top) NvPopStack(block->base);
}

ScopedArgBlock::ScopedArgBlock(ArgList args) {
    const auto n = static_cast<uint32_t>(args.size());
    ReserveArgBlock(&block_, n);
    if (n == 0) return;
    try {
        // A destructor does not run for an object whose constructor throws, so a failed conversion
        // has to give the cells back here.
        FillArgBlock(&block_, n, args.begin());
    } catch (...) {
        // The cells converted so far are released with the block.
        ReleaseArgBlock(&block_);
        throw;
    }
}

// ---- calls by number ----

int32_t InvokeById(EngineObjectInterface* object, int32_t member, uint32_t flags, ValueCell* result, ArgList args) {
    RequireObject(object);
    ScopedArgBlock block(args);
    // No name is passed, and the result goes through unchanged: it is not cleared first, and a
    // null one is not replaced.
    return object->CallMember(member, nullptr, flags, block.frame(), result);
}

int32_t GetPropertyById(EngineObjectInterface* object, int32_t member, ValueCell* result, ArgList args) {
    // Asks with kCallGet, unlike GetByName, which uses kCallValue and so has its result cleared
    // beforehand.
    return InvokeById(object, member, kCallGet, result, args);
}

int32_t CallMethodById(EngineObjectInterface* object, int32_t member, ValueCell* result, ArgList args) {
    return InvokeById(object, member, kCallMethod, result, args);
}

int32_t SetPropertyById(EngineObjectInterface* object, int32_t member, ArgList args) {
    HostValue local;
    return InvokeById(object, member, kCallPut, local.get(), args);
}

void CallDocumentEntry(EngineObjectInterface* document, int entry, ValueCell* result, ArgList args) {
    RequireObject(document);
    // Accepts 22 up to kDocEntryCount - 1. The number indexes a table of function pointers
    // directly, so this check must stay ahead of the lookup.
    if (entry < 22 || entry >= kDocEntryCount) AfxThrowOleException(E_INVALIDARG);
    // The first pointer stored in the object is taken as the address of its function table; each
    // entry is then called with the object as its explicit first argument.
    auto table = *reinterpret_cast<DocumentEntry* const*>(document);
    ScopedArgBlock block(args);
    if (result) {
        table[entry](document, block.frame(), result);
        return;
    }
    HostValue local;
    table[entry](document, block.frame(), local.get());
}

// ---- calls by name ----

bool PutByName(EngineObjectInterface* object, const CountedText* name, ArgList args) {
    return CallNamed(object, name, kCallPut, nullptr, args);
}
bool PutRefByName(EngineObjectInterface* object, const CountedText* name, ArgList args) {
    return CallNamed(object, name, kCallPutRef, nullptr, args);
}
bool GetByName(EngineObjectInterface* object, const CountedText* name, ValueCell* result, ArgList args) {
    return CallNamed(object, name, kCallValue, result, args);
}
bool CallByName(EngineObjectInterface* object, const CountedText* name, ValueCell* result, ArgList args) {
    if (result) return CallNamed(object, name, kCallMethod, result, args);
    // The unwanted result goes into a temporary cell, which is cleared on both the normal and the
    // throwing way out so that it does not keep the returned value.
    ValueCell* temporary = TemporaryCells(1);
    try {
        const bool called = CallNamed(object, name, kCallMethod, temporary, args);
        preview::ClearValue(temporary);
        return called;
    } catch (...) {
        preview::ClearValue(temporary);
        throw;
    }
}

bool SetPropertyByName(EngineObjectInterface* object, const wchar_t* name, ArgList args) {
    // The text lives until the call has returned, since CallMember is given a pointer into it.
    RuntimeText text(name);
    return PutByName(object, text.text, args);
}
bool SetRefPropertyByName(EngineObjectInterface* object, const wchar_t* name, ArgList args) {
    RuntimeText text(name);
    return PutRefByName(object, text.text, args);
}
bool GetPropertyByName(EngineObjectInterface* object, const wchar_t* name, ValueCell* result, ArgList args) {
    RuntimeText text(name);
    return GetByName(object, text.text, result, args);
}
bool CallMethodByName(EngineObjectInterface* object, const wchar_t* name, ValueCell* result, ArgList args) {
    RuntimeText text(name);
    return CallByName(object, text.text, result, args);
}
bool SetPropertyByName(EngineObjectInterface* object, const TextHolder* name, ArgList args) {
    // The holder's own text is used without a copy, so the holder must not be null and must keep
    // its text during the call.
    return PutByName(object, name->text, args);
}
bool SetRefPropertyByName(EngineObjectInterface* object, const TextHolder* name, ArgList args) {
    return PutRefByName(object, name->text, args);
}
bool GetPropertyByName(EngineObjectInterface* object, const TextHolder* name, ValueCell* result, ArgList args) {
    return GetByName(object, name->text, result, args);
}
bool CallMethodByName(EngineObjectInterface* object, const TextHolder* name, ValueCell* result, ArgList args) {
    return CallByName(object, name->text, result, args);
}

int TryGetPropertyByName(EngineObjectInterface* object, const wchar_t* name, ValueCell* result, ArgList args) {
    if (!object) return -1;
    return TryCall([&] { return GetPropertyByName(object, name, result, args); });
}
int TrySetPropertyByName(EngineObjectInterface* object, const wchar_t* name, ArgList args) {
    if (!object) return -1;
    return TryCall([&] { return SetPropertyByName(object, name, args); });
}
int TrySetRefPropertyByName(EngineObjectInterface* object, const wchar_t* name, ArgList args) {
    if (!object) return -1;
    return TryCall([&] { return SetRefPropertyByName(object, name, args); });
}
int TryCallMethodByName(EngineObjectInterface* object, const wchar_t* name, ValueCell* result, ArgList args) {
    if (!object) return -1;
    return TryCall([&] { return CallMethodByName(object, name, result, args); });
}
int TryCallGlobalByName(const wchar_t* name, ValueCell* result, ArgList args) {
    // Here -1 means that there is no procedure of this name, or an exception without a code.
    return TryCall([&] { return CallGlobalByName(name, result, args); });
}
int TryInvokeCallable(ValueCell* callable, ValueCell* result, ArgList args) {
    if (!callable) return -1;
    return TryCall([&] {
        // InvokeCallable has no answer of its own, so returning at all counts as success and gives
        // 0.
        InvokeCallable(callable, result, args);
        return true;
    });
}

// ---- other calls ----

void InvokeCallable(ValueCell* callable, ValueCell* result, ArgList args) {
    // The arguments are converted before the result is cleared, so a text argument taken from the
    // old result has been copied by then.
    ScopedArgBlock block(args);
    preview::ClearValue(result);
    NvInvokeCallable(callable, kCallMethod, block.frame(), result);
}

bool CallGlobalByName(const wchar_t* name, ValueCell* result, ArgList args) {
    // Looked up before the arguments are converted, so an unknown name returns false without
    // touching the stack or the result.
    NvGlobalProcedure* procedure = NvPrepareGlobalCall(name);
    if (!procedure) return false;
    ScopedArgBlock block(args);
    if (result) {
        NvCallGlobal(procedure, block.frame(), result);
        return true;
    }
    ValueCell* temporary = TemporaryCells(1);
    try {
        NvCallGlobal(procedure, block.frame(), temporary);
    } catch (...) {
        preview::ClearValue(temporary);
        throw;
    }
    preview::ClearValue(temporary);
    return true;
}

EngineObjectInterface* FindNamedObject(const wchar_t* name) {
    if (!name) return nullptr;
    try {
        // An exception during the search is answered like a name that is not found: the caller
        // sees null either way.
        return NvFindNamedObject(name, static_cast<uint32_t>(std::wcslen(name)));
    } catch (CException* e) {
        e->Delete();
        NvResetErrorState();
        return nullptr;
    }
}

// ---- objects ----

bool IsInvalidHostObject(EngineObjectInterface* object) { return !object || !object->GetDispatch(); }

void ReleaseHostObject(EngineObjectInterface** object) {
    if (*object) {
        (*object)->Release();
        *object = nullptr;
    }
}

// A borrowed pointer is only forgotten, an owned one released. Both fields are reset, so a second
// call does nothing.
void ReleaseObjectRef(HostObjectRef* ref) {
    if (ref->pointer && ref->owns) ref->pointer->Release();
    ref->pointer = nullptr;
    ref->owns = 0;
}

// ---- error codes ----

int RuntimeErrorCode() {
    const ErrorRecord* record = NvPendingError();
    // An inner code wins only above 0xFFFF: 70000 is returned itself, while 65535 or less gives
    // way to nvCode.
    return record->innerCode > 0xFFFF ? static_cast<int>(record->innerCode) : static_cast<int>(record->nvCode);
}

// The code comes out through an exception: NvConvertException throws the runtime's own one when it
// converts the error, and the pending record then holds the code. A plain return, whatever its
// value, gives -1. The exception passed in stays the caller's to delete.
int ExceptionToErrorCode(CException* exception) {
    try {
        if (NvConvertException(exception) == -1) return -1;
    } catch (CException*) {
        // The runtime's own exception, carrying the converted error (never deleted).
        return RuntimeErrorCode();
    }
    return -1;
}

}  // namespace preview
