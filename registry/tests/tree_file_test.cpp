// Registry-tree files against hand-written bytes: the format byte for byte, round trips, and
// hostile files that must fail cleanly and leave the registry as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "reg_fixture.h"
#include "registry/tree_file.h"

namespace {

// Checks saving a registry tree to a file and loading it back, with files put together from 32-bit
// words and plain bytes. The fixture writes such bytes to a temporary file, loads them into a key
// and notes where reading stopped; saving goes the opposite way. Good files are compared through
// tree dumps. For bad files the target is dumped before the load and must be the same afterwards,
// which covers overwritten values, added values and new subkeys. Cutting a sound file at
// successive lengths stops the load at many different points.
const wchar_t kBase[] = L"Software\\PelmTest";

// Little-endian u32 tokens, counts and lengths, written out by hand.
std::string T(std::initializer_list<uint32_t> words) {
    std::string out;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) out += static_cast<char>((w >> (8 * i)) & 0xFF);
    return out;
}

// One DWORD value A = 1 and one empty subkey B: 90 bytes, the trailing end token at 86.
const std::string kExample = T({1, 6, 0, 4, 7, REG_DWORD, 1}) + "A" + T({4, 1, 5, 2, 1}) +
                             T({1, 6, 1}) + "B" + T({4, 5, 2, 0, 3}) + T({3, 8});

// A temporary file named after the case, with one handle at a time: opening again closes the one
// before, so a handle returned earlier is no longer valid.
class File {
public:
    File() {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        path_ = std::wstring(folder) + L"pelmtest-" + CaseName() + L".dat";
    }
    ~File() {
        // Closed first, since the file is not shared for deletion and could not be removed while
        // open.
        Close();
        DeleteFileW(path_.c_str());
    }
    // CREATE_ALWAYS empties the file, so a short content never keeps the tail of a longer one
    // written before.
    HANDLE Create() { return Open(GENERIC_WRITE, CREATE_ALWAYS); }
    HANDLE Read() { return Open(GENERIC_READ, OPEN_EXISTING); }
    void Close() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    void Write(const std::string& bytes) {
        DWORD written = 0;
        WriteFile(Create(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        Close();
    }
    std::string Contents() {
        // Lets go of a handle that was open for writing, so that the file is read from its start
        // through a new one.
        Close();
        std::string bytes;
        HANDLE h = Read();
        char chunk[65536];
        DWORD got = 0;
        while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got) bytes.append(chunk, got);
        Close();
        return bytes;
    }
    // Moves by zero from the current place to learn the offset, which needs the handle to be still
    // open.
    LONGLONG Position() const {
        LARGE_INTEGER zero{}, position{};
        SetFilePointerEx(handle_, zero, &position, FILE_CURRENT);
        return position.QuadPart;
    }

private:
    HANDLE Open(DWORD access, DWORD disposition) {
        Close();
        handle_ = CreateFileW(path_.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
        return handle_;
    }
    std::wstring path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

class TreeFile : public ::testing::Test {
protected:
    // Writes the bytes, loads them from a fresh read handle and keeps the place where the loader
    // stopped. That place must be taken before Close, because it belongs to the handle.
    HRESULT Load(const std::string& bytes, HKEY key) {
        file.Write(bytes);
        HRESULT result = LoadRegTree(file.Read(), key);
        position = file.Position();
        file.Close();
        return result;
    }
    // Reads the file back after saving, so the comparison is with what reached the file.
    std::string Save(HKEY key) {
        EXPECT_EQ(SaveRegTree(file.Create(), key, nullptr), S_OK);
        return file.Contents();
    }

    ScratchKey root{HKEY_CURRENT_USER, kBase};
    File file;
    LONGLONG position = 0;
};

TEST_F(TreeFile, ExampleIsNinetyBytesBothWays) {
    ASSERT_EQ(kExample.size(), 90u);
    UniqueKey source = CreateKeyW(root.get(), L"Source");
    SetDwordW(source.get(), L"A", 1);
    UniqueKey b = CreateKeyW(source.get(), L"B");
    // Compared byte for byte, so any change of token order, sizes or the end token shows here,
    // even one that the loader would accept.
    EXPECT_EQ(Save(source.get()), kExample);

    UniqueKey target = CreateKeyW(root.get(), L"Target");
    ASSERT_EQ(Load(kExample, target.get()), S_OK);
    EXPECT_EQ(DumpTree(target.get()), DumpTree(source.get()));
    EXPECT_EQ(position, 86);  // the trailing end token is left unread
}

TEST_F(TreeFile, KeyWithoutSubkeysHasNoEndToken) {
    UniqueKey source = CreateKeyW(root.get(), L"Source");
    SetDwordW(source.get(), L"A", 1);
    // The same start as the example, but with a subkey count of 0 and the key's end as the last
    // word: 53 bytes, with no 8 behind them. The loader has to accept a file that simply stops
    // there.
    const std::string expected = T({1, 6, 0, 4, 7, REG_DWORD, 1}) + "A" + T({4, 1, 5, 2, 0, 3});
    EXPECT_EQ(Save(source.get()), expected);
    UniqueKey target = CreateKeyW(root.get(), L"Target");
    ASSERT_EQ(Load(expected, target.get()), S_OK);
    EXPECT_EQ(DumpTree(target.get()), DumpTree(source.get()));

    // A file of the end token alone is an empty tree.
    ASSERT_EQ(Load(T({8}), target.get()), S_OK);
    // Here the end token is the first word and is read, so the position is 4; after a complete
    // tree it is left unread.
    EXPECT_EQ(position, 4);
}

TEST_F(TreeFile, NestedTreeOfEveryTypeRoundTrips) {
    UniqueKey source = CreateKeyW(root.get(), L"Source");
    // Larger than the 64 KB pieces the test reads in, and made of the byte that is a backslash in
    // ASCII and a trail byte in code page 932.
    const std::string large(300000, '\x5C');
    const std::wstring longText(40000, L'表');
    // The data is raw registry content with explicit lengths: "%TEMP%\ソ" is 8 units and a NUL, 18
    // bytes.
    struct Value {
        const wchar_t* name;
        DWORD type;
        std::string data;
    } values[] = {
        {L"", REG_SZ, std::string(reinterpret_cast<const char*>(L"既定"), 6)},
        {L"None", REG_NONE, "\x01\x02"},
        {L"ソフト", REG_SZ, std::string(reinterpret_cast<const char*>(L"能力表"), 8)},
        {L"Expand", REG_EXPAND_SZ, std::string(reinterpret_cast<const char*>(L"%TEMP%\\ソ"), 18)},
        {L"Binary", REG_BINARY, std::string("\0\xFF\x5C", 3)},
        {L"EmptyBinary", REG_BINARY, ""},
        {L"Unterminated", REG_SZ, std::string("a\0b\0", 4)},
        {L"Dword", REG_DWORD, T({0x12345678})},
        {L"BigEndian", REG_DWORD_BIG_ENDIAN, T({0x01020304})},
        {L"Multi", REG_MULTI_SZ, std::string(reinterpret_cast<const char*>(L"あ\0い\0"), 10)},
        {L"Resource", REG_RESOURCE_LIST, "resource"},
        {L"Full", REG_FULL_RESOURCE_DESCRIPTOR, "full"},
        {L"Requirements", REG_RESOURCE_REQUIREMENTS_LIST, "req"},
        {L"Qword", REG_QWORD, T({1, 2})},
        {L"Large", REG_BINARY, large},
        {L"LongText", REG_SZ,
         std::string(reinterpret_cast<const char*>(longText.c_str()), (longText.size() + 1) * 2)},
    };
    for (const Value& v : values)
        SetValueW(source.get(), v.name, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
    {
        UniqueKey deep = CreateKeyW(source.get(), L"サブ\\表示\\深い");
        SetStringW(deep.get(), L"", L"奥");
        SetDwordW(deep.get(), L"n", 3);
        UniqueKey middle = CreateKeyW(source.get(), L"サブ\\表示");
        SetValueW(middle.get(), L"m", REG_BINARY, "m", 1);
        UniqueKey empty = CreateKeyW(source.get(), L"Empty");
        // 255 characters is the longest name the registry allows for a key.
        UniqueKey longest = CreateKeyW(source.get(), std::wstring(255, L'K'));
    }
    const std::string saved = Save(source.get());
    // The outermost key's end and then the file's end token, as this tree has subkeys.
    EXPECT_EQ(saved.substr(saved.size() - 8), T({3, 8}));

    UniqueKey target = CreateKeyW(root.get(), L"Target");
    ASSERT_EQ(Load(saved, target.get()), S_OK);
    // The dump holds raw bytes and types, so text stored without a terminator has to come back
    // without one.
    EXPECT_EQ(DumpTree(target.get()), DumpTree(source.get()));
    EXPECT_EQ(position, static_cast<LONGLONG>(saved.size() - 4));
}

TEST_F(TreeFile, UnknownTokensInValuesAreSkipped) {
    // The words 9 and 0 stand between two values, where another value or the end of the values is
    // expected. The loader has to pass over them and still find B.
    const std::string bytes = T({1, 6, 0, 4, 7, REG_DWORD, 1}) + "A" + T({4, 1, 9, 0}) +
                              T({7, REG_DWORD, 1}) + "B" + T({4, 2, 5, 2, 0, 3});
    ASSERT_EQ(Load(bytes, root.get()), S_OK);
    EXPECT_EQ(DumpTree(root.get()),
              L"value [A] type 4 data 01 00 00 00\nvalue [B] type 4 data 02 00 00 00\n");
}

TEST_F(TreeFile, ValuesTheRegistryRefusesAreSkipped) {
    // A value name longer than the registry allows (16,383 units) cannot be set.
    const std::string tooLong(20000, 'n');
    const std::string bytes = T({1, 6, 0, 4, 7, REG_DWORD, uint32_t(tooLong.size())}) + tooLong +
                              T({4, 1, 7, REG_DWORD, 1}) + "B" + T({4, 2, 5, 2, 0, 3});
    // A refusal by the registry is no load failure: the record is read to its end, the value is
    // left out and B after it is still set.
    ASSERT_EQ(Load(bytes, root.get()), S_OK);
    EXPECT_EQ(DumpTree(root.get()), L"value [B] type 4 data 02 00 00 00\n");
}

// What a target holds before a bad load, and must hold after it: A is overwritten by the
// example and B already exists with a value of its own.
class BadTreeFile : public TreeFile {
protected:
    // Runs after the members exist, so root is ready. The dump is the state that each failed load
    // must bring back; a case that adds to the target has to take it again.
    void SetUp() override {
        target = CreateKeyW(root.get(), L"Target");
        SetDwordW(target.get(), L"A", 5);
        SetStringW(target.get(), L"Other", L"kept");
        before = DumpTree(target.get());
    }
    // Can be called again and again on one target, as each failure must restore it; a change left
    // behind by one cut would also fail the next ones.
    void ExpectFailsCleanly(const std::string& bytes, const std::string& what) {
        EXPECT_EQ(Load(bytes, target.get()), E_FAIL) << what;
        EXPECT_EQ(DumpTree(target.get()), before) << what;
    }
    // Every cut of `bytes` that leaves out more than its last word fails cleanly.
    void ExpectEachCutFailsCleanly(const std::string& bytes) {
        // The last word is the end token, which the loader leaves unread, so a cut inside it would
        // not fail. For 90 bytes the cuts run from 0 to 85. Adding 4 on the left avoids an
        // unsigned underflow for very short input.
        for (size_t length = 0; length + 4 < bytes.size(); ++length)
            ExpectFailsCleanly(bytes.substr(0, length), "cut at " + std::to_string(length));
    }
    UniqueKey target;
    std::wstring before;
};

TEST_F(BadTreeFile, CutShortAnywhereBeforeTheEndToken) {
    // B is not in the target here, so a cut after its record has begun must remove the new key as
    // well as set A back from 1 to 5.
    for (size_t length = 0; length < 86; ++length)
        ExpectFailsCleanly(kExample.substr(0, length), "cut at " + std::to_string(length));
    // With B there before the load, B stays and only A is put back.
    UniqueKey b = CreateKeyW(target.get(), L"B");
    SetDwordW(b.get(), L"Mine", 1);
    before = DumpTree(target.get());
    // B's name is the byte at offset 61, so the cuts from 60 on begin just before the loader can
    // know the name and go on through the rest of its record.
    for (size_t length = 60; length < 86; ++length)
        ExpectFailsCleanly(kExample.substr(0, length), "cut at " + std::to_string(length));
}

TEST_F(BadTreeFile, MalformedRecords) {
    // A sound start up to the value's name; what the cases join on is read as the data length.
    const std::string value = T({1, 6, 0, 4, 7, REG_BINARY, 1}) + "V";
    // Lengths and counts of 0xFFFFFFFF have to be checked against what the file really holds
    // before they are used. "data longer than the file" is the near miss: 10 bytes promised, 9
    // there.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"key name of 0xFFFFFFFF bytes", T({1, 6, 0xFFFFFFFF})},
        {"subkey name of 0xFFFFFFFF bytes", T({1, 6, 0, 4, 5, 2, 1, 1, 6, 0xFFFFFFFF, 0})},
        {"value name of 0xFFFFFFFF bytes", T({1, 6, 0, 4, 7, REG_BINARY, 0xFFFFFFFF, 0})},
        {"data of 0xFFFFFFFF bytes", value + T({0xFFFFFFFF}) + "abc"},
        {"data longer than the file", value + T({10}) + "abcdefghi"},
        {"first token not a key", T({2, 0, 3})},
        {"key without its name", T({1, 4, 5, 2, 0, 3})},
        {"no values block", T({1, 6, 0, 5, 2, 0, 3})},
        {"no subkey block", T({1, 6, 0, 4, 7, REG_DWORD, 1}) + "A" + T({4, 9, 5, 3})},
        {"no key end", T({1, 6, 0, 4, 7, REG_DWORD, 1}) + "A" + T({4, 9, 5, 2, 0, 8})},
        {"more subkeys counted than given", T({1, 6, 0, 4, 5, 2, 0xFFFFFFFF, 8, 8})},
        {"subkey name holding a backslash",
         T({1, 6, 0, 4, 5, 2, 1, 1, 6, 3}) + "x\\y" + T({4, 5, 2, 0, 3, 3, 8})},
    };
    for (const Case& c : cases) ExpectFailsCleanly(c.bytes, c.what);
    // A name with a backslash would otherwise be taken as a path and create x with y below it.
    EXPECT_FALSE(KeyExists(target.get(), L"x"));
}

// Values that the file adds to keys that were there before (the target and its subkey B) go
// again when the load fails, wherever the file ends.
TEST_F(BadTreeFile, ValuesAddedToKeysThatWereThereGoAgain) {
    UniqueKey b = CreateKeyW(target.get(), L"B");
    SetDwordW(b.get(), L"Mine", 1);
    before = DumpTree(target.get());
    // The file overwrites A in the target, adds N beside it and adds M to B, so undoing it takes
    // both putting a value back and deleting new ones, on two levels.
    const std::string bytes = T({1, 6, 0, 4, 7, REG_DWORD, 1}) + "A" + T({4, 1, 7, REG_DWORD, 1}) + "N" +
                              T({4, 7, 5, 2, 1}) + T({1, 6, 1}) + "B" + T({4, 7, REG_DWORD, 1}) + "M" +
                              T({4, 9, 5, 2, 0, 3}) + T({3, 8});
    ExpectEachCutFailsCleanly(bytes);
    // The whole file loads: the cuts above fell inside a sound file.
    ASSERT_EQ(Load(bytes, target.get()), S_OK);
    DWORD type = 0;
    std::string data;
    EXPECT_TRUE(GetValueW(target.get(), L"N", &type, &data));
    EXPECT_TRUE(GetValueW(b.get(), L"M", &type, &data));
}

// Keys that were there two levels down (B and B\C): the value the file changes in B\C gets its
// former data back, and the keys it creates below C and beside it go, wherever the file ends.
TEST_F(BadTreeFile, ChangesBelowNestedKeysThatWereThereGoAgain) {
    UniqueKey c = CreateKeyW(target.get(), L"B\\C");
    SetDwordW(c.get(), L"M", 1);
    before = DumpTree(target.get());
    // The records are built from the inside out: E with V = 3 goes into D, D into C, and C with
    // its neighbour N into B.
    const std::string e = T({1, 6, 1}) + "E" + T({4, 7, REG_DWORD, 1}) + "V" + T({4, 3, 5, 2, 0, 3});
    const std::string d = T({1, 6, 1}) + "D" + T({4, 5, 2, 1}) + e + T({3});
    const std::string cRecord = T({1, 6, 1}) + "C" + T({4, 7, REG_DWORD, 1}) + "M" + T({4, 2, 5, 2, 1}) + d + T({3});
    const std::string n = T({1, 6, 1}) + "N" + T({4, 5, 2, 0, 3});
    // B announces two subkeys, C and N, so a cut inside N comes after C has been finished and
    // still has to undo the changes made there.
    const std::string bytes = T({1, 6, 0, 4, 5, 2, 1}) + T({1, 6, 1}) + "B" + T({4, 5, 2, 2}) + cRecord + n +
                              T({3}) + T({3, 8});
    ExpectEachCutFailsCleanly(bytes);
    ASSERT_EQ(Load(bytes, target.get()), S_OK);
    DWORD type = 0;
    std::string data;
    EXPECT_TRUE(GetValueW(c.get(), L"M", &type, &data));
    // The value was 1 before. It must be 2 once the whole file is loaded, or the cuts above would
    // have had nothing to put back.
    EXPECT_EQ(data, std::string("\x02\0\0\0", 4));
    EXPECT_TRUE(KeyExists(target.get(), L"B\\C\\D\\E"));
    EXPECT_TRUE(KeyExists(target.get(), L"B\\N"));
}

// Records nested depth levels deep, each named name (empty: all in the target itself).
std::string Nested(int depth, const std::string& name) {
    std::string bytes;
    for (int i = 0; i < depth; ++i) {
        bytes += T({1, 6, static_cast<uint32_t>(name.size())}) + name + T({4});
        // The value sits in the innermost record alone, so finding it proves that the loader got
        // all the way down.
        if (i == depth - 1) bytes += T({7, REG_DWORD, 1}) + "D" + T({4, 7});
        bytes += T({5, 2, i == depth - 1 ? 0u : 1u});
    }
    for (int i = 0; i < depth; ++i) bytes += T({3});
    return bytes;
}

TEST_F(BadTreeFile, NestingIsCapped) {
    // With empty names the registry key never gets deeper, so the limit has to count records and
    // not the length of a path.
    ExpectFailsCleanly(Nested(kRegTreeMaxDepth + 1, ""), "empty names");
    // Here real keys may have been made before the limit is met, and they have to be gone
    // afterwards.
    ExpectFailsCleanly(Nested(kRegTreeMaxDepth + 1, "k"), "named keys");
    EXPECT_FALSE(KeyExists(target.get(), L"k"));
    // Exactly the limit is still allowed. Every record stands for the target itself, so the
    // innermost D ends up directly in it.
    ASSERT_EQ(Load(Nested(kRegTreeMaxDepth, ""), target.get()), S_OK);
    DWORD type = 0;
    std::string data;
    EXPECT_TRUE(GetValueW(target.get(), L"D", &type, &data));
}

}  // namespace
