// The number scanner: a table-driven automaton over the comparison form of each character,
// collecting up to 38 significant digits exactly before anything is converted.
#include <cstdlib>
#include <cstring>
#include <cstdio>

#include "runtime/text_parse.h"
#include "parse_adapters.h"

namespace {

// Reads a number from the start of a text into g_scan and, outside decimal mode, tries a 32-bit
// integer before a real. ScanNumberText feeds character classes to the automaton and collects
// digits, point position and exponent; Finish turns these into the result. ParseNumberText runs
// the scan, applies the sign to integers and reals and converts to the wanted mode. g_scan is one
// shared record that each scan clears, so a caller must take what it needs before the next scan,
// and two threads must not scan at once.
NumberScanState g_scan;

// Character classes of the automaton.
enum { kDigit, kPoint, kExpLetter, kPlus, kMinus, kOther };

// The comparison form is classified, so variants of a character that share a form act alike. The
// zero at the end of a text has to fall into kOther, which is what ends a number there.
int ClassOf(wchar_t c) {
    c = NormalizeCharForCompare(c);
    if (c >= L'0' && c <= L'9') return kDigit;
    switch (c) {
    case L'.': return kPoint;
    case L'E': return kExpLetter;
    case L'+': return kPlus;
    case L'-': return kMinus;
    default: return kOther;
    }
}

// Actions (each is also the next state).
enum {
    // Values 11 to 13 end the scan at once, so the table has rows only for 0 to 10.
    kActReset = 0, kActPlus = 1, kActNegative = 2, kActIntDigit = 3, kActLeadingPoint = 4,
    kActPointAfterDigits = 5, kActFractionDigit = 6, kActExponent = 7, kActExpPlus = 8,
    kActExpMinus = 9, kActExpDigit = 10, kActFinish = 11, kActNotANumber = 12, kActBadExponent = 13,
};

// next action by [state][class]; states 0-10 are the actions that led there.
constexpr unsigned char kAutomaton[11][6] = {
    // digit .   E   +   -  other
    {3, 4, 12, 1, 2, 12},     // 0 start
    {3, 4, 12, 12, 12, 12},   // 1 after +
    {3, 4, 12, 12, 12, 12},   // 2 after -
    {3, 5, 7, 11, 11, 11},    // 3 integer digit
    {6, 12, 12, 12, 12, 12},  // 4 leading .
    {6, 11, 7, 11, 11, 11},   // 5 . after digits
    {6, 11, 7, 11, 11, 11},   // 6 fraction digit
    {10, 13, 13, 8, 9, 13},   // 7 E
    {10, 13, 13, 13, 13, 13}, // 8 exponent +
    {10, 13, 13, 13, 13, 13}, // 9 exponent -
    {10, 11, 11, 11, 11, 11}, // 10 exponent digit
};

int Fail(int row) {
    g_scan.errorRow = row;
    return kScanError;
}

// Lexicographic comparison of the significant digits with a digit string of the same
// scale (missing digits count as zeros).
int CompareDigits(const char* digits, int count, const char* limit) {
    // Only digits are compared, so both sides must have the same power of ten. "21" against
    // "2147483647" differs at the third place, 0 against 1 less than 5, and is smaller.
    const int limitCount = static_cast<int>(std::strlen(limit));
    const int n = count > limitCount ? count : limitCount;
    for (int i = 0; i < n; ++i) {
        const char a = i < count ? digits[i] : '0';
        const char b = i < limitCount ? limit[i] : '0';
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

// Writes d.ddd...E+nnn (with a leading '-' when asked) and answers its length.
int ScientificText(char* out, bool withSign, int exponent) {
    // Needs at least one digit, which Finish makes sure of. Digits 125 with exponent 2 give
    // "1.25E+002"; a single digit gets no point.
    char* p = out;
    if (withSign && g_scan.negative) *p++ = '-';
    *p++ = g_scan.digits[0];
    if (g_scan.digitCount > 1) {
        *p++ = '.';
        std::memcpy(p, g_scan.digits + 1, g_scan.digitCount - 1);
        p += g_scan.digitCount - 1;
    }
    p += std::sprintf(p, "E%c%03d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return static_cast<int>(p - out);
}

int Finish() {
    const int64_t exponent = g_scan.exponent * g_scan.exponentSign;
    while (g_scan.digitCount > 0 && g_scan.digits[g_scan.digitCount - 1] == '0') --g_scan.digitCount;
    g_scan.digits[g_scan.digitCount] = '\0';
    // Only zeros were read, as in "0.00". This is answered here because the later steps need a
    // first digit.
    if (g_scan.digitCount == 0) {
        if (g_scan.decimalMode) {
            std::memset(g_scan.decimalResult, 0, sizeof g_scan.decimalResult);
            return kScanDecimal;
        }
        g_scan.integerResult = 0;
        return kScanInteger;
    }
    // The number of digits before the decimal point once the exponent is applied. "12.5E1" has
    // digits 125, point position 2 and exponent 1, so length 3 and the integer 125.
    const int64_t length = g_scan.pointPosition + exponent;
    // No fraction is left when length covers all digits. The sign plays no part in the test, so
    // -2147483648 becomes a real here.
    if (!g_scan.decimalMode && length >= g_scan.digitCount && length <= 10 &&
        (length < 10 || CompareDigits(g_scan.digits, g_scan.digitCount, "2147483647") <= 0)) {
        int64_t value = 0;
        // Puts back zeros that were stripped or that the exponent adds: "1.5E3" has digits 15 and
        // length 4, which gives 1500.
        for (int i = 0; i < length; ++i) value = value * 10 + (i < g_scan.digitCount ? g_scan.digits[i] - '0' : 0);
        g_scan.integerResult = static_cast<int32_t>(value);
        return kScanInteger;
    }
    // The exponent checks while scanning keep this well inside int.
    const int scientificExponent = static_cast<int>(length - 1);
    char text[kMaxScanDigits + 16];
    if (g_scan.decimalMode) {
        // The sign goes into the text, so the decimal result needs no later negation.
        ScientificText(text, true, scientificExponent);
        const int status = DecimalFromScientificText(g_scan.decimalResult, text);
        if (status >= 0) return kScanDecimal;
        return Fail(DecimalStatusRow());
    }
    // Up to 15 digits scaled by at most 10^22 are exact doubles on both sides of one
    // correctly rounded multiplication or division: no text round trip needed.
    const int64_t scale = length - g_scan.digitCount;
    // "0.05" has digits 5 and length -1, so scale -2 and the value 5 / 100.
    if (g_scan.digitCount <= 15 && scale >= -22 && scale <= 22) {
        static const double kPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        int64_t mantissa = 0;
        for (int i = 0; i < g_scan.digitCount; ++i) mantissa = mantissa * 10 + (g_scan.digits[i] - '0');
        const double m = static_cast<double>(mantissa);
        g_scan.realResult = scale >= 0 ? m * kPowers[scale] : m / kPowers[-scale];
        return kScanReal;
    }
    // Both ends are refused before the conversion, so that __mingw_strtod gets no value that would
    // overflow or lose precision near zero. When the exponent is at the limit itself, the digits
    // decide.
    if (scientificExponent > 308 ||
        (scientificExponent == 308 && CompareDigits(g_scan.digits, g_scan.digitCount, "179769313486231") > 0))
        return Fail(52);
    if (scientificExponent < -308 ||
        (scientificExponent == -308 && CompareDigits(g_scan.digits, g_scan.digitCount, "222507385850721") < 0))
        return Fail(53);
    ScientificText(text, false, scientificExponent);
    g_scan.realResult = __mingw_strtod(text, nullptr);
    return kScanReal;
}

}  // namespace

// A view of the shared record: the next scan overwrites it.
const NumberScanState& LastNumberScan() { return g_scan; }

int64_t ScanDigits(const wchar_t* text, int* position, int maxDigits) {
    // Works on a copy, so the caller's position moves only on success. -1 means no digit at this
    // place, -2 too many digits or a value above 0x7FFFFFFF.
    int p = *position;
    if (text[p] < L'0' || text[p] > L'9') return -1;
    int64_t value = 0;
    int count = 0;
    while (text[p] >= L'0' && text[p] <= L'9') {
        // A longer run is refused, not cut: "1234" with maxDigits 3 answers -2. Leading zeros
        // count too.
        if (++count > maxDigits) return -2;
        value = value * 10 + (text[p] - L'0');
        if (value > 0x7FFFFFFF) return -2;
        ++p;
    }
    *position = p;
    return value;
}

int ScanNumberText(const wchar_t* text, bool decimalMode) {
    std::memset(&g_scan, 0, sizeof g_scan);
    g_scan.exponentSign = 1;
    g_scan.decimalMode = decimalMode;
    int state = 0;
    int position = 0;
    // For "1.5E3" the states are 0, 3, 5, 6, 7 and 10, and the terminator then brings kActFinish.
    for (;; ++position) {
        const wchar_t c = text[position];
        const int action = kAutomaton[state][ClassOf(c)];
        switch (action) {
        case kActNegative:
            g_scan.negative = true;
            break;
        case kActIntDigit: {
            const char digit = static_cast<char>('0' + (NormalizeCharForCompare(c) - L'0'));
            if (g_scan.digitCount == 0 && digit == '0') break;  // leading zero
            // Leading zeros take no room, but zeros after the first significant digit do, even
            // those that Finish strips later.
            if (g_scan.digitCount >= kMaxScanDigits) return Fail(54);
            g_scan.digits[g_scan.digitCount++] = digit;
            ++g_scan.pointPosition;
            break;
        }
        case kActFractionDigit: {
            const char digit = static_cast<char>('0' + (NormalizeCharForCompare(c) - L'0'));
            // Zeros between the point and the first significant digit move the point to the left:
            // "0.05" ends with digits 5 and point position -1.
            if (g_scan.digitCount == 0 && digit == '0') {
                --g_scan.pointPosition;
                break;
            }
            if (g_scan.digitCount >= kMaxScanDigits) return Fail(54);
            g_scan.digits[g_scan.digitCount++] = digit;
            break;
        }
        case kActExponent: g_scan.exponentSign = 1; break;
        case kActExpMinus: g_scan.exponentSign = -1; break;
        case kActExpDigit: {
            // The limits below are tested after each digit, so a long exponent is stopped before
            // it can overflow.
            g_scan.exponent = g_scan.exponent * 10 + (NormalizeCharForCompare(c) - L'0');
            const int64_t signedExponent = g_scan.exponent * g_scan.exponentSign;
            // Point position plus exponent may run from -307 to 309, which is a scientific
            // exponent of -308 to 308: "1E308" passes and "1E309" fails.
            if (signedExponent > 309 - g_scan.pointPosition) return Fail(52);
            if (signedExponent < -g_scan.pointPosition - 307) return Fail(53);
            break;
        }
        case kActFinish:
            // The character that ended the number is not counted: "12abc" gives 12 with 2
            // characters used.
            g_scan.charsUsed = position;
            return Finish();
        case kActNotANumber:
            g_scan.charsUsed = 0;
            return kScanNotANumber;
        case kActBadExponent:
            return Fail(139);
        default:
            break;
        }
        state = action;
    }
}

int ParseNumberText(const wchar_t* text, ParsedNumber* out, int mode) {
    std::memset(out, 0, sizeof *out);
    const int scanned = ScanNumberText(text, mode == kParseDecimal);
    const bool negative = g_scan.negative;
    out->kind = scanned;
    switch (scanned) {
    case kScanError:
        out->errorRow = g_scan.errorRow;
        return out->kind;
    case kScanNotANumber:
        return out->kind;
    case kScanInteger: {
        // Finish accepts at most 2147483647 as an integer, so the negation cannot overflow.
        const int32_t v = negative ? -g_scan.integerResult : g_scan.integerResult;
        if (mode == kParseReal) {
            out->kind = kScanReal;
            out->real = v;
        } else {
            out->integer = v;  // decimal mode never yields an integer scan
        }
        return out->kind;
    }
    case kScanReal: {
        const double x = negative ? -g_scan.realResult : g_scan.realResult;
        if (mode == kParseInteger) {
            int row = 0;
            // Fractions get here, and so do whole numbers that Finish left as reals, such as
            // -2147483648. A value that does not fit turns the result into an error with its row.
            if (!RealToInt32RoundedChecked(x, &out->integer, &row)) {
                out->kind = kScanError;
                out->errorRow = row;
            } else {
                out->kind = kScanInteger;
            }
        } else {
            out->real = x;
        }
        return out->kind;
    }
    case kScanDecimal: {
        std::memcpy(out->decimal, g_scan.decimalResult, sizeof out->decimal);
        if (mode == kParseInteger || mode == kParseReal) {
            const bool ok = mode == kParseInteger ? DecimalBytesToInt32(out->decimal, &out->integer)
                                                  : DecimalBytesToReal(out->decimal, &out->real);
            if (!ok) {
                out->kind = kScanError;
                out->errorRow = DecimalStatusRow();
            } else {
                out->kind = mode == kParseInteger ? kScanInteger : kScanReal;
            }
        }
        return out->kind;
    }
    }
    return out->kind;
}
