// Conversion to a declared type: the target table (a value of another type) and the same-type
// table (decimal precision, array element types, structure types).
#include "runtime/declared_type.h"

#include <cmath>

#include "runtime/array.h"
#include "runtime/convert.h"
#include "runtime/engine_object.h"
#include "runtime/error.h"
#include "runtime/exact_values.h"
#include "runtime/structure.h"

namespace {

// Replaces the cell's value by the converted one, keeping its typed-slot mark.
void Replace(ValueCell* cell, ValueCell* converted) {
    // Read before ClearValue and MoveValue overwrite the cell; both are put back at the end,
    // because the mark belongs to the slot and not to the value in it.
    const uint32_t keep = cell->tag & kFlagTyped;
    const TypeSpec* link = cell->link.spec;
    ClearValue(cell);
    MoveValue(cell, converted);
    // The cell owns the payload now. Setting nil keeps the caller's ScopedValue from releasing it
    // a second time.
    converted->tag = kTagNil;
    if (keep) {
        cell->tag |= kFlagTyped;
        cell->link.spec = link;
    }
}

// Table entry for targets that accept no value; it raises before touching the cell, so the old
// value stays.
[[noreturn]] void Refuse(ValueCell*, const TypeSpec*) { RaiseError(kErrCannotConvert); }
void NoChange(ValueCell*, const TypeSpec*) {}

// Relies on a new ScopedValue holding nil.
void ToNil(ValueCell* cell, const TypeSpec*) {
    ScopedValue r;
    Replace(cell, r.get());
}

// Converts into a temporary and replaces the cell after fill has returned. When fill raises, the
// cell still has its old value. Fill must write the union member that belongs to Tag.
template <uint32_t Tag, typename Fill>
void ToScalar(ValueCell* cell, Fill fill) {
    ScopedValue r;
    r.cell.tag = Tag;
    fill(&r.cell, cell);
    Replace(cell, r.get());
}

void ToBoolean(ValueCell* c, const TypeSpec*) {
    ToScalar<kTagBoolean>(c, [](ValueCell* r, const ValueCell* v) { r->v.boolean = IsTrue(v) ? 1 : 0; });
}
void ToInt8(ValueCell* c, const TypeSpec*) {
    ToScalar<kTagInt8>(c, [](ValueCell* r, const ValueCell* v) { r->v.i8 = ValueToInt8(v); });
}
void ToInt16(ValueCell* c, const TypeSpec*) {
    ToScalar<kTagInt16>(c, [](ValueCell* r, const ValueCell* v) { r->v.i16 = ValueToInt16(v); });
}
void ToInt32(ValueCell* c, const TypeSpec*) {
    ToScalar<kTagInt32>(c, [](ValueCell* r, const ValueCell* v) { r->v.i32 = ValueToInt32(v); });
}
// A real beyond the single range overflows, as every other narrowing conversion does (the
// integers, currency, decimal); one too small for it becomes 0, as a decimal's does.
float NarrowToReal4(double x) {
    const float f = static_cast<float>(x);
    // Raises when a finite value turns infinite, such as 1e39. A value that was infinite or NaN
    // before the cast passes through.
    if (std::isinf(f) && std::isfinite(x)) RaiseError(kErrOverflow);
    return f;
}
void ToReal4(ValueCell* c, const TypeSpec*) {
    ToScalar<kTagReal4>(c, [](ValueCell* r, const ValueCell* v) { r->v.r4 = NarrowToReal4(ValueToReal(v)); });
}
void ToReal8(ValueCell* c, const TypeSpec*) {
    ToScalar<kTagReal8>(c, [](ValueCell* r, const ValueCell* v) { r->v.r8 = ValueToReal(v); });
}
void ToCurrency(ValueCell* c, const TypeSpec*) {
    ToScalar<kTagCurrency>(c, [](ValueCell* r, const ValueCell* v) { r->v.currency = ValueToCurrency(v); });
}
void ToDate(ValueCell* c, const TypeSpec*) {
    // The conversion hands back a pointer, so the date is copied out here, before Replace clears
    // the source cell. ToTime and ToDateTime do the same.
    ToScalar<kTagDate>(c, [](ValueCell* r, const ValueCell* v) { r->v.date = *ValueToDate(v); });
}
void ToTime(ValueCell* c, const TypeSpec*) {
    ToScalar<kTagTime>(c, [](ValueCell* r, const ValueCell* v) { r->v.time = *ValueToTime(v); });
}
void ToDateTime(ValueCell* c, const TypeSpec*) {
    ToScalar<kTagDateTime>(c, [](ValueCell* r, const ValueCell* v) { r->v.dateTime = *ValueToDateTime(v); });
}
void ToInterval(ValueCell* c, const TypeSpec*) {
    ToScalar<kTagInterval>(c, [](ValueCell* r, const ValueCell* v) { r->v.interval = ValueToInterval(v); });
}

// Hands the spec on to ValueToDecimal, since a declared decimal can also carry precision and
// scale. The cell is replaced last, so a raise leaves it unchanged.
void ToDecimal(ValueCell* cell, const TypeSpec* spec) {
    DecimalNumber number;
    ValueToDecimal(cell, spec, &number);
    ScopedValue r;
    StoreDecimalPayload(r.get(), &number);
    Replace(cell, r.get());
}

// The text is built in its own holder and then passed to r; a raise in GetValueText leaves the
// cell as it was.
void ToString(ValueCell* cell, const TypeSpec*) {
    ScopedTextHolder text;
    GetValueText(cell, text.get());
    ScopedValue r;
    MoveTextHolderToValue(r.get(), text.get());
    Replace(cell, r.get());
}

void ToBinary(ValueCell* cell, const TypeSpec*) {
    ScopedByteHolder bytes;
    GetValueBytes(cell, bytes.get());
    ByteHolder* h = bytes.get();
    ScopedValue r;
    r.cell.v.binary = ByteBuffer{h->length, h->bytes};
    // An owned buffer changes hands without a copy. Marking the holder borrowed keeps it from
    // freeing bytes that r now owns.
    if (h->state == kHolderOwned) {
        r.cell.tag = kTagOwnedBinary;
        h->state = kHolderBorrowed;
    } else {
        // Bytes the holder does not own get the plain binary tag, and shared ones also carry
        // kFlagStatic.
        r.cell.tag = kTagBinary | (h->state == kHolderShared ? kFlagStatic : 0);
    }
    Replace(cell, r.get());
}

// Nil converted to an object type becomes the Nothing object under the wanted tag. It is marked
// static, and no reference is added for it.
void StoreNothing(ValueCell* cell, uint32_t tag) {
    ScopedValue r;
    r.cell.tag = tag | kFlagStatic;
    r.cell.v.object = NothingObject();
    Replace(cell, r.get());
}

// The object targets take the value's interface under a new tag, keeping the storage flags.
void Retag(ValueCell* cell, uint32_t tag) { cell->tag = (cell->tag & 0xFF000000u) | tag; }

// Says no to a plain object: ValueAsObject tests for that type itself, and ToObject is reached
// from the table only for other types.
bool UsableAsObject(const ValueCell* cell) {
    const uint32_t t = cell->type();
    if (t != kTypeNamedObject && t != kTypeStructure) return false;
    return cell->v.object && cell->v.object->KeepAsObject() != 0;
}
bool UsableAsNamedObject(const ValueCell* cell) {
    const uint32_t t = cell->type();
    if (t != kTypeObject && t != kTypeStructure) return false;
    // A structure is accepted without asking its object; a plain object must confirm it through
    // IsNamedObject.
    return cell->v.object && (t == kTypeStructure || cell->v.object->IsNamedObject() != 0);
}

void ToObject(ValueCell* cell, const TypeSpec*) {
    if (cell->type() == kTypeNil) return StoreNothing(cell, kTagObject);
    if (!UsableAsObject(cell)) RaiseError(kErrNotObjectExpression);
    // The interface pointer and its reference stay in the cell. The mask keeps the top eight bits
    // of the tag, so no AddRef or Release is needed.
    Retag(cell, kTagObject);
}
void ToNamedObject(ValueCell* cell, const TypeSpec*) {
    if (cell->type() == kTypeNil) return StoreNothing(cell, kTagNamedObject);
    if (!UsableAsNamedObject(cell)) RaiseError(kErrNotObjectExpression);
    Retag(cell, kTagNamedObject);
}
void ToAssocArray(ValueCell* cell, const TypeSpec*) {
    const uint32_t t = cell->type();
    // A plain array passes unchanged. The test for an associative array is needed because code 28
    // also leads here, and such a value then differs from its target code.
    if (t == kTypeArray || t == kTypeAssocArray) return;
    if (t != kTypeNil) RaiseError(kErrCannotConvert);
    ScopedValue r;
    InitAssocArrayValue(r.get());
    Replace(cell, r.get());
}
void ToIUnknown(ValueCell* cell, const TypeSpec*) {
    // Goes by the kind bits of the tag instead of a list of types. Nil gets no special treatment
    // here, unlike in ToObject.
    if (!(cell->tag & (kKindObject | kKindNamed | kKindUnknown))) RaiseError(kErrNotObjectExpression);
    Retag(cell, kTagIUnknown);
}

}  // namespace

// Indexed by the type code of the target, so the order of the entries must follow the codes.
const DeclaredTypeHandler g_targetConversion[kValueTypeCount] = {
    Refuse, ToNil, ToBoolean, ToInt8, ToInt16, ToInt32, ToReal4, ToReal8,          // 0-7
    ToCurrency, ToDecimal, ToDate, ToTime, ToDateTime, ToInterval, ToString, ToBinary,  // 8-15
    ToObject, ToNamedObject, Refuse, ToAssocArray, ConvertToStructure, Refuse, Refuse, ToIUnknown,  // 16-23
    Refuse, NoChange, Refuse, Refuse,                                               // 24-27
    // Array parameters of structures are declared with code 28: an associative array.
    ToAssocArray, Refuse, Refuse, Refuse,                                           // 28-31
};

// Used when value and target have the same code. A null entry means the value is kept without a
// check.
const DeclaredTypeHandler g_sameTypeCheck[kValueTypeCount] = {
    Refuse, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,          // 0-7
    nullptr, EnforceDecimalSpec, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 8-15
    nullptr, nullptr, EnforceArraySpec, nullptr, CheckStructureValue, Refuse, Refuse, nullptr,  // 16-23
    nullptr, Refuse, Refuse, Refuse, Refuse, Refuse, Refuse, Refuse,                // 24-31
};

void EnforceDecimalSpec(ValueCell* cell, const TypeSpec* spec) {
    // Precision and scale both 0 mean that no limit was declared, so the number keeps its digits.
    if (spec->precision == 0 && spec->scale == 0) return;
    // Rounded aside and stored only when it succeeded: a failing rounding keeps the cell.
    DecimalNumber number;
    ValueToDecimal(cell, spec, &number);
    ScopedValue r;
    StoreDecimalPayload(r.get(), &number);
    Replace(cell, r.get());
}

// The result of CompareTypeSpec picks the work: 0 leaves the array alone, 1 drops its element
// type, 2 converts the elements, and other results are refused.
void EnforceArraySpec(ValueCell* cell, const TypeSpec* spec) {
    ArrayPayload* a = &cell->v.array;
    if (!a->spec) RaiseError(kErrCannotConvert);
    switch (CompareTypeSpec(a->spec, spec)) {
    case 0: return;
    case 1: a->spec->pointer = nullptr; return;
    case 2: {
        // The cells are about to be written, so the value must own them first. The payload is
        // fetched again afterwards.
        MakeValueOwned(cell);
        a = &cell->v.array;
        // The array's own TypeSpec has room for an element TypeSpec only when it had one.
        if (!a->spec->pointer) {
            // The new TypeSpec is built from the old one's dimensions, so the old block is freed
            // after that.
            TypeSpec* typed = NewArrayTypeSpec(a->spec->dimensionCount, ArraySpecPairs(a->spec), ArrayElementSpec(spec));
            FreeRuntimeBlock(a->spec);
            a->spec = typed;
        } else {
            *const_cast<TypeSpec*>(ArrayElementSpec(a->spec)) = *ArrayElementSpec(spec);
        }
        // Taken once a->spec is final, because the cells below keep this address.
        const TypeSpec* element = ArrayElementSpec(a->spec);
        for (uint32_t i = 0; i < a->count; ++i) {
            ValueCell* e = &a->cells[i];
            // Nil elements stay nil and get no typed mark.
            if (e->type() == kTypeNil) continue;
            CoerceToTypeSpec(e, element);
            e->tag |= kFlagTyped;
            // Links to the array's own element TypeSpec and not to the caller's, whose lifetime is
            // unrelated to the array's.
            e->link.spec = element;
        }
        return;
    }
    default: RaiseError(kErrCannotConvert);
    }
}

void CoerceResolvedToTypeSpec(ValueCell* cell, const TypeSpec* spec) {
    // References are resolved first, so that the type compared below is that of the value. This
    // happens for a variant target too, which then accepts the value as it is.
    if (cell->tag & kResolveIndirect) ResolveValue(cell, kResolveIndirect);
    const uint32_t to = spec->code & kTagTypeMask;
    if (to == kTypeVariant) return;
    // An int32 bound for a real8 goes through ToReal8, while a decimal bound for a decimal goes to
    // EnforceDecimalSpec.
    if (cell->type() != to) {
        g_targetConversion[to](cell, spec);
        return;
    }
    if (DeclaredTypeHandler check = g_sameTypeCheck[to]) check(cell, spec);
}

void CoerceToTypeSpec(ValueCell* cell, const TypeSpec* spec) { CoerceResolvedToTypeSpec(cell, spec); }

// ---- Interfaces of values -----------------------------------------------------------------

namespace {

// Works on a copy, so resolving a reference does not alter the caller's cell. Nil yields the
// Nothing object; a null interface is refused even when accept agrees.
template <typename Accept>
EngineObjectInterface* HandOut(const ValueCell* cell, Accept accept) {
    ScopedValue copy;
    CopyAndResolveIfNeeded(copy.get(), cell, kResolveIndirect);
    const ValueCell* v = copy.get();
    if (v->type() == kTypeNil) return NothingObject();
    if (!accept(v) || !v->v.object) RaiseError(kErrNotObjectExpression);
    // The copy gives up its reference on return, so the caller gets one of its own.
    v->v.object->AddRef();
    return v->v.object;
}

}  // namespace

// Takes structures and named objects without asking KeepAsObject, which is the difference from
// ValueAsObject.
EngineObjectInterface* ValueObjectInterface(const ValueCell* cell) {
    return HandOut(cell, [](const ValueCell* v) {
        const uint32_t t = v->type();
        return t == kTypeObject || t == kTypeNamedObject || t == kTypeStructure;
    });
}
EngineObjectInterface* ValueAsObject(const ValueCell* cell) {
    // The wanted type is tested first because UsableAsObject rejects it; ValueAsNamedObject is
    // built the same way.
    return HandOut(cell, [](const ValueCell* v) { return v->type() == kTypeObject || UsableAsObject(v); });
}
EngineObjectInterface* ValueAsNamedObject(const ValueCell* cell) {
    return HandOut(cell, [](const ValueCell* v) { return v->type() == kTypeNamedObject || UsableAsNamedObject(v); });
}
IUnknown* ValueAsUnknown(const ValueCell* cell) {
    return HandOut(cell, [](const ValueCell* v) { return (v->tag & (kKindObject | kKindNamed | kKindUnknown)) != 0; });
}
