// The operating-system wrapper's shared state: its last-error code and a small pool of scratch
// buffers for text conversions. Process-wide and unguarded: the wrapper is meant for one thread.
#pragma once

#include <cstddef>

// Every failing operation keeps the Windows error here.
unsigned long LastErrorCode();
void SetLastErrorCode(unsigned long code);
void RecordLastError();  // from GetLastError

// Scratch pool: 16 slots of movable, zero-initialised global memory, reused after release.
inline constexpr int kScratchSlots = 16;
void* AcquireScratch(size_t size);  // null when all slots are in use or memory is short
int ReleaseScratch(void* address);  // 1 when the address was a held slot, else 0
void ClearScratchPool();            // forgets all slots
void FreeScratchPool();             // unlocks and frees every block

// Conversions through the pool (release the result with ReleaseScratch). Texts that name
// things convert exactly: a character that the other side cannot hold fails the conversion.
char* Cp932ToScratch(const wchar_t* text);     // 2 * length + 2 bytes
wchar_t* WideToScratch(const char* cp932Text);
// Into a caller buffer: the bytes or units written with the NUL, 0 on failure.
int Cp932ToBuffer(const wchar_t* text, char* out, int outBytes);
int WideToBuffer(const char* cp932Text, wchar_t* out, int outUnits);
// The same, answering the units needed (with the NUL) through *units when out is too small.
bool WideToBufferSized(const char* cp932Text, wchar_t* out, int* units);
