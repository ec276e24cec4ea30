// Conversion of a value in place to the declared type a TypeSpec describes (stores into typed
// variables, elements, structure members and arguments, explicit conversions): one table by
// the declared type for a value of another type, one by the value's type for a value that
// already has it. CoerceToTypeSpec (runtime/array.h) chooses between them.
#pragma once

#include "runtime/value.h"

using DeclaredTypeHandler = void (*)(ValueCell* cell, const TypeSpec* spec);
extern const DeclaredTypeHandler g_targetConversion[kValueTypeCount];
// Null entries: nothing to do.
extern const DeclaredTypeHandler g_sameTypeCheck[kValueTypeCount];

// Resolves the cell's expression and indirect kinds, then converts through the tables.
void CoerceResolvedToTypeSpec(ValueCell* cell, const TypeSpec* spec);
// The declared precision and scale applied to a decimal (the cell is kept when it fails).
void EnforceDecimalSpec(ValueCell* cell, const TypeSpec* spec);
// The declared element type applied to an array.
void EnforceArraySpec(ValueCell* cell, const TypeSpec* spec);

// The interface a value hands out, with a reference the caller releases (the NothingObject
// comes without one): nil gives the NothingObject, an object, named object or structure its
// interface; anything else raises row 79.
EngineObjectInterface* ValueObjectInterface(const ValueCell* cell);
// The same under the rules of the object, named-object and IUnknown targets.
EngineObjectInterface* ValueAsObject(const ValueCell* cell);
EngineObjectInterface* ValueAsNamedObject(const ValueCell* cell);
IUnknown* ValueAsUnknown(const ValueCell* cell);
