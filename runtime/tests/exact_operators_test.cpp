// The operator handlers of currency, decimal, date-like and interval operands, on cells.
#include <gtest/gtest.h>

#include <string>

#include "runtime/calendar.h"
#include "runtime/convert.h"
#include "runtime/exact_operators.h"
#include "runtime/exact_values.h"
#include "runtime/interval.h"
#include "runtime_test_support.h"

namespace {

// Numbers that stand for intervals are read in the unit held in the companion word, which is
// shared by the whole runtime. The fixture therefore pins that word for each test and puts the
// earlier one back afterwards, so that no test depends on the order in which the others ran.
class ExactOperators : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        saved_ = RuntimeCompanionWord();
        // The value 4 in the top byte selects days, so Cell::Int(1) moves a date by one day and
        // Cell::Int(2) added to 12 hours gives 60 hours.
        SetRuntimeCompanionWord(0x04000000);  // intervals count days
    }
    void TearDown() override {
        // The word goes back while the base fixture's set-up is still in force, the reverse of the
        // order in SetUp.
        SetRuntimeCompanionWord(saved_);
        RuntimeTest::TearDown();
    }

private:
    uint32_t saved_ = 0;
};

// A scoped cell with one factory for each operand type. The handlers write their result into the
// left cell, so a test needs a fresh Cell wherever it wants an operand after it has served on the
// left.
struct Cell : ScopedValue {
    Cell() = default;
    // The amount counts ten-thousandths: 15000 is 1.5, and 1 is the smallest step, 0.0001.
    static Cell Currency(int64_t amount) {
        Cell c;
        c.cell.tag = kTagCurrency;
        c.cell.v.currency = amount;
        return c;
    }
    static Cell Int(int32_t v) {
        Cell c;
        c.cell.tag = kTagInt32;
        c.cell.v.i32 = v;
        return c;
    }
    static Cell Real(double v) {
        Cell c;
        c.cell.tag = kTagReal8;
        c.cell.v.r8 = v;
        return c;
    }
    // The number is parsed into a local and then stored, so the cell has to hold its own copy of
    // the digits once this function returns. StoreDecimalPayload also picks the tag, inline or
    // owned, from the length of the number.
    static Cell Decimal(const wchar_t* text) {
        Cell c;
        DecimalNumber d;
        EXPECT_GE(DecimalParse(&d, text, 0, 0), 0);
        StoreDecimalPayload(c.get(), &d);
        return c;
    }
    static Cell Text(const wchar_t* text) {
        Cell c;
        SetOwnedString(c.get(), text);
        return c;
    }
    static Cell Date(int y, int m, int d) {
        Cell c;
        c.cell.tag = kTagDate;
        c.cell.v.date = DatePart{uint8_t(d), uint8_t(m), uint16_t(y)};
        return c;
    }
    // Hour, minute and second are stored plus one, while hundredths are stored as they are.
    // 09:05:00 becomes hour 10, minute 6, second 1, so midnight (1, 1, 1) stays distinct from a
    // time that was not set (0, 0, 0).
    static Cell Time(int h, int m, int s, int hh = 0) {
        Cell c;
        c.cell.tag = kTagTime;
        c.cell.v.time = TimePart{uint8_t(hh), uint8_t(s + 1), uint8_t(m + 1), uint8_t(h + 1)};
        return c;
    }
    static Cell DateTime(int y, int mo, int d, int h, int mi, int s) {
        Cell c;
        c.cell.tag = kTagDateTime;
        c.cell.v.dateTime = DateTimePart{TimePart{0, uint8_t(s + 1), uint8_t(mi + 1), uint8_t(h + 1)},
                                         DatePart{uint8_t(d), uint8_t(mo), uint16_t(y)}};
        return c;
    }
    // The arguments run from days down to hundredths, but IntervalPart lists its fields from
    // hundredths up to days. A negative interval needs the minus on each field that is not zero.
    static Cell Interval(int32_t d, int h = 0, int m = 0, int s = 0, int hh = 0) {
        Cell c;
        c.cell.tag = kTagInterval;
        c.cell.v.interval = IntervalPart{int8_t(hh), int8_t(s), int8_t(m), int8_t(h), d};
        return c;
    }
    // Ownership moves with the bits: the source becomes nil, so an owned string or decimal keeps a
    // single holder.
    Cell(Cell&& o) noexcept {
        cell = o.cell;
        o.cell.tag = kTagNil;
    }
    // The characters are copied into the returned string before the holder goes out of scope.
    std::wstring text() {
        ScopedTextHolder h;
        ValueToText(get(), h.get());
        return h.get()->text->units;
    }
};

TEST_F(ExactOperators, CurrencyCells) {
    Cell a = Cell::Currency(INT64_MAX), one = Cell::Currency(1);
    // One more unit has no 64-bit form, so the handler must detect the overflow before it writes
    // to the left cell.
    EXPECT_EQ(RaisedRow([&] { CurrencyAddValues(a.get(), one.get()); }), 49);
    EXPECT_EQ(a.cell.v.currency, INT64_MAX) << "a failed operation leaves the left operand alone";
    Cell m = Cell::Currency(INT64_MIN);
    EXPECT_EQ(RaisedRow([&] { CurrencySubtractValues(m.get(), one.get()); }), 49);
    Cell x = Cell::Currency(10000), three = Cell::Int(3);
    // 10000 units divided by 3 are 3333.33 units, stored as 3333.
    CurrencyDivideValues(x.get(), three.get());
    EXPECT_EQ(x.text(), L"0.3333");
    Cell i = Cell::Int(2), c = Cell::Currency(30000);
    CurrencyDivideValues(i.get(), c.get());  // the left number becomes currency
    EXPECT_EQ(i.cell.tag, kTagCurrency);
    // 2 becomes 20000 units, and 2 / 3 is 6666.67 units, which rounds up to 6667.
    EXPECT_EQ(i.text(), L"0.6667");
    Cell zero = Cell::Int(0), y = Cell::Currency(10000);
    EXPECT_EQ(RaisedRow([&] { CurrencyDivideValues(y.get(), zero.get()); }), 47);
    Cell s = Cell::Text(L"0.5"), tiny = Cell::Currency(1);
    CurrencyMultiplyValues(tiny.get(), s.get());
    EXPECT_EQ(tiny.cell.v.currency, 1);  // 0.0001 x 0.5, half away from zero
    Cell p = Cell::Currency(75000), two = Cell::Currency(20000);
    // 7.5 / 2 is 3.75, and the result 3 shows that the fraction is dropped and not rounded.
    CurrencyIntegerDivideValues(p.get(), two.get());
    EXPECT_EQ(p.text(), L"3");
    Cell q = Cell::Currency(-75000);
    // The quotient -3.75 is cut to -3, which leaves -7.5 + 6 = -1.5, so the remainder takes the
    // sign of the left operand.
    CurrencyModuloValues(q.get(), two.get());
    EXPECT_EQ(q.text(), L"-1.5");
    Cell cy = Cell::Currency(15000), r = Cell::Real(1.5), r2 = Cell::Real(1.6);
    // The comparisons return only a sign to rely on: zero for equal, below zero when the left is
    // smaller.
    EXPECT_EQ(CompareCurrencyValues(cy.get(), r.get()), 0);
    EXPECT_LT(CompareCurrencyValues(cy.get(), r2.get()), 0);
    // The failed subtraction left INT64_MIN in m, and its magnitude is one more than INT64_MAX, so
    // negation has no result to store.
    EXPECT_EQ(RaisedRow([&] { NegateCurrencyValue(m.get()); }), 49);
    NegateCurrencyValue(cy.get());
    EXPECT_EQ(cy.text(), L"-1.5");
}

TEST_F(ExactOperators, DecimalCells) {
    Cell one = Cell::Decimal(L"1"), three = Cell::Int(3);
    DecimalDivideValues(one.get(), three.get());
    EXPECT_EQ(one.text(), L"0.33333333333333333333333333333333333333");
    EXPECT_EQ(one.cell.tag, kTagDecimal | kFlagOwned);  // 20 digits: too long for the cell
    Cell text = Cell::Text(L"0.1"), d = Cell::Decimal(L"0.2");
    DecimalAddValues(text.get(), d.get());  // the text is read as a decimal
    EXPECT_EQ(text.cell.tag, kTagDecimalInline);
    EXPECT_EQ(text.text(), L"0.3");
    Cell big = Cell::Decimal(L"1e120"), factor = Cell::Decimal(L"1e10");
    // The product would be 1e130, beyond the range of a decimal. The cell keeps 1e120, and the
    // division by zero below starts from that value.
    EXPECT_EQ(RaisedRow([&] { DecimalMultiplyValues(big.get(), factor.get()); }), 49);
    EXPECT_EQ(big.text(), L"1e+120");
    Cell zero = Cell::Int(0);
    EXPECT_EQ(RaisedRow([&] { DecimalDivideValues(big.get(), zero.get()); }), 47);
    Cell oneHalf = Cell::Decimal(L"1.5"), real = Cell::Real(1.5), cy = Cell::Currency(15000);
    // Operands of different types compare by value: the decimal 1.5, the real 1.5 and 15000
    // currency units are all equal.
    EXPECT_EQ(CompareDecimalValues(oneHalf.get(), real.get()), 0);
    EXPECT_EQ(CompareDecimalValues(oneHalf.get(), cy.get()), 0);
    Cell a = Cell::Decimal(L"-7.5"), b = Cell::Int(2);
    // Same rule as for currency: -7.5 = 2 x -3 - 1.5, with the quotient cut toward zero.
    DecimalModuloValues(a.get(), b.get());
    EXPECT_EQ(a.text(), L"-1.5");
    Cell e = Cell::Decimal(L"7.5");
    DecimalIntegerDivideValues(e.get(), b.get());
    EXPECT_EQ(e.text(), L"3");
    // Negation makes the number the cell's own first: a borrowed constant stays as it was.
    static DecimalNumber constant;
    DecimalParse(&constant, L"2.25", 0, 0);
    Cell borrowed;
    // The cell only points at the constant, which is static and so outlives it. Negating in place
    // would change the constant for every other cell that borrows it.
    SetDecimalConstantValue(borrowed.get(), &constant);
    NegateDecimalValue(borrowed.get());
    EXPECT_EQ(borrowed.text(), L"-2.25");
    EXPECT_FALSE(constant.negative());
    NegateDecimalValue(oneHalf.get());
    EXPECT_EQ(oneHalf.text(), L"-1.5");
}

TEST_F(ExactOperators, DatesMovedByIntervalsAndNumbers) {
    // In this calendar 2 September 1752 is followed directly by 14 September, so adding one day
    // skips the eleven dates between them.
    Cell d = Cell::Date(1752, 9, 2), day = Cell::Interval(1);
    DateLikeAddInterval(d.get(), day.get());
    EXPECT_EQ(d.text(), L"1752/09/14");
    Cell n = Cell::Int(1);
    DateLikeAddInterval(d.get(), n.get());  // one unit of the interval option: a day
    EXPECT_EQ(d.text(), L"1752/09/15");
    // The date counts from midnight, and because the result has a time of day the cell changes its
    // tag from date to date-time.
    Cell d2 = Cell::Date(2024, 3, 5), hours = Cell::Interval(1, 12);
    DateLikeAddInterval(d2.get(), hours.get());
    EXPECT_EQ(d2.cell.tag, kTagDateTime);
    EXPECT_EQ(d2.text(), L"2024/03/06;12:00:00");
    // 2024 is a leap year, so two days after 28 February pass through the 29th to 1 March.
    Cell two = Cell::Int(2), d3 = Cell::Date(2024, 2, 28);
    IntervalAddDateLike(two.get(), d3.get());  // number + date: the left becomes the interval
    EXPECT_EQ(two.text(), L"2024/03/01");
    // 9999/12/31 and 0001/01/01 are the ends of the calendar. A step past either raises row 208,
    // and the left cell keeps its date.
    Cell last = Cell::Date(9999, 12, 31);
    EXPECT_EQ(RaisedRow([&] { DateLikeAddInterval(last.get(), day.get()); }), 208);
    EXPECT_EQ(last.text(), L"9999/12/31");
    Cell first = Cell::Date(1, 1, 1);
    EXPECT_EQ(RaisedRow([&] { DateLikeSubtractInterval(first.get(), day.get()); }), 208);
    // Day 0 marks a date that is not fully set, which gives no day to count from.
    Cell unset = Cell::Date(2024, 3, 0);
    EXPECT_EQ(RaisedRow([&] { DateLikeAddInterval(unset.get(), day.get()); }), 200);
    Cell other = Cell::Date(2024, 3, 1), d4 = Cell::Date(2024, 3, 5);
    EXPECT_EQ(RaisedRow([&] { DateLikeAddInterval(d4.get(), other.get()); }), 94);
    // A time without a date does not wrap round: 23:00 plus two hours passes midnight, and plus
    // one hour reaches exactly 24:00, which is refused as well. A whole day raises row 200
    // instead, since there is no date for it to move.
    Cell t = Cell::Time(23, 0, 0), twoHours = Cell::Interval(0, 2), oneHour = Cell::Interval(0, 1);
    EXPECT_EQ(RaisedRow([&] { DateLikeAddInterval(t.get(), twoHours.get()); }), 209);
    EXPECT_EQ(RaisedRow([&] { DateLikeAddInterval(t.get(), oneHour.get()); }), 209);
    EXPECT_EQ(RaisedRow([&] { DateLikeAddInterval(t.get(), day.get()); }), 200);
    // Text on the right is read as an interval, here hours, minutes and seconds, so 9:00 less half
    // an hour is 8:30.
    Cell text = Cell::Text(L"0:30:00"), t2 = Cell::Time(9, 0, 0);
    DateLikeSubtractInterval(t2.get(), text.get());
    EXPECT_EQ(t2.text(), L"08:30:00");
}

TEST_F(ExactOperators, DifferencesAndComparisons) {
    Cell a = Cell::Date(1752, 9, 14), b = Cell::Date(1752, 9, 2);
    // The two dates are neighbours across the 1752 gap, so the difference is one day, shown as 24
    // hours. The left cell turns into an interval.
    DateLikeDifference(a.get(), b.get());
    EXPECT_EQ(a.cell.tag, kTagInterval);
    EXPECT_EQ(a.text(), L"24:00:00");
    Cell late = Cell::DateTime(2024, 3, 6, 1, 0, 0), early = Cell::DateTime(2024, 3, 5, 23, 0, 0);
    // The first difference overwrites late with an interval, so the reversed subtraction needs its
    // own copy of that moment.
    Cell lateCopy = Cell::DateTime(2024, 3, 6, 1, 0, 0);
    DateLikeDifference(late.get(), early.get());
    EXPECT_EQ(late.text(), L"2:00:00");
    DateLikeDifference(early.get(), lateCopy.get());
    EXPECT_EQ(early.text(), L"-2:00:00");
    Cell dt = Cell::DateTime(2024, 3, 5, 12, 0, 0), d = Cell::Date(2024, 3, 5);
    DateLikeDifference(dt.get(), d.get());  // the date is taken as that day at midnight
    EXPECT_EQ(dt.text(), L"12:00:00");
    Cell t = Cell::Time(1, 0, 0), d2 = Cell::Date(2024, 3, 5);
    EXPECT_EQ(RaisedRow([&] { DateLikeDifference(t.get(), d2.get()); }), 200);  // one date half empty

    Cell date = Cell::Date(2024, 3, 5), time = Cell::Time(23, 0, 0), noDate = Cell::Date(0, 0, 0);
    // The date halves are compared first, and a cell without one counts as having the lowest date.
    // When both lack a date, the unset time of noDate ranks below 23:00.
    EXPECT_GT(CompareDateLikeValues(date.get(), time.get()), 0);
    EXPECT_LT(CompareDateLikeValues(noDate.get(), time.get()), 0);
    Cell sameDay = Cell::DateTime(2024, 3, 5, 0, 0, 0), later = Cell::Date(2024, 3, 6);
    // Here a date differs from the same day at midnight, although DateLikeDifference treats the
    // two as one moment.
    EXPECT_LT(CompareDateLikeValues(date.get(), sameDay.get()), 0);  // its time is set
    EXPECT_GT(CompareDateLikeValues(later.get(), sameDay.get()), 0);
    Cell t1 = Cell::Time(9, 5, 0), t2 = Cell::Time(9, 5, 0, 1);
    EXPECT_LT(CompareDateLikeValues(t1.get(), t2.get()), 0);
    EXPECT_EQ(CompareDateLikeValues(t1.get(), t1.get()), 0);
}

TEST_F(ExactOperators, IntervalCells) {
    Cell a = Cell::Interval(0, 23, 59, 59, 99), b = Cell::Interval(0, 0, 0, 0, 1);
    // One hundredth carries through every field. The text would read 24:00:00 for 24 hours held in
    // the hours field too, so the fields are checked as well.
    IntervalAddValues(a.get(), b.get());
    EXPECT_EQ(a.text(), L"24:00:00");
    EXPECT_EQ(a.cell.v.interval.days, 1);
    EXPECT_EQ(a.cell.v.interval.hours, 0);
    Cell minus = Cell::Interval(0, -1), plus = Cell::Interval(0, 1), small = Cell::Interval(0, 0, 0, 0, 1);
    EXPECT_LT(CompareIntervalValues(minus.get(), plus.get()), 0);
    // Each interval is compared as one signed length, so minus one hour lies below a single
    // hundredth of a second.
    EXPECT_LT(CompareIntervalValues(minus.get(), small.get()), 0);
    Cell text = Cell::Text(L"1:00:00");
    EXPECT_EQ(CompareIntervalValues(plus.get(), text.get()), 0);
    Cell n = Cell::Int(2), v = Cell::Interval(0, 12);
    IntervalAddValues(n.get(), v.get());  // 2 days + 12 hours
    EXPECT_EQ(n.text(), L"60:00:00");
    // 999999999 days is the longest interval, and one day more raises row 211.
    Cell most = Cell::Interval(999999999), day = Cell::Interval(1);
    EXPECT_EQ(RaisedRow([&] { IntervalAddValues(most.get(), day.get()); }), 211);
    Cell date = Cell::Date(2024, 3, 5), w = Cell::Interval(1);
    // A date is a point and not a length, so it cannot be subtracted from an interval. The refusal
    // leaves w at one day.
    EXPECT_EQ(RaisedRow([&] { IntervalSubtractValues(w.get(), date.get()); }), 94);
    Cell time = Cell::Time(1, 30, 0);
    // A time of day does count as a length since midnight: 24:00 less 1:30 is 22:30.
    IntervalSubtractValues(w.get(), time.get());
    EXPECT_EQ(w.text(), L"22:30:00");
    NegateIntervalValue(w.get());
    EXPECT_EQ(w.text(), L"-22:30:00");
}

}  // namespace
