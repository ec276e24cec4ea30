// Counted texts, text and byte holders, byte buffers.
#include <cstring>
#include <string>

#include "runtime_test_support.h"

namespace {

class Texts : public RuntimeTest {};

// The count includes the closing NUL, so the text itself is one unit shorter; an empty text has
// count 1.
std::wstring Units(const CountedText* t) { return std::wstring(t->units, t->count - 1); }

}  // namespace

TEST_F(Texts, ABlockCarriesItsCountWithTheNul) {
    CountedText* text = CountedTextFromWide(L"abc");
    EXPECT_EQ(text->count, 4u);
    EXPECT_EQ(text->units[3], L'\0');
    CountedText* copy = DuplicateCountedText(text);
    EXPECT_NE(copy, text);
    EXPECT_EQ(Units(copy), L"abc");
    BSTR bstr = SysAllocString(L"bstr");
    CountedText* fromBstr = CountedTextFromBstr(bstr);
    EXPECT_EQ(fromBstr->count, 5u);
    SysFreeString(bstr);
    // The length passed in covers the NUL too: two letters need 3.
    CountedText* made = NewCountedText(L"xy", 3);
    EXPECT_EQ(Units(made), L"xy");
    for (CountedText* t : {text, copy, fromBstr, made}) FreeCountedText(t);
    EXPECT_EQ(EmptyCountedText()->count, 1u);
    // Each armed failure is used up by one allocation. The Try form answers with null, the plain
    // one throws; the final 0 disarms the hook for the checks that follow.
    FailNextRuntimeAllocations(1);
    EXPECT_EQ(TryAllocCountedText(10), nullptr);
    FailNextRuntimeAllocations(1);
    EXPECT_THROW(AllocCountedText(10), CMemoryException*);
    FailNextRuntimeAllocations(0);
}

TEST_F(Texts, EmptyHoldersShareTheEmptyTextAndFreeNothing) {
    // The cast gives both elements the same type; a bare nullptr beside a string literal would
    // leave the list's element type undeducible.
    for (const wchar_t* wide : {static_cast<const wchar_t*>(nullptr), L""}) {
        TextHolder holder;
        InitTextHolder(&holder, wide);
        EXPECT_EQ(holder.state, kHolderShared);
        EXPECT_EQ(holder.text, EmptyCountedText());
        ReleaseTextHolder(&holder);
        EXPECT_EQ(holder.text, EmptyCountedText());
    }
}

TEST_F(Texts, AppendingCopiesOnlyWhenItMust) {
    StaticCountedText<6> shared(L"fixed");
    // Five letters and the NUL make 6.
    TextHolder holder = {kHolderShared, shared.get()};
    AppendCountedText(&holder, EmptyCountedText());
    EXPECT_EQ(holder.text, shared.get()) << "no copy for the empty text";
    EXPECT_EQ(holder.state, kHolderShared);
    // The first real append must move the holder to a block of its own, because the shared text
    // may have other users and has to keep reading "fixed".
    AppendWideText(&holder, L"+more");
    EXPECT_EQ(holder.state, kHolderOwned);
    EXPECT_EQ(Units(holder.text), L"fixed+more");
    EXPECT_STREQ(shared.get()->units, L"fixed");
    AppendWideChars(&holder, L"1234", 2);
    EXPECT_EQ(Units(holder.text), L"fixed+more12");
    // Appending a holder to itself reads the old units, not freed ones.
    AppendCountedText(&holder, holder.text);
    EXPECT_EQ(Units(holder.text), L"fixed+more12fixed+more12");
    ReserveTextHolder(&holder, 100);
    EXPECT_EQ(Units(holder.text), L"fixed+more12fixed+more12");
    ReleaseTextHolder(&holder);
}

TEST_F(Texts, HoldersAndValuesHandTextsOverByState) {
    TextHolder holder;
    InitTextHolder(&holder, L"owned");
    ValueCell cell = {};
    // The text changes hands without a copy. The holder still points at it but is now only a
    // borrower, so just one side frees it.
    MoveTextHolderToValue(&cell, &holder);
    EXPECT_EQ(cell.tag, kTagOwnedString);
    EXPECT_EQ(holder.state, kHolderBorrowed);
    ReleaseTextHolder(&holder);  // frees nothing: the cell owns the text now
    EXPECT_STREQ(cell.v.text->units, L"owned");
    // Starts on the shared empty text, so taking over the cell's text has nothing to free.
    TextHolder back = {kHolderShared, const_cast<CountedText*>(EmptyCountedText())};
    MoveValueTextToHolder(&cell, &back);
    EXPECT_EQ(back.state, kHolderOwned);
    EXPECT_FALSE(cell.tag & kFlagOwned);
    // An owned text cannot serve both sides, as each will free its own, so the cell gets a
    // duplicate. A shared text needs no copy: further down, the cell takes the same pointer with
    // the static tag.
    ValueFromTextHolder(&cell, &back);  // not shared: duplicated
    EXPECT_EQ(cell.tag, kTagOwnedString);
    EXPECT_NE(cell.v.text, back.text);
    ClearValue(&cell);
    ReleaseTextHolder(&back);
    StaticCountedText<4> fixed(L"fix");
    TextHolder sharedHolder = {kHolderShared, fixed.get()};
    ValueFromTextHolder(&cell, &sharedHolder);
    EXPECT_EQ(cell.tag, kTagStaticString);
    EXPECT_EQ(cell.v.text, fixed.get());
    ValueCell owned = {};
    SetOwnedString(&owned, L"value text");
    TextHolder copy;
    InitTextHolder(&copy, nullptr);
    GetValueText(&owned, &copy);
    EXPECT_EQ(copy.state, kHolderOwned);
    EXPECT_NE(copy.text, owned.v.text);
    ReleaseTextHolder(&copy);
    ClearValue(&owned);
}

TEST_F(Texts, NarrowBytesOfATextAreItsCodePage932Form) {
    // あいう: 2 bytes each in code page 932.
    CountedText* text = CountedTextFromWide(L"\u3042\u3044\u3046a");
    ByteHolder narrow = {kHolderShared, 0, nullptr};
    // Three characters of two bytes and one of a single byte make 7, without a NUL. The wide form
    // below is 4 units of 2 bytes, 8.
    ByteHolderFromText(&narrow, text, true);
    EXPECT_EQ(narrow.length, 7u);
    EXPECT_EQ(narrow.state, kHolderOwned);
    // The literal is split before the a because a hex escape takes in every hex digit that
    // follows, and a is one.
    EXPECT_EQ(std::memcmp(narrow.bytes, "\x82\xA0\x82\xA2\x82\xA4" "a", 7), 0);
    ByteHolder wide = {kHolderShared, 0, nullptr};
    ByteHolderFromText(&wide, text, false);
    EXPECT_EQ(wide.length, 8u);
    ReleaseByteHolder(&narrow);
    ReleaseByteHolder(&wide);
    // And back: code page 932 bytes converted in place.
    TextHolder holder = {kHolderOwned, AllocCountedText(7)};
    WideTextFromCp932InPlace(&holder, "\x82\xA0\x82\xA2\x82\xA4" "a");
    // After this conversion the count covers just the four characters, with no NUL, so the text is
    // compared by its full count and not through Units, which would drop the last one.
    EXPECT_EQ(holder.text->count, 4u);
    EXPECT_EQ(std::wstring(holder.text->units, 4), L"\u3042\u3044\u3046a");
    ReleaseTextHolder(&holder);
    FreeCountedText(text);
}

TEST_F(Texts, BytesOfValues) {
    ScopedByteHolder bytes;
    ValueCell empty = {};
    SetBinaryValue(&empty, 0, nullptr, 1);
    GetValueBytes(&empty, bytes.get());
    EXPECT_EQ(bytes.get()->length, 0u);
    ClearValue(&empty);
    static const uint8_t kStatic[] = {1, 2, 3};
    ValueCell shared = {};
    // Static bytes outlive the value, so the holder may point straight at them. Without the static
    // flag, as in the next value, it has to take a copy.
    SetBinaryValue(&shared, 3, kStatic, kFlagStatic);
    EXPECT_EQ(shared.tag, 0x4080000Fu);
    GetValueBytes(&shared, bytes.get());
    EXPECT_EQ(bytes.get()->state, kHolderShared);
    EXPECT_EQ(bytes.get()->bytes, kStatic);
    ValueCell temporary = {};
    SetBinaryValue(&temporary, 3, kStatic, 0);
    GetValueBytes(&temporary, bytes.get());
    EXPECT_EQ(bytes.get()->state, kHolderOwned);
    EXPECT_NE(bytes.get()->bytes, kStatic);
    GetValueBytes(&g_nilCell, bytes.get());
    EXPECT_EQ(bytes.get()->length, 0u);
    ValueCell number = {kTagInt32, {nullptr}, {}};
    EXPECT_EQ(RaisedRow([&] { GetValueBytes(&number, bytes.get()); }), 94);
    ValueCell text = {};
    SetOwnedString(&text, L"ab");
    ByteHolder borrowed;
    // Borrowing skips the copy: the holder points into the value's own text, two units or 4 bytes,
    // and is valid only until the value is cleared.
    GetValueBytesBorrowed(&text, &borrowed, false);
    EXPECT_EQ(borrowed.state, kHolderBorrowed);
    EXPECT_EQ(borrowed.length, 4u);
    EXPECT_EQ(borrowed.bytes, reinterpret_cast<uint8_t*>(text.v.text->units));
    ClearValue(&text);
    ByteHolder copy;
    ByteHolder src = {kHolderShared, 3, const_cast<uint8_t*>(kStatic)};
    CopyByteHolder(&copy, &src);
    EXPECT_EQ(copy.bytes, kStatic);
    // A borrowed source may lose its bytes at any time, so copying it must allocate, whereas the
    // shared source above just passed its pointer on.
    src.state = kHolderBorrowed;
    CopyByteHolder(&copy, &src);
    EXPECT_EQ(copy.state, kHolderOwned);
    // Growing keeps the first three bytes; the test asks nothing of the two new ones.
    ResizeByteHolder(&copy, 5);
    EXPECT_EQ(copy.length, 5u);
    EXPECT_EQ(std::memcmp(copy.bytes, kStatic, 3), 0);
    // The block returned belongs to the caller, separate from the holder, and is freed on its own.
    uint8_t* out = CopyBytesOut(&copy);
    FreeRuntimeBlock(out);
    ClearByteHolder(&copy);
    EXPECT_EQ(copy.state, kHolderShared);
}

TEST_F(Texts, AByteBufferThatCannotGrowStaysAsItWas) {
    ByteBuffer pair = {0, nullptr};
    ResizeByteBuffer(&pair, 8);
    std::memcpy(pair.bytes, "12345678", 8);
    uint8_t* before = pair.bytes;
    // Makes the growth fail. Length, pointer and contents must all stay as they were, so that the
    // caller can go on using the old buffer and still free it.
    FailNextRuntimeAllocations(1);
    EXPECT_THROW(ReallocByteBuffer(&pair, 1u << 20), CMemoryException*);
    FailNextRuntimeAllocations(0);
    EXPECT_EQ(pair.length, 8u);
    EXPECT_EQ(pair.bytes, before);
    EXPECT_EQ(std::memcmp(pair.bytes, "12345678", 8), 0);
    // With the failure disarmed, the same buffer can grow again.
    ReallocByteBuffer(&pair, 16);
    EXPECT_EQ(pair.length, 16u);
    FreeByteBuffer(&pair);
    EXPECT_EQ(pair.bytes, nullptr);
    EXPECT_EQ(pair.length, 0u);
}
