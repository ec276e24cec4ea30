// Integers as digit texts in a radix from 2 to 36 (digits 0-9 then A-Z), most significant
// first, no leading zeros, NUL-terminated. A radix above 36 counts as 36; a radix below 2
// has no digits: the writers then write the empty text (and answer the buffer as always).
// Buffers: 66 units (64 binary digits, a sign and the NUL).
#pragma once

#include <cstdint>

char* IntegerToRadixText(char* buffer, unsigned radix, uint64_t value);
wchar_t* IntegerToRadixText(wchar_t* buffer, unsigned radix, uint64_t value);
char* SignedIntegerToRadixText(char* buffer, unsigned radix, int64_t value);
wchar_t* SignedIntegerToRadixText(wchar_t* buffer, unsigned radix, int64_t value);
