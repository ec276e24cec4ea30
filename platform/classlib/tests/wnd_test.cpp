// Windows bound to objects: message maps along the class chain, notifications, owner-draw
// reflected to the control object, and what the maps leave reaching the window's own procedure.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "classlib/classlib.h"

namespace {

class CProbeButton : public CButton {
public:
    // Records the call in place of painting, so the device context in the structure is never used
    // and the test can leave it empty.
    void DrawItem(LPDRAWITEMSTRUCT d) override {
        ++draws;
        drawn = d->hwndItem;
    }
    int draws = 0;
    HWND drawn = nullptr;
};

class CBaseProbe : public CWnd {
public:
    std::vector<std::string> log;
    void OnFirst() { log.push_back("first"); }
    DECLARE_MESSAGE_MAP()
};

// Lookup starts in the most derived map and goes on to the base: a click from 10 is found only
// here, while one from 11 is already answered by CProbe.
BEGIN_MESSAGE_MAP(CBaseProbe, CWnd)
    ON_BN_CLICKED(10, &CBaseProbe::OnFirst)
    ON_BN_CLICKED(11, &CBaseProbe::OnFirst)  // hidden by the derived class's entry
END_MESSAGE_MAP()

class CProbe : public CBaseProbe {
public:
    void OnSecond() { log.push_back("second"); }
    // A notification handler gives its answer through the result pointer, which SendMessageW then
    // returns to the sender.
    void OnLink(NMHDR* hdr, LRESULT* result) {
        log.push_back("link " + std::to_string(hdr->idFrom));
        *result = 42;
    }
    BOOL OnHelpInfo(HELPINFO* info) {
        log.push_back("help " + std::to_string(info->iCtrlId));
        // Neither TRUE nor FALSE, so the test can see that the value is passed on unchanged.
        return 7;
    }
    // Not a real cursor: the value is only compared and never drawn.
    HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(0x1234); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbe, CBaseProbe)
    ON_BN_CLICKED(11, &CProbe::OnSecond)
    ON_NOTIFY(NM_CLICK, 12, &CProbe::OnLink)
    ON_WM_HELPINFO()
    ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

class Bound : public ::testing::Test {
protected:
    // Both windows are made by the system first and bound to their objects afterwards. For a child
    // window the menu argument carries the control's number, here 20.
    void SetUp() override {
        parentWnd = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                    nullptr, nullptr);
        ASSERT_NE(parentWnd, nullptr);
        childWnd = CreateWindowExW(0, L"BUTTON", L"b", WS_CHILD | BS_OWNERDRAW, 0, 0, 20, 20, parentWnd,
                                   reinterpret_cast<HMENU>(20), nullptr, nullptr);
        ASSERT_NE(childWnd, nullptr);
        ASSERT_TRUE(parent.SubclassWindow(parentWnd));
        ASSERT_TRUE(button.SubclassWindow(childWnd));
    }
    void TearDown() override {
        // Destroying the parent takes the button with it and unbinds both objects before the
        // fixture's members are destroyed. The check is for the test that destroys the window
        // itself.
        if (IsWindow(parentWnd)) DestroyWindow(parentWnd);
    }
    LRESULT Send(UINT msg, WPARAM wp, LPARAM lp) { return SendMessageW(parentWnd, msg, wp, lp); }

    CProbe parent;
    CProbeButton button;
    HWND parentWnd = nullptr;
    HWND childWnd = nullptr;
};

TEST_F(Bound, CommandsGoToTheMostDerivedEntry) {
    // The low word carries the control's number and the high word the notification code; both must
    // match an entry.
    Send(WM_COMMAND, MAKEWPARAM(10, BN_CLICKED), 0);
    Send(WM_COMMAND, MAKEWPARAM(11, BN_CLICKED), 0);
    Send(WM_COMMAND, MAKEWPARAM(11, BN_DOUBLECLICKED), 0);  // another code: no entry
    Send(WM_COMMAND, MAKEWPARAM(13, BN_CLICKED), 0);        // no entry
    EXPECT_EQ(parent.log, (std::vector<std::string>{"first", "second"}));
}

TEST_F(Bound, NotificationsAndMessagesAnswerWhatTheHandlerSays) {
    NMHDR hdr{childWnd, 12, static_cast<UINT>(NM_CLICK)};
    EXPECT_EQ(Send(WM_NOTIFY, 12, reinterpret_cast<LPARAM>(&hdr)), 42);
    // The same control with another code has no entry, so the answer is the window procedure's 0
    // and nothing is added to the log.
    hdr.code = static_cast<UINT>(NM_RETURN);
    EXPECT_EQ(Send(WM_NOTIFY, 12, reinterpret_cast<LPARAM>(&hdr)), 0);
    HELPINFO info{sizeof info, HELPINFO_WINDOW, 5, parentWnd, 0, {}};
    EXPECT_EQ(Send(WM_HELP, 0, reinterpret_cast<LPARAM>(&info)), 7);
    EXPECT_EQ(Send(WM_QUERYDRAGICON, 0, 0), 0x1234);
    EXPECT_EQ(parent.log, (std::vector<std::string>{"link 12", "help 5"}));
}

TEST_F(Bound, OwnerDrawIsReflectedToTheControlObject) {
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = 20;
    dis.hwndItem = childWnd;
    // The message goes to the parent, which finds the button's object through hwndItem and calls
    // its DrawItem.
    EXPECT_EQ(Send(WM_DRAWITEM, 20, reinterpret_cast<LPARAM>(&dis)), TRUE);
    EXPECT_EQ(button.draws, 1);
    EXPECT_EQ(button.drawn, childWnd);
    // A control without an object: nothing to reflect to, nothing drawn.
    button.UnsubclassWindow();
    Send(WM_DRAWITEM, 20, reinterpret_cast<LPARAM>(&dis));
    EXPECT_EQ(button.draws, 1);
}

TEST_F(Bound, UnhandledMessagesReachTheWindowAndDestroyUnbinds) {
    parent.SetWindowText(L"changed");
    wchar_t text[32] = L"";
    GetWindowTextW(parentWnd, text, 32);
    // WM_SETTEXT has no entry in the maps, so the new text shows that the message went through to
    // the STATIC window's own procedure.
    EXPECT_STREQ(text, L"changed");
    EXPECT_EQ(CWnd::FromHandlePermanent(parentWnd), &parent);
    DestroyWindow(parentWnd);
    EXPECT_EQ(parent.m_hWnd, nullptr);
    // The child window is destroyed along with its parent, and its object lets go as well.
    EXPECT_EQ(button.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(parentWnd), nullptr);
}

TEST_F(Bound, AWindowBindsToOneObjectOnly) {
    CWnd other;
    EXPECT_FALSE(other.SubclassWindow(parentWnd));
    EXPECT_FALSE(other.SubclassWindow(nullptr));
    // The refused attempts must leave the first binding in place.
    EXPECT_EQ(CWnd::FromHandlePermanent(parentWnd), &parent);
}

TEST(Mutex, NamedMutexIsHeldByOneThreadAtATime) {
    const wchar_t* name = L"classlib_wnd_test.mutex";
    CMutex mine(FALSE, name);
    ASSERT_TRUE(mine.Lock(0));
    // Starts as TRUE so that only a refused Lock can make the check below pass.
    BOOL otherGot = TRUE;
    // The attempt needs another thread, because a Windows mutex lets the thread that holds it lock
    // it again. The timeout of 0 returns at once without waiting.
    std::thread([&] {
        CMutex theirs(FALSE, name);
        otherGot = theirs.Lock(0);
    }).join();
    EXPECT_FALSE(otherGot);
    EXPECT_TRUE(mine.Unlock());
    std::thread([&] {
        CMutex theirs(FALSE, name);
        otherGot = theirs.Lock(0);
        // Released on the thread that took it, since a mutex can be unlocked only by its owner and
        // would otherwise be abandoned when the thread ends.
        if (otherGot) theirs.Unlock();
    }).join();
    EXPECT_TRUE(otherGot);
}

}  // namespace
