// Digit-level machinery of the decimals: base-100 digit strings with carries and borrows.
#include "decimal_work.h"

#include <cstring>

#include "exact_status.h"

namespace decimal_detail {

void Unpack(const DecimalNumber* in, DecWork* out) {
    out->exp = in->exponent;
    out->neg = in->negative();
    out->n = in->count();
    std::memcpy(out->d, in->digits, static_cast<size_t>(out->n));
}

void Trim(DecWork* w) {
    int first = 0;
    while (first < w->n && w->d[first] == 0) ++first;
    if (first == w->n) {
        w->n = 0;
        w->exp = 0;
        w->neg = false;
        return;
    }
    int last = w->n;
    while (w->d[last - 1] == 0) --last;
    if (first > 0) std::memmove(w->d, w->d + first, static_cast<size_t>(last - first));
    w->n = last - first;
    w->exp -= first;
}

int IntegerDigitCount(const DecWork& w) { return 2 * w.exp + (w.d[0] >= 10 ? 2 : 1); }

int SignificantDigitCount(const DecWork& w) {
    return 2 * w.n - (w.d[0] < 10 ? 1 : 0) - (w.d[w.n - 1] % 10 == 0 ? 1 : 0);
}

void RoundToSignificant(DecWork* w, int significant, bool* lost) {
    if (w->n == 0) return;
    int start = w->d[0] < 10 ? 1 : 0;  // the first decimal digit's place in the 2n-digit string
    if (2 * w->n - start <= significant) return;
    // A leading zero digit takes any carry out of the first digit, including the cut before it.
    std::memmove(w->d + 1, w->d, static_cast<size_t>(w->n));
    w->d[0] = 0;
    w->exp += 1;
    w->n += 1;
    int cut = 2 + start + significant;  // decimal digits kept, counted in the new string
    int keep = cut / 2;                 // digit bytes that remain, partly or wholly
    bool up;
    bool dropped = false;
    if (cut % 2 == 1) {
        uint8_t& last = w->d[keep];
        up = last % 10 >= 5;
        dropped = last % 10 != 0;
        last = static_cast<uint8_t>(last - last % 10);
        keep += 1;
    } else {
        up = w->d[keep] >= 50;
    }
    for (int i = cut / 2 + (cut % 2); i < w->n && !dropped; ++i)
        if (w->d[i] != 0) dropped = true;
    w->n = keep;
    if (up) {
        int i = keep - 1;
        int add = cut % 2 == 1 ? 10 : 1;
        while (true) {
            int v = w->d[i] + add;
            if (v < 100) {
                w->d[i] = static_cast<uint8_t>(v);
                break;
            }
            w->d[i] = static_cast<uint8_t>(v - 100);
            add = 1;
            --i;  // never below 0: the leading zero absorbs the last carry
        }
    }
    if (dropped && lost) *lost = true;
    bool neg = w->neg;
    Trim(w);
    if (w->n != 0) w->neg = neg;
}

int FinishInto(DecWork* w, DecimalNumber* out, bool lost) {
    bool neg = w->neg;
    Trim(w);
    if (w->n != 0) w->neg = neg;
    if (w->n >= kDecimalMaxDigits) RoundToSignificant(w, kStoredSignificant, &lost);
    int result = 0;
    if (lost) {
        ReportDecimalStatus(kDecimalDigitsLost);
        result = 1;
    }
    if (w->n != 0 && w->exp > kDecimalMaxExponent) {
        ReportDecimalStatus(kDecimalOverflow);
        return -1;
    }
    if (w->n != 0 && w->exp < kDecimalMinExponent) {
        ReportDecimalStatus(kDecimalUnderflow);
        DecimalSetZero(out);
        return 1;
    }
    out->exponent = static_cast<int8_t>(w->exp);
    out->signAndCount = static_cast<uint8_t>(w->n | (w->neg && w->n ? 0x80 : 0));
    std::memcpy(out->digits, w->d, static_cast<size_t>(w->n));
    return result;
}

int CompareMagnitude(const DecWork& a, const DecWork& b) {
    if (a.n == 0 || b.n == 0) return (a.n != 0) - (b.n != 0);
    if (a.exp != b.exp) return a.exp > b.exp ? 1 : -1;
    int n = a.n < b.n ? a.n : b.n;
    for (int i = 0; i < n; ++i)
        if (a.d[i] != b.d[i]) return a.d[i] > b.d[i] ? 1 : -1;
    return (a.n > n) - (b.n > n);
}

namespace {

// Places both digit strings on one grid from the higher top down to the lower bottom.
struct Grid {
    int top;   // power of 100 of slot 1 (slot 0 takes a carry)
    int size;  // slots used, the carry slot included
};

bool OnGrid(const DecWork& a, const DecWork& b, int reach, Grid* g) {
    int diff = a.exp - b.exp;
    if (diff > reach || -diff > reach) return false;
    int top = a.exp > b.exp ? a.exp : b.exp;
    int lowA = a.exp - a.n + 1, lowB = b.exp - b.n + 1;
    int low = lowA < lowB ? lowA : lowB;
    g->top = top;
    g->size = top - low + 2;
    return true;
}

void Place(const DecWork& x, const Grid& g, uint8_t* slots) {
    std::memcpy(slots + 1 + (g.top - x.exp), x.d, static_cast<size_t>(x.n));
}

void CopyLarger(const DecWork& a, const DecWork& b, DecWork* out, bool* lost) {
    const DecWork& big = a.exp > b.exp ? a : b;
    bool neg = out->neg;
    *out = big;
    out->neg = neg;
    *lost = true;
}

}  // namespace

void AddMagnitudes(const DecWork& a, const DecWork& b, int reach, DecWork* out, bool* lost) {
    Grid g;
    if (!OnGrid(a, b, reach, &g)) return CopyLarger(a, b, out, lost);
    uint8_t x[kWorkDigits], y[kWorkDigits];
    std::memset(x, 0, static_cast<size_t>(g.size));
    std::memset(y, 0, static_cast<size_t>(g.size));
    Place(a, g, x);
    Place(b, g, y);
    int carry = 0;
    for (int i = g.size - 1; i >= 0; --i) {
        int v = x[i] + y[i] + carry;
        carry = v >= 100;
        out->d[i] = static_cast<uint8_t>(carry ? v - 100 : v);
    }
    out->n = g.size;
    out->exp = g.top + 1;
}

void SubtractMagnitudes(const DecWork& a, const DecWork& b, int reach, DecWork* out, bool* lost) {
    Grid g;
    if (!OnGrid(a, b, reach, &g)) return CopyLarger(a, b, out, lost);
    uint8_t x[kWorkDigits], y[kWorkDigits];
    std::memset(x, 0, static_cast<size_t>(g.size));
    std::memset(y, 0, static_cast<size_t>(g.size));
    Place(a, g, x);
    Place(b, g, y);
    int borrow = 0;
    for (int i = g.size - 1; i >= 0; --i) {
        int v = x[i] - y[i] - borrow;
        borrow = v < 0;
        out->d[i] = static_cast<uint8_t>(borrow ? v + 100 : v);
    }
    out->n = g.size;
    out->exp = g.top + 1;
}

void SignedAdd(const DecWork& a, const DecWork& b, bool negateB, int reach, DecWork* out, bool* lost) {
    bool bneg = b.neg != negateB;
    if (b.n == 0) {
        *out = a;
        return;
    }
    if (a.n == 0) {
        *out = b;
        out->neg = bneg;
        return;
    }
    if (a.neg == bneg) {
        out->neg = a.neg;
        AddMagnitudes(a, b, reach, out, lost);
        return;
    }
    int c = CompareMagnitude(a, b);
    if (c == 0) {
        out->n = 0;
        out->exp = 0;
        out->neg = false;
        return;
    }
    if (c > 0) {
        out->neg = a.neg;
        SubtractMagnitudes(a, b, reach, out, lost);
    } else {
        out->neg = bneg;
        SubtractMagnitudes(b, a, reach, out, lost);
    }
}

namespace {

// Base-100 digits paired into base-10000 limbs, the last one padded with a zero digit.
int ToLimbs(const DecWork& w, uint32_t* limbs) {
    int n = (w.n + 1) / 2;
    for (int k = 0; k < n; ++k) {
        uint32_t low = 2 * k + 1 < w.n ? w.d[2 * k + 1] : 0;
        limbs[k] = w.d[2 * k] * 100u + low;
    }
    return n;
}

}  // namespace

void MultiplyMagnitudes(const DecWork& a, const DecWork& b, DecWork* out) {
    // Schoolbook in base 10000: a quarter of the digit products of base 100. A column sums
    // at most 36 products below 10^8, which stays below 2^32.
    uint32_t x[kWorkDigits / 2 + 1], y[kWorkDigits / 2 + 1];
    int nx = ToLimbs(a, x), ny = ToLimbs(b, y);
    uint32_t acc[kWorkDigits + 2];
    int n = nx + ny;
    std::memset(acc, 0, sizeof(uint32_t) * static_cast<size_t>(n));
    for (int i = 0; i < nx; ++i) {
        uint32_t xi = x[i];
        if (xi == 0) continue;
        uint32_t* row = acc + i + 1;
        for (int j = 0; j < ny; ++j) row[j] += xi * y[j];
    }
    uint32_t carry = 0;
    for (int k = n - 1; k >= 0; --k) {
        uint32_t v = acc[k] + carry;
        carry = v / 10000;
        acc[k] = v - carry * 10000;
    }
    // Limb 0 holds the powers Ea + Eb + 1 and Ea + Eb. More digits than the work form holds
    // are cut: the callers keep far fewer significant digits, so only digits past the
    // rounding one go.
    int count = 2 * n;
    if (count > kWorkDigits) count = kWorkDigits;
    for (int k = 0; k < count; ++k) {
        uint32_t limb = acc[k / 2];
        out->d[k] = static_cast<uint8_t>(k % 2 == 0 ? limb / 100 : limb % 100);
    }
    out->n = count;
    out->exp = a.exp + b.exp + 1;
    out->neg = a.neg != b.neg;
}

void DivideMagnitudes(const DecWork& a, const DecWork& b, DivisionKind kind, int quotientDigits,
                      DecWork* out, bool* inexact) {
    const int nb = b.n;
    // W holds nb leading zeros, then the dividend's digits, then zeros: the window of step i
    // is W[i .. i + nb], whose lowest digit is dividend digit i at power a.exp - i, so step i
    // yields the quotient digit of power a.exp - i - (b.exp - nb + 1).
    int firstStep = nb - 1;                 // earlier windows are below the divisor
    int firstPower = a.exp - b.exp;         // quotient power at firstStep
    int lastStep;
    if (kind == DivisionKind::kQuotient) {
        lastStep = firstStep + quotientDigits;  // one more digit: the first may be 0
    } else {
        lastStep = firstStep + firstPower;      // the quotient digit of power 0
        if (kind == DivisionKind::kInteger && lastStep > firstStep + quotientDigits)
            lastStep = firstStep + quotientDigits;
    }
    constexpr int kSlots = 200 + 2 * kWorkDigits;
    int32_t w[kSlots];
    int used = nb + a.n > lastStep + nb + 1 ? nb + a.n : lastStep + nb + 1;
    std::memset(w, 0, sizeof(int32_t) * static_cast<size_t>(used));
    for (int i = 0; i < a.n; ++i) w[nb + i] = a.d[i];
    int d0 = b.d[0], d1 = nb > 1 ? b.d[1] : 0;
    int den = d0 * 100 + d1;

    out->n = 0;
    out->exp = firstPower;
    out->neg = false;
    bool remainderLeft = false;
    int step = firstStep;
    for (; step <= lastStep; ++step) {
        int32_t* win = w + step;
        int w2 = nb > 1 ? win[2] : 0;
        int num = win[0] * 10000 + win[1] * 100 + w2;
        int q = num / den;
        if (q > 99) q = 99;
        if (q > 0) {
            int borrow = 0;
            for (int k = nb - 1; k >= 0; --k) {
                int t = win[k + 1] - q * b.d[k] - borrow;
                if (t < 0) {
                    borrow = (99 - t) / 100;
                    t += borrow * 100;
                } else {
                    borrow = 0;
                }
                win[k + 1] = t;
            }
            win[0] -= borrow;
            while (win[0] < 0) {  // the estimate was too large: add the divisor back
                --q;
                int carry = 0;
                for (int k = nb - 1; k >= 0; --k) {
                    int t = win[k + 1] + b.d[k] + carry;
                    carry = t >= 100;
                    win[k + 1] = carry ? t - 100 : t;
                }
                win[0] += carry;
            }
        }
        while (true) {  // too small: the window still holds a divisor
            bool ge = win[0] > 0;
            if (!ge) {
                ge = true;
                for (int k = 0; k < nb; ++k) {
                    if (win[k + 1] != b.d[k]) {
                        ge = win[k + 1] > b.d[k];
                        break;
                    }
                }
            }
            if (!ge) break;
            ++q;
            int borrow = 0;
            for (int k = nb - 1; k >= 0; --k) {
                int t = win[k + 1] - b.d[k] - borrow;
                borrow = t < 0;
                win[k + 1] = borrow ? t + 100 : t;
            }
            win[0] -= borrow;
        }
        if (kind != DivisionKind::kRemainder) {
            if (out->n == 0 && q == 0) {
                out->exp -= 1;
            } else {
                out->d[out->n++] = static_cast<uint8_t>(q);
            }
        }
        // A quotient that ends early needs no further digits.
        if (kind == DivisionKind::kQuotient && step >= a.n - 1) {
            bool rest = false;
            for (int k = step + 1; k <= step + nb; ++k) rest |= w[k] != 0;
            if (!rest) {
                ++step;
                break;
            }
        }
    }
    used = step;  // windows processed: the remainder starts at W[used]
    if (kind == DivisionKind::kRemainder) {
        if (firstPower < 0) {  // |a| < |b|: the remainder is a itself
            *out = a;
            out->neg = false;
            return;
        }
        int end = nb + a.n;
        if (end < used + nb) end = used + nb;
        int count = end - used;
        int first = used;
        while (count > 0 && w[first] == 0) {
            ++first;
            --count;
        }
        if (count > kWorkDigits) count = kWorkDigits;
        for (int k = 0; k < count; ++k) out->d[k] = static_cast<uint8_t>(w[first + k]);
        out->n = count;
        out->exp = a.exp - (first - nb);
        return;
    }
    int tailEnd = nb + a.n > used + nb ? nb + a.n : used + nb;
    for (int k = used; k < tailEnd; ++k) remainderLeft |= w[k] != 0;
    if (out->n == 0) out->exp = 0;
    if (inexact) *inexact = remainderLeft;
}

}  // namespace decimal_detail
