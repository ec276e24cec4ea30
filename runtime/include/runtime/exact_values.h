// Currency, decimal, date, time, datetime and interval values in cells: the conversions of
// any value to currency, decimal and interval, storing decimals, reading a value by its
// date-like form, and the setters that native-member argument defaults use. These raise
// script errors (the decimal and date status errors, row 94 for what cannot convert).
#pragma once

#include <cstdint>

#include "runtime/decimal.h"
#include "runtime/value.h"

// The interval unit of the runtime options (the companion word's fourth byte).
uint8_t CurrentIntervalUnit();

// The to-currency conversion table: any value to an amount in units of 0.0001.
int64_t ValueToCurrency(const ValueCell* cell);

// Makes the cell hold the number (the caller has released its payload): up to 12 bytes live
// in the cell itself, longer numbers in a block the cell owns.
void StoreDecimalPayload(ValueCell* cell, const DecimalNumber* number);
// The decimal a cell holds (a decimal cell only).
inline const DecimalNumber* CellDecimal(const ValueCell* cell) {
    return reinterpret_cast<const DecimalNumber*>(cell->v.decimal.bytes);
}
// The to-decimal conversion table: any value to a decimal under the TypeSpec's precision
// and scale (a null TypeSpec, or precision and scale 0, is unconstrained).
void ValueToDecimal(const ValueCell* cell, const TypeSpec* spec, DecimalNumber* out);

// The interval conversion table: any value to an interval.
IntervalPart ValueToInterval(const ValueCell* cell);

// In place: numbers become intervals, texts the date, time or datetime they read as; dates,
// times, datetimes and intervals stay.
void ToDateLikeValue(ValueCell* cell);

// Setters for native-member argument defaults (the caller has released the old payload).
void SetCurrencyValue(ValueCell* cell, const void* amount8);        // 8 bytes, any alignment
void SetDecimalConstantValue(ValueCell* cell, const DecimalNumber* constant);  // borrowed
void SetDateWordValue(ValueCell* cell, uint32_t dateWord);
void SetTimeWordValue(ValueCell* cell, uint32_t timeWord);
void SetDateTimeWordsValue(ValueCell* cell, uint32_t timeWord, uint32_t dateWord);
void SetIntervalWordsValue(ValueCell* cell, uint32_t fieldsWord, int32_t days);
