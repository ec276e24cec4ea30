// PELM26.dll end to end: a package made with Windows Installer's own functions beside the
// library, installed products and the maker's setup keys in the machine registry, and the
// warning boxes read and dismissed while the check runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <windows.h>
#include <psapi.h>

#include "installer_fixture.h"
#include "setupcheck/upgrade_codes.h"

namespace {

using namespace fixture;
using pelm26::kUpgradeCodeA;
using pelm26::kUpgradeCodeB;
using Texts = std::vector<std::wstring>;

// Our package's product code, in the letter case the package carries; the installer
// reports installed products in upper case.
constexpr wchar_t kOwnProduct[] = L"{3f2504e0-4f89-41d3-9a0c-0305e82c3301}";
// The same code as kOwnProduct but for letter case. A product installed under it passes as our own
// only while the check compares product codes without regard to case.
constexpr wchar_t kOwnProductUpper[] = L"{3F2504E0-4F89-41D3-9A0C-0305E82C3301}";
constexpr wchar_t kOtherProduct[] = L"{7C9E6679-7425-40DE-944B-E07FC1F90AE7}";
constexpr wchar_t kThirdProduct[] = L"{9B2D1C5E-61A7-4C3B-8D4F-2A6E0B7C9D15}";
constexpr wchar_t kPackageName[] = L"Pelmark2016 体験版";
constexpr wchar_t kInstalledName[] = L"Pelmark2016 製品版";

// The expected texts are compared whole with what the boxes show, line break included, so a
// changed string resource needs the same change here.
const std::wstring kOldProduct =
    L"Pelmark7、Pelmark8 または Postrel 2.0 が見つかりました。\nこれらがある環境にインストールすることはできません。";
const std::wstring kOldEnvironment =
    L"Norvane製品の旧環境が見つかりました。\nこの環境にインストールすることはできません。";
const std::wstring kPackageUnreadable = L"MSI の情報が取得できませんでした。インストール環境を確認してください。";

// The installed name stands in the message twice and the package's name once, so this also checks
// that the two inserts are not swapped.
std::wstring RelatedInstalled(const std::wstring& installed) {
    return installed + L"がインストールされています。\n" + installed + L"を削除してから、" + kPackageName +
           L"をインストールしてください。";
}

// The order of the rows matters: tests reach them by index, 1 for ProductName, 2 for
// ProductVersion and 3 for UpgradeCode.
Properties PackageRows() {
    return {{L"ProductCode", kOwnProduct},
            {L"ProductName", kPackageName},
            {L"ProductVersion", L"26.0.1"},
            {L"UpgradeCode", kUpgradeCodeA},
            {L"Manufacturer", L"Norvane"}};
}

constexpr wchar_t kRevision[] = L"{5D6A1B2C-3E4F-4A5B-9C8D-7E6F5A4B3C2D}";  // the package code

// Level 5 lets the warnings through and level 2 holds them back; the answer must be the same under
// both.
constexpr UINT kFullUi = 5;
constexpr UINT kNoUi = 2;

class Pelm26 : public ::testing::Test {
public:
    // The library looks for its package in the folder of its own file, so each test runs a copy in
    // a folder of its own. No package is written here: a test that does not call WritePackage sees
    // the unreadable-package stop.
    void SetUp() override {
        const std::string name = Name();
        folder_ = std::make_unique<TestFolder>(std::wstring(name.begin(), name.end()));
        folder_->CopyBuilt(L"PELM26.dll", L"PELM26.dll");
    }
    static std::string Name() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string n = std::string(info->test_suite_name()) + "_" + info->name();
        // The name becomes a folder name, so anything but a letter or digit turns into an
        // underscore. The cast is needed because isalnum takes no negative values.
        for (char& c : n)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    }
    void WritePackage(const Properties& rows = PackageRows()) {
        CreatePackage(Package(), rows, kRevision);
    }
    // The file name must match kPackageFileName, the one the library appends to its own folder.
    std::wstring Package() const { return *folder_ / L"PELM26.MSI"; }
    const std::wstring& Folder() const { return folder_->path(); }

    // The old shared runtime of the given fixture, registered the way the maker's setup does.
    void InstallRuntime(const wchar_t* fixtureDll) {
        // CheckOldEnvironment needs all three parts: group 2700 selected, the Nvlib32 folder
        // value, and NVAPRUN.DLL in that folder. A repeated call puts another fixture's file under
        // the same name, which is how tests swap the runtime's version.
        std::wstring dir = folder_->Subfolder(L"Nvlib32");
        folder_->CopyBuilt(fixtureDll, L"Nvlib32\\NVAPRUN.DLL");
        setup_.SelectGroup(L"2700");
        setup_.SetFolder(L"Nvlib32", dir);
    }
    void InstallOldProduct(const wchar_t* group, const wchar_t* folderValue, const wchar_t* file) {
        std::wstring dir = folder_->Subfolder(folderValue);
        // Two bytes are enough, because for the old products the check asks just whether the file
        // exists. The version is read from the runtime alone.
        WriteFile(dir + L"\\" + file, "MZ");
        setup_.SelectGroup(group);
        setup_.SetFolder(folderValue, dir + L"\\");  // stored with its trailing backslash
    }

    // Googletest builds a new fixture for each test, so these objects live for one test. Tests
    // that loop over cases share them between the cases and have to reset what a case leaves
    // behind.
    SetupKeys setup_;
    InstalledProducts installed_;
    std::unique_ptr<TestFolder> folder_;
};

TEST(Pelm26Library, AsksForTheInvokersPrivilegesAndExportsOrdinalTenOnly) {
    // Loaded as a data file, the library gives access to its resources without running its startup
    // code.
    HMODULE lib = LoadLibraryExW(BuiltPath(L"PELM26.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(lib, nullptr);
    HRSRC res = FindResourceW(lib, MAKEINTRESOURCEW(2), MAKEINTRESOURCEW(24));  // the library's manifest
    ASSERT_NE(res, nullptr);
    // The text is copied with its explicit size, since a resource need not end in a terminator,
    // and before FreeLibrary, since the pointer leads into the mapped file.
    std::string manifest(static_cast<const char*>(LockResource(LoadResource(lib, res))), SizeofResource(lib, res));
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
    FreeLibrary(lib);

    // Exports cannot be looked up in a library loaded as data, so it is loaded a second time as
    // code.
    lib = LoadLibraryW(BuiltPath(L"PELM26.dll").c_str());
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(GetProcAddress(lib, MAKEINTRESOURCEA(10)), nullptr);
    // The list holds the plain name and the decorated forms of a stdcall function with two
    // four-byte arguments (2 * 4 = 8). Finding any of them would mean that the export also carries
    // a name.
    for (const char* name : {"CheckInstallConditions", "CheckInstallConditions@8", "_CheckInstallConditions@8", "DllMain",
                             "WinMain"})
        EXPECT_EQ(GetProcAddress(lib, name), nullptr) << name;
    FreeLibrary(lib);
}

TEST_F(Pelm26, NothingInTheWayContinuesSilently) {
    WritePackage();
    Outcome o = CallCheck(Folder(), kFullUi);
    // The numbers 6 (continue) and 7 (stop) are written out instead of taken from the library's
    // constants, because the calling setup program relies on these values.
    EXPECT_EQ(o.answer, 6);
    EXPECT_TRUE(o.boxes.empty());
}

// The cases fail at successive steps of ReadPackageProperties: opening the database, querying the
// Property table, fetching a row, copying a value into its buffer, and reading the revision
// number. Whichever step fails, the user gets the same message and answer.
TEST_F(Pelm26, UnreadablePackageStops) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas capture nothing and get the fixture as their
        // argument.
        void (*make)(Pelm26&);
    };
    const Case cases[] = {
        {"missing", [](Pelm26&) {}},
        {"not a database", [](Pelm26& t) { WriteFile(t.Package(), "this is not an installer database\r\n"); }},
        {"no Property table", [](Pelm26& t) { CreateEmptyPackage(t.Package()); }},
        {"no UpgradeCode row",
         [](Pelm26& t) {
             Properties rows = PackageRows();
             // Removes UpgradeCode, the last property queried. The three before it read well, and
             // the fetch for this one finds no row.
             rows.erase(rows.begin() + 3);
             t.WritePackage(rows);
         }},
        {"ProductVersion of 32 characters",
         [](Pelm26& t) {
             Properties rows = PackageRows();
             // The version's buffer holds 32 characters with the terminator, so 31 is the longest
             // that fits and this one is a character too long.
             rows[2].second = L"26.0.1.0000000000000000000000000";
             t.WritePackage(rows);
         }},
        {"ProductName of 256 characters",
         [](Pelm26& t) {
             Properties rows = PackageRows();
             // The name's buffer holds 256 with the terminator; 256 characters leave no room for
             // it, and the read fails rather than cutting the name.
             rows[1].second.assign(256, L'名');
             t.WritePackage(rows);
         }},
        {"revision number of 40 characters",
         [](Pelm26& t) { CreatePackage(t.Package(), PackageRows(), std::wstring(40, L'R')); }},
    };
    for (const Case& c : cases) {
        // Removes the package of the case before, so that the outcome belongs to this case. For
        // the first case there is nothing to delete, and the result is ignored.
        DeleteFileW(Package().c_str());
        c.make(*this);
        Outcome full = CallCheck(Folder(), kFullUi);
        EXPECT_EQ(full.answer, 7) << c.what;
        EXPECT_EQ(full.texts(), Texts{kPackageUnreadable}) << c.what;
        // The second call on the same package shows that a silent setup is still stopped, just
        // without a box.
        Outcome silent = CallCheck(Folder(), kNoUi);
        EXPECT_EQ(silent.answer, 7) << c.what;
        EXPECT_TRUE(silent.boxes.empty()) << c.what;
    }
}

TEST_F(Pelm26, ValuesThatJustFitAreRead) {
    Properties rows = PackageRows();
    // The longest values that fit: 255 + 1 = 256 for the name, 31 + 1 = 32 for the version and 39
    // + 1 = 40 for the revision number. Together with the cases one character longer in
    // UnreadablePackageStops they pin both sides of each capacity.
    rows[1].second.assign(255, L'名');
    rows[2].second = L"26.0.1.000000000000000000000000";  // 31 characters
    CreatePackage(Package(), rows, std::wstring(39, L'R'));
    Outcome o = CallCheck(Folder(), kFullUi);
    EXPECT_EQ(o.answer, 6);
    EXPECT_TRUE(o.boxes.empty());
}

TEST_F(Pelm26, WarningIsOwnedByTheParentWithTheWarningIconAndOk) {
    HWND parent = nullptr;
    // No package is written, so the unreadable-package warning supplies the one box to inspect.
    // CallCheck hands back the window it passed as parent.
    Outcome o = CallCheck(Folder(), kFullUi, true, &parent);
    ASSERT_EQ(o.boxes.size(), 1u);
    EXPECT_EQ(o.boxes[0].owner, parent);
    // Without this, the owner comparison above would also hold for two null handles.
    EXPECT_NE(parent, nullptr);
    EXPECT_TRUE(o.boxes[0].warningIcon);
    EXPECT_TRUE(o.boxes[0].onlyOk);
    // With no parent the box must still appear, as a window without an owner.
    Outcome unowned = CallCheck(Folder(), kFullUi, false);
    ASSERT_EQ(unowned.boxes.size(), 1u);
    EXPECT_EQ(unowned.boxes[0].owner, nullptr);
    EXPECT_EQ(unowned.answer, 7);
}

TEST_F(Pelm26, UiLevelGatesTheBoxesOnly) {
    struct Case {
        UINT level;
        bool shown;
    };
    // The table separates level from flags. 0x42 and 0x82 both reduce to level 2 and stay hidden;
    // 0x43 is level 3 with progress-only and is hidden too; 0x23 is level 3 with another flag and
    // is shown; 0x44 and 0x45 carry progress-only at levels where it does not count.
    const Case cases[] = {
        {0, true},     {1, true},    {2, false},   {3, true},    {4, true},   {5, true},
        {0x42, false}, {0x82, false}, {0x43, false}, {0x23, true}, {0x44, true}, {0x45, true},
    };
    for (const Case& c : cases) {
        Outcome o = CallCheck(Folder(), c.level);  // no package: always refused
        EXPECT_EQ(o.answer, 7) << "level " << c.level;
        EXPECT_EQ(o.boxes.size(), c.shown ? 1u : 0u) << "level " << c.level;
    }
}

TEST_F(Pelm26, RelatedProductsByUpgradeCodeAndVersionWindow) {
    struct Case {
        const wchar_t* upgradeCode;
        const wchar_t* product;
        const wchar_t* version;
        int answer;
    };
    // Versions are compared packed as 8, 8 and 16 bits. 26.255.65535 packs to 0x1AFFFFFF, the last
    // value below 27.0.0 at 0x1B000000, so it is the highest version still inside the first
    // window; 25.9.9 packs to 0x19090009 and lies below its start at 0x1A000000.
    const Case cases[] = {
        {kUpgradeCodeA, kOwnProductUpper, L"26.5.100", 6},  // our own product: no conflict
        {kUpgradeCodeA, kOtherProduct, L"26.5.100", 7},
        {kUpgradeCodeA, kOtherProduct, L"26.0.0", 7},       // the minimum is inclusive
        {kUpgradeCodeA, kOtherProduct, L"26.255.65535", 7},
        {kUpgradeCodeA, kOtherProduct, L"27.0.0", 6},       // the maximum is exclusive
        {kUpgradeCodeA, kOtherProduct, L"28.1.0", 6},
        {kUpgradeCodeA, kOtherProduct, L"25.9.9", 6},
        {kUpgradeCodeA, kOtherProduct, L"0.5.0", 7},        // the second window of A
        {kUpgradeCodeA, kOtherProduct, L"1.0.0", 6},
        {kUpgradeCodeB, kOtherProduct, L"0.9.9", 7},
        {kUpgradeCodeB, kOtherProduct, L"26.5.100", 6},     // B has only the low window
    };
    WritePackage();
    for (const Case& c : cases) {
        Outcome o;
        {
            // This object lives for one case, so that a product added for an earlier row does not
            // decide a later one. The outcome is declared outside the block to outlast it.
            InstalledProducts installed;
            installed.Add(c.upgradeCode, c.product, c.version, kInstalledName);
            o = CallCheck(Folder(), kFullUi);
        }
        // Narrowing character by character is enough here, because the version texts hold nothing
        // but digits and dots.
        std::string what = "version " + std::string(c.version, c.version + wcslen(c.version));
        EXPECT_EQ(o.answer, c.answer) << what;
        EXPECT_EQ(o.texts(), c.answer == 7 ? Texts{RelatedInstalled(kInstalledName)} : Texts{}) << what;
    }
}

TEST_F(Pelm26, RelatedProductWhoseNameDoesNotReadYieldsToTheNextRow) {
    WritePackage();
    // A name longer than the 256 characters kept for it does not read.
    installed_.Add(kUpgradeCodeA, kOtherProduct, L"26.5.100", std::wstring(300, L'名'));
    // FindRelatedProduct reports nothing when the name of the product inside the window cannot be
    // read, so the first row counts as no conflict. The second row's window leaves out 26.5.100,
    // and the third row has no product yet.
    Outcome o = CallCheck(Folder(), kFullUi);
    EXPECT_EQ(o.answer, 6);
    EXPECT_TRUE(o.boxes.empty());
    // The first product stays installed. The check must go on past it to the third row, where
    // 0.1.0 lies in the window from 0.0.0 up to 1.0.0.
    installed_.Add(kUpgradeCodeB, kThirdProduct, L"0.1.0", L"Postrel 1.0");
    o = CallCheck(Folder(), kFullUi);
    EXPECT_EQ(o.answer, 7);
    EXPECT_EQ(o.texts(), Texts{RelatedInstalled(L"Postrel 1.0")});
}

TEST_F(Pelm26, InstalledNameIsInsertedAsItStands) {
    // The name comes from the registry: markers of the message formatter in it stay text.
    const std::wstring name = L"Pelmark %1 %2 %n %% 100%";
    WritePackage();
    installed_.Add(kUpgradeCodeA, kOtherProduct, L"26.5.100", name);
    Outcome o = CallCheck(Folder(), kFullUi);
    EXPECT_EQ(o.answer, 7);
    // FormatMessageW copies inserts without expanding markers inside them. Were the name part of
    // the pattern, or the finished text formatted again, %1 and %% would change and this
    // comparison would fail.
    EXPECT_EQ(o.texts(), Texts{RelatedInstalled(name)});
}

TEST_F(Pelm26, OwnProductFirstThenAnotherInTheLowWindow) {
    WritePackage();
    // Our own product matches the first row and is skipped there. That skip must move on to the
    // next row and not end the search, or the product under the other upgrade code would go
    // unnoticed.
    installed_.Add(kUpgradeCodeA, kOwnProductUpper, L"26.0.1", kPackageName);
    installed_.Add(kUpgradeCodeB, kOtherProduct, L"0.2.0", kInstalledName);
    Outcome o = CallCheck(Folder(), kFullUi);
    EXPECT_EQ(o.answer, 7);
    EXPECT_EQ(o.texts(), Texts{RelatedInstalled(kInstalledName)});
}

TEST_F(Pelm26, OldRuntime) {
    struct Case {
        const char* what;
        void (*arrange)(Pelm26&);
        int answer;
        // Null stands for no box at all.
        const std::wstring* message;
    };
    const Case cases[] = {
        {"version 2.9", [](Pelm26& t) { t.InstallRuntime(L"nvaprun_2_9.dll"); }, 7, &kOldEnvironment},
        {"version 2.9, Pelmark7's group without its file",
         [](Pelm26& t) {
             // The group is selected and its folder exists, but no PELM.EXE lies there. The
             // product does not count as installed, and the general message is shown.
             t.InstallRuntime(L"nvaprun_2_9.dll");
             t.setup_.SelectGroup(L"3000");
             t.setup_.SetFolder(L"Pelmwin7", t.Folder());
         },
         7, &kOldEnvironment},
        {"version 2.9, Pelmark7's file without its group",
         [](Pelm26& t) {
             t.InstallRuntime(L"nvaprun_2_9.dll");
             t.InstallOldProduct(L"3000", L"Pelmwin7", L"PELM.EXE");
             // The selection is overwritten with 0 after the product was set up.
             // IsComponentInstalled needs both the group and the file, so the file alone does not
             // change the message.
             t.setup_.SelectGroup(L"3000", 0);
         },
         7, &kOldEnvironment},
        {"version 3.0", [](Pelm26& t) { t.InstallRuntime(L"nvaprun_3_0.dll"); }, 6, nullptr},
        {"group not selected",
         [](Pelm26& t) {
             t.InstallRuntime(L"nvaprun_2_9.dll");
             t.setup_.SelectGroup(L"2700", 0);
         },
         6, nullptr},
        {"group selection of the wrong type",
         [](Pelm26& t) {
             t.InstallRuntime(L"nvaprun_2_9.dll");
             // A selection counts only as a REG_DWORD. Stored as text it reads as not selected,
             // and the old runtime is not looked for at all.
             t.setup_.SelectGroupAsText(L"2700");
         },
         6, nullptr},
        {"no folder value",
         [](Pelm26& t) {
             t.InstallRuntime(L"nvaprun_2_9.dll");
             // With the group still selected but no folder recorded, FindSetupFile has nowhere to
             // look and the runtime counts as absent.
             RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\Common\\SETUP\\Folder", L"Nvlib32");
         },
         6, nullptr},
        {"file gone",
         [](Pelm26& t) {
             t.InstallRuntime(L"nvaprun_2_9.dll");
             DeleteFileW((*t.folder_ / L"Nvlib32\\NVAPRUN.DLL").c_str());
         },
         6, nullptr},
        {"no version resource",
         [](Pelm26& t) {
             t.InstallRuntime(L"nvaprun_2_9.dll");
             // The file exists but yields no version. CheckOldEnvironment then raises no
             // objection, since it refuses only a runtime whose version it could read as below 3.
             WriteFile(*t.folder_ / L"Nvlib32\\NVAPRUN.DLL", "not a library");
         },
         6, nullptr},
        {"fixed file information with a wrong signature",
         [](Pelm26& t) { t.InstallRuntime(L"nvaprun_badsig.dll"); }, 6, nullptr},
        {"fixed file information cut short", [](Pelm26& t) { t.InstallRuntime(L"nvaprun_short.dll"); }, 6, nullptr},
    };
    WritePackage();
    for (const Case& c : cases) {
        {
            // Made and destroyed at once, before the case arranges its own keys. The cases share
            // the fixture's setup_, and a group selected by one of them could otherwise change the
            // message of the next.
            SetupKeys clean;
        }
        std::error_code ec;
        // Files are removed as well as keys, so that an old product's PELM.EXE does not linger.
        // The error code keeps remove_all from throwing.
        for (const wchar_t* sub : {L"Nvlib32", L"Pelmwin7", L"Pelmwin8", L"Internet"})
            std::filesystem::remove_all(*folder_ / sub, ec);
        c.arrange(*this);
        Outcome o = CallCheck(Folder(), kFullUi);
        EXPECT_EQ(o.answer, c.answer) << c.what;
        EXPECT_EQ(o.texts(), c.message ? Texts{*c.message} : Texts{}) << c.what;
    }
}

// A library's resource table says where its version lies and how long it is. One that places
// the version or an entry on the way to it outside the file, or an old-format table that ends
// before its own entries, is no version, and the setup does not fall over reading it (the
// check runs in the setup's stand-in, whose crash would end it without an answer).
TEST_F(Pelm26, DamagedResourceTablesAreNoVersion) {
    struct Case {
        const char* what;
        void (*damage)(const std::wstring& runtime);
    };
    // The first case passes the walk of the directory but claims 0x00800000 bytes, 8 MB, more than
    // the mapped file holds. In the third, the walk starts at byte 2 and would step on by 8 +
    // 65535 * 12 bytes to 786430, far beyond the 10 bytes of the table.
    const Case cases[] = {
        {"version resource said to run far past the end of the file",
         [](const std::wstring& runtime) { DamageVersionResource(runtime, VersionField::size, 0x00800000); }},
        {"version's data entry placed far outside the file",
         [](const std::wstring& runtime) { DamageVersionResource(runtime, VersionField::dataEntry, 0x7FFFFFF0); }},
        {"old-format table of 10 bytes whose first type counts 65535 resources",
         [](const std::wstring& runtime) { WriteOldFormatLibrary(runtime, 4, 5, 0x8003, 0xFFFF, 10); }},
    };
    WritePackage();
    for (const Case& c : cases) {
        // Each round starts from a good copy of version 2.9. Read successfully, it would give the
        // answer 7, so a 6 shows that the damaged file was taken as having no version.
        InstallRuntime(L"nvaprun_2_9.dll");
        c.damage(*folder_ / L"Nvlib32\\NVAPRUN.DLL");
        std::wstring printed;
        Outcome o = RunTrialSetup(Folder(), kFullUi, &printed);
        EXPECT_EQ(printed, L"answer 6 (continue)\r\n") << c.what;
        EXPECT_TRUE(o.boxes.empty()) << c.what;
    }
}

// A library of the old format is read for its version too; one whose resource table scales
// the version's length to hundreds of megabytes in a file of 512 bytes is no version, and no
// such block is allocated for it.
TEST_F(Pelm26, OldFormatRuntime) {
    WritePackage();
    // Used for its keys and folder; the file itself is replaced below. Had the 3.0 library been
    // read, the answer would be 6, so the 7 shows that the old-format file was.
    InstallRuntime(L"nvaprun_3_0.dll");
    const std::wstring runtime = *folder_ / L"Nvlib32\\NVAPRUN.DLL";
    // The length is scaled by the shift: 5 << 4 = 80.
    WriteOldFormatLibrary(runtime, 4, 5);  // 80 bytes
    Outcome o = CallCheck(Folder(), kFullUi);
    EXPECT_EQ(o.answer, 7);
    EXPECT_EQ(o.texts(), Texts{kOldEnvironment});

    // 0x4B00 << 12 is 78643200 bytes. VersionInfoSizeFitsFile allows at most 4 * 512 + 4 = 2052
    // bytes for a file of this size, so the answer is refused before the block is allocated.
    WriteOldFormatLibrary(runtime, 12, 0x4B00);  // 75 MB, which the system would have read into 300 MB
    PROCESS_MEMORY_COUNTERS before{sizeof before}, after{sizeof after};
    GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
    o = CallCheck(Folder(), kFullUi);
    GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
    EXPECT_EQ(o.answer, 6);
    EXPECT_TRUE(o.boxes.empty());
    // The peak does not fall during a process's life, so the difference cannot wrap below zero.
    // ReadFileVersion zeroes the block it allocates, which touches its pages; a block of 300 MB
    // would therefore show here, well over the limit of 64 MB.
    EXPECT_LT(after.PeakWorkingSetSize - before.PeakWorkingSetSize, size_t{64} << 20);
}

TEST_F(Pelm26, OldRuntimeWithAnOldProduct) {
    struct Case {
        const wchar_t* group;
        const wchar_t* folderValue;
        const wchar_t* file;
    };
    // One product is set up at a time, to show that any single entry of the library's table is
    // enough to choose the message naming the old products.
    const Case cases[] = {
        {L"3000", L"Pelmwin7", L"PELM.EXE"},
        {L"5500", L"Pelmwin8", L"PELM.EXE"},
        {L"5820", L"Internet", L"POSTREL.EXE"},
    };
    WritePackage();
    for (const Case& c : cases) {
        {
            // Just the keys are reset here. The folders of earlier rows may stay on disk, because
            // a product counts only when the registry names its group and folder.
            SetupKeys clean;
        }
        InstallRuntime(L"nvaprun_2_9.dll");
        InstallOldProduct(c.group, c.folderValue, c.file);
        Outcome o = CallCheck(Folder(), kFullUi);
        EXPECT_EQ(o.answer, 7);
        EXPECT_EQ(o.texts(), Texts{kOldProduct});
        // The same product beside a current runtime is no obstacle.
        InstallRuntime(L"nvaprun_3_0.dll");
        // The old product is still in place, but a runtime of major version 3 ends
        // CheckOldEnvironment before the products are looked at.
        o = CallCheck(Folder(), kFullUi);
        EXPECT_EQ(o.answer, 6);
        EXPECT_TRUE(o.boxes.empty());
    }
}

TEST_F(Pelm26, OldRuntimeIsReportedAfterAnUnreadablePackage) {
    InstallRuntime(L"nvaprun_2_9.dll");
    Outcome o = CallCheck(Folder(), kFullUi);
    EXPECT_EQ(o.answer, 7);
    // Both boxes appear, in this order, though the answer is a single 7. The parentheses keep the
    // macro from splitting its argument at the comma inside the braces.
    EXPECT_EQ(o.texts(), (Texts{kPackageUnreadable, kOldEnvironment}));
}

TEST_F(Pelm26, OldRuntimeStopsBeforeTheRelatedProductCheck) {
    WritePackage();
    InstallRuntime(L"nvaprun_2_9.dll");
    // On its own this product would stop the setup with its own message. Seeing just the runtime's
    // box shows that the search for related products was not reached.
    installed_.Add(kUpgradeCodeA, kOtherProduct, L"26.5.100", kInstalledName);
    Outcome o = CallCheck(Folder(), kFullUi);
    EXPECT_EQ(o.answer, 7);
    EXPECT_EQ(o.texts(), Texts{kOldEnvironment});
}

TEST_F(Pelm26, NothingSurvivesTheCall) {
    WritePackage();
    installed_.Add(kUpgradeCodeA, kOtherProduct, L"26.5.100", kInstalledName);
    // The second round must match the first although the library was loaded and used before; the
    // null module handle shows that it was unloaded after each call.
    for (int round = 0; round < 2; ++round) {
        Outcome o = CallCheck(Folder(), kFullUi);
        EXPECT_EQ(o.answer, 7) << round;
        EXPECT_EQ(o.texts(), Texts{RelatedInstalled(kInstalledName)}) << round;
        EXPECT_EQ(GetModuleHandleW(L"PELM26.dll"), nullptr);
    }
    // The package is closed again: it can go, and the next call finds it gone.
    EXPECT_TRUE(DeleteFileW(Package().c_str())) << GetLastError();
    Outcome o = CallCheck(Folder(), kFullUi);
    EXPECT_EQ(o.answer, 7);
    EXPECT_EQ(o.texts(), Texts{kPackageUnreadable});
}

TEST_F(Pelm26, LibraryInAFolderTooLongForItsPathStopsWithTheUnreadableMessage) {
    // A module path beyond the 520 characters kept for it is neither overrun nor cut short
    // into some other folder: the package counts as unreadable. Every folder above the
    // library holds a good package, so that a path cut short would find one and continue.
    WritePackage();
    // The prefix lifts the usual path limit of 260 characters, without which folders this deep
    // could not be created or copied to.
    std::wstring deep = L"\\\\?\\" + Folder();
    std::error_code ec;
    // Each turn adds 61 characters. The loop ends with a folder of at least 560, safely past the
    // library's buffer of 520.
    while (deep.size() < 560) {
        deep += L"\\" + std::wstring(60, L'd');
        std::filesystem::create_directories(deep, ec);
        ASSERT_FALSE(ec) << ec.message();
        // The deepest folder gets no package, while those above it do. A module path cut at the
        // buffer's end would have its last backslash at one of the upper folders, find a package
        // there and answer 6.
        if (deep.size() < 560) ASSERT_TRUE(CopyFileW(Package().c_str(), (deep + L"\\PELM26.MSI").c_str(), FALSE));
    }
    ASSERT_TRUE(CopyFileW(BuiltPath(L"PELM26.dll").c_str(), (deep + L"\\PELM26.dll").c_str(), FALSE));
    Outcome o = CallCheck(deep, kFullUi);
    EXPECT_EQ(o.answer, 7);
    EXPECT_EQ(o.texts(), Texts{kPackageUnreadable});
}

TEST_F(Pelm26, TrialSetupStandInAsksTheLibraryInItsFolder) {
    std::wstring printed;
    // Here the check runs in a separate program that prints the answer it got, so this covers
    // loading the library and calling it from outside the test process.
    Outcome o = RunTrialSetup(Folder(), kFullUi, &printed);
    EXPECT_EQ(o.answer, 7) << printed;
    EXPECT_EQ(o.texts(), Texts{kPackageUnreadable});

    WritePackage();
    o = RunTrialSetup(Folder(), kFullUi, &printed);
    EXPECT_EQ(printed, L"answer 6 (continue)\r\n");
    EXPECT_TRUE(o.boxes.empty());

    installed_.Add(kUpgradeCodeA, kOtherProduct, L"26.5.100", kInstalledName);
    o = RunTrialSetup(Folder(), kFullUi, &printed);
    EXPECT_EQ(printed, L"answer 7 (stop)\r\n");
    EXPECT_EQ(o.texts(), Texts{RelatedInstalled(kInstalledName)});
    // The related product is still installed: the silent run must stop as well, with no box to
    // explain it.
    o = RunTrialSetup(Folder(), kNoUi, &printed);
    EXPECT_EQ(o.answer, 7);
    EXPECT_TRUE(o.boxes.empty());
}

}  // namespace
