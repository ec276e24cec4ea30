// The slots through which the value runtime reaches pieces built on top of it. Each starts on
// a stand-in that raises the row the operation raises when it is unsupported (or does the
// neutral thing where the caller only asks a question); the piece that implements the
// operation puts its routine here.
#include "runtime/hooks.h"

#include "runtime/engine_object.h"
#include "runtime/error.h"
#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/convert.h"
#include "runtime/declared_type.h"
#include "runtime/operators.h"
#include "runtime/structure.h"

namespace {

[[noreturn]] void Unsupported(uint32_t row) { RaiseError(row); }

uint32_t NoOptions() { return 0; }
bool NoMacroRunning() { return false; }
void NoLocation(ErrorRecord*) {}
void NoHandlerWord() {}
int NoEvaluate(ValueCell*, const ExpressionPayload*) { Unsupported(kErrBadType); }
void NoOperand(ValueCell*, const void*) { Unsupported(kErrNotErrorObject); }
const CountedText* NoModuleName(ModuleLineSource*) { return nullptr; }
void FirstLine(ModuleLineSource*, int32_t, uint32_t* line, uint32_t* column) {
    *line = 1;
    *column = 1;
}
EngineObjectInterface* NoForeignWrap(IDispatch*) { Unsupported(kErrNotImplemented); }
HRESULT NoForwardInvoke(EngineObjectInterface*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return E_NOTIMPL;
}
IUnknown* NoEnumWrap(IEnumVARIANT*) { Unsupported(kErrNotCollectionObject); }
void NoParseRunning(uint32_t) {}
HRESULT NoStructureTypeInfo(StructureType*, ITypeInfo** out) {
    *out = nullptr;
    return E_NOTIMPL;
}

// A whole array or associative array into a typed array slot.
void AssignToTypedArray(ValueCell* dst, ValueCell* src) {
    if (src->type() == kTypeArray) AssignArrayToTyped(dst, src);
    else if (src->type() == kTypeAssocArray) AssignAssocToTyped(dst, src);
    else Unsupported(kErrCannotConvert);
}
void AddThroughTable(ValueCell* left, ValueCell* right) { OperatorTables::Add(left, right); }
ValueCell* ElementByIndexList(ValueCell* container, uint32_t count, ValueCell* indices, ValueCell* temporary) {
    return g_elementLookup[container->type()](container, count, indices, temporary);
}

}  // namespace

ValueRuntimeHooks g_runtimeHooks = {
    FreeArrayPayload,        // freeArrayPayload: arrays
    CopyArrayPayload,        // copyArrayPayload: arrays
    CreateArrayPayload,        // createArrayPayload: arrays
    AssignToTypedArray,    // assignTypedArray: arrays
    CoerceToTypeSpec,        // coerceToTypeSpec: declared types and conversions
    ElementByIndexList,       // elementByIndexList: arrays, associative arrays, objects
    AssocClear,        // assocClear: associative arrays
    AssocCopy,        // assocCopy: associative arrays
    CreateStructureForSpec,  // createStructure: structures
    DuplicateStructureObject,  // duplicateStructure: structures
    ValueToInt32,        // valueToInt32: conversion tables
    ValueToReal,        // valueToReal8: conversion tables
    IsTrue,        // valueIsTrue: conversion tables
    ValueToText,        // valueToText: conversion tables
    ValueObjectInterface,  // valueToObject: conversion to a declared type
    AddThroughTable,       // addValues: operator tables
    NoOptions,             // runtimeOptionWord: runtime options
    NoMacroRunning,        // isMacroRunning: the executor
    NoLocation,            // recordErrorLocation: the executor and line tables
    NoHandlerWord,         // clearErrorHandlerWord: guarded evaluation
    NoEvaluate,            // evaluateExpression: node evaluators
    NoOperand,             // evaluateOperand: node evaluators
    FirstLine,             // locateOffset: line tables
    NoModuleName,          // moduleObjectName: the module objects
    NoForeignWrap,         // wrapForeignDispatch: automation calls
    NoForwardInvoke,       // forwardInvoke: automation calls
    NoEnumWrap,            // wrapEnumVariant: enumerators
    NoParseRunning,        // reportParseError: the parse context
    NoStructureTypeInfo,   // structureTypeInfo: synthesised type information
};
