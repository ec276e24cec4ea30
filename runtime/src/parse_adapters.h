// What the parsers take from the rest of the runtime: the comparison form of characters,
// the engine-wide date status, and the decimal routines that build and read decimal numbers.
#pragma once

#include <cstdint>

#include "runtime/error.h"
#include "text/normalize.h"

inline void SetDateStatus(int status) { g_dateStatus = status; }
inline int DecimalStatusRow() { return static_cast<int>(RowForDecimalStatus(g_decimalStatus)); }

// Parses a decimal from its scientific text (d.ddd...E+nnn with an optional sign) into the
// byte form; answers the decimal routines' result (0, 1, or -1 with the decimal status set).
int DecimalFromScientificText(unsigned char* out, const char* text);
bool DecimalBytesToInt32(const unsigned char* number, int32_t* out);
bool DecimalBytesToReal(const unsigned char* number, double* out);

// RealToInt32Rounded without raising: false with the row (49) when x does not fit.
bool RealToInt32RoundedChecked(double x, int32_t* out, int* row);
