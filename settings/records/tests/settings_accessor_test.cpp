// Settings records on the real registry, blobs written by hand in the value stream format.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "classlib/exceptions.h"
#include "handles/owners.h"
#include "runtime/heap.h"
#include "runtime/value_stream.h"
#include "settings/profile_blob.h"
#include "settings/settings_accessor.h"

namespace {

// Root of everything the tests write below either hive; Clean deletes this whole tree, so a test
// path outside it would be left behind.
const wchar_t kWorkKey[] = L"SOFTWARE\\Norvane\\Pelm\\Temp";
// Serves twice: below "SOFTWARE\Norvane" it is the registry key of record 2, and inside the blob
// it is the key of the one outer element.
const wchar_t kImagePath[] = L"Pelm\\Temp\\USER\\System\\Pane\\Image";

// The value stream, by hand.
std::string U32(uint32_t w) { return std::string(reinterpret_cast<const char*>(&w), 4); }
// The count is in UTF-16 units and includes the NUL: "Zoom" gives 5, then 10 bytes of text.
std::string Counted(const std::wstring& text) {
    return U32(uint32_t(text.size() + 1)) +
           std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
}
// The length 12 is passed explicitly because the literal holds a NUL: 11 letters and the NUL
// itself, which a plain C string conversion would drop.
const std::string kHeader = std::string("TvmDataSave\0", 12) + U32(1);
std::string TextKey(const std::wstring& key) { return U32(257) + Counted(key); }
std::string Int(int32_t value) { return U32(5) + U32(uint32_t(value)); }
std::string Str(const std::wstring& text) { return U32(14) + Counted(text); }
// The count is written as given and not checked against the elements, so a caller that adds an
// element must raise the count too.
std::string Assoc(uint32_t count, const std::string& elements) {
    return U32(19) + U32(count) + elements;
}
// A blob of the host's shape: one element keyed by the record's path, holding the settings.
std::string Blob(const std::wstring& path, uint32_t count, const std::string& settings) {
    return kHeader + Assoc(1, TextKey(path) + Assoc(count, settings));
}

// Opens the key or creates it with its missing parents. EXPECT is used because ASSERT cannot
// return from a function with a result.
UniqueKey Create(HKEY hive, const std::wstring& path) {
    UniqueKey key;
    EXPECT_EQ(RegCreateKeyExW(hive, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              key.put(), nullptr),
              ERROR_SUCCESS);
    return key;
}

void SetValue(HKEY hive, const std::wstring& path, const wchar_t* name, DWORD type,
              const std::string& data) {
    UniqueKey key = Create(hive, path);
    const std::string exact = data + "\xFF\xFF";  // no NUL behind a text for Windows to add
    // The length comes from data, not exact, so the two extra bytes are in the buffer but never
    // stored.
    ASSERT_EQ(RegSetValueExW(key.get(), name, 0, type, reinterpret_cast<const BYTE*>(exact.data()),
                             DWORD(data.size())),
              ERROR_SUCCESS);
}

// The data of a value, or "<missing>".
std::string GetValue(HKEY hive, const std::wstring& path, const wchar_t* name,
                     DWORD* type = nullptr) {
    UniqueKey key;
    if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        key.release();
        return "<missing>";
    }
    // The first query has no buffer and only yields type and size; the second fills a string of
    // exactly that size, so comparisons see each stored byte, NULs included.
    DWORD size = 0;
    if (RegQueryValueExW(key.get(), name, nullptr, type, nullptr, &size) != ERROR_SUCCESS)
        return "<missing>";
    std::string data(size, '\0');
    RegQueryValueExW(key.get(), name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size);
    return data;
}

class Settings : public ::testing::Test {
protected:
    // Cleaning first keeps leftovers of an aborted run out of the test; the block count is taken
    // afterwards as the baseline that TearDown compares with.
    void SetUp() override {
        Clean();
        liveBlocks = RuntimeLiveBlockCount();
    }
    void TearDown() override {
        // Every cell, text and element of a record is freed when it is closed.
        EXPECT_EQ(RuntimeLiveBlockCount(), liveBlocks);
        Clean();
    }
    int32_t liveBlocks = 0;
    // Results are ignored because the tree is usually absent. Tests that write to the machine hive
    // need rights to do so.
    static void Clean() {
        RegDeleteTreeW(HKEY_CURRENT_USER, kWorkKey);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kWorkKey);
    }
    static std::wstring UserPath(const wchar_t* below) {
        return std::wstring(L"SOFTWARE\\Norvane\\") + below;
    }
};

// Four elements, so blobs built from it pass a count of 4. "Zoom" must stay first: two tests cut
// the string right behind or in front of that element's 26 bytes.
const std::string kImageSettings = TextKey(L"Zoom") + Int(100) + TextKey(L"BackColor") +
                                   Str(L"赤") + TextKey(L"CharColor") + Int(-1) +
                                   TextKey(L"BackColor2") + Str(L"緑");

TEST_F(Settings, BlobRecordIsReadChangedAndWrittenBackAtClose) {
    const std::wstring key = UserPath(kImagePath);
    // The blob lives in a value whose name is a single space.
    SetValue(HKEY_CURRENT_USER, key, L" ", REG_BINARY, Blob(kImagePath, 4, kImageSettings));

    SettingsAccessor accessor;
    ASSERT_TRUE(accessor.Open(2));
    EXPECT_EQ(accessor.RecordNumber(), 2);
    int32_t number = 0;
    EXPECT_TRUE(accessor.ReadInteger(0, &number));  // "Zoom"
    EXPECT_EQ(number, 100);
    EXPECT_TRUE(accessor.ReadInteger(4, &number));  // "CharColor"
    EXPECT_EQ(number, -1);
    EXPECT_FALSE(accessor.ReadInteger(3, &number));  // "BackColorType" is not there
    wchar_t text[8];
    // Length goes in as the buffer's capacity in units and comes back as the text's length without
    // the NUL.
    uint32_t length = 8;
    ASSERT_TRUE(accessor.ReadText(2, text, &length));  // "BackColor"
    EXPECT_EQ(std::wstring(text), L"赤");
    EXPECT_EQ(length, 1u);
    length = 1;  // exactly the text's length: no room for the NUL
    EXPECT_FALSE(accessor.ReadText(2, text, &length));
    // The element is stored as an integer; reading it as a real converts 100 to 100.0.
    double real = 0;
    EXPECT_TRUE(accessor.ReadReal(0, &real));
    EXPECT_EQ(real, 100.0);
    uint8_t bytes[4];
    uint32_t size = sizeof bytes;
    ASSERT_TRUE(accessor.ReadBytes(2, bytes, &size));  // a string's units without the NUL
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size),
              std::string(reinterpret_cast<const char*>(L"赤"), 2));
    // One byte is too small for the two of this character: the read fails, yet size comes back as
    // the 2 bytes needed.
    size = 1;
    EXPECT_FALSE(accessor.ReadBytes(2, bytes, &size));
    EXPECT_EQ(size, 2u);
    TextHolder holder;
    InitTextHolder(&holder, nullptr);
    // Table index 2 is "BackColor" and the second argument is appended to that name, so this reads
    // "BackColor2"; the next call asks for "BackColor3", which the blob lacks.
    ASSERT_TRUE(accessor.ReadIndexedText(2, 2, &holder));  // "BackColor2"
    EXPECT_EQ(std::wstring(holder.text->units), L"緑");
    ReleaseTextHolder(&holder);
    InitTextHolder(&holder, nullptr);
    EXPECT_FALSE(accessor.ReadIndexedText(2, 3, &holder));
    ReleaseTextHolder(&holder);

    // A changed element keeps its place, while a new one goes to the end and raises the count from
    // 4 to 5, as the comparison after Close shows.
    ASSERT_TRUE(accessor.WriteInteger(0, 150));
    ASSERT_TRUE(accessor.WriteText(3, L"青", false));  // "BackColorType", new
    // Nothing reaches the registry before Close.
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, key, L" "), Blob(kImagePath, 4, kImageSettings));
    accessor.Close();
    EXPECT_EQ(accessor.RecordNumber(), -1);
    DWORD type = 0;
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, key, L" ", &type),
              Blob(kImagePath, 5,
                   TextKey(L"Zoom") + Int(150) + TextKey(L"BackColor") + Str(L"赤") +
                       TextKey(L"CharColor") + Int(-1) + TextKey(L"BackColor2") + Str(L"緑") +
                       TextKey(L"BackColorType") + Str(L"青")));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
}

// The substr keeps only the "Zoom" element: 4 bytes of key tag, 4 of count, 10 of text and 8 of
// integer, 26 in all, which matches the inner count of 1.
TEST_F(Settings, UnchangedBlobIsNotWrittenBack) {
    const std::wstring key = UserPath(kImagePath);
    // A blob whose container key is not the record's path is used all the same.
    const std::string blob = kHeader + Assoc(1, TextKey(L"other") + Assoc(1, kImageSettings.substr(
                                                                              0, 4 + 4 + 10 + 8)));
    SetValue(HKEY_CURRENT_USER, key, L" ", REG_BINARY, blob);
    {
        // The inner scope destroys the accessor before the final check, so closing by destructor
        // is covered without a call to Close.
        SettingsAccessor accessor;
        ASSERT_TRUE(accessor.Open(2));
        int32_t number = 0;
        EXPECT_TRUE(accessor.ReadInteger(0, &number));
        EXPECT_EQ(number, 100);
        EXPECT_FALSE(accessor.ReadInteger(1, &number));
        // Delete the value: a write-back would bring it back.
        UniqueKey k = Create(HKEY_CURRENT_USER, key);
        RegDeleteValueW(k.get(), L" ");
    }
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, key, L" "), "<missing>");
}

TEST_F(Settings, MissingBlobIsCreatedForWriting) {
    SettingsAccessor accessor;
    EXPECT_FALSE(accessor.Open(2));
    EXPECT_EQ(accessor.RecordNumber(), -1);
    // Unlike Open, this succeeds with no blob present; the blob it leaves holds one outer element
    // named by the record's path.
    ASSERT_TRUE(accessor.OpenForWrite(2));
    ASSERT_TRUE(accessor.WriteInteger(0, 7));
    accessor.Close();
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, UserPath(kImagePath), L" "),
              Blob(kImagePath, 1, TextKey(L"Zoom") + Int(7)));
}

// These streams are well formed but have the wrong shape, so Open answers false; a damaged stream
// raises instead, as MalformedBlobRaisesAndLeavesNothingOpen shows.
TEST_F(Settings, BlobThatIsNoSettingsRecordDoesNotOpen) {
    const std::wstring key = UserPath(kImagePath);
    const std::string notRecords[] = {
        kHeader + Int(5),                                    // not an associative array
        kHeader + Assoc(0, ""),                              // no first element
        kHeader + Assoc(1, TextKey(L"x") + Int(5)),          // first element not one either
    };
    for (const std::string& blob : notRecords) {
        SetValue(HKEY_CURRENT_USER, key, L" ", REG_BINARY, blob);
        SettingsAccessor accessor;
        EXPECT_FALSE(accessor.Open(2));
        int32_t number = 0;
        EXPECT_FALSE(accessor.ReadInteger(0, &number));
    }
}

TEST_F(Settings, MachineBlobIsReadAndTheChangeGoesToTheUser) {
    const std::wstring key = UserPath(kImagePath);
    const std::string blob = Blob(kImagePath, 4, kImageSettings);
    SetValue(HKEY_LOCAL_MACHINE, key, L" ", REG_BINARY, blob);
    // A second value beside the blob, there only to show later that the whole machine key was
    // copied to the user hive.
    SetValue(HKEY_LOCAL_MACHINE, key, L"Other", REG_DWORD, U32(1));
    {
        SettingsAccessor accessor;
        ASSERT_TRUE(accessor.Open(2));
        ASSERT_TRUE(accessor.WriteInteger(0, 1));
    }
    // The machine blob stays byte for byte as it was, though the record was opened from it.
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, key, L" "), blob);
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, key, L" "),
              Blob(kImagePath, 4,
                   TextKey(L"Zoom") + Int(1) + kImageSettings.substr(TextKey(L"Zoom").size() + 8)));
    // The new user key was filled from the machine key before the blob went in.
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, key, L"Other"), U32(1));

    // A user-only record never looks at the machine key.
    const wchar_t operation[] = L"Pelm\\Temp\\USER\\System\\General\\Operation";
    SetValue(HKEY_LOCAL_MACHINE, UserPath(operation), L" ", REG_BINARY,
             Blob(operation, 1, TextKey(L"ViewType") + Int(2)));
    // Record 7 has a blob in the machine hive only, so a successful Open here would mean that hive
    // was consulted.
    SettingsAccessor accessor;
    EXPECT_FALSE(accessor.Open(7));
}

TEST_F(Settings, KeyRecordValues) {
    const std::wstring key = UserPath(L"Pelm\\Temp\\USER\\Dialog2\\100");
    // The literal is split because a, b and c are hex digits and would otherwise be read as part
    // of the \x escape.
    const std::wstring marked = L"\x0004" L"abc";
    SetValue(HKEY_CURRENT_USER, key, L"0", REG_DWORD, U32(5));
    // Ten bytes are four UTF-16 units plus the NUL; the marked text below takes 8 bytes, its
    // marker and three letters, and is stored without a NUL.
    SetValue(HKEY_CURRENT_USER, key, L"1", REG_SZ,
             std::string(reinterpret_cast<const char*>(L"テキスト"), 10));
    SetValue(HKEY_CURRENT_USER, key, L"2", REG_BINARY,
             std::string(reinterpret_cast<const char*>(marked.c_str()), 8));
    // The first unit is 5 instead of the marker 4, so this value reads as bytes but not as text.
    SetValue(HKEY_CURRENT_USER, key, L"3", REG_BINARY, std::string("\x05\x00\x61\x00", 4));

    SettingsAccessor accessor;
    ASSERT_TRUE(accessor.Open(9));
    int32_t number = 0;
    EXPECT_TRUE(accessor.ReadInteger(0, &number));
    EXPECT_EQ(number, 5);
    wchar_t text[16];
    uint32_t length = 16;
    ASSERT_TRUE(accessor.ReadText(1, text, &length));
    EXPECT_EQ(std::wstring(text), L"テキスト");
    ASSERT_TRUE(accessor.ReadText(2, text, &length));
    EXPECT_EQ(std::wstring(text), L"abc");
    EXPECT_FALSE(accessor.ReadText(3, text, &length));  // binary without the marker
    // Room for two characters and the NUL. A key record cuts the text to fit, where the blob
    // record above refuses the read.
    length = 3;  // as much as fits, terminated
    ASSERT_TRUE(accessor.ReadText(1, text, &length));
    EXPECT_EQ(std::wstring(text), L"テキ");
    uint8_t bytes[4];
    uint32_t size = sizeof bytes;
    ASSERT_TRUE(accessor.ReadBytes(3, bytes, &size));
    EXPECT_EQ(size, 4u);
    size = 2;
    EXPECT_FALSE(accessor.ReadBytes(3, bytes, &size));
    EXPECT_EQ(size, 4u);
    TextHolder holder;
    InitTextHolder(&holder, nullptr);
    ASSERT_TRUE(accessor.ReadTextHolder(1, &holder));
    EXPECT_EQ(std::wstring(holder.text->units), L"テキスト");
    ReleaseTextHolder(&holder);
    EXPECT_FALSE(accessor.ReadInteger(9, &number));

    // The accessor moves from record 9 to record 10 without a Close in between.
    ASSERT_TRUE(accessor.OpenForWrite(10));
    EXPECT_TRUE(accessor.WriteText(0, L"漢字", false));
    // With true as the last argument the text is stored as binary behind the marker unit 4: "x"
    // becomes the bytes 04 00 78 00, with no NUL.
    EXPECT_TRUE(accessor.WriteText(1, L"x", true));
    EXPECT_TRUE(accessor.WriteInteger(2, 0x01020304));
    EXPECT_TRUE(accessor.WriteBinary(3, "\x09", 1));
    const std::wstring written = UserPath(L"Pelm\\Temp\\USER\\Dialog2\\101");
    DWORD type = 0;
    // Written at once, not at Close; the text in code page 932 without its NUL.
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, written, L"0", &type),
              std::string(reinterpret_cast<const char*>(L"漢字"), 4));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, written, L"1", &type), std::string("\x04\x00x\x00", 4));
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, written, L"2", &type), U32(0x01020304));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, written, L"3"), "\x09");
    // The machine hive is never written for a user-only record.
    EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, written, L"0"), "<missing>");
}

// Cutting 3 bytes leaves the last counted text shorter than its count says, while all before it is
// intact, so the failure comes late in the parse.
TEST_F(Settings, MalformedBlobRaisesAndLeavesNothingOpen) {
    const std::string blob = Blob(kImagePath, 4, kImageSettings);
    SetValue(HKEY_CURRENT_USER, UserPath(kImagePath), L" ", REG_BINARY,
             blob.substr(0, blob.size() - 3));
    SettingsAccessor accessor;
    bool raised = false;
    try {
        accessor.Open(2);
    } catch (COleException* e) {
        raised = e->m_sc == kStreamFormatError;
        // A class library exception caught by pointer must be freed with Delete, or it would leak.
        e->Delete();
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(accessor.RecordNumber(), -1);
    int32_t number = 0;
    EXPECT_FALSE(accessor.ReadInteger(0, &number));
}

TEST_F(Settings, WriteBlobRefusesWhatIsNotAnAssociativeArray) {
    ProfileKeyWrapper key;
    // The key is created here, so the "<missing>" at the end can only mean that the value was not
    // written.
    ASSERT_EQ(key.Open("Pelm\\Temp\\Blob", kProfileCreate), S_OK);
    ValueCell cell{};
    cell.tag = kTagInt32;
    cell.v.i32 = 3;
    EXPECT_EQ(WriteBlob(key, nullptr, nullptr, &cell), REGDB_E_INVALIDVALUE);
    EXPECT_EQ(GetValue(HKEY_CURRENT_USER, UserPath(L"Pelm\\Temp\\Blob"), L" "), "<missing>");
}

}  // namespace
