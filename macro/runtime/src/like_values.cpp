// The LIKE and MATCH operators on values: the operands become texts and the pattern is searched
// forward from the start of the text.
#include "macro/like_pattern.h"

#include "runtime/convert.h"
#include "runtime/hooks.h"

namespace {

uint32_t CurrentCompareMode() { return g_runtimeHooks.runtimeOptionWord() & 0xFF; }

}  // namespace

bool LikeMatchText(const LikePattern* pattern, const CountedText* text) {
    LikeMatch match;
    return LikeSearchForward(pattern, text->units, text->length(), 0, &match);
}

bool LikeMatchValues(const ValueCell* text, const ValueCell* pattern) {
    ScopedTextHolder textHolder, patternHolder;
    ValueToText(text, textHolder.get());
    ValueToText(pattern, patternHolder.get());
    const ScopedLikePattern compiled(patternHolder.get()->text, CurrentCompareMode());
    return LikeMatchText(compiled.get(), textHolder.get()->text);
}

bool MatchOperatorValues(const ValueCell* text, const ValueCell* pattern) {
    ScopedTextHolder textHolder, patternHolder;
    ValueToText(text, textHolder.get());
    ValueToText(pattern, patternHolder.get());
    return false;
}

bool LikeMatchCompiled(const ValueCell* text, const LikePattern* pattern) {
    ScopedTextHolder textHolder;
    ValueToText(text, textHolder.get());
    return LikeMatchText(pattern, textHolder.get()->text);
}
