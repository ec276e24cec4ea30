// Wide text primitives (16-bit units) and the blank and field helpers.
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "text/primitives.h"

namespace {
// wcschr also finds the terminator, so without the test for 0 a NUL would count as a member of
// every set.
bool InSet(const wchar_t* set, wchar_t c) { return c != 0 && wcschr(set, c) != nullptr; }
}  // namespace

int WideTextLength(const wchar_t* text) { return static_cast<int>(wcslen(text)); }
wchar_t* CopyWideText(wchar_t* dest, const wchar_t* src) { return wcscpy(dest, src); }
wchar_t* CopyWideTextN(wchar_t* dest, const wchar_t* src, int n) {
    if (n <= 0) return dest;
    int i = 0;
    for (; i < n - 1 && src[i] != 0; ++i) dest[i] = src[i];
    dest[i] = 0;
    return dest;
}
wchar_t* AppendWideText(wchar_t* dest, const wchar_t* src) { return wcscat(dest, src); }
wchar_t* AppendWideTextN(wchar_t* dest, const wchar_t* src, int n) {
    CopyWideTextN(dest + wcslen(dest), src, n + 1);
    return dest;
}
int CompareWideText(const wchar_t* a, const wchar_t* b) { return wcscmp(a, b); }
int CompareWideTextN(const wchar_t* a, const wchar_t* b, int n) { return n <= 0 ? 0 : wcsncmp(a, b, n); }
// counted needs no NUL, and a NUL does not end the loop. Whether text goes on after count units is
// not looked at: abc against ab with count 2 gives 0.
int CompareWideTextCount(const wchar_t* text, const wchar_t* counted, int count) {
    for (int i = 0; i < count; ++i)
        if (text[i] != counted[i]) return static_cast<int>(text[i]) - static_cast<int>(counted[i]);
    return 0;
}
const wchar_t* FindWideChar(const wchar_t* text, wchar_t ch) { return wcschr(text, ch); }
const wchar_t* FindLastWideChar(const wchar_t* text, wchar_t ch) { return wcsrchr(text, ch); }
int SpanWideIn(const wchar_t* text, const wchar_t* set) { return static_cast<int>(wcsspn(text, set)); }
int SpanWideNotIn(const wchar_t* text, const wchar_t* set) { return static_cast<int>(wcscspn(text, set)); }
const wchar_t* FindWideCharIn(const wchar_t* text, const wchar_t* set) { return wcspbrk(text, set); }
// Reads at most n units, so text needs no NUL within them.
const wchar_t* FindWideCharInN(const wchar_t* text, const wchar_t* set, int n) {
    for (int i = 0; i < n && text[i] != 0; ++i)
        if (InSet(set, text[i])) return text + i;
    return nullptr;
}
wchar_t* DuplicateWideText(const wchar_t* text) {
    const size_t n = wcslen(text) + 1;
    auto* copy = static_cast<wchar_t*>(malloc(n * sizeof(wchar_t)));
    if (copy != nullptr) wmemcpy(copy, text, n);
    return copy;
}
wchar_t* ReverseWideText(wchar_t* text) {
    // j is one past the right-hand unit, so an empty text (j = 0) never forms j - 1. abc swaps
    // units 0 and 2, then stops at i = 1, j = 2.
    for (size_t i = 0, j = wcslen(text); i + 1 < j; ++i, --j) {
        const wchar_t t = text[i];
        text[i] = text[j - 1];
        text[j - 1] = t;
    }
    return text;
}
wchar_t* SetWideText(wchar_t* text, wchar_t value) {
    for (wchar_t* p = text; *p != 0; ++p) *p = value;
    return text;
}
wchar_t* SetWideTextN(wchar_t* text, wchar_t value, int n) {
    for (wchar_t* p = text; n > 0 && *p != 0; ++p, --n) *p = value;
    return text;
}
wchar_t* LowerWideText(wchar_t* text) {
    // towlower follows the C locale and maps unit by unit, so the length never changes.
    for (wchar_t* p = text; *p != 0; ++p) *p = static_cast<wchar_t>(towlower(*p));
    return text;
}
wchar_t* UpperWideText(wchar_t* text) {
    for (wchar_t* p = text; *p != 0; ++p) *p = static_cast<wchar_t>(towupper(*p));
    return text;
}
const wchar_t* NextWideChar(const wchar_t* p) { return *p != 0 ? p + 1 : p; }
const wchar_t* StepWideChars(const wchar_t* p, int n) {
    while (n-- > 0 && *p != 0) ++p;
    return p;
}
const wchar_t* PrevWideChar(const wchar_t* start, const wchar_t* p) { return p > start ? p - 1 : start; }
const wchar_t* StepWideCharsBack(const wchar_t* start, const wchar_t* p, int n) {
    // The distance is compared first, so that no pointer before start is formed.
    return (p - start) > n ? p - n : start;
}
int CountWideChars(const wchar_t* text, int n) {
    int count = 0;
    while (count < n && text[count] != 0) ++count;
    return count;
}
const wchar_t* SkipWideCharsIn(const wchar_t* text, const wchar_t* set) { return text + wcsspn(text, set); }
// Halving rounds down, so 7 bytes are 3 units. Here the NUL comes on top of the count, while in
// CopyWideTextBytes it is part of it: 8 bytes allow 4 appended units but only 3 copied ones.
wchar_t* AppendWideTextBytes(wchar_t* dest, const wchar_t* src, int bytes) { return AppendWideTextN(dest, src, bytes / 2); }
int CompareWideTextBytes(const wchar_t* a, const wchar_t* b, int bytes) { return CompareWideTextN(a, b, bytes / 2); }
wchar_t* CopyWideTextBytes(wchar_t* dest, const wchar_t* src, int bytes) { return CopyWideTextN(dest, src, bytes / 2); }
wchar_t* SetWideTextBytes(wchar_t* text, wchar_t value, int bytes) { return SetWideTextN(text, value, bytes / 2); }
const wchar_t* FindWideSubstring(const wchar_t* text, const wchar_t* part) { return wcsstr(text, part); }
wchar_t* TokenizeWide(wchar_t* text, const wchar_t* delimiters, wchar_t** context) {
    wchar_t* p = text != nullptr ? text : *context;
    if (p == nullptr) return nullptr;
    p += wcsspn(p, delimiters);
    if (*p == 0) {
        *context = p;
        return nullptr;
    }
    wchar_t* end = p + wcscspn(p, delimiters);
    // Steps past the delimiter only if there was one. At the end of the text, context stays on the
    // NUL, and the next call with a null text returns null.
    if (*end != 0) *end++ = 0;
    *context = end;
    return p;
}
int CompareWideTextNoCase(const wchar_t* a, const wchar_t* b) { return _wcsicmp(a, b); }
int CompareWideTextNoCaseN(const wchar_t* a, const wchar_t* b, int n) { return n <= 0 ? 0 : _wcsnicmp(a, b, n); }
int CollateWideText(const wchar_t* a, const wchar_t* b) { return wcscoll(a, b); }
size_t TransformWideText(wchar_t* out, const wchar_t* in, size_t size) { return wcsxfrm(out, in, size); }
// Returns the place after the copied NUL, dest + 3 for ab, so a text written there next follows
// this one instead of joining it.
wchar_t* CopyWideTextEnd(wchar_t* dest, const wchar_t* src) {
    while ((*dest++ = *src++) != 0) {
    }
    return dest;
}
int WideCharSizeBytes(const wchar_t* p) { return *p != 0 ? 2 : 0; }
const wchar_t* LastWholeUnitWithin(const wchar_t* text, int bytes) {
    // 7 bytes hold 3 whole units, so the result is text + 2. The contents are not looked at, so a
    // NUL before that place does not stop it.
    return bytes < 2 ? text : text + (bytes / 2 - 1);
}

// Null means that the text is empty or holds nothing but blanks, which TrimBlanks tests for. Only
// the plain space counts as a blank.
const wchar_t* SkipLeadingBlanks(const wchar_t* text) {
    while (*text == L' ') ++text;
    return *text != 0 ? text : nullptr;
}
const wchar_t* LastNonBlank(const wchar_t* text) {
    const wchar_t* last = nullptr;
    for (const wchar_t* p = text; *p != 0; ++p)
        if (*p != L' ') last = p;
    return last;
}
// Cuts the text in place and returns a pointer that may lie inside it, so the caller must keep the
// original pointer for freeing. A text of blanks alone is returned as it is.
wchar_t* TrimBlanks(wchar_t* text) {
    const wchar_t* first = SkipLeadingBlanks(text);
    if (first == nullptr) return text;
    // first points at a non-blank, so LastNonBlank cannot return null here, and the write lands on
    // a trailing blank or on the existing NUL.
    const_cast<wchar_t*>(LastNonBlank(first))[1] = 0;
    return const_cast<wchar_t*>(first);
}
const wchar_t* FileNamePart(const wchar_t* path) {
    const wchar_t* slash = wcsrchr(path, L'\\');
    return slash != nullptr ? slash + 1 : path;
}
// Fills exactly count units, right-aligned and with no NUL: count 5 and value -42 give two blanks
// and -42. A value that is too wide returns false and leaves the field blank.
bool FormatIntegerField(int count, wchar_t* buffer, long value) {
    if (count <= 0) return false;
    for (int i = 0; i < count; ++i) buffer[i] = L' ';
    wchar_t digits[16];
    int n = 0;
    // Negated as unsigned, because the lowest long has no positive counterpart; its digits still
    // come out right.
    unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // The body runs before the test so that 0 yields one digit. Digits are gathered lowest first,
    // and the last loop places them from the right end.
    do {
        digits[n++] = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = L'-';
    if (n > count) return false;  // never written in front of the field
    for (int i = 0; i < n; ++i) buffer[count - 1 - i] = digits[i];
    return true;
}
