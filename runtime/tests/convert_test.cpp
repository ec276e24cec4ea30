// The conversion tables: tests, numbers, texts and dates under the unit options.
#include <gtest/gtest.h>

#include <string>

#include "runtime/convert.h"
#include "runtime/error.h"

namespace {

// Runs f and returns the row of the error it raised, or 0 if it raised none. The pending error is
// cleared so that it does not carry over into the next check.
template <typename F>
uint32_t RowOf(F f) {
    try {
        f();
    } catch (CTvmException* e) {
        const uint32_t row = e->m_record.innerCode;
        ClearPendingError();
        return row;
    }
    return 0;
}

// Sets the date units for one scope. The member initializer saves the old word before the
// constructor body changes it, and the destructor puts it back. It needs a named variable, since a
// temporary would restore the units at the end of its own statement.
struct Units {
    uint32_t saved = RuntimeCompanionWord();
    explicit Units(uint8_t date, uint8_t time = 0, uint8_t datetime = 0) { SetDateUnits({date, time, datetime}); }
    ~Units() { SetRuntimeCompanionWord(saved); }
};

ValueCell Real(double x) {
    ValueCell c{};
    c.tag = kTagReal8;
    c.v.r8 = x;
    return c;
}

// The returned string is a copy, made before the holder releases its text.
std::wstring TextOf(const ValueCell* c) {
    ScopedTextHolder h;
    ValueToText(c, h.get());
    return h.get()->text->units;
}

TEST(Conversion, DatesAsNumbersFollowTheDateUnit) {
    ScopedValue date;
    SetDateValue(date.get(), 2000, 1, 1);
    {
        Units units(4);
        EXPECT_EQ(ValueToInt32(date.get()), 693596 + 36526);  // the calendar day number
        // NormalizeOperand changes the value in place, so it works on a copy and the date stays
        // usable for the later blocks.
        ScopedValue n;
        CopyValue(n.get(), date.get());
        NormalizeOperand(n.get());
        EXPECT_EQ(n.cell.tag, uint32_t(kTagInt32));
    }
    {
        Units units(8);  // hundredths since 1899-12-30
        // 36526 days of 8640000 hundredths are 315584640000, far beyond int32_t. The integer
        // conversion raises an error, while normalizing picks a real instead.
        EXPECT_EQ(RowOf([&] { ValueToInt32(date.get()); }), 49u);
        EXPECT_DOUBLE_EQ(ValueToReal(date.get()), 315584640000.0);
        ScopedValue n;
        CopyValue(n.get(), date.get());
        NormalizeOperand(n.get());
        EXPECT_EQ(n.cell.tag, uint32_t(kTagReal8));
    }
    {
        Units units(12);  // days since 1899-12-30
        EXPECT_EQ(ValueToInt32(date.get()), 36526);
        // The fraction does not reach the date: 36526.4 is still day 36526, 2000/01/01.
        const ValueCell days = Real(36526.4);
        const DatePart* back = ValueToDate(&days);
        EXPECT_EQ(back->year, 2000);
        EXPECT_EQ(back->month, 1);
        EXPECT_EQ(back->day, 1);
        // 693596 - 700000 is negative, which lies before the calendar's first day.
        const ValueCell negative = Real(-700000.0);
        EXPECT_EQ(RowOf([&] { ValueToDate(&negative); }), 208u);
    }
}

TEST(Conversion, RoundingHalvesAwayFromZero) {
    const ValueCell up = Real(2.5), down = Real(-2.5), big = Real(2147483647.5);
    EXPECT_EQ(ValueToInt32(&up), 3);
    EXPECT_EQ(ValueToInt32(&down), -3);
    // Rounding would give 2147483648, one more than int32_t holds.
    EXPECT_EQ(RowOf([&] { ValueToInt32(&big); }), 49u);
    // The limit applies to the rounded value: the argument is below INT32_MIN, but rounds to
    // exactly that.
    EXPECT_EQ(RealToInt32Rounded(-2147483648.4), INT32_MIN);
    // Currency is an integer scaled by 10000, so 25000 is 2.5. Too large and too small raise
    // different rows, 49 and 50.
    EXPECT_EQ(CurrencyToInt32Rounded(25000), 3);
    EXPECT_EQ(CurrencyToInt32Rounded(-25000), -3);
    EXPECT_EQ(RowOf([] { CurrencyToInt32Rounded(INT64_MAX); }), 49u);
    EXPECT_EQ(RowOf([] { CurrencyToInt32Rounded(INT64_MIN); }), 50u);
}

TEST(Conversion, TruthAndNonEmptyOfDates) {
    ScopedValue date;
    date.cell.tag = kTagDate;
    // With the day missing the date is not true, yet it is not empty either, because month and
    // year are set.
    date.cell.v.date = DatePart{0, 5, 2024};
    EXPECT_FALSE(IsTrue(date.get()));
    EXPECT_TRUE(IsNonEmpty(date.get()));
    date.cell.v.date.day = 6;
    EXPECT_TRUE(IsTrue(date.get()));
}

TEST(Conversion, StringsAsNumbers) {
    ScopedValue s;
    // The static tag marks the text as not owned, so the texts below can be swapped in without
    // freeing the one before.
    s.cell.tag = kTagStaticString;
    s.cell.v.text = const_cast<CountedText*>(EmptyCountedText());
    ScopedValue n;
    CopyValue(n.get(), s.get());
    NormalizeOperand(n.get());
    EXPECT_EQ(n.cell.tag, uint32_t(kTagInt32));
    EXPECT_EQ(n.cell.v.i32, 0);

    static const StaticCountedText k12(L"12abc");
    static const StaticCountedText kBig(L"1E309");
    static const StaticCountedText kReal(L"2.5");
    // The leading digits are used and the rest is ignored.
    s.cell.v.text = const_cast<CountedText*>(k12.get());
    EXPECT_EQ(ValueToInt32(s.get()), 12);
    // A double ends near 1.8E308, so this text overflows.
    s.cell.v.text = const_cast<CountedText*>(kBig.get());
    EXPECT_EQ(RowOf([&] { ValueToReal(s.get()); }), 52u);
    s.cell.v.text = const_cast<CountedText*>(kReal.get());
    EXPECT_EQ(ValueToInt32(s.get()), 3);
    ScopedValue r;
    CopyValue(r.get(), s.get());
    NormalizeOperand(r.get());
    EXPECT_EQ(r.cell.tag, uint32_t(kTagReal8));
}

TEST(Conversion, Texts) {
    ValueCell b{};
    b.tag = kTagBoolean;
    b.v.boolean = 1;
    EXPECT_EQ(TextOf(&b), L"TRUE");
    ValueCell i{};
    i.tag = kTagInt32;
    i.v.i32 = -5;
    EXPECT_EQ(TextOf(&i), L"-5");
    ValueCell d{};
    d.tag = kTagDate;
    d.v.date = DatePart{6, 5, 0};
    EXPECT_EQ(TextOf(&d), L"/05/06");
    d.v.date.year = 2024;
    EXPECT_EQ(TextOf(&d), L"2024/05/06");
    const ValueCell r = Real(0.01234);
    EXPECT_EQ(TextOf(&r), L"0.01234");
}

TEST(Conversion, DatesFromOtherDateTypes) {
    ScopedValue t;
    SetTimeValue(t.get(), 2, 2, 2, 0);
    // A time has no date to give and is an error; a datetime gives its date half.
    EXPECT_EQ(RowOf([&] { ValueToDate(t.get()); }), 94u);
    ScopedValue dt;
    SetDateTimeValue(dt.get(), 2024, 5, 6, 2, 2, 2, 0);
    const DatePart* d = ValueToDate(dt.get());
    EXPECT_EQ(d->year, 2024);
    EXPECT_EQ(d->day, 6);
}

TEST(Conversion, KeysInPlace) {
    // A real key is rounded to an integer, so 2.5 and 3 lead to the same key. A date key becomes
    // its text.
    ValueCell k = Real(2.5);
    NormalizeKeyInPlace(&k);
    EXPECT_EQ(k.tag, uint32_t(kTagInt32));
    EXPECT_EQ(k.v.i32, 3);
    ScopedValue date;
    SetDateValue(date.get(), 2024, 5, 6);
    NormalizeKeyInPlace(date.get());
    ASSERT_EQ(date.cell.type(), kTypeString);
    EXPECT_STREQ(date.cell.v.text->units, L"2024/05/06");
}

}  // namespace
