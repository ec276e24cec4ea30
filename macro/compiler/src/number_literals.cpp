// Number literals of the scanner: decimal numbers through the runtime's number scanner, and
// the hexadecimal digits of "&H".
#include <cstring>

#include "compiler/line_table.h"
#include "compiler/scanner.h"
#include "runtime/error.h"
#include "runtime/text_parse.h"
#include "text/normalize.h"

namespace {

constexpr uint32_t kDecimalLiteralBytes = 22;
constexpr uint32_t kHexTooLong = 146;

}  // namespace

uint32_t ScanNumberLiteral(const wchar_t* text, TokenValue* value) {
    ParseContext* ctx = g_parseContext;
    const bool decimal = ctx->decimalRequested != 0;
    ctx->decimalRequested = 0;
    value->token = kTokNumber;
    if (!decimal) {
        // Most literals are a few ASCII digits ended by an ASCII character that cannot go on
        // a number (none of a digit, ".", "E" and "e"): up to nine such digits are the integer
        // the number scanner would make of them, taken without its automaton.
        uint32_t used = 0;
        int32_t integer = 0;
        while (used < 9 && text[used] >= L'0' && text[used] <= L'9') integer = integer * 10 + (text[used++] - L'0');
        const wchar_t next = text[used];
        if (used > 0 && next < 0x80 && !(next >= L'0' && next <= L'9') && next != L'.' && next != L'E' && next != L'e') {
            value->setLiteralKind(kLiteralInteger);
            value->payload.integer = integer;
            return used;
        }
    }
    switch (ScanNumberText(text, decimal)) {
    case kScanInteger:
        value->setLiteralKind(kLiteralInteger);
        value->payload.integer = LastNumberScan().integerResult;
        break;
    case kScanReal:
        value->setLiteralKind(kLiteralReal);
        value->payload.real = LastNumberScan().realResult;
        break;
    case kScanDecimal: {
        TextBlock* block = AllocTextBlock(kDecimalLiteralBytes);
        if (!block) return 0;
        std::memcpy(TextBlockData(block), LastNumberScan().decimalResult, kDecimalLiteralBytes);
        value->setLiteralKind(kLiteralDecimal);
        value->payload.block = block;
        break;
    }
    case kScanError:
        ReportParseError(static_cast<uint32_t>(LastNumberScan().errorRow));
        return 0;
    default:
        return 0;
    }
    return static_cast<uint32_t>(LastNumberScan().charsUsed);
}

int32_t ScanHexLiteral() {
    TokenValue* value = ScannerToken(g_parseContext);
    uint32_t result = 0;
    int digits = 0;
    for (;;) {
        const wchar_t c = NormalizeCharForCompare(NextSourceChar());
        uint32_t digit;
        if (c >= L'0' && c <= L'9') {
            digit = c - L'0';
        } else if (c >= L'A' && c <= L'F') {
            digit = c - L'A' + 10;
        } else {
            UngetSourceChar();
            break;
        }
        if (++digits > 8) {
            ReportParseError(kHexTooLong);
            return 0;
        }
        result = result * 16 + digit;
    }
    if (digits == 0) return 0;
    value->setLiteralKind(kLiteralInteger);
    value->payload.integer = static_cast<int32_t>(result);  // eight digits wrap into the sign bit
    value->token = kTokPrefixedNumber;
    return kTokPrefixedNumber;
}

void RequestDecimalLiteral() { g_parseContext->decimalRequested = 1; }
