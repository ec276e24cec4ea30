// Small operations on counted texts and cells that the compiler's semantic actions use while
// they build literal values, and the text and cell helpers of native-member arguments.
#pragma once

#include <cstdint>

#include "runtime/counted_text.h"
#include "runtime/value.h"

constexpr uint32_t kParseErrorOutOfMemory = 61;

// While a parse runs: a text of `count` units (the NUL included) with its count set, or a
// copy of one; null after the parse error 61 has been reported when memory is exhausted.
CountedText* AllocCountedTextForParse(uint32_t count);
CountedText* DuplicateCountedTextForParse(const CountedText* text);
// a's units without its NUL, then b's with it; null when memory is exhausted (not reported).
CountedText* ConcatCountedTexts(const CountedText* a, const CountedText* b);

// A text the caller owns: an owned holder hands its text over (and borrows it from then on),
// any other holder gives a copy.
CountedText* TakeTextHolderText(TextHolder* holder);

// Releases an owned payload and makes the cell nil.
void ResetValueToNil(ValueCell* cell);
// Numbers become integer(4), a string stays, anything else becomes its text (resolved first).
void ToIntegerOrText(ValueCell* cell);
// Mode 1: an owned copy of the text; any other mode borrows it, the mode's bits becoming the
// tag's storage flags (kFlagStatic for a text that is never freed).
void InitStringValue(ValueCell* cell, const CountedText* text, uint32_t mode);
