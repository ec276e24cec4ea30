// Seeds the profile that scripts/demo shows setkeep on: a user of Pelmark 18 with registry
// settings (settings records kept as blobs among them), a standard-type template that holds
// part of the settings, the component's settings, a file list with its files and a settings
// file. Written through the platform's own functions, like the tests' fixtures. With "--show" it
// lists the keys under 28.0 instead, the settings records in them decoded.
#include <cstdio>
#include <cstring>

#include "profile_fixture.h"

namespace {

// Wipes the profile and fills it with version 18 data in three steps: registry values, files on
// disk with the list that names them, and a template file. Each step builds its binary values with
// the fixture's blob helpers. The file step writes both the files and the list that points at
// them, so a path changed in one place must change in the other. With "--show" nothing is seeded:
// ShowKey walks the 28.0 keys recursively and hands each value that looks like a settings record
// to a BlobReader, which prints it while reading through it.
const std::wstring k18 = fx::VersionKey(18);
const std::wstring kCommon = L"C:\\Program Files\\Norvane\\Common";

std::pair<std::wstring, fx::Bytes> Int(const wchar_t* name, int32_t v) { return {name, fx::blob::Int4(v)}; }

void SeedRegistry() {
    const HKEY user = HKEY_CURRENT_USER;
    // The record repeats its own key path inside the blob, with "18.0" in it, so the path appears
    // both as the registry key and as text in the data. The two must be kept in step when a key is
    // renamed.
    fx::SetBinary(user, k18 + L"\\USER\\System\\Pane\\Common", L" ",
                  fx::blob::Record(L"Pelm\\18.0\\USER\\System\\Pane\\Common",
                                   {Int(L"ScreenType", 1), Int(L"HScrollBar", 1), Int(L"ReturnMark", 1)}));
    fx::SetBinary(user, k18 + L"\\USER\\System\\Pane\\Image", L" ",
                  fx::blob::Record(L"Pelm\\18.0\\USER\\System\\Pane\\Image",
                                   {Int(L"Zoom", 100), Int(L"PaperCenterAlign", 0)}));
    fx::SetBinary(user, k18 + L"\\USER\\System\\General\\Operation", L" ",
                  fx::blob::Record(L"Pelm\\18.0\\USER\\System\\General\\Operation",
                                   {Int(L"ViewType", 0), Int(L"OutlineViewType", 1), Int(L"ScreenReadability", 3)}));
    fx::SetDword(user, k18 + L"\\USER\\System\\Document", L"FFontSize", 105);
    fx::SetString(user, k18 + L"\\USER\\System\\Document", L"DocJFont", L"\uFF2D\uFF33 \u660E\u671D");
    fx::SetDword(user, k18 + L"\\USER\\Dialog2\\100", L"0", 1);
    fx::SetDword(user, k18 + L"\\USER\\Dialog2\\100", L"1", 0);
    fx::SetDword(user, k18 + L"\\USER\\Dialog2\\101", L"1", 2);
    fx::SetString(user, k18 + L"\\USER\\Dialog2\\370", L"Recent", L"C:\\users\\Public\\Documents\\report.pmd");
    fx::SetDword(user, k18 + L"\\USER\\Dialog2\\243", L"Grid", 8);
    // The user's default document type is not the standard type: the template holds settings.
    fx::Bytes choice = {4, 0};
    const fx::Bytes type = fx::Utf16Data(L"\u30D3\u30B8\u30CD\u30B9\u6587\u66F8");
    // The value is the two bytes 4 and 0 followed directly by the type name as UTF-16 data, so the
    // text starts at offset 2.
    choice.insert(choice.end(), type.begin(), type.end());
    fx::SetBinary(user, k18 + L"\\USER\\Dialog2\\460", L"5", choice);

    fx::SetDword(user, k18 + L"\\USER\\Component\\Memora", L"Pane", 1);
    fx::SetString(user, k18 + L"\\USER\\Component\\Memora", L"LastBook", L"notes");
    fx::SetDword(user, k18 + L"\\USER\\Component\\Memora\\Window", L"Left", 120);
}

void SeedFiles() {
    // "%NVREGNORV%" in the file list stands for the folder held in this value. The "PageStyle"
    // entry below therefore resolves to kCommon\Style\standard.sty, which is why that file is
    // written there.
    fx::SetString(HKEY_LOCAL_MACHINE, L"Software\\Norvane\\Common\\Setup\\Folder", L"Norv", kCommon);
    fx::WriteTextFile(kCommon + L"\\Style\\standard.sty", "standard page style\r\n");
    const std::wstring v18 = fx::VersionFolder(18);
    fx::WriteTextFile(v18 + L"\\Menu\\user.mnu", "the user's menu\r\n");
    fx::WriteTextFile(v18 + L"\\ToolBox\\user.tlx", "the user's tool box\r\n");
    fx::WriteTextFile(v18 + L"\\PELM18.ENV", "[Environment]\r\nRecentFiles=4\r\n");
    const auto entry = [](const wchar_t* key, const std::wstring& path) {
        return std::pair{fx::blob::TextKey(key), fx::blob::Str(path)};
    };
    // The list is an array within an array: the outer one has a single text key, the key path, and
    // its value is the array of entries. The three entries cover the three ways to give a path:
    // the registry token, an environment variable and a plain absolute path.
    fx::SetBinary(HKEY_CURRENT_USER, k18 + L"\\USER\\System\\General\\File", L" ",
                  fx::blob::Data(fx::blob::Assoc(
                      {{fx::blob::TextKey(L"Pelm\\18.0\\USER\\System\\General\\File"),
                        fx::blob::Assoc({entry(L"PageStyle", L"%NVREGNORV%\\Style\\standard.sty"),
                                         entry(L"Menu", L"%APPDATA%\\Norvane\\PELM18\\Menu\\user.mnu"),
                                         entry(L"ToolBox", v18 + L"\\ToolBox\\user.tlx")})}})));
}

void SeedTemplate() {
    std::string docStyle;
    for (const char* record : {"\x01\x00", "\x0A\x00", "\x01\x00"}) {
        // The data contains zero bytes, so both appends need an explicit count; without it each
        // would stop at the first zero and add one byte. Three rounds of 4 + 2 bytes give 18
        // bytes.
        docStyle.append("\x02\x00\x00\x00", 4);
        docStyle.append(record, 2);
    }
    // Several settings differ from those in the registry, such as FFontSize 110 against 105, Zoom
    // 150 against 100 and ViewType 1 against 0, so the restored value tells which source it came
    // from. The names given for TLX and MNU in "stacklist.inf" must match the last two entries,
    // which hold those files.
    fx::WriteTemplate(
        fx::TemplatePath(18),
        {{L"info.bin", fx::TemplateInfo("Pelmark", 18)},
         {L"option.inf", fx::FromText("[Option]\r\nnKeyResponse=2\r\nbInlineInput=1\r\nbHyperLink=1\r\n"
                                      "bSaveBackup=1\r\nnBackupIntervalTime=10\r\nsSaveDisp=PMD\r\n"
                                      "strDirectory=C:\\users\\Public\\Documents\r\n")},
         {L"document.inf", fx::FromText("[Document]\r\nFFontSize=110\r\nMarginUnit=1\r\nDocJFont=" +
                                        fx::Cp932(L"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF") + "\r\n")},
         {L"view.inf", fx::FromText("[View]\r\nViewType=1\r\n[View_Image]\r\nZoom=150\r\n")},
         {L"professional.inf", fx::FromText("[Professional]\r\nStatus=1\r\n")},
         {L"renban.bin", fx::blob::Data(fx::blob::Assoc({}))},
         {L"docstyle.bin", fx::FromText(docStyle)},
         {L"stacklist.inf", fx::FromText("[FileList]\r\nTLX=business.tlx\r\nMNU=business.mnu\r\n")},
         {L"business.tlx", fx::FromText("the template's tool box\r\n")},
         {L"business.mnu", fx::FromText("the template's menu\r\n")}});
}

// ---- showing what 28.0 holds, settings records decoded ------------------------------------

std::string Utf8(const std::wstring& text) {
    // The first call only measures. Because the length is passed instead of -1, no terminator is
    // counted and the string ends up exactly n bytes long; for empty text n is 0 and the result is
    // empty.
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Reads a value record of the "TvmDataSave" format far enough to show it; false on anything
// it does not know.
class BlobReader {
public:
    BlobReader(const fx::Bytes& data) : data_(data) {}
    // Reads one value at pos_ and prints it, calling itself for the values of an array; depth
    // affects only the indentation. On an unknown tag or cut data it returns false at once, and
    // what was printed up to then stays on the screen.
    bool Show(int depth) {
        uint32_t tag;
        if (!U32(&tag)) return false;
        switch (tag) {
        case 1: std::printf("nil\n"); return true;
        case 5: {
            uint32_t v;
            if (!U32(&v)) return false;
            // The number is read unsigned and printed signed, so the bytes FF FF FF FF show as -1.
            std::printf("%d\n", int32_t(v));
            return true;
        }
        case 14: {
            std::wstring text;
            if (!Text(&text)) return false;
            std::printf("\"%s\"\n", Utf8(text).c_str());
            return true;
        }
        case 15: {
            uint32_t n;
            if (!U32(&n) || data_.size() - pos_ < n) return false;
            std::printf("%u bytes\n", n);
            pos_ += n;
            return true;
        }
        case 19: {
            uint32_t count;
            if (!U32(&count)) return false;
            std::printf("{%u}\n", count);
            // Each element is a key kind, a key and a value. Kind 256 marks a number as key, and
            // any other kind is read as text. Elements of the outermost array are indented by 6
            // columns, those one level deeper by 8.
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t kind;
                if (!U32(&kind)) return false;
                std::printf("%*s", 6 + 2 * depth, "");
                if (kind == 256) {
                    uint32_t key;
                    if (!U32(&key)) return false;
                    std::printf("[%d] = ", int32_t(key));
                } else {
                    std::wstring key;
                    if (!Text(&key)) return false;
                    std::printf("%s = ", Utf8(key).c_str());
                }
                if (!Show(depth + 1)) return false;
            }
            return true;
        }
        default: return false;
        }
    }
    // Must be called before Show(), which would otherwise take the header for a tag. The single
    // "=" is an assignment: it moves pos_ past the 16 header bytes and, being non-zero, makes the
    // result true. Shorter data leaves pos_ alone.
    bool Header() { return data_.size() >= 16 && (pos_ = 16); }

private:
    bool U32(uint32_t* v) {
        // The check compares what is left instead of adding to pos_. As pos_ stays within the
        // data, the unsigned subtraction cannot wrap.
        if (data_.size() - pos_ < 4) return false;
        std::memcpy(v, data_.data() + pos_, 4);
        pos_ += 4;
        return true;
    }
    bool Text(std::wstring* text) {
        uint32_t count;
        // The count includes the terminator, so "Zoom" is stored with count 5: 4 characters are
        // kept, 8 bytes copied and 10 skipped. A count of 0 has to be refused, since count - 1
        // would wrap to a huge length.
        if (!U32(&count) || count == 0 || (data_.size() - pos_) / 2 < count) return false;
        text->resize(count - 1);
        std::memcpy(text->data(), data_.data() + pos_, 2 * (count - 1));
        pos_ += 2 * count;
        return true;
    }
    // Only a reference is held, so the buffer must outlive the reader.
    const fx::Bytes& data_;
    size_t pos_ = 0;
};

void ShowKey(const std::wstring& path) {
    std::printf("%s\n", Utf8(path).c_str());
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256, type = 0, size = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
        fx::Bytes data(size);
        // The first call replaced nameLength with the length of the name without its terminator.
        // The second needs the buffer's capacity again: for "Zoom" it would otherwise be offered 4
        // characters where 5 are needed, and fail.
        nameLength = 256;
        RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data.data(), &size);
        std::printf("    %-14s ", nameLength ? Utf8(name).c_str() : "\" \"");
        if (type == REG_DWORD && size == 4) {
            DWORD v;
            std::memcpy(&v, data.data(), 4);
            std::printf("REG_DWORD  %lu\n", v);
        } else if (type == REG_SZ) {
            // The size is in bytes and counts the terminator: "notes" takes 12 bytes, and 12 / 2 -
            // 1 gives 5 characters. The inner test keeps a value of size 0 from wrapping to a huge
            // length.
            std::printf("REG_SZ     \"%s\"\n", Utf8(std::wstring(reinterpret_cast<wchar_t*>(data.data()), size / 2 ? size / 2 - 1 : 0)).c_str());
        } else if (BlobReader blob(data); size > 16 && std::memcmp(data.data(), "TvmDataSave", 11) == 0 &&
                                              blob.Header()) {
            // Header() comes last in the condition, so the reader already stands behind the header
            // here. A record that is understood only in part shows its readable beginning,
            // followed by the note.
            std::printf("settings record ");
            if (!blob.Show(0)) std::printf(" (not shown)\n");
        } else {
            std::printf("REG_BINARY %s\n", fx::Hex(data).c_str());
        }
    }
    std::vector<std::wstring> subkeys = fx::SubkeyNames(HKEY_CURRENT_USER, path);
    RegCloseKey(key);
    // The key was closed before descending, so this function holds no handle of its own open
    // across the recursion.
    for (const std::wstring& sub : subkeys) ShowKey(path + L"\\" + sub);
}

}  // namespace

int main(int argc, char** argv) {
    // "--show": the keys under 28.0, with the settings records they hold decoded.
    if (argc > 1 && std::strcmp(argv[1], "--show") == 0) {
        // Returns before ResetProfile(), so listing the keys leaves the profile as it is.
        ShowKey(fx::kKey28);
        return 0;
    }
    // Any run without "--show" clears the profile first, so nothing from an earlier demo or test
    // mixes with the seeded data.
    fx::ResetProfile();
    SeedRegistry();
    SeedFiles();
    SeedTemplate();
    std::printf("seeded a Pelmark 18 profile\n");
    return 0;
}
