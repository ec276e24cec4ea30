// The shared static values and the per-type name and tag tables.
#include "runtime/value.h"

namespace {

// A code block of one instruction record: header word (line 0 << 8) | opcode 194.
const uint32_t kEmptyExpressionCode[2] = {0x000000C2, 0};

const uint8_t kDecimalZero[2] = {0, 0};

StaticCountedText<5> kNameVoid(L"void");
StaticCountedText<4> kNameNil(L"nil");
StaticCountedText<8> kNameBoolean(L"boolean");
StaticCountedText<11> kNameInt8(L"integer(1)");
StaticCountedText<11> kNameInt16(L"integer(2)");
StaticCountedText<11> kNameInt32(L"integer(4)");
StaticCountedText<8> kNameReal4(L"real(4)");
StaticCountedText<8> kNameReal8(L"real(8)");
StaticCountedText<9> kNameCurrency(L"currency");
StaticCountedText<8> kNameDecimal(L"decimal");
StaticCountedText<5> kNameDate(L"date");
StaticCountedText<5> kNameTime(L"time");
StaticCountedText<9> kNameDateTime(L"datetime");
StaticCountedText<9> kNameInterval(L"interval");
StaticCountedText<7> kNameString(L"string");
StaticCountedText<7> kNameBinary(L"binary");
StaticCountedText<7> kNameObject(L"object");
StaticCountedText<12> kNameNamedObject(L"namedobject");
StaticCountedText<6> kNameArray(L"array");
StaticCountedText<18> kNameAssoc(L"associative-array");
StaticCountedText<10> kNameStructure(L"structure");
StaticCountedText<11> kNameExpression(L"expression");
StaticCountedText<10> kNameReference(L"reference");
StaticCountedText<9> kNameIUnknown(L"iunknown");
StaticCountedText<8> kNameVariant(L"variant");

const CountedText* const kTypeNames[kValueTypeCount] = {
    kNameVoid.get(), kNameNil.get(), kNameBoolean.get(), kNameInt8.get(), kNameInt16.get(), kNameInt32.get(),
    kNameReal4.get(), kNameReal8.get(), kNameCurrency.get(), kNameDecimal.get(), kNameDate.get(),
    kNameTime.get(), kNameDateTime.get(), kNameInterval.get(), kNameString.get(), kNameBinary.get(),
    kNameObject.get(), kNameNamedObject.get(), kNameArray.get(), kNameAssoc.get(), kNameStructure.get(),
    kNameExpression.get(), kNameReference.get(), kNameIUnknown.get(),
    nullptr,  // 24 member reference: the empty text
    kNameVariant.get(),
    nullptr, nullptr,  // 26, 27
    kNameAssoc.get(),  // 28 typed associative array
    nullptr, nullptr, nullptr,
};

constexpr uint32_t kTagTemplates[kValueTypeCount] = {
    kTagVoid, kTagNil, kTagBoolean, kTagInt8, kTagInt16, kTagInt32, kTagReal4, kTagReal8,
    kTagCurrency, kTagDecimal, kTagDate, kTagTime, kTagDateTime, kTagInterval, kTagString, kTagBinary,
    kTagObject, kTagNamedObject, kTagArray, kTagAssocArray, kTagStructure, kTagExpression, kTagReference,
    kTagIUnknown, kTagMemberRef, 0x19, 0x1A, 0x1B, 0x1C, 0, 0, 0,
};

}  // namespace

const ValueCell g_nilCell = {kTagNil, {nullptr}, {}};
const ExpressionPayload g_emptyExpression = {kEmptyExpressionCode, nullptr, 0};

const CountedText* ValueTypeName(uint32_t code) {
    const CountedText* name = kTypeNames[code & kTagTypeMask];
    return name ? name : EmptyCountedText();
}

uint32_t ValueTagTemplate(uint32_t code) { return kTagTemplates[code & kTagTypeMask]; }

const uint8_t* DecimalZeroBytes() { return kDecimalZero; }
