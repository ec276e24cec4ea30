// The text searcher behind LIKE: a held text, a compiled pattern, a cursor and the last match,
// with forward and backward search, find-next and replacement of the match. LIKE itself only
// searches forward from a text's start; the rest is the searcher's own repertoire.
#pragma once

#include <cstdint>

#include "macro/like_pattern.h"

// Statuses; a caller that reports one to a script raises row 215 + status (RaiseLikeError).
enum LikeStatus : int32_t {
    kLikeOk = 0,
    kLikeNoText = 1,
    kLikeOutOfRange = 2,
    kLikeNoMatch = 3,
    kLikeNoReplacement = 4,
    kLikeConstantText = 5,
    kLikeNoPattern = 6,
};

class LikeSearcher {
public:
    explicit LikeSearcher(const uint32_t* compareMode);
    ~LikeSearcher();
    LikeSearcher(const LikeSearcher&) = delete;
    LikeSearcher& operator=(const LikeSearcher&) = delete;

    int32_t status() const { return status_; }

    // A text owned by someone else (a constant one may not be replaced in), or a copy of units.
    void SetText(const CountedText* text, bool constant);
    void SetTextUnits(const wchar_t* units, uint32_t length);
    void SetPattern(const CountedText* pattern);
    void SetCompareMode(uint32_t mode);  // recompiles a set pattern
    void SetBackward(bool backward) { backward_ = backward; }
    // A negative position is the text's end.
    int32_t SetCursor(int32_t position);
    // From the cursor in the search direction; true when found.
    bool Search();
    // Continues after the last match, or searches again when the cursor has moved since.
    bool FindNext();
    int32_t MatchStart(uint32_t* start);
    int32_t MatchLength(uint32_t* length);
    void SetReplacement(const CountedText* replacement);
    // Left part + replacement + right part becomes the held text; the cursor moves behind it.
    int32_t Replace();
    // An owned copy of the held text (FreeCountedText), or null with the status set.
    CountedText* CopyText();
    void Reset();

private:
    void FreeText();
    void FreePattern();
    int32_t Set(int32_t status) { return status_ = status; }

    int32_t status_ = kLikeOk;
    const uint32_t* compareMode_;  // the caller's mode until one is set here
    uint32_t ownMode_ = 0;
    CountedText* patternText_ = nullptr;
    LikePattern* pattern_ = nullptr;  // heap piece of LikePatternBytes
    const CountedText* text_ = nullptr;
    bool ownsText_ = false;
    bool constant_ = false;
    uint32_t cursor_ = 0;
    bool backward_ = false;
    bool matched_ = false;
    LikeMatch match_{};
    uint32_t searchedFrom_ = 0;
    CountedText* replacement_ = nullptr;
};
