/*
 * Keeps one recorded error code and a fixed set of reusable global memory slots, and converts text
 * between code page 932 and UTF-16 into those slots or into caller buffers. A conversion into a
 * slot works out a worst-case size, acquires a slot, converts, and hands out the locked address,
 * which the caller gives back through ReleaseScratch. A released slot keeps its block, so later
 * requests can reuse or grow it. Failed allocations and conversions leave their cause in the
 * recorded code.
 */
#include "text/os_state.h"

#include <windows.h>

#include <cwchar>
#include <cstring>

#include "codepage/cp932.h"

namespace {

unsigned long g_lastError = 0;

struct ScratchSlot {
    HGLOBAL block;
    size_t size;
    bool inUse;
    void* address;
};
ScratchSlot g_slots[kScratchSlots];

}  // namespace

unsigned long LastErrorCode() { return g_lastError; }
void SetLastErrorCode(unsigned long code) { g_lastError = code; }
void RecordLastError() { g_lastError = GetLastError(); }

void* AcquireScratch(size_t size) {
    // GlobalAlloc with size 0 and GMEM_MOVEABLE yields a discarded block, which GlobalLock cannot
    // lock.
    if (size == 0) size = 1;
    // Takes the first free slot, growing it if needed. A reused block is not cleared again: one of
    // 100 bytes lent for 40 stays at 100 and still holds its old bytes.
    for (ScratchSlot& s : g_slots) {
        if (s.inUse) continue;
        if (s.block == nullptr) {
            s.block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
            if (s.block == nullptr) break;
            s.size = size;
        } else if (s.size < size) {
            HGLOBAL grown = GlobalReAlloc(s.block, size, GMEM_MOVEABLE | GMEM_ZEROINIT);
            if (grown == nullptr) break;
            s.block = grown;
            s.size = size;
        }
        s.address = GlobalLock(s.block);
        if (s.address == nullptr) break;
        s.inUse = true;
        return s.address;
    }
    SetLastErrorCode(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

int ReleaseScratch(void* address) {
    if (address == nullptr) return 0;
    for (ScratchSlot& s : g_slots) {
        if (s.inUse && s.address == address) {
            GlobalUnlock(s.block);
            s.inUse = false;
            s.address = nullptr;
            return 1;
        }
    }
    return 0;
}

// Resets the slots without touching their blocks; unlocking and freeing them is left to
// FreeScratchPool.
void ClearScratchPool() {
    for (ScratchSlot& s : g_slots) s = ScratchSlot{};
}

void FreeScratchPool() {
    for (ScratchSlot& s : g_slots) {
        if (s.block != nullptr) {
            if (s.inUse) GlobalUnlock(s.block);
            GlobalFree(s.block);
        }
        s = ScratchSlot{};
    }
}

char* Cp932ToScratch(const wchar_t* text) {
    if (text == nullptr) return nullptr;
    // A UTF-16 unit needs at most two bytes in code page 932: 3 units get 8 bytes, enough for 6
    // and the NUL.
    const size_t size = 2 * wcslen(text) + 2;
    auto* out = static_cast<char*>(AcquireScratch(size));
    if (out == nullptr) return nullptr;
    if (Cp932FromWideExact(text, -1, out, static_cast<int>(size)) == 0) {
        // Must come before ReleaseScratch, whose GlobalUnlock can replace the system's error code.
        RecordLastError();
        ReleaseScratch(out);
        return nullptr;
    }
    return out;
}

wchar_t* WideToScratch(const char* cp932Text) {
    if (cp932Text == nullptr) return nullptr;
    const size_t units = strlen(cp932Text) + 1;  // never more units than bytes
    auto* out = static_cast<wchar_t*>(AcquireScratch(units * sizeof(wchar_t)));
    if (out == nullptr) return nullptr;
    if (WideFromCp932Exact(cp932Text, -1, out, static_cast<int>(units)) == 0) {
        RecordLastError();
        ReleaseScratch(out);
        return nullptr;
    }
    return out;
}

int Cp932ToBuffer(const wchar_t* text, char* out, int outBytes) {
    if (outBytes <= 0) {
        SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const int n = Cp932FromWideExact(text, -1, out, outBytes);
    if (n == 0) {
        RecordLastError();
        out[0] = 0;
    }
    return n;
}

int WideToBuffer(const char* cp932Text, wchar_t* out, int outUnits) {
    if (outUnits <= 0) {
        SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const int n = WideFromCp932Exact(cp932Text, -1, out, outUnits);
    if (n == 0) {
        RecordLastError();
        out[0] = 0;
    }
    return n;
}

// *units is the capacity on entry and the count with the NUL on return. A null out asks for the
// size: it returns false with ERROR_INSUFFICIENT_BUFFER and *units set.
bool WideToBufferSized(const char* cp932Text, wchar_t* out, int* units) {
    const int needed = WideFromCp932Exact(cp932Text, -1, nullptr, 0);
    if (needed == 0) {
        RecordLastError();
        return false;
    }
    if (out == nullptr || *units < needed) {
        *units = needed;
        SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    *units = WideFromCp932Exact(cp932Text, -1, out, *units);
    return *units != 0;
}
