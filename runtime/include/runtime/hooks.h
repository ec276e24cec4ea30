// The slots through which the value runtime calls routines that it does not call by name. Two
// kinds: routines of the runtime itself that its core files reach without depending on the
// files that hold them (array and associative-array payloads, declared types, element access,
// structures, the conversion and operator tables); and routines of the macro engine that links
// the runtime (runtime options, the executor's state and error locations, expression and
// operand evaluation, line tables, the automation bridge, the parse context). Each slot starts
// out on its entry in runtime/src/runtime_hooks.cpp: the implementing routine where the runtime
// holds it, else a default that raises the row the operation raises when unsupported (or does
// nothing); the engine's pieces put their routines into their slots when they start.
#pragma once

#include <cstdint>

#include <windows.h>
#include <oaidl.h>

#include "runtime/value.h"

struct ErrorRecord;
struct ModuleLineSource;
struct StructureType;

struct ValueRuntimeHooks {
    // Arrays and declared types.
    void (*freeArrayPayload)(ArrayPayload* payload);                               // row 67 until set
    void (*copyArrayPayload)(ArrayPayload* dst, const ArrayPayload* src);          // row 67
    void (*createArrayPayload)(ArrayPayload* payload, const TypeSpec* spec);       // row 67 for a TypeSpec
    void (*assignTypedArray)(ValueCell* dst, ValueCell* src);                      // row 94
    void (*coerceToTypeSpec)(ValueCell* cell, const TypeSpec* spec);               // row 94
    // Element access of the element-access table by the container's type: answers the element
    // cell of one index list (count cells), or null when it is missing. An element that has to
    // be produced (a member call on an object) is written owned into `scratch` (nil on entry)
    // and `scratch` is answered; a container that has to be produced (an evaluated expression)
    // may be parked in `scratch` with an element inside it answered.
    ValueCell* (*elementByIndexList)(ValueCell* container, uint32_t count, ValueCell* indices,
                                     ValueCell* scratch);  // row 84

    // Associative arrays.
    void (*assocClear)(AssocArrayPayload* payload);                                // row 67
    void (*assocCopy)(AssocArrayPayload* dst, const AssocArrayPayload* src);       // row 67

    // Structures: a new object of the declared type, the structure's own duplicate.
    EngineObjectInterface* (*createStructure)(const TypeSpec* spec);               // row 67
    EngineObjectInterface* (*duplicateStructure)(EngineObjectInterface* structure);  // row 67

    // Numbers.
    int32_t (*valueToInt32)(const ValueCell* cell);                                // row 94
    double (*valueToReal8)(const ValueCell* cell);                                 // row 94
    int (*valueIsTrue)(const ValueCell* cell);                                     // row 94
    // The to-text conversion: fills the holder with the value's text.
    void (*valueToText)(const ValueCell* cell, TextHolder* holder);                // row 94
    // The conversion of a non-object value to an object reference (nil: the NothingObject).
    EngineObjectInterface* (*valueToObject)(const ValueCell* cell);                // row 79
    // The add operator table for a pair (left := left + right).
    void (*addValues)(ValueCell* left, ValueCell* right);                          // row 67

    // The executor.
    uint32_t (*runtimeOptionWord)();                 // the OPTION word; 0 until the executor sets it
    bool (*isMacroRunning)();                        // false: no location is recorded
    void (*recordErrorLocation)(ErrorRecord* record);  // nothing until the executor sets it
    void (*clearErrorHandlerWord)();                 // nothing until the executor sets it
    // Evaluates an expression payload in its captured frame into the cell; 0 when it fails (row 67).
    int (*evaluateExpression)(ValueCell* cell, const ExpressionPayload* expression);
    // Evaluates a raise statement's operand into the cell (row 83).
    void (*evaluateOperand)(ValueCell* cell, const void* operand);
    // Line and column of a source offset in a module (line 1, column 1 until set).
    void (*locateOffset)(ModuleLineSource* module, int32_t offset, uint32_t* line, uint32_t* column);
    // The object name of errors located in a module (none until set).
    const CountedText* (*moduleObjectName)(ModuleLineSource* module);

    // Automation.
    EngineObjectInterface* (*wrapForeignDispatch)(IDispatch* dispatch);            // row 110
    HRESULT (*forwardInvoke)(EngineObjectInterface* object, DISPID member, REFIID iid, LCID locale, WORD flags,
                             DISPPARAMS* params, VARIANT* result, EXCEPINFO* info, UINT* argError);
    // Wraps an IEnumVARIANT into the engine enumerator interface (row 81).
    IUnknown* (*wrapEnumVariant)(IEnumVARIANT* enumerator);

    // The compiler.
    // Records a parse error (a catalogue row) in the running parse; nothing until the
    // compiler sets it.
    void (*reportParseError)(uint32_t row);

    // The synthesised type information of a structure type (E_NOTIMPL until set).
    HRESULT (*structureTypeInfo)(StructureType* type, ITypeInfo** out);
};

extern ValueRuntimeHooks g_runtimeHooks;
