// The engine's text: a heap block that carries its own length, and the two small carriers
// (TextHolder, ByteHolder) through which texts and byte strings travel between values and
// their users. A carrier's state decides who frees what: only state 2 (owned) frees.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>
#include <oleauto.h>

struct ValueCell;

// One heap block: the count of UTF-16 units including the terminating NUL (the empty text
// has count 1), then the units. Blocks come from the process heap.
struct CountedText {
    uint32_t count;
    wchar_t units[1];  // really `count` units, the last one a NUL

    uint32_t length() const { return count - 1; }
};
static_assert(offsetof(CountedText, units) == 4);

// A CountedText laid out at compile time (the shared empty text, category and type names).
template <size_t N>
struct StaticCountedText {
    uint32_t count;
    wchar_t units[N];

    constexpr StaticCountedText(const wchar_t (&text)[N]) : count(N), units{} {
        for (size_t i = 0; i < N; ++i) units[i] = text[i];
    }
    const CountedText* get() const { return reinterpret_cast<const CountedText*>(this); }
    CountedText* get() { return reinterpret_cast<CountedText*>(this); }
};

// The block that holds the given units (a CountedText's units are 4 bytes into its block).
inline CountedText* CountedTextFromUnits(const wchar_t* units) {
    return reinterpret_cast<CountedText*>(reinterpret_cast<char*>(const_cast<wchar_t*>(units)) - 4);
}

// The shared empty text: count 1, a single NUL; never freed.
const CountedText* EmptyCountedText();

// Allocation (n counts units including the NUL). The raising forms throw the class library's
// memory exception; the Try forms and NewCountedText answer null.
CountedText* AllocCountedText(uint32_t n);
CountedText* TryAllocCountedText(uint32_t n);
CountedText* ReallocCountedText(CountedText* text, uint32_t n);  // count left to the caller
CountedText* TryReallocCountedText(CountedText* text, uint32_t n);
// Room for n units (the NUL included) in a text that is a runtime block of its own: the text,
// which may have moved, its count unchanged; null when memory runs out, the text unchanged. A
// text that must grow gets room for half as much again, so that one built by many appends is
// copied a few times in all, not once for each append.
CountedText* TryReserveCountedText(CountedText* text, uint32_t n);
// Appends n units to such a text, growing it as TryReserveCountedText does: the text, which may
// have moved; null when memory runs out, the text unchanged.
CountedText* AppendToGrowingText(CountedText* text, const wchar_t* units, uint32_t n);
void FreeCountedText(CountedText* text);
CountedText* NewCountedText(const wchar_t* units, uint32_t n);  // n includes the NUL
CountedText* CountedTextFromWide(const wchar_t* wide);
CountedText* CountedTextFromBstr(BSTR bstr);
CountedText* DuplicateCountedText(const CountedText* text);

// Carrier states.
enum : uint32_t {
    kHolderBorrowed = 0,  // belongs to a cell or caller that outlives the holder
    kHolderShared = 1,    // static or owned elsewhere for longer
    kHolderOwned = 2,     // an owned heap copy, freed by the release
};

struct TextHolder {
    uint32_t state;
    CountedText* text;  // never null: an empty holder holds the shared empty text, state 1
};
static_assert(sizeof(TextHolder) == 8);

struct ByteHolder {
    uint32_t state;
    uint32_t length;
    uint8_t* bytes;  // plain heap block, no header; null when empty
};
static_assert(sizeof(ByteHolder) == 12);

// The payload of a binary value.
struct ByteBuffer {
    uint32_t length;
    uint8_t* bytes;
};
static_assert(sizeof(ByteBuffer) == 8);

// Converts the text's first `count` bytes (code page 932, stored in the block) into UTF-16
// units in place, fixing the count and the block size when the number of units differs.
void WideTextFromCp932InPlace(TextHolder* holder, const char* bytes);

void InitTextHolder(TextHolder* holder, const wchar_t* wide);
void AssignTextHolder(TextHolder* holder, const wchar_t* wide);
void ReleaseTextHolder(TextHolder* holder);
void ReserveTextHolder(TextHolder* holder, uint32_t n);
void AppendCountedText(TextHolder* holder, const CountedText* text);
void AppendWideChars(TextHolder* holder, const wchar_t* wide, uint32_t n);
void AppendWideText(TextHolder* holder, const wchar_t* wide);

void GetValueText(const ValueCell* cell, TextHolder* holder);
void MoveValueTextToHolder(ValueCell* cell, TextHolder* holder);
void ValueFromTextHolder(ValueCell* cell, const TextHolder* holder);
void MoveTextHolderToValue(ValueCell* cell, TextHolder* holder);

void ClearByteHolder(ByteHolder* holder);
void ReleaseByteHolder(ByteHolder* holder);
uint8_t* ResetByteHolder(ByteHolder* holder, uint32_t n);
void ResizeByteHolder(ByteHolder* holder, uint32_t n);
void CopyByteHolder(ByteHolder* dst, const ByteHolder* src);
uint8_t* CopyBytesOut(const ByteHolder* holder);
void ByteHolderFromBytes(ByteHolder* holder, const void* bytes, uint32_t n);
void ByteHolderFromText(ByteHolder* holder, const CountedText* text, bool narrow);
void GetValueBytes(const ValueCell* cell, ByteHolder* holder);
void GetValueBytesBorrowed(const ValueCell* cell, ByteHolder* holder, bool narrow);

void FreeByteBuffer(ByteBuffer* pair);
void ResizeByteBuffer(ByteBuffer* pair, uint32_t n);
// Reallocates to n bytes; on failure raises the memory exception with the pair unchanged.
void ReallocByteBuffer(ByteBuffer* pair, uint32_t n);

// RAII: releases a TextHolder / ByteHolder at the end of a scope, also when an error passes.
struct ScopedTextHolder {
    TextHolder h;
    ScopedTextHolder() { InitTextHolder(&h, nullptr); }
    ~ScopedTextHolder() { ReleaseTextHolder(&h); }
    ScopedTextHolder(const ScopedTextHolder&) = delete;
    ScopedTextHolder& operator=(const ScopedTextHolder&) = delete;
    TextHolder* get() { return &h; }
};
struct ScopedByteHolder {
    ByteHolder h{kHolderShared, 0, nullptr};
    ScopedByteHolder() = default;
    ~ScopedByteHolder() { ReleaseByteHolder(&h); }
    ScopedByteHolder(const ScopedByteHolder&) = delete;
    ScopedByteHolder& operator=(const ScopedByteHolder&) = delete;
    ByteHolder* get() { return &h; }
};
// RAII: frees a counted text that the scope owns at its end, also when an error passes; a
// text handed on is taken out with release().
struct ScopedCountedText {
    CountedText* text;
    explicit ScopedCountedText(CountedText* owned) : text(owned) {}
    ~ScopedCountedText() { FreeCountedText(text); }
    ScopedCountedText(const ScopedCountedText&) = delete;
    ScopedCountedText& operator=(const ScopedCountedText&) = delete;
    CountedText* release() {
        CountedText* owned = text;
        text = nullptr;
        return owned;
    }
};
