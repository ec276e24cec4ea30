// The image's declared types and structure-type record, kept apart from the module headers
// (the runtime's structure table and the module's table are two views of one layout).
#pragma once

#include <cstdint>

#include "runtime/value_stream.h"

// Stream hooks that carry structure types as references into stream->structureTypes.
const StructureTypeHooks* ImageTypeHooks();
void WriteImageTypeSpec(ValueStream* stream, const TypeSpec* spec);
void WriteImageStructureTypes(ValueStream* stream, const void* table);
// Reads record 0x7002; answers a heap table {count, types} (free the array with FreeRuntimeBlock
// once its entries are copied) or throws with nothing allocated.
void* ReadImageStructureTypes(ValueStream* stream);
