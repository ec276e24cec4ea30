// The per-version fix-ups of the settings records, on hand-written blobs, byte for byte after
// "/s" and "/r"; and records that cannot be read, which are carried over as they were.
#include "e2e_common.h"

namespace {

using Fixups = SetkeepRun;

const std::wstring kOperation = L"\\USER\\System\\General\\Operation";
const std::wstring kImage = L"\\USER\\System\\Pane\\Image";
const std::wstring kPrint = L"\\USER\\System\\Pane\\Print";

std::pair<std::wstring, fx::Bytes> Int(const wchar_t* name, int32_t v) { return {name, fx::blob::Int4(v)}; }

fx::Bytes Operation(int v, int32_t outline, int32_t readability) {
    return fx::blob::Record(L"Pelm\\" + std::to_wstring(v) + L".0\\USER\\System\\General\\Operation",
                            {Int(L"ViewType", 0), Int(L"OutlineViewType", outline),
                             Int(L"ScreenReadability", readability), Int(L"ThinkingBar", 1)});
}
fx::Bytes Pane(const wchar_t* name, int32_t center) {
    return fx::blob::Record(std::wstring(L"Pelm\\USER\\System\\Pane\\") + name,
                            {Int(L"Zoom", 100), Int(L"PaperCenterAlign", center)});
}

void SeedRecords(int v, int32_t outline) {
    seed::RegistryVersion(v);
    fx::SetBinary(HKEY_CURRENT_USER, fx::VersionKey(v) + kOperation, L" ", Operation(v, outline, 3));
    fx::SetBinary(HKEY_CURRENT_USER, fx::VersionKey(v) + kImage, L" ", Pane(L"Image", 0));
    fx::SetBinary(HKEY_CURRENT_USER, fx::VersionKey(v) + kPrint, L" ", Pane(L"Print", 0));
}

std::optional<fx::Bytes> Restored(const std::wstring& subkey) {
    return fx::GetBinary(HKEY_CURRENT_USER, std::wstring(fx::kKey28) + subkey, L" ");
}

TEST_F(Fixups, EachVersionGetsItsOwn) {
    const struct {
        int version;
        int32_t outline, outlineAfter, readabilityAfter, centerAfter;
    } cases[] = {
        {15, 1, 2, 0x1040, 1},  // all four
        {16, 1, 2, 0x1040, 0},  // 16 is newer than 15: the panes stay
        {18, 3, 3, 0x1040, 0},  // an outline view type other than 1 stays
        {19, 1, 2, 3, 0},       // only the outline view type
        {27, 1, 2, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        fx::ResetProfile();
        SeedRecords(c.version, c.outline);
        ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
        ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
        EXPECT_EQ(Restored(kOperation), Operation(c.version, c.outlineAfter, c.readabilityAfter));
        EXPECT_EQ(Restored(kImage), Pane(L"Image", c.centerAfter));
        EXPECT_EQ(Restored(kPrint), Pane(L"Print", c.centerAfter));
        EXPECT_TRUE(WorkKeyGone());
    }
}

// A truncated blob, a blob that is no associative array, an element that cannot be a number: each
// record is carried as it was, the others still get their fix-ups, and the run ends normally.
TEST_F(Fixups, UnreadableRecordsAreCarriedAsTheyWere) {
    seed::RegistryVersion(15);
    seed::MemoraVersion(HKEY_CURRENT_USER, 15);
    fx::Bytes cut = Operation(15, 1, 3);
    cut.resize(cut.size() - 5);
    const fx::Bytes notAssoc = fx::blob::Data(fx::blob::Str(L"not a record"));
    const fx::Bytes arrayCenter = fx::blob::Record(L"Pelm\\USER\\System\\Pane\\Print",
                                                  {{L"PaperCenterAlign", fx::blob::Assoc({})}});
    fx::SetBinary(HKEY_CURRENT_USER, fx::VersionKey(15) + kOperation, L" ", cut);
    fx::SetBinary(HKEY_CURRENT_USER, fx::VersionKey(15) + kImage, L" ", notAssoc);
    fx::SetBinary(HKEY_CURRENT_USER, fx::VersionKey(15) + kPrint, L" ", arrayCenter);
    ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
    EXPECT_TRUE(WorkKeyGone());
    EXPECT_EQ(fx::IniValue(L"Registory", L"Source"), L"15");
    EXPECT_EQ(fx::IniValue(L"Memora", L"Source"), L"15");
    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    EXPECT_EQ(Restored(kOperation), cut);
    EXPECT_EQ(Restored(kImage), notAssoc);
    EXPECT_EQ(fx::Hex(Restored(kPrint).value_or(fx::Bytes{})), fx::Hex(arrayCenter));
    EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, std::wstring(fx::kKey28) + L"\\USER\\Component\\Memora15", L"Pane"), 15u);
    EXPECT_TRUE(WorkKeyGone());
}

}  // namespace
