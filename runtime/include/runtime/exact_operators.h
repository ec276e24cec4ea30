// The operator handlers of currency, decimal, date, time, datetime and interval operands, for
// the operator tables. Arithmetic handlers take (left, right) and leave the result in the left
// cell, converting the other operand first (to currency, to decimal, to interval); compare
// handlers answer a value whose sign gives the order. Failures raise script errors and leave
// the left cell as it was.
#pragma once

#include <cstdint>

#include "runtime/value.h"

// Currency with currency or with another number: the left cell becomes currency.
void CurrencyAddValues(ValueCell* left, ValueCell* right);
void CurrencySubtractValues(ValueCell* left, ValueCell* right);
void CurrencyMultiplyValues(ValueCell* left, ValueCell* right);
void CurrencyDivideValues(ValueCell* left, ValueCell* right);
void CurrencyIntegerDivideValues(ValueCell* left, ValueCell* right);
void CurrencyModuloValues(ValueCell* left, ValueCell* right);
int CompareCurrencyValues(ValueCell* left, ValueCell* right);
void NegateCurrencyValue(ValueCell* cell);  // the most negative amount raises row 49

// Decimal with decimal or with another value (unconstrained): the left cell becomes decimal.
void DecimalAddValues(ValueCell* left, ValueCell* right);
void DecimalSubtractValues(ValueCell* left, ValueCell* right);
void DecimalMultiplyValues(ValueCell* left, ValueCell* right);
void DecimalDivideValues(ValueCell* left, ValueCell* right);
void DecimalIntegerDivideValues(ValueCell* left, ValueCell* right);
void DecimalModuloValues(ValueCell* left, ValueCell* right);
int CompareDecimalValues(ValueCell* left, ValueCell* right);
void NegateDecimalValue(ValueCell* cell);  // made owned, the sign inverted in place

// A date-like (date, time, datetime) moved by an interval; the other operand is converted to
// interval when it is not one (a number counts interval units, a text is interval text).
void DateLikeAddInterval(ValueCell* left, ValueCell* right);       // date-like + x
void IntervalAddDateLike(ValueCell* left, ValueCell* right);       // x + date-like
void DateLikeSubtractInterval(ValueCell* left, ValueCell* right);  // date-like - x
// Date-like minus date-like: an interval (a date or time against a datetime, and a date
// against a time, are taken as datetimes first).
void DateLikeDifference(ValueCell* left, ValueCell* right);
int CompareDateLikeValues(ValueCell* left, ValueCell* right);

// Interval with interval, or with what converts to one.
void IntervalAddValues(ValueCell* left, ValueCell* right);
void IntervalSubtractValues(ValueCell* left, ValueCell* right);
int CompareIntervalValues(ValueCell* left, ValueCell* right);
void NegateIntervalValue(ValueCell* cell);
