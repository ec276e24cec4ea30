// The value stream against bytes written out by hand, and against hostile streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/decimal.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/value_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Hand-written little-endian records.
struct B {
    Bytes b;
    B& u8(uint8_t v) { b.push_back(v); return *this; }
    // Low byte first, so 0x1234 becomes 34 12. u32 builds on this with its low half first.
    B& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    B& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    B& text(const wchar_t* s) {  // count with the NUL, then the units
        // The terminating NUL counts as a unit: L"ab" is written as 3, 'a', 'b', 0.
        const size_t n = std::wcslen(s) + 1;
        u32(static_cast<uint32_t>(n));
        for (size_t i = 0; i < n; ++i) u16(s[i]);
        return *this;
    }
    B& raw(std::initializer_list<uint8_t> v) { b.insert(b.end(), v); return *this; }
};

// Puts the 16-byte header before a record: a 12-byte tag and the version as four bytes. Byte 12 is
// therefore the low byte of the version, which a later test changes.
Bytes Stream(const Bytes& record) {
    B h;
    h.raw({'T', 'v', 'm', 'D', 'a', 't', 'a', 'S', 'a', 'v', 'e', 0}).u32(1);
    h.b.insert(h.b.end(), record.begin(), record.end());
    return h.b;
}

// What an exception thrown by the stream says: the OLE status, the catalogue row of a script
// error, or -1 for the memory exception.
struct Failure {
    bool thrown = false;
    SCODE sc = 0;
    uint32_t row = 0;
    bool memory = false;
};

// Runs `f` and reports what it threw. A script error fills only `row`, an OLE error only `sc`, and
// a memory exception only sets its flag, so a test can tell the kinds apart by the fields left at
// zero. CException is caught last because it is the base of the OLE and memory exceptions and
// would otherwise take them.
template <typename F>
Failure Catch(F f) {
    Failure r;
    try {
        f();
    } catch (CTvmException* e) {
        r.thrown = true;
        r.row = e->m_record.innerCode;
        // The row is copied out first. A script error is disposed of through the runtime's pending
        // error, unlike the MFC exceptions below, which are deleted here.
        ClearPendingError();
    } catch (COleException* e) {
        r.thrown = true;
        r.sc = e->m_sc;
        e->Delete();
    } catch (CMemoryException* e) {
        r.thrown = true;
        r.memory = true;
        e->Delete();
    } catch (CException* e) {
        r.thrown = true;
        e->Delete();
    }
    return r;
}

// Measures with a null buffer, then writes into one of exactly that size. The 0xCD fill makes a
// byte that the writer skipped show up as a difference from the expected record.
Bytes Serialize(const ValueCell* cell) {
    const uint32_t size = SerializeValue(nullptr, cell, 0);
    Bytes out(size, 0xCD);
    EXPECT_EQ(SerializeValue(out.data(), cell, size), size);
    return out;
}

CountedText* Text(const wchar_t* s) { return CountedTextFromWide(s); }

// Clears the cell before it gets the new text, so a value it held before is released and not lost.
// The cell then owns the text.
void SetString(ValueCell* c, const wchar_t* s) {
    ClearValue(c);
    c->tag = kTagOwnedString;
    c->v.text = Text(s);
}

// One value and its bytes. `make` fills a fresh cell, and `record` leaves out the header, which
// Stream adds. `make` is a plain function pointer, so the lambdas given for it cannot capture
// anything.
struct Case {
    const char* name;
    void (*make)(ValueCell*);
    Bytes record;
};

// The order matters: another test picks the text key case by its index, 17, so new cases belong at
// the end.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back({"nil", [](ValueCell* c) { c->tag = kTagNil; }, B().u32(1).b});
    cases.push_back({"boolean", [](ValueCell* c) { c->tag = kTagBoolean; c->v.boolean = 1; }, B().u32(2).u8(1).b});
    cases.push_back({"int8", [](ValueCell* c) { c->tag = kTagInt8; c->v.i8 = -2; }, B().u32(3).u8(0xFE).b});
    cases.push_back({"int16", [](ValueCell* c) { c->tag = kTagInt16; c->v.i16 = 0x1234; }, B().u32(4).u16(0x1234).b});
    cases.push_back({"int32", [](ValueCell* c) { c->tag = kTagInt32; c->v.i32 = -5; }, B().u32(5).u32(0xFFFFFFFB).b});
    cases.push_back({"real4", [](ValueCell* c) { c->tag = kTagReal4; c->v.r4 = 1.5f; }, B().u32(6).u32(0x3FC00000).b});
    // The bits of 1.0 are 0x3FF0000000000000; the low half, all zero, goes first.
    cases.push_back({"real8", [](ValueCell* c) { c->tag = kTagReal8; c->v.r8 = 1.0; }, B().u32(7).u32(0).u32(0x3FF00000).b});
    // A 64-bit value with something in both halves, 0x00003039 below and 1 above, so that swapped
    // halves would be noticed.
    cases.push_back({"currency", [](ValueCell* c) { c->tag = kTagCurrency; c->v.currency = 0x100003039LL; },
                     B().u32(8).u32(0x3039).u32(1).b});
    cases.push_back({"decimal", [](ValueCell* c) {
                         // 123.45: exponent 1, digits 1, 23, 45
                         c->tag = kTagDecimalInline;
                         // Exponent, digit count, then digits in base 100. The first digit is
                         // worth 100 to the power of the exponent: 1 * 100 + 23 + 45 / 100 =
                         // 123.45.
                         const uint8_t bytes[] = {1, 3, 1, 23, 45};
                         std::memcpy(c->v.decimal.inlineBytes, bytes, 5);
                         // The pointer must lead to the cell's own inline bytes, since it is what
                         // readers of the value follow.
                         c->v.decimal.bytes = c->v.decimal.inlineBytes;
                     },
                     B().u32(9).raw({1, 3, 1, 23, 45}).b});
    cases.push_back({"date", [](ValueCell* c) { SetDateValue(c, 2024, 5, 6); }, B().u32(10).u16(2024).u8(5).u8(6).b});
    cases.push_back({"time", [](ValueCell* c) { SetTimeValue(c, 14, 6, 8, 50); }, B().u32(11).raw({14, 6, 8, 50}).b});
    cases.push_back({"datetime", [](ValueCell* c) { SetDateTimeValue(c, 2024, 5, 6, 14, 6, 8, 50); },
                     B().u32(12).u16(2024).raw({5, 6, 14, 6, 8, 50}).b});
    cases.push_back({"interval", [](ValueCell* c) {
                         c->tag = kTagInterval;
                         // The record runs opposite to the member order: the last member, 1, comes
                         // first as four bytes, then 2, 3, 4 and 5 as single bytes.
                         c->v.interval = IntervalPart{5, 4, 3, 2, 1};
                     },
                     B().u32(13).u32(1).raw({2, 3, 4, 5}).b});
    // An empty string still has its NUL, so its count is 1 and one zero unit follows.
    cases.push_back({"empty string", [](ValueCell* c) { SetString(c, L""); }, B().u32(14).u32(1).u16(0).b});
    cases.push_back({"a kana string", [](ValueCell* c) { SetString(c, L"あ"); }, B().u32(14).u32(2).u16(0x3042).u16(0).b});
    cases.push_back({"binary", [](ValueCell* c) {
                         const uint8_t bytes[] = {1, 2, 3};
                         SetBinaryValue(c, 3, bytes, 1);
                     },
                     B().u32(15).u32(3).raw({1, 2, 3}).b});
    cases.push_back({"array", [](ValueCell* c) {
                         // One dimension of two elements. The record gives the type 18, the number
                         // of dimensions, the number of element records, the pair 2 and 1, and
                         // then each element as a full record with its own type.
                         const DimensionPair pair{2, 1};
                         TypeSpec* spec = NewArrayTypeSpec(1, &pair, nullptr);
                         InitArrayValue(c, spec);
                         // The specification is freed before the cells are filled, so the array
                         // value must not depend on it afterwards.
                         FreeRuntimeBlock(spec);
                         c->v.array.cells[0].tag = kTagInt32;
                         c->v.array.cells[0].v.i32 = 7;
                         c->v.array.cells[1].tag = kTagInt32;
                         c->v.array.cells[1].v.i32 = 8;
                     },
                     B().u32(18).u32(1).u32(2).u32(2).u32(1).u32(5).u32(7).u32(5).u32(8).b});
    cases.push_back({"one text key", [](ValueCell* c) {
                         InitAssocArrayValue(c);
                         ScopedValue five;
                         five.cell.tag = kTagInt32;
                         five.cell.v.i32 = 5;
                         CountedText* key = Text(L"A");
                         AssocSetTextKey(&c->v.assoc, key, five.get());
                         // The test frees its key while the array lives on and is serialized
                         // later, so the array has to keep a key of its own.
                         FreeCountedText(key);
                     },
                     B().u32(19).u32(1).u32(257).u32(2).u16('A').u16(0).u32(5).u32(5).b});
    cases.push_back({"nested associative arrays", [](ValueCell* c) {
                         InitAssocArrayValue(c);
                         // An integer key is written as 256 and its value, here 0xFFFFFFFF for -1;
                         // a text key as 257 and a counted text. The inner array is finished
                         // before the second outer key goes in, so no cell pointer is used across
                         // an insertion into its own array.
                         ValueCell* inner = AssocFindOrInsertIntKey(&c->v.assoc, -1);
                         InitAssocArrayValue(inner);
                         CountedText* key = Text(L"x");
                         // The value of a new entry is left untouched, and the record shows it as
                         // nil, type 1.
                         AssocFindOrInsertTextKey(&inner->v.assoc, key);
                         FreeCountedText(key);
                         ValueCell* second = AssocFindOrInsertIntKey(&c->v.assoc, 2);
                         second->tag = kTagBoolean;
                         second->v.boolean = 0;
                     },
                     B().u32(19).u32(2)
                         .u32(256).u32(0xFFFFFFFF).u32(19).u32(1).u32(257).u32(2).u16('x').u16(0).u32(1)
                         .u32(256).u32(2).u32(2).u8(0)
                         .b});
    return cases;
}

TEST(ValueStream, WritesEachTypeByteForByteAndReadsItBack) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        ScopedValue value;
        c.make(value.get());
        // Catching inside the loop lets a throwing case be reported under its name while the
        // remaining cases still run.
        const Failure f = Catch([&] {
        const Bytes expected = Stream(c.record);
        EXPECT_EQ(SerializeValue(nullptr, value.get(), 0), expected.size());
        EXPECT_EQ(Serialize(value.get()), expected);

        ScopedValue back;
        EXPECT_EQ(DeserializeValue(back.get(), expected.data(), static_cast<uint32_t>(expected.size())), expected.size());
        // Compares the types and not the whole tags, because the storage may differ after reading:
        // the empty string is made as an owned text and comes back as a static one.
        EXPECT_EQ(back.cell.type(), value.cell.type());
        // Writing the value again compares its contents, including nested ones, without a
        // comparison function for each type.
        EXPECT_EQ(Serialize(back.get()), expected);
        });
        EXPECT_FALSE(f.thrown) << f.sc << " row " << f.row;
    }
}

TEST(ValueStream, TheOneKeyExampleIs44Bytes) {
    ScopedValue value;
    // 16 bytes of header, 4 for the type, 4 for the entry count, 4 for the key kind, 4 for the
    // key's count, 4 for its two units, and 8 for the integer with its type: 44.
    Cases()[17].make(value.get());
    EXPECT_EQ(SerializeValue(nullptr, value.get(), 0), 44u);
}

TEST(ValueStream, EmptyStringAndEmptyBinaryReadBackWithoutAllocation) {
    const Bytes s = Stream(B().u32(14).u32(1).u16(0).b);
    ScopedValue text;
    DeserializeValue(text.get(), s.data(), static_cast<uint32_t>(s.size()));
    EXPECT_EQ(text.cell.tag, uint32_t(kTagStaticString));
    // Compares pointers: the reader must hand out the one shared empty text, not an equal copy.
    EXPECT_EQ(text.cell.v.text, EmptyCountedText());
    const Bytes b = Stream(B().u32(15).u32(0).b);
    ScopedValue binary;
    DeserializeValue(binary.get(), b.data(), static_cast<uint32_t>(b.size()));
    EXPECT_EQ(binary.cell.tag, uint32_t(kTagBinary) | kFlagStatic);
    EXPECT_EQ(binary.cell.v.binary.bytes, nullptr);
}

TEST(ValueStream, OtherHeaderTagIsReadAndVersionTwoIsRow17) {
    Bytes s = Stream(B().u32(5).u32(9).b);
    s[0] = 'X';
    ScopedValue v;
    DeserializeValue(v.get(), s.data(), static_cast<uint32_t>(s.size()));
    EXPECT_EQ(v.cell.v.i32, 9);
    // Raises the version from 1 to 2. Unlike damaged bytes, an unknown version is a script error
    // with a catalogue row, so the check is on `row` and not on `sc`.
    s[12] = 2;
    ScopedValue w;
    EXPECT_EQ(Catch([&] { DeserializeValue(w.get(), s.data(), static_cast<uint32_t>(s.size())); }).row, 17u);
}

TEST(ValueStream, EveryCutIsTheFormatError) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const Bytes full = Stream(c.record);
        // Starts at 0, so the empty stream and cuts inside the header are covered as well as cuts
        // inside the record. The full length is left out because it reads correctly.
        for (size_t n = 0; n < full.size(); ++n) {
            // A copy of exactly n bytes, so that any read past the end touches no valid memory
            // the test owns.
            Bytes cut(full.begin(), full.begin() + n);
            // The count is compared after the inner scope has closed. A value that was half read
            // must by then have released what it had allocated, nested cells included.
            const int32_t live = RuntimeLiveBlockCount();
            {
                ScopedValue v;
                const Failure f = Catch([&] { DeserializeValue(v.get(), cut.data(), static_cast<uint32_t>(n)); });
                EXPECT_TRUE(f.thrown) << n;
                EXPECT_EQ(f.sc, kStreamFormatError) << n;
            }
            EXPECT_EQ(RuntimeLiveBlockCount(), live) << n;  // what was read is released with the cell
        }
    }
}

TEST(ValueStream, WritingPastTheBufferIsTheMemoryError) {
    ScopedValue v;
    SetString(v.get(), L"abc");
    // The text needs 16 + 4 + 4 + 8 = 32 bytes. 20 are enough for the header and the type but for
    // nothing of the string itself.
    Bytes small(20);
    EXPECT_TRUE(Catch([&] { SerializeValue(small.data(), v.get(), 20); }).memory);
}

// A damaged record and the status that reading it must give; the TypeSpec test uses it too, there
// without the stream header.
struct Hostile {
    const char* name;
    Bytes record;
    SCODE sc;
};

TEST(ValueStream, HostileCountsAreTheFormatErrorWithoutHugeAllocations) {
    // Many counts are chosen to look small once multiplied in 32 bits: 0x80000001 units of 2 bytes
    // wrap to 2, 0x20000000 pairs of 8 bytes wrap to 0, and so does 0x10000 * 0x10000. A bound
    // checked after such a product would let them through. Void, expression and reference are
    // known types that have no record, hence E_INVALIDARG, while the unknown tag 30 is a format
    // error. The exponent byte 0xBF is -65 when read as signed.
    const Hostile cases[] = {
        {"string count wraps", B().u32(14).u32(0x80000001).u16('a').u16(0).b, kStreamFormatError},
        {"string count 0", B().u32(14).u32(0).u16(0).b, kStreamFormatError},
        {"binary longer than the stream", B().u32(15).u32(0xFFFFFFF0).raw({1}).b, kStreamFormatError},
        {"array with 65536 dimensions", B().u32(18).u32(65536).u32(0).b, kStreamFormatError},
        {"array dimensions past the end", B().u32(18).u32(0x20000000).u32(0).u32(1).u32(0).b, kStreamFormatError},
        {"array product wraps", B().u32(18).u32(2).u32(0).u32(0x10000).u32(0).u32(0x10000).u32(0).b,
         kStreamFormatError},
        {"array more records than elements", B().u32(18).u32(1).u32(3).u32(2).u32(0).u32(1).u32(1).u32(1).b,
         kStreamFormatError},
        {"associative array entry count", B().u32(19).u32(0x7FFFFFFF).u32(256).u32(1).u32(1).b, kStreamFormatError},
        {"text key count wraps", B().u32(19).u32(1).u32(257).u32(0x80000001).u16('k').u32(1).b, kStreamFormatError},
        {"decimal of 21 digits", B().u32(9).u8(0).u8(21).raw({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}).b,
         kStreamFormatError},
        {"decimal longer than 24 bytes", B().u32(9).u8(0).u8(0x7F).b, kStreamFormatError},
        {"decimal digit 100", B().u32(9).u8(0).u8(1).u8(100).b, kStreamFormatError},
        {"decimal exponent 63", B().u32(9).u8(63).u8(1).u8(1).b, kStreamFormatError},
        {"decimal exponent -65", B().u32(9).u8(0xBF).u8(1).u8(1).b, kStreamFormatError},
        // 0.0005 with two leading zero digits: 0.5 less it gave 9999.5005 and 1 by it divided by 0.
        {"decimal with a leading zero digit", B().u32(9).u8(0).u8(3).raw({0, 0, 5}).b, kStreamFormatError},
        {"decimal of one zero digit", B().u32(9).u8(0).u8(1).u8(0).b, kStreamFormatError},
        {"tag 30", B().u32(30).b, kStreamFormatError},
        {"void", B().u32(0).b, E_INVALIDARG},
        {"expression", B().u32(21).b, E_INVALIDARG},
        {"reference", B().u32(22).b, E_INVALIDARG},
    };
    for (const Hostile& h : cases) {
        SCOPED_TRACE(h.name);
        const Bytes s = Stream(h.record);
        const int32_t live = RuntimeLiveBlockCount();
        {
            ScopedValue v;
            const Failure f = Catch([&] { DeserializeValue(v.get(), s.data(), static_cast<uint32_t>(s.size())); });
            EXPECT_TRUE(f.thrown);
            EXPECT_EQ(f.sc, h.sc);
        }
        // Even a refused record must leave no block behind once its cell is gone.
        EXPECT_EQ(RuntimeLiveBlockCount(), live);
    }
}

TEST(ValueStream, AShapeWithMoreCellsThanMemoryHoldsIsTheFormatError) {
    // 20000 x 10000 cells would take 4.8 GB. The stream claims a limit far beyond its bytes so
    // that the bound on the bytes left does not decide; nothing past the shape is read.
    const Bytes s = Stream(B().u32(18).u32(2).u32(0).u32(20000).u32(0).u32(10000).u32(0).b);
    ScopedValue v;
    const Failure f = Catch([&] { DeserializeValue(v.get(), s.data(), 0xF0000000u); });
    EXPECT_TRUE(f.thrown);
    EXPECT_EQ(f.sc, kStreamFormatError);
    // No catalogue row either: the failure must come out as the stream's own status, not as a
    // script error.
    EXPECT_EQ(f.row, 0u);
}

TEST(ValueStream, NestingDeeperThanTheLimitIsTheFormatError) {
    // Each level is an array of one element, 20 bytes, and the innermost element is nil.
    auto nested = [](uint32_t depth) {
        B b;
        for (uint32_t i = 0; i < depth; ++i) b.u32(18).u32(1).u32(1).u32(1).u32(0);
        b.u32(1);
        return Stream(b.b);
    };
    const Bytes ok = nested(kMaxStreamNesting);
    ScopedValue v;
    DeserializeValue(v.get(), ok.data(), static_cast<uint32_t>(ok.size()));
    // The deepest nesting allowed must survive both directions, so the writer has to accept what
    // the reader accepts.
    EXPECT_EQ(Serialize(v.get()), ok);
    // About 2 MB of complete, well-formed records: nothing but the depth gives a reason to refuse
    // them.
    const Bytes deep = nested(100000);
    ScopedValue w;
    EXPECT_EQ(Catch([&] { DeserializeValue(w.get(), deep.data(), static_cast<uint32_t>(deep.size())); }).sc,
              kStreamFormatError);
}

TEST(ValueStream, TextsAlwaysEndInTheirNul) {
    const Bytes s = Stream(B().u32(14).u32(3).u16('a').u16('b').u16('c').b);
    ScopedValue v;
    DeserializeValue(v.get(), s.data(), static_cast<uint32_t>(s.size()));
    // The count stays 3 although the stream had no NUL: the last unit, 'c', is replaced by the
    // terminator, which leaves "ab".
    ASSERT_EQ(v.cell.v.text->count, 3u);
    EXPECT_STREQ(v.cell.v.text->units, L"ab");
    const Bytes inPlace = B().u32(2).u16('a').u16('b').b;
    ValueStream stream;
    InitReadStream(&stream, inPlace.data(), static_cast<uint32_t>(inPlace.size()));
    // Reading in place returns a pointer into the stream's own bytes, where no terminator can be
    // put in, so a text that lacks its NUL is refused instead.
    EXPECT_EQ(Catch([&] { ReadCountedTextInPlace(&stream); }).sc, kStreamFormatError);
    const Bytes good = B().text(L"ab").b;
    InitReadStream(&stream, good.data(), static_cast<uint32_t>(good.size()));
    EXPECT_STREQ(ReadCountedTextInPlace(&stream)->units, L"ab");
    // 4 bytes of count and 3 units of 2 bytes each: the position ends at 10, just behind the text.
    EXPECT_EQ(stream.position, good.size());
}

TEST(ValueStream, DuplicateKeysKeepTheLaterValue) {
    const Bytes s = Stream(B().u32(19).u32(2).u32(256).u32(1).u32(5).u32(1).u32(256).u32(1).u32(5).u32(2).b);
    ScopedValue v;
    DeserializeValue(v.get(), s.data(), static_cast<uint32_t>(s.size()));
    // The stream announces two entries, both with the key 1. The second overwrites the first, so
    // the array's own count is 1.
    ASSERT_EQ(v.cell.v.assoc.count, 1u);
    EXPECT_EQ(AssocFindIntKey(&v.cell.v.assoc, 1)->value.v.i32, 2);
}

TEST(ValueStream, StructuresAndTypesWithoutRecordRefuseToBeWritten) {
    ScopedValue v;
    // Only the tag is set, so the refusal must come from the type alone. It must already come
    // while measuring, before a caller allocates a buffer.
    v.cell.tag = kTagReference;
    EXPECT_EQ(Catch([&] { SerializeValue(nullptr, v.get(), 0); }).sc, E_INVALIDARG);
    v.cell.tag = kTagVoid;
    EXPECT_EQ(Catch([&] { SerializeValue(nullptr, v.get(), 0); }).sc, E_INVALIDARG);
}

TEST(ValueStream, TypeSpecRecords) {
    // decimal(10, 2); string with a fixed length; array (2 of 1, 3 of 0) of integer(4)
    const Bytes dec = B().raw({9, 7, 10, 2}).b;
    // The last of the four leading bytes is 1 here and a 32-bit parameter follows, which makes the
    // record 8 bytes long.
    const Bytes str = B().raw({14, 0, 0, 1}).u32(40).b;
    // The length field counts the whole record: 12 bytes up to and including the dimension count,
    // two pairs of 8, and 4 for the element type, 32 in all.
    const Bytes arr = B().raw({18, 0, 1, 0}).u32(12 + 16 + 4).u32(2).u32(2).u32(1).u32(3).u32(0).raw({5, 0, 0, 0}).b;
    {
        ValueStream s;
        InitReadStream(&s, dec.data(), static_cast<uint32_t>(dec.size()));
        TypeSpec spec;
        // The last argument is the stream's version; the end of this test passes 2 and is refused.
        ReadTypeSpec(&s, &spec, 1);
        EXPECT_EQ(spec.code, kTypeDecimal);
        EXPECT_EQ(spec.aux, 7);
        EXPECT_EQ(spec.precision, 10);
        EXPECT_EQ(spec.scale, 2);
    }
    {
        ValueStream s;
        InitReadStream(&s, str.data(), static_cast<uint32_t>(str.size()));
        TypeSpec spec;
        ReadTypeSpec(&s, &spec, 1);
        EXPECT_EQ(spec.param32, 40u);
        EXPECT_EQ(s.position, 8u);
    }
    {
        ValueStream s;
        InitReadStream(&s, arr.data(), static_cast<uint32_t>(arr.size()));
        // Gives the size in memory, so that the caller can supply the buffer before reading. It
        // must leave the position where it was, because ReadTypeSpec below starts from the same
        // stream.
        const int32_t size = ArrayTypeSpecSize(&s, 1);
        EXPECT_EQ(size, (2 + 1) * 8 + 8);
        std::vector<uint8_t> memory(size);
        // The specification, its dimension pairs and the element's specification share this one
        // buffer, so nothing inside it is freed on its own and it must outlive every use of
        // `spec`.
        auto* spec = reinterpret_cast<TypeSpec*>(memory.data());
        ReadTypeSpec(&s, spec, 1);
        EXPECT_EQ(spec->dimensionCount, 2);
        EXPECT_EQ(ArraySpecPairs(spec)[1].count, 3u);
        ASSERT_NE(spec->pointer, nullptr);
        EXPECT_EQ(ArrayElementSpec(spec)->code, kTypeInt32);
        EXPECT_EQ(s.position, arr.size());
    }
    {
        // The function-name type: the four bytes alone.
        const Bytes name = B().raw({30, 0, 0, 0}).b;
        ValueStream s;
        InitReadStream(&s, name.data(), static_cast<uint32_t>(name.size()));
        TypeSpec spec;
        ReadTypeSpec(&s, &spec, 1);
        EXPECT_EQ(spec.code, kTypeFunctionName);
        EXPECT_EQ(s.position, 4u);
    }
    // The length field must match exactly: one dimension takes 12 + 8 = 20 bytes, so 21 is
    // refused. An array may not have an array form as its element type, even when both lengths are
    // right. The cut record announces a 32-bit parameter and has only two bytes of it.
    const Hostile bad[] = {
        {"element TypeSpec that is an array form",
         B().raw({18, 0, 1, 0}).u32(12 + 8 + 12 + 8).u32(1).u32(1).u32(0).raw({18, 0, 0, 0}).u32(20).u32(1).u32(1).u32(0).b,
         kStreamFormatError},
        {"length field off by one", B().raw({18, 0, 0, 0}).u32(21).u32(1).u32(1).u32(0).b, kStreamFormatError},
        {"type 1", B().raw({1, 0, 0, 0}).b, kStreamFormatError},
        {"type 22", B().raw({22, 0, 0, 0}).b, kStreamFormatError},
        {"type 29", B().raw({29, 0, 0, 0}).b, kStreamFormatError},
        {"type 31", B().raw({31, 0, 0, 0}).b, kStreamFormatError},
        {"cut", B().raw({14, 0, 0, 1}).u16(0).b, kStreamFormatError},
    };
    for (const Hostile& h : bad) {
        SCOPED_TRACE(h.name);
        ValueStream s;
        InitReadStream(&s, h.record.data(), static_cast<uint32_t>(h.record.size()));
        // More room than a single TypeSpec, because array forms place their pairs behind it and
        // may have written some before the record is refused.
        std::vector<uint8_t> memory(64);
        EXPECT_EQ(Catch([&] { ReadTypeSpec(&s, reinterpret_cast<TypeSpec*>(memory.data()), 1); }).sc, h.sc);
    }
    ValueStream s;
    InitReadStream(&s, dec.data(), static_cast<uint32_t>(dec.size()));
    TypeSpec spec;
    // These bytes read correctly as version 1 above, so the version is the only cause of the
    // error.
    EXPECT_EQ(Catch([&] { ReadTypeSpec(&s, &spec, 2); }).row, 17u);
}

}  // namespace
