// The standard-type template of versions 13 to 20: its option and document settings reach the
// backup through the work key, read from a compound file made here with StgCreateDocfile.
#include <cstring>

#include "e2e_common.h"

namespace {

const std::wstring kStandardType = L"\u6A19\u6E96\u30BF\u30A4\u30D7";
const std::wstring kBusinessType = L"\u30D3\u30B8\u30CD\u30B9";
const std::wstring kMincho = L"\uFF2D\uFF33 \u660E\u671D";  // ＭＳ 明朝

fx::Bytes Records(const std::vector<std::string>& records) {
    fx::Bytes out;
    for (const std::string& r : records) {
        uint32_t n = uint32_t(r.size());
        out.insert(out.end(), reinterpret_cast<uint8_t*>(&n), reinterpret_cast<uint8_t*>(&n) + 4);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

std::vector<fx::TemplateStream> StandardStreams(int v) {
    return {
        {L"info.bin", fx::TemplateInfo("Pelmark", uint16_t(v))},
        {L"option.inf", fx::FromText("[Option]\r\nnKeyResponse=3\r\nbStopLineEnd=\r\nnCursorInfoToolTip=1\r\n"
                                     "bHyperLink=1\r\nsSaveDisp=abc\r\nstrDirectory=C:\\Docs\r\n"
                                     "nSaveType=5\r\n")},
        {L"document.inf", fx::FromText("[Document]\r\nFFontSize=10\r\nFMargin=\r\nDocJFont=" +
                                       fx::Cp932(kMincho) + "\r\n")},
        {L"renban.bin", fx::Bytes{1, 2, 3, 4}},
        {L"docstyle.bin", Records({"a", "bb", "ccc", "dddd", "eeeee"})},
    };
}

class TemplateMigration : public SetkeepRun {
protected:
    // Version 16 with the pieces of its settings that the template overrides.
    void SeedVersion16() {
        seed::RegistryVersion(16);
        const std::wstring doc = fx::VersionKey(16) + L"\\USER\\System\\Document";
        fx::SetDword(HKEY_CURRENT_USER, doc, L"FMargin", 99);  // listed: deleted, then not set again
        fx::SetDword(HKEY_CURRENT_USER, doc, L"Style", 1);
        fx::SetDword(HKEY_CURRENT_USER, doc + L"\\Footnote", L"Old", 1);
        fx::SetDword(HKEY_CURRENT_USER, doc + L"\\PageDeco\\OddTop", L"HFInfo", 1);
    }
    fx::TreeFile Backup16() {
        EXPECT_EQ(fx::RunSetkeep(L"/s"), 0u);
        EXPECT_EQ(fx::IniValue(L"Registory", L"Source"), L"16");
        return fx::ReadTreeFile(fx::BackupFolder() + L"\\PELM16.DAT");
    }
    static bool NoWorkFolderLeft() {
        for (const std::wstring& name : fx::FolderListing(fx::TempFolder()))
            if (name.rfind(L"PMakeBack", 0) == 0) return false;
        return true;
    }
};

TEST_F(TemplateMigration, OptionAndDocumentSettingsReachTheBackup) {
    SeedVersion16();
    seed::DocumentTypeChoice(16, kBusinessType);
    fx::WriteTemplate(fx::TemplatePath(16), StandardStreams(16));
    const fx::TreeFile file = Backup16();

    const fx::TreeKey* d101 = file.top.Find("USER\\Dialog2\\101");
    ASSERT_NE(d101, nullptr);
    ASSERT_NE(d101->Value("1"), nullptr);
    EXPECT_EQ(d101->Value("1")->data, fx::DwordData(3));   // nKeyResponse
    EXPECT_EQ(d101->Value("2"), nullptr);                  // bStopLineEnd: empty, kind 1
    ASSERT_NE(d101->Value("Seed"), nullptr);               // the copied settings stay
    const fx::TreeKey* d102 = file.top.Find("USER\\Dialog2\\102");
    ASSERT_NE(d102, nullptr);
    ASSERT_NE(d102->Value("1"), nullptr);                  // bHyperLink
    EXPECT_EQ(d102->Value("10"), nullptr);                 // nCursorInfoToolTip: kind 0
    const fx::TreeKey* d103 = file.top.Find("USER\\Dialog2\\103");
    ASSERT_NE(d103, nullptr);
    ASSERT_NE(d103->Value("20"), nullptr);                 // sSaveDisp: REG_SZ
    EXPECT_EQ(d103->Value("20")->type, DWORD(REG_SZ));
    EXPECT_EQ(d103->Value("20")->data, fx::FromText(std::string("abc", 4)));
    ASSERT_NE(d103->Value("26"), nullptr);                 // strDirectory: marker and UTF-16
    fx::Bytes directory = {4, 0};
    for (char c : std::string("C:\\Docs")) directory.insert(directory.end(), {uint8_t(c), 0});
    EXPECT_EQ(d103->Value("26")->type, DWORD(REG_BINARY));
    EXPECT_EQ(d103->Value("26")->data, directory);
    ASSERT_NE(d103->Value("22"), nullptr);                 // strAutoFileNameStyle: empty, marker only
    EXPECT_EQ(d103->Value("22")->data, (fx::Bytes{4, 0}));
    EXPECT_EQ(d103->Value("14"), nullptr);                 // nSaveType: kind 0

    const fx::TreeKey* doc = file.top.Find("USER\\System\\Document");
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(doc->Value("FFontSize"), nullptr);
    EXPECT_EQ(doc->Value("FFontSize")->data, fx::DwordData(10));
    EXPECT_EQ(doc->Value("FMargin"), nullptr);
    ASSERT_NE(doc->Value("DocJFont"), nullptr);
    EXPECT_EQ(doc->Value("DocJFont")->data, fx::FromText(fx::Cp932(kMincho) + std::string(1, '\0')));
    ASSERT_NE(doc->Value("PnumRFont"), nullptr);           // kind 2 absent: an empty text
    EXPECT_EQ(doc->Value("PnumRFont")->data, fx::FromText(std::string(1, '\0')));
    ASSERT_NE(doc->Find("Numbering"), nullptr);
    ASSERT_NE(doc->Find("Numbering")->Value(" "), nullptr);
    EXPECT_EQ(doc->Find("Numbering")->Value(" ")->data, (fx::Bytes{1, 2, 3, 4}));
    EXPECT_EQ(doc->Find("Footnote"), nullptr);             // deleted; no footnote.bin to refill it
    // docstyle.bin ends after its fifth record: five values, no HFInfo, no Style.
    const fx::TreeKey* pageDeco = doc->Find("PageDeco");
    ASSERT_NE(pageDeco, nullptr);
    EXPECT_EQ(pageDeco->values.size(), 5u);
    ASSERT_NE(pageDeco->Value("HorzRatio"), nullptr);
    EXPECT_EQ(pageDeco->Value("HorzRatio")->data, fx::FromText("eeeee"));
    EXPECT_TRUE(pageDeco->subkeys.empty());
    EXPECT_EQ(doc->Value("Style"), nullptr);

    EXPECT_TRUE(NoWorkFolderLeft());
    EXPECT_TRUE(WorkKeyGone());
    // The template itself is read, never changed, and the restore carries the result into 28.0.
    ASSERT_EQ(fx::RunSetkeep(L"/r"), 0u);
    EXPECT_EQ(fx::GetDword(HKEY_CURRENT_USER, std::wstring(fx::kKey28) + L"\\USER\\Dialog2\\101", L"1"), 3u);
    EXPECT_EQ(fx::GetString(HKEY_CURRENT_USER, std::wstring(fx::kKey28) + L"\\USER\\System\\Document", L"DocJFont"),
              kMincho);
}

// Each case keeps the settings as they were copied: no migration took place.
TEST_F(TemplateMigration, OnlyAMatchingTemplateOfAnotherChosenTypeIsUsed) {
    const struct {
        const char* what;
        int version;
        std::wstring chosen;
        const char* product;
        int infoVersion;
    } cases[] = {
        {"standard type chosen", 16, kStandardType, "Pelmark", 16},
        {"no type name after the marker", 16, L"", "Pelmark", 16},
        {"another product's template", 16, kBusinessType, "Pelmaker", 16},
        {"another version's template", 16, kBusinessType, "Pelmark", 17},
        {"version 12 does not migrate", 12, kBusinessType, "Pelmark", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fx::ResetProfile();
        seed::RegistryVersion(c.version);
        seed::DocumentTypeChoice(c.version, c.chosen);
        auto streams = StandardStreams(c.version);
        streams[0].payload = fx::TemplateInfo(c.product, uint16_t(c.infoVersion));
        fx::WriteTemplate(fx::TemplatePath(c.version), streams);
        ASSERT_EQ(fx::RunSetkeep(L"/s"), 0u);
        const std::wstring name = L"\\PELM" + std::to_wstring(c.version) + L".DAT";
        const fx::TreeFile file = fx::ReadTreeFile(fx::BackupFolder() + name);
        const fx::TreeKey* d101 = file.top.Find("USER\\Dialog2\\101");
        ASSERT_NE(d101, nullptr);
        EXPECT_EQ(d101->Value("1"), nullptr);
        EXPECT_EQ(file.top.Find("USER\\System\\Document\\Numbering"), nullptr);
        EXPECT_TRUE(NoWorkFolderLeft());
    }
}

// A template whose streams are missing or cut short: the migration stops where it fails, and
// the backup of everything else is made as ever.
TEST_F(TemplateMigration, BrokenTemplateStillGivesABackup) {
    SeedVersion16();
    seed::DocumentTypeChoice(16, kBusinessType);
    auto streams = StandardStreams(16);
    streams[1].headerOnly = true;  // option.inf claims more than it holds
    fx::WriteTemplate(fx::TemplatePath(16), streams);
    const fx::TreeFile file = Backup16();
    const fx::TreeKey* d101 = file.top.Find("USER\\Dialog2\\101");
    ASSERT_NE(d101, nullptr);
    EXPECT_EQ(d101->Value("1"), nullptr);
    ASSERT_NE(d101->Value("Seed"), nullptr);
    EXPECT_NE(file.top.Find("USER\\System\\Document\\Footnote"), nullptr);  // documents untouched
    EXPECT_TRUE(NoWorkFolderLeft());
    EXPECT_TRUE(WorkKeyGone());

    // A template without its option stream: the migration ends there too.
    streams = StandardStreams(16);
    streams.erase(streams.begin() + 1);
    fx::WriteTemplate(fx::TemplatePath(16), streams);
    const fx::TreeFile noOptions = Backup16();
    ASSERT_NE(noOptions.top.Find("USER\\Dialog2\\101"), nullptr);
    EXPECT_EQ(noOptions.top.Find("USER\\Dialog2\\101")->Value("1"), nullptr);
    EXPECT_NE(noOptions.top.Find("USER\\System\\Document\\Footnote"), nullptr);
    EXPECT_TRUE(NoWorkFolderLeft());

    // A template file that is no compound file at all.
    fx::WriteTextFile(fx::TemplatePath(16), "not a compound file");
    const fx::TreeFile again = Backup16();
    EXPECT_NE(again.top.Find("USER\\Dialog2\\101"), nullptr);
}

// The work folder is one of the tool's own: a folder of the old fixed name is left alone.
TEST_F(TemplateMigration, ExistingFolderOfTheOldNameIsLeftAlone) {
    const std::wstring foreign = fx::TempFolder() + L"\\PMakeBack";
    fx::WriteTextFile(foreign + L"\\keep.txt", "someone's");
    SeedVersion16();
    seed::DocumentTypeChoice(16, kBusinessType);
    fx::WriteTemplate(fx::TemplatePath(16), StandardStreams(16));
    const fx::TreeFile file = Backup16();
    EXPECT_NE(file.top.Find("USER\\System\\Document\\Numbering"), nullptr);
    EXPECT_EQ(fx::ReadFileBytes(foreign + L"\\keep.txt"), fx::FromText("someone's"));
    DeleteFileW((foreign + L"\\keep.txt").c_str());
    RemoveDirectoryW(foreign.c_str());
}

// view.inf and professional.inf land in the pane and operation records that the version has;
// of two spellings of one key the later row wins; a record the version lacks is not made.
TEST_F(TemplateMigration, ViewSettingsLandInTheSettingsRecords) {
    const auto num = [](const wchar_t* name, int32_t v) { return std::pair{std::wstring(name), fx::blob::Int4(v)}; };
    const std::wstring operationPath = L"Pelm\\16.0\\USER\\System\\General\\Operation";
    const std::wstring draftPath = L"Pelm\\16.0\\USER\\System\\Pane\\Draft";
    const std::wstring imagePath = L"Pelm\\16.0\\USER\\System\\Pane\\Image";
    SeedVersion16();
    const std::wstring k16 = fx::VersionKey(16);
    fx::SetBinary(HKEY_CURRENT_USER, k16 + L"\\USER\\System\\General\\Operation", L" ",
                  fx::blob::Record(operationPath, {num(L"ViewType", 0), num(L"OutlineViewType", 1),
                                                   num(L"ScreenReadability", 3), num(L"ThinkingBar", 1)}));
    fx::SetBinary(HKEY_CURRENT_USER, k16 + L"\\USER\\System\\Pane\\Draft", L" ",
                  fx::blob::Record(draftPath, {num(L"Zoom", 100), num(L"CharColorType", 1)}));
    fx::SetBinary(HKEY_CURRENT_USER, k16 + L"\\USER\\System\\Pane\\Image", L" ",
                  fx::blob::Record(imagePath, {num(L"Zoom", 100), num(L"PaperCenterAlign", 0)}));
    seed::DocumentTypeChoice(16, kBusinessType);
    auto streams = StandardStreams(16);
    streams.push_back({L"view.inf", fx::FromText("[View]\r\nViewType=1\r\nThinkingBar=0\r\n"
                                                 "[View_Draft]\r\nZoom=150\r\nCharClorType=2\r\nCharColorType=3\r\n"
                                                 "[View_Image]\r\nCharColorType=4\r\nCharClorType=5\r\n"
                                                 "[View_Print]\r\nZoom=80\r\n")});
    streams.push_back({L"professional.inf", fx::FromText("[Professional]\r\nStatus=1\r\nToolBox=0\r\n")});
    fx::WriteTemplate(fx::TemplatePath(16), streams);
    const fx::TreeFile file = Backup16();

    const auto blobOf = [&file](const char* path) {
        const fx::TreeKey* key = file.top.Find(path);
        const fx::TreeValue* value = key ? key->Value(" ") : nullptr;
        return value ? fx::Hex(value->data) : std::string("(none)");
    };
    // Version 16's own fix-ups follow the migration.
    EXPECT_EQ(blobOf("USER\\System\\General\\Operation"),
              fx::Hex(fx::blob::Record(operationPath,
                                       {num(L"ViewType", 1), num(L"OutlineViewType", 2), num(L"ScreenReadability", 0x1040),
                                        num(L"ThinkingBar", 0), num(L"FinalView", 1), num(L"FinalViewTBXDisp", 0)})));
    EXPECT_EQ(blobOf("USER\\System\\Pane\\Draft"),
              fx::Hex(fx::blob::Record(draftPath, {num(L"Zoom", 150), num(L"CharColorType", 3)})));
    EXPECT_EQ(blobOf("USER\\System\\Pane\\Image"),
              fx::Hex(fx::blob::Record(imagePath, {num(L"Zoom", 100), num(L"PaperCenterAlign", 0),
                                                   num(L"CharColorType", 5)})));
    EXPECT_EQ(file.top.Find("USER\\System\\Pane\\Print"), nullptr);
    EXPECT_TRUE(NoWorkFolderLeft());
}

}  // namespace
