// Where values meet COM.
#include "runtime/com_values.h"

#include <cmath>

#include "runtime/engine_object.h"
#include "runtime/hooks.h"
#include "runtime/value_stack.h"

// Clearing the pointer makes a second call do nothing, so the reference is given back once.
void ReleaseInterfaceHolder(InterfaceHolder* holder) {
    if (holder->pointer) holder->pointer->Release();
    holder->pointer = nullptr;
}

void VariantClearHolder(VariantHolder* holder) { VariantClear(&holder->v); }

// An object value gets an added reference, which the caller must release; any other value is left
// to the hook.
EngineObjectInterface* GetValueObjectRef(const ValueCell* cell) {
    if (cell->tag & (kKindObject | kKindNamed)) {
        cell->v.object->AddRef();
        return cell->v.object;
    }
    return g_runtimeHooks.valueToObject(cell);
}

// The slot must hold null or a reference of its own. Nil empties it, an object replaces what it
// holds, and any other value goes to the object already there, leaving the slot unchanged.
void ValueToDispatch(ValueCell* cell, EngineObjectInterface** slot) {
    // Declared out here because value may point into it until the function ends.
    ScopedValue resolved;
    ValueCell* value = cell;
    if (cell->tag & kResolveIndirect) {
        CopyAndResolveValue(resolved.get(), cell, kResolveIndirect);
        value = resolved.get();
    }
    if (value->type() == kTypeNil) {
        if (*slot) (*slot)->Release();
        *slot = nullptr;
        return;
    }
    if (value->tag & (kKindObject | kKindNamed)) {
        EngineObjectInterface* object = value->v.object;
        // Clearing the flag keeps a later clearing of the value from releasing the reference that
        // now belongs to the slot. A value that does not own its object gets a new reference
        // instead.
        if (value->tag & kFlagOwned)
            value->tag &= ~kFlagOwned;  // the slot takes over the value's reference
        else
            object->AddRef();
        // The old object is released last: if it is the same object with a count of 1, the count
        // goes to 2 and back to 1 instead of touching 0.
        if (*slot) (*slot)->Release();
        *slot = object;
        return;
    }
    // Any other value is stored as the current object's default property.
    if (!*slot) RaiseError(kErrObjectNotSet);
    // The value travels as the one argument of a property put on member 0; whatever the call
    // answers is dropped.
    ScopedValueFrame frame(1);
    CopyValueShallow(frame.arg(0), value);
    ScopedValue result;
    (*slot)->CallMember(0, nullptr, kCallPut, frame.get(), result.get());
}

EngineObjectInterface* QueryEngineObjectOrWrap(IDispatch* dispatch) {
    EngineObjectInterface* engine = nullptr;
    // The pointer is tested as well as the result, so a success that delivers null still goes to
    // the wrapper. The reference on dispatch stays the caller's.
    if (SUCCEEDED(dispatch->QueryInterface(IID_EngineObjectInterface, reinterpret_cast<void**>(&engine))) && engine)
        return engine;
    return g_runtimeHooks.wrapForeignDispatch(dispatch);
}

EngineObjectInterface* QueryEngineObjectOrWrapUnknown(IUnknown* unknown) {
    EngineObjectInterface* engine = nullptr;
    if (SUCCEEDED(unknown->QueryInterface(IID_EngineObjectInterface, reinterpret_cast<void**>(&engine))) && engine)
        return engine;
    IDispatch* dispatch = nullptr;
    const HRESULT hr = unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    // A success without a pointer is raised as E_NOINTERFACE, since its own code would not be an
    // error.
    if (FAILED(hr) || !dispatch) RaiseHResult(FAILED(hr) ? hr : E_NOINTERFACE);
    // The hook still needs dispatch and the return leaves no later place to release it, so the
    // holder takes the reference from QueryInterface.
    InterfaceHolder held;
    held.pointer = dispatch;
    return g_runtimeHooks.wrapForeignDispatch(dispatch);
}

// Reads through both pointers without a test, so holder and the object it points to must not be
// null.
int32_t ForwardToHeldObjectSlot9(EngineObjectInterface** holder, const wchar_t* name) {
    return (*holder)->FindMember(name);
}

HRESULT ForwardInvoke(EngineObjectInterface* object, DISPID member, REFIID iid, LCID locale, WORD flags,
                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* info, UINT* argError) {
    return g_runtimeHooks.forwardInvoke(object, member, iid, locale, flags, params, result, info, argError);
}

// The sum is formed in result, leaving left as it was. result must not be the cell of right, or
// the copy would overwrite right before it is added.
void CopyAndAddValues(ValueCell* result, const ValueCell* left, ValueCell* right) {
    CopyValueShallow(result, left);
    g_runtimeHooks.addValues(result, right);
}

// Reads the object without looking at the tag, so the caller must pass an object value. The
// enumerator's reference is returned to the caller.
IUnknown* GetValueEnumerator(const ValueCell* objectValue) {
    EngineObjectInterface* object = objectValue->v.object;
    const int32_t member = object->GetRoleMember(kRoleNewEnum);
    if (member == -1) RaiseError(kErrNotCollectionObject);
    ScopedValue result;
    {
        // The inner block ends the argument frame before the result is examined.
        ScopedValueFrame frame(0);
        object->CallMember(member, L"_NEWENUM", kCallValue, frame.get(), result.get());
    }
    if (result.cell.type() != kTypeIUnknown || !result.cell.v.unknown) RaiseError(kErrNotCollectionObject);
    // Borrowed from result, which must stay in scope through both queries.
    IUnknown* unknown = result.cell.v.unknown;
    IUnknown* engineEnum = nullptr;
    // An enumerator of the engine's own is used directly; only others are asked for IEnumVARIANT
    // and wrapped.
    if (SUCCEEDED(unknown->QueryInterface(IID_EngineEnumInterface, reinterpret_cast<void**>(&engineEnum))) && engineEnum)
        return engineEnum;
    IEnumVARIANT* variants = nullptr;
    const HRESULT hr = unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&variants));
    if (FAILED(hr) || !variants) RaiseHResult(FAILED(hr) ? hr : E_NOINTERFACE);
    InterfaceHolder held;
    held.pointer = variants;
    return g_runtimeHooks.wrapEnumVariant(variants);
}

// The cell becomes an unset datetime first, so an error raised further on finds it well formed.
void DateTimeFromOleDate(ValueCell* cell, DATE date) {
    cell->tag = kTagDateTime;
    cell->v.dateTime = DateTimePart{};
    SYSTEMTIME st = {};
    // A NaN is no day: the platform may read it as 30 December 1899.
    if (std::isnan(date) || !VariantTimeToSystemTime(date, &st)) {
        g_dateStatus = 8;
        RaiseDateStatusError();
    }
    // OLE day 0 means no date here, so 0.25 becomes 06:00 with the date unset, and 1.0 becomes 31
    // December 1899.
    if (!(st.wYear == 1899 && st.wMonth == 12 && st.wDay == 30)) {
        if (st.wYear > 9999 || st.wMonth > 12 || st.wDay >= 32) {
            g_dateStatus = 8;
            RaiseDateStatusError();
        }
        cell->v.dateTime.date =
            DatePart{static_cast<uint8_t>(st.wDay), static_cast<uint8_t>(st.wMonth), static_cast<uint16_t>(st.wYear)};
    }
    // Midnight leaves the time unset, so a whole number gives a date alone. Otherwise the fields
    // are stored plus one and the hundredths are 0.
    if (st.wHour || st.wMinute || st.wSecond) {
        if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59) {
            g_dateStatus = 9;
            RaiseDateStatusError();
        }
        cell->v.dateTime.time = TimePart{0, static_cast<uint8_t>(st.wSecond + 1), static_cast<uint8_t>(st.wMinute + 1),
                                         static_cast<uint8_t>(st.wHour + 1)};
    }
}

// Links of a kind below 2 need no preparation. For the others the value is resolved first, so that
// what becomes owned is the resolved value.
void ResolveByrefTarget(ByrefWriteBack* link) {
    if (link->kind() < 2) return;
    ValueCell* cell = link->reference();
    ResolveValue(cell, 0);  // the reference's own resolve, once
    MakeValueOwned(cell);
}

// Runs the links in list order and frees none of them; DeleteByrefWriteBacks must come afterwards.
void RunByrefWriteBacks(ByrefWriteBack* list) {
    for (ByrefWriteBack* link = list; link; link = link->next) link->WriteBack();
}

void DeleteByrefWriteBacks(ByrefWriteBack** list) {
    // The caller's head is cleared before the first delete, so a repeated call finds an empty
    // list.
    ByrefWriteBack* link = *list;
    *list = nullptr;
    while (link) {
        // Read before the delete, after which the link can no longer be asked.
        ByrefWriteBack* next = link->next;
        delete link;
        link = next;
    }
}

void RestoreArgumentContext(const ArgumentContext* saved) { g_argumentContext = *saved; }

IUnknown* g_executionHookObject = nullptr;

// Stores the pointer without adding a reference, so whoever sets it must keep the object alive.
void SetExecutionHookObject(IUnknown* object) { g_executionHookObject = object; }
void SetExecutionHookArgument(void*) {}

// The static stub objects.
struct StubObject {
    // The order of the virtual methods is the layout of the interface table: the first three stand
    // where IUnknown has its own. Moving or inserting one would send callers to the wrong slot.
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    virtual ULONG STDMETHODCALLTYPE AddRef() { return ++count; }
    virtual ULONG STDMETHODCALLTYPE Release() { return --count; }  // never frees
    virtual int32_t STDMETHODCALLTYPE Zero3() { return 0; }
    virtual int32_t STDMETHODCALLTYPE Zero4() { return 0; }
    virtual uint32_t STDMETHODCALLTYPE Kind() { return kind; }
    virtual int32_t STDMETHODCALLTYPE Zero6(void*, void*, void*) { return 0; }
    virtual int32_t STDMETHODCALLTYPE Zero7() { return 0; }

    StubObject(uint32_t k) : count(1), kind(k) {}
    uint32_t count;
    uint32_t kind;
};

// Made by the first call (the engine's start-up objects make both, in kind order) and never
// freed: they count references but belong to no one.
StubObject* StaticStubObject(uint32_t kind) {
    // Any kind but 2 gets the first object; the second is made only when it is asked for.
    static StubObject first(1);
    if (kind != 2) return &first;
    static StubObject second(2);
    return &second;
}
// StubObject does not derive from IUnknown; the cast relies on the matching first three slots.
IUnknown* StubObjectUnknown(StubObject* stub) { return reinterpret_cast<IUnknown*>(stub); }
uint32_t StubObjectKind(StubObject* stub) { return stub->Kind(); }
// Compares addresses only, so object may be null or of any type.
bool IsStaticStubObject(const void* object) { return object == StaticStubObject(1) || object == StaticStubObject(2); }

// There is one function for each argument count because under 32-bit stdcall the called function
// removes its arguments; a wrong count would unbalance the caller's stack.
int32_t STDMETHODCALLTYPE ZeroOperation0(void*) { return 0; }
int32_t STDMETHODCALLTYPE ZeroOperation1(void*, void*) { return 0; }
int32_t STDMETHODCALLTYPE ZeroOperation2(void*, void*, void*) { return 0; }
void STDMETHODCALLTYPE EmptyOperation(void*) {}
// Writes the four bytes at offset 4, so object must be non-null and at least eight bytes long.
void STDMETHODCALLTYPE StoreWordOperation(void* object, uint32_t word) {
    // The word after the object's interface table.
    reinterpret_cast<uint32_t*>(object)[1] = word;
}
