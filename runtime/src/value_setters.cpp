// Typed-slot initialisers and the plain setters of values.
#include <cstring>

#include "runtime/error.h"
#include "runtime/hooks.h"
#include "runtime/value.h"

namespace {

using Initializer = void (*)(ValueCell* cell, const TypeSpec* spec);

void ZeroPayload(ValueCell* cell) { std::memset(&cell->v, 0, sizeof cell->v); }

void InitUnsupported(ValueCell*, const TypeSpec*) { RaiseError(kErrBadType); }

// Numbers 2-8 and the date/time/interval types: zero in the type's own width, typed tag.
void InitNumeric(ValueCell* cell, const TypeSpec* spec) {
    ZeroPayload(cell);
    cell->tag = kFlagTyped | kKindNumeric | spec->code;
}
void InitDecimal(ValueCell* cell, const TypeSpec*) {
    ZeroPayload(cell);
    cell->v.decimal.bytes = const_cast<uint8_t*>(DecimalZeroBytes());
    cell->tag = kFlagTyped | kTagDecimal;
}
void InitCalendar(ValueCell* cell, const TypeSpec* spec) {
    ZeroPayload(cell);
    cell->tag = kFlagTyped | spec->code;
}
void InitDateTime(ValueCell* cell, const TypeSpec*) {
    ZeroPayload(cell);
    SetDateTimeFieldsChecked(&cell->v.dateTime, 0, 0, 0, 0, 0, 0, 0);
    cell->tag = kFlagTyped | kTagDateTime;
}
void InitString(ValueCell* cell, const TypeSpec*) {
    ZeroPayload(cell);
    cell->v.text = const_cast<CountedText*>(EmptyCountedText());
    cell->tag = kFlagTyped | kFlagStatic | kTagString;
}
void InitBinary(ValueCell* cell, const TypeSpec*) {
    ZeroPayload(cell);
    cell->tag = kFlagTyped | kFlagStatic | kTagBinary;
}
void InitObject(ValueCell* cell, const TypeSpec*) {
    ZeroPayload(cell);
    cell->v.object = NothingObject();
    cell->tag = kTagNothingObject;
}
void InitNamedObject(ValueCell* cell, const TypeSpec*) {
    ZeroPayload(cell);
    cell->v.object = NothingObject();
    cell->tag = kTagNothingNamedObject;
}
void InitArray(ValueCell* cell, const TypeSpec* spec) {
    ZeroPayload(cell);
    if (spec->dimensionCount || spec->pointer) g_runtimeHooks.createArrayPayload(&cell->v.array, spec);
    cell->tag = kFlagOwned | kFlagTyped | kTagArray;
}
void InitAssoc(ValueCell* cell, const TypeSpec*) {
    ZeroPayload(cell);
    cell->tag = kFlagOwned | kFlagTyped | kTagAssocArray;
}
void InitStructure(ValueCell* cell, const TypeSpec* spec) {
    ZeroPayload(cell);
    cell->v.structure = g_runtimeHooks.createStructure(spec);
    cell->tag = kFlagOwned | kFlagTyped | kTagStructure;
}
void InitExpression(ValueCell* cell, const TypeSpec*) {
    ZeroPayload(cell);
    cell->v.expression = g_emptyExpression;
    cell->tag = kFlagTyped | kTagExpression;
}

constexpr Initializer kInitializers[kValueTypeCount] = {
    InitUnsupported, InitUnsupported,                                   // 0, 1
    InitNumeric, InitNumeric, InitNumeric, InitNumeric, InitNumeric, InitNumeric, InitNumeric,  // 2-8
    InitDecimal,                                                        // 9
    InitCalendar, InitCalendar, InitDateTime, InitCalendar,             // 10-13
    InitString, InitBinary, InitObject, InitNamedObject,                // 14-17
    InitArray, InitAssoc, InitStructure, InitExpression,                // 18-21
    InitUnsupported, InitUnsupported, InitUnsupported, InitUnsupported,  // 22-25
    InitUnsupported, InitUnsupported,                                   // 26, 27
    InitAssoc,                                                          // 28
    InitUnsupported, InitUnsupported, InitUnsupported,                  // 29-31
};

bool DateFieldsValid(uint32_t year, uint32_t month, uint32_t day) { return year <= 9999 && month <= 12 && day < 32; }
bool TimeFieldsValid(uint32_t hour1, uint32_t minute1, uint32_t second1, uint32_t hundredths) {
    return hour1 <= 24 && minute1 <= 60 && second1 <= 60 && hundredths < 100;
}

constexpr int32_t kDateStatusBadDate = 8;
constexpr int32_t kDateStatusBadTime = 9;

}  // namespace

void InitValueForTypeSpec(ValueCell* cell, const TypeSpec* spec) {
    if (cell->tag & kFlagTyped) return;
    cell->link.spec = spec;
    kInitializers[spec->code & kTagTypeMask](cell, spec);
}

void InitArrayValue(ValueCell* cell, const TypeSpec* spec) {
    ZeroPayload(cell);
    if (spec) g_runtimeHooks.createArrayPayload(&cell->v.array, spec);
    cell->tag = kFlagOwned | kTagArray;
}

void InitAssocArrayValue(ValueCell* cell) {
    ZeroPayload(cell);
    cell->tag = kFlagOwned | kTagAssocArray;
}

void InitReferenceValue(ValueCell* cell, ValueCell* target) {
    ZeroPayload(cell);
    cell->v.reference.target = target;
    cell->tag = kFlagStatic | kTagReference;
}

void SetDateValue(ValueCell* cell, uint32_t year, uint32_t month, uint32_t day) {
    cell->tag = kTagDate;
    if (!DateFieldsValid(year, month, day)) {
        cell->v.date = DatePart{};
        g_dateStatus = kDateStatusBadDate;
        RaiseDateStatusError();
    }
    cell->v.date = DatePart{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<uint16_t>(year)};
}

void SetTimeValue(ValueCell* cell, uint32_t hour1, uint32_t minute1, uint32_t second1, uint32_t hundredths) {
    cell->tag = kTagTime;
    if (!TimeFieldsValid(hour1, minute1, second1, hundredths)) {
        cell->v.time = TimePart{};
        g_dateStatus = kDateStatusBadTime;
        RaiseDateStatusError();
    }
    cell->v.time = TimePart{static_cast<uint8_t>(hundredths), static_cast<uint8_t>(second1),
                            static_cast<uint8_t>(minute1), static_cast<uint8_t>(hour1)};
}

void SetDateTimeValue(ValueCell* cell, uint32_t year, uint32_t month, uint32_t day, uint32_t hour1,
                      uint32_t minute1, uint32_t second1, uint32_t hundredths) {
    cell->tag = kTagDateTime;
    if (!DateFieldsValid(year, month, day)) {
        cell->v.dateTime.date = DatePart{};
        g_dateStatus = kDateStatusBadDate;
        RaiseDateStatusError();
    }
    cell->v.dateTime.date =
        DatePart{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<uint16_t>(year)};
    if (!TimeFieldsValid(hour1, minute1, second1, hundredths)) {
        cell->v.dateTime.time = TimePart{};
        g_dateStatus = kDateStatusBadTime;
        RaiseDateStatusError();
    }
    cell->v.dateTime.time = TimePart{static_cast<uint8_t>(hundredths), static_cast<uint8_t>(second1),
                                     static_cast<uint8_t>(minute1), static_cast<uint8_t>(hour1)};
}

int SetDateTimeFieldsChecked(DateTimePart* payload, uint32_t year, uint32_t month, uint32_t day, uint32_t hour1,
                             uint32_t minute1, uint32_t second1, uint32_t hundredths) {
    if (!DateFieldsValid(year, month, day)) {
        *payload = DateTimePart{};
        g_dateStatus = kDateStatusBadDate;
        return -1;
    }
    if (!TimeFieldsValid(hour1, minute1, second1, hundredths)) {
        *payload = DateTimePart{};
        g_dateStatus = kDateStatusBadTime;
        return -1;
    }
    payload->date = DatePart{static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<uint16_t>(year)};
    payload->time = TimePart{static_cast<uint8_t>(hundredths), static_cast<uint8_t>(second1),
                             static_cast<uint8_t>(minute1), static_cast<uint8_t>(hour1)};
    return 0;
}

void SetBinaryValue(ValueCell* cell, uint32_t length, const void* bytes, uint32_t mode) {
    if (mode == 1) {
        auto* copy = static_cast<uint8_t*>(AllocRuntimeBlock(length));
        if (length) std::memcpy(copy, bytes, length);
        cell->v.binary = ByteBuffer{length, copy};
        cell->tag = kTagOwnedBinary;
        return;
    }
    cell->v.binary = ByteBuffer{length, static_cast<uint8_t*>(const_cast<void*>(bytes))};
    cell->tag = mode | kTagBinary;
}

int8_t ValueToInt8(const ValueCell* cell) {
    const int32_t value = g_runtimeHooks.valueToInt32(cell);
    if (value < -128 || value > 127) RaiseError(kErrIntegerRange);
    return static_cast<int8_t>(value);
}

int16_t ValueToInt16(const ValueCell* cell) {
    const int32_t value = g_runtimeHooks.valueToInt32(cell);
    if (value < -32768 || value > 32767) RaiseError(kErrIntegerRange);
    return static_cast<int16_t>(value);
}
