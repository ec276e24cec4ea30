// Associative arrays: keys are 32-bit integers or texts; texts match in their comparison form
// (case and width folded) through NameHash. Elements keep their insertion order in a chain and
// are also reachable through an index sorted by key, searched by bisection.
//
// An empty array is the all-zero payload: no chain, no index (and no self-pointer that would
// go stale when the cell moves); the first append links from `first`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/counted_text.h"
#include "runtime/value.h"

enum : uint32_t {
    kAssocTextKey = 0x80000000,  // key kind of a text key
};

// AssocElement (runtime/value.h): the value cell, the chain link, the key number (the integer
// key, or the NameHash of a text key's comparison form) and the key kind (kAssocTextKey for a
// text key, followed by the key's CountedText as inserted; the low bits are used only while
// an array is copied).

constexpr size_t AssocIntElementSize() { return sizeof(AssocElement); }
constexpr size_t AssocTextElementSize(uint32_t count) { return sizeof(AssocElement) + 4 + 2 * size_t(count); }

// Search: found or not, and the index position where the key is or would be inserted.
// normalized is the comparison form of a text key, or null for an integer key.
bool AssocSearch(const wchar_t* normalized, int32_t keyNumber, const AssocArrayPayload* payload, uint32_t* position);

AssocElement* AssocFindIntKey(const AssocArrayPayload* payload, int32_t key);
AssocElement* AssocFindNormalized(const AssocArrayPayload* payload, const wchar_t* normalized, uint32_t hash);
AssocElement* AssocFindTextKey(const AssocArrayPayload* payload, const CountedText* key);
AssocElement* AssocFindTextKeyHashed(const AssocArrayPayload* payload, const CountedText* key, uint32_t hash);
AssocElement* AssocFindWideTextKey(const AssocArrayPayload* payload, const wchar_t* key);
AssocElement* AssocFindByValue(const AssocArrayPayload* payload, const ValueCell* key);
AssocElement* AssocFindByResolvedKey(const AssocArrayPayload* payload, ValueCell* key);  // resolves key in place
AssocElement* AssocFindByKeyCopy(const AssocArrayPayload* payload, const ValueCell* key);

// Find or insert (a new element is nil); answers the element's value cell.
ValueCell* AssocFindOrInsertIntKey(AssocArrayPayload* payload, int32_t key);
ValueCell* AssocFindOrInsertTextKey(AssocArrayPayload* payload, const CountedText* key);
ValueCell* AssocFindOrInsertByValue(AssocArrayPayload* payload, const ValueCell* key);
ValueCell* AssocFindOrInsertByResolvedKey(AssocArrayPayload* payload, ValueCell* key);
ValueCell* AssocFindOrInsertByKeyCopy(AssocArrayPayload* payload, const ValueCell* key);

// Stores the value under the key; the source keeps a non-owning copy.
void AssocSetIntKey(AssocArrayPayload* payload, int32_t key, ValueCell* value);
void AssocSetTextKey(AssocArrayPayload* payload, const CountedText* key, ValueCell* value);

// Inserts element at the index position and appends it to the chain.
void AssocInsertAt(AssocArrayPayload* payload, uint32_t position, AssocElement* element);
// The same into an index that already has room for it.
void AssocInsertAtNoGrow(AssocArrayPayload* payload, uint32_t position, AssocElement* element);

// Blocks for the value-format reader (which may build arrays in memory of its own).
struct ReaderAllocator {
    void* (*allocBlock)(ReaderAllocator* self, size_t bytes);
    CountedText* (*allocText)(ReaderAllocator* self, uint32_t count);
    uint32_t storageFlags;  // the flags the cells it fills receive (kFlagOwned by default)
};
ReaderAllocator* DefaultReaderAllocator();

// Reader helpers: the index must already have room for the element. A key that is already
// present answers its element (the stream's later value replaces the earlier one).
ValueCell* AssocAppendIntKey(AssocArrayPayload* payload, int32_t key, ReaderAllocator* allocator);
ValueCell* AssocAppendTextKey(AssocArrayPayload* payload, const CountedText* key, ReaderAllocator* allocator);

// Removal: 1 when an element was removed, 0 when the key was absent.
int AssocRemoveIntKey(AssocArrayPayload* payload, int32_t key);
int AssocRemoveNormalized(AssocArrayPayload* payload, const wchar_t* normalized, uint32_t hash);
int AssocRemoveTextKey(AssocArrayPayload* payload, const CountedText* key);
int AssocRemoveByValue(AssocArrayPayload* payload, const ValueCell* key);
int AssocRemoveByResolvedKey(AssocArrayPayload* payload, const ValueCell* key);

// The keys of a path with their values taken first: a key that is a reference, an expression or
// an object gets its value only by running code (an object's default property), and that code
// may change or free the very arrays a walk along the path is holding. A walk takes its keys
// from here before it touches any array; keys that run no code are used as they are.
class PlainKeys {
public:
    PlainKeys(uint32_t count, const ValueCell* keys);
    ~PlainKeys();
    PlainKeys(const PlainKeys&) = delete;
    PlainKeys& operator=(const PlainKeys&) = delete;
    const ValueCell* get() const { return keys_; }

private:
    void Release();
    const ValueCell* keys_;
    ValueCell* own_ = nullptr;
    uint32_t count_ = 0;
};
// Whether any of the keys (or an array's indexes) gets its value only by running code.
bool KeysRunCode(uint32_t count, const ValueCell* keys);
// Gives the reference a path of its own whose keys that get their values by running code, on
// the way to its element through arrays and associative arrays, hold those values: the code
// runs once, here, and the path can be followed again along the same keys.
void TakeReferenceKeys(ValueCell* reference);

// Whole arrays.
void AssocClear(AssocArrayPayload* payload);
void AssocCopy(AssocArrayPayload* dst, const AssocArrayPayload* src);

// Sorting support: renumbers the elements in chain order with integer keys base, base + 1, ...
// and rebuilds the index in chain order.
void AssocRenumber(AssocArrayPayload* payload, int32_t base);
