// The poll thread: while the engine's break-key switch is on it raises a tick byte every 50 ms,
// which the block run may test between statements.
#pragma once

#include <cstdint>

#include <windows.h>

struct PollState {
    volatile uint8_t breakKey;  // the switch as last set
    volatile uint8_t tick;
    HANDLE event;               // manual-reset; signalled to end the thread
    HANDLE thread;
};

// Creates the event and the thread (only when the application object exists); row 1 when
// either cannot be made.
void StartPollThread(PollState* state);
DWORD WINAPI PollThreadMain(void* state);
// The break-key switch. While the activity counter is above zero, on sets the tick and resumes
// (or starts) the thread, off suspends it and clears the tick; at zero the switch is only
// recorded.
void SetBreakKeySwitch(PollState* state, int32_t activityCounter, bool on);
// The engine object's end: resumes the thread, signals the event, waits at most 180000 ms and
// closes the handles.
void EndPollThread(PollState* state);
