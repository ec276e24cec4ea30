/*
 * Measures and copies a type descriptor as one flat block, in which an array's spec is followed by
 * its dimension pairs and, if present, its element spec; the destination must hold the size
 * TypeDescriptorSize gives.
 */
#include "macro/type_descriptor.h"

#include <cstring>

#include "runtime/array.h"

uint32_t TypeDescriptorSize(const TypeSpec* descriptor) {
    if (!descriptor) return 0;
    if (descriptor->code != kTypeArray) return sizeof(TypeSpec);
    const uint32_t size = 2 * sizeof(TypeSpec) + sizeof(DimensionPair) * descriptor->dimensionCount;
    return descriptor->pointer ? size : size - sizeof(TypeSpec);
}

void CopyTypeDescriptor(void* destination, const TypeSpec* descriptor) {
    auto* copy = static_cast<TypeSpec*>(destination);
    if (descriptor->code != kTypeArray) {
        *copy = *descriptor;
        return;
    }
    const uint32_t head = sizeof(TypeSpec) + sizeof(DimensionPair) * descriptor->dimensionCount;
    std::memcpy(copy, descriptor, head);
    if (descriptor->pointer) {
        auto* element = reinterpret_cast<TypeSpec*>(reinterpret_cast<uint8_t*>(copy) + head);
        *element = *ArrayElementSpec(descriptor);
        // The memcpy brought over the source's pointer, so it is turned to the element spec inside
        // the copy.
        copy->pointer = element;
    }
}
