// Reading and writing a value through an index frame: arrays by their indexes, associative
// arrays key after key, objects through their "ITEM" member; with no index the value itself.
// Structure members and member references use it as their get and put.
#pragma once

#include <cstdint>

#include "runtime/value.h"
#include "runtime/value_stack.h"

// flags 1 or 2 read into result; flags 4 or 8 write the frame's last cell (the indexes are the
// cells before it).
void AccessIndexedElement(uint32_t flags, ValueFrame* frame, ValueCell* result, ValueCell* target);

// Its pieces: the "ITEM" call of an object with the frame, the element of a key path (row 107
// when a key is missing), the same inserting missing keys, an array's element by its indexes
// (row 76 for a wrong count, 107 outside the bounds), and a store into an element cell.
void ItemCall(EngineObjectInterface* object, uint32_t flags, ValueFrame* frame, ValueCell* result);
ValueCell* AssocFindPath(ValueCell* container, uint32_t count, const ValueCell* keys);
ValueCell* AssocInsertPath(ValueCell* container, uint32_t count, const ValueCell* keys);
ValueCell* ArrayElementOf(ValueCell* array, uint32_t count, const ValueCell* indexes);
void StoreIntoElement(ValueCell* element, ValueCell* value, uint32_t flags);
