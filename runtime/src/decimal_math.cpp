// Square root, natural logarithm and power of decimals, and the currency routines built on
// them. They work in 60 significant digits and round the result to the 38 that a number keeps.
#include <cmath>
#include <cstring>

#include "decimal_work.h"
#include "exact_status.h"
#include "runtime/currency.h"
#include "runtime/decimal.h"

using namespace decimal_detail;

namespace {

constexpr int kDigits = 60;                // working significant digits
constexpr int kReach = kDigits / 2 + 2;    // base-100 digits an addition keeps apart
constexpr int kQuotient = kDigits / 2 + 2;

int Fail(int status) {
    ReportDecimalStatus(status);
    return -1;
}

DecWork Rounded(DecWork r) {
    bool neg = r.neg;
    Trim(&r);
    if (r.n != 0) {
        r.neg = neg;
        RoundToSignificant(&r, kDigits, nullptr);
    }
    return r;
}

DecWork Add(const DecWork& a, const DecWork& b, bool subtract = false) {
    DecWork r;
    bool lost = false;
    SignedAdd(a, b, subtract, kReach, &r, &lost);
    return Rounded(r);
}

DecWork Mul(const DecWork& a, const DecWork& b) {
    if (a.n == 0 || b.n == 0) return DecWork{};
    DecWork r;
    MultiplyMagnitudes(a, b, &r);
    return Rounded(r);
}

DecWork Div(const DecWork& a, const DecWork& b) {
    if (a.n == 0) return DecWork{};
    DecWork r;
    bool inexact;
    DivideMagnitudes(a, b, DivisionKind::kQuotient, kQuotient, &r, &inexact);
    r.neg = a.neg != b.neg;
    return Rounded(r);
}

DecWork Small(int v) {
    DecWork w;
    w.neg = v < 0;
    unsigned m = static_cast<unsigned>(v < 0 ? -v : v);
    uint8_t rev[6];
    int n = 0;
    while (m) {
        rev[n++] = static_cast<uint8_t>(m % 100);
        m /= 100;
    }
    for (int i = 0; i < n; ++i) w.d[i] = rev[n - 1 - i];
    w.n = n;
    w.exp = n - 1;
    Trim(&w);
    if (w.n) w.neg = v < 0;
    return w;
}

// A constant's digits: "-0.1053..." with any number of digits.
DecWork Constant(const char* text) {
    DecWork w;
    w.neg = *text == '-';
    if (w.neg) ++text;
    uint8_t digits[2 * kWorkDigits];
    int count = 0, before = 0;
    bool point = false;
    for (; *text; ++text) {
        if (*text == '.') {
            point = true;
            continue;
        }
        if (!point) ++before;
        if (count < 2 * kDigits) digits[count++] = static_cast<uint8_t>(*text - '0');
    }
    // Aligned on the point: an odd count before it puts a leading zero in front.
    int lead = before % 2;
    w.n = 0;
    for (int i = -lead; i < count; i += 2)
        w.d[w.n++] = static_cast<uint8_t>((i >= 0 ? digits[i] * 10 : 0) + (i + 1 < count ? digits[i + 1] : 0));
    w.exp = (before + lead) / 2 - 1;
    bool neg = w.neg;
    Trim(&w);
    if (w.n) w.neg = neg;
    return w;
}

// Natural logarithms of 0.9, 0.8, ..., 0.2 and of 10, to 64 digits.
const char* const kLnTenths[8] = {
    "-0.1053605156578263012275009808393127983061203729832740725639392337",
    "-0.2231435513142097557662950903098345033746010855480072136712878725",
    "-0.3566749439387323789126387112411844779640167590469117875739377510",
    "-0.5108256237659906832055140963036619348781107964457682701779535578",
    "-0.6931471805599453094172321214581765680755001343602552541206800095",
    "-0.9162907318741550651835272117680110714501012199082624677919678820",
    "-1.203972804325935992622746217761838502953610930806023524298633567",
    "-1.609437912434100374600759333226187639525601354268517721912647891",
};
const char kLnTen[] = "2.302585092994045684017991454684364207601101488628772976033327901";

// Multiplies by 10^p exactly.
DecWork ScaledByTen(DecWork w, int p) {
    if (w.n == 0) return w;
    if (p % 2 != 0) {
        DecWork ten = Small(10);
        bool neg = w.neg;
        DecWork r;
        MultiplyMagnitudes(w, ten, &r);
        r.neg = neg;
        Trim(&r);
        w = r;
        p -= 1;
    }
    w.exp += p / 2;
    return w;
}

double Approximate(const DecWork& w) {
    double v = 0;
    for (int i = 0; i < w.n && i < 9; ++i) v = v * 100 + w.d[i];
    int shift = 2 * (w.exp - (w.n < 9 ? w.n : 9) + 1);
    v *= std::pow(10.0, shift);
    return w.neg ? -v : v;
}

bool Negligible(const DecWork& term, const DecWork& sum) {
    return term.n == 0 || (sum.n != 0 && term.exp < sum.exp - kReach + 1);
}

// ln of a positive number.
DecWork Ln(DecWork a) {
    // a = m x 10^k with m below 1 and at least 0.1.
    int k = IntegerDigitCount(a);
    DecWork m = ScaledByTen(a, -k);
    DecWork sum = Mul(Small(k), Constant(kLnTen));
    static const int kTenths[8] = {9, 8, 7, 6, 5, 4, 3, 2};
    for (int i = 0; i < 8; ++i) {
        DecWork c = ScaledByTen(Small(kTenths[i]), -1);
        if (CompareMagnitude(m, c) < 0) {
            m = Div(m, c);
            sum = Add(sum, Constant(kLnTenths[i]));
        }
    }
    // ln m = 2 atanh z with z = (m - 1) / (m + 1), small now that m is near 1.
    DecWork one = Small(1);
    DecWork z = Div(Add(m, one, true), Add(m, one));
    DecWork z2 = Mul(z, z);
    DecWork series{}, power = z;
    for (int k2 = 1; k2 < 2000; k2 += 2) {
        DecWork term = Div(power, Small(k2));
        if (Negligible(term, series)) break;
        series = Add(series, term);
        power = Mul(power, z2);
    }
    return Add(sum, Add(series, series));
}

// e^x; *range is 1 when the result is certainly above the stored range, -1 when below.
DecWork Exp(const DecWork& x, int* range) {
    *range = 0;
    if (x.n == 0) return Small(1);
    double approx = Approximate(x);
    if (approx > 700) {
        *range = 1;
        return DecWork{};
    }
    if (approx < -700) {
        *range = -1;
        return DecWork{};
    }
    DecWork ln10 = Constant(kLnTen);
    int n = static_cast<int>(std::lround(approx / 2.302585092994046));
    DecWork r = Add(x, Mul(Small(n), ln10), true);  // |r| about 1.2 at most
    r = Div(r, Small(16));
    DecWork sum = Small(1), term = Small(1);
    for (int k = 1; k < 200; ++k) {
        term = Div(Mul(term, r), Small(k));
        if (Negligible(term, sum)) break;
        sum = Add(sum, term);
    }
    for (int i = 0; i < 4; ++i) sum = Mul(sum, sum);
    return ScaledByTen(sum, n);
}

int Finish(DecWork r, DecimalNumber* out, bool lost) { return FinishInto(&r, out, lost); }

// digit x 10^power, exactly.
DecWork DigitTimesTen(int digit, int power) { return ScaledByTen(Small(digit), power); }

DecWork ExactSquare(const DecWork& w) {
    DecWork r;
    MultiplyMagnitudes(w, w, &r);
    Trim(&r);
    return r;
}

DecWork Unpacked(const DecimalNumber* a) {
    DecWork w;
    Unpack(a, &w);
    return w;
}

}  // namespace

int DecimalSquareRoot(DecimalNumber* out, const DecimalNumber* a) {
    DecWork x;
    Unpack(a, &x);
    Trim(&x);
    if (x.n == 0) {
        DecimalSetZero(out);
        return 0;
    }
    if (a->negative()) return Fail(kDecimalNegativeRoot);
    x.neg = false;
    // Newton's iteration from the double's root: each step doubles the correct digits.
    DecimalNumber seed;
    DecimalFromReal(&seed, std::sqrt(Approximate(x)), 0, 0);
    DecWork y;
    Unpack(&seed, &y);
    DecWork half = ScaledByTen(Small(5), -1);
    for (int i = 0; i < 4; ++i) y = Mul(Add(y, Div(x, y)), half);
    // The working root is within a few units of the 60th digit, which can still fall on the
    // wrong side of a rounding midpoint: settle the 38-digit result against the midpoints
    // next to it, squared exactly.
    DecWork r = y;
    RoundToSignificant(&r, kStoredSignificant, nullptr);
    int f = IntegerDigitCount(r);
    bool powerOfTen = SignificantDigitCount(r) == 1 && (r.d[0] == 1 || r.d[0] == 10);
    DecWork below = Add(r, DigitTimesTen(5, powerOfTen ? f - 40 : f - 39), true);
    DecWork above = Add(r, DigitTimesTen(5, f - 39));
    if (CompareMagnitude(x, ExactSquare(below)) < 0) {
        r = Add(r, DigitTimesTen(1, powerOfTen ? f - 39 : f - 38), true);
    } else if (CompareMagnitude(x, ExactSquare(above)) >= 0) {
        r = Add(r, DigitTimesTen(1, f - 38));
    }
    DecWork square = ExactSquare(r);
    return Finish(r, out, CompareMagnitude(square, x) != 0);
}

int DecimalLn(DecimalNumber* out, const DecimalNumber* a) {
    DecWork x;
    Unpack(a, &x);
    Trim(&x);
    if (x.n == 0 || a->negative()) return Fail(kDecimalOutsideDomain);
    if (x.n == 1 && x.exp == 0 && x.d[0] == 1) {  // ln 1 is exactly 0
        DecimalSetZero(out);
        return 0;
    }
    return Finish(Ln(x), out, true);
}

namespace {

int OutOfRange(DecimalNumber* out, bool above) {
    if (above) return Fail(kDecimalOverflow);
    ReportDecimalStatus(kDecimalUnderflow);
    DecimalSetZero(out);
    return 1;
}

// The integer power of a magnitude by repeated squaring; *range as for Exp.
DecWork IntegerPower(DecWork base, uint64_t e, int* range) {
    DecWork r = Small(1);
    *range = 0;
    constexpr int kFar = 200;  // base-100 exponents far beyond the stored range
    while (e != 0) {
        if (e & 1) r = Mul(r, base);
        e >>= 1;
        if (r.exp > kFar || (e != 0 && base.exp > kFar / 2)) {
            *range = 1;
            return r;
        }
        if (r.exp < -kFar || (e != 0 && base.exp < -kFar / 2)) {
            *range = -1;
            return r;
        }
        if (e != 0) base = Mul(base, base);
    }
    return r;
}

}  // namespace

int DecimalPower(DecimalNumber* out, const DecimalNumber* a, const DecimalNumber* b) {
    DecWork x, y;
    Unpack(a, &x);
    Unpack(b, &y);
    Trim(&x);
    Trim(&y);
    if (x.n == 0) {
        if (y.n == 0 || y.neg) return Fail(kDecimalOutsideDomain);
        DecimalSetZero(out);
        return 0;
    }
    DecWork one = Small(1);
    if (y.n == 0) return Finish(one, out, false);
    bool xneg = x.neg, yneg = y.neg;
    x.neg = y.neg = false;
    if (CompareMagnitude(y, one) == 0) {
        if (!yneg) return Finish(Unpacked(a), out, false);
        DecimalNumber unit;
        DecimalFromInt32(&unit, 1, 0, 0);
        return DecimalDivide(out, &unit, a);
    }
    bool integer = y.exp - y.n + 1 >= 0;
    if (xneg && !integer) return Fail(kDecimalOutsideDomain);
    int range = 0;
    DecWork r;
    if (integer) {
        bool odd = y.exp < y.n && y.d[y.exp] % 2 == 1;  // the units digit of the exponent
        if (y.exp >= 9) {  // 10^18 or more: only a magnitude of 1 stays in range
            if (CompareMagnitude(x, one) == 0) {
                r = one;
            } else {
                return OutOfRange(out, (CompareMagnitude(x, one) > 0) != yneg);
            }
        } else {
            uint64_t e = 0;
            for (int i = 0; i <= y.exp; ++i) e = e * 100 + (i < y.n ? y.d[i] : 0);
            r = IntegerPower(x, e, &range);
            if (range != 0) return OutOfRange(out, (range > 0) != yneg);
            if (yneg) r = Div(one, r);
        }
        r.neg = xneg && odd && r.n != 0;
        return Finish(r, out, false);
    }
    y.neg = yneg;
    r = Exp(Mul(y, Ln(x)), &range);
    if (range != 0) return OutOfRange(out, range > 0);
    return Finish(r, out, true);
}

int CurrencyLn(int64_t* out, int64_t a) {
    DecimalNumber x, r;
    CurrencyToDecimal(&x, a, 0, 0);
    if (DecimalLn(&r, &x) < 0) return -1;
    return DecimalToCurrency(&r, out) < 0 ? -1 : 0;
}

int CurrencyPower(int64_t* out, int64_t a, int64_t b) {
    DecimalNumber x, y, r;
    CurrencyToDecimal(&x, a, 0, 0);
    CurrencyToDecimal(&y, b, 0, 0);
    if (DecimalPower(&r, &x, &y) < 0) return -1;
    return DecimalToCurrency(&r, out) < 0 ? -1 : 0;
}
