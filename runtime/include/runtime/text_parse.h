// Text to number and text to date/time parsing.
//
// Both parsers read the comparison form of a text (upper-case ASCII, full-width forms
// folded), so lower-case and full-width input is accepted. The number scanner keeps its
// state in one process-wide record and is not re-entrant: the engine parses on one thread.
#pragma once

#include <cstdint>


// ---- Numbers ------------------------------------------------------------------------

// What ScanNumberText found.
enum NumberScanResult : int {
    kScanInteger = 1,
    kScanReal = 2,
    kScanDecimal = 4,
    kScanNotANumber = 5,  // also the empty text; conversions treat it as 0
    kScanError = 6,       // NumberScanState::errorRow holds the catalogue row
};

// Modes of ParseNumberText.
enum NumberParseMode : int {
    kParseAutomatic = 0,
    kParseInteger = 1,
    kParseReal = 2,
    kParseDecimal = 4,
};

constexpr int kMaxScanDigits = 38;
constexpr int kDecimalScratchBytes = 24;  // the decimal byte form never needs more

// The scanner's process-wide record; valid after the last scan until the next one.
struct NumberScanState {
    char digits[kMaxScanDigits + 2];  // significant digits as '0'..'9', leading zeros dropped
    int digitCount;
    bool negative;
    int pointPosition;   // digits before the decimal point (negative for 0.00ddd)
    int64_t exponent;
    int exponentSign;    // +1 or -1
    bool decimalMode;
    int errorRow;        // catalogue row of a kScanError result
    int32_t integerResult;
    double realResult;
    unsigned char decimalResult[kDecimalScratchBytes];  // the decimal byte form
    int charsUsed;       // characters of the text that made up the number
};

const NumberScanState& LastNumberScan();

// A run of digits at text[*position]: -1 when there is no digit there, -2 when more than
// maxDigits digits follow or the value does not fit in 32 bits; otherwise the value, with
// *position moved past the digits.
int64_t ScanDigits(const wchar_t* text, int* position, int maxDigits);

// Runs the number automaton from the first character of text (NUL-terminated); characters
// after the number are not looked at. Answers a NumberScanResult.
int ScanNumberText(const wchar_t* text, bool decimalMode = false);

// The parsed number, in the shape that the mode asks for.
struct ParsedNumber {
    int kind;            // kScanInteger, kScanReal, kScanDecimal, kScanNotANumber, kScanError
    int errorRow;        // with kScanError
    int32_t integer;     // with kScanInteger
    double real;         // with kScanReal
    unsigned char decimal[kDecimalScratchBytes];  // with kScanDecimal: the byte form
};

// Scans text and converts the result by mode (NumberParseMode); the sign is applied after
// scanning. Answers out->kind.
int ParseNumberText(const wchar_t* text, ParsedNumber* out, int mode);

// ---- Dates and times ----------------------------------------------------------------

// The stored fields of date, time and datetime values (the payload bytes of their cells).
struct DateFields {
    uint8_t day;    // 0 = not set
    uint8_t month;  // 0 = not set
    uint16_t year;  // 0 = not set
};
struct TimeFields {
    uint8_t hundredths;  // 0..99
    uint8_t second;      // second + 1, 0 = not set
    uint8_t minute;      // minute + 1, 0 = not set
    uint8_t hour;        // hour + 1, 0 = not set
};
struct DateTimeFields {
    TimeFields time;
    DateFields date;
};
static_assert(sizeof(DateFields) == 4 && sizeof(TimeFields) == 4 && sizeof(DateTimeFields) == 8);

// A parse failure leaves the date status of the calendar (bad text 4, 5, 6; bad value 8, 9,
// 10 for dates, times and datetimes); the caller raises row 200 + status.

// Kinds that ParseDateOrTimeText reports.
enum DateTextKind : int { kDateTextDate = 1, kDateTextTime = 2, kDateTextDateTime = 3 };

// On normalised text. Each answers 1 (0 after setting the engine's date status); fields
// not found stay 0 (not set).
int ParseDateTextNormalized(DateFields* date, const wchar_t* text);
int ParseTimeTextNormalized(TimeFields* time, const wchar_t* text);
int ParseDateTimeTextNormalized(DateTimeFields* datetime, const wchar_t* text);
// Answers the kind found (only its fields are filled), 0 on failure.
int ParseDateOrTimeTextNormalized(DateTimeFields* datetime, const wchar_t* text);

// The same on any text: normalised first.
int ParseDateText(DateFields* date, const wchar_t* text);
int ParseTimeText(TimeFields* time, const wchar_t* text);
int ParseDateTimeText(DateTimeFields* datetime, const wchar_t* text);
int ParseDateOrTimeText(DateTimeFields* datetime, const wchar_t* text);

// 31, 28 or 30 by month (month 0 gives 31); the Gregorian leap rule for every year.
int DaysInMonth(int year, int month);

