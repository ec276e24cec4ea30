// Compiling a LIKE pattern: tokens read left to right, consecutive tokens of one kind grouped
// into a segment, the first literal run given the skip table of the forward search.
#include <cstring>

#include "macro/code_emitter.h"
#include "macro/like_pattern.h"
#include "runtime/hooks.h"

namespace {

enum TokenKind : uint16_t { kTokenEnd = 0 };

struct Token {
    uint16_t kind;  // a segment kind, or kTokenEnd
    wchar_t unit;   // the character of a literal
};

bool IsControl(wchar_t c) { return c < 32; }
// The half-width voiced and semi-voiced marks: the second unit of a character folded in two.
bool IsSoundMarkUnit(wchar_t c) { return c == 0xFF9E || c == 0xFF9F; }

struct PatternReader {
    const wchar_t* units;
    uint32_t length;
    uint32_t mode;
    uint32_t pos = 0;

    // Whether the pattern ends at i (a NUL unit ends it too), with bit 3 after control units.
    bool OnlyControlsFrom(uint32_t i) const {
        for (; i < length && units[i] != 0; ++i)
            if (!(mode & kLikeIgnoreControls) || !IsControl(units[i])) return false;
        return true;
    }

    Token Next() {
        for (;;) {
            if (pos >= length || units[pos] == 0) return {kTokenEnd, 0};
            const uint32_t at = pos++;
            const wchar_t c = units[at];
            if ((mode & kLikeIgnoreControls) && IsControl(c)) continue;
            switch (c) {
                case L'*': return {kLikeStar, 0};
                case L'?': return {kLikeAnyRun, 0};
                case L'^': return {at == 0 ? kLikeStartAnchor : kLikeLiteral, c};
                case L'$': return {OnlyControlsFrom(pos) ? kLikeEndAnchor : kLikeLiteral, c};
                case L'\\': {
                    const wchar_t n = pos < length ? units[pos] : 0;
                    switch (n) {
                        case L'$': case L'*': case L'?': case L'\\': case L'^':
                            ++pos;
                            return {kLikeLiteral, n};
                        case L'n':
                            ++pos;
                            return {kLikeLineBreaks, 0};
                        case L't':
                            ++pos;
                            // A tab is a control character: with bit 3 it is dropped like one.
                            if (mode & kLikeIgnoreControls) continue;
                            return {kLikeLiteral, L'\t'};
                        default:
                            return {kLikeLiteral, c};  // the next character is read on its own
                    }
                }
                default: return {kLikeLiteral, c};
            }
        }
    }
};

// Segments never outnumber the pattern's units plus one; folded units are at most two each.
uint32_t SegmentRoom(uint32_t length) { return length + 1; }

}  // namespace

uint32_t LikePatternBytes(const CountedText* pattern) {
    const uint32_t length = pattern->length();
    const uint32_t bytes = sizeof(LikePattern) + SegmentRoom(length) * sizeof(LikeSegment) + 4 * length;
    return (bytes + 3) & ~3u;
}

LikePattern* BuildLikePattern(void* memory, const CountedText* text, uint32_t mode) {
    mode &= kLikeModeMask;
    auto* pattern = static_cast<LikePattern*>(memory);
    std::memset(pattern->skip, 0, sizeof pattern->skip);
    pattern->text = text;
    pattern->compareMode = mode;
    pattern->segments = reinterpret_cast<LikeSegment*>(pattern + 1);
    wchar_t* units = reinterpret_cast<wchar_t*>(pattern->segments + SegmentRoom(text->length()));

    PatternReader reader{text->units, text->length(), mode};
    uint32_t count = 0;
    LikeSegment* open = nullptr;
    for (Token token = reader.Next(); token.kind != kTokenEnd; token = reader.Next()) {
        wchar_t folded[2];
        const int n = token.kind == kLikeLiteral ? FoldLikeChar(token.unit, mode, folded) : 0;
        // A run is split before its 16-bit counts could overflow; split runs match one after
        // the other just as one run does. A text character that width folding makes two units
        // (a base and its sound mark) is matched whole by one segment, so a literal run is not
        // split between a base and the mark behind it: the split waits one character.
        bool full = open && (open->unitCount > 0xFFF0 || open->charCount == 0xFFFF);
        if (full && open->kind == kLikeLiteral && n > 0 && IsSoundMarkUnit(folded[0]) && !IsSoundMarkUnit(units[-1]))
            full = false;
        if (!open || full || open->kind != token.kind || token.kind == kLikeStartAnchor ||
            token.kind == kLikeEndAnchor) {
            open = &pattern->segments[count++];
            *open = {token.kind == kLikeLiteral ? units : nullptr, 0, 0, token.kind, 0};
        }
        ++open->charCount;
        for (int i = 0; i < n; ++i) *units++ = folded[i];
        open->unitCount = static_cast<uint16_t>(open->unitCount + n);
    }
    pattern->segmentCount = count;

    for (uint32_t i = 0; i < count; ++i) {
        LikeSegment& segment = pattern->segments[i];
        if (segment.kind != kLikeLiteral) continue;
        segment.kind = kLikeFirstLiteral;
        // Entries by the low byte of each folded unit; a later character overwrites an earlier
        // one in the forward half and the backward half keeps the first (largest distance).
        const uint32_t n = segment.unitCount;
        for (uint32_t k = 0; k < n; ++k) {
            const uint8_t low = static_cast<uint8_t>(segment.units[k]);
            pattern->skip[low] = static_cast<uint16_t>(k + 1);
            if (pattern->skip[256 + low] == 0) pattern->skip[256 + low] = static_cast<uint16_t>(n - k);
        }
        break;
    }
    return pattern;
}

LikePattern* CompileLikePattern(LikeArenaAlloc alloc, void* arena, const CountedText* text) {
    const uint32_t mode = g_runtimeHooks.runtimeOptionWord() & 0xFF;
    return BuildLikePattern(alloc(arena, LikePatternBytes(text)), text, mode);
}

void FreeLikePattern(LikePattern*) {}

void* MakeConstantPattern(CodeArena* arena, bool like, const CountedText* text) {
    const CountedText* kept = CopyTextToArena(arena, text);
    if (!like) return const_cast<CountedText*>(kept);
    const auto alloc = [](void* a, uint32_t bytes) { return ArenaAlloc(static_cast<CodeArena*>(a), bytes); };
    return CompileLikePattern(alloc, arena, kept);
}

const CountedText* ConstantPatternText(bool like, const void* pattern) {
    if (!pattern) return nullptr;
    return like ? static_cast<const LikePattern*>(pattern)->text : static_cast<const CountedText*>(pattern);
}

ScopedLikePattern::ScopedLikePattern(const CountedText* text, uint32_t mode) {
    const uint32_t bytes = LikePatternBytes(text);
    void* memory = inline_;
    if (bytes > sizeof inline_) memory = heap_ = ::operator new(bytes);
    pattern_ = BuildLikePattern(memory, text, mode);
}

ScopedLikePattern::~ScopedLikePattern() { ::operator delete(heap_); }
