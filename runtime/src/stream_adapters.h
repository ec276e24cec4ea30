// Pieces of the value stream that live in files of their own or come from the value types'
// own code.
#pragma once

#include <cstdint>

#include "runtime/array.h"
#include "runtime/value_stream.h"

// Persisted objects (value_stream_object.cpp): the class identifier, the size and the bytes
// that the object's persistence interface writes; the record's tag is written by the caller.
void WritePersistedObject(ValueStream* stream, IUnknown* object);
// Reads the persisted object after a tag of 16, 17 or 23 into cell.
void ReadPersistedObjectValue(ValueStream* stream, ValueCell* cell, uint32_t tag);

// An owned untyped array with the given dimensions and nil elements.
void ReadArrayShape(ValueCell* cell, uint32_t dimensionCount, const DimensionPair* pairs);

// Sets a decimal cell from n validated bytes of the decimal byte form.
void StoreStreamDecimal(ValueCell* cell, const uint8_t* bytes, uint32_t n);
// Sets an interval cell through the interval's own checks (a failure raises the date/time
// status error).
void SetStreamInterval(ValueCell* cell, int32_t days, int8_t hours, int8_t minutes, int8_t seconds,
                       int8_t hundredths);
