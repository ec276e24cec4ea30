// Associative arrays: the chain in insertion order and the sorted index.
#include "runtime/assoc.h"

#include <cstring>

#include "classlib/exceptions.h"
#include "container_free.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "runtime/fault.h"
#include "runtime/name_hash.h"

namespace {

// Order of a search key against an element: by key number as a signed 32-bit integer; for
// equal numbers an integer key before a text key; two text keys by their comparison form.
int CompareKey(const wchar_t* normalized, int32_t keyNumber, const AssocElement* e) {
    // A text key's hash takes part as a signed number, so hash 0xFFFFFFFF counts as -1 and sorts
    // before 0. An integer key -1 has the same number and stands just ahead of it.
    if (keyNumber != e->key) return keyNumber < e->key ? -1 : 1;
    // A null normalized form marks an integer search key. Against a text element of equal number
    // the answer is -1, which sends the search left and keeps integers first.
    if (!normalized) return e->hasTextKey() ? -1 : 0;
    if (!e->hasTextKey()) return 1;
    // Hashes can collide, so the text decides between equal numbers; two different names with one
    // hash still get distinct, ordered positions.
    return CompareWideWithCountedText(normalized, e->keyText());
}

// lastLink holds the address of the tail's next field, or null when the chain is empty, so
// appending needs no walk. It never points into the payload itself, which lets AssocCopy hand over
// its local payload by plain assignment.
void AppendToChain(AssocArrayPayload* p, AssocElement* e) {
    e->next = nullptr;
    AssocElement** link = p->lastLink ? p->lastLink : &p->first;
    *link = e;
    p->lastLink = &e->next;
}

AssocElement* NewElement(size_t bytes) {
    auto* e = static_cast<AssocElement*>(AllocRuntimeBlock(bytes));
    std::memset(e, 0, sizeof *e);
    e->value.tag = kTagNil;
    return e;
}

// The caller supplies the block, from the runtime heap or a reader's allocator, with room for
// AssocTextElementSize(key->count) bytes. The element keeps the key as spelled, while the number
// comes from the hash of its comparison form.
AssocElement* NewTextElement(const CountedText* key, uint32_t hash, void* block) {
    auto* e = static_cast<AssocElement*>(block);
    std::memset(e, 0, sizeof *e);
    e->value.tag = kTagNil;
    e->key = static_cast<int32_t>(hash);
    e->keyKind = kAssocTextKey;
    CountedText* text = e->keyText();
    text->count = key->count;
    std::memcpy(text->units, key->units, 2 * size_t(key->count));
    return e;
}

void FreeElement(AssocElement* e) {
    // The value cell lies inside the block, so what it holds has to be released before the block
    // goes.
    ClearValue(&e->value);
    FreeRuntimeBlock(e);
}

// The key rule: numbers by their integer value, strings as text, anything else by its text.
struct KeyOfValue {
    bool isText = false;
    int32_t number = 0;
    ScopedTextHolder text;

    explicit KeyOfValue(const ValueCell* key) {
        // The kind of the cell decides, not its content: the number 5 and the string "5" lead to
        // two separate elements.
        if (key->tag & kKindNumeric) {
            number = ValueToInt32(key);
        } else {
            isText = true;
            if (key->type() == kTypeString) {
                ReleaseTextHolder(text.get());
                // The holder points at the cell's own text without a copy, so the cell has to stay
                // unchanged for as long as this object is used.
                text.get()->state = kHolderBorrowed;
                text.get()->text = key->v.text;
            } else {
                ValueToText(key, text.get());
            }
        }
    }
};

int RemoveAt(AssocArrayPayload* p, uint32_t position) {
    AssocElement* e = p->index[position];
    AssocElement* previous = nullptr;
    // The index gives the element but not its predecessor, and the chain has no back links, so
    // removal walks from the front: linear in the count, although the search was logarithmic.
    for (AssocElement* walk = p->first; walk != e; walk = walk->next) previous = walk;
    if (previous) previous->next = e->next;
    else p->first = e->next;
    // When the tail goes, lastLink points into the block about to be freed. It moves to the
    // predecessor's next field, or to null if the element was alone.
    if (p->lastLink == &e->next) p->lastLink = previous ? &previous->next : nullptr;
    FreeElement(e);
    // Closes the gap in the index: with count 5 and position 1, the 3 pointers behind it move down
    // by one.
    std::memmove(p->index + position, p->index + position + 1, (p->count - position - 1) * sizeof(AssocElement*));
    // An emptied payload returns to all zeros, so the next AssocInsertAt sees a null index and
    // allocates a new one instead of resizing a freed block.
    if (--p->count == 0) {
        FreeRuntimeBlock(p->index);
        std::memset(p, 0, sizeof *p);
    } else {
        // The element is gone already; a shrink that fails keeps the larger block.
        try {
            p->index = static_cast<AssocElement**>(ReallocRuntimeBlock(p->index, p->count * sizeof(AssocElement*)));
        } catch (CException* e) {
            // This e is the exception, which hides the element of the same name; it was caught by
            // pointer and has to be deleted here.
            e->Delete();
        }
    }
    return 1;
}

void* DefaultAllocBlock(ReaderAllocator*, size_t bytes) { return AllocRuntimeBlock(bytes); }
CountedText* DefaultAllocText(ReaderAllocator*, uint32_t count) { return AllocCountedText(count); }
ReaderAllocator g_defaultAllocator = {DefaultAllocBlock, DefaultAllocText, kFlagOwned};

}  // namespace

ReaderAllocator* DefaultReaderAllocator() { return &g_defaultAllocator; }

// Binary search over the half-open range low to high. On a miss, position is where the key has to
// be inserted: with keys 10, 20, 30 and a search for 25, low becomes 2, then high becomes 2, and
// position is 2. An empty payload gives 0 without touching the index.
bool AssocSearch(const wchar_t* normalized, int32_t keyNumber, const AssocArrayPayload* payload, uint32_t* position) {
    uint32_t low = 0, high = payload->count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        const int order = CompareKey(normalized, keyNumber, payload->index[mid]);
        if (order == 0) {
            *position = mid;
            return true;
        }
        if (order < 0) high = mid;
        else low = mid + 1;
    }
    *position = low;
    return false;
}

AssocElement* AssocFindIntKey(const AssocArrayPayload* payload, int32_t key) {
    uint32_t position;
    return AssocSearch(nullptr, key, payload, &position) ? payload->index[position] : nullptr;
}

// The hash has to be the one NormalizedName yields for this text, since insertion stored that
// number; with another hash the search looks among the wrong elements.
AssocElement* AssocFindNormalized(const AssocArrayPayload* payload, const wchar_t* normalized, uint32_t hash) {
    uint32_t position;
    return AssocSearch(normalized, static_cast<int32_t>(hash), payload, &position) ? payload->index[position] : nullptr;
}

AssocElement* AssocFindTextKey(const AssocArrayPayload* payload, const CountedText* key) {
    NormalizedName n(key->units, key->count);
    return AssocFindNormalized(payload, n.text(), n.hash());
}

// Saves hashing by the caller's stored hash, but the comparison form is still needed to tell apart
// text keys with equal numbers.
AssocElement* AssocFindTextKeyHashed(const AssocArrayPayload* payload, const CountedText* key, uint32_t hash) {
    NormalizedName n(key->units, key->count);
    return AssocFindNormalized(payload, n.text(), hash);
}

AssocElement* AssocFindWideTextKey(const AssocArrayPayload* payload, const wchar_t* key) {
    NormalizedName n(key);
    return AssocFindNormalized(payload, n.text(), n.hash());
}

AssocElement* AssocFindByValue(const AssocArrayPayload* payload, const ValueCell* key) {
    KeyOfValue k(key);
    return k.isText ? AssocFindTextKey(payload, k.text.get()->text) : AssocFindIntKey(payload, k.number);
}

// Resolves the key in the caller's own cell; AssocFindByKeyCopy does the same work on a copy and
// leaves the caller's key as it was.
AssocElement* AssocFindByResolvedKey(const AssocArrayPayload* payload, ValueCell* key) {
    ResolveValueIfNeeded(key, kResolveAll);
    return AssocFindByValue(payload, key);
}

AssocElement* AssocFindByKeyCopy(const AssocArrayPayload* payload, const ValueCell* key) {
    ScopedValue copy;
    CopyAndResolveIfNeeded(copy.get(), key, kResolveAll);
    return AssocFindByValue(payload, copy.get());
}

// The index block must already have room for count + 1 pointers, and position must come from a
// search of the payload as it now stands. The element enters the index in sorted place but the
// chain at its end, so insertion order survives.
void AssocInsertAtNoGrow(AssocArrayPayload* payload, uint32_t position, AssocElement* element) {
    std::memmove(payload->index + position + 1, payload->index + position,
                 (payload->count - position) * sizeof(AssocElement*));
    payload->index[position] = element;
    AppendToChain(payload, element);
    ++payload->count;
}

void AssocInsertAt(AssocArrayPayload* payload, uint32_t position, AssocElement* element) {
    // Grows by exactly one pointer. If the allocation throws, index, chain and count are still
    // untouched, so the caller has just its new element to free.
    payload->index = static_cast<AssocElement**>(
        payload->index ? ReallocRuntimeBlock(payload->index, (payload->count + 1) * sizeof(AssocElement*))
                       : AllocRuntimeBlock(sizeof(AssocElement*)));
    AssocInsertAtNoGrow(payload, position, element);
}

// The returned cell is inside the element's own block, so later growth of the index doesn't move
// it; it stays valid until the element is freed. A new element starts as nil.
ValueCell* AssocFindOrInsertIntKey(AssocArrayPayload* payload, int32_t key) {
    uint32_t position;
    if (AssocSearch(nullptr, key, payload, &position)) return &payload->index[position]->value;
    AssocElement* e = NewElement(AssocIntElementSize());
    e->key = key;
    try {
        AssocInsertAt(payload, position, e);
    } catch (...) {
        // The value is still nil here and owns nothing, so freeing the bare block is enough.
        FreeRuntimeBlock(e);
        throw;
    }
    return &e->value;
}

ValueCell* AssocFindOrInsertTextKey(AssocArrayPayload* payload, const CountedText* key) {
    NormalizedName n(key->units, key->count);
    uint32_t position;
    const uint32_t hash = n.hash();
    // A hit under another spelling with the same comparison form returns the existing cell, and
    // the element keeps the spelling it was first inserted with.
    if (AssocSearch(n.text(), static_cast<int32_t>(hash), payload, &position)) return &payload->index[position]->value;
    AssocElement* e = NewTextElement(key, hash, AllocRuntimeBlock(AssocTextElementSize(key->count)));
    try {
        AssocInsertAt(payload, position, e);
    } catch (...) {
        FreeRuntimeBlock(e);
        throw;
    }
    return &e->value;
}

ValueCell* AssocFindOrInsertByValue(AssocArrayPayload* payload, const ValueCell* key) {
    KeyOfValue k(key);
    return k.isText ? AssocFindOrInsertTextKey(payload, k.text.get()->text) : AssocFindOrInsertIntKey(payload, k.number);
}

ValueCell* AssocFindOrInsertByResolvedKey(AssocArrayPayload* payload, ValueCell* key) {
    ResolveValueIfNeeded(key, kResolveAll);
    return AssocFindOrInsertByValue(payload, key);
}

ValueCell* AssocFindOrInsertByKeyCopy(AssocArrayPayload* payload, const ValueCell* key) {
    ScopedValue copy;
    CopyAndResolveIfNeeded(copy.get(), key, kResolveAll);
    return AssocFindOrInsertByValue(payload, copy.get());
}

namespace {
void SetInto(ValueCell* slot, ValueCell* value) {
    // The old content is released first, because the transfer overwrites the cell and would lose
    // track of it.
    ClearValue(slot);
    TransferValue(slot, value);
}
}  // namespace

void AssocSetIntKey(AssocArrayPayload* payload, int32_t key, ValueCell* value) {
    // Ownership comes before the slot is cleared: a value that borrows from the very element being
    // set would otherwise lose its data in SetInto. A failure here also comes before a new nil
    // element is added.
    MakeValueOwned(value);
    SetInto(AssocFindOrInsertIntKey(payload, key), value);
}

void AssocSetTextKey(AssocArrayPayload* payload, const CountedText* key, ValueCell* value) {
    MakeValueOwned(value);
    SetInto(AssocFindOrInsertTextKey(payload, key), value);
}

// The caller must have sized the index beforehand, since nothing here grows it. A repeated key
// returns the existing cell and allocates no block, so the count can end below the number of keys
// read.
ValueCell* AssocAppendIntKey(AssocArrayPayload* payload, int32_t key, ReaderAllocator* allocator) {
    uint32_t position;
    if (AssocSearch(nullptr, key, payload, &position)) return &payload->index[position]->value;
    auto* e = static_cast<AssocElement*>(allocator->allocBlock(allocator, AssocIntElementSize()));
    std::memset(e, 0, sizeof *e);
    e->value.tag = kTagNil;
    e->key = key;
    AssocInsertAtNoGrow(payload, position, e);
    return &e->value;
}

ValueCell* AssocAppendTextKey(AssocArrayPayload* payload, const CountedText* key, ReaderAllocator* allocator) {
    NormalizedName n(key->units, key->count);
    const uint32_t hash = n.hash();
    uint32_t position;
    if (AssocSearch(n.text(), static_cast<int32_t>(hash), payload, &position)) return &payload->index[position]->value;
    AssocElement* e = NewTextElement(key, hash, allocator->allocBlock(allocator, AssocTextElementSize(key->count)));
    // This step allocates nothing and so cannot fail for lack of memory, which is why no cleanup
    // of the new element surrounds it.
    AssocInsertAtNoGrow(payload, position, e);
    return &e->value;
}

// Returns the number of elements removed: 1 on a hit, 0 when the key is absent.
int AssocRemoveIntKey(AssocArrayPayload* payload, int32_t key) {
    uint32_t position;
    return AssocSearch(nullptr, key, payload, &position) ? RemoveAt(payload, position) : 0;
}

int AssocRemoveNormalized(AssocArrayPayload* payload, const wchar_t* normalized, uint32_t hash) {
    uint32_t position;
    return AssocSearch(normalized, static_cast<int32_t>(hash), payload, &position) ? RemoveAt(payload, position) : 0;
}

int AssocRemoveTextKey(AssocArrayPayload* payload, const CountedText* key) {
    NormalizedName n(key->units, key->count);
    return AssocRemoveNormalized(payload, n.text(), n.hash());
}

int AssocRemoveByValue(AssocArrayPayload* payload, const ValueCell* key) {
    KeyOfValue k(key);
    return k.isText ? AssocRemoveTextKey(payload, k.text.get()->text) : AssocRemoveIntKey(payload, k.number);
}

int AssocRemoveByResolvedKey(AssocArrayPayload* payload, const ValueCell* key) {
    ScopedValue copy;
    CopyAndResolveIfNeeded(copy.get(), key, kResolveAll);
    return AssocRemoveByValue(payload, copy.get());
}

bool KeysRunCode(uint32_t count, const ValueCell* keys) {
    for (uint32_t i = 0; i < count; ++i)
        if (keys[i].tag & kValueRunsCode) return true;
    return false;
}

PlainKeys::PlainKeys(uint32_t count, const ValueCell* keys) : keys_(keys) {
    // Without a key that runs code nothing is copied, and keys_ stays on the caller's array, which
    // must then outlive this object.
    if (!KeysRunCode(count, keys)) return;
    own_ = static_cast<ValueCell*>(AllocRuntimeBlock(size_t(count) * sizeof(ValueCell)));
    // Each cell is made nil before count_ is set, so Release can clear the whole array even if
    // copying stops half way.
    for (uint32_t i = 0; i < count; ++i) own_[i].tag = kTagNil;
    count_ = count;
    try {
        // The plain keys take their own copies before any code runs: one read from a variable
        // borrows the variable's payload, and the code of a key before or after it may assign
        // the variable and free what it borrows.
        for (uint32_t i = 0; i < count; ++i) {
            if (keys[i].tag & kValueRunsCode) continue;
            CopyValueShallow(&own_[i], &keys[i]);
            MakeValueOwned(&own_[i]);
        }
        // Second pass, in index order, for the keys that run code. For keys x and f(), x is
        // already an owned copy by the time f runs.
        for (uint32_t i = 0; i < count; ++i) {
            if (!(keys[i].tag & kValueRunsCode)) continue;
            CopyAndResolveIfNeeded(&own_[i], &keys[i], kResolveAll);
            MakeValueOwned(&own_[i]);
        }
    } catch (...) {
        // The destructor doesn't run for an object whose constructor throws, so the copies are
        // released here.
        Release();
        throw;
    }
    keys_ = own_;
}

PlainKeys::~PlainKeys() { Release(); }

void PlainKeys::Release() {
    if (!own_) return;
    for (uint32_t i = 0; i < count_; ++i) ClearValue(&own_[i]);
    FreeRuntimeBlock(own_);
    own_ = nullptr;
}

// The containers nested in it are freed without a recursion per level.
void AssocClear(AssocArrayPayload* payload) { FreeContainerPayload(nullptr, payload); }

void AssocCopy(AssocArrayPayload* dst, const AssocArrayPayload* src) {
    // The old content of dst is overwritten, not freed, so it must hold nothing that needs
    // releasing. If the copy throws later, dst is left as an empty array.
    std::memset(dst, 0, sizeof *dst);
    if (src->count == 0) return;
    // A copy recurses into the containers it holds: nesting deeper than the stack takes is the
    // stack shortage before the guard page, whose fault would fall in the heap's own code.
    CheckStackRoom(StackRoomFloor());
    // Each source element carries its index position in the low bits of its key kind while
    // the copy runs, so that its copy lands at the same position; the positions are taken out
    // again on every way out, also when an allocation fails half way.
    struct PositionMarks {
        const AssocArrayPayload* src;
        ~PositionMarks() {
            for (AssocElement* e = src->first; e; e = e->next) e->keyKind &= kAssocTextKey;
        }
    } marks{src};
    // With 30 inserted before 10, the index is 10, 30 and the chain 30, 10. The first chain
    // element carries mark 1, so its copy goes straight to index[1] and no key is compared again.
    for (uint32_t i = 0; i < src->count; ++i) src->index[i]->keyKind = (src->index[i]->keyKind & kAssocTextKey) | i;

    AssocArrayPayload built{};
    built.index = static_cast<AssocElement**>(AllocRuntimeBlock(src->count * sizeof(AssocElement*)));
    try {
        for (const AssocElement* e = src->first; e; e = e->next) {
            const bool text = e->hasTextKey();
            auto* copy = static_cast<AssocElement*>(
                AllocRuntimeBlock(text ? AssocTextElementSize(e->keyText()->count) : AssocIntElementSize()));
            std::memset(copy, 0, sizeof *copy);
            copy->value.tag = kTagNil;
            copy->key = e->key;
            copy->keyKind = e->keyKind & kAssocTextKey;
            // Copies the 4-byte count together with the units: a key of 3 units takes 10 bytes.
            if (text) std::memcpy(copy->keyText(), e->keyText(), 4 + 2 * size_t(e->keyText()->count));
            // Linked in with a nil value before CopyValue runs: if that throws, the cleanup along
            // the chain finds this element too.
            AppendToChain(&built, copy);
            built.index[e->keyKind & ~kAssocTextKey] = copy;
            ++built.count;
            CopyValue(&copy->value, &e->value);
        }
    } catch (...) {
        // The index is only partly filled: free along the chain.
        for (AssocElement* e = built.first; e;) {
            // The link is read before FreeElement releases the block that holds it.
            AssocElement* next = e->next;
            FreeElement(e);
            e = next;
        }
        FreeRuntimeBlock(built.index);
        throw;
    }
    *dst = built;
}

// Gives the elements the integer keys base, base + 1 and so on in insertion order: three elements
// with base 1 become 1, 2, 3. Because these keys ascend along the chain, writing the index in
// chain order leaves it sorted without a sort; base + count - 1 has to fit in int32_t for that.
void AssocRenumber(AssocArrayPayload* payload, int32_t base) {
    uint32_t i = 0;
    for (AssocElement* e = payload->first; e; e = e->next, ++i) {
        e->key = base + static_cast<int32_t>(i);
        // Drops the text-key mark, so searches treat the element as an integer key from here on.
        e->keyKind = 0;
        payload->index[i] = e;
    }
}
