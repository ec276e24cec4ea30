// End-to-end tests of PELM28BC.exe: each test starts the real program, works its dialog as a
// user would and reads what it wrote into the registry.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "harness.h"

namespace {

using namespace harness;

constexpr wchar_t kVersionKey[] = L"Software\\Norvane\\Pelm\\28.0";
constexpr wchar_t kGeneralKey[] = L"Software\\Norvane\\Pelm\\28.0\\USER\\System\\General";
constexpr wchar_t kSetupKey[] = L"Software\\Norvane\\Common\\SETUP\\Folder";
constexpr wchar_t kStandInKey[] = L"Software\\PelmarkTest\\PELM28";

constexpr int kEyeCatch = 1000, kHeading = 1001, kOriginal = 1002, kNote = 1003, kClassicMenu = 1004,
              kClassic = 1005, kLink = 1006, kLaunch = 1007;

constexpr wchar_t kNewTypeMode[] = L"USER\\System\\General\\NewTypeMode";
constexpr wchar_t kStatus[] = L"BC\\STATUS";
constexpr wchar_t kChanged[] = L"CheckChangeBootType";
constexpr wchar_t kHelpShown[] = L"USER\\System\\General\\DispBCCHM";

std::wstring Dword(DWORD v) { return L"dword:" + std::to_wstring(v); }

class ScreenType : public ::testing::Test {
protected:
    void SetUp() override {
        DeleteTree(HKEY_CURRENT_USER, kVersionKey);
        DeleteTree(HKEY_LOCAL_MACHINE, kVersionKey);
        DeleteTree(HKEY_CURRENT_USER, kStandInKey);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        m_install = TestDir() + L"install\\" + std::wstring(name.begin(), name.end());
        MakeFolders(m_install);
        DeleteFileW((m_install + L"\\PELM28BC.CHM").c_str());
        DeleteFileW((m_install + L"\\PELM28.EXE").c_str());
        SetString(HKEY_LOCAL_MACHINE, kSetupKey, L"PELM28", m_install);
    }

    void TearDown() override { EndStandInHost(); }

    void PlaceHelp() { CopyInto(HelpStandInPath(), m_install, L"PELM28BC.CHM"); }
    void PlaceHost() { CopyInto(HostStandInPath(), m_install, L"PELM28.EXE"); }

    // Ends the stand-in host that recorded itself last, if it still runs.
    static void EndStandInHost() {
        long long pid = GetDword(HKEY_CURRENT_USER, kStandInKey, L"ProcessId");
        if (pid < 0) return;
        std::wstring name = L"PelmarkTest.PELM28.End." + std::to_wstring(pid);
        if (HANDLE ev = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str())) {
            SetEvent(ev);
            CloseHandle(ev);
        }
        if (HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid))) {
            WaitForSingleObject(p, 10000);
            CloseHandle(p);
        }
    }

    // Starts the tool and waits for its dialog.
    HWND StartTool(Process& tool) {
        tool = Process(ToolPath());
        EXPECT_TRUE(tool.started());
        HWND dlg = tool.started() ? WaitForDialog(tool.id(), kCaption, false) : nullptr;
        EXPECT_NE(dlg, nullptr) << "the dialog did not show";
        return dlg;
    }

    static Values Written() { return ReadTree(HKEY_CURRENT_USER, kVersionKey); }

    std::wstring m_install;
};

// What a fresh start shows, and the edition's texts in place of the template's.
TEST_F(ScreenType, DialogShowsTheEditionsTexts) {
    Process tool;
    HWND dlg = StartTool(tool);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(WindowText(dlg), L"Pelmark2018 画面タイプ切替ツール");
    EXPECT_EQ(ItemText(dlg, kHeading), L"Pelmarkの画面タイプを切り替えます。");
    EXPECT_EQ(ItemText(dlg, kOriginal), L"オリジナルタイプ(&O)　　※推奨");
    EXPECT_EQ(ItemText(dlg, kNote), L"Pelmark2018 の新しい画面です。");
    EXPECT_EQ(ItemText(dlg, kClassicMenu), L"クラシックタイプのメニューを使う(&M)");
    EXPECT_EQ(ItemText(dlg, kClassic), L"クラシックタイプ(&C)");
    EXPECT_EQ(ItemText(dlg, kLaunch), L"切り替え後に Pelmark2018 を起動する(&G)");
    EXPECT_EQ(ItemText(dlg, IDOK), L"OK");
    EXPECT_EQ(ItemText(dlg, IDCANCEL), L"キャンセル");
    EXPECT_EQ(ItemText(dlg, kEyeCatch), L"EyeCatch");
    wchar_t cls[32] = L"";
    GetClassNameW(GetDlgItem(dlg, kLink), cls, 32);
    EXPECT_STREQ(cls, L"SysLink");
    EXPECT_NE(ItemText(dlg, kLink).find(L"画面タイプについてもっと詳しく..."), std::wstring::npos);
    // A fresh start: the original type without the classic menu, no start of the host.
    EXPECT_EQ(Checked(dlg, kOriginal), BST_CHECKED);
    EXPECT_EQ(Checked(dlg, kClassic), BST_UNCHECKED);
    EXPECT_EQ(Checked(dlg, kClassicMenu), BST_UNCHECKED);
    EXPECT_TRUE(Enabled(dlg, kClassicMenu));
    EXPECT_EQ(Checked(dlg, kLaunch), BST_UNCHECKED);

    PostClick(dlg, IDCANCEL);
    EXPECT_EQ(tool.WaitExit(), 0u);
    EXPECT_TRUE(Written().empty());
}

// The pictures that the dialog and its window use are in the program's resources.
TEST(Resources, IconAndPictureWithItsMask) {
    HMODULE exe = LoadLibraryExW(ToolPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(exe, nullptr);
    for (int size : {32, 16}) {
        HICON icon = static_cast<HICON>(LoadImageW(exe, MAKEINTRESOURCEW(128), IMAGE_ICON, size, size, 0));
        EXPECT_NE(icon, nullptr) << size;
        if (icon) DestroyIcon(icon);
    }
    BITMAP picture{}, mask{};
    HBITMAP p = LoadBitmapW(exe, MAKEINTRESOURCEW(130));
    HBITMAP m = LoadBitmapW(exe, MAKEINTRESOURCEW(129));
    ASSERT_TRUE(p && m);
    GetObjectW(p, sizeof picture, &picture);
    GetObjectW(m, sizeof mask, &mask);
    EXPECT_EQ(picture.bmWidth, mask.bmWidth);
    EXPECT_EQ(picture.bmHeight, mask.bmHeight);
    EXPECT_EQ(mask.bmBitsPixel, 1);  // a monochrome mask, drawn with SRCAND
    DeleteObject(p);
    DeleteObject(m);
    FreeLibrary(exe);
}

// The program runs with the invoker's privileges and the common controls that have the link.
TEST(Resources, ManifestAsksForTheInvokersPrivilegesAndCommonControls6) {
    HMODULE exe = LoadLibraryExW(ToolPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(exe, nullptr);
    HRSRC res = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // the program's manifest
    ASSERT_NE(res, nullptr);
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(exe, res))),
                               SizeofResource(exe, res));
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos)
        << manifest;
    FreeLibrary(exe);
}

// What the dialog shows for the stored setting and what OK then writes.
TEST_F(ScreenType, OkWritesTheChoiceAndFlagsAChange) {
    struct Case {
        const char* what;
        std::function<void()> store;            // the registry before the start
        int original, classicMenu, menuEnabled;  // what the dialog shows
        std::function<void(HWND)> act;           // what the user does before OK
        Values written;                          // the user's 28.0 key afterwards
    };
    auto user = [](DWORD v) { return [v] { SetDword(HKEY_CURRENT_USER, kGeneralKey, L"NewTypeMode", v); }; };
    auto binary = [](std::vector<BYTE> bytes) {
        return [bytes] {
            SetRaw(HKEY_CURRENT_USER, kGeneralKey, L"NewTypeMode", REG_BINARY, bytes.data(),
                   static_cast<DWORD>(bytes.size()));
        };
    };
    auto nothing = [](HWND) {};
    const Case cases[] = {
        {"no setting anywhere", [] {}, 1, 0, 1, nothing,
         {{kNewTypeMode, Dword(1)}, {kStatus, Dword(0)}, {kChanged, Dword(1)}}},
        {"0x11, the classic type chosen: bit 4 kept", user(0x11), 1, 1, 1,
         [](HWND d) {
             Click(d, kClassic);
             EXPECT_FALSE(Enabled(d, kClassicMenu));
             EXPECT_EQ(Checked(d, kOriginal), BST_UNCHECKED);  // the two types are one group
         },
         {{kNewTypeMode, Dword(0x10)}, {kStatus, Dword(0)}, {kChanged, Dword(1)}}},
        {"0x11, classic menu taken off, then the classic type: bit 4 as read at start", user(0x11), 1, 1, 1,
         [](HWND d) {
             Click(d, kClassicMenu);
             Click(d, kClassic);
         },
         {{kNewTypeMode, Dword(0x10)}, {kStatus, Dword(0)}, {kChanged, Dword(1)}}},
        {"0x31 unchanged: bit 5 dropped, no change flagged", user(0x31), 1, 1, 1, nothing,
         {{kNewTypeMode, Dword(0x11)}, {kStatus, Dword(0)}}},
        {"classic type, then the original type with the classic menu", user(0x00), 0, 0, 0,
         [](HWND d) {
             Click(d, kOriginal);
             EXPECT_TRUE(Enabled(d, kClassicMenu));
             Click(d, kClassicMenu);
         },
         {{kNewTypeMode, Dword(0x11)}, {kStatus, Dword(0)}, {kChanged, Dword(1)}}},
        {"original type, classic menu taken off", user(0x11), 1, 1, 1, [](HWND d) { Click(d, kClassicMenu); },
         {{kNewTypeMode, Dword(0x01)}, {kStatus, Dword(0)}}},
        {"only the machine key, same choice: still flagged",
         [] { SetDword(HKEY_LOCAL_MACHINE, kGeneralKey, L"NewTypeMode", 0x10); }, 0, 1, 0, nothing,
         {{kNewTypeMode, Dword(0x10)}, {kStatus, Dword(0)}, {kChanged, Dword(1)}}},
        {"a user key without the value hides the machine's",
         [] {
             SetDword(HKEY_CURRENT_USER, kGeneralKey, L"Other", 7);
             SetDword(HKEY_LOCAL_MACHINE, kGeneralKey, L"NewTypeMode", 0x10);
         },
         1, 0, 1, nothing,
         {{L"USER\\System\\General\\Other", Dword(7)}, {kNewTypeMode, Dword(1)}, {kStatus, Dword(0)},
          {kChanged, Dword(1)}}},
        {"REG_BINARY of four bytes is read", binary({0x10, 0, 0, 0}), 0, 1, 0, nothing,
         {{kNewTypeMode, Dword(0x10)}, {kStatus, Dword(0)}}},
        {"REG_BINARY of one byte fills the low byte", binary({0x11}), 1, 1, 1, nothing,
         {{kNewTypeMode, Dword(0x11)}, {kStatus, Dword(0)}}},
        {"REG_BINARY of five bytes is not read", binary({0x10, 0, 0, 0, 0}), 1, 0, 1, nothing,
         {{kNewTypeMode, Dword(0x01)}, {kStatus, Dword(0)}, {kChanged, Dword(1)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteTree(HKEY_CURRENT_USER, kVersionKey);
        DeleteTree(HKEY_LOCAL_MACHINE, kVersionKey);
        c.store();
        Process tool;
        HWND dlg = StartTool(tool);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(Checked(dlg, kOriginal), c.original ? BST_CHECKED : BST_UNCHECKED);
        EXPECT_EQ(Checked(dlg, kClassic), c.original ? BST_UNCHECKED : BST_CHECKED);
        EXPECT_EQ(Checked(dlg, kClassicMenu), c.classicMenu ? BST_CHECKED : BST_UNCHECKED);
        EXPECT_EQ(Enabled(dlg, kClassicMenu), c.menuEnabled != 0);
        c.act(dlg);
        PostClick(dlg, IDOK);
        EXPECT_EQ(tool.WaitExit(), 0u);
        EXPECT_EQ(Written(), c.written);
    }
}

TEST_F(ScreenType, CancelWritesNothing) {
    SetDword(HKEY_CURRENT_USER, kGeneralKey, L"NewTypeMode", 0x11);
    Process tool;
    HWND dlg = StartTool(tool);
    ASSERT_NE(dlg, nullptr);
    Click(dlg, kClassic);
    Click(dlg, kLaunch);
    PostMessageW(dlg, WM_CLOSE, 0, 0);  // the close box
    EXPECT_EQ(tool.WaitExit(), 0u);
    EXPECT_EQ(Written(), (Values{{kNewTypeMode, Dword(0x11)}}));
}

// One instance per session: a second copy says so in a box of its own and ends with 0,
// and the first one goes on.
TEST_F(ScreenType, SecondCopyRefusesAndEnds) {
    Process first;
    HWND dlg = StartTool(first);
    ASSERT_NE(dlg, nullptr);
    Process second(ToolPath());
    ASSERT_TRUE(second.started());
    HWND box = WaitForDialog(second.id(), kCaption, true);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ItemText(box, 0xFFFF), L"画面タイプ切り替えツールがすでに実行中です。");
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
    EXPECT_TRUE(NoDialogFor(second.id(), kCaption, false, 300));
    PostClick(box, IDOK);
    EXPECT_EQ(second.WaitExit(), 0u);

    EXPECT_TRUE(IsWindow(dlg));
    PostClick(dlg, IDOK);
    EXPECT_EQ(first.WaitExit(), 0u);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kGeneralKey, L"NewTypeMode"), 1);
}

// While the host runs (any letter case in its path) OK only warns; once it has ended, OK
// goes through.
TEST_F(ScreenType, RefusesWhileTheHostRuns) {
    const std::wstring running = m_install + L"\\running";
    MakeFolders(running);
    CopyInto(HostStandInPath(), running, L"Pelm28.exe");
    Process host(running + L"\\Pelm28.exe");
    ASSERT_TRUE(host.started());
    for (int i = 0; i < 200 && GetDword(HKEY_CURRENT_USER, kStandInKey, L"ProcessId") != host.id(); ++i) Sleep(50);
    ASSERT_EQ(GetDword(HKEY_CURRENT_USER, kStandInKey, L"ProcessId"), host.id());

    Process tool;
    HWND dlg = StartTool(tool);
    ASSERT_NE(dlg, nullptr);
    PostClick(dlg, IDOK);
    HWND box = WaitForDialog(tool.id(), kCaption, true);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ItemText(box, 0xFFFF),
              L"Pelmark起動中は画面タイプ切り替えを実行できません。\n"
              L"Pelmarkが常駐している場合は常駐を解除してください。");
    EXPECT_EQ(GetWindow(box, GW_OWNER), dlg);
    PostClick(box, IDOK);
    EXPECT_EQ(tool.WaitExit(1000), static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_TRUE(IsWindow(dlg));
    EXPECT_TRUE(Written().empty());

    EndStandInHost();
    ASSERT_EQ(host.WaitExit(), 0u);
    PostClick(dlg, IDOK);
    EXPECT_EQ(tool.WaitExit(), 0u);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kGeneralKey, L"NewTypeMode"), 1);
}

// Help from F1, the link or the help command, then Cancel: the only value written is that help was shown.
TEST_F(ScreenType, HelpThenCancelWritesOnlyHelpShown) {
    struct Case {
        const char* what;
        void (*open)(HWND);
    };
    const Case cases[] = {
        {"F1", [](HWND d) { PressF1(d); }},
        {"link clicked", [](HWND d) { ClickLink(d, kLink); }},
        {"help command", [](HWND d) { PostMessageW(d, WM_COMMAND, 0xE146 /* ID_HELP */, 0); }},
        {"link entered", [](HWND d) {
             HWND link = GetDlgItem(d, kLink);
             PostMessageW(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(link), TRUE);
             PostMessageW(link, WM_KEYDOWN, VK_RETURN, 0);
         }},
    };
    PlaceHelp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteTree(HKEY_CURRENT_USER, kVersionKey);
        Process tool;
        HWND dlg = StartTool(tool);
        ASSERT_NE(dlg, nullptr);
        c.open(dlg);
        PostClick(dlg, IDCANCEL);  // posted after the help: handled after it
        EXPECT_EQ(tool.WaitExit(), 0u);
        EXPECT_EQ(Written(), (Values{{kHelpShown, Dword(1)}}));
    }
}

// The help viewer's own trace (Wine's "htmlhelp" debug channel, which the tool inherits)
// shows what it was asked: the dialog as owner, the help file of the install folder, its
// table of contents. help_trace.sh runs this case with the channel on and finds the line
// printed here in the trace; in ordinary runs it is skipped.
TEST_F(ScreenType, HelpViewerIsAskedForTheInstalledFilesContents) {
    if (!GetEnvironmentVariableW(L"PELM_HELP_TRACE", nullptr, 0)) GTEST_SKIP() << "run by help_trace.sh";
    PlaceHelp();
    Process tool;
    HWND dlg = StartTool(tool);
    ASSERT_NE(dlg, nullptr);
    PressF1(dlg);
    PostClick(dlg, IDCANCEL);
    EXPECT_EQ(tool.WaitExit(), 0u);
    printf("expected-trace: HtmlHelpW (%s, %s, command=HH_DISPLAY_TOC, data=0)\n", HandleText(dlg).c_str(),
           DebugQuoted(m_install + L"\\PELM28BC.CHM").c_str());
}

TEST_F(ScreenType, LaunchAfterSwitchStartsTheHost) {
    PlaceHost();
    Process tool;
    HWND dlg = StartTool(tool);
    ASSERT_NE(dlg, nullptr);
    Click(dlg, kLaunch);
    PostClick(dlg, IDOK);
    EXPECT_EQ(tool.WaitExit(), 0u);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, L"Software\\Norvane\\Pelm\\28.0\\BC", L"STATUS"), 1);
    for (int i = 0; i < 200 && GetDword(HKEY_CURRENT_USER, kStandInKey, L"Starts") < 1; ++i) Sleep(50);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kStandInKey, L"Starts"), 1);
    const Values started = ReadTree(HKEY_CURRENT_USER, kStandInKey);
    ASSERT_TRUE(started.count(L"CommandLine"));
    EXPECT_NE(started.at(L"CommandLine").find(m_install + L"\\PELM28.EXE"), std::wstring::npos)
        << started.at(L"CommandLine");

    // The stored choice shows at the next start; OK with the host running is refused.
    Process again;
    dlg = StartTool(again);
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(Checked(dlg, kLaunch), BST_CHECKED);
    Click(dlg, kLaunch);
    EndStandInHost();
    PostClick(dlg, IDOK);
    EXPECT_EQ(again.WaitExit(), 0u);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, L"Software\\Norvane\\Pelm\\28.0\\BC", L"STATUS"), 0);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kStandInKey, L"Starts"), 1);
}

// Where the help file or the host is missing, or the install folder cannot be read, help and
// start do nothing, silently; the choice is still written.
TEST_F(ScreenType, MissingFilesOrFolderMakeHelpAndStartDoNothing) {
    struct Case {
        const char* what;
        bool placeFiles;
        std::function<void(const std::wstring&)> folder;  // sets the install folder value
    };
    const Case cases[] = {
        {"files missing", false, [](const std::wstring&) {}},
        {"no install folder value", true,
         [](const std::wstring&) { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSetupKey, L"PELM28"); }},
        {"install folder without its terminator", true,
         [](const std::wstring& dir) {
             // The registry adds a terminator that the caller left out of the count when one
             // follows the data: here a character that is not one follows it.
             const std::wstring data = dir + L"X";
             SetRaw(HKEY_LOCAL_MACHINE, kSetupKey, L"PELM28", REG_SZ, data.c_str(),
                    static_cast<DWORD>(dir.size() * sizeof(wchar_t)));
         }},
        {"install folder of 260 characters and more", true,
         [](const std::wstring& dir) {
             std::wstring longer = dir + L"\\" + std::wstring(300, L'x');
             SetString(HKEY_LOCAL_MACHINE, kSetupKey, L"PELM28", longer);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EndStandInHost();
        DeleteTree(HKEY_CURRENT_USER, kVersionKey);
        DeleteTree(HKEY_CURRENT_USER, kStandInKey);
        DeleteFileW((m_install + L"\\PELM28BC.CHM").c_str());
        DeleteFileW((m_install + L"\\PELM28.EXE").c_str());
        SetString(HKEY_LOCAL_MACHINE, kSetupKey, L"PELM28", m_install);
        if (c.placeFiles) {
            PlaceHelp();
            PlaceHost();
        }
        c.folder(m_install);
        Process tool;
        HWND dlg = StartTool(tool);
        ASSERT_NE(dlg, nullptr);
        PressF1(dlg);
        ClickLink(dlg, kLink);
        Click(dlg, kLaunch);
        PostClick(dlg, IDOK);
        EXPECT_EQ(tool.WaitExit(), 0u);
        EXPECT_EQ(Written(), (Values{{kNewTypeMode, Dword(1)}, {kStatus, Dword(1)}, {kChanged, Dword(1)}}));
        Sleep(500);
        EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kStandInKey, L"Starts"), -1);
    }
}

// Paths are built in 260 characters: a folder that ends in a separator gets none added, so a
// help path of exactly 259 characters still fits; one character more does not.
TEST_F(ScreenType, FolderEndingInASeparatorGetsNoSecondOne) {
    const std::wstring base = m_install + L"\\";
    // folder + "PELM28BC.CHM" (12) = 259 characters with the folder's own backslash.
    const size_t folderLen = 259 - 12;
    ASSERT_LT(base.size() + 2, folderLen);
    struct Case {
        const char* what;
        size_t length;
        wchar_t separator;
        DWORD helpShown;
    };
    const Case cases[] = {
        {"backslash, path of 259", folderLen, L'\\', 1},
        {"slash, path of 259", folderLen, L'/', 1},
        {"backslash, path of 260", folderLen + 1, L'\\', 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteTree(HKEY_CURRENT_USER, kVersionKey);
        std::wstring folder = base + std::wstring(c.length - base.size() - 1, L'd');
        MakeFolders(folder);
        CopyInto(HelpStandInPath(), folder, L"PELM28BC.CHM");
        SetString(HKEY_LOCAL_MACHINE, kSetupKey, L"PELM28", folder + c.separator);
        Process tool;
        HWND dlg = StartTool(tool);
        ASSERT_NE(dlg, nullptr);
        PressF1(dlg);
        Sleep(500);
        PostClick(dlg, IDCANCEL);
        EXPECT_EQ(tool.WaitExit(), 0u);
        EXPECT_EQ(GetDword(HKEY_CURRENT_USER, kGeneralKey, L"DispBCCHM"), c.helpShown ? 1 : -1);
    }
}

}  // namespace
