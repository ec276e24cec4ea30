// CallMember over a member table: the accessor the call flags select, the arguments prepared
// in place as the member's ParameterSpecs say, the default-member fallback of a
// property that returns a collection.
#include "macro/member_table.h"

#include "handles/owners.h"
#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/exact_values.h"
#include "runtime/value_helpers.h"

namespace {

// Restores the argument-position context on every way out.
class ArgumentContextGuard {
public:
    // PrepareArgument overwrites the global context for each argument it handles, so the value
    // from before the loop is kept here.
    ArgumentContextGuard() : saved_(g_argumentContext) {}
    ~ArgumentContextGuard() { g_argumentContext = saved_; }
    // A copy would write the saved context back a second time, possibly over a newer one.
    ArgumentContextGuard(const ArgumentContextGuard&) = delete;
    ArgumentContextGuard& operator=(const ArgumentContextGuard&) = delete;

private:
    ArgumentContext saved_;
};

// Makes room for arguments up to position (the new cells are nil).
void ExtendFrame(ArgumentFrame* frame, uint32_t count) {
    ValueStack* stack = TheValueStack();
    // Room is made before any cell address is taken below.
    if (frame->base + count > stack->top) GrowValueStack(stack, frame->base + count);
    for (uint32_t i = frame->count; i < count; ++i) {
        ValueCell* c = frame->arg(i);
        // Cells already reserved keep what they hold. With count 1, reserved 2 and a request for
        // 4, cell 1 is left alone, cells 2 and 3 become nil, and both counters end at 4.
        if (i >= frame->reserved) {
            c->tag = kTagNil;
            c->link.spec = nullptr;
        }
    }
    if (count > frame->reserved) frame->reserved = static_cast<uint16_t>(count);
    frame->count = static_cast<uint16_t>(count);
}

// The parameter's type decides how defaultData is read: booleans and integers are stored as 32-bit
// integers, both real types as doubles, dates and times as one word, date-times and intervals as
// two. A type added here needs its storage form agreed with the tables that supply the data.
void FillDefault(const ParameterSpec* spec, ValueCell* cell) {
    const void* data = spec->defaultData;
    switch (spec->type) {
    case kTypeBoolean:
        cell->tag = kTagBoolean;
        cell->v.boolean = *static_cast<const int32_t*>(data) != 0 ? 1 : 0;
        return;
    case kTypeInt8: cell->tag = kTagInt8; cell->v.i8 = static_cast<int8_t>(*static_cast<const int32_t*>(data)); return;
    case kTypeInt16: cell->tag = kTagInt16; cell->v.i16 = static_cast<int16_t>(*static_cast<const int32_t*>(data)); return;
    case kTypeInt32: cell->tag = kTagInt32; cell->v.i32 = *static_cast<const int32_t*>(data); return;
    case kTypeReal4: cell->tag = kTagReal4; cell->v.r4 = static_cast<float>(*static_cast<const double*>(data)); return;
    case kTypeReal8: cell->tag = kTagReal8; cell->v.r8 = *static_cast<const double*>(data); return;
    case kTypeCurrency: SetCurrencyValue(cell, data); return;
    case kTypeDecimal: SetDecimalConstantValue(cell, static_cast<const DecimalNumber*>(data)); return;
    case kTypeDate: SetDateWordValue(cell, *static_cast<const uint32_t*>(data)); return;
    case kTypeTime: SetTimeWordValue(cell, *static_cast<const uint32_t*>(data)); return;
    case kTypeDateTime: {
        const auto* w = static_cast<const uint32_t*>(data);
        SetDateTimeWordsValue(cell, w[0], w[1]);
        return;
    }
    case kTypeInterval: {
        const auto* w = static_cast<const uint32_t*>(data);
        SetIntervalWordsValue(cell, w[0], static_cast<int32_t>(w[1]));
        return;
    }
    case kTypeString: InitStringValue(cell, static_cast<const CountedText*>(data), 0); return;
    case kTypeBinary: case kTypeObject: case kTypeNamedObject: case kTypeArray: case kTypeAssocArray:
    case kTypeStructure: case kTypeIUnknown:
        // These types do not use defaultData; a filler function builds the value in the cell, and
        // a table entry without one is an internal error.
        if (!spec->defaultFiller) RaiseError(kErrInternal);
        spec->defaultFiller(cell);
        return;
    default: RaiseError(kErrInternal);
    }
}

// Both bounds are always tested, and the flags only decide whether a bound itself belongs to the
// range. For 0 to 10 with only the lower bound inclusive, 0 passes and 10 fails.
template <typename T>
bool Within(T value, T lower, T upper, uint32_t flags) {
    const bool aboveLower = (flags & kRangeLowerInclusive) ? value >= lower : value > lower;
    const bool belowUpper = (flags & kRangeUpperInclusive) ? value <= upper : value < upper;
    return aboveLower && belowUpper;
}

// Goes by the type the cell holds now, so the argument must be converted first. Small integers are
// widened to 32 bits to match the stored bounds.
bool RangeHolds(const ValueRange* range, const ValueCell* cell) {
    switch (cell->type()) {
    case kTypeInt8: return Within<int32_t>(cell->v.i8, range->integers[0], range->integers[1], range->flags);
    case kTypeInt16: return Within<int32_t>(cell->v.i16, range->integers[0], range->integers[1], range->flags);
    case kTypeInt32: return Within<int32_t>(cell->v.i32, range->integers[0], range->integers[1], range->flags);
    case kTypeReal4: case kTypeReal8: {
        const double x = cell->type() == kTypeReal4 ? double(cell->v.r4) : cell->v.r8;
        if (range->flags & kRangeHasLower) {
            // The result is a three-way sign. At 0 the value counts as equal to the bound: an
            // inclusive test (c < 0) lets it through, an exclusive one (c <= 0) rejects it. Unlike
            // integers, reals may lack either bound.
            const int c = CompareRealsNearlyEqual(x, range->reals[0]);
            if ((range->flags & kRangeLowerInclusive) ? c < 0 : c <= 0) return false;
        }
        if (range->flags & kRangeHasUpper) {
            const int c = CompareRealsNearlyEqual(x, range->reals[1]);
            if ((range->flags & kRangeUpperInclusive) ? c > 0 : c >= 0) return false;
        }
        return true;
    }
    case kTypeCurrency: return CurrencyInRange(*range->currency, cell->v.currency);
    case kTypeDecimal: return DecimalInRange(*range->decimal, CellDecimal(cell));
    default: RaiseError(kErrInternal);
    }
}

void ConvertArgument(ValueCell* cell, uint8_t type) {
    TypeSpec spec{};
    spec.code = type;
    CoerceToTypeSpec(cell, &spec);
}

}  // namespace

// Works on the argument in place, in a fixed order: supply a missing cell, resolve references,
// deal with nil, then convert or check. The mode byte carries two fields, so 0x21 would split into
// option 0x20 and preparation 0x01.
void PrepareArgument(const ParameterSpec* spec, ArgumentFrame* frame) {
    const uint32_t options = spec->mode & 0xF0;
    const uint32_t preparation = spec->mode & 0x0F;
    if (spec->position >= frame->count) {
        // A missing argument without a default is left out of the frame, and the handler sees the
        // smaller count. With a default at position 2 and count 1, the frame grows to 3 cells and
        // the nil test below fills the new one.
        if (options != kParamDefault) return;
        ExtendFrame(frame, spec->position + 1u);
    }
    // The position is stored counting from one, so the first argument is 1.
    g_argumentContext = ArgumentContext{nullptr, spec->position + 1u};
    ValueCell* cell = frame->arg(spec->position);
    const bool converting = preparation == kPrepareConvert || preparation == kPrepareConvertRanged;
    const bool objectParameter = spec->type == kTypeObject || spec->type == kTypeNamedObject;
    uint32_t mask = kResolveIndirect;
    // An object passed where a plain value is wanted is resolved to a value; a parameter that
    // takes objects keeps the object itself.
    if ((converting && !objectParameter) || preparation == kPrepareIntegerOrText) mask |= kKindObject;
    if (cell->tag & mask) {
        ResolveValue(cell, mask);
        // A reference resolves to a borrowed copy of its variable's value; a later argument's
        // preparation may run code (an object's default property) that assigns the variable
        // and frees what the copy points at, so the argument holds a value of its own.
        MakeValueOwned(cell);
    }
    // Tested after resolving, so a variable that holds nil is treated like a nil written in the
    // call. An optional nil skips conversion and stays nil, while a default goes on through the
    // same preparation as a passed value.
    if (cell->type() == kTypeNil) {
        if (options == kParamOptional) return;
        if (options == kParamDefault) FillDefault(spec, cell);
    }
    switch (preparation) {
    case kPrepareConvert:
        ConvertArgument(cell, spec->type);
        return;
    case kPrepareIntegerOrText:
        // Text and numbers pass unchanged; only other types are converted.
        if (cell->type() != kTypeString && !(cell->tag & kKindNumeric)) ToIntegerOrText(cell);
        return;
    case kPrepareConvertRanged: {
        ConvertArgument(cell, spec->type);
        if (spec->ranges)
            for (const ValueRange* const* r = spec->ranges; *r; ++r)
                if (RangeHolds(*r, cell)) return;
        RaiseError(kErrBadValue);
    }
    default:
        if (!spec->routine) RaiseError(kErrInternal);
        // The routine receives the whole frame as well as its own cell, so it can take the other
        // arguments into account.
        spec->routine(cell, frame);
        return;
    }
}

int32_t CallTableMember(EngineObjectInterface*, void* object, const NativeMemberTable* table, bool allowed,
                        int32_t member, uint32_t flags, ArgumentFrame* frame, ValueCell* result) {
    // Tested before the lookup, so a forbidden call gives the same error whether or not the member
    // exists.
    if (!allowed) RaiseError(kErrCannotRun);
    const MemberDescriptor* d = FindMemberDescriptor(table, member);
    if (!d || !d->name) RaiseError(kErrNoSuchMember);
    frame->spare = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(d->parameterNames));
    const MemberAccessor* accessor = SelectMemberAccessor(d, flags);
    const ArgumentList* list = accessor->arguments;
    // An accessor without an argument list accepts any number of arguments, and none of them are
    // prepared.
    const uint32_t minimum = list ? list->minimum : 0;
    const uint32_t maximum = list ? list->maximum : kNoArgumentLimit;
    if (frame->count < minimum || (maximum != kNoArgumentLimit && frame->count > maximum)) {
        // A property that gives a collection, called with arguments, indexes the collection.
        if (!list || list->maximum != 0 || !accessor->typeString || accessor->typeString[0] != kTypeObject)
            RaiseError(kErrArgumentCount);
        ScopedValue collection;
        // The getter sees a count of zero, while the caller's frame is kept for the item call
        // below.
        ArgumentFrame empty{frame->base, 0, 0, frame->spare};
        accessor->handler(object, &empty, collection.get());
        const uint32_t type = collection.cell.type();
        // The type string only states what was declared, so the returned value is checked too,
        // including for a null object.
        if ((type != kTypeObject && type != kTypeNamedObject) || !collection.cell.v.object)
            RaiseError(kErrNotObjectExpression);
        // A property may answer an object it holds no reference for (SCANOBJECTS): the item
        // member's own code may let the object go while it runs, so the call holds it.
        EngineObjectInterface* target = collection.cell.v.object;
        const ComPtr<EngineObjectInterface> held = ComPtr<EngineObjectInterface>::Share(target);
        // The original flags, arguments and result cell go along unchanged, so the access asked of
        // the property is applied to the item.
        return target->CallMember(GetCollectionMemberId(target), L"ITEM", flags, frame, result);
    }
    if (list && list->specs && *list->specs) {
        // The guard's scope ends before the handler is called, so the handler runs with the
        // caller's argument context back in place.
        ArgumentContextGuard context;
        // Specs are handled in list order up to the null entry, so a routine finds arguments of
        // earlier specs already prepared and later ones still as passed.
        for (const ParameterSpec* const* spec = list->specs; *spec; ++spec) PrepareArgument(*spec, frame);
    }
    return accessor->handler(object, frame, result);
}
