/*
 * Thin forwarders to the runtime's structure-type stream functions, which cast the untyped table
 * pointers here so callers need only `void*`.
 */
#include "module_image_types.h"

#include "runtime/structure.h"

const StructureTypeHooks* ImageTypeHooks() { return ImageStructureTypeHooks(); }

void WriteImageTypeSpec(ValueStream* stream, const TypeSpec* spec) {
    // The cast is unchecked, so `structureTypes` must already hold the module's table; StartWriter
    // sets it before anything is written.
    WriteTypeSpecRecord(stream, spec, static_cast<const StructureTypeTable*>(stream->structureTypes));
}

void WriteImageStructureTypes(ValueStream* stream, const void* table) {
    WriteStructureTypes(stream, static_cast<const StructureTypeTable*>(table));
}

void* ReadImageStructureTypes(ValueStream* stream) { return ReadStructureTypes(stream); }
