// Profile keys: user key first, machine key second, writes to the user key, seeding an empty
// user key; the machine-only keys and the wrappers.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "reg_fixture.h"
#include "registry/machine_key.h"
#include "registry/profile_key.h"

namespace {

// Checks the layer that pairs a key below HKEY_CURRENT_USER with the same path below
// HKEY_LOCAL_MACHINE. The cases fill either side with the wide fixture helpers and then ask
// through the layer under test, whose status tells which side answered a query: S_OK for the user
// key, kRegFromMachine for the machine key. Writes are checked the other way round, by reading raw
// values back from both hives. Some cases delete the user key halfway; the fixture's handle to it
// is useless from then on, so they open the path afresh.
const wchar_t kBase[] = L"SOFTWARE\\Norvane\\PelmTest";

// Both scratch keys take the same base and the same case name, so they sit at one relative path in
// the two hives and the layer sees them as a pair. Creating the machine one needs write access
// below HKEY_LOCAL_MACHINE.
class ProfileKeys : public ::testing::Test {
protected:
    ScratchKey user{HKEY_CURRENT_USER, kBase};
    ScratchKey machine{HKEY_LOCAL_MACHINE, kBase};
    // The same path as the layer sees it: below "SOFTWARE\Norvane".
    std::string sub = "PelmTest\\" + Cp932(CaseName());
};

// "Both" holds texts of different lengths on the two sides, so the buffer shows which one was read
// as well as the status does.
TEST_F(ProfileKeys, ReadsUserFirstThenMachine) {
    SetStringW(machine.get(), L"OnlyMachine", L"machine");
    SetStringW(machine.get(), L"Both", L"machine value");
    SetStringW(user.get(), L"Both", L"user");
    SetDwordW(machine.get(), L"Number", 42);

    ProfileKeyPtr key = ProfileKeyOpen(sub.c_str(), 0);
    ASSERT_TRUE(key);
    char buffer[32];
    // The size goes in as the buffer's capacity and comes back changed, so it has to be set again
    // before the next query.
    DWORD size = sizeof buffer;
    EXPECT_EQ(ProfileKeyQueryString(key.get(), nullptr, "OnlyMachine", buffer, &size),
              kRegFromMachine);
    EXPECT_STREQ(buffer, "machine");
    size = sizeof buffer;
    EXPECT_EQ(ProfileKeyQueryString(key.get(), nullptr, "Both", buffer, &size), S_OK);
    EXPECT_STREQ(buffer, "user");
    DWORD number = 0;
    EXPECT_EQ(ProfileKeyQueryDword(key.get(), nullptr, "Number", &number), kRegFromMachine);
    EXPECT_EQ(number, 42u);
    // A user value that does not fit is answered as such: no look at the machine key.
    size = 3;
    // "user" takes 4 bytes and its NUL, so a capacity of 3 is too small and the needed 5 comes
    // back. The machine text would need 14, which shows that the size belongs to the user value.
    EXPECT_EQ(ProfileKeyQueryString(key.get(), nullptr, "Both", buffer, &size), kRegMoreData);
    EXPECT_EQ(size, 5u);
    size = sizeof buffer;
    EXPECT_EQ(ProfileKeyQueryString(key.get(), nullptr, "Missing", buffer, &size),
              REGDB_E_READREGDB);

    // A user-only key never sees the machine value.
    ProfileKeyPtr userOnly = ProfileKeyOpen(sub.c_str(), kProfileUserOnly);
    ASSERT_TRUE(userOnly);
    EXPECT_FALSE(userOnly->machine);
    size = sizeof buffer;
    EXPECT_EQ(ProfileKeyQueryString(userOnly.get(), nullptr, "OnlyMachine", buffer, &size),
              REGDB_E_READREGDB);
}

// "Deeper" exists on the machine side alone at first, so subkey queries, key info and opened
// subkeys have to fall back to it.
TEST_F(ProfileKeys, SubkeysInfoAndEnumeration) {
    UniqueKey machineSub = CreateKeyW(machine.get(), L"Deeper");
    SetStringW(machineSub.get(), L"Name", L"from machine");
    // Six bytes without a terminator: the untyped query must give back size 6, not 7.
    SetValueW(machineSub.get(), L"Bytes", REG_BINARY, "abcdef", 6);

    ProfileKeyPtr key = ProfileKeyOpen(sub.c_str(), 0);
    ASSERT_TRUE(key);
    char buffer[32];
    DWORD size = sizeof buffer, type = 0;
    EXPECT_EQ(ProfileKeyQueryString(key.get(), "Deeper", "Name", buffer, &size), kRegFromMachine);
    EXPECT_STREQ(buffer, "from machine");
    size = sizeof buffer;
    EXPECT_EQ(ProfileKeyQueryValue(key.get(), "Deeper", "Bytes", buffer, &size, &type),
              kRegFromMachine);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(std::string(buffer, size), "abcdef");

    // The user key has no "Deeper": the machine key answers.
    DWORD values = 0, longestData = 0;
    EXPECT_EQ(ProfileKeyQueryInfo(key.get(), "Deeper", nullptr, nullptr, &values, nullptr,
                                  &longestData),
              kRegFromMachine);
    EXPECT_EQ(values, 2u);
    // The figure is a buffer size and not the stored length: 12 characters and a NUL are 26 bytes
    // in UTF-16, and twice that plus 2 gives 54.
    EXPECT_EQ(longestData, 2u * 26 + 2);  // "from machine" in UTF-16 with its NUL

    ProfileKeyPtr deeper = ProfileKeyOpenSubKey(key.get(), "Deeper");
    ASSERT_TRUE(deeper);
    EXPECT_FALSE(deeper->user);
    EXPECT_TRUE(deeper->machine);
    size = sizeof buffer;
    // Enumeration through a pair that has a machine key alone answers S_OK and not
    // kRegFromMachine, unlike the queries above.
    EXPECT_EQ(ProfileKeyEnumValue(deeper.get(), 0, buffer, &size), S_OK);
    size = sizeof buffer;
    // "Deeper" holds two values, at index 0 and 1, so index 2 is the first one past the end.
    EXPECT_EQ(ProfileKeyEnumValue(deeper.get(), 2, buffer, &size), kRegNoMoreItems);
    // Given even when neither subkey opens.
    ProfileKeyPtr nowhere = ProfileKeyOpenSubKey(key.get(), "Nowhere");
    ASSERT_TRUE(nowhere);
    EXPECT_FALSE(nowhere->user);
    EXPECT_FALSE(nowhere->machine);
    // A null name gives no object at all, while a name that is merely absent gives an object with
    // both sides empty.
    EXPECT_FALSE(ProfileKeyOpenSubKey(key.get(), nullptr));

    // The user key's own subkeys come first.
    UniqueKey userSub = CreateKeyW(user.get(), L"UserSub");
    size = sizeof buffer;
    EXPECT_EQ(ProfileKeyEnumKey(key.get(), 0, buffer, &size), S_OK);
    EXPECT_STREQ(buffer, "UserSub");
    size = sizeof buffer;
    // The machine key still has "Deeper", but enumeration does not go on to it once the user key
    // has answered; the two lists are not joined.
    EXPECT_EQ(ProfileKeyEnumKey(key.get(), 1, buffer, &size), kRegNoMoreItems);
}

// "Number" starts on the machine side with 1, so a write of 2 that went to the wrong hive would
// show in the raw data.
TEST_F(ProfileKeys, WritesGoToTheUserKeyOnly) {
    SetDwordW(machine.get(), L"Number", 1);
    ProfileKeyPtr key = ProfileKeyOpen(sub.c_str(), kProfileCreate);
    ASSERT_TRUE(key);
    EXPECT_EQ(ProfileKeySetDword(key.get(), nullptr, "Number", 2), S_OK);
    // Both levels of the path are missing, so the write has to create "New" and then "Sub" below
    // it.
    EXPECT_EQ(ProfileKeySetString(key.get(), "New\\Sub", "Text", "t"), S_OK);
    EXPECT_EQ(ProfileKeySetBinary(key.get(), nullptr, "Bin", "xy", 2), S_OK);

    std::string data;
    DWORD type = 0;
    ASSERT_TRUE(GetValueW(user.get(), L"Number", &type, &data));
    // The length 4 is given because the data holds zero bytes: a DWORD of 2 is stored as 02 00 00
    // 00, and a plain literal would stop after the first byte.
    EXPECT_EQ(data, std::string("\2\0\0\0", 4));
    ASSERT_TRUE(GetValueW(machine.get(), L"Number", &type, &data));
    EXPECT_EQ(data, std::string("\1\0\0\0", 4));
    EXPECT_TRUE(KeyExists(user.get(), L"New\\Sub"));
    EXPECT_FALSE(KeyExists(machine.get(), L"New"));

    EXPECT_EQ(ProfileKeyDeleteValue(key.get(), nullptr, "Number"), S_OK);
    // The second delete finds nothing in the user key and says so, although the machine key still
    // has a "Number"; deletes do not fall back as reads do.
    EXPECT_EQ(ProfileKeyDeleteValue(key.get(), nullptr, "Number"), kRegNotFound);
    EXPECT_TRUE(GetValueW(machine.get(), L"Number", &type, &data));
    EXPECT_EQ(ProfileKeyDeleteTree(key.get(), "New"), S_OK);
    EXPECT_FALSE(KeyExists(user.get(), L"New"));

    // Without a user key there is nowhere to write.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, user.path().c_str()), ERROR_SUCCESS);
    ProfileKeyPtr machineOnly = ProfileKeyOpen(sub.c_str(), 0);
    ASSERT_TRUE(machineOnly);
    EXPECT_FALSE(machineOnly->user);
    EXPECT_EQ(ProfileKeySetDword(machineOnly.get(), nullptr, "Number", 3), E_FAIL);
    // And a user-only key without one does not open.
    EXPECT_FALSE(ProfileKeyOpen(sub.c_str(), kProfileUserOnly));
}

// Goes through the cases in turn on one path: an empty user key, the same with user-only, a user
// key that holds a value, and seeding by an explicit call.
TEST_F(ProfileKeys, EmptyUserKeyIsFilledFromTheMachineKey) {
    SetDwordW(machine.get(), L"Top", 1);
    {
        UniqueKey nested = CreateKeyW(machine.get(), L"A\\B");
        SetStringW(nested.get(), L"Deep", L"deep");
    }
    // Taken before any seeding, so the comparisons below also notice a subkey or value that was
    // lost or added on the way.
    const std::wstring machineTree = DumpTree(machine.get());

    // Flags 0x21, user key empty: the whole machine subtree is copied in.
    {
        ProfileKeyPtr key = ProfileKeyOpen(sub.c_str(), kProfileCreate | kProfileSeedFromMachine);
        ASSERT_TRUE(key);
    }
    EXPECT_EQ(DumpTree(user.get()), machineTree);

    // The same with user-only: the machine key is opened for the copy alone.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, user.path().c_str()), ERROR_SUCCESS);
    {
        ProfileKeyPtr key = ProfileKeyOpen(
            sub.c_str(), kProfileCreate | kProfileSeedFromMachine | kProfileUserOnly);
        ASSERT_TRUE(key);
        EXPECT_FALSE(key->machine);
    }
    // The fixture's handle still refers to the deleted key, so the path is opened again.
    // CreateKeyW would make a missing key, but an empty one could not match the machine tree.
    EXPECT_EQ(DumpTree(CreateKeyW(HKEY_CURRENT_USER, user.path()).get()), machineTree);

    // A user key that holds one value is left alone.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, user.path().c_str()), ERROR_SUCCESS);
    {
        UniqueKey recreated = CreateKeyW(HKEY_CURRENT_USER, user.path());
        SetDwordW(recreated.get(), L"Mine", 9);
    }
    { ProfileKeyPtr key = ProfileKeyOpen(sub.c_str(), kProfileCreate | kProfileSeedFromMachine); }
    UniqueKey reopened = CreateKeyW(HKEY_CURRENT_USER, user.path());
    // Type 4 is REG_DWORD and 9 is stored low byte first. Neither "Top" nor "A" may appear: a
    // single value is enough to stop the seeding.
    EXPECT_EQ(DumpTree(reopened.get()), L"value [Mine] type 4 data 09 00 00 00\n");

    // Seeding on request, only with both keys and the create flag.
    ProfileKeyPtr both = ProfileKeyOpen(sub.c_str(), kProfileCreate);
    // Unlike the flag, the explicit call copies into a user key that already holds something, here
    // "Mine".
    EXPECT_EQ(ProfileKeySeedFromMachine(both.get()), S_OK);
    EXPECT_TRUE(KeyExists(reopened.get(), L"A\\B"));
    ProfileKeyPtr readOnly = ProfileKeyOpen(sub.c_str(), 0);
    EXPECT_EQ(ProfileKeySeedFromMachine(readOnly.get()), E_FAIL);
}

// The source is taken from one side: the user key if there is one, otherwise the machine key. The
// target is written on the user side.
TEST_F(ProfileKeys, CopyBetweenProfileKeys) {
    UniqueKey source = CreateKeyW(machine.get(), L"Source");
    SetDwordW(source.get(), L"FromMachine", 1);
    const std::string sourceSub = sub + "\\Source", targetSub = sub + "\\Target";

    // No user key: the machine key is the source.
    EXPECT_EQ(ProfileKeyCopy(sourceSub.c_str(), targetSub.c_str(), 0), S_OK);
    // This would create "Target" if the copy had not, so the proof lies in the value looked up
    // next.
    UniqueKey target = CreateKeyW(user.get(), L"Target");
    DWORD type = 0;
    std::string data;
    EXPECT_TRUE(GetValueW(target.get(), L"FromMachine", &type, &data));

    UniqueKey userSource = CreateKeyW(user.get(), L"Source");
    SetDwordW(userSource.get(), L"FromUser", 2);
    const std::string secondSub = sub + "\\Second";
    EXPECT_EQ(ProfileKeyCopy(sourceSub.c_str(), secondSub.c_str(), 0), S_OK);
    UniqueKey second = CreateKeyW(user.get(), L"Second");
    EXPECT_TRUE(GetValueW(second.get(), L"FromUser", &type, &data));
    // "Source" now exists on both sides. The missing "FromMachine" shows that the two are not
    // merged.
    EXPECT_FALSE(GetValueW(second.get(), L"FromMachine", &type, &data));

    const std::string missing = sub + "\\Missing";
    EXPECT_EQ(ProfileKeyCopy(missing.c_str(), targetSub.c_str(), 0), kRegSourceNotOpened);
}

TEST_F(ProfileKeys, MachineKeysAndWrappers) {
    // 表 ends with the byte 0x5C in code page 932, so a narrow conversion or a path split that goes
    // byte by byte would damage this text.
    const std::wstring text = L"C:\\Program Files\\表計算";
    UniqueKey folder = CreateKeyW(machine.get(), L"Setup\\Folder");
    SetStringW(folder.get(), L"Program", text);
    SetStringW(user.get(), L"User", L"ユーザー");

    UniqueKey key = MachineKeyOpen(sub.c_str());
    ASSERT_TRUE(key);
    char buffer[MAX_PATH];
    DWORD size = sizeof buffer;
    ASSERT_EQ(MachineKeyQueryString(key.get(), "Setup\\Folder", "Program", buffer, &size), S_OK);
    EXPECT_EQ(std::string(buffer), Cp932(text));
    size = sizeof buffer;
    // A missing subkey gives E_FAIL here; a value missing from an open profile key gives
    // REGDB_E_READREGDB instead.
    EXPECT_EQ(MachineKeyQueryString(key.get(), "Setup\\Missing", "Program", buffer, &size), E_FAIL);
    UniqueKey setup = MachineKeyOpenSubKey(key.get(), "Setup");
    ASSERT_TRUE(setup);
    size = sizeof buffer;
    EXPECT_EQ(MachineKeyEnumKey(setup.get(), 0, buffer, &size), S_OK);
    EXPECT_STREQ(buffer, "Folder");
    EXPECT_FALSE(MachineKeyOpenSubKey(key.get(), nullptr));

    MachineKeyWrapper machineWrapper;
    // Nothing has been opened yet, so the wrapper has to fail instead of using an empty handle.
    EXPECT_EQ(machineWrapper.QueryString(nullptr, "Program", buffer, &size), E_FAIL);
    ASSERT_EQ(machineWrapper.Open((sub + "\\Setup\\Folder").c_str()), S_OK);
    wchar_t wide[MAX_PATH];
    DWORD count = 0;
    EXPECT_EQ(machineWrapper.QueryStringWide(nullptr, L"Program", nullptr, &count), S_OK);
    // The wide calls count characters and not bytes, with the NUL included: the text has 20 units,
    // so 21 are needed.
    EXPECT_EQ(count, text.size() + 1);
    // Room for the 20 characters but not for the NUL must count as too small.
    count = static_cast<DWORD>(text.size());
    EXPECT_EQ(machineWrapper.QueryStringWide(nullptr, L"Program", wide, &count), kRegMoreData);
    count = ARRAYSIZE(wide);
    ASSERT_EQ(machineWrapper.QueryStringWide(nullptr, L"Program", wide, &count), S_OK);
    EXPECT_EQ(std::wstring(wide), text);

    ProfileKeyWrapper profile;
    ASSERT_EQ(profile.OpenWide((L"PelmTest\\" + CaseName()).c_str(), kProfileCreate), S_OK);
    count = ARRAYSIZE(wide);
    EXPECT_EQ(profile.QueryStringWide(L"Setup\\Folder", L"Program", wide, &count), kRegFromMachine);
    EXPECT_EQ(std::wstring(wide), text);
    count = ARRAYSIZE(wide);
    EXPECT_EQ(profile.QueryStringWide(nullptr, L"User", wide, &count), S_OK);
    EXPECT_EQ(std::wstring(wide), L"ユーザー");
    EXPECT_EQ(profile.SetStringWide(nullptr, L"書く", L"漢字"), S_OK);
    std::string data;
    DWORD type = 0;
    ASSERT_TRUE(GetValueW(user.get(), L"書く", &type, &data));
    // Two UTF-16 units and the terminator make 6 bytes, so the NUL has to be stored as well.
    EXPECT_EQ(data, std::string(reinterpret_cast<const char*>(L"漢字"), 6));
    // Opening again closes the held key first.
    EXPECT_EQ(profile.Open("PelmTest\\NoSuchCase", kProfileUserOnly), E_FAIL);
    // After a failed open the wrapper holds nothing; the key from the earlier OpenWide does not
    // stay behind.
    EXPECT_EQ(profile.Key(), nullptr);
}

// A path given in UTF-16 reaches the registry as it is: a name that code page 932 cannot hold is
// not turned into a look-alike on the way.
TEST_F(ProfileKeys, WidePathsAreNotConvertedOnTheirWay) {
    ProfileKeyWrapper profile;
    // This wide name hides the fixture's narrow "sub". Code page 932 has no é, and a best-fit
    // conversion may turn the yen sign into a backslash, which would even change the path.
    const std::wstring sub = L"PelmTest\\" + CaseName() + L"\\caf\u00E9 \u00A5";
    ASSERT_EQ(profile.OpenWide(sub.c_str(), kProfileCreate | kProfileUserOnly), S_OK);
    EXPECT_TRUE(KeyExists(user.get(), L"caf\u00E9 \u00A5"));
    // The two false names are what a detour through code page 932 could leave: look-alike letters
    // here, question marks in the next check.
    EXPECT_FALSE(KeyExists(user.get(), L"cafe \\"));
    EXPECT_FALSE(KeyExists(user.get(), L"caf? ?"));
}

}  // namespace
