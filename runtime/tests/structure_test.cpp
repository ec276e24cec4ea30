// Conversion to declared types, structure types and objects, their image record, and indexed
// element access.
#include <cstring>
#include <string>
#include <vector>

#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/convert.h"
#include "runtime/declared_type.h"
#include "runtime/exact_values.h"
#include "runtime/indexed_access.h"
#include "runtime/name_hash.h"
#include "runtime/structure.h"
#include "runtime/value_stream.h"
#include "runtime_test_support.h"

namespace {

// Value-initialising the struct leaves the pointer, aux, param16 and param32 fields zero, so a
// test sets just the extra fields its case needs.
TypeSpec Spec(uint8_t code, uint8_t precision = 0, uint8_t scale = 0) {
    TypeSpec s{};
    s.code = code;
    s.precision = precision;
    s.scale = scale;
    return s;
}

// A failed ASSERT in a helper returns from the helper alone, so the calling test goes on with the
// cell as it was before.
void SetDecimal(ValueCell* c, const wchar_t* text) {
    DecimalNumber d;
    ASSERT_GE(DecimalParse(&d, text, 0, 0), 0);
    StoreDecimalPayload(c, &d);
}

// The result is a copy, so it outlives the holder that the conversion writes to.
std::wstring Text(const ValueCell* c) {
    ScopedTextHolder h;
    GetValueText(c, h.get());
    return h.get()->text->units;
}

class DeclaredTypes : public RuntimeTest {};

// Runs one conversion per row. The single limit is about 3.4028e38, so 3.4e38 fits and 1e39
// overflows, while 1e-300 is too small and becomes 0. An Int32 of 300 is refused for an Int8 slot
// and 100 is kept.
TEST_F(DeclaredTypes, NumbersTextsAndBytes) {
    struct Case {
        // A function instead of a stored cell, because the conversion changes its value in place;
        // calling make() again gives the original tag for the comparison after a refusal.
        ValueCell (*make)();
        TypeSpec spec;
        int row;  // -1 converts
        const wchar_t* text;
    } cases[] = {
        {[] { ValueCell c{}; c.tag = kTagInt32; c.v.i32 = 300; return c; }, Spec(kTypeInt8), kErrIntegerRange, nullptr},
        {[] { ValueCell c{}; c.tag = kTagInt32; c.v.i32 = 100; return c; }, Spec(kTypeInt8), -1, L"100"},
        {[] { ValueCell c{}; c.tag = kTagReal8; c.v.r8 = 1.5; return c; }, Spec(kTypeInt32), -1, L"2"},
        {[] { ValueCell c{}; c.tag = kTagInt32; c.v.i32 = 0; return c; }, Spec(kTypeBoolean), -1, nullptr},
        {[] { ValueCell c{}; c.tag = kTagInt32; c.v.i32 = 7; return c; }, Spec(kTypeString), -1, L"7"},
        {[] { ValueCell c{}; c.tag = kTagInt32; c.v.i32 = 7; return c; }, Spec(kTypeObject), kErrNotObjectExpression, nullptr},
        {[] { ValueCell c{}; c.tag = kTagInt32; c.v.i32 = 7; return c; }, Spec(kTypeIUnknown), kErrNotObjectExpression, nullptr},
        {[] { ValueCell c{}; c.tag = kTagInt32; c.v.i32 = 7; return c; }, Spec(kTypeArray), kErrCannotConvert, nullptr},
        {[] { ValueCell c{}; c.tag = kTagInt32; c.v.i32 = 7; return c; }, Spec(kTypeAssocArray), kErrCannotConvert, nullptr},
        {[] { ValueCell c{}; c.tag = kTagInt32; c.v.i32 = 7; return c; }, Spec(kTypeVoid), kErrCannotConvert, nullptr},
        {[] { ValueCell c{}; c.tag = kTagInt32; c.v.i32 = 7; return c; }, Spec(kTypeExpression), kErrCannotConvert, nullptr},
        {[] { ValueCell c{}; c.tag = kTagInt32; c.v.i32 = 7; return c; }, Spec(kTypeVariant), -1, L"7"},
        // Beyond the single range: an overflow (it gave INF), as the other narrowings; tiny: 0.
        {[] { ValueCell c{}; c.tag = kTagReal8; c.v.r8 = 1e39; return c; }, Spec(kTypeReal4), kErrOverflow, nullptr},
        {[] { ValueCell c{}; c.tag = kTagReal8; c.v.r8 = -1e39; return c; }, Spec(kTypeReal4), kErrOverflow, nullptr},
        {[] { ValueCell c{}; c.tag = kTagReal8; c.v.r8 = 3.4e38; return c; }, Spec(kTypeReal4), -1, L"3.4e+038"},
        {[] { ValueCell c{}; c.tag = kTagReal8; c.v.r8 = 1e-300; return c; }, Spec(kTypeReal4), -1, L"0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec.code);
        ScopedValue v;
        v.cell = c.make();
        const int row = RaisedRow([&] { CoerceToTypeSpec(v.get(), &c.spec); });
        EXPECT_EQ(row, c.row);
        if (row == -1) {
            // A variant slot leaves the value its own type, so 7 stays an Int32 and its type
            // cannot be compared with the slot's code.
            if (c.spec.code != kTypeVariant) EXPECT_EQ(v.cell.type(), c.spec.code);
            if (c.text) EXPECT_EQ(Text(v.get()), c.text);
        } else {
            EXPECT_EQ(v.cell.tag, c.make().tag) << "a refused conversion keeps the value";
        }
    }
    ScopedValue ab;
    SetOwnedString(ab.get(), L"ab");
    const TypeSpec binary = Spec(kTypeBinary);
    CoerceToTypeSpec(ab.get(), &binary);
    ASSERT_EQ(ab.cell.tag, kTagOwnedBinary);
    // The binary is the text's own UTF-16 units without the terminator: two units make four bytes,
    // low byte first.
    ASSERT_EQ(ab.cell.v.binary.length, 4u);
    EXPECT_EQ(std::memcmp(ab.cell.v.binary.bytes, "a\0b\0", 4), 0);
}

// Precision counts all digits and scale those after the point, so (5, 2) leaves three before it:
// 123.456 rounds to 123.46, but 1234.5 needs four. The check has to follow the rounding: 99.95 in
// (3, 1) becomes 100.0, which has four digits.
TEST_F(DeclaredTypes, DecimalsKeepTheirCellWhenRoundingFails) {
    struct Case {
        const wchar_t* value;
        uint8_t precision, scale;
        const wchar_t* result;  // null: the decimal status error
    } cases[] = {
        {L"123.456", 5, 2, L"123.46"}, {L"1234.5", 5, 2, nullptr}, {L"99.95", 3, 1, nullptr}, {L"9.94", 3, 1, L"9.9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Runs each row from a decimal cell and from a text cell, since the text has to be parsed
        // first and must still be there when the rounding is refused.
        for (bool fromText : {false, true}) {
            ScopedValue v;
            if (fromText) SetOwnedString(v.get(), c.value);
            else SetDecimal(v.get(), c.value);
            const std::wstring before = Text(v.get());
            const TypeSpec spec = Spec(kTypeDecimal, c.precision, c.scale);
            const int row = RaisedRow([&] { CoerceToTypeSpec(v.get(), &spec); });
            if (c.result) {
                EXPECT_EQ(row, -1);
                EXPECT_EQ(Text(v.get()), c.result);
            } else {
                EXPECT_EQ(row, 59);
                // Compares the text form, which shows that the value survived; the cell's tag is
                // not checked here.
                EXPECT_EQ(Text(v.get()), before);
            }
        }
    }
}

TEST_F(DeclaredTypes, ObjectsAndAssociativeArrays) {
    ScopedValue nil;
    const TypeSpec object = Spec(kTypeObject);
    // Nil turns into the shared NothingObject and not into a null pointer, so code that receives
    // an object slot has an interface to call.
    CoerceToTypeSpec(nil.get(), &object);
    EXPECT_EQ(nil.cell.type(), kTypeObject);
    EXPECT_EQ(nil.cell.v.object, NothingObject());
    ScopedValue nil2;
    const TypeSpec assoc = Spec(kTypeAssocArray);
    CoerceToTypeSpec(nil2.get(), &assoc);
    ASSERT_EQ(nil2.cell.type(), kTypeAssocArray);
    EXPECT_EQ(nil2.cell.v.assoc.count, 0u);
    // An array stays as it is for both associative-array codes.
    for (uint8_t code : {uint8_t(kTypeAssocArray), uint8_t(kTypeTypedAssocArray)}) {
        ScopedValue array;
        // A pair is the element count and then the lower bound, so {2, 0} allows the indexes 0 and
        // 1.
        DimensionPair pair{2, 0};
        TypeSpec* spec = NewArrayTypeSpec(1, &pair, nullptr);
        InitArrayValue(array.get(), spec);
        // The array is still used after its spec is freed, so InitArrayValue must leave nothing in
        // the cell that points into that block.
        FreeRuntimeBlock(spec);
        const TypeSpec target = Spec(code);
        CoerceToTypeSpec(array.get(), &target);
        EXPECT_EQ(array.cell.type(), kTypeArray);
    }
    // Interfaces handed out: the NothingObject for nil, a reference for an object.
    FakeEngineObject fake;
    ScopedValue held;
    SetOwnedObject(held.get(), &fake);
    // By now nil2 is an associative array, which has no object interface; it no longer counts as
    // nil.
    EXPECT_EQ(RaisedRow([&] { ValueObjectInterface(nil2.get()); }), kErrNotObjectExpression);
    ScopedValue empty;
    EXPECT_EQ(ValueObjectInterface(empty.get()), NothingObject());
    EngineObjectInterface* got = ValueObjectInterface(held.get());
    EXPECT_EQ(got, &fake);
    // The count includes the reference handed out with got, which the caller owns and gives back
    // with Release below.
    EXPECT_EQ(fake.refs, 3u);
    got->Release();
    ScopedValue number;
    number.cell.tag = kTagInt32;
    EXPECT_EQ(RaisedRow([&] { ValueObjectInterface(number.get()); }), kErrNotObjectExpression);
}

// ---- Structures ---------------------------------------------------------------------------

class Structures : public RuntimeTest {
public:
    // The specs come by value and are passed on as pointers into this parameter, so they live just
    // until the return and the type has to copy them. Only the size of names is passed, so both
    // vectors must have the same length.
    StructureType* MakeType(const wchar_t* name, std::vector<const wchar_t*> names, std::vector<TypeSpec> specs) {
        std::vector<const TypeSpec*> pointers;
        for (TypeSpec& s : specs) pointers.push_back(&s);
        return NewStructureType(name, static_cast<uint32_t>(names.size()), names.data(), pointers.data());
    }
    // Reads or writes member n of a structure through its member call.
    static void Put(EngineObjectInterface* s, int32_t member, ValueCell* value) {
        // A put carries its value as the one argument of the frame. The copy is shallow and
        // callers go on using their value, as the first test does when it puts the same text into
        // two members.
        ScopedValueFrame frame(1);
        CopyValueShallow(frame.arg(0), value);
        ScopedValue ignored;
        s->CallMember(member, nullptr, kCallPut, frame.get(), ignored.get());
    }
    static void Get(EngineObjectInterface* s, int32_t member, ValueCell* out) {
        ScopedValueFrame frame(0);
        s->CallMember(member, nullptr, kCallGet, frame.get(), out);
    }
};

// Member numbers start at 1. Lookup ignores letter case and character width, so the full-width
// spelling of NAME finds member 1 as well.
TEST_F(Structures, MembersAreFoundByNormalisedNameAndDuplicatesAreIndependent) {
    StructureType* type = MakeType(L"Person", {L"Name", L"Age", L"Any"},
                                   {Spec(kTypeString), Spec(kTypeInt16), Spec(kTypeVariant)});
    StructureObjectInterface* a = NewStructureObject(type);
    EXPECT_EQ(a->FindMember(L"NAME"), 1);
    EXPECT_EQ(a->FindMember(L"\xFF2E\xFF21\xFF2D\xFF25"), 1);
    EXPECT_EQ(a->FindMember(L"age"), 2);
    EXPECT_EQ(a->FindMember(L"Ages"), -1);
    // The number and the name must belong together: Age is member 2, so 3 fails although it
    // exists, and 4 fails because the type has three members.
    EXPECT_EQ(a->CheckMemberName(2, L"AGE"), 0);
    EXPECT_EQ(a->CheckMemberName(3, L"AGE"), -1);
    EXPECT_EQ(a->CheckMemberName(4, L"AGE"), -1);
    ScopedValue v;
    SetOwnedString(v.get(), L"42");
    Put(a, 2, v.get());  // the declared integer(2) converts the text
    ScopedValue age;
    Get(a, 2, age.get());
    EXPECT_EQ(age.cell.type(), kTypeInt16);
    EXPECT_EQ(age.cell.v.i16, 42);
    Put(a, 3, v.get());  // a variant member takes the text as it is
    ScopedValue any, none;
    Get(a, 3, any.get());
    EXPECT_EQ(any.cell.type(), kTypeString);
    EXPECT_EQ(RaisedRow([&] { Get(a, 4, none.get()); }), kErrNoSuchMember);
    // Member 1 exists and its plain get works, so the error comes from the call kind 0x10 alone.
    EXPECT_EQ(RaisedRow([&] {
        ScopedValueFrame frame(0);
        a->CallMember(1, nullptr, 0x10, frame.get(), none.get());
    }), kErrNoSuchMember);

    ScopedValue original;
    original.cell.tag = kTagOwnedString & ~kTagOwnedString;  // nil
    original.cell.tag = kTagNil;
    // Hands out the same object and not a duplicate, which is why the type's count below is 3 and
    // not 4.
    a->GetValue(original.get());
    EXPECT_EQ(original.cell.tag, kFlagOwned | kTagStructure);
    ScopedValue copy;
    CopyValue(copy.get(), original.get());
    // Copying a structure value builds a second object. Were the pointer shared, putting 7 into
    // the copy would also change the source's 42.
    ASSERT_NE(copy.cell.v.structure, original.cell.v.structure);
    EXPECT_EQ(type->references, 3u) << "the type, the object and its duplicate";
    ScopedValue seven;
    seven.cell.tag = kTagInt32;
    seven.cell.v.i32 = 7;
    Put(copy.cell.v.structure, 2, seven.get());
    ClearValue(age.get());
    age.cell.tag = kTagNil;
    Get(a, 2, age.get());
    EXPECT_EQ(age.cell.v.i16, 42) << "the source keeps its member";
    ClearValue(copy.get());
    // Set to nil after the clear, so the cleanup at the end of the scope does not take the old
    // payload for a live one.
    copy.cell.tag = kTagNil;
    EXPECT_EQ(type->references, 2u);
    ClearValue(original.get());
    original.cell.tag = kTagNil;
    // With the original value cleared as well, this is the object's last reference, so its hold on
    // the type ends and the count falls from 2 to the creator's 1.
    a->Release();
    EXPECT_EQ(type->references, 1u);
    ReleaseStructureType(type);
}

// Checks which values a slot declared with one structure type accepts, and then how the members of
// a type are laid out in native memory.
TEST_F(Structures, SlotsTakeOnlyTheirOwnTypeAndTheLayoutAlignsMembers) {
    StructureType* point = MakeType(L"Point", {L"X", L"Y"}, {Spec(kTypeInt16), Spec(kTypeReal8)});
    StructureType* other = MakeType(L"Other", {L"X"}, {Spec(kTypeInt16)});
    // Has one member where Point has two, so the conversion of the named value below can succeed
    // on the type name alone.
    StructureType* samePoint = MakeType(L"POINT", {L"X"}, {Spec(kTypeInt16)});
    TypeSpec slot = Spec(kTypeStructure);
    slot.pointer = point;
    ScopedValue nil;
    // Nil in a structure slot becomes a new structure of the slot's type.
    CoerceToTypeSpec(nil.get(), &slot);
    ASSERT_EQ(nil.cell.type(), kTypeStructure);
    ScopedValue foreign;
    StructureObjectInterface* o = NewStructureObject(other);
    o->GetValue(foreign.get());
    // The value holds its own reference, so the object outlives this release and is still there
    // for the conversions below.
    o->Release();
    EXPECT_EQ(RaisedRow([&] { CoerceToTypeSpec(foreign.get(), &slot); }), kErrCannotConvert);
    // Swaps the structure tag for the named-object tag and keeps the other flags. This takes the
    // comparison by name, and OTHER still differs from POINT.
    foreign.cell.tag = (foreign.cell.tag & ~kTagTypeMask & ~kKindMask) | kTagNamedObject;
    EXPECT_EQ(RaisedRow([&] { CoerceToTypeSpec(foreign.get(), &slot); }), kErrCannotConvert);
    ScopedValue named;
    StructureObjectInterface* p = NewStructureObject(samePoint);
    p->GetValue(named.get());
    p->Release();
    named.cell.tag = kFlagOwned | kTagNamedObject;
    CoerceToTypeSpec(named.get(), &slot);  // the same type name, normalised
    EXPECT_EQ(named.cell.type(), kTypeStructure);
    ScopedValue number;
    number.cell.tag = kTagInt32;
    EXPECT_EQ(RaisedRow([&] { CoerceToTypeSpec(number.get(), &slot); }), kErrCannotConvert);

    NativeLayout layout{};
    StructureTypeLayout(point, &layout);
    // X takes bytes 0 to 1, two bytes of padding follow, and Y takes bytes 4 to 11. The eight-byte
    // real is aligned to 4 here, not to 8, which would give 16.
    EXPECT_EQ(layout.size, 12u);
    EXPECT_EQ(layout.alignment, 4u);
    TypeSpec narrow = Spec(kTypeString);
    // With these two parameters the string lies inside the structure as 3 bytes and needs no
    // alignment of its own.
    narrow.param16 = 1;
    narrow.param32 = 3;
    TypeSpec byRef = Spec(kTypeInt16);
    // Marks the member as passed by reference: the structure holds a 4-byte slot and the two bytes
    // of the integer are counted as outside data.
    byRef.aux = 1;
    StructureType* mixed = MakeType(L"Mixed", {L"A", L"B", L"C", L"D"},
                                    {Spec(kTypeInt8), narrow, byRef, Spec(kTypeDecimal)});
    StructureTypeLayout(mixed, &layout);
    // A is at 0, B at 1 to 3, C at 4 to 7 and D at 8 to 29. The members fit without padding, and
    // the size stays 30, so it is not rounded up to the alignment of 4.
    EXPECT_EQ(layout.size, 1u + 3u + 4u + 22u);
    EXPECT_EQ(layout.alignment, 4u);
    EXPECT_EQ(layout.outsideSize, 2u);
    EXPECT_EQ(layout.outsideCount, 1u);
    // Creating a type with such a member succeeds; the error is raised when its layout is asked
    // for.
    StructureType* bad = MakeType(L"Bad", {L"R"}, {Spec(kTypeReference)});
    EXPECT_EQ(RaisedRow([&] { StructureTypeLayout(bad, &layout); }), kErrBadType);
    // The cells nil, foreign and named still hold objects here. Each object counts as a reference
    // to its type, so the types last until those cells are cleaned up at the end of the scope.
    for (StructureType* t : {point, other, samePoint, mixed, bad}) ReleaseStructureType(t);
}

// ---- Record 0x7002 ------------------------------------------------------------------------

struct Bytes {
    std::vector<uint8_t> b;
    // Low byte first, whatever the byte order of the machine: 0x7002 becomes 02 70 00 00.
    Bytes& u32(uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); return *this; }
    Bytes& u16(uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); return *this; }
    Bytes& u8(uint8_t v) { b.push_back(v); return *this; }
    // The stored count includes the terminator: PT is the count 3 and then three 16-bit units, ten
    // bytes in all.
    Bytes& text(const wchar_t* t) {
        const uint32_t n = static_cast<uint32_t>(wcslen(t)) + 1;
        u32(n);
        for (uint32_t i = 0; i < n; ++i) u16(t[i]);
        return *this;
    }
    Bytes& spec(uint8_t code) { return u8(code).u8(0).u8(0).u8(0); }
    // Writes the size of the whole record, header included, over the placeholder at byte 8. It
    // must come after the last append, and the 12 header bytes must already be there.
    void length() { uint32_t n = uint32_t(b.size()); std::memcpy(&b[8], &n, 4); }
};

// Point {X As Integer(2), Y As Real(8)} with the given stored block size (92 is exact).
Bytes PointRecord(uint16_t blockSize) {
    Bytes r;
    r.u32(0x7002).u32(1).u32(0);
    // The second single byte is the member count and has to match the members that follow; the
    // 16-bit value after it is the stored block size.
    r.u32(20).u8(2).u8(2).u16(blockSize).text(L"PT");
    r.text(L"X").spec(kTypeInt16).text(L"Y").spec(kTypeReal8);
    // The header has 12 bytes, the type's own fields and name 18, and each of the two members 12,
    // so the stored length is 54.
    r.length();
    return r;
}

class StructureRecords : public RuntimeTest {
protected:
    // Returns a table that the caller must release. A refused record leaves by the exception, so
    // the check that the whole record was consumed applies to accepted ones.
    StructureTypeTable* Read(const Bytes& r) {
        ValueStream s;
        InitReadStream(&s, r.b.data(), static_cast<uint32_t>(r.b.size()));
        StructureTypeTable* t = ReadStructureTypes(&s);
        EXPECT_EQ(s.position, r.b.size());
        return t;
    }
    // Writes twice: the first pass has no buffer and just advances the position, which gives the
    // size to allocate. Both passes must take the same path, or the second would not end exactly
    // at the end of the buffer.
    std::vector<uint8_t> Write(const StructureTypeTable* t) {
        ValueStream sizing;
        InitWriteStream(&sizing, nullptr, 0);
        WriteStructureTypes(&sizing, t);
        std::vector<uint8_t> out(sizing.position);
        ValueStream s;
        InitWriteStream(&s, out.data(), static_cast<uint32_t>(out.size()));
        WriteStructureTypes(&s, t);
        EXPECT_EQ(s.position, out.size());
        return out;
    }
    // Gives 1 for the stream format error and 0 when the record is accepted or another
    // COleException comes. The exception is thrown as a pointer, so it has to be deleted here,
    // after its code is read.
    int FormatError(const Bytes& r) {
        try {
            ReleaseStructureTypeTable(Read(r));
        } catch (COleException* e) {
            const int code = e->m_sc == kStreamFormatError ? 1 : 0;
            e->Delete();
            return code;
        }
        return 0;
    }
};

TEST_F(StructureRecords, AHandWrittenRecordReadsAndWritesBack) {
    const Bytes exact = PointRecord(92);
    StructureTypeTable* t = Read(exact);
    ASSERT_EQ(t->count, 1u);
    StructureType* type = t->types[0];
    EXPECT_EQ(std::wstring(type->name->units), L"PT");
    EXPECT_EQ(type->memberCount, 2);
    EXPECT_EQ(type->members[1]->spec.code, kTypeReal8);
    // FindStructMember compares a normalised text and its hash, so the caller prepares both; this
    // one serves for both tables below.
    NormalizedName y(L"y");
    // The result counts from 1, while the members array counts from 0: number 2 is members[1].
    EXPECT_EQ(FindStructMember(type, y.text(), y.hash()), 2);
    EXPECT_EQ(Write(t), exact.b);
    ReleaseStructureTypeTable(t);
    // An oversized stored block comes back shrunk to what the type needs.
    t = Read(PointRecord(200));
    // The two records differ only in the block size, so equal bytes mean that 200 went in and 92
    // came out.
    EXPECT_EQ(Write(t), exact.b);
    // Looked up again because the members must still be reachable in the shrunk block.
    EXPECT_EQ(FindStructMember(t->types[0], y.text(), y.hash()), 2);
    ReleaseStructureTypeTable(t);
}

TEST_F(StructureRecords, BadRecordsAreTheFormatErrorAndLeakNothing) {
    Bytes longer = PointRecord(92);
    longer.b.push_back(0);
    // Brings the stored length to 55, in step with the stream, so the extra byte is the one thing
    // wrong with the record.
    longer.length();
    EXPECT_EQ(FormatError(longer), 1) << "one byte beyond the types";
    EXPECT_EQ(FormatError(PointRecord(91)), 1) << "a block too small for the members";
    Bytes many = PointRecord(92);
    // Bytes 4 to 7 are the type count, which becomes 0xFFFFFFFF in a record of 54 bytes.
    many.b[4] = 0xFF, many.b[5] = 0xFF, many.b[6] = 0xFF, many.b[7] = 0xFF;
    EXPECT_EQ(FormatError(many), 1) << "a count beyond the bytes";
    Bytes past = PointRecord(92);
    // The length goes from 54 to 55 while the stream still ends after 54 bytes; the low byte is
    // far from a carry.
    past.b[8] += 1;
    EXPECT_EQ(FormatError(past), 1) << "a length beyond the stream";
    Bytes r;
    r.u32(0x7002).u32(1).u32(0).u32(20).u8(2).u8(1).u16(200).text(L"A").text(L"B");
    // A structure reference stores a 16-bit table index in place of precision and scale. The table
    // has one type, so 0 is the only valid index. The block size of 200 is ample, so it is not the
    // cause of the refusal.
    r.u8(kTypeStructureRef).u8(0).u16(5);
    r.length();
    EXPECT_EQ(FormatError(r), 1) << "a type index beyond the table";
}

TEST_F(StructureRecords, AReferenceToALaterTypeIsLinked) {
    Bytes r;
    r.u32(0x7002).u32(2).u32(0);
    // Index 1 names type B, which the reader has not reached yet. The pointer can therefore be
    // filled in only once B has been read, and the code then changes from the stored reference
    // form to kTypeStructure.
    r.u32(20).u8(2).u8(1).u16(200).text(L"A").text(L"INNER").u8(kTypeStructureRef).u8(0).u16(1);
    r.u32(20).u8(2).u8(1).u16(200).text(L"B").text(L"Z").spec(kTypeInt32);
    r.length();
    StructureTypeTable* t = Read(r);
    ASSERT_EQ(t->count, 2u);
    const TypeSpec& inner = t->types[0]->members[0]->spec;
    EXPECT_EQ(inner.code, kTypeStructure);
    EXPECT_EQ(inner.pointer, t->types[1]);
    // A new structure of type A builds its nested structure member on access.
    StructureObjectInterface* a = NewStructureObject(t->types[0]);
    ScopedValue nested;
    Structures::Get(a, 1, nested.get());
    EXPECT_EQ(nested.cell.type(), kTypeStructure);
    ClearValue(nested.get());
    nested.cell.tag = kTagNil;
    // The nested value and the object go before the table that holds their types.
    a->Release();
    ReleaseStructureTypeTable(t);
}

TEST_F(StructureRecords, DeclaredTypesOfImagesReferToTheTableByIndex) {
    StructureType* a = NewStructureType(L"A", 0, nullptr, nullptr);
    StructureType* b = NewStructureType(L"B", 0, nullptr, nullptr);
    // Room for the count and three 4-byte pointers: the two types and the null entry after them.
    auto* table = static_cast<StructureTypeTable*>(AllocRuntimeBlock(4 + 3 * 4));
    table->count = 2;
    table->types[0] = a;
    table->types[1] = b;
    table->types[2] = nullptr;
    TypeSpec spec{};
    spec.code = kTypeStructure;
    spec.pointer = b;
    uint8_t bytes[4] = {};
    ValueStream out;
    InitWriteStream(&out, bytes, 4);
    // The pointer is replaced by its position in the table: b is entry 1, stored low byte first as
    // 1, 0.
    WriteTypeSpecRecord(&out, &spec, table);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{kTypeStructureRef, 0, 1, 0}));
    ValueStream in;
    InitReadStream(&in, bytes, 4);
    // Reading needs the table to turn the index back into a pointer. The hooks and the table are
    // set after InitReadStream, and set again after the second one below.
    in.hooks = ImageStructureTypeHooks();
    in.structureTypes = table;
    TypeSpec back{};
    ReadTypeSpec(&in, &back, kValueStreamVersion);
    EXPECT_EQ(back.code, kTypeStructure);
    EXPECT_EQ(back.pointer, b);
    // Index 2 is one past the last type and would land on the null entry, so it has to be refused
    // by the count.
    bytes[2] = 2;
    InitReadStream(&in, bytes, 4);
    in.hooks = ImageStructureTypeHooks();
    in.structureTypes = table;
    // The inner handler deletes the exception object and throws an int in its place, since the
    // macro would catch the pointer without deleting what it points to.
    EXPECT_THROW(
        try { ReadTypeSpec(&in, &back, kValueStreamVersion); } catch (COleException* e) {
            e->Delete();
            throw 1;
        },
        int);
    // The types a and b have no release of their own in this test; releasing the table covers
    // them.
    ReleaseStructureTypeTable(table);
}

// ---- Indexed access ----------------------------------------------------------------------

class IndexedAccess : public RuntimeTest {};

// A put takes the indexes first and the value last. The nil variable becomes an associative array,
// key 1 in it gets a second one, and key k there receives 9.
TEST_F(IndexedAccess, TwoIndexesIntoAPlainVariableMakeNestedAssociativeArrays) {
    ScopedValue variable;
    ScopedValueFrame frame(3);
    frame.arg(0)->tag = kTagInt32;
    frame.arg(0)->v.i32 = 1;
    SetOwnedString(frame.arg(1), L"k");
    frame.arg(2)->tag = kTagInt32;
    frame.arg(2)->v.i32 = 9;
    ScopedValue ignored;
    AccessIndexedElement(kCallPut, frame.get(), ignored.get(), variable.get());
    ASSERT_EQ(variable.cell.type(), kTypeAssocArray);
    AssocElement* outer = AssocFindIntKey(&variable.cell.v.assoc, 1);
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->value.type(), kTypeAssocArray);
    AssocElement* inner = AssocFindWideTextKey(&outer->value.v.assoc, L"k");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->value.v.i32, 9);
    // Read back through the same two indexes; a missing key is row 107.
    frame.get()->count = 2;
    ScopedValue got;
    AccessIndexedElement(kCallGet, frame.get(), got.get(), variable.get());
    EXPECT_EQ(got.cell.v.i32, 9);
    // The cell owns its text, so the old key is freed before a new one is stored over it.
    ClearValue(frame.arg(1));
    SetOwnedString(frame.arg(1), L"missing");
    EXPECT_EQ(RaisedRow([&] { AccessIndexedElement(kCallGet, frame.get(), got.get(), variable.get()); }),
              kErrUndefinedIndex);
    ScopedValue number;
    // A variable that already holds a number is not turned into a collection, unlike the nil one
    // above.
    number.cell.tag = kTagInt32;
    EXPECT_EQ(RaisedRow([&] { AccessIndexedElement(kCallGet, frame.get(), got.get(), number.get()); }), kErrNotCollection);
}

TEST_F(IndexedAccess, ArraysNeedAnIndexPerDimension) {
    // The indexes run from 0 to 1 and from 1 to 3, so (1, 3) is the last of the six elements.
    DimensionPair pairs[2] = {{2, 0}, {3, 1}};
    TypeSpec* spec = NewArrayTypeSpec(2, pairs, nullptr);
    ScopedValue array;
    InitArrayValue(array.get(), spec);
    FreeRuntimeBlock(spec);
    ScopedValueFrame frame(3);
    frame.arg(0)->tag = kTagInt32;
    frame.arg(0)->v.i32 = 1;
    frame.arg(1)->tag = kTagInt32;
    frame.arg(1)->v.i32 = 3;
    SetOwnedString(frame.arg(2), L"v");
    ScopedValue r;
    AccessIndexedElement(kCallPut, frame.get(), r.get(), array.get());
    frame.get()->count = 2;
    AccessIndexedElement(kCallGet, frame.get(), r.get(), array.get());
    EXPECT_EQ(Text(r.get()), L"v");
    // One index for two dimensions is an error of the argument count and does not select a whole
    // row.
    frame.get()->count = 1;
    EXPECT_EQ(RaisedRow([&] { AccessIndexedElement(kCallGet, frame.get(), r.get(), array.get()); }), kErrArgumentCount);
    frame.get()->count = 2;
    // The second dimension ends at 3, that is, lower bound 1 plus 3 elements less 1, so 4 is just
    // outside.
    frame.arg(1)->v.i32 = 4;
    EXPECT_EQ(RaisedRow([&] { AccessIndexedElement(kCallGet, frame.get(), r.get(), array.get()); }), kErrUndefinedIndex);
}

// A frame may straddle two blocks of the value stack: its cells are not side by side there, and
// the indexes after a block's last cell were read from beyond the block (a wrong element, row
// 67 or 107). Every start position in a block, for an array and for a key path.
TEST_F(IndexedAccess, IndexesAreReadWhereverTheFrameStartsInABlock) {
    // The second index starts at 1, so element (1, 2) lies in cell 1 * 3 + (2 - 1) = 4.
    DimensionPair pairs[2] = {{2, 0}, {3, 1}};
    TypeSpec* spec = NewArrayTypeSpec(2, pairs, nullptr);
    ScopedValue array;
    InitArrayValue(array.get(), spec);
    FreeRuntimeBlock(spec);
    // Starts as nil and becomes an associative array at the first put; later rounds replace the
    // value under the same two keys.
    ScopedValue keyed;
    for (uint32_t padding = 0; padding <= kValueStackBlockCells; ++padding) {
        // Takes up cells ahead of the tested frame, which moves its start by one cell per round.
        // Both frames end with the round, so the next one begins from the same place.
        ScopedValueFrame pad(padding);
        ScopedValueFrame frame(3);
        frame.arg(0)->tag = kTagInt32;
        frame.arg(0)->v.i32 = 1;
        frame.arg(1)->tag = kTagInt32;
        frame.arg(1)->v.i32 = 2;
        frame.arg(2)->tag = kTagInt32;
        // A different value each round, so a get that returned an element left from an earlier
        // round would be noticed.
        frame.arg(2)->v.i32 = static_cast<int32_t>(padding);
        for (ValueCell* target : {array.get(), keyed.get()}) {
            // The get for the previous target left the count at 2, so it must be raised again or
            // the put would lose its value argument.
            frame.get()->count = 3;
            ScopedValue r;
            AccessIndexedElement(kCallPut, frame.get(), r.get(), target);
            frame.get()->count = 2;
            AccessIndexedElement(kCallGet, frame.get(), r.get(), target);
            EXPECT_EQ(r.cell.v.i32, static_cast<int32_t>(padding)) << "padding " << padding;
        }
    }
    // Element (1, 2) of the array, and key 1 then key 2 of the associative array.
    EXPECT_EQ(array.cell.v.array.cells[1 * 3 + 1].v.i32, static_cast<int32_t>(kValueStackBlockCells));
    // The last round used a padding of a full block, so that is the number left under the keys.
    AssocElement* outer = AssocFindIntKey(&keyed.cell.v.assoc, 1);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(AssocFindIntKey(&outer->value.v.assoc, 2)->value.v.i32, static_cast<int32_t>(kValueStackBlockCells));
}

}  // namespace
