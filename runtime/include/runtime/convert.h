// Conversion tables: every conversion of a value to another type goes through a table of 32
// handlers indexed by the source's type code (code & 0x1F). Nine tables: the non-empty test,
// the truth test, operand normalisation for arithmetic, and conversion to integer(4), real(8),
// text, date, time and datetime. Date, time and datetime numbers follow the unit options of
// the runtime option word's companion word.
#pragma once

#include <cstdint>

#include "runtime/counted_text.h"
#include "runtime/value.h"

using ValueTestHandler = int (*)(const ValueCell* cell);
using NormalizeHandler = void (*)(ValueCell* cell);
using ToInt32Handler = int32_t (*)(const ValueCell* cell);
using ToRealHandler = double (*)(const ValueCell* cell);
using ToTextHandler = void (*)(const ValueCell* cell, TextHolder* holder);
using ToDateHandler = const DatePart* (*)(const ValueCell* cell);
using ToTimeHandler = const TimePart* (*)(const ValueCell* cell);
using ToDateTimeHandler = const DateTimePart* (*)(const ValueCell* cell);

// The tables. Entries whose source is currency, decimal or interval come from those types'
// own code (runtime/src/convert_exact.cpp).
struct ConversionTables {
    ValueTestHandler nonEmpty[kValueTypeCount];
    ValueTestHandler truth[kValueTypeCount];
    NormalizeHandler normalize[kValueTypeCount];
    ToInt32Handler toInt32[kValueTypeCount];
    ToRealHandler toReal[kValueTypeCount];
    ToTextHandler toText[kValueTypeCount];
    ToDateHandler toDate[kValueTypeCount];
    ToTimeHandler toTime[kValueTypeCount];
    ToDateTimeHandler toDateTime[kValueTypeCount];
};
extern ConversionTables g_conversion;

// The unit options (bytes 0-2 of the companion word): date, time and datetime units.
struct DateUnits {
    uint8_t date, time, datetime;
};
DateUnits CurrentDateUnits();
// Sets the companion word's unit bytes as OPTION DATE / OPTION TIME do (tests and the executor).
void SetDateUnits(DateUnits units);
uint32_t RuntimeCompanionWord();
void SetRuntimeCompanionWord(uint32_t word);

// Entry points: the entry of the cell's type, on a resolved copy when the cell has any of the
// kind bits 0x3C0000.
int IsNonEmpty(const ValueCell* cell);
int IsTrue(const ValueCell* cell);
int32_t ValueToInt32(const ValueCell* cell);
double ValueToReal(const ValueCell* cell);
void ValueToText(const ValueCell* cell, TextHolder* holder);
const DatePart* ValueToDate(const ValueCell* cell);
const TimePart* ValueToTime(const ValueCell* cell);
const DateTimePart* ValueToDateTime(const ValueCell* cell);
// Operand normalisation before arithmetic, in place.
void NormalizeOperand(ValueCell* cell);

// Halves round away from zero; a value that does not fit (or NaN) raises row 49.
int32_t RealToInt32Rounded(double x);
// Units of 1/10000 to an integer, halves away from zero; row 49 (positive) or 50 (otherwise).
int32_t CurrencyToInt32Rounded(int64_t amount);

void ConvertValueToTextInPlace(ValueCell* cell);
void ConvertValueToInt32InPlace(ValueCell* cell);
// The key rule of associative arrays in place: numbers become integer(4), a string stays,
// anything else becomes its text.
void NormalizeKeyInPlace(ValueCell* cell);
