// The text searcher: state around the forward and backward LIKE search.
#include "macro/like_searcher.h"

#include <cstring>

#include "classlib/exceptions.h"
#include "runtime/heap.h"

// Keeps the pointer, not the mode, so the value is read at each SetPattern and must stay valid
// until SetCompareMode switches to the searcher's own copy.
LikeSearcher::LikeSearcher(const uint32_t* compareMode) : compareMode_(compareMode) {}

LikeSearcher::~LikeSearcher() { Reset(); }

// Drops the match with the text, since its offsets mean nothing without it: matched_ therefore
// implies that text_ is set.
void LikeSearcher::FreeText() {
    if (ownsText_) FreeCountedText(const_cast<CountedText*>(text_));
    text_ = nullptr;
    ownsText_ = constant_ = matched_ = false;
}

void LikeSearcher::FreePattern() {
    // One block holds the pattern, its segments and their folded units, so one call frees them;
    // the source text is separate.
    FreeRuntimeBlock(pattern_);
    pattern_ = nullptr;
    if (patternText_) FreeCountedText(patternText_);
    patternText_ = nullptr;
}

// The text is borrowed and must outlive its use here; constant only makes Replace refuse it.
void LikeSearcher::SetText(const CountedText* text, bool constant) {
    FreeText();
    text_ = text;
    constant_ = constant;
    cursor_ = 0;
    Set(kLikeOk);
}

void LikeSearcher::SetTextUnits(const wchar_t* units, uint32_t length) {
    CountedText* copy = AllocCountedText(length + 1);
    std::memcpy(copy->units, units, length * sizeof(wchar_t));
    copy->units[length] = 0;
    SetText(copy, false);
    // Must follow SetText, whose FreeText clears the flag.
    ownsText_ = true;
}

void LikeSearcher::SetPattern(const CountedText* pattern) {
    // Both allocations come before FreePattern, so running out of memory leaves the old pattern
    // usable.
    CountedText* copy = DuplicateCountedText(pattern);
    void* memory = TryAllocRuntimeBlock(LikePatternBytes(copy));
    if (!memory) {
        FreeCountedText(copy);
        AfxThrowMemoryException();
    }
    FreePattern();
    patternText_ = copy;
    pattern_ = BuildLikePattern(memory, copy, *compareMode_);
    matched_ = false;
    Set(kLikeOk);
}

void LikeSearcher::SetCompareMode(uint32_t mode) {
    ownMode_ = mode;
    compareMode_ = &ownMode_;
    // Rebuilding in place fits because the block size depends on the text length alone, not on the
    // mode.
    if (pattern_) BuildLikePattern(pattern_, patternText_, mode);
    matched_ = false;
}

int32_t LikeSearcher::SetCursor(int32_t position) {
    if (!text_) return Set(kLikeNoText);
    const uint32_t length = text_->length();
    // A negative position means the end of the text, the natural start for a backward search.
    if (position < 0) position = static_cast<int32_t>(length);
    if (static_cast<uint32_t>(position) > length) return Set(kLikeOutOfRange);
    cursor_ = static_cast<uint32_t>(position);
    return Set(kLikeOk);
}

bool LikeSearcher::Search() {
    matched_ = false;
    if (!pattern_) return Set(kLikeNoPattern), false;
    if (!text_) return Set(kLikeNoText), false;
    // Lets FindNext tell whether the cursor was moved since this search.
    searchedFrom_ = cursor_;
    matched_ = backward_ ? LikeSearchBackward(pattern_, text_->units, text_->length(), cursor_, &match_)
                         : LikeSearchForward(pattern_, text_->units, text_->length(), cursor_, &match_);
    Set(matched_ ? kLikeOk : kLikeNoMatch);
    return matched_;
}

// After a forward match 3..5 the cursor goes to 5; after an empty match 5..5 it goes to 6, which
// in a text of length 5 ends the search. A cursor moved elsewhere by the caller is used as it is.
bool LikeSearcher::FindNext() {
    if (matched_ && cursor_ == searchedFrom_) {
        // Step past the last match; an empty match moves on by one so that the search ends.
        if (backward_) {
            if (match_.start == 0 && match_.end == 0) return matched_ = false, Set(kLikeNoMatch), false;
            cursor_ = match_.end > match_.start ? match_.start : match_.end - 1;
        } else {
            const uint32_t next = match_.end > match_.start ? match_.end : match_.end + 1;
            if (next > text_->length()) return matched_ = false, Set(kLikeNoMatch), false;
            cursor_ = next;
        }
    }
    return Search();
}

int32_t LikeSearcher::MatchStart(uint32_t* start) {
    if (!matched_) return Set(kLikeNoMatch);
    *start = match_.start;
    return Set(kLikeOk);
}

int32_t LikeSearcher::MatchLength(uint32_t* length) {
    if (!matched_) return Set(kLikeNoMatch);
    *length = match_.end - match_.start;
    return Set(kLikeOk);
}

void LikeSearcher::SetReplacement(const CountedText* replacement) {
    CountedText* copy = DuplicateCountedText(replacement);
    if (replacement_) FreeCountedText(replacement_);
    replacement_ = copy;
}

// With "abcdef", match 2..4 and replacement "XYZ", left is 2, middle 3 and right 2: the result is
// "abXYZef" with the cursor at 5, behind the inserted text.
int32_t LikeSearcher::Replace() {
    if (!matched_) return Set(kLikeNoMatch);
    if (!replacement_) return Set(kLikeNoReplacement);
    if (constant_) return Set(kLikeConstantText);
    const uint32_t left = match_.start, right = text_->length() - match_.end, middle = replacement_->length();
    CountedText* joined = AllocCountedText(left + middle + right + 1);
    std::memcpy(joined->units, text_->units, left * sizeof(wchar_t));
    std::memcpy(joined->units + left, replacement_->units, middle * sizeof(wchar_t));
    std::memcpy(joined->units + left + middle, text_->units + match_.end, right * sizeof(wchar_t));
    joined->units[left + middle + right] = 0;
    // Only now, as the copies above read the old text; this also clears the match, so another
    // Replace needs a new search.
    FreeText();
    text_ = joined;
    ownsText_ = true;
    cursor_ = left + middle;
    return Set(kLikeOk);
}

CountedText* LikeSearcher::CopyText() {
    if (!text_) return Set(kLikeNoText), nullptr;
    Set(kLikeOk);
    return DuplicateCountedText(text_);
}

// The compare mode survives a reset.
void LikeSearcher::Reset() {
    FreeText();
    FreePattern();
    if (replacement_) FreeCountedText(replacement_);
    replacement_ = nullptr;
    cursor_ = searchedFrom_ = 0;
    backward_ = false;
    Set(kLikeOk);
}
