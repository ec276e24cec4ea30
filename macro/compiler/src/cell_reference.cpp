// Spreadsheet cell references (A1, $A$1, R1C1, R[-1]C, RC[2]) and the identifier tests.
//
// A reference is read by up to four recognisers, in an order chosen by the reference style.
// Each answers kNoMatch (start again from the beginning with the next one), kRowPart (a row
// part matched: the next one goes on from here), kDone (the reference ends here) or kStop.
#include "compiler/scanner.h"
#include "name_chars.h"
#include "text/normalize.h"

namespace {

enum Answer { kNoMatch = 0, kRowPart = 1, kDone = 2, kStop = 3 };

// The largest row or column that still fits the payload's int16_t fields; a bracketed part may
// also hold its negative.
constexpr int32_t kMaxReferenceNumber = 32767;

// The unit is folded before any test, so "a1" reads like "A1" and callers can subtract L'A' or
// L'0' from the answer.
wchar_t At(const wchar_t* p) { return NormalizeCharForCompare(*p); }

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The state the recognisers of one scan share: p moves on only when a part has matched, and
// sawRowPart tells ColumnPart that the row in out is already filled and must be kept.
struct Reader {
    const wchar_t* p;
    CellReferencePayload* out;
    bool sawRowPart;
};

// Decimal digits while the value stays at or below 32767; -1 when there is none.
int32_t ReadNumber(const wchar_t** p) {
    if (!IsDigit(At(*p))) return -1;
    int32_t value = 0;
    while (IsDigit(At(*p))) {
        const int32_t next = value * 10 + (At(*p) - L'0');
        // The digit that would pass the limit stays unread: "32768" gives 3276 with the position
        // on the "8". Callers recognise an oversized number by what is left there.
        if (next > kMaxReferenceNumber) break;
        value = next;
        ++*p;
    }
    return value;
}

// Works on its own copy of the position and writes the payload after the last check, so a failed
// attempt changes neither. A "$" rules out the row/column form, hence kStop in places where a
// plain name gets kNoMatch.
Answer LetterAndNumber(Reader& r) {
    const wchar_t* p = r.p;
    bool dollar = false;
    bool columnAbsolute = false;
    if (At(p) == L'$') {
        columnAbsolute = dollar = true;
        ++p;
    }
    if (!IsLetter(At(p))) return kStop;
    int32_t column = At(p) - L'A' + 1;
    ++p;
    if (IsLetter(At(p))) {
        // Letters count in base 26 from A = 1: "IV" is 9 * 26 + 22 = 256, the last column
        // accepted, while "RC" is 18 * 26 + 3 = 471, which leaves "RC2" to the row/column
        // recognisers.
        column = column * 26 + (At(p) - L'A' + 1);
        ++p;
        if (column > 256) return kNoMatch;
    }
    bool rowAbsolute = false;
    if (At(p) == L'$') {
        rowAbsolute = dollar = true;
        ++p;
    }
    if (!IsDigit(At(p))) return dollar ? kStop : kNoMatch;
    const int32_t row = ReadNumber(&p);
    if (row == 0 || IsDigit(At(p))) return kStop;  // 0, or more than 32767
    // In "R1C1" this point is reached with column 18 and row 1; the "C" that follows gives
    // kNoMatch, and RowPart reads the text again from the "R".
    if (IsNameChar(At(p))) return dollar ? kStop : kNoMatch;
    r.out->flags &= ~(kCellRowColumnForm | kCellColumnRelative | kCellRowRelative);
    if (!columnAbsolute) r.out->flags |= kCellColumnRelative;
    if (!rowAbsolute) r.out->flags |= kCellRowRelative;
    r.out->column = static_cast<int16_t>(column);
    r.out->row = static_cast<int16_t>(row);
    r.p = p;
    return kDone;
}

// One part of the row/column form after its letter: "[n]" relative, n absolute, or nothing
// (relative 0). Answers kDone with the part read, or kNoMatch / kStop.
Answer ReadPart(const wchar_t** at, int16_t* value, bool* relative) {
    const wchar_t* p = *at;
    if (At(p) == L'[') {
        ++p;
        while (IsBlank(At(p))) ++p;
        bool negative = false;
        if (At(p) == L'-') {
            negative = true;
            ++p;
        }
        while (IsBlank(At(p))) ++p;
        const int32_t n = ReadNumber(&p);
        if (n < 0) return kNoMatch;
        while (IsBlank(At(p))) ++p;
        // This test also turns down a bracketed number above 32767, since ReadNumber leaves its
        // last digit unread. Zero is accepted in brackets but not in the absolute form below.
        if (At(p) != L']') return kNoMatch;
        ++p;
        *value = static_cast<int16_t>(negative ? -n : n);
        *relative = true;
        *at = p;
        return kDone;
    }
    if (IsDigit(At(p))) {
        const int32_t n = ReadNumber(&p);
        if (n == 0 || IsDigit(At(p))) return kStop;
        *value = static_cast<int16_t>(n);
        *relative = false;
        *at = p;
        return kDone;
    }
    *value = 0;
    *relative = true;
    return kDone;
}

Answer RowPart(Reader& r) {
    const wchar_t* p = r.p;
    if (At(p) != L'R') return kNoMatch;
    ++p;
    // Noted before ReadPart moves the position, for the name test further down: "Rx" may still be
    // something else (kNoMatch), "R1x" may not (kStop), and after "]" the part ends whatever
    // follows.
    const bool bracketed = At(p) == L'[';
    const bool numbered = bracketed || IsDigit(At(p));
    int16_t row;
    bool relative;
    const Answer part = ReadPart(&p, &row, &relative);
    if (part != kDone) return part;
    r.out->flags = (r.out->flags & ~(kCellColumnRelative | kCellRowRelative)) | kCellRowColumnForm;
    if (relative) r.out->flags |= kCellRowRelative;
    r.out->row = row;
    r.sawRowPart = true;
    // The position is left on the "C", where ColumnPart must find it.
    if (At(p) == L'C') {
        r.p = p;
        return kRowPart;
    }
    if (!bracketed && IsNameChar(At(p))) return numbered ? kStop : kNoMatch;
    r.out->column = 0;
    r.out->flags |= kCellColumnRelative;
    r.p = p;
    return kDone;
}

Answer ColumnPart(Reader& r) {
    const wchar_t* p = r.p;
    if (At(p) != L'C') return kNoMatch;
    ++p;
    const bool bracketed = At(p) == L'[';
    const bool numbered = bracketed || IsDigit(At(p));
    int16_t column;
    bool relative;
    const Answer part = ReadPart(&p, &column, &relative);
    if (part != kDone) return part;
    if (!bracketed && IsNameChar(At(p))) return numbered ? kStop : kNoMatch;
    r.out->flags |= kCellRowColumnForm;
    // Without a row part, as in "C5" read with style 1, the row becomes relative 0; after "R2" the
    // row already stored is kept.
    if (!r.sawRowPart) {
        r.out->flags |= kCellRowRelative;
        r.out->row = 0;
    }
    r.out->flags &= ~kCellColumnRelative;
    if (relative) r.out->flags |= kCellColumnRelative;
    r.out->column = column;
    r.p = p;
    return kDone;
}

// Never matches. It wipes what RowPart may have stored before a later test failed, and its
// kNoMatch sends LetterAndNumber back to the start.
Answer Reset(Reader& r) {
    r.sawRowPart = false;
    r.out->flags &= ~(kCellRowColumnForm | kCellColumnRelative | kCellRowRelative);
    r.out->column = 0;
    r.out->row = 0;
    return kNoMatch;
}

Answer Stop(Reader&) { return kStop; }

using Recogniser = Answer (*)(Reader&);
const Recogniser kRecognisers[2][4] = {
    {LetterAndNumber, RowPart, ColumnPart, Stop},   // letter-and-number first
    {RowPart, ColumnPart, Reset, LetterAndNumber},  // row/column first
};

}  // namespace

// The payload counts only when the answer is not null: RowPart stores its row before its last
// test, so a refused text can leave values behind.
const wchar_t* ScanCellReference(const wchar_t* position, int style, CellReferencePayload* payload) {
    Reader r{position, payload, false};
    payload->flags &= ~kCellRowColumnForm;
    for (Recogniser recognise : kRecognisers[style ? 1 : 0]) {
        switch (recognise(r)) {
        case kNoMatch:
            r.p = position;
            r.sawRowPart = false;
            break;
        case kRowPart: break;
        case kDone: return r.p;
        case kStop: return nullptr;
        }
    }
    return nullptr;
}

int IsValidIdentifier(const wchar_t* text) {
    if (!text || !*text) return 0;
    if (!IsNameStart(NormalizeCharForCompare(*text))) return 0;
    for (const wchar_t* p = text + 1; *p; ++p)
        if (!IsNameChar(NormalizeCharForCompare(*p))) return 0;
    return 1;
}

int IsPlainIdentifier(const wchar_t* text) {
    if (!IsValidIdentifier(text)) return 0;
    CellReferencePayload payload{};
    const wchar_t* end = ScanCellReference(text, 0, &payload);
    // Only a reference that takes up the whole text disqualifies it. Style 0 falls back to the
    // row/column form, so "R", "C" and "RC" are refused as well as "A1".
    return end && *end == 0 ? 0 : 1;
}
