// The poll thread behind the break-key switch.
#include <gtest/gtest.h>

#include "classlib/winapp.h"
#include "macro/poll_thread.h"

namespace {

TEST(PollThread, TheTickFollowsTheSwitchWhileTheEngineIsActive) {
    CWinApp app;
    PollState state = {};
    // At an activity counter of zero the switch is only recorded.
    SetBreakKeySwitch(&state, 0, true);
    EXPECT_EQ(state.breakKey, 1);
    EXPECT_EQ(state.thread, nullptr);
    EXPECT_EQ(state.tick, 0);

    for (int round = 0; round < 3; ++round) {
        SetBreakKeySwitch(&state, 1, true);
        ASSERT_NE(state.thread, nullptr);
        EXPECT_EQ(state.tick, 1) << "switching on raises the tick at once";
        // The thread keeps raising the tick every 50 ms: clear it and see it come back.
        state.tick = 0;
        const DWORD start = GetTickCount();
        while (!state.tick && GetTickCount() - start < 1000) Sleep(1);
        EXPECT_LT(GetTickCount() - start, 500u) << "the thread ticks every 50 ms";
        EXPECT_EQ(state.tick, 1) << round;
        SetBreakKeySwitch(&state, 1, false);
        EXPECT_EQ(state.tick, 0) << round;
        Sleep(120);
        EXPECT_EQ(state.tick, 0) << "a suspended thread raises no tick";
    }
    EndPollThread(&state);
    EXPECT_EQ(state.thread, nullptr);
    EXPECT_EQ(state.event, nullptr);
}

TEST(PollThread, WithoutAnApplicationObjectNoThreadStarts) {
    PollState state = {};
    StartPollThread(&state);
    EXPECT_EQ(state.thread, nullptr);
    EXPECT_EQ(state.event, nullptr);
}

}  // namespace
