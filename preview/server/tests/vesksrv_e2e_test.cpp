// vesksrv end to end: this program plays the host. It registers the document control and the
// server, seeds the user's settings file, the install's initial table and the control's
// settings, owns a window with a message loop on a thread of its own, creates
// "vesksrv.Document" out of process and calls its methods by dispatch id.
#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host_player.h"

using namespace hostplay;

namespace {

// The tests steer the document control through this key: the log path, the user name, a fixed date
// and a failure to provoke. SetUp deletes it, so a setting made in one test does not reach the
// next.
constexpr wchar_t kControlKey[] = L"Software\\PelmarkTest\\DocControl";
constexpr wchar_t kDialog2Key[] = L"Software\\Norvane\\Pelm\\28.0\\USER\\Dialog2";
// SetUp deletes this folder with its contents, so nothing worth keeping may lie in it.
constexpr wchar_t kRoot[] = L"C:\\PelmTest";
constexpr wchar_t kSamples[] = L"C:\\PelmTest\\Samples";
constexpr wchar_t kInstall[] = L"C:\\PelmTest\\Install";
// Lies under kRoot, so the log starts afresh with each test and its counts cover that test alone.
constexpr wchar_t kEventLog[] = L"C:\\PelmTest\\events.log";

std::wstring ServerPath() { return ProgramFolder() + L"\\vesksrv.exe"; }

// Reads the key's default value. The marker for a missing key makes a failed comparison show the
// cause instead of an empty string.
std::wstring ReadClassesValue(const std::wstring& key) {
    wchar_t value[1024] = L"";
    LONG size = sizeof value;
    if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), value, &size) != ERROR_SUCCESS) return L"<missing>";
    return value;
}

void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            // Following "." or ".." would recurse without end or climb out of the folder.
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(h, &fd));
        // The search handle is closed before the folder is removed, since an open one can keep the
        // folder in place.
        FindClose(h);
    }
    RemoveDirectoryW(folder.c_str());
}

// Lists the vsk*.tmp files in the temp folder. SetUp deletes leftovers, so what a test finds here
// comes from its own run.
std::vector<std::wstring> TempCopies() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((std::wstring(temp) + L"vsk*.tmp").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return found;
    do found.push_back(std::wstring(temp) + fd.cFileName);
    while (FindNextFileW(h, &fd));
    FindClose(h);
    return found;
}

// Returns the log lines that start with the prefix, in log order. A log that does not exist yet
// gives an empty list, so the polling loops can call this before the first event.
std::vector<std::string> EventLines(const char* prefix) {
    std::vector<std::string> out;
    const std::string log = ReadFileBytes(kEventLog);
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        if (line.compare(0, strlen(prefix), prefix) == 0) out.push_back(line);
        at = end + 1;
    }
    return out;
}

// Shows the value as the server packs it, sample type in the high word and set number in the low
// one: type 1 with set 3 is "0x00010003".
std::string DataText(ULONG_PTR data) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(data));
    return text;
}

// A from above 0 leaves out earlier replies, for instance the one held while the queue was being
// arranged.
std::vector<std::string> DataOf(const std::vector<Reply>& replies, size_t from = 0) {
    std::vector<std::string> out;
    for (size_t i = from; i < replies.size(); ++i) out.push_back(DataText(replies[i].data));
    return out;
}

// Counts from 1 in the order of AllAutoStyles(): 1 is the document title, 8 the body text, 13 the
// second body style. The rows below use 0 for "no style", which must not be passed here.
std::string StyleName(int n) { return Utf8(AllAutoStyles()[static_cast<size_t>(n - 1)].second); }

// Each test starts with no server running, fresh folders and settings, and ends by checking that
// the servers went away by themselves. The test thread makes the calls and waits, while the host
// window answers on its own thread.
class Preview : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The control registers itself; the server registers when started plainly (exit code 0).
        s_registered = RegisterPreviewServer(ProgramFolder());
        ASSERT_TRUE(s_registered);
    }

    void SetUp() override {
        // Leftover servers are ended first, since a running one could keep files open that are
        // deleted next.
        for (DWORD pid : ServerProcesses()) EndProcess(pid);
        RemoveTree(kRoot);
        CreateDirectoryW(kRoot, nullptr);
        CreateDirectoryW(kSamples, nullptr);
        CreateDirectoryW(kInstall, nullptr);
        for (const std::wstring& f : TempCopies()) DeleteFileW(f.c_str());
        // Removes what an earlier test set, such as FailMember or DateText, before the two common
        // values are written.
        RegDeleteTreeW(HKEY_CURRENT_USER, kControlKey);
        SetUserValue(kControlKey, L"EventLog", kEventLog);
        SetUserValue(kControlKey, L"UserName", L"Pelmark User");
        SetMachineValue(L"Software\\Norvane\\Common\\SETUP\\Folder", L"PELM28", kInstall);
        // The literal 1 selects the DWORD overload; a literal 0 would be ambiguous, as it converts
        // to a null pointer just as well.
        SetUserValue((std::wstring(kDialog2Key) + L"\\298\\1").c_str(), L"v", 1);
        SetUserValue((std::wstring(kDialog2Key) + L"\\297").c_str(), L"v", 1);

        // The set number 0 is not written anywhere; this entry just supplies the full style list
        // for the sets below.
        StyleSet full{0, AllAutoStyles()};
        std::vector<StyleSet> sets;
        // 70000 does not fit in 16 bits, which the test of the packed set number needs; the other
        // numbers here do.
        for (int set : {1, 2, 3, 4, 5, 7, 100, 70000}) sets.push_back({set, full.styles});
        // Set 8 lacks the second body style, to show what a render does with a style the set does
        // not offer.
        StyleSet noBody2{8, {}};
        for (const auto& s : full.styles)
            if (s.second != L"本文2(ｵｰﾄｽﾀｲﾙ)") noBody2.styles.push_back(s);
        sets.push_back(noBody2);
        // Set 9 names the same styles but gives two of them kind 1 instead of 2, to show that
        // these are not applied.
        StyleSet kindOne{9, full.styles};
        for (auto& s : kindOne.styles)
            if (s.second == L"本文(ｵｰﾄｽﾀｲﾙ)" || s.second == L"大見出し(ｵｰﾄｽﾀｲﾙ)") s.first = 1;
        sets.push_back(kindOne);
        const std::wstring userFolder = AppDataFolder() + L"\\Norvane\\Pelm28";
        CreateDirectoryW((AppDataFolder() + L"\\Norvane").c_str(), nullptr);
        CreateDirectoryW(userFolder.c_str(), nullptr);
        ASSERT_TRUE(WriteSettingsFile(userFolder + L"\\PELM28.ENV", L"user", sets));
        ASSERT_TRUE(WriteSettingsFile(std::wstring(kInstall) + L"\\P28_INIT.TBL", L"table", {{1, full.styles}}));
    }

    void TearDown() override {
        // The clients go first, which drops their references to the servers, and the host window
        // after them.
        m_clients.clear();
        m_host.reset();
        for (DWORD pid : ServerProcesses()) {
            // A server gets ten seconds to end by itself. One that stays fails the test and is
            // then ended, so that it does not disturb the next.
            if (!WaitProcessEnd(pid, 10000)) {
                ADD_FAILURE() << "a server process was left running: " << pid;
                EndProcess(pid);
            }
        }
    }

    // A host window and a client that named it and the sample folder.
    Client& Start(const wchar_t* folder = kSamples) {
        // Later calls in a test share the first window, so reply counts and indexes run on across
        // clients.
        if (!m_host) m_host = std::make_unique<HostWindow>();
        // Held by pointer, so a reference returned earlier stays valid when the vector grows.
        m_clients.push_back(std::make_unique<Client>());
        Client& c = *m_clients.back();
        EXPECT_TRUE(c.ok());
        if (!c.ok()) return c;
        // A null folder skips the call, while an empty string is passed on. The target is named
        // last because requests made before it are ignored.
        if (folder) EXPECT_EQ(c.SetFolderPath(folder), S_OK);
        EXPECT_EQ(c.Target(m_host->hwnd()), S_OK);
        return c;
    }

    // Valid once Start() has run or the test has made m_host itself.
    HostWindow& host() { return *m_host; }

    static bool s_registered;
    std::unique_ptr<HostWindow> m_host;
    std::vector<std::unique_ptr<Client>> m_clients;
};

bool Preview::s_registered = false;

TEST_F(Preview, PlainStartRegistersTheServerAndEnds) {
    EXPECT_TRUE(s_registered);
    EXPECT_EQ(ReadClassesValue(L"vesksrv.Document\\CLSID"), L"{4A9BBB92-DBC1-11E6-BD8E-005056C00008}");
    EXPECT_EQ(ReadClassesValue(L"vesksrv.Document"), L"vesksrv Document");
    const std::wstring server = ReadClassesValue(L"CLSID\\{4A9BBB92-DBC1-11E6-BD8E-005056C00008}\\LocalServer32");
    // "vesksrv.exe" has 11 characters. Only the end of the path is compared, ignoring case, as the
    // folder depends on where the tests run.
    ASSERT_GE(server.size(), 11u);
    EXPECT_EQ(_wcsicmp(server.substr(server.size() - 11).c_str(), L"vesksrv.exe"), 0) << server.c_str();
    EXPECT_TRUE(ServerProcesses().empty());
}

TEST_F(Preview, RangeRepliesComeInQueueOrderFromTheWorkWindow) {
    Client& c = Start();
    // Method 1 takes first set, last set and type. The range 3 to 5 is followed by the sets before
    // it, so the order is 3, 4, 5, 1, 2.
    ASSERT_EQ(c.Call(1, {3, 5, 1}), S_OK);
    ASSERT_TRUE(host().WaitReplies(5));
    const auto replies = host().Replies();
    EXPECT_EQ(DataOf(replies), (std::vector<std::string>{"0x00010003", "0x00010004", "0x00010005", "0x00010001",
                                                         "0x00010002"}));
    wchar_t title[32] = L"";
    GetWindowTextW(replies[0].from, title, 32);
    EXPECT_STREQ(title, L"PELMVESK");
    EXPECT_EQ(replies[0].bytes.compare(0, 2, "BM"), 0);
    // The third reply belongs to set 5, so the description agrees with the number in dwData.
    EXPECT_EQ(replies[2].Lines("set"), std::vector<std::string>{"5"});
    for (const Reply& r : replies) EXPECT_EQ(r.from, replies[0].from);
}

TEST_F(Preview, AHeldReplyShowsHowLaterCallsOrderTheQueue) {
    Client& c = Start();
    host().HoldNextReply();
    // While this reply is held, the calls below change only what waits behind it, which makes the
    // final order predictable.
    ASSERT_EQ(c.Call(2, {100, 0}), S_OK);
    ASSERT_TRUE(host().WaitHolding());
    // Queues 3, 4, 5, 1, 2 with type 1. Method 2 then puts 7 in front, and method 3 moves set 5 of
    // type 1 ahead of it: 5, 7, 3, 4, 1, 2. With the held reply that makes seven.
    ASSERT_EQ(c.Call(1, {3, 5, 1}), S_OK);
    ASSERT_EQ(c.Call(2, {7, 0}), S_OK);
    ASSERT_EQ(c.Call(3, {5, 1}), S_OK);
    host().Release();
    ASSERT_TRUE(host().WaitReplies(7));
    const auto replies = host().Replies();
    EXPECT_EQ(DataText(replies[0].data), "0x00000064");
    EXPECT_EQ(DataOf(replies, 1), (std::vector<std::string>{"0x00010005", "0x00000007", "0x00010003", "0x00010004",
                                                            "0x00010001", "0x00010002"}));
}

TEST_F(Preview, SetNumberInTheLowWordUnknownTypesAsZeroAndNothingBeforeATarget) {
    // Set up by hand because Start() would name the target at once.
    m_host = std::make_unique<HostWindow>();
    m_clients.push_back(std::make_unique<Client>());
    Client& c = *m_clients.back();
    ASSERT_TRUE(c.ok());
    ASSERT_EQ(c.SetFolderPath(kSamples), S_OK);
    EXPECT_EQ(c.Call(2, {1, 0}), S_OK);  // no target yet: ignored
    EXPECT_EQ(c.Call(1, {1, 3, 0}), S_OK);
    ASSERT_EQ(c.Target(host().hwnd()), S_OK);
    // 70000 is 0x11170. The low word keeps 0x1170 and type 2 goes into the high word, giving
    // 0x00021170; the description still carries the full number.
    ASSERT_EQ(c.Call(2, {70000, 2}), S_OK);
    ASSERT_TRUE(host().WaitReplies(1));
    // Type 9 comes back as type 0. Waiting for the first reply beforehand fixes the order of the
    // two.
    ASSERT_EQ(c.Call(2, {5, 9}), S_OK);
    ASSERT_TRUE(host().WaitReplies(2));
    // Time for the requests made before the target to show up, had they been queued after all.
    Sleep(500);
    const auto replies = host().Replies();
    EXPECT_EQ(DataOf(replies), (std::vector<std::string>{"0x00021170", "0x00000005"}));
    EXPECT_EQ(replies[0].Lines("set"), std::vector<std::string>{"70000"});
}

TEST_F(Preview, AMissingSampleIsWrittenFromTheResourcesAndLoaded) {
    Client& c = Start();
    ASSERT_EQ(c.Call(2, {1, 1}), S_OK);
    ASSERT_TRUE(host().WaitReplies(1));
    const std::string written = ReadFileBytes(std::wstring(kSamples) + L"\\STYLETH.KVD");
    // Loaded as data, so the server's resources can be read without running its code.
    HMODULE server = LoadLibraryExW(ServerPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(server, nullptr);
    HRSRC found = FindResourceW(server, MAKEINTRESOURCEW(135), L"DOC");
    ASSERT_NE(found, nullptr);
    // Copied into a string before FreeLibrary, which takes away the memory the resource pointer
    // refers to.
    const std::string resource(static_cast<const char*>(LockResource(LoadResource(server, found))),
                               SizeofResource(server, found));
    FreeLibrary(server);
    // Without this check a missing file and an empty resource would compare as equal, because
    // ReadFileBytes gives an empty string for both.
    EXPECT_FALSE(resource.empty());
    EXPECT_EQ(written, resource);
    EXPECT_EQ(host().Replies()[0].Lines("sample"), std::vector<std::string>{Utf8(L"縦書き見本 STYLETH")});
}

TEST_F(Preview, WithoutASampleFolderTheTextGoesIntoTheCurrentDocument) {
    Client& c = Start(L"");
    ASSERT_EQ(c.Call(2, {1, 0}), S_OK);
    ASSERT_TRUE(host().WaitReplies(1));
    const Reply r = host().Replies()[0];
    EXPECT_EQ(r.Lines("sample"), std::vector<std::string>{""});
    std::string style, text;
    ASSERT_TRUE(r.Paragraph(0, &style, &text));
    EXPECT_EQ(text, Utf8(L"文書作成を支援する作業フェーズ"));
    WIN32_FIND_DATAW fd;
    // The search has to fail: with no folder named, no sample file may appear in the usual one
    // either.
    HANDLE h = FindFirstFileW((std::wstring(kSamples) + L"\\*.KVD").c_str(), &fd);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

TEST_F(Preview, SampleParagraphsGetTheirAutoStyles) {
    Client& c = Start();
    // Each request is waited for, so reply 0 is the type 0 sample and reply 1 the type 1 sample.
    ASSERT_EQ(c.Call(2, {1, 0}), S_OK);
    ASSERT_TRUE(host().WaitReplies(1));
    ASSERT_EQ(c.Call(2, {2, 1}), S_OK);
    ASSERT_TRUE(host().WaitReplies(2));
    const Reply h = host().Replies()[0];
    struct Row {
        size_t paragraph;
        int style;  // 0: none
        std::wstring text;
    } rows[] = {
        {0, 1, L"文書作成を支援する作業フェーズ"},
        {2, 7, L"Pelmark User"},
        {3, 8, L"文書作成のプロセスに合わせて作業フェーズを切り替えることができます。"},
        {4, 2, L"作業フェーズの種類"},
        {12, 13, L"用紙のイメージを見ながら入力できるので、仕上がりを確認しやすくなります。"},
        {17, 0, L""},  // the 15th body paragraph
        {30, 5, L"2. 表示された一覧から、使いたいフェーズを選びます。"},
    };
    for (const Row& row : rows) {
        std::string style, text;
        ASSERT_TRUE(h.Paragraph(row.paragraph, &style, &text)) << row.paragraph;
        EXPECT_EQ(style, row.style ? StyleName(row.style) : "") << row.paragraph;
        EXPECT_EQ(text, Utf8(row.text)) << row.paragraph;
    }
    // Just the style of paragraph 1 is compared here; its text is a date, which the date test pins
    // with DateText.
    std::string style, text;
    ASSERT_TRUE(h.Paragraph(1, &style, &text));
    EXPECT_EQ(style, Utf8(L"日付\uFF65署名(ｵｰﾄｽﾀｲﾙ)"));
    EXPECT_EQ(h.CountCalls("cursor.75(1)"), 31u);

    const Reply v = host().Replies()[1];
    ASSERT_TRUE(v.Paragraph(0, &style, &text));
    EXPECT_EQ(text, Utf8(L"日本語文化を応援する"));
    ASSERT_TRUE(v.Paragraph(3, &style, &text));
    EXPECT_EQ(text, Utf8(L"日本語文書の作成に特化した使いやすい編集機能を紹介します。"));
    EXPECT_EQ(style, StyleName(8));
    EXPECT_EQ(v.CountCalls("cursor.75(1)"), 34u);
}

TEST_F(Preview, StylesTheSetLacksOrCannotUseLeaveParagraphsAsTheyWere) {
    Client& c = Start();
    host().HoldNextReply();  // one burst: the three renders share one document
    // With a last set of -1 the call adds the single set at the back, so the replies come as 9, 1,
    // 8; method 2 would put the later one in front.
    ASSERT_EQ(c.Call(1, {9, -1, 0}), S_OK);
    ASSERT_TRUE(host().WaitHolding());
    ASSERT_EQ(c.Call(1, {1, -1, 0}), S_OK);
    ASSERT_EQ(c.Call(1, {8, -1, 0}), S_OK);
    host().Release();
    ASSERT_TRUE(host().WaitReplies(3));
    const auto replies = host().Replies();
    ASSERT_EQ(DataOf(replies), (std::vector<std::string>{"0x00000009", "0x00000001", "0x00000008"}));
    // Set 9 runs first, on paragraphs without a style yet, so a skipped style shows as none. Set 1
    // then styles them, and in the reply for set 8 paragraph 12 still has style 13.
    struct Row {
        size_t reply, paragraph;
        int style;  // 0: none
    } rows[] = {
        {0, 3, 0},   // set 9 offers 本文 with kind 1: skipped
        {0, 4, 0},   // and 大見出し likewise
        {0, 5, 3},   // 中見出し is usable
        {1, 12, 13},
        {2, 12, 13},  // set 8 has no 本文2: set 1's style stays
        {2, 3, 8},
    };
    for (const Row& row : rows) {
        std::string style, text;
        ASSERT_TRUE(replies[row.reply].Paragraph(row.paragraph, &style, &text));
        EXPECT_EQ(style, row.style ? StyleName(row.style) : "") << row.reply << " " << row.paragraph;
    }
}

TEST_F(Preview, DateDigitsBecomeKanjiInVerticalSamplesAndTheNameHasAStandIn) {
    // The settings are written before the client exists, so they are in place when the server
    // makes its control.
    SetUserValue(kControlKey, L"DateText", L"2018/5/1");
    DeleteUserValue(kControlKey, L"UserName");
    Client& c = Start();
    ASSERT_EQ(c.Call(2, {1, 1}), S_OK);
    ASSERT_TRUE(host().WaitReplies(1));
    ASSERT_EQ(c.Call(2, {1, 0}), S_OK);
    ASSERT_TRUE(host().WaitReplies(2));
    std::string style, text;
    ASSERT_TRUE(host().Replies()[0].Paragraph(1, &style, &text));
    // The digits are replaced one by one and the slashes stay: 2018 becomes 二〇一八, not a number
    // written with units.
    EXPECT_EQ(text, Utf8(L"二〇一八/五/一"));
    ASSERT_TRUE(host().Replies()[0].Paragraph(2, &style, &text));
    EXPECT_EQ(text, "Harune Pelmark");
    ASSERT_TRUE(host().Replies()[1].Paragraph(1, &style, &text));
    EXPECT_EQ(text, "2018/5/1");
}

TEST_F(Preview, AnEmptyQueueReleasesControlsCopiesBuffersAndHostObjects) {
    Client& c = Start();
    ASSERT_EQ(c.Call(2, {1, 0}), S_OK);
    // The second request has the other sample type, which gets a control of its own; hence two
    // creations and two releases.
    ASSERT_EQ(c.Call(1, {2, -1, 1}), S_OK);
    ASSERT_TRUE(host().WaitReplies(2));
    std::vector<std::string> releases;
    // The release follows the last reply, so the log is polled for up to 100 * 100 ms, ten
    // seconds.
    for (int i = 0; i < 100; ++i) {
        releases = EventLines("release control");
        if (releases.size() >= 2) break;
        Sleep(100);
    }
    EXPECT_EQ(EventLines("create control").size(), 2u);
    ASSERT_EQ(releases.size(), 2u);
    // The shorter prefix takes in the other release lines too. The last one carries the counts
    // that must have come down to zero.
    const std::vector<std::string> all = EventLines("release ");
    ASSERT_FALSE(all.empty());
    EXPECT_NE(all.back().find("live=0 buffers=0"), std::string::npos) << all.back();
    EXPECT_TRUE(TempCopies().empty());
}

TEST_F(Preview, TheServerEndsWhenTheHostWindowGoesWhileRequestsWait) {
    Client& c = Start();
    host().HoldNextReply();
    ASSERT_EQ(c.Call(1, {1, 40, 0}), S_OK);
    ASSERT_TRUE(host().WaitHolding());
    // Taken while the reply is held: once the server's window is gone, its process id can no
    // longer be looked up.
    const DWORD pid = ProcessOf(host().Replies()[0].from);
    // The host window is destroyed right after the first reply, with the rest of the 40 sets still
    // queued. The client keeps its reference, so the server's end comes from the lost window.
    host().Release(true);
    EXPECT_TRUE(WaitProcessEnd(pid, 10000));
    EXPECT_EQ(host().Replies().size(), 1u);
}

TEST_F(Preview, TheServerEndsAfterTheTargetIsClearedOrTheLastReleaseGoes) {
    Client& c = Start();
    ASSERT_EQ(c.Call(2, {1, 0}), S_OK);
    ASSERT_TRUE(host().WaitReplies(1));
    const DWORD first = ProcessOf(host().Replies()[0].from);
    // Clears the target while the client still holds its reference, so this alone has to end the
    // server.
    ASSERT_EQ(c.Call(5, {0}), S_OK);
    // No target: the call is ignored. The server may already be on its way out after the
    // target was cleared, so the call can also find it gone; either way no reply follows.
    const HRESULT ignored = c.Call(2, {2, 0});
    EXPECT_TRUE(ignored == S_OK || ignored == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED) ||
                ignored == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) || ignored == RPC_E_DISCONNECTED)
        << std::hex << ignored;
    EXPECT_TRUE(WaitProcessEnd(first, 10000));
    EXPECT_EQ(host().Replies().size(), 1u);

    Client& d = Start();
    ASSERT_EQ(d.Call(2, {1, 0}), S_OK);
    // The host window is shared with the first client, so the second server's reply is number 2,
    // at index 1.
    ASSERT_TRUE(host().WaitReplies(2));
    const DWORD second = ProcessOf(host().Replies()[1].from);  // a new process (the id may be reused)
    // Here the target stays set and the reference goes, the other way a server comes to its end.
    d.Release();
    EXPECT_TRUE(WaitProcessEnd(second, 10000));
}

// Called by EnumWindows with a pair of process id and result. Takes the process's first top-level
// window that is not the work window and returns FALSE to stop the search there.
BOOL CALLBACK FindMainFrame(HWND hwnd, LPARAM param) {
    auto* found = reinterpret_cast<std::pair<DWORD, HWND>*>(param);
    wchar_t title[32] = L"";
    GetWindowTextW(hwnd, title, 32);
    if (ProcessOf(hwnd) == found->first && wcscmp(title, L"PELMVESK") != 0) {
        found->second = hwnd;
        return FALSE;
    }
    return TRUE;
}

TEST_F(Preview, EndingTheSessionTellsTheHostWindowFirst) {
    Client& c = Start();
    ASSERT_EQ(c.Call(2, {1, 0}), S_OK);
    ASSERT_TRUE(host().WaitReplies(1));
    std::pair<DWORD, HWND> frame{ProcessOf(host().Replies()[0].from), nullptr};
    EnumWindows(&FindMainFrame, reinterpret_cast<LPARAM>(&frame));
    ASSERT_NE(frame.second, nullptr);
    EXPECT_FALSE(IsWindowVisible(frame.second));
    EXPECT_EQ(host().endSessionMessages(), 0);
    // The answer comes back after the server has handled the message. The host's counter is read
    // without a wait, so the host must have been told before the server answered.
    EXPECT_EQ(SendMessageW(frame.second, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_EQ(host().endSessionMessages(), 1);
}

TEST_F(Preview, EachClientHasAServerProcessOfItsOwn) {
    // Both clients name the same host window; the sender's window tells their replies apart.
    Client& a = Start();
    Client& b = Start();
    ASSERT_EQ(a.Call(2, {1, 0}), S_OK);
    ASSERT_TRUE(host().WaitReplies(1));
    ASSERT_EQ(b.Call(2, {2, 0}), S_OK);
    ASSERT_TRUE(host().WaitReplies(2));
    const auto replies = host().Replies();
    EXPECT_NE(ProcessOf(replies[0].from), ProcessOf(replies[1].from));
    EXPECT_EQ(ServerProcesses().size(), 2u);
}

TEST_F(Preview, AHostErrorWhileRenderingCostsOnlyThatReply) {
    // Set before the client starts, so the first control is made with the failure in place.
    SetUserValue(kControlKey, L"FailMember", L"cursor.75");
    SetUserValue(kControlKey, L"FailRow", 87);
    Client& c = Start();
    ASSERT_EQ(c.Call(2, {1, 0}), S_OK);
    // The failing call shows in the log; the next control is made without the failure.
    for (int i = 0; i < 100 && EventLines("call cursor.75").empty(); ++i) Sleep(100);
    ASSERT_FALSE(EventLines("call cursor.75").empty());
    // Removed before the next request, whose sample type needs another control; left in, it could
    // fail that render as well.
    DeleteUserValue(kControlKey, L"FailMember");
    ASSERT_EQ(c.Call(2, {2, 1}), S_OK);
    ASSERT_TRUE(host().WaitReplies(1));
    // Leaves time for a late reply to the failed request, which would make the list longer than
    // one.
    Sleep(500);
    EXPECT_EQ(DataOf(host().Replies()), std::vector<std::string>{"0x00010002"});
    // What the failed pass held was released with the rest.
    for (int i = 0; i < 100 && EventLines("release control").size() < 2; ++i) Sleep(100);
    const std::vector<std::string> all = EventLines("release ");
    ASSERT_FALSE(all.empty());
    EXPECT_NE(all.back().find("live=0 buffers=0"), std::string::npos) << all.back();
}

TEST_F(Preview, ARangeToTheLargestSetNumberIsRefusedAndTheQueueGoesOn) {
    Client& c = Start();
    // The range is too large for the queue to hold, yet the call reports S_OK; the refusal shows
    // in the missing replies. The next request proves that the queue still works.
    EXPECT_EQ(c.Call(1, {1, 2147483647, 0}), S_OK);
    ASSERT_EQ(c.Call(2, {3, 0}), S_OK);
    ASSERT_TRUE(host().WaitReplies(1));
    Sleep(500);
    EXPECT_EQ(DataOf(host().Replies()), std::vector<std::string>{"0x00000003"});
}

TEST_F(Preview, ASamplePathTooLongFailsTheBuildAndWritesNothing) {
    // 1100 letters in one folder name go far beyond MAX_PATH.
    const std::wstring longFolder = std::wstring(kSamples) + L"\\" + std::wstring(1100, L'a');
    Client& c = Start(longFolder.c_str());
    ASSERT_EQ(c.Call(2, {1, 0}), S_OK);
    // No reply is expected, so the release of the control is the sign that the request has been
    // dealt with.
    for (int i = 0; i < 100 && EventLines("release control").empty(); ++i) Sleep(100);
    EXPECT_EQ(EventLines("release control").size(), 1u);  // the queue ran empty, no reply
    EXPECT_TRUE(host().Replies().empty());
    // The same client names a usable folder and gets a reply, so the failed build did not stop the
    // server.
    ASSERT_EQ(c.SetFolderPath(kSamples), S_OK);
    ASSERT_EQ(c.Call(2, {2, 0}), S_OK);
    ASSERT_TRUE(host().WaitReplies(1));
    EXPECT_EQ(DataText(host().Replies()[0].data), "0x00000002");
}

TEST_F(Preview, TheSampleFolderEndsAtTheFirstNulOfItsText) {
    // No folder is named by Start(), so the text below is the first the server gets.
    Client& c = Start(nullptr);
    // Taken whole, the text after the NUL would drop the sample's name from the path: the
    // sample would be written as "other.kvd".
    const std::wstring stray = std::wstring(kSamples) + L"\\other.kvd" + L'\0' + L"x";
    // The length is passed because the text holds a NUL; without it the copy would end there and
    // the test would prove nothing.
    ASSERT_EQ(c.SetFolderPath(stray.c_str(), static_cast<int>(stray.size())), S_OK);
    ASSERT_EQ(c.Call(2, {1, 0}), S_OK);
    for (int i = 0; i < 100 && EventLines("release control").empty(); ++i) Sleep(100);
    EXPECT_EQ(GetFileAttributesW((std::wstring(kSamples) + L"\\other.kvd").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(host().Replies().empty());

    // Cut at the NUL this is the sample folder itself, so the sample loads and the reply comes.
    const std::wstring folder = std::wstring(kSamples) + L'\0' + L"\\x";
    ASSERT_EQ(c.SetFolderPath(folder.c_str(), static_cast<int>(folder.size())), S_OK);
    ASSERT_EQ(c.Call(2, {2, 0}), S_OK);
    ASSERT_TRUE(host().WaitReplies(1));
    EXPECT_EQ(host().Replies()[0].Lines("sample"), std::vector<std::string>{Utf8(L"横書き見本 STYLEYV")});
}

TEST_F(Preview, AControlWhoseWindowWasDestroyedIsBuiltAgainAndReleasedWithTheCopy) {
    Client& c = Start();
    host().HoldNextReply();
    ASSERT_EQ(c.Call(1, {1, 2, 0}), S_OK);
    ASSERT_TRUE(host().WaitHolding());
    // Another program closes the hidden control window while the first reply waits.
    const HWND control = GetWindow(host().Replies()[0].from, GW_CHILD);
    ASSERT_NE(control, nullptr);
    DWORD_PTR answer = 0;
    // Sent rather than posted, so the window is gone when this returns in time and can be checked
    // at once; the limit of five seconds keeps the test from hanging.
    SendMessageTimeoutW(control, WM_CLOSE, 0, 0, SMTO_NORMAL, 5000, &answer);
    ASSERT_FALSE(IsWindow(control));
    host().Release();
    ASSERT_TRUE(host().WaitReplies(2));
    for (int i = 0; i < 100 && EventLines("release control").size() < 2; ++i) Sleep(100);
    // Both requests have type 0 and would otherwise share a control; the second creation is the
    // replacement for the destroyed one.
    EXPECT_EQ(EventLines("create control").size(), 2u);
    const std::vector<std::string> all = EventLines("release ");
    ASSERT_FALSE(all.empty());
    EXPECT_NE(all.back().find("live=0 buffers=0"), std::string::npos) << all.back();
    EXPECT_TRUE(TempCopies().empty());
}

}  // namespace
