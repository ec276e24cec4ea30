// The scanner: one token of the macro language per request.
#include <cstring>

#include "compiler/line_table.h"
#include "compiler/scanner.h"
#include "name_chars.h"
#include "runtime/error.h"
#include "runtime/interval.h"
#include "runtime/name_hash.h"
#include "runtime/text_parse.h"
#include "text/normalize.h"

namespace {

constexpr uint32_t kShortText = 256;  // stack buffers for names, bracketed names, dates
constexpr uint32_t kMaxNameLength = 255;
constexpr uint32_t kLongestKeyword = 11;
constexpr uint32_t kShortStringLiteral = 254;

enum : uint32_t {
    kRowUnterminatedString = 136,
    kRowUnterminatedBracket = 140,
    kRowUnterminatedDate = 141,
    kRowBracketTooLong = 142,
    kRowDateTooLong = 143,
    kRowNameTooLong = 144,
    kRowBadDateType = 206,
};

// The comparison form of the ASCII name characters, 0 for every other ASCII character: names
// are read through this table until the first character it does not cover.
struct AsciiNameTable {
    wchar_t form[128];
    constexpr AsciiNameTable() : form{} {
        for (int c = 'A'; c <= 'Z'; ++c) form[c] = static_cast<wchar_t>(c);
        for (int c = 'a'; c <= 'z'; ++c) form[c] = static_cast<wchar_t>(c - 'a' + 'A');
        for (int c = '0'; c <= '9'; ++c) form[c] = static_cast<wchar_t>(c);
        form['_'] = L'_';
        form['?'] = L'?';
    }
};
constexpr AsciiNameTable kAsciiName;

ParseContext* Ctx() { return g_parseContext; }
TokenValue* Token() { return ScannerToken(g_parseContext); }

// The normalised form of the next character, which is given back.
[[gnu::always_inline]] inline wchar_t PeekNormalized() {
    const wchar_t c = NextSourceChar();
    UngetSourceChar();
    return NormalizeCharForCompare(c);
}

// Skips to the end of the line; the line feed is consumed.
void SkipLine() {
    for (;;) {
        const wchar_t c = NextSourceChar();
        if (c == 0) {
            UngetSourceChar();
            return;
        }
        if (c == L'\n') return;
    }
}

// A text block holding a CountedText of the units; null after recording row 61.
TextBlock* TextBlockOf(const wchar_t* units, uint32_t length) {
    TextBlock* block = AllocTextBlock(4 + 2 * (length + 1));
    if (!block) return nullptr;
    CountedText* text = static_cast<CountedText*>(TextBlockData(block));
    text->count = length + 1;
    // Token texts fit the scanner's stack buffers (longer strings take their own path), so they
    // are copied in line rather than through a library call.
    for (uint32_t i = 0; i < length; ++i) text->units[i] = units[i];
    text->units[length] = 0;
    return block;
}

int32_t TextToken(int32_t code, const wchar_t* units, uint32_t length) {
    TextBlock* block = TextBlockOf(units, length);
    if (!block) return 0;
    TokenValue* tv = Token();
    tv->setLiteralKind(kLiteralText);
    tv->payload.block = block;
    return code;
}

// True when the name is written in its comparison form (both end in a NUL at `length`): two
// units a step, which never reads past the NUL. (Scalar: a vector compare would make ScanName
// realign its frame.)
[[gnu::always_inline]] inline bool WrittenAsForm(const wchar_t* written, const wchar_t* form, uint32_t length) {
    for (uint32_t i = 0; i < length; i += 2) {
        uint32_t a, b;
        std::memcpy(&a, written + i, sizeof a);
        std::memcpy(&b, form + i, sizeof b);
        if (a != b) return false;
    }
    return true;
}

// A name token of ASCII units: the text as written, then its comparison form unless the text
// is that form already, then the form's hash. (In line in ScanName, which makes most tokens
// this way.)
[[gnu::always_inline]] inline int32_t KeyedNameToken(TokenValue* tv, const wchar_t* written, const wchar_t* form,
                                                     uint32_t length, uint32_t hash) {
    if (g_compilerHooks.nameScanned) g_compilerHooks.nameScanned(form);
    const bool same = WrittenAsForm(written, form, length);
    TextBlock* block = AllocTextBlock(4 + (same ? 2 : 4) * (length + 1) + 4);
    if (!block) return 0;
    CountedText* text = static_cast<CountedText*>(TextBlockData(block));
    text->count = length + 1;
    wchar_t* units = text->units;
    wchar_t* formAt = units;
    if (!same) {
        for (uint32_t i = 0; i < length; ++i) units[i] = written[i];
        units[length] = 0;
        formAt += length + 1;
    }
    for (uint32_t i = 0; i <= length; ++i) formAt[i] = form[i];
    formAt[length + 1] = static_cast<wchar_t>(hash & 0xFFFF);
    formAt[length + 2] = static_cast<wchar_t>(hash >> 16);
    tv->kindWord = (tv->kindWord & ~(0xFFu | kTokenWrittenAsComparisonForm)) | kLiteralText |
                   kTokenComparisonFormFollows | (same ? kTokenWrittenAsComparisonForm : 0);
    tv->payload.block = block;
    return kTokName;
}

// The object-name and own-name tests of a name that is no keyword, on its comparison form:
// kTokObjectName (the caller makes its text), kTokOwnFunctionName, or 0 for a plain name.
[[gnu::always_inline]] inline int32_t TestedNameToken(TokenValue* tv, const wchar_t* form, uint32_t hash) {
    const int origin = ObjectNameOriginOf(form, hash);
    if (origin >= 0) {
        tv->aux = static_cast<uint32_t>(origin);
        return kTokObjectName;
    }
    if (g_compilerHooks.isOwnProcedureName && g_compilerHooks.isOwnProcedureName(form, hash)) {
        const wchar_t* after = SourceCharAt(0);
        const wchar_t next = NormalizeCharForCompare(NextNonBlankChar());
        SetSourcePosition(after);
        if (next != L'(') {
            tv->payload.block = nullptr;
            return kTokOwnFunctionName;
        }
    }
    return 0;
}

// A string literal longer than the stack buffer: measured from its first character, then
// copied into a block of its exact size.
int32_t ScanLongString(const wchar_t* start, wchar_t quote) {
    SetSourcePosition(start);
    uint32_t length = 0;
    for (;;) {
        const wchar_t c = NextSourceChar();
        if (c == 0 || c == L'\n') {
            ReportParseError(kRowUnterminatedString);
            return 0;
        }
        if (NormalizeCharForCompare(c) == quote) {
            if (PeekNormalized() != quote) break;
            NextSourceChar();
        }
        ++length;
    }
    TextBlock* block = AllocTextBlock(4 + 2 * (length + 1));
    if (!block) return 0;
    CountedText* text = static_cast<CountedText*>(TextBlockData(block));
    text->count = length + 1;
    SetSourcePosition(start);
    for (uint32_t i = 0; i < length;) {
        const wchar_t c = NextSourceChar();
        if (NormalizeCharForCompare(c) == quote) text->units[i++] = NextSourceChar();  // the doubled quote
        else text->units[i++] = c;
    }
    text->units[length] = 0;
    NextSourceChar();  // the closing quote
    TokenValue* tv = Token();
    tv->setLiteralKind(kLiteralText);
    tv->payload.block = block;
    return kTokString;
}

int32_t ScanRawLine() {
    const wchar_t* start = SourceCharAt(0);
    uint32_t length = 0;
    for (;;) {
        const wchar_t c = NextSourceChar();
        if (c == 0) {
            UngetSourceChar();
            break;
        }
        if (c == L'\n') break;
        ++length;
    }
    // The line's own end is consumed; the text ends in CR LF instead.
    TextBlock* block = AllocTextBlock(4 + 2 * (length + 3));
    if (!block) return 0;
    CountedText* text = static_cast<CountedText*>(TextBlockData(block));
    text->count = length + 3;
    const wchar_t* after = SourceCharAt(0);
    SetSourcePosition(start);
    for (uint32_t i = 0; i < length; ++i) text->units[i] = NextSourceChar();
    SetSourcePosition(after);
    text->units[length] = L'\r';
    text->units[length + 1] = L'\n';
    text->units[length + 2] = 0;
    TokenValue* tv = Token();
    tv->setLiteralKind(kLiteralText);
    tv->payload.block = block;
    return kTokRawLine;
}

// A number literal whose first character was just read.
int32_t ScanNumberAt(const wchar_t* start) {
    const uint32_t used = ScanNumberLiteral(start, Token());
    if (used == 0) return 0;
    SetSourcePosition(start + used);
    return kTokNumber;
}

// Tries a cell reference at `start`; on success the cursor moves past it.
bool TryCellReference(const wchar_t* start) {
    TokenValue* tv = Token();
    CellReferencePayload payload = tv->payload.cell;
    payload.flags = 0;
    const int style = (Ctx()->scanFlags & kScanRowColumnStyle) ? 1 : 0;
    const wchar_t* end = ScanCellReference(start, style, &payload);
    if (!end) return false;
    tv->payload.cell = payload;
    tv->setLiteralKind(kLiteralText);
    SetSourcePosition(end);
    return true;
}

// The four kinds of "#" literals: the type letter before ";", the parser of the rest, and the
// kind the combined recogniser reports for a literal without a letter.
struct DateLiteralForm {
    wchar_t letter;
    int32_t code;
    uint8_t literalKind;
    int textKind;
    uint32_t size;
    int (*parse)(uint8_t* payload, const wchar_t* text);
};
const DateLiteralForm kDateLiteralForms[] = {
    {L'D', kTokDate, kLiteralDate, kDateTextDate, sizeof(DateFields),
     [](uint8_t* out, const wchar_t* t) { return ParseDateTextNormalized(reinterpret_cast<DateFields*>(out), t); }},
    {L'T', kTokTime, kLiteralTime, kDateTextTime, sizeof(TimeFields),
     [](uint8_t* out, const wchar_t* t) { return ParseTimeTextNormalized(reinterpret_cast<TimeFields*>(out), t); }},
    {L'S', kTokDateTime, kLiteralDateTime, kDateTextDateTime, sizeof(DateTimeFields),
     [](uint8_t* out, const wchar_t* t) {
         return ParseDateTimeTextNormalized(reinterpret_cast<DateTimeFields*>(out), t);
     }},
    {L'I', kTokInterval, kLiteralInterval, 0, sizeof(IntervalPart),
     [](uint8_t* out, const wchar_t* t) { return ParseIntervalTextNormalized(reinterpret_cast<IntervalPart*>(out), t); }},
};

}  // namespace

int32_t ScanStringLiteral(wchar_t quote) {
    wchar_t local[kShortStringLiteral];
    const wchar_t* start = SourceCharAt(0);
    uint32_t length = 0;
    for (;;) {
        const wchar_t c = NextSourceChar();
        if (c == 0 || c == L'\n') {
            ReportParseError(kRowUnterminatedString);
            return 0;
        }
        wchar_t unit = c;
        if (NormalizeCharForCompare(c) == quote) {
            if (PeekNormalized() != quote) break;
            unit = NextSourceChar();  // a doubled quote stands for the second as written
        }
        if (length == kShortStringLiteral) return ScanLongString(start, quote);
        local[length++] = unit;
    }
    return TextToken(kTokString, local, length);
}

// Reads the units up to the closing mark (compared in comparison form) on the same line into
// `out`, as written or in comparison form; the row of an end of line or text before the mark,
// or of more than a name's length, is recorded and -1 answered.
static int32_t ReadUpToClosingMark(wchar_t* out, wchar_t close, bool normalised, uint32_t unterminatedRow,
                                   uint32_t tooLongRow) {
    uint32_t length = 0;
    for (;;) {
        const wchar_t c = NextSourceChar();
        if (c == 0 || c == L'\n') {
            ReportParseError(unterminatedRow);
            return -1;
        }
        const wchar_t n = NormalizeCharForCompare(c);
        if (n == close) return static_cast<int32_t>(length);
        if (length == kMaxNameLength) {
            ReportParseError(tooLongRow);
            return -1;
        }
        out[length++] = normalised ? n : c;
    }
}

int32_t ScanBracketName() {
    wchar_t local[kShortText];
    const int32_t length = ReadUpToClosingMark(local, L']', false, kRowUnterminatedBracket, kRowBracketTooLong);
    if (length < 0) return 0;
    return TextToken(kTokBracketName, local, static_cast<uint32_t>(length));
}

int32_t ScanDateLiteral() {
    wchar_t text[kShortText];
    const int32_t read = ReadUpToClosingMark(text, L'#', true, kRowUnterminatedDate, kRowDateTooLong);
    if (read < 0) return 0;
    const uint32_t length = static_cast<uint32_t>(read);
    text[length] = 0;
    TokenValue* tv = Token();
    std::memset(tv->payload.raw, 0, sizeof tv->payload.raw);
    const DateLiteralForm* form = nullptr;
    int ok = 0;
    if (length >= 2 && text[1] == L';') {
        for (const DateLiteralForm& f : kDateLiteralForms)
            if (f.letter == text[0]) form = &f;
        if (!form) {
            ReportParseError(kRowBadDateType);
            return 0;
        }
        ok = form->parse(tv->payload.raw, text + 2);
    } else {
        // Without a type letter the text says itself whether it is a date, a time or both.
        DateTimeFields dateTime{};
        const int kind = ParseDateOrTimeTextNormalized(&dateTime, text);
        for (const DateLiteralForm& f : kDateLiteralForms)
            if (f.textKind == kind && kind != 0) form = &f;
        if (form) {
            ok = 1;
            if (kind == kDateTextDate) std::memcpy(tv->payload.raw, &dateTime.date, sizeof dateTime.date);
            else std::memcpy(tv->payload.raw, &dateTime, form->size);
        }
    }
    if (!ok) {
        ReportParseError(kErrDateBase + static_cast<uint32_t>(g_dateStatus));
        return 0;
    }
    tv->setLiteralKind(form->literalKind);
    return form->code;
}

int32_t ScanName(wchar_t first) {
    ParseContext* ctx = Ctx();
    TokenValue* tv = Token();
    const wchar_t* start = SourceCharAt(-1);
    wchar_t written[kShortText];
    wchar_t normalized[kShortText];
    uint32_t length = 0;
    written[length] = first;
    normalized[length++] = NormalizeCharForCompare(first);
    // Plain ASCII names straight from the text; anything else through the cursor. A name
    // never spans a character the cursor skips (CR, FF) or ends the text at (NUL, U+001A).
    const wchar_t* p = ctx->sourceCurrent;
    bool ascii = first < 128;
    // The four sums of the hash (by position modulo 4) are made as the units are copied, four
    // units a round so that each sum stays in a register.
    uint32_t s0 = ascii ? normalized[0] : 0, s1 = 0, s2 = 0, s3 = 0;
    auto take = [&](uint32_t& sum) {
        const wchar_t c = *p;
        if (length == kMaxNameLength || c >= 128) return false;
        const wchar_t form = kAsciiName.form[c];
        if (!form) return false;
        written[length] = c;
        normalized[length++] = form;
        sum += form;
        ++p;
        return true;
    };
    while (take(s1) && take(s2) && take(s3) && take(s0)) {
    }
    const uint32_t copied = length;
    ctx->sourceCurrent = p;
    // An ASCII character that is no name character ends the name right there; any other goes
    // through the cursor (the text's end, a character the cursor skips, a name continued).
    const wchar_t stop = *p;
    const bool ended = stop < 128 && !kAsciiName.form[stop] && stop != 0 && stop != 0x1A && stop != L'\r' &&
                       stop != L'\f';
    while (!ended) {
        const wchar_t c = NextSourceChar();
        const wchar_t n = NormalizeCharForCompare(c);
        if (c == 0 || !IsNameChar(n)) {
            UngetSourceChar();
            break;
        }
        if (length == kMaxNameLength) {
            ReportParseError(kRowNameTooLong);
            return 0;
        }
        written[length] = c;
        normalized[length++] = n;
        ascii = ascii && c < 128;
    }
    written[length] = 0;
    normalized[length] = 0;
    uint32_t hash = 0;
    if (ascii)
        hash = length == copied ? NameHashOfSums(s0, s1, s2, s3, length)
                                : NameHashOfUnits(normalized, length);  // continued past a CR or FF

    if (ctx->scanFlags & kScanMemberName) {
        ctx->scanFlags &= ~kScanMemberName;
        return ascii ? KeyedNameToken(tv, written, normalized, length, hash) : TextToken(kTokName, written, length);
    }
    // Every keyword is 2 to 11 letters: a shorter or longer name needs no search.
    int32_t keyword = 0;
    if (length >= 2 && length <= kLongestKeyword)
        keyword = ascii ? FindKeyword(normalized, length, hash) : FindKeyword(normalized, length);
    if (keyword == kTokRem) {
        SkipLine();
        return kTokLineEnd;
    }
    if (keyword && (keyword < kTypeWordString || keyword > kTypeWordExpression)) return keyword;
    if (keyword) {
        tv->aux = static_cast<uint32_t>(keyword);
    } else if ((ctx->scanFlags & kScanCellReferences) && TryCellReference(start)) {
        return kTokCellReference;
    }
    if ((ctx->scanFlags & kScanWithAliases) && g_compilerHooks.withAliasLevel) {
        if (const uint32_t depth = g_compilerHooks.withAliasLevel(normalized)) {
            tv->aux = depth;
            tv->payload.block = nullptr;
            return kTokWithAlias;
        }
    }
    // An ASCII name's comparison form is the one made above; any other is made again as a
    // whole text (kana and their sound marks join there).
    if (!ascii) {
        NormalizedName whole(written);
        const int32_t token = TestedNameToken(tv, whole.text(), whole.hash());
        if (token == kTokObjectName) return TextToken(kTokObjectName, written, length);
        return token ? token : TextToken(kTokName, written, length);
    }
    const int32_t token = TestedNameToken(tv, normalized, hash);
    if (token == kTokObjectName) return TextToken(kTokObjectName, written, length);
    return token ? token : KeyedNameToken(tv, written, normalized, length, hash);
}

namespace {

// The first character of the next token: NextNonBlankChar, with the position held in a
// register while blanks and skipped characters are passed instead of stored back for each.
[[gnu::always_inline]] inline wchar_t NextTokenStart(ParseContext* ctx) {
    if (ctx->sourceEnd) return NextNonBlankChar();  // past the end: the cursor's own rules
    const wchar_t* p = ctx->sourceCurrent;
    for (;;) {
        const wchar_t c = *p++;
        if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\f') continue;
        if (c == 0 || c == 0x1A) {
            ctx->sourceEnd = p - 1;
            ctx->sourceCurrent = p;
            return 0;
        }
        if (c >= 0x80 && NormalizeWideCharForCompare(c) == L' ') continue;
        ctx->sourceCurrent = p;
        return c;
    }
}

// ScanToken's work on the context and token target its caller holds; NextToken, which asks it
// for every token, has it in line.
[[gnu::always_inline]] inline int32_t ScanTokenIn(ParseContext* ctx, TokenValue* tv) {
    tv->setLiteralKind(kLiteralText);
    tv->aux = 0;
    if (ctx->errorRow) return 0;
    if (ctx->bracketCountdown) --ctx->bracketCountdown;
    bool continued = false;
    for (;;) {
        const wchar_t c = NextTokenStart(ctx);
        const uint32_t offset = SourceOffset();
        tv->offset = offset;
        ctx->tokenOffset = offset;
        // Names are the most frequent tokens: an ASCII name start (a letter, "_" or "?") goes
        // to the name without the switch below, unless "&" may have begun a prefixed number.
        if (c < 128 && kAsciiName.form[c] >= L'?' && !(ctx->scanFlags & kScanPrefixedNumbers)) {
            const int32_t token = ScanName(c);
            if (token == kTokLineEnd && continued) continue;  // a REM note after a continuation
            return token;
        }
        const wchar_t n = NormalizeCharForCompare(c);
        switch (n) {
        case 0: return 0;
        case L'\n': return kTokLineEnd;
        case L'!':
            if (PeekNormalized() != L'!') return '!';
            SkipLine();
            if (continued) continue;
            return kTokLineEnd;
        case L'\\':
            if (PeekNormalized() != L'\\') return '\\';
            SkipLine();
            continued = true;
            continue;
        case L'"':
        case L'\'':
            return ScanStringLiteral(n);
        case L'#':
            if (PeekNormalized() == L'[') {
                ctx->bracketCountdown = 2;
                return '#';
            }
            return ScanDateLiteral();
        case L'$':
            if ((ctx->scanFlags & kScanCellReferences) && TryCellReference(SourceCharAt(-1))) return kTokCellReference;
            return '$';
        case L':':
            if (PeekNormalized() == L':') {
                NextSourceChar();
                return kTokDoubleColon;
            }
            return ':';
        case L'<':
            switch (PeekNormalized()) {
            case L'=': NextSourceChar(); return kTokLessEqual;
            case L'>': NextSourceChar(); return kTokNotEqual;
            default: return '<';
            }
        case L'=':
            switch (PeekNormalized()) {
            case L'<': NextSourceChar(); return kTokLessEqual;
            case L'>': NextSourceChar(); return kTokGreaterEqual;
            default: return '=';
            }
        case L'>':
            if (ctx->scanFlags & kScanRawLines) return ScanRawLine();
            switch (PeekNormalized()) {
            case L'<': NextSourceChar(); return kTokNotEqual;
            case L'=': NextSourceChar(); return kTokGreaterEqual;
            default: return '>';
            }
        case L'@':
            if (PeekNormalized() == L'[') {
                ctx->bracketCountdown = 2;
            } else {
                ctx->scanFlags |= kScanMemberName;
            }
            return '@';
        case L'[':
            if (ctx->bracketCountdown) return '[';
            return ScanBracketName();
        case L'.':
            // The number scanner reads the text as it stands, so only a digit right after the
            // stop begins a number (the cursor would pass a CR or FF in between).
            if (IsDigit(NormalizeCharForCompare(*SourceCharAt(0)))) return ScanNumberAt(SourceCharAt(-1));
            ctx->scanFlags |= kScanMemberName;
            return '.';
        default: break;
        }
        if (IsDigit(n)) return ScanNumberAt(SourceCharAt(-1));
        if (!IsNameStart(n)) return n;
        if (ctx->scanFlags & kScanPrefixedNumbers) {
            if (n == L'H') return ScanHexLiteral();
            if (n == L'N') {
                RequestDecimalLiteral();
                if (!ScanNumberAt(SourceCharAt(0))) return 0;
                tv->token = kTokPrefixedNumber;
                return kTokPrefixedNumber;
            }
        }
        const int32_t token = ScanName(c);
        if (token == kTokLineEnd && continued) continue;  // a REM note after a continuation
        return token;
    }
}

}  // namespace

int32_t ScanToken() { return ScanTokenIn(Ctx(), Token()); }

int32_t NextToken(int flag) {
    ParseContext* ctx = Ctx();
    TokenValue* tv = Token();
    // The token may be written into the parser's look-ahead, which starts as whatever its stack
    // held: the flag bits above the literal kind are the actions' and must start clear, and no
    // token may carry a stale pointer.
    tv->kindWord = 0;
    std::memset(tv->payload.raw, 0, sizeof tv->payload.raw);
    if (ctx->stateBits & kStateStartPending) {
        ctx->stateBits &= ~kStateStartPending;
        ctx->tokenOffset = 0;
        int32_t start = 0;
        switch (ctx->mode) {
        case kModeExpression: start = kTokStartExpression; break;
        case kModeStatement: start = kTokStartStatement; break;
        case kModeDeclarations: start = kTokStartDeclarations; break;
        case kModeModule:
        case kModePublicModule:
        case kModeMethod:
        case kModeEvent:
        case kModeProperty: start = kTokStartModule; break;
        default: break;
        }
        if (start) {
            tv->setLiteralKind(kLiteralText);
            tv->aux = 0;
            tv->offset = 0;
            tv->token = start;
            return start;
        }
    }
    for (;;) {
        int32_t token = ScanTokenIn(ctx, tv);
        const bool afterLineEnd = (ctx->stateBits & kStateAfterLineEnd) != 0;
        if (afterLineEnd && token == kTokLineEnd) continue;  // runs of line ends are one
        if (!afterLineEnd && token == kTokEnd) token = kTokLineEnd;  // the text ends with a line end
        tv->token = token;
        if (token == kTokLineEnd) {
            ctx->stateBits |= kStateAfterLineEnd;
            if (flag == 0 || ctx->mode == kModeExpression) continue;
        } else {
            ctx->stateBits &= ~kStateAfterLineEnd;
        }
        return token;
    }
}
