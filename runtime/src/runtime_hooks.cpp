// The slots through which the value runtime reaches pieces built on top of it. Each starts on
// a stand-in that raises the row the operation raises when it is unsupported (or does the
// neutral thing where the caller only asks a question); the piece that implements the
// operation puts its routine here.
#include "runtime/hooks.h"

#include "runtime/engine_object.h"
#include "runtime/error.h"

namespace {

[[noreturn]] void Unsupported(uint32_t row) { RaiseError(row); }

void NoFreeArray(ArrayPayload*) { Unsupported(kErrBadType); }
void NoCopyArray(ArrayPayload*, const ArrayPayload*) { Unsupported(kErrBadType); }
void NoCreateArray(ArrayPayload*, const TypeSpec*) { Unsupported(kErrBadType); }
void NoTypedArrayAssign(ValueCell*, ValueCell*) { Unsupported(kErrCannotConvert); }
void NoCoerce(ValueCell*, const TypeSpec*) { Unsupported(kErrCannotConvert); }
ValueCell* NoElementAccess(ValueCell*, uint32_t, ValueCell*, ValueCell*) { Unsupported(kErrNotReference); }
void NoAssocClear(AssocArrayPayload*) { Unsupported(kErrBadType); }
void NoAssocCopy(AssocArrayPayload*, const AssocArrayPayload*) { Unsupported(kErrBadType); }
EngineObjectInterface* NoCreateStructure(const TypeSpec*) { Unsupported(kErrBadType); }
EngineObjectInterface* NoDuplicateStructure(EngineObjectInterface*) { Unsupported(kErrBadType); }
int32_t NoToInt32(const ValueCell*) { Unsupported(kErrCannotConvert); }
double NoToReal8(const ValueCell*) { Unsupported(kErrCannotConvert); }
int NoTruth(const ValueCell*) { Unsupported(kErrCannotConvert); }
void NoToText(const ValueCell*, TextHolder*) { Unsupported(kErrCannotConvert); }
// Nil converts to the NothingObject; anything else that is not an object is no object.
EngineObjectInterface* NilOrNoObject(const ValueCell* cell) {
    if (cell->type() == kTypeNil) return NothingObject();
    Unsupported(kErrNotObjectExpression);
}
void NoAdd(ValueCell*, ValueCell*) { Unsupported(kErrBadType); }
uint32_t NoOptions() { return 0; }
bool NoMacroRunning() { return false; }
void NoLocation(ErrorRecord*) {}
void NoHandlerWord() {}
int NoEvaluate(ValueCell*, const ExpressionPayload*) { Unsupported(kErrBadType); }
void NoOperand(ValueCell*, const void*) { Unsupported(kErrNotErrorObject); }
void FirstLine(ModuleLineSource*, int32_t, uint32_t* line, uint32_t* column) {
    *line = 1;
    *column = 1;
}
EngineObjectInterface* NoForeignWrap(IDispatch*) { Unsupported(kErrNotImplemented); }
HRESULT NoForwardInvoke(EngineObjectInterface*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return E_NOTIMPL;
}
IUnknown* NoEnumWrap(IEnumVARIANT*) { Unsupported(kErrNotCollectionObject); }

}  // namespace

ValueRuntimeHooks g_runtimeHooks = {
    NoFreeArray,           // freeArrayPayload: arrays
    NoCopyArray,           // copyArrayPayload: arrays
    NoCreateArray,         // createArrayPayload: arrays
    NoTypedArrayAssign,    // assignTypedArray: arrays
    NoCoerce,              // coerceToTypeSpec: declared types and conversions
    NoElementAccess,       // elementByIndexList: arrays, associative arrays, objects
    NoAssocClear,          // assocClear: associative arrays
    NoAssocCopy,           // assocCopy: associative arrays
    NoCreateStructure,     // createStructure: structures
    NoDuplicateStructure,  // duplicateStructure: structures
    NoToInt32,             // valueToInt32: conversion tables
    NoToReal8,             // valueToReal8: conversion tables
    NoTruth,               // valueIsTrue: conversion tables
    NoToText,              // valueToText: conversion tables
    NilOrNoObject,         // valueToObject: unary operators and conversions
    NoAdd,                 // addValues: operator tables
    NoOptions,             // runtimeOptionWord: runtime options
    NoMacroRunning,        // isMacroRunning: the executor
    NoLocation,            // recordErrorLocation: the executor and line tables
    NoHandlerWord,         // clearErrorHandlerWord: guarded evaluation
    NoEvaluate,            // evaluateExpression: node evaluators
    NoOperand,             // evaluateOperand: node evaluators
    FirstLine,             // locateOffset: line tables
    NoForeignWrap,         // wrapForeignDispatch: automation calls
    NoForwardInvoke,       // forwardInvoke: automation calls
    NoEnumWrap,            // wrapEnumVariant: enumerators
};
