/*
 * Creates, joins and hands over counted texts and puts them into value cells. The variants for
 * parsing report running out of memory through a runtime hook and still return null, so their
 * callers must check the result.
 */
#include "runtime/value_helpers.h"

#include <cstring>

#include "runtime/convert.h"
#include "runtime/hooks.h"

CountedText* AllocCountedTextForParse(uint32_t count) {
    CountedText* text = TryAllocCountedText(count);
    if (!text) g_runtimeHooks.reportParseError(kParseErrorOutOfMemory);
    return text;
}

CountedText* DuplicateCountedTextForParse(const CountedText* text) {
    CountedText* copy = NewCountedText(text->units, text->count);
    if (!copy) g_runtimeHooks.reportParseError(kParseErrorOutOfMemory);
    return copy;
}

CountedText* ConcatCountedTexts(const CountedText* a, const CountedText* b) {
    // Drops the terminator of a, as b brings its own: counts 4 and 3 give 6. Both counts must be
    // at least 1.
    const uint32_t head = a->count - 1;
    if (b->count > UINT32_MAX - head) return nullptr;
    CountedText* text = TryAllocCountedText(head + b->count);
    if (!text) return nullptr;
    std::memcpy(text->units, a->units, 2 * static_cast<size_t>(head));
    std::memcpy(text->units + head, b->units, 2 * static_cast<size_t>(b->count));
    return text;
}

CountedText* TakeTextHolderText(TextHolder* holder) {
    // An owned text is handed to the caller without copying, and the holder keeps only a borrowed
    // pointer. Otherwise the caller gets a copy.
    if (holder->state == kHolderOwned) {
        holder->state = kHolderBorrowed;
        return holder->text;
    }
    return DuplicateCountedText(holder->text);
}

void ResetValueToNil(ValueCell* cell) {
    ClearValue(cell);
    cell->tag = kTagNil;
}

// The same rule as the keys of associative arrays.
void ToIntegerOrText(ValueCell* cell) { NormalizeKeyInPlace(cell); }

void InitStringValue(ValueCell* cell, const CountedText* text, uint32_t mode) {
    if (mode == 1) {
        cell->v.text = DuplicateCountedText(text);
        cell->tag = kTagOwnedString;
        return;
    }
    // The cell only borrows the text here, so the text must outlive it.
    cell->v.text = const_cast<CountedText*>(text);
    cell->tag = mode | kTagString;
}
