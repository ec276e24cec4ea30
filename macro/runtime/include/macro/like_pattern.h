// LIKE: wildcard patterns compiled once into segments and searched forward from the start of
// a text under the engine's string-comparison mode (case, width and kana folding, and whether
// control characters count). MATCH has the same shape and never matches.
#pragma once

#include <cstdint>

#include "runtime/counted_text.h"
#include "runtime/value.h"

// Compare-mode bits: the low byte of the runtime option word, read when a pattern is compiled.
enum : uint32_t {
    kLikeIgnoreCase = 0x1,
    kLikeIgnoreWidth = 0x2,
    kLikeIgnoreKana = 0x4,
    kLikeIgnoreControls = 0x8,  // control units (below 32) count in neither pattern nor text
    kLikeModeMask = 0xF,
};

// Segment kinds.
enum : uint16_t {
    kLikeLiteral = 3,
    kLikeStar = 6,
    kLikeAnyRun = 7,        // a run of "?": charCount characters
    kLikeStartAnchor = 8,
    kLikeEndAnchor = 9,
    kLikeLineBreaks = 10,   // charCount line breaks
    kLikeFirstLiteral = 11, // the pattern's first literal run, searched with the skip table
};

struct LikeSegment {
    const wchar_t* units;  // folded units (literal runs only)
    uint16_t unitCount;
    uint16_t charCount;
    uint16_t kind;
    uint16_t spare;
};
static_assert(sizeof(LikeSegment) == 12);

// A compiled pattern. Its segments and folded units follow it in the same piece of memory.
struct LikePattern {
    const CountedText* text;  // the pattern as given (not owned)
    uint32_t compareMode;
    uint32_t segmentCount;
    LikeSegment* segments;
    // [c]: position + 1 of the first literal's last character whose folded low byte is c (the
    // forward skip); [256 + c]: the largest n - position of such a character (the backward one).
    uint16_t skip[512];
};
static_assert(sizeof(uint16_t[512]) == 1024);

// Folds one character under compare-mode bits 0-2 into out; answers 1 or 2 units.
int FoldLikeChar(wchar_t c, uint32_t mode, wchar_t out[2]);

// Bytes a compiled pattern of this text needs (header, segments and folded units together).
uint32_t LikePatternBytes(const CountedText* pattern);
// Compiles into `memory` (LikePatternBytes of the text, 4-byte aligned). Never fails.
LikePattern* BuildLikePattern(void* memory, const CountedText* pattern, uint32_t mode);

// Arena allocator of the code emitter: n bytes, 4-byte aligned, freed with the arena.
using LikeArenaAlloc = void* (*)(void* arena, uint32_t bytes);
// A constant pattern compiled into a module's arena with the compare mode current now.
LikePattern* CompileLikePattern(LikeArenaAlloc alloc, void* arena, const CountedText* pattern);
// The arena owns the pattern: nothing to free.
void FreeLikePattern(LikePattern* pattern);

// The pattern word of a constant LIKE or MATCH record (compiled with the code, or again from an
// image): the text is copied into the arena with the code, so that an image can name the
// pattern again; a LIKE pattern is compiled over that copy, and a MATCH pattern, which has
// nothing to compile, is the copy itself.
struct CodeArena;
void* MakeConstantPattern(CodeArena* arena, bool like, const CountedText* text);
// The text a constant pattern was made from, null when the record holds none.
const CountedText* ConstantPatternText(bool like, const void* pattern);

// The match of a forward search, in text units.
struct LikeMatch {
    uint32_t start;
    uint32_t end;
};
// The first match at or after `from` (the cursor). Time is bounded by text length × pattern
// length: between stars each part is placed at its first fit, and only the part after the
// last star that was placed is ever moved on.
bool LikeSearchForward(const LikePattern* pattern, const wchar_t* text, uint32_t length, uint32_t from,
                       LikeMatch* match);
// The match that ends last at or before `from`, the text scanned towards its start.
bool LikeSearchBackward(const LikePattern* pattern, const wchar_t* text, uint32_t length, uint32_t from,
                        LikeMatch* match);

// A compiled pattern for one evaluation: small patterns on the stack, large ones on the heap.
class ScopedLikePattern {
public:
    ScopedLikePattern(const CountedText* pattern, uint32_t mode);
    ~ScopedLikePattern();
    ScopedLikePattern(const ScopedLikePattern&) = delete;
    ScopedLikePattern& operator=(const ScopedLikePattern&) = delete;
    const LikePattern* get() const { return pattern_; }

private:
    alignas(8) unsigned char inline_[2048];
    void* heap_ = nullptr;
    LikePattern* pattern_;
};

// Whether the text contains a match of the pattern under the current compare mode.
bool LikeMatchText(const LikePattern* pattern, const CountedText* text);

// The operators on values: both operands converted to text; the result is boolean.
bool LikeMatchValues(const ValueCell* text, const ValueCell* pattern);
bool MatchOperatorValues(const ValueCell* text, const ValueCell* pattern);
// With a compiled pattern: the text operand converted to text and searched.
bool LikeMatchCompiled(const ValueCell* text, const LikePattern* pattern);
