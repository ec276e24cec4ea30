// Currency, decimal and interval values in cells: the conversion-table entries, the
// to-currency, to-decimal and to-interval tables, decimal storage and the date-like reading.
#include <gtest/gtest.h>

#include <string>

#include "runtime/calendar.h"
#include "runtime/convert.h"
#include "runtime/exact_values.h"
#include "runtime/interval.h"
#include "runtime_test_support.h"

namespace {

// SetUp only saves the companion word. Tests whose result depends on the interval unit call
// SetIntervalUnit themselves, some more than once.
class ExactValues : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        saved_ = RuntimeCompanionWord();
    }
    void TearDown() override {
        SetRuntimeCompanionWord(saved_);
        RuntimeTest::TearDown();
    }
    // Only the top byte is replaced, and the other 24 bits keep their settings. In these tests
    // unit 4 counts days, 3 hours and 0 hundredths of a second.
    static void SetIntervalUnit(uint8_t unit) {
        SetRuntimeCompanionWord((RuntimeCompanionWord() & 0x00FFFFFF) | uint32_t(unit) << 24);
    }

private:
    uint32_t saved_ = 0;
};

// Currency, numbers and intervals own no memory, so these builders return plain cells that need no
// release. Strings and decimals use the scoped types below.
ValueCell Currency(int64_t amount) {
    ValueCell c{};
    c.tag = kTagCurrency;
    c.v.currency = amount;
    return c;
}

ValueCell Real(double x) {
    ValueCell c{};
    c.tag = kTagReal8;
    c.v.r8 = x;
    return c;
}

ValueCell Int(int32_t v) {
    ValueCell c{};
    c.tag = kTagInt32;
    c.v.i32 = v;
    return c;
}

// Days come first in the arguments and last in IntervalPart. Nothing checks the ranges here, so a
// test must pass valid fields with one sign.
ValueCell Iv(int32_t d, int h = 0, int m = 0, int s = 0, int hh = 0) {
    ValueCell c{};
    c.tag = kTagInterval;
    c.v.interval = IntervalPart{int8_t(hh), int8_t(s), int8_t(m), int8_t(h), d};
    return c;
}

// An owned decimal cell read from text.
struct DecimalCell : ScopedValue {
    // The parsed number is a local, so the cell must have its own copy of it by the time the
    // constructor returns.
    explicit DecimalCell(const wchar_t* text) {
        DecimalNumber d;
        EXPECT_GE(DecimalParse(&d, text, 0, 0), 0);
        StoreDecimalPayload(get(), &d);
    }
};

struct StringCell : ScopedValue {
    explicit StringCell(const wchar_t* text) { SetOwnedString(get(), text); }
};

// The returned string is a copy, made before the holder leaves scope.
std::wstring Text(const ValueCell* c) {
    ScopedTextHolder h;
    ValueToText(c, h.get());
    return h.get()->text->units;
}

std::wstring DecimalText(const DecimalNumber& d) {
    wchar_t buf[64];
    DecimalToValueText(&d, buf);
    return buf;
}

TEST_F(ExactValues, CurrencyEntries) {
    // 2.5 rounds to 3 and -2.5 to -3: halves go away from zero on both sides.
    ValueCell c = Currency(25000);
    EXPECT_EQ(ValueToInt32(&c), 3);
    c = Currency(-25000);
    EXPECT_EQ(ValueToInt32(&c), -3);
    // The amount is 3,000,000,000, past the 32-bit limit of 2,147,483,647. Too large raises row 49
    // and too far below zero raises row 50.
    c = Currency(30000000000000);
    EXPECT_EQ(RaisedRow([&] { ValueToInt32(&c); }), 49);
    c = Currency(-30000000000000);
    EXPECT_EQ(RaisedRow([&] { ValueToInt32(&c); }), 50);
    c = Currency(15000);
    EXPECT_EQ(ValueToReal(&c), 1.5);
    EXPECT_TRUE(IsTrue(&c));
    EXPECT_EQ(Text(&c), L"1.5");
    // Zeros at the end of the fraction are dropped together with the point, so 100.0000 prints as
    // 100.
    c = Currency(1000000);
    EXPECT_EQ(Text(&c), L"100");
    // The lowest amount has no positive 64-bit counterpart, so the text cannot be made by negating
    // it as a signed number.
    c = Currency(INT64_MIN);
    EXPECT_EQ(Text(&c), L"-922337203685477.5808");
    c = Currency(0);
    EXPECT_FALSE(IsTrue(&c));
    EXPECT_FALSE(IsNonEmpty(&c));
    EXPECT_EQ(Text(&c), L"0");
}

TEST_F(ExactValues, DecimalEntries) {
    DecimalCell big(L"1e20");
    EXPECT_EQ(RaisedRow([&] { ValueToInt32(big.get()); }), 49);
    DecimalCell half(L"2.5"), minusHalf(L"-2.5");
    EXPECT_EQ(ValueToInt32(half.get()), 3);
    EXPECT_EQ(ValueToInt32(minusHalf.get()), -3);
    // Plain notation reaches down to 0.0001. A smaller number takes an exponent of at least two
    // digits, and so does 2e40 at the large end.
    DecimalCell tiny(L"0.00001"), plain(L"0.0001"), huge(L"2e40");
    EXPECT_EQ(Text(tiny.get()), L"1e-05");
    EXPECT_EQ(Text(plain.get()), L"0.0001");
    EXPECT_EQ(Text(huge.get()), L"2e+40");
    DecimalCell oneHalf(L"1.5"), zero(L"0");
    EXPECT_EQ(ValueToReal(oneHalf.get()), 1.5);
    EXPECT_TRUE(IsTrue(oneHalf.get()));
    EXPECT_FALSE(IsTrue(zero.get()));
    // A decimal stands for its real where a date is wanted: day 2 after 1899-12-30.
    SetDateUnits(DateUnits{12, 0, 12});
    DecimalCell two(L"2");
    const DatePart* d = ValueToDate(two.get());
    // 30 December 1899 plus two days is 1 January 1900. DateWord packs day, month and year, so one
    // comparison covers them all.
    EXPECT_EQ(DateWord(*d), DateWord(DatePart{1, 1, 1900}));
}

TEST_F(ExactValues, IntervalEntriesFollowTheIntervalUnit) {
    SetIntervalUnit(4);
    // In days the interval is 1.5, which rounds to the integer 2. The text does not follow the
    // unit and gives the whole length in hours.
    ValueCell v = Iv(1, 12);
    EXPECT_EQ(ValueToReal(&v), 1.5);
    EXPECT_EQ(ValueToInt32(&v), 2);
    EXPECT_EQ(Text(&v), L"36:00:00");
    EXPECT_TRUE(IsTrue(&v));
    ValueCell zero = Iv(0);
    EXPECT_FALSE(IsNonEmpty(&zero));
    SetIntervalUnit(3);
    // One and a half hours is not a whole number of units, so the cell is rewritten as a real. Two
    // hours is whole and becomes an integer.
    ValueCell n = Iv(0, 1, 30);
    NormalizeOperand(&n);
    EXPECT_EQ(n.tag, kTagReal8);
    EXPECT_EQ(n.v.r8, 1.5);
    n = Iv(0, 2);
    NormalizeOperand(&n);
    EXPECT_EQ(n.tag, kTagInt32);
    EXPECT_EQ(n.v.i32, 2);
    SetIntervalUnit(0);
    // In hundredths of a second a day is 8,640,000 units, so this interval is far beyond a 32-bit
    // integer.
    ValueCell distant = Iv(999999999);
    EXPECT_EQ(RaisedRow([&] { ValueToInt32(&distant); }), 49);
    // Only an interval shorter than a day can become a time of day. Half an hour can, and its
    // fields are stored plus one: hour 1, minute 31, second 1.
    ValueCell day = Iv(1);
    EXPECT_EQ(RaisedRow([&] { ValueToTime(&day); }), 94);
    ValueCell halfHour = Iv(0, 0, 30);
    EXPECT_EQ(TimeWord(*ValueToTime(&halfHour)), TimeWord(TimePart{0, 1, 31, 1}));
}

TEST_F(ExactValues, ToCurrencyTable) {
    // Nil and booleans convert without an error: nil gives 0, and true gives 1.0000, which is
    // 10000 units.
    ValueCell nil{};
    nil.tag = kTagNil;
    EXPECT_EQ(ValueToCurrency(&nil), 0);
    ValueCell b{};
    b.tag = kTagBoolean;
    b.v.boolean = 1;
    EXPECT_EQ(ValueToCurrency(&b), 10000);
    ValueCell i = Int(-3);
    EXPECT_EQ(ValueToCurrency(&i), -30000);
    // 0.00005 is half a unit and becomes 1, while -2.00005 is -20000.5 units and becomes -20001,
    // again away from zero.
    ValueCell r = Real(0.00005);
    EXPECT_EQ(ValueToCurrency(&r), 1);
    r = Real(-2.00005);
    EXPECT_EQ(ValueToCurrency(&r), -20001);
    r = Real(1e300);
    EXPECT_EQ(RaisedRow([&] { ValueToCurrency(&r); }), 49);
    // 1.23456 is 12345.6 units, rounded to 12346.
    DecimalCell d(L"1.23456");
    EXPECT_EQ(ValueToCurrency(d.get()), 12346);
    // 1e15 needs 1e19 units, and a signed 64-bit integer ends near 9.22e18.
    DecimalCell tooBig(L"1e15");
    EXPECT_EQ(RaisedRow([&] { ValueToCurrency(tooBig.get()); }), 49);
    StringCell s(L"12.5"), empty(L"");
    EXPECT_EQ(ValueToCurrency(s.get()), 125000);
    EXPECT_EQ(ValueToCurrency(empty.get()), 0);
    SetIntervalUnit(3);
    // The interval is first counted in the chosen unit, hours, which gives 1.5 and so 15000 units.
    ValueCell v = Iv(0, 1, 30);
    EXPECT_EQ(ValueToCurrency(&v), 15000);
    ScopedValue array;
    array.cell.tag = kTagArray;
    EXPECT_EQ(RaisedRow([&] { ValueToCurrency(array.get()); }), 94);
}

TEST_F(ExactValues, ToDecimalTableAppliesTheSpec) {
    TypeSpec spec{};
    // Precision 5 with scale 2 leaves three digits before the point. 123.456 is rounded to 123.46
    // and fits, but 1234.5 needs four digits and raises row 59. With no spec the number passes as
    // it is.
    spec.code = kTypeDecimal;
    spec.precision = 5;
    spec.scale = 2;
    DecimalNumber out;
    StringCell s(L"123.456");
    ValueToDecimal(s.get(), &spec, &out);
    EXPECT_EQ(DecimalText(out), L"123.46");
    DecimalCell d(L"1234.5");
    EXPECT_EQ(RaisedRow([&] { ValueToDecimal(d.get(), &spec, &out); }), 59);
    ValueToDecimal(d.get(), nullptr, &out);
    EXPECT_EQ(DecimalText(out), L"1234.5");
    // The real converts to the short decimal 0.1 and not to the long expansion of its binary
    // value.
    ValueCell r = Real(0.1);
    ValueToDecimal(&r, nullptr, &out);
    EXPECT_EQ(DecimalText(out), L"0.1");
    ValueCell c = Currency(-15);
    ValueToDecimal(&c, nullptr, &out);
    EXPECT_EQ(DecimalText(out), L"-0.0015");
    // The magnitude 2147483648 does not fit in an int32_t, so the sign has to be split off in a
    // wider or unsigned type.
    ValueCell i = Int(INT32_MIN);
    ValueToDecimal(&i, nullptr, &out);
    EXPECT_EQ(DecimalText(out), L"-2147483648");
    StringCell empty(L"");
    ValueToDecimal(empty.get(), &spec, &out);
    EXPECT_EQ(DecimalText(out), L"0");
    spec.precision = 3;
    // The scale field is unsigned, so -1 is stored as 255 and must be read back as signed. At the
    // tens place 125 is a half and rounds away from zero to 130.
    spec.scale = static_cast<uint8_t>(-1);  // tens
    ValueCell n = Int(125);
    ValueToDecimal(&n, &spec, &out);
    EXPECT_EQ(DecimalText(out), L"130");
    // The two texts lie outside the range at opposite ends, and only the large one raises an
    // error.
    StringCell tooLarge(L"1e126"), tooSmall(L"1e-130");
    EXPECT_EQ(RaisedRow([&] { ValueToDecimal(tooLarge.get(), nullptr, &out); }), 49);
    ValueToDecimal(tooSmall.get(), nullptr, &out);  // underflow to zero is only a warning
    EXPECT_EQ(DecimalText(out), L"0");
    ScopedValue array;
    array.cell.tag = kTagArray;
    EXPECT_EQ(RaisedRow([&] { ValueToDecimal(array.get(), nullptr, &out); }), 94);
}

TEST_F(ExactValues, ToIntervalTable) {
    SetIntervalUnit(4);
    ValueCell two = Int(2);
    EXPECT_EQ(IntervalCompare(ValueToInterval(&two), Iv(2).v.interval), 0);
    SetIntervalUnit(3);
    ValueCell r = Real(1.5);
    EXPECT_EQ(IntervalCompare(ValueToInterval(&r), Iv(0, 1, 30).v.interval), 0);
    // A number too large for an interval raises row 211, whereas an interval too large for an
    // integer raises row 49.
    r = Real(1e300);
    EXPECT_EQ(RaisedRow([&] { ValueToInterval(&r); }), 211);
    ValueCell cy = Currency(-25000);  // -2.5 hours
    // The sign is carried by both fields, since an interval never mixes signs: -2 hours and -30
    // minutes.
    EXPECT_EQ(IntervalCompare(ValueToInterval(&cy), Iv(0, -2, -30).v.interval), 0);
    // Five parts are one more than days, hours, minutes and seconds can use, so the text raises
    // row 207. The other text names its units in Japanese.
    StringCell bad(L"1:2:3:4:5"), good(L"1日2時間3分4秒");
    EXPECT_EQ(RaisedRow([&] { ValueToInterval(bad.get()); }), 207);
    EXPECT_EQ(IntervalCompare(ValueToInterval(good.get()), Iv(1, 2, 3, 4).v.interval), 0);
    ValueCell t{};
    t.tag = kTagTime;
    // The stored time 2, 3, 4 stands for 1:02:03, as each of these fields holds its value plus
    // one. The 7 hundredths carry no such offset.
    t.v.time = TimePart{7, 4, 3, 2};
    EXPECT_EQ(IntervalCompare(ValueToInterval(&t), Iv(0, 1, 2, 3, 7).v.interval), 0);
    ValueCell date{};
    date.tag = kTagDate;
    EXPECT_EQ(RaisedRow([&] { ValueToInterval(&date); }), 94);
}

TEST_F(ExactValues, DecimalsUpToTwelveBytesLiveInTheCell) {
    DecimalNumber shortNumber, longNumber;
    // A stored digit holds two decimal places, so 20 places make 10 digits and one place more
    // makes 11. That single step crosses the limit of twelve bytes.
    DecimalParse(&shortNumber, L"12345678901234567890", 0, 0);  // 10 digits: 12 bytes
    DecimalParse(&longNumber, L"123456789012345678901", 0, 0);  // 11 digits: 13 bytes
    ScopedValue a, b, moved;
    StoreDecimalPayload(a.get(), &shortNumber);
    EXPECT_EQ(a.cell.tag, kTagDecimalInline);
    // For an inline decimal the bytes pointer aims into the cell itself.
    EXPECT_EQ(a.cell.v.decimal.bytes, a.cell.v.decimal.inlineBytes);
    StoreDecimalPayload(b.get(), &longNumber);
    EXPECT_EQ(b.cell.tag, kTagDecimal | kFlagOwned);
    EXPECT_EQ(DecimalCompare(CellDecimal(b.get()), &longNumber), 0);
    // A move has to aim the pointer at the new cell's own bytes. Copied as it is, it would still
    // point into the old cell.
    MoveValue(moved.get(), a.get());
    EXPECT_EQ(moved.cell.v.decimal.bytes, moved.cell.v.decimal.inlineBytes);
    EXPECT_EQ(DecimalCompare(CellDecimal(moved.get()), &shortNumber), 0);
    ScopedValue copy;
    CopyValue(copy.get(), b.get());
    // Both cells own their digits, so the copy needs a separate buffer. A shared one would be
    // freed twice.
    EXPECT_NE(copy.cell.v.decimal.bytes, b.cell.v.decimal.bytes);
    EXPECT_EQ(DecimalCompare(CellDecimal(copy.get()), &longNumber), 0);
}

TEST_F(ExactValues, DateLikeReading) {
    StringCell date(L"2024/03/05"), time(L"12:30:00"), both(L"2024/03/05;09:05:00"), bad(L"2024/13/45");
    // The cell is converted in place, and the parts found in the text decide the tag: date, time
    // or both.
    ToDateLikeValue(date.get());
    ASSERT_EQ(date.cell.tag, kTagDate);
    EXPECT_EQ(DateWord(date.cell.v.date), DateWord(DatePart{5, 3, 2024}));
    ToDateLikeValue(time.get());
    ASSERT_EQ(time.cell.tag, kTagTime);
    EXPECT_EQ(TimeWord(time.cell.v.time), TimeWord(TimePart{0, 1, 31, 13}));
    ToDateLikeValue(both.get());
    ASSERT_EQ(both.cell.tag, kTagDateTime);
    EXPECT_EQ(Text(both.get()), L"2024/03/05;09:05:00");
    int row = RaisedRow([&] { ToDateLikeValue(bad.get()); });
    // Month 13 and day 45 are both wrong, so the test accepts any row from 200 to 211 and does not
    // fix which fault is reported.
    EXPECT_GE(row, 200);
    EXPECT_LE(row, 211);
    SetIntervalUnit(4);
    // A number becomes an interval in the current unit, and a cell that is already an interval
    // stays one.
    ValueCell two = Int(2);
    ToDateLikeValue(&two);
    ASSERT_EQ(two.tag, kTagInterval);
    EXPECT_EQ(two.v.interval.days, 2);
    ValueCell v = Iv(0, 1);
    ToDateLikeValue(&v);
    EXPECT_EQ(v.tag, kTagInterval);
    ScopedValue array;
    array.cell.tag = kTagArray;
    EXPECT_EQ(RaisedRow([&] { ToDateLikeValue(array.get()); }), 94);
}

TEST_F(ExactValues, ArgumentDefaultSetters) {
    ValueCell c{};
    // The eight bytes run from lowest to highest: 0x10 + 0x27 x 256 = 10000.
    const unsigned char amount[8] = {0x10, 0x27, 0, 0, 0, 0, 0, 0};  // 1.0000
    SetCurrencyValue(&c, amount);
    EXPECT_EQ(c.tag, kTagCurrency);
    EXPECT_EQ(c.v.currency, 10000);
    static DecimalNumber constant;
    DecimalParse(&constant, L"-7.25", 0, 0);
    // The tag comes without kFlagOwned. The constant is static, so it is still there whenever the
    // cell is read, and the setters below can overwrite the cell without releasing anything.
    SetDecimalConstantValue(&c, &constant);
    EXPECT_EQ(c.tag, kTagDecimal);  // borrowed, never freed
    EXPECT_EQ(Text(&c), L"-7.25");
    SetDateWordValue(&c, DateWord(DatePart{5, 3, 2024}));
    EXPECT_EQ(Text(&c), L"2024/03/05");
    // The hundredths appear in the text because they are not zero, while the times without them
    // end at the seconds.
    SetTimeWordValue(&c, TimeWord(TimePart{50, 1, 6, 10}));
    EXPECT_EQ(Text(&c), L"09:05:00.50");
    SetDateTimeWordsValue(&c, TimeWord(TimePart{0, 1, 6, 10}), DateWord(DatePart{5, 3, 2024}));
    EXPECT_EQ(Text(&c), L"2024/03/05;09:05:00");
    // From the lowest byte up, the first word holds hundredths 0, seconds 2, minutes 3 and hours
    // 4, and the second word holds the days. One day and four hours print as 28 hours.
    SetIntervalWordsValue(&c, 0x04030200u, 1);  // 1 day 4:03:02
    EXPECT_EQ(Text(&c), L"28:03:02");
}

}  // namespace
