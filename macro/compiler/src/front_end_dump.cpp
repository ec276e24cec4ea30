// Text dumps of the front end for the mcdump tool and tests.
#include "compiler/front_end_dump.h"
#include "compiler/tree_dump.h"
#include "compiler/line_table.h"

#include <cstdarg>
#include <cstdio>

#include "compiler/parse_tree.h"
#include "compiler/parser.h"
#include "compiler/scanner.h"
#include "runtime/hooks.h"

namespace {

// The token observer and the option hook are plain functions with no argument for the dump, so its
// state is kept here. DumpFrontEnd sets it for the length of one parse, which means two dumps must
// not overlap.
std::wstring* g_dump = nullptr;
uint32_t g_dumpOptions = 0;

uint32_t DumpOptions() { return g_dumpOptions; }

// Writes through the shared pointer, so it may only run while DumpFrontEnd has it set.
void ObserveToken(int32_t code, const TokenValue& value) {
    *g_dump += DescribeToken(code, value);
    *g_dump += L'\n';
}

// Line ends are escaped so that a token stays on one line of the dump. The loop goes by length, so
// a zero unit does not end the text. The text must not be null.
std::wstring Quoted(const CountedText* text) {
    std::wstring out = L"\"";
    for (uint32_t i = 0; i < text->length(); ++i) {
        const wchar_t c = text->units[i];
        switch (c) {
        case L'\r': out += L"\\r"; break;
        case L'\n': out += L"\\n"; break;
        case L'"': out += L"\\\""; break;
        case L'\\': out += L"\\\\"; break;
        default: out += c; break;
        }
    }
    return out + L"\"";
}

// Holds at most 127 characters and cuts anything longer. The last unit is set by hand because
// _vsnwprintf writes no terminator when the output fills the limit. Token text is of any length
// and so goes through Quoted instead.
std::wstring Format(const wchar_t* format, ...) {
    wchar_t buffer[128];
    va_list args;
    va_start(args, format);
    _vsnwprintf(buffer, 127, format, args);
    va_end(args);
    buffer[127] = 0;
    return buffer;
}

// The value part of a token's line.
std::wstring ValueText(int32_t code, const TokenValue& v) {
    switch (v.literalKind()) {
    case kLiteralInteger: return Format(L"%d", v.payload.integer);
    // Seventeen significant digits are enough to tell any two doubles apart.
    case kLiteralReal: return Format(L"%.17g", v.payload.real);
    case kLiteralDecimal: {
        const uint8_t* bytes = static_cast<const uint8_t*>(TextBlockData(v.payload.block));
        std::wstring out = L"decimal";
        if (!bytes) return out;
        // The low seven bits of the second byte give the number of bytes after the first two. A
        // second byte of 0x83 gives 5 bytes in all, and the loop stops at 22 whatever the size
        // says.
        const uint32_t size = 2u + (bytes[1] & 0x7Fu);
        for (uint32_t i = 0; i < size && i < 22; ++i) out += Format(L" %02X", bytes[i]);
        return out;
    }
    case kLiteralDate:
        return Format(L"date %u/%u/%u", v.payload.date.year, v.payload.date.month, v.payload.date.day);
    case kLiteralTime:
        return Format(L"time %u:%u:%u.%u", v.payload.time.hour1, v.payload.time.minute1, v.payload.time.second1,
                      v.payload.time.hundredths);
    case kLiteralDateTime:
        return Format(L"datetime %u/%u/%u %u:%u:%u.%u", v.payload.dateTime.date.year, v.payload.dateTime.date.month,
                      v.payload.dateTime.date.day, v.payload.dateTime.time.hour1, v.payload.dateTime.time.minute1,
                      v.payload.dateTime.time.second1, v.payload.dateTime.time.hundredths);
    case kLiteralInterval:
        return Format(L"interval %d %d:%d:%d.%d", v.payload.interval.days, v.payload.interval.hours,
                      v.payload.interval.minutes, v.payload.interval.seconds, v.payload.interval.hundredths);
    case kLiteralText:
        // Tested first because a cell reference keeps its numbers in the payload itself, not in a
        // text block.
        if (code == kTokCellReference)
            return Format(L"cell %u %d %d", v.payload.cell.flags & 7u, v.payload.cell.column, v.payload.cell.row);
        if (code == kTokName || code == kTokString || code == kTokBracketName || code == kTokObjectName ||
            code == kTokRawLine) {
            const CountedText* text = static_cast<const CountedText*>(TextBlockData(v.payload.block));
            if (text) return Quoted(text);
        }
        // Single-character tokens use the character as their code, so 43 prints as '+'.
        if (code > 0 && code < 256) return Format(L"'%c'", static_cast<wchar_t>(code));
        return L"";
    default: return L"";
    }
}

}  // namespace

std::wstring DescribeToken(int32_t code, const TokenValue& value) {
    std::wstring line = Format(L"%u %d %u %u", value.offset, code, value.literalKind(), value.aux);
    const std::wstring text = ValueText(code, value);
    // Tokens without a value get no trailing space.
    if (!text.empty()) line += L' ' + text;
    return line;
}

std::wstring DumpFrontEnd(const DumpRequest& request, ParseContext* context) {
    std::wstring out;
    // The hook is shared by the whole runtime, so the old one is kept and put back after the
    // parse.
    const auto savedOptions = g_runtimeHooks.runtimeOptionWord;
    g_dump = &out;
    g_dumpOptions = request.options;
    g_runtimeHooks.runtimeOptionWord = DumpOptions;
    if (request.tokens) g_tokenObserver = ObserveToken;
    ParseNode* tree = nullptr;
    if (request.scanOnly) {
        // If the parse can't begin, no tokens are read, but FinishParse still runs.
        if (BeginParse(context, request.text, request.mode, nullptr)) {
            for (;;) {
                const int32_t code = NextToken(1);
                // Scanning writes every token itself, whatever the request says about tokens. The
                // final one, with a code of 0 or below, is included.
                ObserveToken(code, context->token);
                if (code <= 0) break;
            }
        }
        tree = FinishParse(context);
    } else {
        tree = context->ParseSource(request.text, request.mode, request.modeValue);
    }
    g_tokenObserver = nullptr;
    g_runtimeHooks.runtimeOptionWord = savedOptions;
    g_dump = nullptr;
    // The picture is built apart from the output because a failure here changes the error fields,
    // and the result line that shows them comes first.
    std::wstring picture;
    uint32_t tooDeepAt = 0;
    if (request.tree && tree && !DumpParseTree(tree, kTreeDumpOffsets, &picture, &tooDeepAt)) {
        // Reported as the compiler reports a tree too deep to generate.
        context->errorRow = kParseErrorTooComplex;
        OffsetToLineColumn(tree->root.lineStarts, tree->root.lineCount, tooDeepAt, &context->errorLine,
                           &context->errorColumn);
    }
    out += Format(L"result %d row %u line %u column %u\n", context->parseResult, context->errorRow,
                  context->errorLine, context->errorColumn);
    out += picture;
    // The tree is freed last, since its line table is needed to place the error above.
    FreeParseTree(tree, true);
    return out;
}
