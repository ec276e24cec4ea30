// Hardware faults inside engine code become script errors. i686 mingw has no structured
// exception syntax, so a vectored handler redirects the faulting thread into a routine that
// throws the pending script error; engine code is built with -fnon-call-exceptions and
// asynchronous unwind tables so that the faulting instruction can unwind.
//
// Floating-point exceptions stay masked process-wide (traps would fire inside the platform's
// own libraries). Engine arithmetic that must report division by zero, overflow and underflow
// clears the status before the operation and checks it after (CheckFloatStatus).
#pragma once

#include <cstdint>

#include <windows.h>

// Raises the catalogue row of a structured exception code (see the table in the source);
// returns for codes that have no row, and while a translation is already running.
void TranslateSehCode(DWORD code);

// While an EngineFaultScope is alive on a thread, faults on that thread are translated.
class EngineFaultScope {
public:
    EngineFaultScope();
    ~EngineFaultScope();
    EngineFaultScope(const EngineFaultScope&) = delete;
    EngineFaultScope& operator=(const EngineFaultScope&) = delete;

private:
    bool previous_;
};
bool InstallEngineFaultHandler();  // idempotent; done by the first scope

// Clears the floating-point status of both units and puts the masked control words back.
void ResetFloatingPointUnit();
// The control words that the reset restores (x87 control word, SSE MXCSR with its flags clear).
uint16_t MaskedX87ControlWord();
uint32_t MaskedMxcsr();
// Clears the accumulated floating-point exception flags.
void ClearFloatStatus();
// Raises row 47 (division by zero), 48 (invalid, denormal), 49 (overflow) or 50 (underflow)
// when the flags accumulated since ClearFloatStatus say so, resetting the unit first.
void CheckFloatStatus();
// Checked engine arithmetic on doubles.
double CheckedRealDivide(double a, double b);
double CheckedRealMultiply(double a, double b);
double CheckedRealAdd(double a, double b);
double CheckedRealSubtract(double a, double b);

// After a caught stack overflow: makes the page below the current one a guard page again.
void RearmStackGuard();

// Room that engine code walking a deep structure (calls of compiled procedures, the compiler's
// walks of its trees, the image reader and writer) keeps below its deepest frame, for the frames
// of one more step and of the error path.
constexpr uintptr_t kStackReserve = 256 * 1024;
// Whether the current thread's stack has less than kStackReserve left. The bottom of the stack's
// reservation is the TEB's DeallocationStack (fs:0xE0C): two reads and a compare, no call.
// StackRoomFloor() is the address below which that holds on the current thread.
inline uintptr_t StackRoomFloor() {
    uintptr_t bottom;
    asm("movl %%fs:0xE0C, %0" : "=r"(bottom));
    return bottom + kStackReserve;
}
// Whether the stack pointer is below `floor` (a walk that checks at every level of its nesting
// reads StackRoomFloor() once and compares with it at each).
inline bool StackBelow(uintptr_t floor) {
    uintptr_t sp;
    asm volatile("movl %%esp, %0" : "=r"(sp));
    return sp < floor;
}
inline bool StackRoomShort() { return StackBelow(StackRoomFloor()); }
// Raises the stack shortage (row 3) when the stack pointer is below `floor`. The guard page is
// not reached, so it needs no re-arming afterwards.
[[noreturn]] void RaiseStackShortage();
inline void CheckStackRoom(uintptr_t floor) {
    if (StackBelow(floor)) [[unlikely]] RaiseStackShortage();
}

// The console interrupt: a console control handler records it, the next poll raises row 177.
void InstallConsoleInterruptHandler();
BOOL WINAPI EngineConsoleControlHandler(DWORD event);  // the handler it installs
void PollConsoleInterrupt();
