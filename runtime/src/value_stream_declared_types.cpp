// Declared-type records: the 4-byte scalar form with its per-type extras, the structure forms
// read through the stream's hooks, and the array form with its pairs and element type.
#include <cstring>

#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/value_stream.h"

namespace {

inline uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A reference to a structure type of the module's table: code 27, the second byte, the u16
// index; in memory a structure TypeSpec with the index and the type it names.
void ReadStructureReference(ValueStream* s, TypeSpec* spec, uint8_t code) {
    const uint8_t* p = StreamRead(s, 4);
    std::memset(spec, 0, sizeof *spec);
    spec->code = code;
    spec->aux = p[1];
    std::memcpy(&spec->param16, p + 2, 2);
    spec->pointer = s->hooks->structureTypeAt(s, spec->param16);
}

uint8_t PeekByte(ValueStream* s) {
    if (s->limit - s->position < 1) RaiseStreamFormatError();
    return s->base[s->position];
}

}  // namespace

void ReadTypeSpec(ValueStream* s, TypeSpec* spec, uint32_t version) {
    if (version != kValueStreamVersion) RaiseError(17);
    switch (PeekByte(s)) {
    case kTypeStructure:
        s->hooks->readStructureType(s, spec);
        return;
    case kTypeStructureRef:
        ReadStructureReference(s, spec, kTypeStructure);
        return;
    case kTypeArray:
        ReadArrayTypeSpec(s, spec, version);
        return;
    default:
        break;
    }
    const uint8_t* p = StreamRead(s, 4);
    std::memset(spec, 0, sizeof *spec);
    spec->code = p[0];
    spec->aux = p[1];
    switch (p[0]) {
    case kTypeDecimal:
        spec->precision = p[2];
        spec->scale = p[3];
        break;
    case kTypeString:
        if (p[3]) spec->param32 = Get32(StreamRead(s, 4));
        break;
    case kTypeBinary:
        spec->param16 = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(p[2])));
        if (p[3]) spec->param32 = Get32(StreamRead(s, 4));
        break;
    case kTypeAssocArray:
        spec->param16 = static_cast<uint16_t>(p[2] | p[3] << 8);
        break;
    case kTypeBoolean: case kTypeInt8: case kTypeInt16: case kTypeInt32: case kTypeReal4: case kTypeReal8:
    case kTypeCurrency: case kTypeDate: case kTypeTime: case kTypeDateTime: case kTypeInterval:
    case kTypeObject: case kTypeNamedObject: case kTypeExpression: case kTypeIUnknown: case kTypeVariant:
    case kTypeFunctionName:
        break;
    case kTypeTypedAssocArray:
        if (p[2]) {
            ReadStructureReference(s, spec, kTypeTypedAssocArray);
        } else {
            s->hooks->readStructureType(s, spec);
            spec->code = kTypeTypedAssocArray;
        }
        break;
    default:
        RaiseStreamFormatError();
    }
}

void ReadArrayTypeSpec(ValueStream* s, TypeSpec* spec, uint32_t version) {
    if (version != kValueStreamVersion) RaiseError(17);
    const uint32_t start = s->position;
    const uint8_t* p = StreamRead(s, 12);
    const uint32_t length = Get32(p + 4);
    const uint32_t d = Get32(p + 8);
    if (d > 65535 || d > (s->limit - s->position) / 8) RaiseStreamFormatError();
    std::memset(spec, 0, sizeof *spec);
    spec->code = kTypeArray;
    spec->aux = p[1];
    spec->dimensionCount = static_cast<uint16_t>(d);
    const bool typed = p[2] != 0;
    std::memcpy(ArraySpecPairs(spec), StreamRead(s, 8 * d), 8 * size_t(d));
    if (typed) {
        // Only 8 bytes are reserved for the element type behind the pairs: an element type
        // that is itself an array form would be written past them.
        if (PeekByte(s) == kTypeArray) RaiseStreamFormatError();
        auto* element = reinterpret_cast<TypeSpec*>(ArraySpecPairs(spec) + d);
        ReadTypeSpec(s, element, version);
        spec->pointer = element;
    }
    if (s->position - start != length) RaiseStreamFormatError();
}

int32_t ArrayTypeSpecSize(ValueStream* s, uint32_t version) {
    if (version == 0) return -1;
    if (PeekByte(s) != kTypeArray) return 8;
    if (s->limit - s->position < 12) RaiseStreamFormatError();
    const uint8_t* p = s->base + s->position;
    const uint32_t d = Get32(p + 8);
    if (d > 65535) RaiseStreamFormatError();
    return static_cast<int32_t>((d + (p[2] ? 1 : 0)) * 8 + 8);
}
