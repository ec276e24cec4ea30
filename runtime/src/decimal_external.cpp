// The external byte form of decimals: Oracle's NUMBER bytes behind a length byte.
#include <cstring>

#include "exact_status.h"
#include "runtime/decimal.h"

namespace {

// Converts decimals to length-prefixed bytes and back. The writer rounds a private copy, then
// biases the exponent and base-100 digits so that unsigned comparison of the bodies follows
// numeric order. The reader takes the sign from the first body byte, undoes the bias with a range
// check on each digit, and leaves the final step to DecimalFinish.
constexpr uint8_t kZeroByte = 128;
constexpr uint8_t kNegativeEnd = 102;

}  // namespace

int DecimalToExternalForm(uint8_t* out, const DecimalNumber* a, int precision, int scale) {
    DecimalNumber number;
    std::memcpy(&number, a, a->byteSize());
    if (DecimalRound(&number, precision, scale) < 0) return -1;
    int n = number.count();
    if (n == 0) {
        out[0] = 1;
        out[1] = kZeroByte;
        return 0;
    }
    int len = 0;
    uint8_t* body = out + 1;
    if (!number.negative()) {
        body[len++] = static_cast<uint8_t>(number.exponent + 193);
        for (int i = 0; i < n; ++i) body[len++] = static_cast<uint8_t>(number.digits[i] + 1);
    } else {
        // Negatives are mirrored so that larger magnitudes sort lower: 5 gives the body 193, 6,
        // while -5 gives 62, 96, 102.
        body[len++] = static_cast<uint8_t>(62 - number.exponent);
        for (int i = 0; i < n; ++i) body[len++] = static_cast<uint8_t>(101 - number.digits[i]);
        // With 20 digits the body already has its full 21 bytes, so the end mark is left out.
        if (n < 20) body[len++] = kNegativeEnd;
    }
    out[0] = static_cast<uint8_t>(len);
    return 0;
}

int DecimalFromExternalForm(DecimalNumber* out, const uint8_t* in) {
    int len = in[0];
    if (len == 0 || len > 21) {
        ReportDecimalStatus(kDecimalBadText);
        return -1;
    }
    const uint8_t* body = in + 1;
    if (len == 1 && body[0] == kZeroByte) {
        DecimalSetZero(out);
        return 0;
    }
    bool negative = body[0] < kZeroByte;
    int n = 0;
    for (int i = 1; i < len; ++i) {
        int b = body[i];
        if (negative && b == kNegativeEnd) break;
        int digit = negative ? 101 - b : b - 1;
        if (digit < 0 || digit > 99) {
            ReportDecimalStatus(kDecimalBadText);
            return -1;
        }
        // A bad byte later on still fails the call, leaving out partly written.
        out->digits[n++] = static_cast<uint8_t>(digit);
    }
    out->exponent = static_cast<int8_t>(negative ? 62 - body[0] : body[0] - 193);
    out->signAndCount = static_cast<uint8_t>(n | (negative && n ? 0x80 : 0));
    return DecimalFinish(out);
}
