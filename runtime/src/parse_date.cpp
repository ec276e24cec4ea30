// The date and time recogniser machine: for each state a list of recognisers tried in
// order; the first that does not decline decides the next state. Three grammars: date
// (which continues into the time grammar in datetime mode), time, and the combined
// grammar that finds out by itself whether a text is a date, a time or both.
#include <cstring>
#include <memory>

#include "runtime/calendar.h"
#include "runtime/text_parse.h"
#include "parse_adapters.h"

namespace {

// Turns a date, a time or both into the field structures, by running one shared Parse record
// through a table of states. Run skips blanks, tries the recognisers of the current state in order
// and takes the next state from the entry that accepted. A number is first pushed as pending,
// because its field is known only when a later mark or the end is seen; that later recogniser pops
// it through a range-checking setter. A recogniser that declines must leave the record as it found
// it, since the next one is tried on it. The store functions write the fields out.
enum Verdict { kAccept = 1, kDecline = 2, kAcceptToTime = 3, kBadText = 4, kBadValue = 5 };
enum Table { kDateTable, kTimeTable, kCombinedTable };

// Unset is kept apart from 0, since 0 is a real hour, minute or second; StoreDate and StoreTime
// turn it into the 0 that means absent in the results.
constexpr int kUnset = -1;
constexpr int kOmitted = -1;  // a pending field that the text left out
constexpr int kMaxPending = 8;

// The whole state of one parse. The text is borrowed, so it must outlive the run, and it must end
// in a zero, which the end recognisers test for.
struct Parse {
    const wchar_t* text;
    int pos = 0;
    bool datetimeMode = false;
    int table = kDateTable;
    int state = 0;
    // Only the elements below depth hold numbers. The newest is on top, so fields come off in the
    // reverse of the order in which they were written.
    int pending[kMaxPending];
    int depth = 0;
    int marker = 0;  // a morning (1) or afternoon (2) marker waiting for an hour
    // Changed by the combined grammar alone, which also uses it to pick the status of a failure.
    int kind = kDateTextDate;
    int year = kUnset, month = kUnset, day = kUnset;
    int hour = kUnset, minute = kUnset, second = kUnset, hundredths = kUnset;

    wchar_t At(int offset = 0) const { return text[pos + offset]; }
    bool Push(int v) {
        if (depth == kMaxPending) return false;
        pending[depth++] = v;
        return true;
    }
    // An empty stack answers kOmitted, which the setters ignore, so a caller need not know whether
    // a number was really written.
    int Pop() { return depth > 0 ? pending[--depth] : kOmitted; }
};

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Field setters: an omitted value leaves the field unset; a value out of range is a bad value.
int SetField(int& field, int v, int maximum) {
    if (v == kOmitted) return kAccept;
    // Only the upper end is tested: failed scans are rejected before anything is pushed, so no
    // negative number but kOmitted gets here.
    if (v > maximum) return kBadValue;
    field = v;
    return kAccept;
}
int SetYear(Parse& p, int v) { return SetField(p.year, v, 9999); }  // the year field is 16 bits wide
int SetMonth(Parse& p, int v) { return SetField(p.month, v, 12); }
int SetDay(Parse& p, int v) { return SetField(p.day, v, 31); }
int SetHour(Parse& p, int v) { return SetField(p.hour, v, 23); }
int SetMinute(Parse& p, int v) { return SetField(p.minute, v, 59); }
int SetSecond(Parse& p, int v) { return SetField(p.second, v, 59); }
int SetHundredths(Parse& p, int v) { return SetField(p.hundredths, v, 99); }

// Runs setters in order, stopping at the first bad value.
#define TRY(expr) do { const int r_ = (expr); if (r_ != kAccept) return r_; } while (0)

// Works with a partly known date. A missing month counts as month 0 with 31 days and a missing
// year as year 0, which is a leap year, so "2/29" passes and "2/30" is a bad value.
int CheckDay(const Parse& p) {
    if (p.day > 0 && p.day > DaysInMonth(p.year > 0 ? p.year : 0, p.month > 0 ? p.month : 0)) return kBadValue;
    return kAccept;
}

// ---- Date grammar -----------------------------------------------------------------------

// What is pending when the date part ends (at the end, or at the boundary to a time).
int AssignDatePending(Parse& p) {
    // The state tells what the pending numbers mean: a lone number is a day, a number before a
    // separator is a month, and two numbers are month and day. So "5/3" ends in state 4 with 5 and
    // 3 pending; the 3 comes off first as the day, then the 5 as the month.
    switch (p.state) {
    case 1: case 8: case 15: TRY(SetDay(p, p.Pop())); break;
    case 4: { const int d = p.Pop(); TRY(SetDay(p, d)); TRY(SetMonth(p, p.Pop())); break; }
    case 3: TRY(SetMonth(p, p.Pop())); break;
    // An apostrophe or era year has already been stored, and then nothing is pending here.
    case 17: if (p.depth > 0) TRY(SetYear(p, p.Pop())); break;
    default: break;
    }
    return CheckDay(p);
}

int DateEnd(Parse& p) {
    if (p.At() != 0) return kDecline;
    return AssignDatePending(p);
}

int DateNumber(Parse& p) {
    const int64_t v = ScanDigits(p.text, &p.pos, 5);
    if (v == -1) return kDecline;
    // Both 0 and the -2 of an overlong number end here: in this grammar a number is at least 1.
    if (v <= 0) return kBadValue;
    return p.Push(static_cast<int>(v)) ? kAccept : kBadText;
}

// Up to three digits count from 1900: '99 is 1999 and '124 is 2024. The year goes straight to its
// field without becoming pending.
int ApostropheYear(Parse& p) {
    if (p.At() != L'\'') return kDecline;
    // Scans with a copy, so that an apostrophe without digits is declined with the position
    // unchanged; in datetime mode it can still be a minute mark.
    int pos = p.pos + 1;
    const int64_t v = ScanDigits(p.text, &pos, 3);
    if (v == -1) return kDecline;
    if (v < 0) return kBadValue;
    p.pos = pos;
    p.year = 1900 + static_cast<int>(v);
    return kAccept;
}

struct Era {
    wchar_t letter, kanji, secondKanji;
    int base, lastYear;  // lastYear 0: no limit
};
// The first year of an era is base + 1: H1 is 1988 + 1 = 1989. S64 is 1989 as well, and S65 is a
// bad value.
constexpr Era kEras[] = {
    {L'M', L'明', L'治', 1867, 45},
    {L'T', L'大', L'正', 1911, 15},
    {L'S', L'昭', L'和', 1925, 64},
    {L'H', L'平', L'成', 1988, 0},
};

int EraYear(Parse& p) {
    const wchar_t c = p.At();
    const Era* era = nullptr;
    bool byLetter = false;
    for (const Era& e : kEras) {
        if (c == e.letter) { era = &e; byLetter = true; }
        else if (c == e.kanji) era = &e;
    }
    if (!era) return kDecline;
    int pos = p.pos + 1;
    // The point after a letter and the second kanji are optional: "H.5", "H5", "平5" and "平成5" all
    // give 1993.
    if (byLetter ? p.text[pos] == L'.' : p.text[pos] == era->secondKanji) ++pos;
    while (IsBlank(p.text[pos])) ++pos;
    int64_t n;
    // 元 stands for the first year of an era, so "平成元年" is 1989.
    if (p.text[pos] == L'元') {
        n = 1;
        ++pos;
    } else {
        // "MAR" and "SEP" begin with an era letter too. With no digits found the scan answers -1,
        // and MonthName, later in the list, gets its turn.
        n = ScanDigits(p.text, &pos, 5);
        if (n == -1) return kDecline;  // not an era: let the next recogniser try
        if (n <= 0) return kBadValue;
    }
    p.pos = pos;
    if (era->lastYear && n > era->lastYear) return kBadValue;
    const int64_t year = era->base + n;
    // This year bypasses SetYear, so the four-digit limit is kept here: H9999 would be 11987.
    if (year >= 10000) return kBadValue;
    p.year = static_cast<int>(year);
    return kAccept;
}

int DateSeparator(Parse& p) {
    const wchar_t c = p.At();
    if (c != L'-' && c != L'.' && c != L'/') return kDecline;
    ++p.pos;
    // The first separator after a number leaves it pending, as it may be a year or a month. The
    // second one decides: "2024/5/" makes 5 the month and 2024 the year. With nothing between the
    // two, as in "2024//3", the number is the year and the month stays unset.
    switch (p.state) {
    // A leading separator pushes a placeholder, so that later pops still line up: "/5/3" gives
    // month 5, day 3 and no year.
    case 0: return p.Push(kOmitted) ? kAccept : kBadText;
    case 3: return SetYear(p, p.Pop());
    case 4: { const int m = p.Pop(); TRY(SetMonth(p, m)); return SetYear(p, p.Pop()); }
    case 7: return SetMonth(p, p.Pop());
    default: return kAccept;
    }
}

int YearMark(Parse& p) {
    if (p.At() != L'年') return kDecline;
    ++p.pos;
    // Only state 1 has a number waiting. In state 2 the year is stored already, and in state 0 the
    // mark stands alone.
    return p.state == 1 ? SetYear(p, p.Pop()) : kAccept;
}
int MonthMark(Parse& p) {
    if (p.At() != L'月') return kDecline;
    ++p.pos;
    // From states 0 and 9 there is no number to take, so a blank form such as "年月日" is accepted
    // with no field set.
    return p.state == 1 || p.state == 10 ? SetMonth(p, p.Pop()) : kAccept;
}
int DayMark(Parse& p) {
    if (p.At() != L'日') return kDecline;
    ++p.pos;
    // State 10 gets here when the month is left out, as in "2024年5日".
    return p.state == 1 || p.state == 10 || p.state == 12 ? SetDay(p, p.Pop()) : kAccept;
}

int MonthName(Parse& p) {
    static const struct { const wchar_t* shortForm; const wchar_t* rest; } kMonths[] = {
        {L"JAN", L"UARY"}, {L"FEB", L"RUARY"}, {L"MAR", L"CH"}, {L"APR", L"IL"},
        {L"MAY", L""}, {L"JUN", L"E"}, {L"JUL", L"Y"}, {L"AUG", L"UST"},
        {L"SEP", L"TEMBER"}, {L"OCT", L"OBER"}, {L"NOV", L"EMBER"}, {L"DEC", L"EMBER"},
    };
    const wchar_t* s = p.text + p.pos;
    for (int m = 0; m < 12; ++m) {
        if (std::wcsncmp(s, kMonths[m].shortForm, 3) != 0) continue;
        int used = 3;
        const size_t restLength = std::wcslen(kMonths[m].rest);
        // Takes the full name, or the short form with an optional point. MAY has no rest; without
        // the length test an empty comparison would match and the point of "MAY." would be left
        // unread.
        if (restLength && std::wcsncmp(s + 3, kMonths[m].rest, restLength) == 0) used += static_cast<int>(restLength);
        else if (s[3] == L'.') ++used;
        p.pos += used;
        p.month = m + 1;
        return kAccept;
    }
    return kDecline;
}

int Comma(Parse& p) {
    if (p.At() != L',') return kDecline;
    ++p.pos;
    // In state 15 the comma closes the day, as in "MAR 5, 2024"; right after a month name no
    // number is pending.
    return p.state == 15 ? SetDay(p, p.Pop()) : kAccept;
}

bool IsTimeMark(wchar_t c) {
    switch (c) {
    case L':': case L'時': case L'分': case L'秒': case L'*': case 0xFF9F: case 0x309C:
    case L'\'': case L'"': case 0x2032: case 0x2033:
        return true;
    default:
        return false;
    }
}

// Consumes nothing and keeps the pending number: in "10:30:00" the 10 is read by the date grammar
// and handed on to state 1 of the time grammar. It must stand before DateTimeBoundary in the list,
// which would store the 10 as the day.
int TimeMarkAhead(Parse& p) {
    if (!p.datetimeMode || !IsTimeMark(p.At())) return kDecline;
    return kAcceptToTime;
}

// Only a semicolon is swallowed; a digit, marker or time mark is left for the time grammar to
// read. Its place at the end of each list matters: "AUG" starts with A and must be offered to
// MonthName first.
int DateTimeBoundary(Parse& p) {
    if (!p.datetimeMode) return kDecline;
    const wchar_t c = p.At();
    if (c == L';') ++p.pos;
    else if (!(IsDigit(c) || c == L'A' || c == L'P' || c == L'前' || c == L'後' || c == L'午' || IsTimeMark(c)))
        return kDecline;
    // Runs with the date state still in place, since Run changes the state only after this
    // returns. In "2024/5/3 10:30:00" state 8 makes 3 the day before the time begins.
    TRY(AssignDatePending(p));
    // After 年 or 月 (states 10 and 12) the pending number belongs to no date field: it is
    // the time's first number (the time grammar goes on in its state 1, "one number").
    if (p.state != 10 && p.state != 12) p.depth = 0;
    return kAcceptToTime;
}

// ---- Time grammar -----------------------------------------------------------------------

int ApplyMarker(Parse& p, int marker) {
    // A marker goes with a twelve-hour reading, so 13 and above are refused. For the afternoon 3
    // becomes 15, and 12 becomes 0 because 24 would not fit the hour.
    if (p.hour > 12) return kBadValue;
    if (marker == 2) p.hour = p.hour == 12 ? 0 : p.hour + 12;
    return kAccept;
}

int AssignTimePending(Parse& p) {
    // As with dates, the numbers fill from the small end: "30" is seconds, "10:30" is minute 10
    // and second 30, and an hour needs a second colon or its own mark.
    switch (p.state) {
    case 1: case 5: TRY(SetSecond(p, p.Pop())); break;
    case 2: TRY(SetMinute(p, p.Pop())); break;
    case 3: { const int s = p.Pop(); TRY(SetSecond(p, s)); TRY(SetMinute(p, p.Pop())); break; }
    // A number after 秒 or the second symbol counts hundredths as written: "5秒5" has 5 hundredths,
    // whereas "5.5" has 50.
    case 12: case 18: TRY(SetHundredths(p, p.Pop())); break;
    default: break;
    }
    // A marker read before the hour waits until the hour is stored. It is cleared on use because
    // TimeZone runs this function and TimeEnd runs it again; a second use would find hour 15 and
    // refuse it.
    if (p.marker && p.hour != kUnset) {
        const int marker = p.marker;
        p.marker = 0;
        TRY(ApplyMarker(p, marker));
    }
    return kAccept;
}

int TimeEnd(Parse& p) {
    if (p.At() != 0) return kDecline;
    return AssignTimePending(p);
}

int TimeNumber(Parse& p) {
    const int64_t v = ScanDigits(p.text, &p.pos, 3);
    if (v == -1) return kDecline;
    // Zero is a valid reading here, unlike in DateNumber; what is refused is the -2 of more than
    // three digits.
    if (v < 0) return kBadValue;
    return p.Push(static_cast<int>(v)) ? kAccept : kBadText;
}

int TimeColon(Parse& p) {
    if (p.At() != L':') return kDecline;
    ++p.pos;
    // The first colon leaves its number pending, since it may be an hour or a minute. The second
    // settles it: "10:30:" stores minute 30 and hour 10, and "10::" stores hour 10 with no minute.
    switch (p.state) {
    case 0: return p.Push(kOmitted) ? kAccept : kBadText;
    case 2: return SetHour(p, p.Pop());
    case 3: { const int m = p.Pop(); TRY(SetMinute(p, m)); return SetHour(p, p.Pop()); }
    default: return kAccept;
    }
}

// A unit mark that takes the pending number in the listed states.
int UnitMark(Parse& p, bool matches, std::initializer_list<int> states, int (*set)(Parse&, int)) {
    if (!matches) return kDecline;
    ++p.pos;
    // The listed states are those where a number waits for this mark. In another state the mark is
    // bare and sets nothing, so "時分秒" is accepted as an empty time.
    for (int s : states)
        if (p.state == s) return set(p, p.Pop());
    return kAccept;
}
int HourKanji(Parse& p) { return UnitMark(p, p.At() == L'時', {1}, SetHour); }
int MinuteKanji(Parse& p) { return UnitMark(p, p.At() == L'分', {1, 8}, SetMinute); }
// State 1 has seen no mark yet, 8 follows the hour and 10 follows the minute, so earlier units may
// be left out.
int SecondKanji(Parse& p) { return UnitMark(p, p.At() == L'秒', {1, 8, 10}, SetSecond); }
int HourSymbol(Parse& p) {
    const wchar_t c = p.At();
    return UnitMark(p, c == L'*' || c == 0x00B0 || c == 0x309C || c == 0xFF9F, {1}, SetHour);
}
int MinuteSymbol(Parse& p) {
    const wchar_t c = p.At();
    return UnitMark(p, c == L'\'' || c == 0x2032, {1, 14}, SetMinute);
}
int SecondSymbol(Parse& p) {
    const wchar_t c = p.At();
    return UnitMark(p, c == L'"' || c == 0x2033, {1, 14, 16}, SetSecond);
}

// "." and one to three digits: hundredths (one digit counts tens).
int ReadFraction(Parse& p, int* hundredths) {
    // A point without a digit after it is declined and nothing is consumed.
    if (p.At() != L'.' || !IsDigit(p.At(1))) return kDecline;
    int pos = p.pos + 1;
    const int start = pos;
    const int64_t v = ScanDigits(p.text, &pos, 3);
    if (v < 0) return kBadValue;
    // The number of digits sets the scale: ".5" is 50, ".05" is 5 and ".129" is cut to 12.
    const int digits = pos - start;
    *hundredths = digits == 1 ? static_cast<int>(v) * 10 : digits == 2 ? static_cast<int>(v) : static_cast<int>(v) / 10;
    p.pos = pos;
    return kAccept;
}

int TimeFraction(Parse& p) {
    int h;
    TRY(ReadFraction(p, &h));
    p.hundredths = h;
    // The number before the point is the seconds. In state 3 the minutes are still pending under
    // it, so "10:30.5" gives minute 10, second 30 and 50 hundredths.
    const int s = p.Pop();
    TRY(SetSecond(p, s));
    if (p.state == 3) TRY(SetMinute(p, p.Pop()));
    return kAccept;
}

int AmPm(Parse& p) {
    const wchar_t c = p.At();
    int marker = 0;
    int used = 0;
    if (c == L'A' || c == L'P') {
        marker = c == L'A' ? 1 : 2;
        // Anything but M or .M. after the letter is bad text and not a decline, as no other
        // recogniser of this grammar starts with A or P. The tests stop at the first mismatch, so
        // they do not read past the end.
        if (p.At(1) == L'M') used = 2;
        else if (p.At(1) == L'.' && p.At(2) == L'M' && p.At(3) == L'.') used = 4;
        else return kBadText;
    } else if (c == L'前' || c == L'後') {
        marker = c == L'前' ? 1 : 2;
        used = 1;
    } else if (c == L'午') {
        if (p.At(1) != L'前' && p.At(1) != L'後') return kBadText;
        marker = p.At(1) == L'前' ? 1 : 2;
        used = 2;
    } else {
        return kDecline;
    }
    // Before the hour the marker is only remembered and the state stays 0: "PM 3:00:00" becomes 15
    // when TimeEnd runs AssignTimePending.
    if (p.state == 0) {
        if (p.depth > 0) return kDecline;
        p.pos += used;
        p.marker = marker;
        return kAccept;
    }
    p.pos += used;
    // A colon or hour mark has stored the hour by now, if there is one. AssignTimePending adds
    // only smaller units, so the marker can go first.
    if (p.hour != kUnset) TRY(ApplyMarker(p, marker));
    return AssignTimePending(p);
}

// Greenwich time to Japan time, carrying into the date.
int ShiftHour(Parse& p, int offset) {
    // The given offset is taken off and Japan's 9 added. Hour 20 with GMT gives 29, which is 5 on
    // the next day; hour 1 with GMT+12 gives -2, which is 22 on the day before. Offsets run from
    // -12 to 12, so h stays between -3 and 44 and one day of carry is enough.
    int h = p.hour - offset + 9;
    if (h >= 24) {
        h -= 24;
        if (++p.day > DaysInMonth(p.year, p.month)) {
            p.day = 1;
            if (++p.month == 13) {
                p.month = 1;
                if (++p.year == 10000) return kBadValue;
            }
        }
    } else if (h < 0) {
        h += 24;
        // The month is stepped back before its length is looked up: 1 March 2024 becomes 29
        // February.
        if (--p.day == 0) {
            if (--p.month == 0) {
                p.month = 12;
                if (--p.year == 0) return kBadValue;
            }
            p.day = DaysInMonth(p.year, p.month);
        }
    }
    p.hour = h;
    return kAccept;
}

int TimeZone(Parse& p) {
    if (!p.datetimeMode) return kDecline;
    const wchar_t* s = p.text + p.pos;
    // Japan time is the reference, so nothing is shifted.
    if (std::wcsncmp(s, L"JST", 3) == 0) {
        p.pos += 3;
        return AssignTimePending(p);
    }
    if (std::wcsncmp(s, L"GMT", 3) != 0) return kDecline;
    int pos = p.pos + 3;
    int offset = 0;
    // Looks ahead for a sign without moving pos, so a plain GMT ends right after its letters.
    int look = pos;
    while (IsBlank(p.text[look])) ++look;
    if (p.text[look] == L'+' || p.text[look] == L'-') {
        const bool minus = p.text[look] == L'-';
        ++look;
        while (IsBlank(p.text[look])) ++look;
        const int64_t v = ScanDigits(p.text, &look, 3);
        // A sign without a number is bad text, while an offset above 12 is a bad value.
        if (v == -1) return kBadText;
        if (v < 0 || v > 12) return kBadValue;
        offset = minus ? -static_cast<int>(v) : static_cast<int>(v);
        pos = look;
    }
    p.pos = pos;
    // What is still pending belongs to the time before the zone.
    TRY(AssignTimePending(p));
    // Without a whole date and an hour there is nothing to carry into, and the time is kept as it
    // was written.
    if (p.year > 0 && p.month > 0 && p.day > 0 && p.hour != kUnset) return ShiftHour(p, offset);
    return kAccept;
}

// ---- Combined grammar -------------------------------------------------------------------

int AssignCombinedDatePending(Parse& p) {
    // Gives the same readings as AssignDatePending under this table's state numbers: "5/3" is
    // month 5 and day 3.
    switch (p.state) {
    case 1: case 5: TRY(SetDay(p, p.Pop())); break;
    case 2: TRY(SetMonth(p, p.Pop())); break;
    case 3: { const int d = p.Pop(); TRY(SetDay(p, d)); TRY(SetMonth(p, p.Pop())); break; }
    default: break;
    }
    return kAccept;
}

int CombinedEnd(Parse& p) {
    if (p.At() != 0) return kDecline;
    // States 1 to 5 end inside a date and 6 to 9 inside a time. "10:30" ends in state 7 and, as in
    // the time grammar, is minute 10 and second 30.
    switch (p.state) {
    case 1: case 5: case 11: TRY(SetDay(p, p.Pop())); break;
    case 3: { const int d = p.Pop(); TRY(SetDay(p, d)); TRY(SetMonth(p, p.Pop())); break; }
    case 2: TRY(SetMonth(p, p.Pop())); break;
    case 7: { const int s = p.Pop(); TRY(SetSecond(p, s)); TRY(SetMinute(p, p.Pop())); break; }
    case 6: TRY(SetMinute(p, p.Pop())); break;
    case 9: TRY(SetSecond(p, p.Pop())); break;
    default: break;
    }
    return kAccept;
}

int CombinedNumber(Parse& p) {
    const int64_t v = ScanDigits(p.text, &p.pos, 5);
    if (v == -1) return kDecline;
    // The first number may turn out to be an hour, so zero is let through here; CombinedSeparator
    // refuses it once it proves to be a year.
    if (v < 0) return kBadValue;
    return p.Push(static_cast<int>(v)) ? kAccept : kBadText;
}

int CombinedSeparator(Parse& p) {
    const wchar_t c = p.At();
    // Whatever is not listed counts as a separator, kanji included, so "2024年5月" takes the same
    // path as "2024/5/".
    if (c == 0 || c == L':' || c == L';' || IsDigit(c) || IsBlank(c)) return kDecline;
    ++p.pos;
    switch (p.state) {
    case 0: return p.Push(kOmitted) ? kAccept : kBadText;
    case 2: {
        const int y = p.Pop();
        if (y == 0) return kBadValue;
        return SetYear(p, y);
    }
    case 3: {
        const int m = p.Pop();
        TRY(SetMonth(p, m));
        const int y = p.Pop();
        if (y == 0) return kBadValue;
        return SetYear(p, y);
    }
    default: return kAccept;
    }
}

int CombinedColon(Parse& p) {
    if (p.At() != L':') return kDecline;
    ++p.pos;
    // After one number a colon proves that the text is a time; from states 2 to 5 it ends a date;
    // in state 7 it is the second colon and settles hour and minute.
    switch (p.state) {
    case 0:
        p.kind = kDateTextTime;
        return p.Push(kOmitted) ? kAccept : kBadText;
    case 1:
        p.kind = kDateTextTime;
        return kAccept;
    case 2: case 3: case 4: case 5:
        if (p.state == 4 || p.state == 5) {
            if (p.depth > 0) TRY(SetDay(p, p.Pop()));
        } else {
            TRY(AssignCombinedDatePending(p));
        }
        // Drops what the date left, so that the placeholder pushed next is the only pending entry.
        p.depth = 0;
        p.kind = kDateTextDateTime;
        return p.Push(kOmitted) ? kAccept : kBadText;  // the hour
    case 7: { const int m = p.Pop(); TRY(SetMinute(p, m)); return SetHour(p, p.Pop()); }
    case 10: return p.Push(kOmitted) ? kAccept : kBadText;
    default: return kAccept;
    }
}

int CombinedSemicolon(Parse& p) {
    if (p.At() != L';') return kDecline;
    ++p.pos;
    // The kind is set before the date values are checked, so that a bad value in them is reported
    // with the status for a date with time.
    p.kind = kDateTextDateTime;
    TRY(AssignCombinedDatePending(p));
    p.depth = 0;
    return kAccept;
}

int CombinedNumberAfterDate(Parse& p) {
    // Two numbers with only blanks between them mark the step from date to time: in "5/3 10:30:00"
    // the 5 and 3 become month and day before TimeNumber pushes the 10.
    if (!IsDigit(p.At())) return kDecline;
    p.kind = kDateTextDateTime;
    TRY(AssignCombinedDatePending(p));
    p.depth = 0;
    return TimeNumber(p);
}

int CombinedFraction(Parse& p) {
    int h;
    TRY(ReadFraction(p, &h));
    p.hundredths = h;
    // The second colon has stored hour and minute, so the seconds are the one number left.
    return SetSecond(p, p.Pop());
}

int TrailingWord(Parse& p) {
    const wchar_t c = p.At();
    // Takes closing text once year and month are stored, such as the 日 of "2024年5月3日", and leads
    // straight to the end.
    if (c == 0 || c == L':' || c == L';' || p.year == kUnset || p.month == kUnset) return kDecline;
    int pos = p.pos;
    while (p.text[pos] && !IsBlank(p.text[pos])) ++pos;
    while (IsBlank(p.text[pos])) ++pos;
    // A further word after the first is bad text.
    if (p.text[pos] != 0) return kBadText;
    // In state 5 the day is still pending.
    if (p.state == 5 && p.depth > 0) TRY(SetDay(p, p.Pop()));
    p.pos = pos;
    return kAccept;
}

// ---- Tables -------------------------------------------------------------------------------

using Recogniser = int (*)(Parse&);
// One line of a state's list. A state without an end recogniser cannot close a text: "3時15" stops
// in state 8 of the time grammar and is bad text, because no mark names the field of the 15.
struct Entry {
    Recogniser recognise;
    int next;
};
constexpr int kEnd = -1;
// The longest lists have ten entries, so a zeroed entry is left to end each one; a longer list
// needs a larger value here.
constexpr int kMaxEntries = 11;
using StateTable = Entry[kMaxEntries];

// Date grammar.
const StateTable kDateStates[] = {
    /* 0 */ {{DateEnd, kEnd}, {DateNumber, 1}, {ApostropheYear, 2}, {EraYear, 2}, {DateSeparator, 3},
             {YearMark, 9}, {MonthMark, 11}, {DayMark, 13}, {MonthName, 14}, {DateTimeBoundary, 0}},
    /* 1 */ {{DateEnd, kEnd}, {DateSeparator, 3}, {YearMark, 9}, {MonthMark, 11}, {DayMark, 13},
             {MonthName, 15}, {TimeMarkAhead, 1}, {DateTimeBoundary, 0}},
    /* 2 */ {{DateSeparator, 5}, {YearMark, 9}},
    /* 3 */ {{DateEnd, kEnd}, {DateNumber, 4}, {DateSeparator, 6}, {DateTimeBoundary, 0}},
    /* 4 */ {{DateEnd, kEnd}, {DateSeparator, 6}, {DateTimeBoundary, 0}},
    /* 5 */ {{DateNumber, 7}, {DateSeparator, 6}},
    /* 6 */ {{DateEnd, kEnd}, {DateNumber, 8}, {DateTimeBoundary, 0}},
    /* 7 */ {{DateSeparator, 6}},
    /* 8 */ {{DateEnd, kEnd}, {DateTimeBoundary, 0}},
    /* 9 */ {{DateEnd, kEnd}, {DateNumber, 10}, {MonthMark, 11}, {DayMark, 13}, {DateTimeBoundary, 0}},
    /* 10 */ {{MonthMark, 11}, {DayMark, 13}, {DateTimeBoundary, 1}},
    /* 11 */ {{DateEnd, kEnd}, {DateNumber, 12}, {DayMark, 13}, {DateTimeBoundary, 0}},
    /* 12 */ {{DayMark, 13}, {DateTimeBoundary, 1}},
    /* 13 */ {{DateEnd, kEnd}, {DateTimeBoundary, 0}},
    /* 14 */ {{DateEnd, kEnd}, {DateNumber, 15}, {Comma, 16}, {DateTimeBoundary, 0}},
    /* 15 */ {{DateEnd, kEnd}, {Comma, 16}, {DateTimeBoundary, 0}},
    /* 16 */ {{DateEnd, kEnd}, {DateNumber, 17}, {ApostropheYear, 17}, {EraYear, 17}},
    /* 17 */ {{DateEnd, kEnd}, {DateTimeBoundary, 0}},
};

// Time grammar.
const StateTable kTimeStates[] = {
    /* 0 */ {{TimeEnd, kEnd}, {TimeNumber, 1}, {AmPm, 0}, {TimeColon, 2}, {HourKanji, 7}, {MinuteKanji, 9},
             {SecondKanji, 11}, {HourSymbol, 13}, {MinuteSymbol, 15}, {SecondSymbol, 17}},
    /* 1 */ {{TimeEnd, kEnd}, {TimeColon, 2}, {HourKanji, 7}, {MinuteKanji, 9}, {SecondKanji, 11},
             {HourSymbol, 13}, {MinuteSymbol, 15}, {SecondSymbol, 17}, {TimeFraction, 6}, {AmPm, 19}},
    /* 2 */ {{TimeEnd, kEnd}, {TimeNumber, 3}, {TimeColon, 4}, {AmPm, 19}, {TimeZone, 20}},
    /* 3 */ {{TimeEnd, kEnd}, {TimeColon, 4}, {TimeFraction, 6}, {AmPm, 19}, {TimeZone, 20}},
    /* 4 */ {{TimeEnd, kEnd}, {TimeNumber, 5}, {AmPm, 19}, {TimeZone, 20}},
    /* 5 */ {{TimeEnd, kEnd}, {TimeFraction, 6}, {AmPm, 19}, {TimeZone, 20}},
    /* 6 */ {{TimeEnd, kEnd}, {AmPm, 19}, {TimeZone, 20}},
    /* 7 */ {{TimeEnd, kEnd}, {TimeNumber, 8}, {MinuteKanji, 9}, {SecondKanji, 11}, {AmPm, 19}, {TimeZone, 20}},
    /* 8 */ {{MinuteKanji, 9}, {SecondKanji, 11}, {AmPm, 19}},
    /* 9 */ {{TimeEnd, kEnd}, {TimeNumber, 10}, {SecondKanji, 11}, {AmPm, 19}, {TimeZone, 20}},
    /* 10 */ {{SecondKanji, 11}, {AmPm, 19}},
    /* 11 */ {{TimeEnd, kEnd}, {TimeNumber, 12}, {AmPm, 19}, {TimeZone, 20}},
    /* 12 */ {{TimeEnd, kEnd}, {AmPm, 19}, {TimeZone, 20}},
    /* 13 */ {{TimeEnd, kEnd}, {TimeNumber, 14}, {MinuteSymbol, 15}, {SecondSymbol, 17}, {AmPm, 19}, {TimeZone, 20}},
    /* 14 */ {{MinuteSymbol, 15}, {SecondSymbol, 17}, {AmPm, 19}},
    /* 15 */ {{TimeEnd, kEnd}, {TimeNumber, 16}, {SecondSymbol, 17}, {AmPm, 19}, {TimeZone, 20}},
    /* 16 */ {{SecondSymbol, 17}, {AmPm, 19}},
    /* 17 */ {{TimeEnd, kEnd}, {TimeNumber, 18}, {AmPm, 19}, {TimeZone, 20}},
    /* 18 */ {{TimeEnd, kEnd}, {AmPm, 19}, {TimeZone, 20}},
    /* 19 */ {{TimeEnd, kEnd}, {TimeZone, 20}},
    /* 20 */ {{TimeEnd, kEnd}},
};

// Month and day numbers follow the date rule that zero is a bad value.
int CombinedDateNumber(Parse& p) { return DateNumber(p); }

// Combined grammar.
const StateTable kCombinedStates[] = {
    /* 0 */ {{CombinedEnd, kEnd}, {CombinedNumber, 1}, {CombinedColon, 6}, {CombinedSeparator, 2}, {CombinedSemicolon, 10}},
    /* 1 */ {{CombinedEnd, kEnd}, {CombinedColon, 6}, {CombinedSeparator, 2}, {CombinedSemicolon, 10},
             {CombinedNumberAfterDate, 11}},
    /* 2 */ {{CombinedEnd, kEnd}, {CombinedDateNumber, 3}, {CombinedSeparator, 4}, {CombinedSemicolon, 10}, {CombinedColon, 6}},
    /* 3 */ {{CombinedEnd, kEnd}, {CombinedSeparator, 4}, {CombinedSemicolon, 10}, {CombinedColon, 6},
             {CombinedNumberAfterDate, 11}},
    /* 4 */ {{CombinedEnd, kEnd}, {CombinedDateNumber, 5}, {CombinedSemicolon, 10}, {CombinedColon, 6}, {TrailingWord, kEnd}},
    /* 5 */ {{CombinedEnd, kEnd}, {CombinedSemicolon, 10}, {CombinedColon, 6}, {CombinedNumberAfterDate, 11},
             {TrailingWord, kEnd}},
    /* 6 */ {{CombinedEnd, kEnd}, {TimeNumber, 7}, {CombinedColon, 8}},
    /* 7 */ {{CombinedEnd, kEnd}, {CombinedColon, 8}},
    /* 8 */ {{CombinedEnd, kEnd}, {TimeNumber, 9}},
    /* 9 */ {{CombinedEnd, kEnd}, {CombinedFraction, kEnd}},
    /* 10 */ {{CombinedEnd, kEnd}, {TimeNumber, 11}, {CombinedColon, 6}},
    /* 11 */ {{CombinedEnd, kEnd}, {CombinedColon, 6}},
};

// Indexed by the Table values, so the order must match that enum.
const StateTable* const kTables[] = {kDateStates, kTimeStates, kCombinedStates};

// Runs the machine; answers kAccept, kBadText or kBadValue.
int Run(Parse& p) {
    // Every step consumes a character or switches from the date to the time grammar once.
    const int maxSteps = 2 * static_cast<int>(std::wcslen(p.text)) + 8;
    for (int step = 0; step < maxSteps; ++step) {
        while (IsBlank(p.At())) ++p.pos;
        const Entry* entries = kTables[p.table][p.state];
        int verdict = kDecline;
        int next = 0;
        for (int i = 0; i < kMaxEntries && entries[i].recognise; ++i) {
            verdict = entries[i].recognise(p);
            if (verdict != kDecline) {
                next = entries[i].next;
                break;
            }
        }
        // When no recogniser accepts, the verdict is still kDecline and falls to the default: a
        // text that fits no rule is bad text.
        switch (verdict) {
        case kAccept: p.state = next; break;
        case kAcceptToTime: p.table = kTimeTable; p.state = next; break;
        case kBadValue: return kBadValue;
        default: return kBadText;
        }
        if (p.state == kEnd) return CheckDay(p);  // a date is never left past its month's end
    }
    return kBadText;
}

void StoreDate(const Parse& p, DateFields* date) {
    date->day = static_cast<uint8_t>(p.day > 0 ? p.day : 0);
    date->month = static_cast<uint8_t>(p.month > 0 ? p.month : 0);
    date->year = static_cast<uint16_t>(p.year > 0 ? p.year : 0);
}
// Hour, minute and second are stored one higher than read, so that 0 can mean absent: midnight is
// hour 1. Hundredths are stored plain, so none and zero look the same.
void StoreTime(const Parse& p, TimeFields* time) {
    time->hundredths = static_cast<uint8_t>(p.hundredths > 0 ? p.hundredths : 0);
    time->second = static_cast<uint8_t>(p.second >= 0 ? p.second + 1 : 0);
    time->minute = static_cast<uint8_t>(p.minute >= 0 ? p.minute + 1 : 0);
    time->hour = static_cast<uint8_t>(p.hour >= 0 ? p.hour + 1 : 0);
}

// Answers the 0 that the parsers return on failure. Success leaves the engine-wide status
// untouched.
int Failed(int verdict, int badText, int badValue) {
    SetDateStatus(verdict == kBadValue ? badValue : badText);
    return 0;
}

// Normalises into a stack buffer, or a heap block for long texts.
class NormalizedText {
public:
    explicit NormalizedText(const wchar_t* text) {
        // A null text becomes an empty one, which the three grammars accept as a value with no
        // fields set.
        if (!text) text = L"";
        const size_t length = std::wcslen(text);
        wchar_t* out = local_;
        // 255 characters and the terminator fill the local buffer. Both buffers are sized by the
        // source, so the normalised text must not be longer than it.
        if (length >= kLocal) {
            heap_.reset(new wchar_t[length + 1]);
            out = heap_.get();
        }
        NormalizeTextForCompare(out, text);
        text_ = out;
    }
    const wchar_t* get() const { return text_; }

private:
    static constexpr size_t kLocal = 256;
    wchar_t local_[kLocal];
    std::unique_ptr<wchar_t[]> heap_;
    // May point into this very object, so the object must not be moved.
    const wchar_t* text_;
};

}  // namespace

int DaysInMonth(int year, int month) {
    // Entry 0 is for a date without a month, which may have up to 31 days.
    static const unsigned char kDays[13] = {31, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 0 || month > 12) return 31;
    // 2024 and 2000 are leap years, 1900 is not. Year 0 passes too, which lets an unknown year
    // have 29 February.
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
    return kDays[month];
}

// The text must be normalised and not null. An empty text gives all zeros with result 1.
int ParseDateTextNormalized(DateFields* date, const wchar_t* text) {
    Parse p;
    p.text = text;
    // Cleared first, so that a failure leaves zeros and not parts of a date.
    std::memset(date, 0, sizeof *date);
    const int verdict = Run(p);
    if (verdict != kAccept) return Failed(verdict, kDateStatusBadDateText, kDateStatusDateRange);
    StoreDate(p, date);
    return 1;
}

int ParseTimeTextNormalized(TimeFields* time, const wchar_t* text) {
    Parse p;
    p.text = text;
    p.table = kTimeTable;
    std::memset(time, 0, sizeof *time);
    const int verdict = Run(p);
    if (verdict != kAccept) return Failed(verdict, kDateStatusBadTimeText, kDateStatusTimeRange);
    StoreTime(p, time);
    return 1;
}

int ParseDateTimeTextNormalized(DateTimeFields* datetime, const wchar_t* text) {
    Parse p;
    p.text = text;
    // Lets the date grammar cross over to the time grammar. A time alone also passes, with the
    // date left at zero.
    p.datetimeMode = true;
    std::memset(datetime, 0, sizeof *datetime);
    const int verdict = Run(p);
    if (verdict != kAccept) return Failed(verdict, kDateStatusBadDateTimeText, kDateStatusDateTimeRange);
    StoreDate(p, &datetime->date);
    StoreTime(p, &datetime->time);
    return 1;
}

int ParseDateOrTimeTextNormalized(DateTimeFields* datetime, const wchar_t* text) {
    Parse p;
    p.text = text;
    p.table = kCombinedTable;
    std::memset(datetime, 0, sizeof *datetime);
    const int verdict = Run(p);
    if (verdict != kAccept) {
        // Rows follow the kind values 1 to 3. The kind reached at the point of failure picks the
        // row, so a bad time is not reported as a bad date.
        static const int kStatus[4][2] = {{0, 0}, {kDateStatusBadDateText, kDateStatusDateRange},
                                          {kDateStatusBadTimeText, kDateStatusTimeRange},
                                          {kDateStatusBadDateTimeText, kDateStatusDateTimeRange}};
        return Failed(verdict, kStatus[p.kind][0], kStatus[p.kind][1]);
    }
    // Only the parts that the kind names are stored; the rest stays zero.
    if (p.kind != kDateTextTime) StoreDate(p, &datetime->date);
    if (p.kind != kDateTextDate) StoreTime(p, &datetime->time);
    return p.kind;
}

// The normalised copy lives until the return, and the parser keeps no pointer into it.
int ParseDateText(DateFields* date, const wchar_t* text) {
    NormalizedText n(text);
    return ParseDateTextNormalized(date, n.get());
}
int ParseTimeText(TimeFields* time, const wchar_t* text) {
    NormalizedText n(text);
    return ParseTimeTextNormalized(time, n.get());
}
int ParseDateTimeText(DateTimeFields* datetime, const wchar_t* text) {
    NormalizedText n(text);
    return ParseDateTimeTextNormalized(datetime, n.get());
}
int ParseDateOrTimeText(DateTimeFields* datetime, const wchar_t* text) {
    NormalizedText n(text);
    return ParseDateOrTimeTextNormalized(datetime, n.get());
}
