// Linked into every test program: after the last test, waits until every thread of the
// process has finished starting, so that the process never exits while one is still starting.
//
// GoogleTest starts a watcher thread for a thread the first time that thread uses one of
// GoogleTest's per-thread values (the SCOPED_TRACE stack, the result reporter). In a short
// test that can be just before the process exits, and Wine 8 then kills the process with
// SIGSEGV (exit status 139, after "[  PASSED  ]"): ExitProcess signals every other thread to
// end, and a thread still starting can take that signal before it has saved its own segment
// registers, so the signal handler faults. A thread has finished starting once the system has
// delivered its thread-attach notifications, which a TLS callback counts here.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

namespace {

volatile LONG g_startedThreads = 1;  // the main thread gets no thread-attach notification

void NTAPI CountThreadEvents(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) InterlockedIncrement(&g_startedThreads);
    if (reason == DLL_THREAD_DETACH) InterlockedDecrement(&g_startedThreads);
}

// Runs among the loader's thread callbacks (.CRT$XLA to .CRT$XLZ, in name order).
extern "C" __attribute__((section(".CRT$XLP"), used))
const PIMAGE_TLS_CALLBACK pelm_count_thread_events = CountThreadEvents;

struct ThreadSnapshot {
    HANDLE handle = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    ~ThreadSnapshot() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// Every thread of this process the system knows of, including one still starting.
LONG ThreadsOfThisProcess() {
    const ThreadSnapshot snapshot;
    if (snapshot.handle == INVALID_HANDLE_VALUE) return 0;
    const DWORD self = GetCurrentProcessId();
    LONG count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.handle, &entry); more; more = Thread32Next(snapshot.handle, &entry))
        if (entry.th32OwnerProcessID == self) ++count;
    return count;
}

class ThreadSettle : public testing::Environment {
public:
    void TearDown() override {
        // Bounded: a thread that never gets its notifications must not hang the program.
        for (int waited = 0; waited < 5000 && ThreadsOfThisProcess() > g_startedThreads; ++waited) Sleep(1);
    }
};

testing::Environment* const g_threadSettle = testing::AddGlobalTestEnvironment(new ThreadSettle);

}  // namespace
