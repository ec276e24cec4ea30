// Interval values: the invariant, carries, hundredths and numbers, and the text form.
#include "runtime/interval.h"

#include <cmath>

#include "exact_status.h"
#include "runtime/calendar.h"
#include "runtime/radix_text.h"

namespace {

// Builds, combines, converts and prints intervals held as five signed fields. The rule throughout
// is that nonzero fields share one sign and each field below days stays under one unit of the
// next. IntervalSet checks that rule, IntervalFromHundredths produces it by splitting one
// magnitude, and addition and subtraction reach it by normalising raw sums in Combine. Integer and
// real conversions scale to hundredths and end in IntervalFromHundredths. Range failures pass
// through FailZero, which zeroes the output, reports the status and returns -1.
int FailZero(IntervalPart* out, int status) {
    *out = IntervalPart{};
    ReportDateStatus(status);
    return -1;
}

int SignOf(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

bool Within(int64_t v, int64_t limit) { return v <= limit && v >= -limit; }

}  // namespace

int IntervalSet(IntervalPart* out, int32_t days, int32_t hours, int32_t minutes, int32_t seconds,
                int32_t hundredths) {
    const int32_t fields[5] = {days, hours, minutes, seconds, hundredths};
    int sign = 0;
    for (int32_t f : fields) {
        int s = SignOf(f);
        // Zero fields fit either sign: 0, 0, -3, -5, 0 passes, while 1, 0, 0, -5, 0 is refused.
        if (s == 0) continue;
        if (sign == 0) sign = s;
        else if (s != sign) return FailZero(out, kDateStatusIntervalRange);
    }
    if (!Within(days, kIntervalMaxDays) || !Within(hours, 23) || !Within(minutes, 59) || !Within(seconds, 59) ||
        !Within(hundredths, 99))
        return FailZero(out, kDateStatusIntervalRange);
    out->days = days;
    out->hours = static_cast<int8_t>(hours);
    out->minutes = static_cast<int8_t>(minutes);
    out->seconds = static_cast<int8_t>(seconds);
    out->hundredths = static_cast<int8_t>(hundredths);
    return 0;
}

// Since the fields share a sign, no term cancels another. 1 day 2:03:04.05 gives 26 hours, 1563
// minutes, 93784 seconds and finally 9378405.
void IntervalToHundredths(const IntervalPart& v, int64_t* hundredths) {
    *hundredths = (((static_cast<int64_t>(v.days) * 24 + v.hours) * 60 + v.minutes) * 60 + v.seconds) * 100 +
                  v.hundredths;
}

int IntervalFromHundredths(int64_t n, IntervalPart* out) {
    // The magnitude in unsigned arithmetic: the negative of the 64-bit minimum does not exist.
    uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    // This bound also makes the later cast of the day count to 32 bits fit.
    if (m > static_cast<uint64_t>(kIntervalMaxHundredths)) return FailZero(out, kDateStatusIntervalRange);
    int s = n < 0 ? -1 : 1;
    // The parts are cut from the magnitude and each is given the same sign: -9378405 becomes -1
    // day, -2 hours, -3 minutes, -4 seconds and -5 hundredths.
    out->hundredths = static_cast<int8_t>(s * static_cast<int>(m % 100));
    out->seconds = static_cast<int8_t>(s * static_cast<int>(m / 100 % 60));
    out->minutes = static_cast<int8_t>(s * static_cast<int>(m / 6000 % 60));
    out->hours = static_cast<int8_t>(s * static_cast<int>(m / 360000 % 24));
    out->days = s * static_cast<int32_t>(m / 8640000);
    return 0;
}

int IntervalNormalize(int32_t* days, int32_t* hours, int32_t* minutes, int32_t* seconds, int32_t* hundredths) {
    // The highest nonzero field decides the sign of the whole. That holds for sums of valid
    // intervals: either all fields agree in sign, or the lower ones are too small to overturn the
    // highest.
    int sign = SignOf(*days);
    if (sign == 0) sign = SignOf(*hours);
    if (sign == 0) sign = SignOf(*minutes);
    if (sign == 0) sign = SignOf(*seconds);
    if (sign == 0) sign = SignOf(*hundredths);
    if (sign == 0) return 0;
    // One step per field: a positive whole keeps each field in 0..limit-1, a negative one in
    // -(limit-1)..0.
    auto step = [sign](int32_t* field, int32_t* next, int32_t limit) {
        int32_t low = sign > 0 ? 0 : -(limit - 1), high = sign > 0 ? limit - 1 : 0;
        // One correction is enough, because two valid fields and a carry reach at most 119 where
        // the limit is 60.
        if (*field < low) {
            *field += limit;
            --*next;
        } else if (*field > high) {
            *field -= limit;
            ++*next;
        }
    };
    // Smallest unit first, since each step changes the field that the next one tests. 1:00:00 less
    // one second starts as 1, 0, -1 and becomes 0:59:59.
    step(hundredths, seconds, 100);
    step(seconds, minutes, 60);
    step(minutes, hours, 60);
    int32_t carry = 0;
    // The days are not changed here; the carry of -1, 0 or 1 is returned for the caller to add.
    step(hours, &carry, 24);
    return carry;
}

namespace {

// Both operands are read into locals before out is written, so out may be the same object as a or
// b.
int Combine(IntervalPart* out, const IntervalPart& a, const IntervalPart& b, int sign) {
    int32_t days = a.days + sign * b.days;  // within +-1999999999: no overflow
    int32_t hours = a.hours + sign * b.hours, minutes = a.minutes + sign * b.minutes;
    int32_t seconds = a.seconds + sign * b.seconds, hundredths = a.hundredths + sign * b.hundredths;
    int carry = IntervalNormalize(&days, &hours, &minutes, &seconds, &hundredths);
    // Summed in 64 bits and checked before it is narrowed for IntervalSet.
    int64_t total = static_cast<int64_t>(days) + carry;
    if (!Within(total, kIntervalMaxDays)) return FailZero(out, kDateStatusIntervalRange);
    return IntervalSet(out, static_cast<int32_t>(total), hours, minutes, seconds, hundredths);
}

}  // namespace

int IntervalAdd(IntervalPart* out, const IntervalPart& a, const IntervalPart& b) { return Combine(out, a, b, 1); }
int IntervalSubtract(IntervalPart* out, const IntervalPart& a, const IntervalPart& b) {
    return Combine(out, a, b, -1);
}

// Each field's range is symmetric around zero, so a valid interval stays valid and no check is
// needed.
void IntervalNegate(IntervalPart* out, const IntervalPart& a) {
    out->days = -a.days;
    out->hours = static_cast<int8_t>(-a.hours);
    out->minutes = static_cast<int8_t>(-a.minutes);
    out->seconds = static_cast<int8_t>(-a.seconds);
    out->hundredths = static_cast<int8_t>(-a.hundredths);
}

// The first differing field decides, which is right only under the one-sign rule. -1 day against
// -1 day -5 hours differs at the hours, 0 over -5, and gives 1.
int IntervalCompare(const IntervalPart& a, const IntervalPart& b) {
    const int64_t x[5] = {a.days, a.hours, a.minutes, a.seconds, a.hundredths};
    const int64_t y[5] = {b.days, b.hours, b.minutes, b.seconds, b.hundredths};
    for (int i = 0; i < 5; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

int IntervalToText(const IntervalPart& v, wchar_t* buffer) {
    // Every field is tested because the higher ones may be zero in a negative interval.
    bool negative = v.days < 0 || v.hours < 0 || v.minutes < 0 || v.seconds < 0 || v.hundredths < 0;
    auto mag = [](int64_t x) { return static_cast<unsigned>(x < 0 ? -x : x); };
    wchar_t* p = buffer;
    if (negative) *p++ = L'-';
    uint64_t days = static_cast<uint64_t>(v.days < 0 ? -static_cast<int64_t>(v.days) : v.days);
    // Days are folded into the hours, so 2 days 3:04:05.06 prints as 51:04:05.06. The hour part
    // has no fixed width.
    IntegerToRadixText(p, 10, days * 24 + mag(v.hours));
    while (*p) ++p;
    auto two = [&p](unsigned x) {
        *p++ = static_cast<wchar_t>(L'0' + x / 10);
        *p++ = static_cast<wchar_t>(L'0' + x % 10);
    };
    *p++ = L':';
    two(mag(v.minutes));
    *p++ = L':';
    two(mag(v.seconds));
    if (v.hundredths != 0) {
        *p++ = L'.';
        two(mag(v.hundredths));
    }
    *p = 0;
    return static_cast<int>(p - buffer);
}

int64_t IntervalUnitHundredths(int unit) {
    switch (unit) {
        case 0: return 1;
        case 1: return 100;
        case 2: return 6000;
        case 3: return 360000;
        // Any unit outside 0 to 3 counts as days.
        default: return kHundredthsPerDay;
    }
}

double IntervalToReal(const IntervalPart& v, int unit) {
    int64_t h;
    IntervalToHundredths(v, &h);
    return static_cast<double>(h) / static_cast<double>(IntervalUnitHundredths(unit));
}

int IntervalFromInteger(int32_t value, int unit, IntervalPart* out) {
    // The product is taken in 64 bits, where even a full 32-bit count of days fits; the range
    // check follows in IntervalFromHundredths.
    return IntervalFromHundredths(value * IntervalUnitHundredths(unit), out);
}

int IntervalFromReal(double value, int unit, IntervalPart* out) {
    // Half away from zero without adding 0.5 first: that sum is itself rounded, which turns
    // 0.49999999999999994 into 1 and moves odd counts from 2^52 on to the next even one.
    const double scaled = std::round(value * static_cast<double>(IntervalUnitHundredths(unit)));
    // Tested before the cast, which is undefined for a value that does not fit 64 bits.
    if (!(std::fabs(scaled) < 9.0e15)) return FailZero(out, kDateStatusIntervalRange);  // NaN too
    return IntervalFromHundredths(static_cast<int64_t>(scaled), out);
}

void IntervalFromTime(const TimePart& t, IntervalPart* out) {
    out->days = 0;
    // The time fields are stored one higher than their value, so hour1 of 11 means 10 o'clock; 0
    // is taken as zero too.
    out->hours = static_cast<int8_t>(t.hour1 ? t.hour1 - 1 : 0);
    out->minutes = static_cast<int8_t>(t.minute1 ? t.minute1 - 1 : 0);
    out->seconds = static_cast<int8_t>(t.second1 ? t.second1 - 1 : 0);
    out->hundredths = static_cast<int8_t>(t.hundredths);
}

bool IntervalToTime(const IntervalPart& v, TimePart* out) {
    // An interval with days or a negative part has no time of day; out is then left untouched.
    if (v.days != 0 || v.hours < 0 || v.minutes < 0 || v.seconds < 0 || v.hundredths < 0) return false;
    *out = TimePart{static_cast<uint8_t>(v.hundredths), static_cast<uint8_t>(v.seconds + 1),
                    static_cast<uint8_t>(v.minutes + 1), static_cast<uint8_t>(v.hours + 1)};
    return true;
}
