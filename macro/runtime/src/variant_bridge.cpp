// The VARIANT bridge: each VARTYPE into a cell, each value type into a VARIANT, and the links
// that write by-reference arguments back after a call in either direction.
#include "macro/automation_bridge.h"

#include <cmath>
#include <cstring>

#include "classlib/exceptions.h"
#include "runtime/array.h"
#include "runtime/convert.h"
#include "runtime/currency.h"
#include "runtime/hooks.h"
#include "runtime/value_helpers.h"

namespace {

// The declared type a value that came from a VARIANT is linked to, so that an assignment to a
// by-reference parameter keeps the caller's type.
const TypeSpec g_variantSpecs[kValueTypeCount] = {
    {0}, {0}, {kTypeBoolean}, {kTypeInt8}, {kTypeInt16}, {kTypeInt32}, {kTypeReal4}, {kTypeReal8},
    {kTypeCurrency}, {0}, {kTypeDate}, {kTypeTime}, {kTypeDateTime}, {kTypeInterval}, {kTypeString},
    {kTypeBinary}, {kTypeObject}, {kTypeNamedObject}, {0}, {0}, {0}, {0}, {0}, {kTypeIUnknown},
};

// Links the cell to the static spec for its current type, so the link stays valid for as long as
// the cell lives. A spec with code 0 marks a type that is left untyped, nil for example.
void MarkTyped(ValueCell* cell) {
    const TypeSpec* spec = &g_variantSpecs[cell->type()];
    if (spec->code == 0) return;
    cell->tag |= kFlagTyped;
    cell->link.spec = spec;
}

void SetInt(ValueCell* cell, uint32_t tag, int32_t value) {
    cell->tag = tag;
    // The whole union is cleared first, so the bytes beyond a one or two byte value are zero.
    // InboundByrefLink compares cells byte by byte, and leftovers would look like part of the
    // value.
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    if (tag == kTagInt8) cell->v.i8 = static_cast<int8_t>(value);
    else if (tag == kTagInt16) cell->v.i16 = static_cast<int16_t>(value);
    else cell->v.i32 = value;
}
void SetReal8(ValueCell* cell, double value) {
    cell->tag = kTagReal8;
    cell->v.r8 = value;
}
// Picks the narrowest signed type for the range. A byte of 100 becomes Int8 and 200 becomes Int16;
// a 16-bit 40000 becomes Int32; a 32-bit 3000000000 fits no signed integer used here and becomes
// Real8.
void SetUnsigned(ValueCell* cell, uint32_t value, uint32_t width) {
    if (width == 1) value <= 127 ? SetInt(cell, kTagInt8, int32_t(value)) : SetInt(cell, kTagInt16, int32_t(value));
    else if (width == 2) value <= 32767 ? SetInt(cell, kTagInt16, int32_t(value)) : SetInt(cell, kTagInt32, int32_t(value));
    else if (value <= 2147483647u) SetInt(cell, kTagInt32, int32_t(value));
    else SetReal8(cell, double(value));
}

void SetString(ValueCell* cell, BSTR text) {
    if (!text) {
        SetNil(cell);
        return;
    }
    // The cell gets text of its own, and the BSTR stays with whoever holds it. The tag is set
    // last, so the cell is not marked as owning text before there is any.
    cell->v.text = CountedTextFromBstr(text);
    cell->tag = kTagOwnedString;
}

// A null pointer becomes the shared Nothing object, flagged static because the cell holds no
// reference to it. Otherwise the object fills the cell through its own GetValue, and hold gives
// back the lookup's reference even if that throws.
void SetDispatch(ValueCell* cell, IDispatch* dispatch) {
    if (!dispatch) {
        cell->tag = kTagObject | kFlagStatic;
        cell->v.object = NothingObject();
        return;
    }
    EngineObjectInterface* object = QueryEngineObjectOrWrap(dispatch);
    ScopedValue hold;
    hold.cell.tag = kTagObject | kFlagOwned;  // releases the reference the lookup gave
    hold.cell.v.object = object;
    object->GetValue(cell);
}

// Unlike a null IDispatch, a null IUnknown becomes nil. The AddRef pays for kFlagOwned, by which
// clearing the cell releases the pointer.
void SetUnknown(ValueCell* cell, IUnknown* unknown) {
    if (!unknown) {
        SetNil(cell);
        return;
    }
    unknown->AddRef();
    cell->v.unknown = unknown;
    cell->tag = kTagIUnknown | kFlagOwned;
}

// An error object over a record of the SCODE's own: the pending record is left alone.
void SetErrorObject(ValueCell* cell, SCODE code) {
    ErrorRecord record = {};
    FillErrorRecordByIndexAndCode(&record, RowForHResult(code), code);
    SetSystemMessageText(&record, code);
    record.flags &= ~kErrorPending;
    EngineObjectInterface* object = nullptr;
    // The local record has to be cleared on both ways out, so a failed creation clears it before
    // the exception goes on.
    try {
        object = NewErrorObjectFromRecord(&record);
    } catch (...) {
        ClearErrorRecord(&record);
        throw;
    }
    ClearErrorRecord(&record);
    cell->tag = kTagObject | kFlagOwned;
    cell->v.object = object;
}

// One VARTYPE's data (by value, or read through a by-reference pointer) into the cell.
void ConvertData(ValueCell* cell, VARTYPE type, const void* data, bool missingMarker) {
    // Copies the bytes instead of dereferencing, so the data needs no particular alignment. The
    // null pointer passed as argument serves only to name the type.
    auto read = [data](auto* sample) {
        using T = std::remove_pointer_t<decltype(sample)>;
        T value;
        std::memcpy(&value, data, sizeof value);
        return value;
    };
    // The mask drops flags such as VT_BYREF without following them, so data must already be the
    // address of the value itself. Callers sort out arrays and references first.
    switch (type & VT_TYPEMASK) {
    case VT_EMPTY: case VT_NULL: SetNil(cell); return;
    case VT_I2: SetInt(cell, kTagInt16, read((SHORT*)nullptr)); return;
    case VT_I4: case VT_INT: SetInt(cell, kTagInt32, read((LONG*)nullptr)); return;
    case VT_R4: cell->tag = kTagReal4; cell->v.r4 = read((float*)nullptr); return;
    case VT_R8: SetReal8(cell, read((double*)nullptr)); return;
    case VT_CY: cell->tag = kTagCurrency; cell->v.currency = read((int64_t*)nullptr); return;
    case VT_DATE: DateTimeFromOleDate(cell, read((DATE*)nullptr)); return;
    case VT_BSTR: SetString(cell, read((BSTR*)nullptr)); return;
    case VT_DISPATCH: SetDispatch(cell, read((IDispatch**)nullptr)); return;
    case VT_ERROR: {
        const SCODE code = read((SCODE*)nullptr);
        // An omitted optional argument arrives as VT_ERROR with this code. Only VariantArgToValue
        // asks for it to be read as nil; anywhere else the same code becomes an error object.
        if (missingMarker && code == DISP_E_PARAMNOTFOUND) SetNil(cell);
        else SetErrorObject(cell, code);
        return;
    }
    // Whatever is not zero counts as true, not just VARIANT_TRUE, which is -1.
    case VT_BOOL: cell->tag = kTagBoolean; std::memset(cell->v.raw, 0, 16); cell->v.boolean = read((VARIANT_BOOL*)nullptr) != 0; return;
    case VT_UNKNOWN: SetUnknown(cell, read((IUnknown**)nullptr)); return;
    case VT_I1: SetInt(cell, kTagInt8, read((signed char*)nullptr)); return;
    case VT_UI1: SetUnsigned(cell, read((BYTE*)nullptr), 1); return;
    case VT_UI2: SetUnsigned(cell, read((USHORT*)nullptr), 2); return;
    case VT_UI4: case VT_UINT: SetUnsigned(cell, read((ULONG*)nullptr), 4); return;
    default: RaiseError(kErrBadType);
    }
}

// The members of the VARIANT's union share one address, so this serves for each type that
// ConvertData reads.
const void* VariantData(const VARIANT* v) { return &v->lVal; }

// The link of one by-reference argument of an inbound call: the handler sees a reference to
// `cell`; after the member returned, the cell goes back through the caller's pointer when the
// member changed it.
class InboundByrefLink final : public ByrefWriteBack {
public:
    // The cell's raw bytes are zeroed as well as its type, so the later byte comparison does not
    // depend on uninitialized storage.
    InboundByrefLink(VARTYPE type, void* data) : ByrefWriteBack(0, nullptr), type_(type), data_(data) {
        SetNil(&cell_);
        std::memset(cell_.v.raw, 0, sizeof cell_.v.raw);
    }
    ~InboundByrefLink() override { ClearValue(&cell_); }
    ValueCell* cell() { return &cell_; }
    // To be called once the cell has its final value and type link. The copy is only compared, so
    // it holds no reference and is not cleared.
    void Snapshot() { std::memcpy(&snapshot_, &cell_, sizeof cell_); }
    void WriteBack() override;

private:
    VARTYPE type_;
    void* data_;
    ValueCell cell_;
    ValueCell snapshot_;
};

template <class T>
void Store(void* data, T value) {
    std::memcpy(data, &value, sizeof value);
}

DATE OleDateOf(const DateTimePart* dt);

void InboundByrefLink::WriteBack() {
    if (!data_) return;
    // The comparison is of bytes and not of meaning: an equal text in another block counts as a
    // change and is written back.
    if (std::memcmp(&snapshot_, &cell_, sizeof cell_) == 0) return;  // the member left it alone
    ValueCell* value = &cell_;
    // The VARTYPE as passed, flags and all: the pointer of a VT_ARRAY (or any other flagged)
    // argument leads to no scalar this could store, so such a type is a bad type.
    switch (type_) {
    case VT_I2: Store<SHORT>(data_, ValueToInt16(value)); return;
    case VT_I4: case VT_INT: Store<LONG>(data_, ValueToInt32(value)); return;
    case VT_R4: Store<float>(data_, static_cast<float>(ValueToReal(value))); return;
    case VT_R8: Store<double>(data_, ValueToReal(value)); return;
    case VT_CY: {
        // Coercion works in place, so it is done on a copy and the member's cell keeps its own
        // type.
        ScopedValue copy;
        CopyValue(copy.get(), value);
        const TypeSpec spec = {kTypeCurrency};
        CoerceToTypeSpec(copy.get(), &spec);
        Store<int64_t>(data_, copy.cell.v.currency);
        return;
    }
    case VT_DATE: Store<DATE>(data_, OleDateOf(ValueToDateTime(value))); return;
    case VT_BSTR: {
        ScopedTextHolder text;
        ValueToText(value, text.get());
        // The new string exists before the old one is freed, so a failed conversion or allocation
        // leaves the caller's string as it was.
        BSTR fresh = SysAllocStringLen(text.h.text->units, text.h.text->length());
        if (!fresh) AfxThrowMemoryException();
        BSTR old;
        std::memcpy(&old, data_, sizeof old);
        SysFreeString(old);
        Store<BSTR>(data_, fresh);
        return;
    }
    case VT_UNKNOWN:
        if (value->type() == kTypeIUnknown) {
            IUnknown* fresh = value->v.unknown;
            // An owned reference simply moves to the caller; a borrowed one needs a reference
            // added first. The caller's old pointer takes the place in the cell, so exactly one
            // reference changes hands each way.
            if (fresh && !(value->tag & kFlagOwned)) fresh->AddRef();
            IUnknown* old;
            std::memcpy(&old, data_, sizeof old);
            Store<IUnknown*>(data_, fresh);
            value->v.unknown = old;  // released with the cell
            value->tag = old ? (kTagIUnknown | kFlagOwned) : kTagNil;
            return;
        }
        // A value of another type can still go out as an object, since an IDispatch pointer is an
        // IUnknown pointer too.
        [[fallthrough]];
    case VT_DISPATCH: {
        VARIANT converted;
        VariantInit(&converted);
        ConvertValueToVariant(&converted, value, kToVariantResult);
        // A number or a string, for example, converts to another VARTYPE. It is refused here,
        // before the caller's pointer has been touched.
        if (converted.vt != VT_DISPATCH) {
            VariantClear(&converted);
            RaiseError(kErrNotObjectExpression);
        }
        IUnknown* old;
        std::memcpy(&old, data_, sizeof old);
        // The reference in converted passes to the caller, so converted is not cleared. The new
        // pointer is in place before the old one is released.
        Store<IDispatch*>(data_, converted.pdispVal);
        if (old) old->Release();
        return;
    }
    case VT_ERROR: {
        // An SCODE can only come from an object with an ErrorCode member, which is called for its
        // value; a plain number is refused.
        if (!(value->tag & (kKindObject | kKindNamed))) RaiseError(kErrNotObjectExpression);
        EngineObjectInterface* object = value->v.object;
        const int32_t member = object->FindMember(L"ErrorCode");
        if (member == -1) RaiseError(kErrNotErrorObject);
        ScopedValue code;
        {
            ScopedValueFrame frame(0);
            object->CallMember(member, L"ErrorCode", kCallValue, frame.get(), code.get());
        }
        Store<SCODE>(data_, ValueToInt32(code.get()));
        return;
    }
    case VT_BOOL: Store<VARIANT_BOOL>(data_, IsTrue(value) ? VARIANT_TRUE : VARIANT_FALSE); return;
    case VT_VARIANT: {
        auto* target = static_cast<VARIANT*>(data_);
        // Converted into a local first, so an error leaves the caller's VARIANT untouched. The
        // plain assignment then hands over what the local holds, which is why it is not cleared.
        VARIANT converted;
        VariantInit(&converted);
        ConvertValueToVariant(&converted, value, kToVariantResult);
        // A wrapper the member kept still holds the caller's array, which the clearing could
        // not destroy: the array goes with its wrappers.
        if ((target->vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY && target->parray && GiveUpBorrowedSafeArray(target->parray))
            target->vt = VT_EMPTY;
        VariantClear(target);
        *target = converted;
        return;
    }
    case VT_I1: Store<signed char>(data_, ValueToInt8(value)); return;
    case VT_UI1: {
        const int16_t n = ValueToInt16(value);
        // The 16-bit value still shows what a byte would cut off: 300 or -1 raises an error and
        // does not wrap to 44 or 255.
        if (n < 0 || n > 255) RaiseError(kErrIntegerRange);
        Store<BYTE>(data_, static_cast<BYTE>(n));
        return;
    }
    case VT_UI2: {
        // Read as 32 bits, because a valid value such as 40000 does not fit in a signed 16-bit
        // integer.
        const int32_t n = ValueToInt32(value);
        if (n < 0 || n > 65535) RaiseError(kErrIntegerRange);
        Store<USHORT>(data_, static_cast<USHORT>(n));
        return;
    }
    case VT_UI4: case VT_UINT: {
        const double n = ValueToReal(value);
        // Written as a negated range so that a NaN, which fails every comparison, is refused too.
        // A fraction is cut off by the cast: 2.9 is stored as 2.
        if (!(n >= 0.0 && n <= 2147483647.0)) RaiseError(kErrIntegerRange);
        Store<ULONG>(data_, static_cast<ULONG>(n));
        return;
    }
    default: RaiseError(kErrBadType);
    }
}

// Hour, minute and second are stored one higher than their value, with 0 meaning absent. 06:00:00
// is held as 7, 1, 1; without a date it falls on 30 December 1899, the zero day of OLE dates, and
// gives 0.25.
DATE OleDateOf(const DateTimePart* dt) {
    SYSTEMTIME st = {};
    const bool hasDate = dt->date.year && dt->date.month && dt->date.day;
    const bool hasTime = dt->time.hour1 && dt->time.minute1 && dt->time.second1;
    st.wYear = hasDate ? dt->date.year : 1899;
    st.wMonth = hasDate ? dt->date.month : 12;
    st.wDay = hasDate ? dt->date.day : 30;
    // With a date, the time counts only if all three parts are present, otherwise the result is
    // midnight. Without a date the parts are taken one by one, an absent one as zero.
    if (hasTime || !hasDate) {
        st.wHour = dt->time.hour1 ? dt->time.hour1 - 1 : 0;
        st.wMinute = dt->time.minute1 ? dt->time.minute1 - 1 : 0;
        st.wSecond = dt->time.second1 ? dt->time.second1 - 1 : 0;
    }
    DATE date = 0;
    if (!SystemTimeToVariantTime(&st, &date)) RaiseError(kErrDateRange);
    return date;
}

// Outbound links: a copy of the reference and the VARIANT handed to the callee.
class OutboundVariantLink : public ByrefWriteBack {
public:
    // Keeps its own copy of the reference, so the path can be followed again after the call. The
    // VARIANT lives inside the link, whose address the callee is given, so the link must outlive
    // the call.
    explicit OutboundVariantLink(const ValueCell* reference) : ByrefWriteBack(1, &reference_) {
        CopyValue(&reference_, reference);
        VariantInit(&variant_);
    }
    ~OutboundVariantLink() override {
        VariantClear(&variant_);
        ClearValue(&reference_);
    }
    VARIANT* variant() { return &variant_; }
    void WriteBack() override {
        ScopedValue back;
        // An array the callee put into the VARIANT is taken over by the new value and the VARIANT
        // is emptied, so the destructor's VariantClear does not destroy it.
        OwnVariantToValue(back.get(), &variant_);
        // The path is followed afresh, not kept as a pointer from before the call, because the
        // call may have changed what it runs through.
        ValueCell* target = FollowIndexPath(&reference_, true);
        // The old value goes only when the variable owns it: a shared one (the empty text of a
        // literal "") is no block of its own.
        if (target->tag & kFlagTyped) {
            const TypeSpec* spec = target->link.spec;
            // The move overwrites the tag and the link, so the storage bits and the spec are saved
            // first and put back afterwards. Coercion comes before the clearing: if it raises, the
            // variable still has its old value.
            const uint32_t typedBits = target->tag & kFlagStorageMask;
            CoerceToTypeSpec(back.get(), spec);
            ClearValue(target);
            MoveValue(target, back.get());
            target->tag |= typedBits;
            target->link.spec = spec;
        } else {
            ClearValue(target);
            MoveValue(target, back.get());
        }
        // The target has the value now; a nil cell leaves ScopedValue nothing to release a second
        // time.
        SetNil(back.get());
    }

protected:
    ValueCell reference_;
    VARIANT variant_;
};

// A date, time or datetime: written back only when the callee changed it, so that a value the
// callee left alone keeps its kind.
class OutboundDateLink final : public OutboundVariantLink {
public:
    using OutboundVariantLink::OutboundVariantLink;
    // To be taken after the conversion into the link's VARIANT and before the call. A plain byte
    // copy is enough, as a VT_DATE owns nothing.
    void Snapshot() { std::memcpy(&snapshot_, &variant_, sizeof snapshot_); }
    void WriteBack() override {
        // The type is compared as well, because a callee given the whole VARIANT may have replaced
        // the date with something else.
        if (variant_.vt == snapshot_.vt && variant_.date == snapshot_.date) return;
        OutboundVariantLink::WriteBack();
    }

private:
    VARIANT snapshot_;
};

// A collection passed by reference: the wrapper refers to the caller's variable; if the callee
// still holds it when the call is over, it takes a value of its own.
class OutboundCollectionLink final : public ByrefWriteBack {
public:
    OutboundCollectionLink(EngineObjectInterface* wrapper, ValueCell* wrapperReference)
        : ByrefWriteBack(2, wrapperReference), wrapper_(wrapper) {}
    ~OutboundCollectionLink() override {
        // A call that failed never wrote back: a wrapper the callee kept would go on reaching
        // the caller's variable, whose cell the next frame takes over. It is left holding nothing.
        ValueCell* kept = reference();
        if (kept->type() == kTypeReference) ResetValueToNil(kept);
        // Gives back the reference made with the wrapper; the VARIANT passed to the callee carries
        // a separate one.
        wrapper_->Release();
    }
    void WriteBack() override {
        // One reference is ours: more means the callee kept the wrapper.
        wrapper_->AddRef();
        // Release returns the number of references left, so the pair reads the count without
        // changing it. The argument VARIANT must be cleared by then, or its reference would be
        // taken for one the callee kept.
        if (wrapper_->Release() > 1) ResolveByrefTarget(this);
    }

private:
    EngineObjectInterface* wrapper_;
};

}  // namespace

ValueCell* RefArrayObjectReference(EngineObjectInterface* object);  // collection_objects.cpp

// For a VARIANT the caller owns: an array held by value moves into the new object, and own becomes
// VT_EMPTY so that clearing it later leaves the array alone. Other contents are converted as
// usual, and own must still be cleared.
void OwnVariantToValue(ValueCell* cell, VARIANT* own) {
    if ((own->vt & (VT_ARRAY | VT_BYREF)) == VT_ARRAY && own->parray) {
        cell->v.object = NewSafeArrayObject(own->parray, own->vt & VT_TYPEMASK, true);
        cell->tag = kTagObject | kFlagOwned;
        own->vt = VT_EMPTY;
        return;
    }
    VariantToValue(cell, own);
}

void VariantToValue(ValueCell* cell, const VARIANT* variant) {
    if (variant->vt & VT_ARRAY) {
        // By reference there is one more pointer level, and either level may be null; both cases
        // give nil.
        SAFEARRAY* array = (variant->vt & VT_BYREF) ? (variant->pparray ? *variant->pparray : nullptr) : variant->parray;
        if (!array) {
            SetNil(cell);
            return;
        }
        cell->v.object = NewSafeArrayObject(array, variant->vt & VT_TYPEMASK);
        cell->tag = kTagObject | kFlagOwned;
        return;
    }
    // No link list is passed, so a by-reference value is only read and later changes to the cell
    // do not reach the caller.
    if (variant->vt & VT_BYREF) ByrefVariantToValue(cell, variant, nullptr);
    else ConvertData(cell, variant->vt, VariantData(variant), false);
}

void VariantArgToValue(ValueCell* cell, const VARIANT* variant, ByrefWriteBack** links) {
    // Arrays, even by reference, take the VariantToValue route and get no link. A by-value
    // argument is the one case where the missing marker turns into nil.
    if ((variant->vt & VT_ARRAY) || !(variant->vt & VT_BYREF)) {
        if (variant->vt & VT_ARRAY) VariantToValue(cell, variant);
        else ConvertData(cell, variant->vt, VariantData(variant), true);
        return;
    }
    ByrefVariantToValue(cell, variant, links);
}

// With links, the cell becomes a reference to a value held in a new link, which WriteBack later
// stores through the caller's pointer. Without links, the value goes straight into the cell.
void ByrefVariantToValue(ValueCell* cell, const VARIANT* variant, ByrefWriteBack** links) {
    // Follow VT_BYREF|VT_VARIANT chains to the last by-reference VARIANT.
    const VARIANT* last = variant;
    for (uint32_t hops = 0;; ++hops) {
        // Stops at the last VARIANT that is itself by reference. If the inner one is
        // VT_BYREF|VT_I4, the walk moves there and data is the address of the LONG; if it is a
        // plain VT_I4, the walk stays outside and data is the inner VARIANT.
        if (last->vt != (VT_BYREF | VT_VARIANT) || !last->pvarVal || !(last->pvarVal->vt & VT_BYREF)) break;
        // Bounds the walk, so a chain that leads back to itself ends in an error instead of
        // looping.
        if (hops >= kMaxByrefLinks) RaiseError(kErrBadType);
        last = last->pvarVal;
    }
    const VARTYPE passed = last->vt & ~VT_BYREF;
    void* data = last->byref;
    ValueCell* into = cell;
    InboundByrefLink* link = nullptr;
    if (links) {
        link = new InboundByrefLink(passed, data);
        // The link joins the list before anything is converted, so it can still be reached from
        // there if a conversion below throws.
        link->next = *links;
        *links = link;
        InitReferenceValue(cell, link->cell());
        into = link->cell();
    }
    if (!data) {
        SetNil(into);  // nothing to read, nothing to write back
        if (link) link->Snapshot();
        return;
    }
    if (passed == VT_VARIANT) {
        const auto* pointed = static_cast<const VARIANT*>(data);
        if (pointed->vt & VT_ARRAY) VariantToValue(into, pointed);
        else ConvertData(into, pointed->vt, VariantData(pointed), false);
    } else if (passed & VT_ARRAY) {
        SAFEARRAY* array = *static_cast<SAFEARRAY**>(data);
        if (array) {
            into->v.object = NewSafeArrayObject(array, passed & VT_TYPEMASK);
            into->tag = kTagObject | kFlagOwned;
        } else {
            SetNil(into);
        }
    } else {
        ConvertData(into, passed, data, false);
        // The caller's pointer fixes the type, so the value is tied to it. The VT_VARIANT case
        // above stays untyped, since a VARIANT can take a value of another type.
        MarkTyped(into);
    }
    // Comes after MarkTyped, because the tag and the link take part in the comparison; an earlier
    // snapshot would make an untouched argument look changed.
    if (link) link->Snapshot();
}

// Overwrites the VARIANT without clearing it, so it must hold nothing that needs release. In mode,
// the 1 bit lets an owned collection be taken from the cell, and the 2 bit sends nil as an omitted
// argument instead of VT_EMPTY.
void ConvertValueToVariant(VARIANT* variant, ValueCell* cell, uint32_t mode) {
    switch (cell->type()) {
    case kTypeNil:
        if (mode & 2) {
            variant->vt = VT_ERROR;
            variant->scode = DISP_E_PARAMNOTFOUND;
        } else {
            variant->vt = VT_EMPTY;
        }
        return;
    case kTypeBoolean: variant->vt = VT_BOOL; variant->boolVal = cell->v.boolean ? VARIANT_TRUE : VARIANT_FALSE; return;
    // Int8 goes out widened to VT_I2, so it comes back from a VARIANT as Int16.
    case kTypeInt8: variant->vt = VT_I2; variant->iVal = cell->v.i8; return;
    case kTypeInt16: variant->vt = VT_I2; variant->iVal = cell->v.i16; return;
    case kTypeInt32: variant->vt = VT_I4; variant->lVal = cell->v.i32; return;
    case kTypeReal4: variant->vt = VT_R4; variant->fltVal = cell->v.r4; return;
    case kTypeReal8: variant->vt = VT_R8; variant->dblVal = cell->v.r8; return;
    case kTypeCurrency: variant->vt = VT_CY; variant->cyVal.int64 = cell->v.currency; return;
    case kTypeDate: {
        // The zeroed time part reads as absent, which OleDateOf turns into midnight.
        DateTimePart dt = {};
        dt.date = cell->v.date;
        // The type is set only after the conversion, so a date out of range raises its error
        // before the VARIANT claims to hold a VT_DATE.
        variant->date = OleDateOf(&dt);
        variant->vt = VT_DATE;
        return;
    }
    case kTypeTime: {
        DateTimePart dt = {};
        dt.time = cell->v.time;
        variant->date = OleDateOf(&dt);
        variant->vt = VT_DATE;
        return;
    }
    case kTypeDateTime: variant->date = OleDateOf(&cell->v.dateTime); variant->vt = VT_DATE; return;
    case kTypeString: {
        BSTR text = SysAllocStringLen(cell->v.text->units, cell->v.text->length());
        if (!text) AfxThrowMemoryException();
        variant->vt = VT_BSTR;
        variant->bstrVal = text;
        return;
    }
    case kTypeObject: case kTypeNamedObject: case kTypeStructure: {
        IDispatch* dispatch = cell->v.object->GetDispatch();
        // The VARIANT needs a reference of its own, as the cell keeps the object. An object
        // without a dispatch interface goes out as VT_DISPATCH with a null pointer.
        if (dispatch) dispatch->AddRef();
        variant->vt = VT_DISPATCH;
        variant->pdispVal = dispatch;
        return;
    }
    case kTypeIUnknown:
        if (cell->v.unknown) cell->v.unknown->AddRef();
        variant->vt = VT_UNKNOWN;
        variant->punkVal = cell->v.unknown;
        return;
    case kTypeArray: case kTypeAssocArray: {
        // The contents may be taken only if the mode allows it and the cell owns them; a
        // collection reached through a reference belongs to a variable that goes on using it.
        const bool take = (mode & 1) && (cell->tag & kFlagOwned);
        EngineObjectInterface* wrapper =
            cell->type() == kTypeArray ? NewArrayObject(cell, take) : NewAssocArrayObject(cell, take);
        variant->vt = VT_DISPATCH;
        variant->pdispVal = wrapper->GetDispatch();  // the new object's one reference goes along
        return;
    }
    case kTypeDecimal: case kTypeInterval: case kTypeBinary: {
        // These kinds go out inside a new data object, whose one reference passes to the VARIANT,
        // so no AddRef follows.
        EngineObjectInterface* wrapper = NewDataObject(cell);
        variant->vt = VT_DISPATCH;
        variant->pdispVal = wrapper->GetDispatch();
        return;
    }
    case kTypeReference: ReferenceToVariant(variant, cell, nullptr); return;
    default: RaiseError(kErrBadType);
    }
}

void ValueToVariant(VARIANT* variant, ValueCell* cell) {
    if (cell->type() == kTypeReference) ReferenceToVariant(variant, cell, nullptr);
    else ConvertValueToVariant(variant, cell, kToVariantResult);
}

// By-value nil goes out as the missing-argument marker here, whereas a reference gets a link, so
// that what the callee stores can return to the variable.
void ValueArgToVariant(VARIANT* variant, ValueCell* cell, ByrefWriteBack** links) {
    if (cell->type() == kTypeReference) ReferenceToVariant(variant, cell, links);
    else ConvertValueToVariant(variant, cell, kToVariantArgument);
}

void ElementToVariant(VARIANT* variant, ValueCell* cell) {
    if (cell->type() == kTypeReference) ReferenceToVariant(variant, cell, nullptr);
    else ConvertValueToVariant(variant, cell, kToVariantReferenced);
}

// Without links the target's value is converted once and the VARIANT is independent of the
// variable. With links the VARIANT points into a link, or holds a wrapper over a collection, and
// the links must live until the call and the write-back are done.
void ReferenceToVariant(VARIANT* variant, ValueCell* reference, ByrefWriteBack** links) {
    ValueCell* target = FollowIndexPath(reference, false);
    if (!target) RaiseError(kErrUndefinedIndex);
    if (!links) {
        // A reference whose target is again a reference is refused here and not followed further.
        if (target->type() == kTypeReference) RaiseError(kErrBadType);
        ConvertValueToVariant(variant, target, kToVariantReferenced);
        return;
    }
    const uint8_t type = target->type();
    if (type == kTypeArray || type == kTypeAssocArray) {
        EngineObjectInterface* wrapper = NewRefArrayObject(reference);
        auto* link = new OutboundCollectionLink(wrapper, RefArrayObjectReference(wrapper));
        link->next = *links;
        *links = link;
        IDispatch* dispatch = wrapper->GetDispatch();
        // The wrapper's first reference belongs to the link, so the VARIANT gets a second one that
        // the clearing of the arguments can release.
        dispatch->AddRef();
        variant->vt = VT_DISPATCH;
        variant->pdispVal = dispatch;
        return;
    }
    const bool isDate = type == kTypeDate || type == kTypeTime || type == kTypeDateTime;
    OutboundVariantLink* link = isDate ? new OutboundDateLink(reference) : new OutboundVariantLink(reference);
    // Linked before the conversion, so that an error there leaves the link on the list and not
    // lost.
    link->next = *links;
    *links = link;
    ConvertValueToVariant(link->variant(), target, kToVariantReferenced);
    if (isDate) static_cast<OutboundDateLink*>(link)->Snapshot();
    // A typed variable is passed as a pointer to its exact type: a typed Int32 goes out as
    // VT_BYREF|VT_I4 pointing at the link's lVal. An untyped one is passed as a whole VARIANT, in
    // which the callee may also change the type.
    if ((target->tag & kFlagTyped) && link->variant()->vt != VT_VARIANT) {
        variant->vt = VT_BYREF | link->variant()->vt;
        variant->byref = &link->variant()->lVal;
    } else {
        variant->vt = VT_BYREF | VT_VARIANT;
        variant->pvarVal = link->variant();
    }
}
