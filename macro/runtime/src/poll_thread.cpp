// The poll thread and the break-key switch.
#include "macro/poll_thread.h"

#include "classlib/winapp.h"
#include "runtime/error.h"

namespace {

constexpr DWORD kTickMilliseconds = 50;
constexpr DWORD kEndWaitMilliseconds = 180000;

// SuspendThread may return before the thread has stopped on another processor; asking for the
// thread's context waits until it really is suspended, so no tick lands after the switch.
void SuspendAndWait(HANDLE thread) {
    if (SuspendThread(thread) == static_cast<DWORD>(-1)) return;
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(thread, &context);
}

}  // namespace

DWORD WINAPI PollThreadMain(void* parameter) {
    auto* state = static_cast<PollState*>(parameter);
    do {
        state->tick = 1;
    } while (WaitForSingleObject(state->event, kTickMilliseconds) == WAIT_TIMEOUT);
    return 0;
}

void StartPollThread(PollState* state) {
    if (!AfxGetApp()) return;
    state->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!state->event) RaiseError(kErrInternal);
    state->thread = CreateThread(nullptr, 0, PollThreadMain, state, CREATE_SUSPENDED, nullptr);
    if (!state->thread) {
        CloseHandle(state->event);
        state->event = nullptr;
        RaiseError(kErrInternal);
    }
    SetThreadPriority(state->thread, THREAD_PRIORITY_NORMAL);
    ResumeThread(state->thread);
}

void SetBreakKeySwitch(PollState* state, int32_t activityCounter, bool on) {
    state->breakKey = on ? 1 : 0;
    if (activityCounter <= 0) return;
    if (on) {
        state->tick = 1;
        if (state->thread) ResumeThread(state->thread);
        else StartPollThread(state);
    } else {
        if (state->thread) SuspendAndWait(state->thread);
        state->tick = 0;
    }
}

void EndPollThread(PollState* state) {
    if (state->thread) {
        // Resume as often as it was suspended, so the wait below can end.
        DWORD previous;
        do {
            previous = ResumeThread(state->thread);
        } while (previous != static_cast<DWORD>(-1) && previous > 1);
        SetEvent(state->event);
        WaitForSingleObject(state->thread, kEndWaitMilliseconds);
        CloseHandle(state->thread);
        state->thread = nullptr;
    }
    if (state->event) {
        CloseHandle(state->event);
        state->event = nullptr;
    }
}
