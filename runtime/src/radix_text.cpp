/*
 * Writes 64-bit integers as text in a radix of 2 to 36, narrow or wide, through one template for
 * both character types. The signed form writes a minus sign and hands the magnitude to the
 * unsigned one. The caller's buffer needs 65 characters unsigned and 66 signed for the longest
 * case, radix 2 with its terminator.
 */
#include "runtime/radix_text.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

template <typename Ch>
Ch* WriteRadix(Ch* buffer, unsigned radix, uint64_t value) {
    // Radix 0 would divide by zero and radix 1 would never end.
    if (radix < 2) {
        buffer[0] = 0;
        return buffer;
    }
    if (radix > 36) radix = 36;
    Ch* p = buffer;
    // 64-bit division only while the high half is in use; 32-bit afterwards.
    while (value >> 32) {
        *p++ = static_cast<Ch>(kDigits[value % radix]);
        value /= radix;
    }
    uint32_t low = static_cast<uint32_t>(value);
    // Runs at least once, so that 0 gives one digit.
    do {
        *p++ = static_cast<Ch>(kDigits[low % radix]);
        low /= radix;
    } while (low != 0);
    *p = 0;
    // The digits came out lowest first: 26 in radix 16 was stored as A1 and becomes 1A.
    for (Ch *a = buffer, *b = p - 1; a < b; ++a, --b) {
        Ch t = *a;
        *a = *b;
        *b = t;
    }
    return buffer;
}

template <typename Ch>
Ch* WriteSignedRadix(Ch* buffer, unsigned radix, int64_t value) {
    if (value >= 0 || radix < 2) return WriteRadix(buffer, radix, value < 0 ? 0 : static_cast<uint64_t>(value));
    buffer[0] = static_cast<Ch>('-');
    WriteRadix(buffer + 1, radix, 0 - static_cast<uint64_t>(value));  // the minimum included
    return buffer;
}

}  // namespace

char* IntegerToRadixText(char* buffer, unsigned radix, uint64_t value) { return WriteRadix(buffer, radix, value); }
wchar_t* IntegerToRadixText(wchar_t* buffer, unsigned radix, uint64_t value) {
    return WriteRadix(buffer, radix, value);
}
char* SignedIntegerToRadixText(char* buffer, unsigned radix, int64_t value) {
    return WriteSignedRadix(buffer, radix, value);
}
wchar_t* SignedIntegerToRadixText(wchar_t* buffer, unsigned radix, int64_t value) {
    return WriteSignedRadix(buffer, radix, value);
}
