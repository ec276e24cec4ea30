// The entries of the conversion tables whose source is a currency, decimal or interval.
#pragma once

#include <cstdint>

#include "runtime/counted_text.h"
#include "runtime/value.h"

// Lets the conversion tables handle currency, decimal and interval cells like the other types: the
// signatures match the table slots, so each function can be entered at its type's index. Tests
// return an int, normalising rewrites the cell, text goes into the caller's holder, and date or
// time results are pointers to storage that later conversions reuse.
int CurrencyIsNonZero(const ValueCell* cell);
int DecimalIsNonZero(const ValueCell* cell);
int IntervalIsSet(const ValueCell* cell);

void NormalizeDecimalOperand(ValueCell* cell);
void NormalizeIntervalOperand(ValueCell* cell);

int32_t CurrencyEntryToInt32(const ValueCell* cell);
int32_t DecimalEntryToInt32(const ValueCell* cell);
int32_t IntervalEntryToInt32(const ValueCell* cell);

double CurrencyEntryToReal(const ValueCell* cell);
double DecimalEntryToReal(const ValueCell* cell);
double IntervalEntryToReal(const ValueCell* cell);

void CurrencyEntryToText(const ValueCell* cell, TextHolder* holder);
void DecimalEntryToText(const ValueCell* cell, TextHolder* holder);
void IntervalEntryToText(const ValueCell* cell, TextHolder* holder);

const DatePart* DecimalEntryToDate(const ValueCell* cell);
const TimePart* DecimalEntryToTime(const ValueCell* cell);
const TimePart* IntervalEntryToTime(const ValueCell* cell);
const DateTimePart* DecimalEntryToDateTime(const ValueCell* cell);
