// Declared types (TypeSpec) and the "array" value: a fixed-shape, multi-dimensional array with
// per-dimension lower bounds, stored row-major (the last index varies fastest), optionally
// typed element-wise; element access through indices on arrays, associative arrays and
// objects; reshaping; whole-array assignment into typed arrays; sorting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/value.h"

// One dimension of an array TypeSpec.
struct DimensionPair {
    uint32_t count;
    int32_t lower;
};
static_assert(sizeof(DimensionPair) == 8);

// The array form: the 8-byte head (code 18, the u16 dimension count, the element TypeSpec
// pointer), the pairs, then, for typed elements, a copy of the element TypeSpec that the
// pointer points at.
inline DimensionPair* ArraySpecPairs(TypeSpec* spec) { return reinterpret_cast<DimensionPair*>(spec + 1); }
inline const DimensionPair* ArraySpecPairs(const TypeSpec* spec) {
    return reinterpret_cast<const DimensionPair*>(spec + 1);
}
inline const TypeSpec* ArrayElementSpec(const TypeSpec* spec) { return static_cast<const TypeSpec*>(spec->pointer); }
size_t ArrayTypeSpecBytes(const TypeSpec* spec);
// A heap copy of an array TypeSpec built from its parts (element may be null); free with
// FreeRuntimeBlock.
TypeSpec* NewArrayTypeSpec(uint32_t dimensionCount, const DimensionPair* pairs, const TypeSpec* element);

void CopyTypeSpec(TypeSpec* dst, const TypeSpec* src);
void CopyArrayTypeSpec(TypeSpec* dst, const TypeSpec* src);  // dst has ArrayTypeSpecBytes(src)
int CompareTypeSpec(const TypeSpec* a, const TypeSpec* b);
void CoerceToTypeSpec(ValueCell* cell, const TypeSpec* spec);

// Arrays larger than this many elements are refused with the memory error (row 61): their
// cells would not fit in the address space.
constexpr uint32_t kMaxArrayElements = 0xFFFFFFFFu / sizeof(ValueCell);

// Points an inline decimal back at the bytes of its own cell, after the cell was copied or
// moved in memory as plain bytes.
inline void RepointInlineDecimal(ValueCell* cell) {
    if ((cell->tag & kFlagInlineDecimal) && cell->type() == kTypeDecimal) cell->v.decimal.bytes = cell->v.decimal.inlineBytes;
}

// The dimensions of an array; 0 for the array without a shape (no TypeSpec at all), which the
// value stream reads and writes as its empty array.
inline uint32_t ArrayDimensionCount(const ArrayPayload* payload) {
    return payload->spec ? payload->spec->dimensionCount : 0;
}

void CreateArrayPayload(ArrayPayload* payload, const TypeSpec* spec);
void FreeArrayPayload(ArrayPayload* payload);
void CopyArrayPayload(ArrayPayload* dst, const ArrayPayload* src);
ValueCell* ArrayElementAddress(ArrayPayload* payload, uint32_t indexCount, const int32_t* indices);
ValueCell* TypedElementAddress(ArrayPayload* payload, uint32_t offset);
ValueCell* ArrayElementAt(ArrayPayload* payload, uint32_t offset);
void IndexListFromOffset(ValueCell* cell, const TypeSpec* spec, uint32_t offset);
// Reshapes, keeping every element whose indices exist in both shapes. Answers the plan's
// verdict (-1 nothing kept, 0 new block, 1 shrunk in place, 2 grown in place, 3 unchanged).
int RedimArrayPayload(ArrayPayload* payload, const TypeSpec* newSpec);

// One index list into an array (index cells converted to integer(4)) or an associative array
// (keys by the key rule); null when an element is missing.
ValueCell* ArrayElementByIndexList(ArrayPayload* payload, uint32_t count, const ValueCell* indices);
ValueCell* AssocElementByIndexList(AssocArrayPayload* payload, uint32_t count, const ValueCell* indices);

void GetElementByIndices(const ValueCell* container, uint32_t count, const ValueCell* indices, ValueCell* out);
void SetElementByIndices(ValueCell* container, uint32_t count, const ValueCell* indices, const ValueCell* value);
ValueCell* FollowIndexPath(ValueCell* reference, bool create);
void EraseElement(ValueCell* reference);

// Per-type element tables by the container's type code.
using ElementLookupHandler = ValueCell* (*)(ValueCell* container, uint32_t count, ValueCell* indices,
                                            ValueCell* temporary);
using ElementStoreHandler = void (*)(ValueCell* target, ValueCell* value);
using IndexedStoreHandler = void (*)(ValueCell* container, uint32_t count, ValueCell* indices, ValueCell* value);
extern const ElementLookupHandler g_elementLookup[kValueTypeCount];
extern const ElementStoreHandler g_elementStore[kValueTypeCount];
extern const IndexedStoreHandler g_indexedStore[kValueTypeCount];

void AssignArrayToTyped(ValueCell* dst, ValueCell* src);
void AssignAssocToTyped(ValueCell* dst, ValueCell* src);
void ArrayToAssoc(AssocArrayPayload* assoc, const ArrayPayload* array);

// The comparison of SortArrayValue: a callable value that the executor calls with two
// arguments; its result converted to integer(4). Set by the executor.
using SortComparisonCaller = int32_t (*)(ValueCell* comparison, const ValueCell* left, const ValueCell* right);
extern SortComparisonCaller g_sortComparisonCaller;
// Where the sorted value stands now, for a value that is a copy of the cell that holds it: the
// comparison may replace what the copy was taken from.
struct SortedValueLocator {
    ValueCell* (*locate)(void* context);
    void* context;
};
// Sorts an array of one dimension or an associative array in place. The comparison may change
// the value: a value that no longer holds as many elements raises row 66.
void SortArrayValue(ValueCell* value, ValueCell* comparison, bool descending,
                    const SortedValueLocator* locator = nullptr);
