// Counted texts and the text and byte carriers.
#include "runtime/counted_text.h"

#include <cstring>
#include <cwchar>

#include "classlib/exceptions.h"
#include "codepage/cp932.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/hooks.h"
#include "runtime/value.h"

namespace {

// Keeps a text in one block: a 4-byte count, then that many 16-bit units, with the closing NUL
// counted. Text and byte holders pair a pointer with a state: an owned block is freed on release,
// a shared or borrowed one is left alone. Growing a holder that does not own its block therefore
// copies the contents into a new block and marks the holder owned. Values and holders exchange
// text by handing over the block or by duplicating it, depending on who owns it.
StaticCountedText<1> g_emptyText(L"");

// The 4 bytes are the count ahead of the units: "ab" has count 3 with its NUL and takes 10 bytes.
constexpr size_t TextBytes(uint32_t n) { return 2 * static_cast<size_t>(n) + 4; }

// The engine's text option: byte forms of strings are their code page 932 text.
constexpr uint32_t kOptionNarrowText = 0x200;

uint32_t WideLength(const wchar_t* wide) { return static_cast<uint32_t>(std::wcslen(wide)); }

// Appends n units and the NUL after them to the holder's text.
void AppendUnits(TextHolder* holder, const wchar_t* units, uint32_t n) {
    // Both counts include one NUL. Appending "cd" to "ab" goes from 3 to 5: the new units start at
    // index 2, over the old NUL, and the new NUL lands at index 4.
    const uint32_t oldCount = holder->text->count;
    const uint32_t newCount = oldCount + n;
    if (holder->state == kHolderOwned) {
        // The source may lie in the holder's own block: remember where in it.
        const bool inside = units >= holder->text->units && units < holder->text->units + oldCount;
        // Taken before the reallocation, which may move the block and leave units pointing at
        // freed memory.
        const ptrdiff_t offset = inside ? units - holder->text->units : 0;
        holder->text = ReallocCountedText(holder->text, newCount);
        if (inside) units = holder->text->units + offset;
    } else {
        CountedText* block = AllocCountedText(newCount);
        // The old block is not freed, since the holder does not own it, so units may still point
        // into it for the move below.
        std::memcpy(block->units, holder->text->units, 2 * (oldCount - 1));
        holder->text = block;
        holder->state = kHolderOwned;
    }
    // A source inside the block may reach the old NUL, where the destination begins, so the ranges
    // can overlap.
    std::memmove(holder->text->units + oldCount - 1, units, 2 * static_cast<size_t>(n));
    holder->text->units[newCount - 1] = L'\0';
    holder->text->count = newCount;
}

}  // namespace

// The same static block on each call: it must not be freed or written, and holders pointing at it
// are marked kHolderShared.
const CountedText* EmptyCountedText() { return g_emptyText.get(); }

// Sets the count only; filling the units, NUL included, is left to the caller. Null also reports a
// failed allocation.
CountedText* TryAllocCountedText(uint32_t n) {
    // 2n + 4 bytes must not wrap around the 32-bit size: such a count gets no block at all.
    if (n > (SIZE_MAX - 4) / 2) return nullptr;
    auto* text = static_cast<CountedText*>(TryAllocRuntimeBlock(TextBytes(n)));
    if (text) text->count = n;
    return text;
}

CountedText* AllocCountedText(uint32_t n) {
    CountedText* text = TryAllocCountedText(n);
    if (!text) AfxThrowMemoryException();
    return text;
}

// The count field is not updated, so the caller sets it once the new units are in place.
CountedText* TryReallocCountedText(CountedText* text, uint32_t n) {
    return static_cast<CountedText*>(TryReallocRuntimeBlock(text, TextBytes(n)));
}

// Growing by half again spares repeated appends a reallocation each: a request for 100 units that
// does not fit reserves 150. The result may be a different block and replaces the caller's
// pointer; the count stays as it was.
CountedText* TryReserveCountedText(CountedText* text, uint32_t n) {
    // No block holds more units than this (their bytes and the count must fit the size type).
    constexpr uint32_t kMostUnits = static_cast<uint32_t>((SIZE_MAX - 4) / 2 < UINT32_MAX ? (SIZE_MAX - 4) / 2 : UINT32_MAX);
    if (n > kMostUnits) return nullptr;
    if (RuntimeBlockSize(text) >= TextBytes(n)) return text;
    // Comparing n / 2 with the room left under the limit keeps n + n / 2 from wrapping; near the
    // limit the reserve is cut to kMostUnits.
    return TryReallocCountedText(text, n / 2 > kMostUnits - n ? kMostUnits : n + n / 2);
}

// Here n leaves out the NUL while text->count includes it. A null result means nothing was
// appended.
CountedText* AppendToGrowingText(CountedText* text, const wchar_t* units, uint32_t n) {
    if (n > UINT32_MAX - text->count) return nullptr;
    const uint32_t count = text->count + n;
    text = TryReserveCountedText(text, count);
    if (!text) return nullptr;
    // The count is still the old one here, so the copy starts on the old NUL. The source must lie
    // outside the text, whose block may just have moved.
    std::memcpy(text->units + text->count - 1, units, 2 * static_cast<size_t>(n));
    text->units[count - 1] = 0;
    text->count = count;
    return text;
}

CountedText* ReallocCountedText(CountedText* text, uint32_t n) {
    return static_cast<CountedText*>(ReallocRuntimeBlock(text, TextBytes(n)));
}

void FreeCountedText(CountedText* text) { FreeRuntimeBlock(text); }

// Here n includes the NUL, which must already be among the units, as none is added.
CountedText* NewCountedText(const wchar_t* units, uint32_t n) {
    CountedText* text = TryAllocCountedText(n);
    if (text) std::memcpy(text->units, units, 2 * static_cast<size_t>(n));
    return text;
}

CountedText* CountedTextFromWide(const wchar_t* wide) {
    const uint32_t n = WideLength(wide) + 1;
    CountedText* text = AllocCountedText(n);
    std::memcpy(text->units, wide, 2 * static_cast<size_t>(n));
    return text;
}

// A null BSTR gives an empty text of count 1. The length comes from the BSTR itself, so embedded
// NULs are kept.
CountedText* CountedTextFromBstr(BSTR bstr) {
    const uint32_t length = bstr ? SysStringLen(bstr) : 0;
    CountedText* text = AllocCountedText(length + 1);
    if (length) std::memcpy(text->units, bstr, 2 * static_cast<size_t>(length));
    text->units[length] = L'\0';
    return text;
}

CountedText* DuplicateCountedText(const CountedText* text) {
    CountedText* copy = AllocCountedText(text->count);
    std::memcpy(copy, text, TextBytes(text->count));
    return copy;
}

// The holder's block must be a heap block whose count equals the number of bytes, since that count
// is both the input length and the output limit. Two double-byte characters and a NUL are 5 bytes
// but 3 units, so the block then shrinks to 3.
void WideTextFromCp932InPlace(TextHolder* holder, const char* bytes) {
    CountedText* text = holder->text;
    const int count = static_cast<int>(text->count);
    int units = count ? WideFromCp932Lossy(bytes, count, text->units, count) : 0;
    if (units < 0) units = 0;
    if (static_cast<uint32_t>(units) != text->count) {
        text->count = static_cast<uint32_t>(units);
        holder->text = ReallocCountedText(text, static_cast<uint32_t>(units));
    }
}

// Whatever the holder held is overwritten unreleased; AssignTextHolder is the call for a holder
// already in use.
void InitTextHolder(TextHolder* holder, const wchar_t* wide) {
    if (!wide || !*wide) {
        holder->state = kHolderShared;
        holder->text = const_cast<CountedText*>(EmptyCountedText());
        return;
    }
    holder->text = CountedTextFromWide(wide);
    holder->state = kHolderOwned;
}

// The old text goes before wide is read, so wide must not point into a block the holder owns.
void AssignTextHolder(TextHolder* holder, const wchar_t* wide) {
    ReleaseTextHolder(holder);
    InitTextHolder(holder, wide);
}

void ReleaseTextHolder(TextHolder* holder) {
    if (holder->state != kHolderOwned) return;
    FreeCountedText(holder->text);
    holder->text = const_cast<CountedText*>(EmptyCountedText());
    holder->state = kHolderShared;
}

// Makes the holder the owner of a block for n units, NUL included. The count is carried over, not
// set to n, so the caller updates it after writing.
void ReserveTextHolder(TextHolder* holder, uint32_t n) {
    if (holder->state == kHolderOwned) {
        holder->text = ReallocCountedText(holder->text, n);
        return;
    }
    CountedText* block = AllocCountedText(n);
    const uint32_t keep = holder->text->count < n ? holder->text->count : n;
    block->count = holder->text->count;
    std::memcpy(block->units, holder->text->units, 2 * static_cast<size_t>(keep));
    holder->text = block;
    holder->state = kHolderOwned;
}

void AppendCountedText(TextHolder* holder, const CountedText* text) {
    // A count of 1 is just the NUL; returning here also keeps count - 1 from wrapping at 0 and
    // leaves a shared holder shared.
    if (text->count <= 1) return;
    AppendUnits(holder, text->units, text->count - 1);
}

void AppendWideChars(TextHolder* holder, const wchar_t* wide, uint32_t n) {
    if (n == 0) return;
    AppendUnits(holder, wide, n);
}

void AppendWideText(TextHolder* holder, const wchar_t* wide) {
    if (!wide || !*wide) return;
    AppendWideChars(holder, wide, WideLength(wide));
}

void GetValueText(const ValueCell* cell, TextHolder* holder) {
    if (cell->type() == kTypeString) {
        // Duplicated before the release, because the cell may point at the very block the holder
        // owns.
        CountedText* copy = DuplicateCountedText(cell->v.text);
        ReleaseTextHolder(holder);
        holder->text = copy;
        holder->state = kHolderOwned;
        return;
    }
    g_runtimeHooks.valueToText(cell, holder);
}

void MoveValueTextToHolder(ValueCell* cell, TextHolder* holder) {
    if (cell->type() != kTypeString) {
        g_runtimeHooks.valueToText(cell, holder);
        return;
    }
    ReleaseTextHolder(holder);
    holder->text = cell->v.text;
    // Only an owned text hands over the duty to free it. One without any of these flags becomes
    // borrowed, so ValueFromTextHolder later copies it instead of sharing it.
    if (cell->tag & kFlagOwned)
        holder->state = kHolderOwned;
    else if (cell->tag & (kFlagStatic | kFlagInlineDecimal))
        holder->state = kHolderShared;
    else
        holder->state = kHolderBorrowed;
    // The cell still points at the text, but without this both sides would free the same block.
    cell->tag &= ~kFlagOwned;
}

// The cell is overwritten without being cleared, so it must not own anything on entry. The holder
// is left unchanged.
void ValueFromTextHolder(ValueCell* cell, const TextHolder* holder) {
    if (holder->state == kHolderShared) {
        cell->v.text = holder->text;
        cell->tag = kTagStaticString;
        return;
    }
    cell->v.text = DuplicateCountedText(holder->text);
    cell->tag = kTagOwnedString;
}

void MoveTextHolderToValue(ValueCell* cell, TextHolder* holder) {
    switch (holder->state) {
    case kHolderShared:
        cell->v.text = holder->text;
        cell->tag = kTagStaticString;
        break;
    case kHolderOwned:
        cell->v.text = holder->text;
        cell->tag = kTagOwnedString;
        // The holder goes on reading the block, which now lives only as long as the cell keeps it.
        holder->state = kHolderBorrowed;
        break;
    default:
        cell->v.text = DuplicateCountedText(holder->text);
        cell->tag = kTagOwnedString;
        break;
    }
}

// Byte holders.

void ClearByteHolder(ByteHolder* holder) {
    // The fields are reset in every state, whereas ReleaseByteHolder leaves a shared or borrowed
    // holder pointing at its bytes.
    if (holder->state == kHolderOwned) FreeRuntimeBlock(holder->bytes);
    holder->length = 0;
    holder->bytes = nullptr;
    holder->state = kHolderShared;
}

void ReleaseByteHolder(ByteHolder* holder) {
    if (holder->state != kHolderOwned) return;
    FreeRuntimeBlock(holder->bytes);
    holder->length = 0;
    holder->bytes = nullptr;
    holder->state = kHolderShared;
}

uint8_t* ResetByteHolder(ByteHolder* holder, uint32_t n) {
    ReleaseByteHolder(holder);
    auto* bytes = static_cast<uint8_t*>(AllocRuntimeBlock(n));
    holder->bytes = bytes;
    holder->length = n;
    holder->state = kHolderOwned;
    return bytes;
}

void ResizeByteHolder(ByteHolder* holder, uint32_t n) {
    if (holder->state == kHolderOwned) {
        holder->bytes = static_cast<uint8_t*>(ReallocRuntimeBlock(holder->bytes, n));
    } else {
        // Bytes that are not owned are copied, not reallocated, as their owner may still use them.
        auto* bytes = static_cast<uint8_t*>(AllocRuntimeBlock(n));
        const uint32_t keep = holder->length < n ? holder->length : n;
        if (keep) std::memcpy(bytes, holder->bytes, keep);
        holder->bytes = bytes;
        holder->state = kHolderOwned;
    }
    holder->length = n;
}

void CopyByteHolder(ByteHolder* dst, const ByteHolder* src) {
    // Only shared bytes are passed on by pointer; borrowed ones may vanish with their owner, so
    // they are copied. Earlier bytes of dst are not freed here.
    if (src->state == kHolderShared) {
        *dst = *src;
        return;
    }
    ByteHolderFromBytes(dst, src->bytes, src->length);
}

uint8_t* CopyBytesOut(const ByteHolder* holder) {
    auto* bytes = static_cast<uint8_t*>(AllocRuntimeBlock(holder->length));
    if (holder->length) std::memcpy(bytes, holder->bytes, holder->length);
    return bytes;
}

void ByteHolderFromBytes(ByteHolder* holder, const void* bytes, uint32_t n) {
    auto* copy = static_cast<uint8_t*>(AllocRuntimeBlock(n));
    if (n) std::memcpy(copy, bytes, n);
    holder->bytes = copy;
    holder->length = n;
    holder->state = kHolderOwned;
}

void ByteHolderFromText(ByteHolder* holder, const CountedText* text, bool narrow) {
    // The NUL is not part of the byte form: "ab" gives 2 units, so 4 bytes when wide.
    const uint32_t units = text->count ? text->count - 1 : 0;
    if (!narrow) {
        ByteHolderFromBytes(holder, text->units, 2 * units);
        return;
    }
    // Code page 932 needs at most two bytes a character, so this leaves slack; the length is set
    // from what was produced.
    const uint32_t room = 3 * units;
    auto* bytes = static_cast<uint8_t*>(AllocRuntimeBlock(room));
    int produced = units ? Cp932FromWideLossy(text->units, static_cast<int>(units),
                                              reinterpret_cast<char*>(bytes), static_cast<int>(room))
                         : 0;
    holder->bytes = bytes;
    holder->length = produced > 0 ? static_cast<uint32_t>(produced) : 0;
    holder->state = kHolderOwned;
}

void GetValueBytes(const ValueCell* cell, ByteHolder* holder) {
    const bool narrow = (g_runtimeHooks.runtimeOptionWord() & kOptionNarrowText) != 0;
    // Declared outside the if because cell may point into it until the switch is done.
    ScopedValue resolved;
    if (cell->tag & kResolveAll) {
        CopyResolvedValue(resolved.get(), cell, kResolveAll);
        cell = resolved.get();
    }
    ReleaseByteHolder(holder);
    switch (cell->type()) {
    case kTypeNil:
        *holder = ByteHolder{kHolderShared, 0, nullptr};
        break;
    case kTypeString:
        ByteHolderFromText(holder, cell->v.text, narrow);
        break;
    case kTypeBinary:
        // Static bytes can be shared; others are copied, so the holder outlives both the cell and
        // the resolved copy.
        if (cell->tag & kFlagStatic)
            *holder = ByteHolder{kHolderShared, cell->v.binary.length, cell->v.binary.bytes};
        else
            ByteHolderFromBytes(holder, cell->v.binary.bytes, cell->v.binary.length);
        break;
    default:
        RaiseError(kErrCannotConvert);
    }
}

// Neither resolves the cell nor releases the holder first. Wide text and binary are pointed at, so
// the cell must stay unchanged while the holder is in use; narrow text still produces an owned
// block to release.
void GetValueBytesBorrowed(const ValueCell* cell, ByteHolder* holder, bool narrow) {
    switch (cell->type()) {
    case kTypeNil:
        *holder = ByteHolder{kHolderShared, 0, nullptr};
        break;
    case kTypeString:
        if (narrow)
            ByteHolderFromText(holder, cell->v.text, true);
        else
            *holder = ByteHolder{kHolderBorrowed, 2 * (cell->v.text->count - 1),
                                 reinterpret_cast<uint8_t*>(cell->v.text->units)};
        break;
    case kTypeBinary:
        *holder = ByteHolder{(cell->tag & kFlagStatic) ? kHolderShared : kHolderBorrowed, cell->v.binary.length,
                             cell->v.binary.bytes};
        break;
    default:
        RaiseError(kErrCannotConvert);
    }
}

// Byte buffer pairs.

void FreeByteBuffer(ByteBuffer* pair) {
    FreeRuntimeBlock(pair->bytes);
    pair->bytes = nullptr;
    pair->length = 0;
}

void ResizeByteBuffer(ByteBuffer* pair, uint32_t n) {
    pair->bytes = static_cast<uint8_t*>(ReallocRuntimeBlock(pair->bytes, n));
    pair->length = n;
}

void ReallocByteBuffer(ByteBuffer* pair, uint32_t n) {
    // Reallocate first: on failure the pair keeps its bytes and length and the memory
    // exception is raised (setting the length first would leave it describing nothing).
    auto* bytes = static_cast<uint8_t*>(TryReallocRuntimeBlock(pair->bytes, n));
    if (!bytes) AfxThrowMemoryException();
    pair->bytes = bytes;
    pair->length = n;
}
