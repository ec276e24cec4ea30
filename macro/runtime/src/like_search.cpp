// Searching a text for a compiled LIKE pattern. The segments between stars form parts whose
// matches are fixed in length once their start is chosen; each part is placed at its first
// (forward) or last (backward) fit after the one before, which finds a match exactly when the
// exhaustive retry of every star finds one, in time bounded by text length × pattern length.
#include "macro/like_pattern.h"

namespace {

constexpr int64_t kNoFit = -1;

bool IsControl(wchar_t c) { return c < 32; }
bool IsBreakUnit(wchar_t c) { return c == 13 || c == 10; }

class Matcher {
public:
    Matcher(const LikePattern* pattern, const wchar_t* text, uint32_t length)
        : segments_(pattern->segments), skip_(pattern->skip), text_(text), length_(length),
          mode_(pattern->compareMode), controls_((pattern->compareMode & kLikeIgnoreControls) != 0) {
        tail_ = length;
        if (controls_)
            while (tail_ > 0 && IsControl(text_[tail_ - 1])) --tail_;
    }

    // The first fit at or after `from` of the part [a, b): its start and end.
    bool FindForward(uint32_t a, uint32_t b, uint32_t from, uint32_t* start, uint32_t* end) const {
        const LikeSegment& first = segments_[a];
        if (first.kind == kLikeStartAnchor) {
            if (from != 0) return false;
            return Fit(a, b, 0, start, end);
        }
        if (first.kind == kLikeFirstLiteral && SkipTableExact()) return SkipSearch(a, b, from, start, end);
        for (uint32_t p = from; p <= length_; ++p) {
            if (p < length_ && SkippedAtStart(first, text_[p])) continue;
            if (Fit(a, b, p, start, end)) return true;
        }
        return false;
    }

    // The last fit whose end is at or before `to`, for the part [a, b) read backwards.
    bool FindBackward(uint32_t a, uint32_t b, uint32_t to, uint32_t* start, uint32_t* end) const {
        for (int64_t e = to;; --e) {
            const int64_t s = MatchPartBackward(a, b, static_cast<uint32_t>(e));
            if (s != kNoFit) {
                *start = static_cast<uint32_t>(s);
                *end = static_cast<uint32_t>(e);
                return true;
            }
            if (e == 0) return false;
        }
    }

private:
    bool Fit(uint32_t a, uint32_t b, uint32_t p, uint32_t* start, uint32_t* end) const {
        const int64_t e = MatchPart(a, b, p);
        if (e == kNoFit) return false;
        *start = p;
        *end = static_cast<uint32_t>(e);
        return true;
    }

    // A candidate start that the segment would step over anyway.
    bool SkippedAtStart(const LikeSegment& first, wchar_t c) const {
        if (!controls_ || !IsControl(c)) return false;
        if (first.kind == kLikeLineBreaks) return !IsBreakUnit(c);
        return first.kind == kLikeLiteral || first.kind == kLikeFirstLiteral || first.kind == kLikeAnyRun;
    }

    // Sunday's skip is exact only while every text character folds to one unit and is compared
    // with one pattern unit: width folding splits sound marks and bit 3 stretches the window.
    bool SkipTableExact() const { return (mode_ & (kLikeIgnoreWidth | kLikeIgnoreControls)) == 0; }

    wchar_t FoldOne(wchar_t c) const {
        wchar_t f[2];
        FoldLikeChar(c, mode_, f);
        return f[0];
    }

    bool SkipSearch(uint32_t a, uint32_t b, uint32_t from, uint32_t* start, uint32_t* end) const {
        const LikeSegment& literal = segments_[a];
        const uint32_t n = literal.unitCount;
        for (uint64_t i = from; i + n <= length_;) {
            uint32_t k = 0;
            while (k < n && FoldOne(text_[i + k]) == literal.units[k]) ++k;
            if (k == n && Fit(a, b, static_cast<uint32_t>(i), start, end)) return true;
            if (i + n >= length_) break;
            const uint8_t low = static_cast<uint8_t>(FoldOne(text_[i + n]));
            i += n - skip_[low] + 1;
        }
        return false;
    }

    bool AtEnd(uint32_t q) const { return controls_ ? q >= tail_ : q == length_; }

    // Forward matching of one segment at q: the position after it, or kNoFit.
    int64_t MatchLiteral(const LikeSegment& s, uint32_t q) const {
        uint32_t k = 0;
        while (k < s.unitCount) {
            if (q >= length_) return kNoFit;
            const wchar_t c = text_[q++];
            if (controls_ && IsControl(c)) continue;
            wchar_t f[2];
            const int n = FoldLikeChar(c, mode_, f);
            for (int u = 0; u < n; ++u, ++k)
                if (k >= s.unitCount || s.units[k] != f[u]) return kNoFit;
        }
        return q;
    }
    int64_t MatchAny(uint32_t count, uint32_t q) const {
        for (uint32_t i = 0; i < count; ++i) {
            while (controls_ && q < length_ && IsControl(text_[q])) ++q;
            if (q >= length_) return kNoFit;
            ++q;
        }
        return q;
    }
    int64_t MatchBreaks(uint32_t count, uint32_t q) const {
        for (uint32_t i = 0; i < count; ++i) {
            while (controls_ && q < length_ && IsControl(text_[q]) && !IsBreakUnit(text_[q])) ++q;
            if (q >= length_) return kNoFit;
            if (text_[q] == 13) {
                while (q < length_ && text_[q] == 13) ++q;
                if (q < length_ && text_[q] == 10) ++q;
            } else if (text_[q] == 10) {
                ++q;
            } else {
                return kNoFit;
            }
        }
        return q;
    }
    int64_t MatchPart(uint32_t a, uint32_t b, uint32_t q) const {
        int64_t at = q;
        for (uint32_t i = a; i < b && at != kNoFit; ++i) {
            const LikeSegment& s = segments_[i];
            const uint32_t p = static_cast<uint32_t>(at);
            switch (s.kind) {
                case kLikeLiteral:
                case kLikeFirstLiteral: at = MatchLiteral(s, p); break;
                case kLikeAnyRun: at = MatchAny(s.charCount, p); break;
                case kLikeLineBreaks: at = MatchBreaks(s.charCount, p); break;
                case kLikeStartAnchor: at = p == 0 ? at : kNoFit; break;
                case kLikeEndAnchor: at = AtEnd(p) ? at : kNoFit; break;
                default: at = kNoFit; break;  // a bad segment never matches
            }
        }
        return at;
    }

    // Backward matching of one segment ending at q: the position before it, or kNoFit.
    int64_t MatchLiteralBackward(const LikeSegment& s, uint32_t q) const {
        int64_t k = s.unitCount;
        while (k > 0) {
            if (q == 0) return kNoFit;
            const wchar_t c = text_[--q];
            if (controls_ && IsControl(c)) continue;
            wchar_t f[2];
            const int n = FoldLikeChar(c, mode_, f);
            for (int u = n - 1; u >= 0; --u, --k)
                if (k <= 0 || s.units[k - 1] != f[u]) return kNoFit;
        }
        return q;
    }
    int64_t MatchAnyBackward(uint32_t count, uint32_t q) const {
        for (uint32_t i = 0; i < count; ++i) {
            while (controls_ && q > 0 && IsControl(text_[q - 1])) --q;
            if (q == 0) return kNoFit;
            --q;
        }
        return q;
    }
    int64_t MatchBreaksBackward(uint32_t count, uint32_t q) const {
        for (uint32_t i = 0; i < count; ++i) {
            while (controls_ && q > 0 && IsControl(text_[q - 1]) && !IsBreakUnit(text_[q - 1])) --q;
            if (q == 0 || !IsBreakUnit(text_[q - 1])) return kNoFit;
            if (text_[q - 1] == 10) --q;
            while (q > 0 && text_[q - 1] == 13) --q;
        }
        return q;
    }
    int64_t MatchPartBackward(uint32_t a, uint32_t b, uint32_t q) const {
        int64_t at = q;
        for (uint32_t i = b; i > a && at != kNoFit; --i) {
            const LikeSegment& s = segments_[i - 1];
            const uint32_t p = static_cast<uint32_t>(at);
            switch (s.kind) {
                case kLikeLiteral:
                case kLikeFirstLiteral: at = MatchLiteralBackward(s, p); break;
                case kLikeAnyRun: at = MatchAnyBackward(s.charCount, p); break;
                case kLikeLineBreaks: at = MatchBreaksBackward(s.charCount, p); break;
                case kLikeStartAnchor: at = p == 0 ? at : kNoFit; break;
                case kLikeEndAnchor: at = AtEnd(p) ? at : kNoFit; break;
                default: at = kNoFit; break;
            }
        }
        return at;
    }

    const LikeSegment* segments_;
    const uint16_t* skip_;
    const wchar_t* text_;
    uint32_t length_;
    uint32_t tail_;  // where nothing but (ignored) control characters follow
    uint32_t mode_;
    bool controls_;
};

// The end of the part that starts at segment i (the next star or the end of the list).
uint32_t PartEnd(const LikePattern* pattern, uint32_t i) {
    while (i < pattern->segmentCount && pattern->segments[i].kind != kLikeStar) ++i;
    return i;
}

}  // namespace

bool LikeSearchForward(const LikePattern* pattern, const wchar_t* text, uint32_t length, uint32_t from,
                       LikeMatch* match) {
    if (from > length) return false;
    const uint32_t n = pattern->segmentCount;
    if (n == 0) {
        *match = {from, from};
        return true;
    }
    const Matcher matcher(pattern, text, length);
    bool started = false;
    uint32_t start = from, pos = from;
    for (uint32_t i = 0; i < n;) {
        if (pattern->segments[i].kind == kLikeStar) {
            started = true;  // a star matches at the cursor with an open end
            ++i;
            continue;
        }
        const uint32_t j = PartEnd(pattern, i);
        uint32_t s, e;
        if (!matcher.FindForward(i, j, pos, &s, &e)) return false;
        if (!started) start = s;
        started = true;
        pos = e;
        i = j;
    }
    *match = {start, pattern->segments[n - 1].kind == kLikeStar ? length : pos};
    return true;
}

bool LikeSearchBackward(const LikePattern* pattern, const wchar_t* text, uint32_t length, uint32_t from,
                        LikeMatch* match) {
    if (from > length) from = length;
    const uint32_t n = pattern->segmentCount;
    if (n == 0) {
        *match = {from, from};
        return true;
    }
    const Matcher matcher(pattern, text, length);
    bool ended = false;
    uint32_t end = from, pos = from;
    for (uint32_t j = n; j > 0;) {
        if (pattern->segments[j - 1].kind == kLikeStar) {
            ended = true;
            --j;
            continue;
        }
        uint32_t i = j;
        while (i > 0 && pattern->segments[i - 1].kind != kLikeStar) --i;
        uint32_t s, e;
        if (!matcher.FindBackward(i, j, pos, &s, &e)) return false;
        if (!ended) end = e;
        ended = true;
        pos = s;
        j = i;
    }
    *match = {pattern->segments[0].kind == kLikeStar ? 0 : pos, end};
    return true;
}
