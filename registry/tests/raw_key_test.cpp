// Raw helpers against Wine's registry: code page 932 names and data, terminators, status codes,
// tree delete and copy.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "reg_fixture.h"
#include "registry/raw_key.h"

namespace {

// Checks the narrow helpers that work on a single registry handle. Values are planted and read
// back with the wide fixture functions, so a conversion error in the helpers cannot cancel itself
// out. The cases cover text conversion and termination, the mapping of results to status codes,
// the sizes reported for buffers, and whole-tree delete and copy. Each case has a scratch key of
// its own, empty at the start, which lets some of them check exact counts and complete dumps.
const wchar_t kBase[] = L"Software\\PelmTest";

class RawKey : public ::testing::Test {
protected:
    ScratchKey root{HKEY_CURRENT_USER, kBase};
};

TEST_F(RawKey, NamesAndStringDataAreCodePage932WhateverTheAnsiCodePage) {
    // 表 ends with the byte 0x5C: a trail byte that a byte-wise path split would take for "\".
    const std::wstring name = L"表示名", text = L"日本語のテキスト";
    SetStringW(root.get(), name, text);

    const std::string narrowName = Cp932(name);
    DWORD size = 0;
    // With no buffer the call succeeds and gives the size alone, NUL included: 8 double-byte
    // characters and 1 make 17.
    ASSERT_EQ(QueryRegString(root.get(), narrowName.c_str(), nullptr, &size), S_OK);
    const std::string expected = Cp932(text) + '\0';
    EXPECT_EQ(size, expected.size());

    char buffer[64] = {};
    size = sizeof buffer;
    ASSERT_EQ(QueryRegString(root.get(), narrowName.c_str(), buffer, &size), S_OK);
    EXPECT_EQ(std::string(buffer, size), expected);

    // One byte short, 16 of 17: the text alone would fit, but without its NUL the read must be
    // refused and the full size given back.
    size = static_cast<DWORD>(expected.size() - 1);
    EXPECT_EQ(QueryRegString(root.get(), narrowName.c_str(), buffer, &size), kRegMoreData);
    EXPECT_EQ(size, expected.size());

    // Written narrow, stored as the same UTF-16 text with its terminator.
    const std::string other = Cp932(L"カタカナ");
    ASSERT_EQ(SetRegString(root.get(), narrowName.c_str(), other.c_str()), S_OK);
    DWORD type = 0;
    std::string raw;
    ASSERT_TRUE(GetValueW(root.get(), name, &type, &raw));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Four UTF-16 units and the terminator are 10 bytes, compared raw so that a missing NUL or a
    // doubled one shows.
    EXPECT_EQ(raw, std::string(reinterpret_cast<const char*>(L"カタカナ"), 10));
}

TEST_F(RawKey, StringReadsAreAlwaysTerminated) {
    // Stored without terminators: a text and, read type-blind, binary data.
    SetValueW(root.get(), L"Text", REG_SZ, L"abc", 6);
    SetValueW(root.get(), L"Bytes", REG_BINARY, "\x01\x02", 2);
    SetValueW(root.get(), L"Empty", REG_SZ, L"", 0);

    struct Case {
        const char* name;
        // What the string read must give: the converted data and one NUL, even for a value of no
        // bytes at all, whose answer is therefore 1 byte long.
        std::string terminated;
    } cases[] = {{"Text", std::string("abc\0", 4)},
                 {"Bytes", std::string("\x01\x02\0", 3)},
                 {"Empty", std::string(1, '\0')}};
    for (const Case& c : cases) {
        char buffer[8];
        // Filled with a non-zero byte, so that a terminator found afterwards was written by the
        // read and was not there by chance.
        memset(buffer, 'X', sizeof buffer);
        DWORD size = static_cast<DWORD>(c.terminated.size() - 1);
        EXPECT_EQ(QueryRegString(root.get(), c.name, buffer, &size), kRegMoreData) << c.name;
        EXPECT_EQ(size, c.terminated.size()) << c.name;
        // Uses the size that the refused call has just reported, as a caller would: it must be
        // enough at the first retry.
        ASSERT_EQ(QueryRegString(root.get(), c.name, buffer, &size), S_OK) << c.name;
        EXPECT_EQ(std::string(buffer, size), c.terminated) << c.name;
    }
    // The binary read gives the data exactly as stored.
    char bytes[8];
    DWORD size = sizeof bytes;
    // The same value read as a string above took 3 bytes; here the size stays 2, with no
    // terminator added.
    ASSERT_EQ(QueryRegBinary(root.get(), "Bytes", bytes, &size), S_OK);
    EXPECT_EQ(std::string(bytes, size), std::string("\x01\x02", 2));
}

// Runs the helpers through success, a missing name, a null handle, a small buffer and a refused
// write, each with its own status.
TEST_F(RawKey, StatusCodes) {
    SetDwordW(root.get(), L"D", 7);
    SetValueW(root.get(), L"Q", REG_QWORD, "12345678", 8);
    UniqueKey sub = CreateKeyW(root.get(), L"Sub");
    DWORD value = 0, size = 0, type = 0;
    char name[2];

    EXPECT_EQ(QueryRegDword(root.get(), "D", &value), S_OK);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(QueryRegDword(root.get(), "Q", &value), kRegMoreData);  // at most 4 bytes
    EXPECT_EQ(QueryRegDword(root.get(), "Missing", &value), REGDB_E_READREGDB);
    EXPECT_EQ(QueryRegDword(nullptr, "D", &value), E_FAIL);
    EXPECT_EQ(QueryRegValue(root.get(), "Q", nullptr, &size, &type), S_OK);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_QWORD));

    EXPECT_EQ(DeleteRegValue(root.get(), nullptr), E_FAIL);
    EXPECT_EQ(DeleteRegValue(root.get(), "Missing"), kRegNotFound);
    // Leaves D as the sole value, which the enumeration below relies on: index 0 is D and index 1
    // is past the end.
    EXPECT_EQ(DeleteRegValue(root.get(), "Q"), S_OK);

    size = sizeof name;
    EXPECT_EQ(EnumRegKey(root.get(), 0, name, &size), kRegMoreData);  // "Sub" needs 4 bytes
    // On kRegMoreData the size counts the NUL: 3 letters and 1.
    EXPECT_EQ(size, 4u);
    size = sizeof name;
    EXPECT_EQ(EnumRegValue(root.get(), 0, name, &size), S_OK);
    EXPECT_STREQ(name, "D");
    // On success the size is the length without the NUL, so 1 for "D" in a buffer of 2.
    EXPECT_EQ(size, 1u);
    size = sizeof name;
    EXPECT_EQ(EnumRegValue(root.get(), 1, name, &size), kRegNoMoreItems);
    EXPECT_STREQ(name, "");  // emptied first
    EXPECT_EQ(EnumRegKey(nullptr, 0, name, &size), E_FAIL);

    // A read-only handle refuses writes.
    UniqueKey readOnly = OpenRegKey(root.get(), nullptr, 0);
    ASSERT_TRUE(readOnly);
    EXPECT_EQ(SetRegDword(readOnly.get(), "D", 1), E_ACCESSDENIED);
    // With the create flag both missing levels are made, and the handle can be written through.
    UniqueKey writable = OpenRegKey(root.get(), "Created\\Deep", kRegOpenCreate);
    ASSERT_TRUE(writable);
    EXPECT_EQ(SetRegDword(writable.get(), "D", 1), S_OK);
    EXPECT_FALSE(OpenRegKey(root.get(), "Missing", 0));
}

TEST_F(RawKey, KeyInfoGivesBufferSizes) {
    DWORD counts[5];
    // The five results are the number of subkeys, the size for the longest subkey name, the number
    // of values, the size for the longest value name and the size for the longest data.
    ASSERT_EQ(QueryRegKeyInfo(root.get(), &counts[0], &counts[1], &counts[2], &counts[3],
                              &counts[4]),
              S_OK);
    for (DWORD c : counts) EXPECT_EQ(c, 0u);  // nothing: no "2" for the longest name

    SetValueW(root.get(), L"Value", REG_BINARY, "0123456789", 10);
    UniqueKey sub = CreateKeyW(root.get(), L"Subkey12");
    ASSERT_EQ(QueryRegKeyInfo(root.get(), &counts[0], &counts[1], &counts[2], &counts[3],
                              &counts[4]),
              S_OK);
    EXPECT_EQ(counts[0], 1u);
    // Sizes follow twice the stored length plus 2. "Subkey12" has 8 characters and gives 18,
    // "Value" has 5 and gives 12, and 10 bytes of data give 22.
    EXPECT_EQ(counts[1], 2u * 8 + 2);
    EXPECT_EQ(counts[2], 1u);
    EXPECT_EQ(counts[3], 2u * 5 + 2);
    EXPECT_EQ(counts[4], 2u * 10 + 2);
    EXPECT_EQ(QueryRegKeyInfo(nullptr, &counts[0], nullptr, nullptr, nullptr, nullptr), E_FAIL);
    // The count was 1 before the call: results are cleared even when the call fails for want of a
    // key.
    EXPECT_EQ(counts[0], 0u);
}

// The tree has a branch three levels deep and a sibling beside it, both with values, so a delete
// that handles leaves alone would not be enough.
TEST_F(RawKey, DeleteTreeRemovesNestedKeys) {
    {
        UniqueKey deep = CreateKeyW(root.get(), L"T\\A\\B\\C");
        UniqueKey other = CreateKeyW(root.get(), L"T\\D");
        SetDwordW(deep.get(), L"v", 1);
        SetDwordW(other.get(), L"v", 2);
    }
    EXPECT_EQ(DeleteRegTree(root.get(), "Missing"), kRegNotFound);
    EXPECT_EQ(DeleteRegTree(root.get(), nullptr), E_FAIL);
    EXPECT_EQ(DeleteRegTree(nullptr, "T"), E_FAIL);
    EXPECT_EQ(DeleteRegTree(root.get(), "T"), S_OK);
    EXPECT_FALSE(KeyExists(root.get(), L"T"));
    // Nothing else was put into the scratch key, so the dump has to be empty once "T" is gone.
    EXPECT_EQ(DumpTree(root.get()), L"");
}

TEST_F(RawKey, CopyTreeCopiesEveryValueAndSubkey) {
    // Source and target are siblings; neither lies inside the other, so the copy cannot run into
    // its own output.
    UniqueKey source = CreateKeyW(root.get(), L"Source");
    UniqueKey target = CreateKeyW(root.get(), L"Target");
    // An empty source changes nothing.
    SetDwordW(target.get(), L"Kept", 5);
    const std::wstring before = DumpTree(target.get());
    EXPECT_EQ(CopyRegTree(source.get(), target.get()), S_OK);
    EXPECT_EQ(DumpTree(target.get()), before);

    SetStringW(source.get(), L"名前", L"値");
    // An empty name is the key's default value. Its data starts with a zero byte, so copying it as
    // text would lose it.
    SetValueW(source.get(), L"", REG_BINARY, "\0\1\2", 3);
    {
        UniqueKey a = CreateKeyW(source.get(), L"A\\B");
        // Five units, 10 bytes: x, NUL, y, NUL and the literal's own NUL, which closes the list.
        SetValueW(a.get(), L"M", REG_MULTI_SZ, L"x\0y\0", 10);
        // A subkey with no content has to be copied too, not just those that hold values.
        UniqueKey empty = CreateKeyW(source.get(), L"Empty");
    }
    UniqueKey fresh = CreateKeyW(root.get(), L"Fresh");
    ASSERT_EQ(CopyRegTree(source.get(), fresh.get()), S_OK);
    // The dumps are sorted, so the order in which the copy created things does not matter.
    EXPECT_EQ(DumpTree(fresh.get()), DumpTree(source.get()));
    EXPECT_EQ(CopyRegTree(source.get(), nullptr), E_FAIL);

    UniqueKey valuesOnly = CreateKeyW(root.get(), L"ValuesOnly");
    ASSERT_EQ(CopyRegValues(source.get(), valuesOnly.get()), S_OK);
    EXPECT_FALSE(KeyExists(valuesOnly.get(), L"A"));
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(GetValueW(valuesOnly.get(), L"", &type, &data));
    EXPECT_EQ(data, std::string("\0\1\2", 3));
}

}  // namespace
