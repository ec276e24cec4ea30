// The process list behind the host-running check: it must hold every process, however
// many run (a terminal server easily has more than a thousand).
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <algorithm>

#include "host.h"

namespace {

DWORD g_running = 0;  // how many processes the fake system has

// Fills what fits, the way EnumProcesses does: no error when the table is too small.
BOOL WINAPI FakeLister(DWORD* ids, DWORD bytes, DWORD* returned) {
    const DWORD fit = std::min<DWORD>(bytes / sizeof(DWORD), g_running);
    for (DWORD i = 0; i < fit; ++i) ids[i] = 4 * (i + 1);
    *returned = fit * sizeof(DWORD);
    return TRUE;
}

BOOL WINAPI FailingLister(DWORD*, DWORD, DWORD* returned) {
    *returned = 0;
    return FALSE;
}

TEST(ProcessList, HoldsEveryProcessHoweverMany) {
    for (DWORD running : {0u, 1u, 999u, 1000u, 1001u, 2500u, 70000u}) {
        g_running = running;
        const std::vector<DWORD> ids = pelmbc::ListProcessIds(&FakeLister);
        ASSERT_EQ(ids.size(), running);
        if (running) EXPECT_EQ(ids.back(), 4 * running);  // the last one is not cut off
    }
}

TEST(ProcessList, FailureGivesNone) { EXPECT_TRUE(pelmbc::ListProcessIds(&FailingLister).empty()); }

TEST(ProcessList, RealListHasThisProcess) {
    BOOL(WINAPI * system)(DWORD*, DWORD, DWORD*) = &EnumProcesses;
    const std::vector<DWORD> ids = pelmbc::ListProcessIds(system);
    EXPECT_NE(std::find(ids.begin(), ids.end(), GetCurrentProcessId()), ids.end());
}

}  // namespace
