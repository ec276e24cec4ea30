// Reading interval text: a table of states, each with the actions it tries in order.
#include <string>

#include "exact_status.h"
#include "runtime/calendar.h"
#include "runtime/interval.h"
#include "text/normalize.h"

namespace {

// Turns interval text into day, hour, minute, second and hundredth fields by walking a state
// table. ReadIntervalText normalises the text and hands it to ParseIntervalTextNormalized, which
// runs a Reader over it. Run looks up each token in the current state's row; numbers are stacked,
// and a unit mark pops one into its field. Colon forms keep their numbers stacked until the end,
// where Finish places what is left, applies the sign and checks the days. A failure leaves a
// status in the Reader; the output is then zeroed and 0 is returned instead of 1.
enum Token : uint8_t {
    kEnd, kSign, kNumber, kColon, kPoint,
    kDayMark,      // 日
    kComma,        // , (a day mark of the symbol form)
    kHourMark,     // 時, optionally 時間
    kHourSymbol,   // * ° ゜
    kMinuteMark,   // 分
    kMinuteSymbol, // ' ′
    kSecondMark,   // 秒
    kSecondSymbol, // " ″
    kOther,
};

struct Transition {
    Token token;
    int8_t next;  // -1: the end is accepted here
};

// Each state's actions in the order they are tried.
struct State {
    // Entries a row leaves out are zero and read as {kEnd, 0}, which Run takes as the end of the
    // row. This needs kEnd to stay the first enumerator.
    Transition actions[7];
};

constexpr int8_t kAccept = -1;
// States 3 to 9 carry the colon form, 10 to 15 the Japanese marks and 16 to 21 the symbols; 22 and
// 23 follow the seconds of either. Marks lead only to smaller units, so minutes before hours are
// refused. "1日2時30分" runs through 2, 10, 11, 12, 13 and 14 and is accepted there.
constexpr State kStates[24] = {
    /* 0 */ {{{kEnd, kAccept}, {kSign, 1}, {kNumber, 2}}},
    /* 1 */ {{{kEnd, kAccept}, {kNumber, 2}}},
    /* 2 */ {{{kEnd, kAccept}, {kColon, 3}, {kPoint, 2}, {kDayMark, 10}, {kHourMark, 12}, {kMinuteMark, 14},
              {kSecondMark, 22}}},
    /* 3 */ {{{kNumber, 4}}},
    /* 4 */ {{{kEnd, kAccept}, {kColon, 5}, {kPoint, 4}}},
    /* 5 */ {{{kNumber, 6}}},
    /* 6 */ {{{kEnd, kAccept}, {kColon, 7}, {kPoint, 6}}},
    /* 7 */ {{{kNumber, 8}}},
    /* 8 */ {{{kEnd, kAccept}, {kPoint, 9}}},
    /* 9 */ {{{kEnd, kAccept}}},
    /* 10 */ {{{kEnd, kAccept}, {kNumber, 11}}},
    /* 11 */ {{{kEnd, kAccept}, {kHourMark, 12}, {kMinuteMark, 14}, {kSecondMark, 22}}},
    /* 12 */ {{{kEnd, kAccept}, {kNumber, 13}}},
    /* 13 */ {{{kEnd, kAccept}, {kMinuteMark, 14}, {kSecondMark, 22}}},
    /* 14 */ {{{kEnd, kAccept}, {kNumber, 15}}},
    /* 15 */ {{{kEnd, kAccept}, {kSecondMark, 22}}},
    /* 16 */ {{{kEnd, kAccept}, {kNumber, 17}}},
    /* 17 */ {{{kEnd, kAccept}, {kHourSymbol, 18}, {kMinuteSymbol, 20}, {kSecondSymbol, 22}}},
    /* 18 */ {{{kEnd, kAccept}, {kNumber, 19}}},
    /* 19 */ {{{kEnd, kAccept}, {kMinuteSymbol, 20}, {kSecondSymbol, 22}}},
    /* 20 */ {{{kEnd, kAccept}, {kNumber, 21}}},
    /* 21 */ {{{kEnd, kAccept}, {kSecondSymbol, 22}}},
    /* 22 */ {{{kEnd, kAccept}, {kNumber, 23}}},
    /* 23 */ {{{kEnd, kAccept}}},
};
// State 2 tries the symbol form after the Japanese one: more actions than a row holds.
bool StateTwoExtra(Token t, int8_t* next) {
    // When nothing fits, next keeps the -2 that Run put there, and the text fails.
    switch (t) {
        case kComma: *next = 16; return true;
        case kHourSymbol: *next = 18; return true;
        case kMinuteSymbol: *next = 20; return true;
        case kSecondSymbol: *next = 22; return true;
        default: return false;
    }
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

struct Reader {
    const wchar_t* p;
    // Four is enough: only the colon form stacks more than one number, and state 8 has no action
    // for a further colon.
    int64_t numbers[4];
    int count = 0;        // numbers on the stack
    int64_t days = 0;
    int32_t hours = 0, minutes = 0, seconds = 0, hundredths = 0;
    bool negative = false;
    int status = -1;      // set on a failure

    // Values carried into a unit from the units below it.
    void AddHours(int64_t n) {
        int64_t total = hours + n;
        hours = static_cast<int32_t>(total % 24);
        days += total / 24;
    }
    // Values are added as magnitudes, so division and remainder need no care for signs. "150分"
    // leaves 30 minutes and passes 2 to the hours.
    void AddMinutes(int64_t n) {
        int64_t total = minutes + n;
        minutes = static_cast<int32_t>(total % 60);
        AddHours(total / 60);
    }
    void AddSeconds(int64_t n) {
        int64_t total = seconds + n;
        seconds = static_cast<int32_t>(total % 60);
        AddMinutes(total / 60);
    }
    // Needs a number on the stack. The table ensures it, since a mark is accepted only in states
    // that reading a number leads to.
    int64_t Pop() { return numbers[--count]; }

    // Moves nothing. The length serves the tokens that Run skips itself; numbers and the point are
    // consumed by their own readers.
    Token Peek(int* length) const {
        wchar_t c = *p;
        *length = 1;
        switch (c) {
            case 0: *length = 0; return kEnd;
            case L'+': case L'-': return kSign;
            case L':': return kColon;
            case L'.': return kPoint;
            case L'\x65E5': return kDayMark;      // 日
            case L',': return kComma;
            case L'\x6642':                       // 時, 時間
                if (p[1] == L'\x9593') *length = 2;
                return kHourMark;
            case L'*': case L'\x00B0': case L'\x309C': return kHourSymbol;
            case L'\x5206': return kMinuteMark;   // 分
            case L'\'': case L'\x2032': return kMinuteSymbol;
            case L'\x79D2': return kSecondMark;  // 秒
            case L'"': case L'\x2033': return kSecondSymbol;
            default: return IsDigit(c) ? kNumber : kOther;
        }
    }

    // A number of up to 11 digits that fits a signed 32-bit integer.
    bool ReadNumber() {
        int64_t v = 0;
        int digits = 0;
        while (IsDigit(*p)) {
            // Leading zeros count as digits, so twelve zeros fail. The cap also keeps the sum
            // within 64 bits until the range test below.
            if (++digits > 11) return Fail(kDateStatusIntervalRange);
            v = v * 10 + (*p++ - L'0');
        }
        if (v > INT32_MAX) return Fail(kDateStatusIntervalRange);
        numbers[count++] = v;
        return true;
    }

    // "." and one or two digits that end the text: hundredths (one digit counts tens).
    bool ReadHundredths() {
        // Works on a copy of the position, so p stays at the point when the form is refused.
        const wchar_t* q = p + 1;
        int digits = 0, v = 0;
        // A third digit is still read so that the count shows there are too many.
        while (IsDigit(*q) && digits < 3) {
            v = v * 10 + (*q++ - L'0');
            ++digits;
        }
        while (IsBlank(*q)) ++q;
        if (digits == 0 || digits > 2 || *q != 0) return false;
        hundredths = digits == 1 ? v * 10 : v;
        p = q;
        return true;
    }

    bool Fail(int s) {
        status = s;
        return false;
    }

    bool Apply(Token t) {
        switch (t) {
            case kSign: negative = *p == L'-'; return true;
            case kDayMark: case kComma: days += Pop(); return true;
            case kHourMark: case kHourSymbol: AddHours(Pop()); return true;
            case kMinuteMark: case kMinuteSymbol: AddMinutes(Pop()); return true;
            case kSecondMark: case kSecondSymbol: AddSeconds(Pop()); return true;
            default: return true;
        }
    }

    // The end in a colon form applies the stacked numbers from the left.
    void ApplyColonForm() {
        // The count of numbers picks the largest unit, so the last number is always seconds: "90"
        // is 90 seconds, "1:30" is 1 minute 30 seconds, and four numbers start with days.
        static constexpr int kFirstUnit[5] = {0, 3, 2, 1, 0};  // 0 days, 1 hours, 2 minutes, 3 seconds
        int unit = kFirstUnit[count];
        for (int i = 0; i < count; ++i, ++unit) {
            int64_t n = numbers[i];
            switch (unit) {
                case 0: days += n; break;
                case 1: AddHours(n); break;
                case 2: AddMinutes(n); break;
                default: AddSeconds(n); break;
            }
        }
    }

    bool Finish(int state) {
        // States 0 and 1 match neither branch, so empty text or a lone sign is accepted as a zero
        // interval.
        if (state == 2 || state == 4 || state == 6 || state == 8 || state == 9) {
            ApplyColonForm();
        } else if (state % 2 == 1 && state >= 11) {
            // These states hold a number with no mark after it, taken as hundredths. "5秒7" gives 7
            // hundredths, whereas ".7" gives 70.
            int64_t last = Pop();
            if (last >= 100) return Fail(kDateStatusIntervalRange);
            hundredths = static_cast<int32_t>(last);
        }
        // The sign comes last because the carries above work on magnitudes.
        if (negative) {
            days = -days;
            hours = -hours;
            minutes = -minutes;
            seconds = -seconds;
            hundredths = -hundredths;
        }
        // Tested after the carries, which may have raised the days, and before the caller narrows
        // them to 32 bits.
        if (days > kIntervalMaxDays || days < -kIntervalMaxDays) return Fail(kDateStatusIntervalRange);
        return true;
    }

    bool Run() {
        int state = 0;
        while (true) {
            while (IsBlank(*p)) ++p;
            int length;
            Token t = Peek(&length);
            // -2 means no action was found; -1 is already taken by kAccept.
            int8_t next = -2;
            for (const Transition& a : kStates[state].actions) {
                if (a.token == kEnd && a.next == 0) break;  // the unused rest of the row (no action leads to 0)
                if (a.token == t) {
                    next = a.next;
                    break;
                }
            }
            if (next == -2 && state == 2) StateTwoExtra(t, &next);
            if (next == -2) return Fail(kDateStatusBadIntervalText);
            if (next == kAccept) return Finish(state);
            if (t == kNumber) {
                if (!ReadNumber()) return false;
            } else if (t == kPoint) {
                // ReadHundredths sets no status of its own, unlike ReadNumber, so it is set here.
                if (!ReadHundredths()) return Fail(kDateStatusBadIntervalText);
            } else {
                // Apply reads the sign character at p, so p may move only afterwards.
                Apply(t);
                p += length;
            }
            state = next;
        }
    }
};

}  // namespace

int ParseIntervalTextNormalized(IntervalPart* out, const wchar_t* text) {
    Reader r{text};
    if (!r.Run()) {
        *out = IntervalPart{};
        ReportDateStatus(r.status);
        return 0;
    }
    // The unit actions keep every field in range; the fields are stored as read.
    out->days = static_cast<int32_t>(r.days);
    out->hours = static_cast<int8_t>(r.hours);
    out->minutes = static_cast<int8_t>(r.minutes);
    out->seconds = static_cast<int8_t>(r.seconds);
    out->hundredths = static_cast<int8_t>(r.hundredths);
    return 1;
}

int ReadIntervalText(IntervalPart* out, const wchar_t* text) {
    std::wstring normalized(text);
    // The copy serves as a buffer of the source's length, enough because normalisation never
    // lengthens a text.
    NormalizeTextForCompare(normalized.data(), text);
    return ParseIntervalTextNormalized(out, normalized.c_str());
}
