// Concatenation ("&"): texts joined, or bytes when either side is binary.
#include <cstring>

#include "operator_adapters.h"
#include "runtime/error.h"
#include "runtime/operators.h"

void ConcatenateValues(ValueCell* l, ValueCell* r) {
    const bool left = (l->tag & kResolveAll) != 0;
    const bool right = (r->tag & kResolveAll) != 0;
    if (left && right) ConcatenateBothResolved(l, r);
    else if (left) ConcatenateLeftResolved(l, r);
    else if (right) ConcatenateRightResolved(l, r);
    else if (l->type() == kTypeBinary || r->type() == kTypeBinary) ConcatenateBinaries(l, r);
    else ConcatenateTexts(l, r);
}

namespace {
void ConcatenateResolved(ValueCell* l, ValueCell* r) {
    if (l->type() == kTypeBinary || r->type() == kTypeBinary) ConcatenateBinaries(l, r);
    else ConcatenateTexts(l, r);
}
}  // namespace

void ConcatenateBothResolved(ValueCell* l, ValueCell* r) {
    ResolveValueIfNeeded(r, kResolveAll);
    ResolveValueIfNeeded(l, kResolveAll);
    ConcatenateResolved(l, r);
}
void ConcatenateLeftResolved(ValueCell* l, ValueCell* r) {
    ResolveValueIfNeeded(l, kResolveAll);
    ConcatenateResolved(l, r);
}
void ConcatenateRightResolved(ValueCell* l, ValueCell* r) {
    ResolveValueIfNeeded(r, kResolveAll);
    ConcatenateResolved(l, r);
}

void ConcatenateTexts(ValueCell* l, ValueCell* r) {
    if (l->type() == kTypeString && r->type() == kTypeString) {
        // Two texts: one block of the joined length (an owned left text grows in place).
        const CountedText* tail = r->v.text;
        CountedText* head = l->v.text;
        const uint32_t n = head->count + tail->count - 1;
        CountedText* joined;
        if ((l->tag & kFlagOwned) && head != tail) {
            joined = ReallocCountedText(head, n);
        } else {
            joined = AllocCountedText(n);
            std::memcpy(joined->units, head->units, 2 * size_t(head->count - 1));
        }
        std::memcpy(joined->units + (n - tail->count), tail->units, 2 * size_t(tail->count));
        joined->count = n;
        l->v.text = joined;
        l->tag = kTagOwnedString;
        return;
    }
    ScopedTextHolder joined, tail;
    // A string on the left gives its text over, but only once nothing can fail any more: until
    // then the cell keeps owning it.
    const bool takeLeft = l->type() == kTypeString;
    if (!takeLeft) GetValueText(l, joined.get());
    GetValueText(r, tail.get());
    if (takeLeft) MoveValueTextToHolder(l, joined.get());
    AppendCountedText(joined.get(), tail.get()->text);
    ClearValue(l);
    MoveTextHolderToValue(l, joined.get());
}

void ConcatenateBinaries(ValueCell* l, ValueCell* r) {
    const bool narrow = (RuntimeOptionWord() & kOptionNarrowBinary) != 0;
    ScopedByteHolder right;
    GetValueBytesBorrowed(r, right.get(), narrow);
    ScopedByteHolder joined;
    ByteHolder* h = joined.get();
    const bool ownedLeft = l->type() == kTypeBinary && (l->tag & kFlagOwned);
    // The right may borrow the very buffer the holder is about to take over and grow (a
    // binary joined to a copy of itself): it gets bytes of its own first.
    const ByteHolder* tail = right.get();
    if (ownedLeft && tail->state != kHolderOwned && tail->length && tail->bytes >= l->v.binary.bytes &&
        tail->bytes < l->v.binary.bytes + l->v.binary.length)
        ResizeByteHolder(right.get(), tail->length);
    if (ownedLeft) {
        // The holder takes the left's buffer over instead of copying it.
        *h = ByteHolder{kHolderOwned, l->v.binary.length, l->v.binary.bytes};
        l->tag &= ~kFlagOwned;
    } else {
        GetValueBytesBorrowed(l, h, narrow);
    }
    const uint32_t leftLength = h->length;
    if (right.get()->length) {
        ResizeByteHolder(h, leftLength + right.get()->length);
        std::memcpy(h->bytes + leftLength, right.get()->bytes, right.get()->length);
    }
    const bool owned = h->state == kHolderOwned;
    const ByteBuffer bytes{h->length, h->bytes};
    h->state = kHolderBorrowed;
    const uint32_t keepStatic = (!owned && l->type() == kTypeBinary) ? (l->tag & kFlagStatic) : 0;
    ClearValue(l);
    l->v.binary = bytes;
    l->tag = owned ? kTagOwnedBinary : (kTagBinary | keepStatic);
}
