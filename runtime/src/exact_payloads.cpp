// Payloads of the exact types in cells: storing a decimal, and the setters that native-member
// argument defaults use.
#include <cstring>

#include "runtime/exact_values.h"
#include "runtime/heap.h"

// Fills a cell with one exact-type value: the whole raw payload is zeroed first, the value is
// written, and the tag that names its type goes in last. Nothing here releases what the cell held
// before, so a cell that owns a block must be cleared by the caller.
void StoreDecimalPayload(ValueCell* cell, const DecimalNumber* number) {
    const size_t size = number->byteSize();
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    if (size <= sizeof cell->v.decimal.inlineBytes) {
        std::memcpy(cell->v.decimal.inlineBytes, number, size);
        // The pointer refers into this same cell, so a bytewise copy to another cell must point it
        // at the new cell's own bytes.
        cell->v.decimal.bytes = cell->v.decimal.inlineBytes;
        cell->tag = kTagDecimalInline;
        return;
    }
    auto* block = static_cast<uint8_t*>(AllocRuntimeBlock(size));
    std::memcpy(block, number, size);
    cell->v.decimal.bytes = block;
    // The owned flag marks the block allocated above as belonging to this cell.
    cell->tag = kTagDecimal | kFlagOwned;
}

void SetCurrencyValue(ValueCell* cell, const void* amount8) {
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    std::memcpy(&cell->v.currency, amount8, sizeof cell->v.currency);
    cell->tag = kTagCurrency;
}

void SetDecimalConstantValue(ValueCell* cell, const DecimalNumber* constant) {
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    // Only the address is kept, so the constant must outlive the cell and must not be written
    // through this pointer.
    cell->v.decimal.bytes = reinterpret_cast<uint8_t*>(const_cast<DecimalNumber*>(constant));
    cell->tag = kTagDecimal;  // borrowed: no ownership flag
}

void SetDateWordValue(ValueCell* cell, uint32_t dateWord) {
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    std::memcpy(&cell->v.date, &dateWord, 4);
    cell->tag = kTagDate;
}

void SetTimeWordValue(ValueCell* cell, uint32_t timeWord) {
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    std::memcpy(&cell->v.time, &timeWord, 4);
    cell->tag = kTagTime;
}

void SetDateTimeWordsValue(ValueCell* cell, uint32_t timeWord, uint32_t dateWord) {
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    std::memcpy(&cell->v.dateTime.time, &timeWord, 4);
    std::memcpy(&cell->v.dateTime.date, &dateWord, 4);
    cell->tag = kTagDateTime;
}

void SetIntervalWordsValue(ValueCell* cell, uint32_t fieldsWord, int32_t days) {
    std::memset(cell->v.raw, 0, sizeof cell->v.raw);
    std::memcpy(&cell->v.interval, &fieldsWord, 4);
    cell->v.interval.days = days;
    cell->tag = kTagInterval;
}
