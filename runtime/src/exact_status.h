// The engine-wide status words that the calendar, interval, currency and decimal routines
// leave their reason in; the operators and conversions raise them as script errors.
#pragma once

#include <cstdint>

extern int32_t g_dateStatus;
extern int32_t g_decimalStatus;

inline void ReportDecimalStatus(int32_t status) { g_decimalStatus = status; }
inline void ReportDateStatus(int32_t status) { g_dateStatus = status; }
inline int32_t CurrentDecimalStatus() { return g_decimalStatus; }
inline int32_t CurrentDateStatus() { return g_dateStatus; }
