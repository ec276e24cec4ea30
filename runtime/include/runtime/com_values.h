// Where values meet COM: interface holders, object references of values, enumerators of
// collection objects, OLE dates, by-reference write-back links and the static stub objects.
#pragma once

#include <cstdint>

#include <windows.h>
#include <oaidl.h>

#include "runtime/error.h"
#include "runtime/value.h"

// Holders that release at the end of a scope.
struct InterfaceHolder;
struct VariantHolder;
void ReleaseInterfaceHolder(InterfaceHolder* holder);
void VariantClearHolder(VariantHolder* holder);
struct InterfaceHolder {
    IUnknown* pointer = nullptr;
    InterfaceHolder() = default;
    InterfaceHolder(const InterfaceHolder&) = delete;
    InterfaceHolder& operator=(const InterfaceHolder&) = delete;
    ~InterfaceHolder() { ReleaseInterfaceHolder(this); }
};
struct VariantHolder {
    VARIANT v;
    VariantHolder() { VariantInit(&v); }
    VariantHolder(const VariantHolder&) = delete;
    VariantHolder& operator=(const VariantHolder&) = delete;
    ~VariantHolder() { VariantClearHolder(this); }
};

EngineObjectInterface* GetValueObjectRef(const ValueCell* cell);
void ValueToDispatch(ValueCell* cell, EngineObjectInterface** slot);
EngineObjectInterface* QueryEngineObjectOrWrap(IDispatch* dispatch);
EngineObjectInterface* QueryEngineObjectOrWrapUnknown(IUnknown* unknown);
int32_t ForwardToHeldObjectSlot9(EngineObjectInterface** holder, const wchar_t* name);
HRESULT ForwardInvoke(EngineObjectInterface* object, DISPID member, REFIID iid, LCID locale, WORD flags,
                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* info, UINT* argError);
void CopyAndAddValues(ValueCell* result, const ValueCell* left, ValueCell* right);
// The engine enumerator of a collection object (an AddRef'd interface of EngineEnumInterface).
IUnknown* GetValueEnumerator(const ValueCell* objectValue);
void DateTimeFromOleDate(ValueCell* cell, DATE date);

// A by-reference write-back link: kept in a list beside an automation call that passed engine
// values by reference.
class ByrefWriteBack {
public:
    ByrefWriteBack(uint32_t kind, ValueCell* reference) : kind_(kind), reference_(reference) {}
    virtual void WriteBack() = 0;
    virtual ~ByrefWriteBack() = default;

    ByrefWriteBack* next = nullptr;
    uint32_t kind() const { return kind_; }
    ValueCell* reference() const { return reference_; }

private:
    uint32_t kind_;
    ValueCell* reference_;
};
void ResolveByrefTarget(ByrefWriteBack* link);
void RunByrefWriteBacks(ByrefWriteBack* list);
void DeleteByrefWriteBacks(ByrefWriteBack** list);

void RestoreArgumentContext(const ArgumentContext* saved);

// The object through which the executor reports entering and leaving a macro.
extern IUnknown* g_executionHookObject;
void SetExecutionHookObject(IUnknown* object);
void SetExecutionHookArgument(void* argument);  // does nothing

// A record's trailing data: the end of its fixed part plus the 16-bit offset it stores.
inline void* TrailingDataAddress(void* record, size_t fixedSize, uint16_t offset) {
    return static_cast<char*>(record) + fixedSize + offset;
}

// The two static stub objects of the module layer (kinds 1 and 2).
struct StubObject;
StubObject* StaticStubObject(uint32_t kind);
IUnknown* StubObjectUnknown(StubObject* stub);
uint32_t StubObjectKind(StubObject* stub);
// Whether a pointer is one of the two: they have no engine-object operations to call.
bool IsStaticStubObject(const void* object);

// Trivial operations shared as interface-table slots.
int32_t STDMETHODCALLTYPE ZeroOperation0(void*);
int32_t STDMETHODCALLTYPE ZeroOperation1(void*, void*);
int32_t STDMETHODCALLTYPE ZeroOperation2(void*, void*, void*);
void STDMETHODCALLTYPE EmptyOperation(void*);
void STDMETHODCALLTYPE StoreWordOperation(void* object, uint32_t word);
