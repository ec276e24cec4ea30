// The check's steps driven directly: the exception guard with its messages, and version texts.
#include <gtest/gtest.h>

#include <stdexcept>

#include "classlib/classlib.h"
#include "installer_fixture.h"
#include "setupcheck.h"

namespace {

using Texts = std::vector<std::wstring>;

int g_deleted = 0;

// An exception of the class library without a message of its own; counts its deletion.
class CQuietException : public CException {
public:
    ~CQuietException() override { ++g_deleted; }
};

struct GuardCall {
    UINT uiLevel;
    int (*steps)(UINT, HWND);
    int answer = 0;
};

DWORD WINAPI GuardThread(void* p) {
    auto* c = static_cast<GuardCall*>(p);
    c->answer = pelm26::GuardChecks(c->uiLevel, nullptr, c->steps);
    return 0;
}

// Runs the guard on a worker thread while this one reads and dismisses its boxes.
fixture::Outcome Guard(UINT uiLevel, int (*steps)(UINT, HWND)) {
    GuardCall call{uiLevel, steps};
    HANDLE worker = CreateThread(nullptr, 0, GuardThread, &call, 0, nullptr);
    fixture::Outcome o;
    o.boxes = fixture::WatchBoxes(worker);
    WaitForSingleObject(worker, INFINITE);
    CloseHandle(worker);
    o.answer = call.answer;
    return o;
}

TEST(Guard, ExceptionsAreShownAndAnswerMinusOne) {
    struct Case {
        const char* what;
        int (*steps)(UINT, HWND);
        const wchar_t* text;
    };
    const Case cases[] = {
        {"class library exception with a message", [](UINT, HWND) -> int { AfxThrowNotSupportedException(); },
         L"An unsupported operation was attempted."},
        {"class library exception without one", [](UINT, HWND) -> int { throw new CQuietException; },
         L"An unknown error has occurred."},
        {"the static memory exception", [](UINT, HWND) -> int { AfxThrowMemoryException(); }, L"Out of memory."},
        {"another exception", [](UINT, HWND) -> int { throw std::runtime_error("x"); },
         L"An unknown error has occurred."},
        {"no exception", [](UINT, HWND) -> int { return 6; }, nullptr},
    };
    for (const Case& c : cases) {
        g_deleted = 0;
        fixture::Outcome o = Guard(5, c.steps);
        EXPECT_EQ(o.answer, c.text ? -1 : 6) << c.what;
        EXPECT_EQ(o.texts(), c.text ? Texts{c.text} : Texts{}) << c.what;
        fixture::Outcome silent = Guard(2, c.steps);
        EXPECT_EQ(silent.answer, c.text ? -1 : 6) << c.what;
        EXPECT_TRUE(silent.boxes.empty()) << c.what;
    }
    g_deleted = 0;
    Guard(2, [](UINT, HWND) -> int { throw new CQuietException; });
    EXPECT_EQ(g_deleted, 1);  // the caught exception is deleted
}

TEST(Guard, WithoutTheStandardStringTheTextIsUnknownError) {
    // Resources of a module that carries no strings.
    HMODULE bare = LoadLibraryExW(fixture::BuiltPath(L"nvaprun_3_0.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(bare, nullptr);
    AfxSetResourceHandle(bare);
    fixture::Outcome o = Guard(5, [](UINT, HWND) -> int { throw std::runtime_error("x"); });
    AfxSetResourceHandle(nullptr);
    FreeLibrary(bare);
    EXPECT_EQ(o.answer, -1);
    EXPECT_EQ(o.texts(), Texts{L"Unknown Error"});
}

TEST(Versions, PackedAndCompared) {
    struct Case {
        const wchar_t* text;
        uint32_t packed;
    };
    const Case cases[] = {
        {L"26.5.100", 0x1A050064},
        {L"27.0.0", 0x1B000000},
        {L"26", 0x1A000000},          // fields missing are zero
        {L"26.1", 0x1A010000},
        {L"1.2.3.4", 0x01020003},     // a fourth field is ignored
        {L"256.257.65537", 0x00010001},  // each field is cut to its width
        {L"", 0},
        {L"abc", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(pelm26::PackVersion(c.text), c.packed) << (c.text ? "text" : "null");

    EXPECT_EQ(pelm26::CompareVersions(L"26.5.100", L"26.0.0"), 1);
    EXPECT_EQ(pelm26::CompareVersions(L"26.0.0", L"26.0.0"), 0);
    EXPECT_EQ(pelm26::CompareVersions(L"26.255.65535", L"27.0.0"), -1);
    EXPECT_EQ(pelm26::CompareVersions(L"200.0.0", L"27.0.0"), 1);  // compared unsigned
    EXPECT_EQ(pelm26::CompareVersions(L"0.0.1", L""), 1);
}

}  // namespace
