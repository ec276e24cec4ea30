// Narrow text primitives. Whatever looks at characters walks by code page 932 character.
#include <cstdlib>
#include <cstring>

#include "codepage/cp932.h"
#include "text/primitives.h"

namespace {

// Compares whole character codes, so a trail byte in set never matches a one-byte character. The
// walk stops at the NUL, so the NUL is never a member.
bool InSet(const char* set, unsigned ch) {
    for (const char* s = set; *s != 0; s = Cp932Next(s))
        if (Cp932CharAt(s) == ch) return true;
    return false;
}

char FoldByte(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

}  // namespace

int NarrowTextLength(const char* text) { return static_cast<int>(strlen(text)); }
char* CopyNarrowText(char* dest, const char* src) { return strcpy(dest, src); }
// n is the whole room in dest, NUL included, so at most n - 1 bytes are copied. Nothing is padded,
// and n <= 0 writes nothing at all.
char* CopyNarrowTextN(char* dest, const char* src, int n) {
    if (n <= 0) return dest;
    int i = 0;
    for (; i < n - 1 && src[i] != 0; ++i) dest[i] = src[i];
    // Never end on half a character: a lead byte whose trail did not fit is dropped.
    if (i > 0 && src[i] != 0) {
        // Bytes 41 95 5C with n = 3: the loop stops at i = 2 with the lead 95 copied. The last
        // character starts at 1 and ends at 3, so i falls back to 1 and only 41 stays.
        const char* last = Cp932Prev(src, src + i);
        if (last + Cp932CharBytes(last) > src + i) i = static_cast<int>(last - src);
    }
    dest[i] = 0;
    return dest;
}
char* AppendNarrowText(char* dest, const char* src) { return strcat(dest, src); }
char* AppendNarrowTextN(char* dest, const char* src, int n) {
    char* end = dest + strlen(dest);
    // n counts the bytes to append, while the copy counts the NUL too, hence n + 1.
    CopyNarrowTextN(end, src, n + 1);
    return dest;
}
int CompareNarrowText(const char* a, const char* b) { return strcmp(a, b); }
// A negative n would turn into a huge size_t in strncmp.
int CompareNarrowTextN(const char* a, const char* b, int n) { return n <= 0 ? 0 : strncmp(a, b, n); }

const char* FindNarrowChar(const char* text, unsigned ch) {
    for (const char* p = text;; p = Cp932Next(p)) {
        if (Cp932CharAt(p) == ch) return p;
        if (*p == 0) return nullptr;
    }
}
const char* FindLastNarrowChar(const char* text, unsigned ch) {
    const char* found = nullptr;
    for (const char* p = text;; p = Cp932Next(p)) {
        if (Cp932CharAt(p) == ch) found = p;
        if (*p == 0) return found;
    }
}
// The result is in bytes, so it can be added to a pointer: two two-byte members of set give 4.
int SpanNarrowIn(const char* text, const char* set) {
    const char* p = text;
    while (*p != 0 && InSet(set, Cp932CharAt(p))) p = Cp932Next(p);
    return static_cast<int>(p - text);
}
int SpanNarrowNotIn(const char* text, const char* set) {
    const char* p = text;
    while (*p != 0 && !InSet(set, Cp932CharAt(p))) p = Cp932Next(p);
    return static_cast<int>(p - text);
}
const char* FindNarrowCharIn(const char* text, const char* set) {
    const char* p = text + SpanNarrowNotIn(text, set);
    return *p != 0 ? p : nullptr;
}
char* DuplicateNarrowText(const char* text) {
    const size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(malloc(n));
    if (copy != nullptr) memcpy(copy, text, n);
    return copy;
}
// Walks a copy forward and fills text from its end, moving each character whole: 41 95 5C becomes
// 95 5C 41. Without memory for the copy, text comes back unchanged.
char* ReverseNarrowText(char* text) {
    // Reverse the bytes, then put each two-byte character back in order.
    const size_t n = strlen(text);
    char* copy = static_cast<char*>(malloc(n + 1));
    if (copy == nullptr) return text;
    memcpy(copy, text, n + 1);
    char* out = text + n;
    for (const char* p = copy; *p != 0;) {
        const int size = Cp932CharBytes(p);
        out -= size;
        memcpy(out, p, size);
        p += size;
    }
    free(copy);
    return text;
}
char* SetNarrowText(char* text, char value) {
    for (char* p = text; *p != 0; ++p) *p = value;
    return text;
}
char* SetNarrowTextN(char* text, char value, int n) {
    for (char* p = text; n > 0 && *p != 0; ++p, --n) *p = value;
    return text;
}
// Changes one-byte characters only: a trail byte can have the value of a letter, and altering it
// would make a different character.
char* LowerNarrowText(char* text) {
    for (char* p = text; *p != 0; p = Cp932Next(p))
        if (Cp932CharBytes(p) == 1 && *p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 0x20);
    return text;
}
char* UpperNarrowText(char* text) {
    for (char* p = text; *p != 0; p = Cp932Next(p))
        if (Cp932CharBytes(p) == 1) *p = FoldByte(*p);
    return text;
}
const char* NextNarrowChar(const char* p) { return Cp932Next(p); }
const char* StepNarrowChars(const char* p, int n) {
    while (n-- > 0 && *p != 0) p = Cp932Next(p);
    return p;
}
const char* PrevNarrowChar(const char* start, const char* p) { return Cp932Prev(start, p); }
const char* StepNarrowCharsBack(const char* start, const char* p, int n) {
    while (n-- > 0 && p > start) p = Cp932Prev(start, p);
    return p;
}
// n is a limit in bytes, and a character that crosses it is not counted: 41 95 5C with n = 2 gives
// 1.
int CountNarrowChars(const char* text, int n) {
    int count = 0;
    for (const char* p = text; *p != 0 && p + Cp932CharBytes(p) <= text + n; p = Cp932Next(p)) ++count;
    return count;
}
const char* SkipNarrowCharsIn(const char* text, const char* set) { return text + SpanNarrowIn(text, set); }

const char* FindNarrowSubstring(const char* text, const char* part) {
    const size_t n = strlen(part);
    // Matches are tried at character starts only, so part 5C is not found inside 95 5C. An empty
    // part matches at once, even in an empty text.
    for (const char* p = text;; p = Cp932Next(p)) {
        if (strncmp(p, part, n) == 0) return p;
        if (*p == 0) return nullptr;
    }
}
char* TokenizeNarrow(char* text, const char* delimiters, char** context) {
    char* p = text != nullptr ? text : *context;
    if (p == nullptr) return nullptr;
    p += SpanNarrowIn(p, delimiters);
    if (*p == 0) {
        *context = p;
        return nullptr;
    }
    char* end = p + SpanNarrowNotIn(p, delimiters);
    // A two-byte delimiter is cleared whole and stepped over, so the next call starts on a
    // character. At the end of the text, context stays on the NUL and the next call returns null.
    if (*end != 0) {
        const int size = Cp932CharBytes(end);
        for (int i = 0; i < size; ++i) end[i] = 0;
        end += size;
    }
    *context = end;
    return p;
}
int CompareNarrowTextNoCaseN(const char* a, const char* b, int n) {
    // Trail bytes are compared as they are: 0x61 and 0x41 after a lead byte are different kanji.
    const char* end = a + n;
    while (a < end) {
        const int size = Cp932CharBytes(a);
        if (size == 2) {
            for (int i = 0; i < 2; ++i) {
                const int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
                if (d != 0) return d;
            }
        } else {
            // Letters fold upward, which decides their order against the signs between the two
            // cases: a against _ is 0x41 - 0x5F, so a sorts first.
            const int d = static_cast<unsigned char>(FoldByte(*a)) - static_cast<unsigned char>(FoldByte(*b));
            if (d != 0 || *a == 0) return d;
        }
        a += size;
        b += size;
    }
    return 0;
}
int CompareNarrowTextNoCase(const char* a, const char* b) {
    // The + 1 takes the NUL of a into the comparison, so ab sorts before abc instead of equal to
    // it.
    return CompareNarrowTextNoCaseN(a, b, static_cast<int>(strlen(a)) + 1);
}
int CollateNarrowText(const char* a, const char* b) { return strcoll(a, b); }
size_t TransformNarrowText(char* out, const char* in, size_t size) { return strxfrm(out, in, size); }
void* CopyNarrowBytes(void* dest, const void* src, int n) { return n <= 0 ? dest : memcpy(dest, src, n); }

const char* FileNamePart(const char* path) {
    const char* name = path;
    // No lead byte has the value 0x5C, so one found at a character start is a real separator. A
    // path that ends in one gives the empty text.
    for (const char* p = path; *p != 0; p = Cp932Next(p))
        if (*p == '\\') name = p + 1;
    return name;
}
