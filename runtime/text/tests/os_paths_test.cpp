// Path utilities: tables of cases, narrow ones with code page 932 names whose trail bytes look
// like backslashes (表 95 5C, ソ 83 5C).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "cp932_samples.h"
#include "text/os_paths.h"

namespace {

// Mode 1 tells rooted paths from the rest: a leading backslash or a drive with a backslash gives
// 2, while "C:x", "x\y" and an empty path give 1. Mode 2 gives 1 for rooted and relative paths
// alike, and modes 0 and 3 give 0 even for "C:\x".
TEST(Paths, Kind) {
    struct Case {
        const wchar_t* path;
        int mode, kind;
    };
    const Case cases[] = {
        {L"\\\\server\\share", 1, 2}, {L"C:\\x", 1, 2}, {L"\\x", 1, 2},       {L"C:x", 1, 1},
        {L"x\\y", 1, 1},              {L"", 1, 1},      {L"\\\\srv\\s", 2, 1}, {L"C:\\x", 2, 1},
        {L"x", 2, 1},                 {L"C:\\x", 3, 0}, {L"C:\\x", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PathKind(c.path, c.mode), c.kind) << c.path << " " << c.mode;
    EXPECT_EQ(PathKind(HYO "\\x", 1), 1);  // 表 is no drive and no separator
    EXPECT_EQ(PathKind("C:\\" HYO, 1), 2);
}

TEST(Paths, JoinAndBuild) {
    // The result is a heap block that the caller owns and releases with free, so each one is freed
    // before j takes the next.
    char* j = JoinPath("C:\\" HYO, "x");
    EXPECT_STREQ(j, "C:\\" HYO "\\x");  // the 5C of 表 does not end the folder
    free(j);
    j = JoinPath("C:\\a\\", "x");
    EXPECT_STREQ(j, "C:\\a\\x");
    free(j);
    wchar_t* w = JoinPath(L"a", L"b");
    EXPECT_STREQ(w, L"a\\b");
    free(w);

    // A backslash goes between middle and last when neither has one, but none goes between base
    // and middle: "C:\a" and "b" run together as "C:\ab". Doubled backslashes at a joint become
    // one. With keep false a non-empty result is closed by a backslash, with keep true it stays as
    // it is. Null parts count as empty.
    struct Case {
        const wchar_t *base, *middle, *last;
        bool keep;
        const wchar_t* out;
    };
    const Case cases[] = {
        {L"C:\\a\\", L"\\b", L"c", true, L"C:\\a\\b\\c"},   {L"C:\\a", L"b", L"\\c", true, L"C:\\ab\\c"},
        {L"C:\\a\\", L"b\\", L"\\c", false, L"C:\\a\\b\\c\\"}, {nullptr, L"b", L"c\\", false, L"b\\c\\"},
        {L"", L"", L"", false, L""},                         {L"x", nullptr, nullptr, false, L"x\\"},
    };
    for (const Case& c : cases) {
        wchar_t out[MAX_PATH];
        EXPECT_EQ(BuildPath(out, MAX_PATH, c.base, c.middle, c.last, c.keep), static_cast<int>(wcslen(c.out)));
        EXPECT_STREQ(out, c.out);
    }
    char out[MAX_PATH];
    // Three bytes for "C:\", two for 表, a backslash, two for ソ and the closing backslash make 9;
    // neither 5C trail byte passes for a separator.
    EXPECT_EQ(BuildPath(out, MAX_PATH, "C:\\" HYO, "", SO, false), 9);
    EXPECT_STREQ(out, "C:\\" HYO "\\" SO "\\");
    // A result that does not fit is a failure with an empty buffer, never a cut path.
    const std::string longName(250, 'n');
    strcpy(out, "old");
    // 9 + 1 + 250 + 1 makes 261 characters before the NUL, too many for 260.
    EXPECT_EQ(BuildPath(out, MAX_PATH, "C:\\folder", "", longName.c_str(), false), -1);
    EXPECT_STREQ(out, "");
    // "C:\a\b\" is 7 characters, so with its NUL it fills the 8 exactly.
    EXPECT_EQ(BuildPath(out, 8, "C:\\a", "", "b", false), 7);
}

// The root is a drive, a server with its share, or either behind a prefix such as "\\?\"; the
// folder keeps its backslashes at both ends. allFolder matters for a path that ends in a
// backslash: true leaves the name empty, false makes the last folder the name and drops that
// backslash.
TEST(Paths, Split) {
    struct Case {
        const wchar_t* path;
        bool allFolder;
        const wchar_t *root, *folder, *name;
    };
    const Case cases[] = {
        {L"C:\\a\\b\\c.txt", false, L"C:", L"\\a\\b\\", L"c.txt"},
        {L"\\\\srv\\share\\d\\e", false, L"\\\\srv\\share", L"\\d\\", L"e"},
        {L"\\\\?\\C:\\d\\e", false, L"\\\\?\\C:", L"\\d\\", L"e"},
        {L"C:\\a\\b\\", true, L"C:", L"\\a\\b\\", L""},
        {L"C:\\a\\b\\", false, L"C:", L"\\a\\", L"b"},
        {L"name", false, L"", L"", L"name"},
        {L"\\\\srv", false, L"\\\\srv", L"", L""},
    };
    for (const Case& c : cases) {
        wchar_t root[MAX_PATH], folder[MAX_PATH], name[MAX_PATH];
        EXPECT_TRUE(SplitPath(c.path, root, folder, name, c.allFolder));
        EXPECT_STREQ(root, c.root) << c.path;
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
    }
    char root[MAX_PATH], folder[MAX_PATH], name[MAX_PATH];
    EXPECT_TRUE(SplitPath("C:\\" HYO "\\" SO ".txt", root, folder, name, false));
    EXPECT_STREQ(root, "C:");
    EXPECT_STREQ(folder, "\\" HYO "\\");
    EXPECT_STREQ(name, SO ".txt");
    // Null skips a part the caller does not want. Although allFolder is true, ソ comes out as the
    // name, because its 5C does not close a folder.
    EXPECT_TRUE(SplitPath("C:\\" SO, nullptr, nullptr, name, true));
    EXPECT_STREQ(name, SO);
}

// The first path is taken as a folder with or without a closing backslash. From "\a\b\c" to
// "\a\d\e.txt" only "\a" is shared, so b and c each cost one "..\" before "d\e.txt". Names match
// without regard to case, and drives, servers and paths without a leading backslash are refused.
TEST(Paths, Relative) {
    struct Case {
        const wchar_t *from, *to, *out;  // out null: refused
    };
    const Case cases[] = {
        {L"\\a\\b\\c", L"\\a\\d\\e.txt", L"..\\..\\d\\e.txt"}, {L"\\a\\b\\c\\", L"\\a\\d\\e.txt", L"..\\..\\d\\e.txt"},
        {L"\\A\\B", L"\\a\\b\\x", L"x"},                      {L"\\a", L"\\b", L"..\\b"},
        {L"C:\\a", L"\\a\\b", nullptr},                       {L"\\\\s\\h", L"\\a", nullptr},
        {L"a\\b", L"\\a", nullptr},
    };
    for (const Case& c : cases) {
        wchar_t out[MAX_PATH];
        const int n = RelativePath(c.from, c.to, out);
        if (c.out == nullptr) {
            EXPECT_EQ(n, -1) << c.from;
        } else {
            EXPECT_STREQ(out, c.out);
            EXPECT_EQ(n, static_cast<int>(wcslen(c.out)));
        }
    }
    char out[4];
    // size goes in as the room in out and comes back as the room needed: "..\..\d\e.txt" has 13
    // characters, plus one.
    int size = sizeof out;
    EXPECT_EQ(RelativePath("\\a\\b\\c", "\\a\\d\\e.txt", out, &size), -1);
    EXPECT_EQ(size, 14);  // the size needed with the NUL
    char big[MAX_PATH];
    EXPECT_EQ(RelativePath("\\" HYO "\\b", "\\" HYO "\\" SO, big), 5);
    EXPECT_STREQ(big, "..\\" SO);
}

// An absolute path replaces the base, "c:rel" on the same drive is taken relative to the base, and
// ".." is resolved in the result.
TEST(Paths, CombineExtensionSame) {
    struct Case {
        const wchar_t *base, *path, *out;
    };
    const Case cases[] = {
        {L"C:\\base", L"sub\\x", L"C:\\base\\sub\\x"}, {L"C:\\base\\", L"sub", L"C:\\base\\sub"},
        {L"C:\\base", L"D:\\abs", L"D:\\abs"},         {L"C:\\base", L"c:rel", L"C:\\base\\rel"},
        {L"C:\\base", L"..\\up", L"C:\\up"},           {L"C:\\base", L"\\\\srv\\sh\\x", L"\\\\srv\\sh\\x"},
    };
    for (const Case& c : cases) {
        wchar_t out[MAX_PATH];
        EXPECT_EQ(CombinePath(c.base, c.path, out), static_cast<int>(wcslen(c.out))) << c.path;
        EXPECT_STREQ(out, c.out);
    }
    char narrow[MAX_PATH];
    EXPECT_GT(CombinePath("C:\\" HYO, SO, narrow), 0);
    EXPECT_STREQ(narrow, "C:\\" HYO "\\" SO);

    // The dot belongs to the folder, so the name has no extension and the result points at the
    // terminating NUL. Null is kept for a path that ends in a backslash and so has no name.
    const wchar_t* p = L"C:\\a.b\\name";
    EXPECT_EQ(FileExtension(p), p + wcslen(p));
    EXPECT_STREQ(FileExtension(L"C:\\a\\b.tar.gz"), L"gz");
    EXPECT_EQ(FileExtension(L"C:\\a.b\\"), nullptr);
    EXPECT_STREQ(FileExtension("C:\\" HYO ".txt"), "txt");
    const char* so = "C:\\x.y\\" SO;
    EXPECT_EQ(FileExtension(so), so + strlen(so));  // ソ ends in 5C and is no folder end

    // Paths are compared after ".." is resolved and without regard to case, so "C:\a\..\b" and
    // "c:\B" both come down to the same path.
    EXPECT_EQ(IsSamePath(L"C:\\a\\..\\b", L"c:\\B"), 1);
    EXPECT_EQ(IsSamePath(L"C:\\a", L"C:\\b"), 0);
    EXPECT_EQ(IsSamePath("C:\\" HYO, "c:\\x\\..\\" HYO), 1);
}

}  // namespace
