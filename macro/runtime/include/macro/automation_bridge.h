// Automation both ways: engine values become VARIANTs and VARIANTs values, automation clients
// call engine objects through the one shared Invoke, macros call foreign IDispatch objects,
// and the small automation objects that carry what automation has no type for (collections,
// decimals, intervals, binaries, safe arrays, error records) and enumerate collections.
#pragma once

#include <cstdint>

#include <windows.h>
#include <oaidl.h>

#include "runtime/com_values.h"
#include "runtime/engine_object.h"
#include "runtime/error.h"
#include "runtime/value.h"
#include "runtime/value_stack.h"

// ---- VARIANT bridge ----------------------------------------------------------------------

// Conversion modes of a value leaving the engine: bit 0 lets a collection take over an owned
// payload, bit 1 turns nil into a missing argument.
enum : uint32_t {
    kToVariantReferenced = 0,  // the target of a reference passed by value, a collection element
    kToVariantResult = 1,      // a result or a value
    kToVariantArgument = 3,    // an argument of an outbound call
};

// A VARIANT into a cell (nil on entry). VT_ARRAY becomes a safe-array object, VT_BYREF is
// followed (at most kMaxByrefLinks links; a null pointer gives nil).
void VariantToValue(ValueCell* cell, const VARIANT* variant);
// The same for an argument of an inbound call: by-reference arguments get a write-back link
// on `links`, and VT_ERROR DISP_E_PARAMNOTFOUND is an omitted argument (nil).
void VariantArgToValue(ValueCell* cell, const VARIANT* variant, ByrefWriteBack** links);
void ByrefVariantToValue(ValueCell* cell, const VARIANT* variant, ByrefWriteBack** links);
constexpr uint32_t kMaxByrefLinks = 16;

// A cell into a VARIANT (VariantInit'd on entry).
void ValueToVariant(VARIANT* variant, ValueCell* cell);
void ValueArgToVariant(VARIANT* variant, ValueCell* cell, ByrefWriteBack** links);
void ReferenceToVariant(VARIANT* variant, ValueCell* reference, ByrefWriteBack** links);
void ElementToVariant(VARIANT* variant, ValueCell* cell);
void ConvertValueToVariant(VARIANT* variant, ValueCell* cell, uint32_t mode);
// A VARIANT that is the caller's own to clear (a fetched element, a call's result, a VARIANT
// written back): as VariantToValue, except that an array in it is taken over by its wrapper
// (the VARIANT is left empty), so the array goes when the wrapper goes.
void OwnVariantToValue(ValueCell* cell, VARIANT* own);

// ---- Calls in and out --------------------------------------------------------------------

// The Invoke of every engine object.
HRESULT DispatchInvokeEntry(EngineObjectInterface* object, DISPID member, REFIID iid, LCID locale, WORD flags,
                            DISPPARAMS* params, VARIANT* result, EXCEPINFO* info, UINT* argError);
// DISP_E_EXCEPTION with the record (null: the pending one) in the EXCEPINFO; without an
// EXCEPINFO the record's HRESULT, never a success code.
HRESULT FillExcepInfo(const ErrorRecord* record, EXCEPINFO* info);
// The HRESULT that stands for a record at a boundary: its code, E_FAIL when that is no failure.
HRESULT FailureCodeOf(const ErrorRecord* record);

// What every interface method that runs engine code puts around it: faults translated while
// it runs; a caught engine or class-library exception becomes the pending record's answer
// (FillExcepInfo), std::bad_alloc row 61, anything else E_UNEXPECTED; no exception leaves.
//
//   return ComBoundaryGuard(info, [&] { ...; return S_OK; });
template <class F>
HRESULT ComBoundaryGuard(EXCEPINFO* info, F&& body);
// Settles a caught exception (null: std::bad_alloc) into the pending record, clears its pending
// flag and answers FillExcepInfo(null, info); E_UNEXPECTED when it has no translation.
HRESULT SettleBoundaryException(CException* exception, EXCEPINFO* info);

// The outbound call: arguments converted (references by reference), Invoke, result, errors
// raised from the HRESULT and EXCEPINFO, by-reference arguments written back on success.
void InvokeDispatch(IDispatch* dispatch, DISPID member, const wchar_t* name, uint32_t flags, ArgumentFrame* frame,
                    ValueCell* result);
// The engine object that stands for a foreign IDispatch (the same one while it lives), with a
// new reference.
EngineObjectInterface* FindOrWrapDispatch(IDispatch* dispatch);
EngineObjectInterface* WrapUnknown(IUnknown* unknown);  // row 79 without IDispatch

// ---- Automation objects ------------------------------------------------------------------

// Each answers a new object (one reference, the caller's).
// An associative array (taken over when `take` and the cell owns it, else copied).
EngineObjectInterface* NewAssocArrayObject(ValueCell* value, bool take);
EngineObjectInterface* NewEmptyAssocArrayObject();  // kept as an object from the start
EngineObjectInterface* NewArrayObject(ValueCell* value, bool take);
EngineObjectInterface* NewDataObject(const ValueCell* value);  // a copy
// Locks the array (its HRESULT raised on failure); the element type must agree with the array's.
// An `owned` array is destroyed with the wrapper (only when the wrapper was made).
EngineObjectInterface* NewSafeArrayObject(SAFEARRAY* array, VARTYPE elementType, bool owned = false);
// A caller's array that wrappers still hold, which the caller lets go of: the last wrapper to go
// destroys it. False when no wrapper holds it.
bool GiveUpBorrowedSafeArray(SAFEARRAY* array);
EngineObjectInterface* NewRefArrayObject(const ValueCell* reference);
// One element of a safe array into a VARIANT (VariantInit'd here; failure raises the HRESULT).
void FetchSafeArrayElement(SAFEARRAY* array, VARTYPE elementType, LONG* indices, VARIANT* out);

// The error object: a fresh one (row 180, "CREATEERROROBJECT"), one holding a copy of a record.
EngineObjectInterface* NewErrorObject();
EngineObjectInterface* NewErrorObjectFromRecord(const ErrorRecord* record);
// "LASTERROR": an owned object value of a new error object over a copy of the pending record.
void CreateErrorObjectFromPending(ValueCell* result);
// The record an error object holds (null for any other object).
const ErrorRecord* ErrorObjectRecord(EngineObjectInterface* object);

// The serialised form of "_XNVGETTVMCODE": a string whose first two units hold the byte count.
void SerialisedValueText(const ValueCell* value, ValueCell* result);
// Reads it back (row 67 when its length does not fit the count).
void ValueFromSerialisedText(const wchar_t* units, uint32_t length, ValueCell* result);

// The member tables of these classes (0 associative array, 1 array, 2 reference, 3 data).
struct NativeMemberTable;
const NativeMemberTable* ErrorObjectMemberTable();
const NativeMemberTable* CollectionMemberTable(int which);
const NativeMemberTable* SafeArrayMemberTable();

// ---- Enumerators ---------------------------------------------------------------------------

// New enumerators over a copy of a collection (IEnumVARIANT part, one reference).
IEnumVARIANT* NewAssocEnumerator(const AssocArrayPayload* assoc);
IEnumVARIANT* NewArrayEnumerator(const ArrayPayload* array);
// `owner`, when given, is held while the enumerator lives (the wrapper that owns the array).
IEnumVARIANT* NewSafeArrayEnumerator(SAFEARRAY* array, VARTYPE elementType, uint32_t position,
                                     EngineObjectInterface* owner = nullptr);
// A foreign IEnumVARIANT serving the engine (takes its own reference).
EngineEnumInterface* WrapEnumVariant(IEnumVARIANT* enumerator);

// ---- Type information ----------------------------------------------------------------------

// {9A7FBCD0-AF1A-11D0-9E89-00A0245EFD1C}
extern const IID IID_TypeInfoWrapper;
// Holders of the wrapper's engine operations.
struct TypeAttrHolder {
    TYPEATTR* attr;
    uint32_t functionCount;
};
struct FuncDescHolder {
    FUNCDESC* desc;
    uint32_t flags;  // 2048: any number of arguments
    const uint8_t* typeString;
};
struct VarDescHolder {
    VARDESC* desc;
    uint32_t typeCode;
};
constexpr uint32_t kVariableArguments = 2048;
// The engine operations that follow the 22 of ITypeInfo.
struct TypeInfoWrapperInterface : public ITypeInfo {
    virtual HRESULT STDMETHODCALLTYPE GetTypeAttrEx(TypeAttrHolder* holder) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFuncDescEx(UINT index, FuncDescHolder* holder) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVarDescEx(UINT index, VarDescHolder* holder) = 0;
    virtual void STDMETHODCALLTYPE ReleaseTypeAttrEx(TypeAttrHolder* holder) = 0;
    virtual void STDMETHODCALLTYPE ReleaseFuncDescEx(FuncDescHolder* holder) = 0;
    virtual void STDMETHODCALLTYPE ReleaseVarDescEx(VarDescHolder* holder) = 0;
};
struct NativeMemberTable;
// A wrapper around `info` (table null: the plain form for foreign objects).
HRESULT NewTypeInfoWrapper(ITypeInfo* info, const NativeMemberTable* table, ITypeInfo** out);
// The type code of an element description, VT_PTR followed.
uint8_t TypeCodeOfTypeDesc(const TYPEDESC* desc);
// The VARTYPE that describes a value type in synthesised descriptions.
VARTYPE VarTypeOfValueType(uint32_t type);
// The type information of a structure value (the structure type's use count raised while it
// lives); structure values answer it through their type-information operations.
struct StructureType;
ITypeInfo* NewStructureTypeInfo(StructureType* type);
HRESULT StructureTypeInfo(StructureType* type, ITypeInfo** out);  // the slot's form

// ---- ComBoundaryGuard ----------------------------------------------------------------------

#include <new>

#include "runtime/fault.h"

template <class F>
HRESULT ComBoundaryGuard(EXCEPINFO* info, F&& body) {
    try {
        EngineFaultScope faults;
        return body();
    } catch (CException* e) {
        return SettleBoundaryException(e, info);
    } catch (const std::bad_alloc&) {
        return SettleBoundaryException(nullptr, info);
    } catch (...) {
        return E_UNEXPECTED;
    }
}
