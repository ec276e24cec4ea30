// The entries of NVPRE.dll over the value runtime.
#define NVPRE_BUILDING
#include "nvpre/nvpre.h"

#include <cstring>
#include <map>
#include <string>

#include "runtime/assoc.h"
#include "runtime/com_values.h"
#include "runtime/heap.h"
#include "runtime/hooks.h"
#include "text/normalize.h"

extern "C" {

// A const object at namespace scope has internal linkage in C++ by default; the extern
// declarations that NVPRE_BUILDING selects in the header are what make this entry and the five
// table pointers exportable.
const NvCatalogueEntry NvOverflowEntry = {kErrOverflow};
ToDateHandler const* const NvDateTable = g_conversion.toDate;
ToRealHandler const* const NvRealTable = g_conversion.toReal;
ValueTestHandler const* const NvTruthTable = g_conversion.truth;
ToInt32Handler const* const NvInt32Table = g_conversion.toInt32;
ToTextHandler const* const NvTextTable = g_conversion.toText;

}  // extern "C"

namespace {

// Named objects by their comparison form (case and width folded), as scripts name them.
std::map<std::wstring, EngineObjectInterface*>& NamedObjects() {
    // Each pointer in the table stands for one reference, taken by NvRegisterNamedObject and given
    // back when the name is replaced or removed.
    static std::map<std::wstring, EngineObjectInterface*> table;
    return table;
}

// Exactly count units are copied, so the name needs no terminator. The folded form must fit in
// count + 1 units, and a negative answer from the normalizer gives the empty key. "Projects" and
// its full-width capitals, 8 units each, give the same key.
std::wstring ComparisonForm(const wchar_t* name, uint32_t count) {
    std::wstring plain(name, count);
    std::wstring folded(plain.size() + 1, L'\0');
    int n = NormalizeTextForCompare(folded.data(), plain.c_str());
    folded.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return folded;
}

bool IsAssoc(const ValueCell* cell) { return cell && cell->type() == kTypeAssocArray; }

}  // namespace

extern "C" {

uint32_t NvReserveStackCells(uint32_t n) { return ReserveCells(TheValueStack(), n); }

void NvPopStack(uint32_t base) {
    ValueStack* stack = TheValueStack();
    if (base < stack->top) PopValueStack(stack, base);
}

ValueCell* NvStackCell(uint32_t index) { return StackCell(index); }

void NvClearValue(ValueCell* cell) {
    ClearValue(cell);
    // The tag is set here so that the cell is nil whatever ClearValue leaves in it.
    cell->tag = kTagNil;
}

void NvSetBinaryCopy(ValueCell* cell, const ByteHolder* holder) {
    SetBinaryValue(cell, holder->length, holder->bytes, 1);
}

// Every check comes before the allocation, so a raised error leaks no block and leaves the cell as
// it was. The cell's old payload is overwritten, not released: clear an owning cell first.
void NvSetDecimal(ValueCell* cell, const DecimalNumber* number) {
    const int count = number->count();
    if (count > kDecimalMaxDigits || number->exponent > kDecimalMaxExponent ||
        number->exponent < kDecimalMinExponent)
        RaiseError(kErrBadValue);
    // Each stored digit is a base-100 one: 99 passes, 100 raises.
    for (int i = 0; i < count; ++i)
        if (number->digits[i] > 99) RaiseError(kErrBadValue);
    const size_t size = number->byteSize();
    auto* bytes = static_cast<uint8_t*>(AllocRuntimeBlock(size));
    std::memcpy(bytes, number, size);
    std::memset(&cell->v, 0, sizeof cell->v);
    cell->v.decimal.bytes = bytes;
    cell->tag = kFlagOwned | kTagDecimal;
}

void NvNewAssocArray(ValueCell* cell) { InitAssocArrayValue(cell); }

void NvAssocCopy(ValueCell* dst, const ValueCell* src) {
    if (!IsAssoc(dst) || !IsAssoc(src)) RaiseError(kErrBadType);
    AssocArrayPayload copy;
    // The copy is complete before dst is cleared, so dst and src may be the same cell, and an
    // error raised while copying leaves dst unchanged. The old elements of dst are replaced, not
    // merged.
    AssocCopy(&copy, &src->v.assoc);
    AssocClear(&dst->v.assoc);
    // Plain assignment hands the copied contents to dst, so the local must not be cleared
    // afterwards.
    dst->v.assoc = copy;
}

EngineObjectInterface* NvNullObject() { return NothingObject(); }

EngineObjectInterface* NvValueToObject(const ValueCell* cell) {
    EngineObjectInterface* object = (cell->tag & (kKindObject | kKindNamed)) ? cell->v.object
                                                                          : g_runtimeHooks.valueToObject(cell);
    // The reference is added here for both sources, so the hook's answer is treated as borrowed. A
    // null object is answered as null, without an error.
    if (object) object->AddRef();
    return object;
}

IUnknown* NvValueToUnknown(const ValueCell* cell) {
    IUnknown* unknown = nullptr;
    if (cell->tag & kKindUnknown) unknown = cell->v.unknown;
    else if (cell->tag & (kKindObject | kKindNamed)) unknown = cell->v.object;
    // A cell of a fitting kind that holds a null pointer raises just as a number or nil does.
    if (!unknown) RaiseError(kErrNotObjectExpression);
    unknown->AddRef();
    return unknown;
}

EngineObjectInterface* NvHostObjectFromDispatch(IDispatch* dispatch) {
    if (!dispatch) RaiseError(kErrObjectNotSet);
    return QueryEngineObjectOrWrap(dispatch);
}

void NvInvokeCallable(ValueCell* callable, uint32_t flags, ValueFrame* frame, ValueCell* result) {
    ScopedValue resolved;
    // The call works on a resolved copy, so a callable that refers to another cell is followed
    // without being changed itself.
    CopyAndResolveValue(resolved.get(), callable, kResolveIndirect);
    if (!(resolved.cell.tag & (kKindObject | kKindNamed)) || !resolved.cell.v.object)
        RaiseError(kErrNotObjectExpression);
    EngineObjectInterface* object = resolved.cell.v.object;
    // The frame is passed on as it is and not popped here; its cells stay the caller's to release.
    object->CallMember(GetCollectionMemberId(object), L"ITEM", flags, frame, result);
}

CountedText* NvAllocText(uint32_t n) { return AllocCountedText(n); }

const CountedText* NvEmptyText() { return EmptyCountedText(); }

void NvFreeText(CountedText* text) {
    // The shared text is recognised by its address, not its length, so an empty text made by
    // NvAllocText is still freed.
    if (text && text != EmptyCountedText()) FreeCountedText(text);
}

void NvAppendWideText(TextHolder* holder, const wchar_t* wide) { AppendWideText(holder, wide); }
void NvAppendWideChars(TextHolder* holder, const wchar_t* wide, uint32_t n) { AppendWideChars(holder, wide, n); }
void NvAppendCountedText(TextHolder* holder, const CountedText* text) { AppendCountedText(holder, text); }

EngineObjectInterface* NvFindNamedObject(const wchar_t* name, uint32_t count) {
    auto& table = NamedObjects();
    // A null name is never folded; it ends up like an unregistered one and raises.
    auto it = name ? table.find(ComparisonForm(name, count)) : table.end();
    if (it == table.end()) RaiseError(119);
    // This reference belongs to the caller, so the object outlives a later removal of its name.
    it->second->AddRef();
    return it->second;
}

// The name must be non-null and NUL-terminated. Names that fold alike share one entry, so
// registering "PROJECTS" replaces "Projects".
void NvRegisterNamedObject(const wchar_t* name, EngineObjectInterface* object) {
    auto& table = NamedObjects();
    const std::wstring key = ComparisonForm(name, static_cast<uint32_t>(std::wcslen(name)));
    auto it = table.find(key);
    if (it != table.end()) {
        it->second->Release();
        table.erase(it);
    }
    if (object) {
        object->AddRef();
        // emplace inserts only when the key is absent; the erase above ensures that, so the
        // reference just added always has its entry.
        table.emplace(key, object);
    }
}

NvGlobalProcedure* NvPrepareGlobalCall(const wchar_t*) { return nullptr; }

void NvCallGlobal(NvGlobalProcedure* procedure, ValueFrame*, ValueCell*) {
    // NvPrepareGlobalCall answers null for every name, so passing its answer on raises this error;
    // frame and result are not touched.
    if (!procedure) RaiseError(kErrNoSuchMember);
    RaiseError(kErrNotImplemented);
}

ErrorRecord* NvPendingError() { return PendingErrorRecord(); }

void NvResetErrorState() { ClearPendingError(); }

void NvRaiseEntry(const NvCatalogueEntry* entry) { RaiseError(entry ? entry->row : kErrInternal); }

void NvRaiseFromException(CException* exception) {
    wchar_t message[1024];
    // The message lives in a local array that is gone once the throw unwinds, so the error record
    // needs its own copy. Without an exception or a message, the plain internal row is raised
    // below.
    if (exception && exception->GetErrorMessage(message, 1024))
        RaiseCustomError(ErrorCategoryText(ErrorCatalogueEntry(kErrInternal).category), message, E_FAIL,
                         ErrorCatalogueEntry(kErrInternal).nvCode, kErrInternal, nullptr,
                         kErrorTopicBase + kErrInternal, kErrorCopyMessage);
    RaiseError(kErrInternal);
}

int NvConvertException(CException* exception) {
    if (!exception) return -1;
    // This test comes first because the runtime's own exception already has its error pending, and
    // translating it could replace that record.
    if (exception->IsKindOf(RUNTIME_CLASS(CTvmException))) RethrowPendingError();
    // An answer of 0 means the pending record now describes the exception: a memory exception ends
    // as row 61, an OLE exception with STG_E_FILENOTFOUND as row 108. Other kinds fall through to
    // the next call, which does not return, so -1 is the only value this function answers.
    if (TranslateMfcException(exception) == 0) RethrowPendingError();
    NvRaiseFromException(exception);
}

int32_t NvLiveBlockCount() { return RuntimeLiveBlockCount(); }

}  // extern "C"
