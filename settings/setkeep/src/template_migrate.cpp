// The option and document settings of an extracted template into the work key.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backup_ini.h"
#include "file_handle.h"
#include "registry/profile_key.h"
#include "registry/raw_key.h"
#include "template_reader.h"
#include "template_tables.h"
#include "work_key.h"

namespace {

constexpr char kDocumentKey[] = "Pelm\\Temp\\USER\\System\\Document";
constexpr int kIniChars = 1024;
constexpr WORD kUtf16Marker = 4;

// The template's INI files hold decimal numbers.
DWORD IniNumber(const char* text) { return DWORD(std::strtol(text, nullptr, 10)); }

// A whole extracted file; false when it is missing or cannot be read.
bool ReadWholeFile(const char* path, std::string& data, bool* missing) {
    *missing = false;
    UniqueFile file = OpenFileForRead(path);
    // An open that fails for whatever reason counts as missing, which MigrateBinarySetting accepts
    // as success.
    if (!file) {
        *missing = true;
        return false;
    }
    LARGE_INTEGER size{};
    // The limit keeps the size within the DWORD that ReadFile takes; a failure here leaves missing
    // false.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 0x7FFFFFFF) return false;
    data.assign(size_t(size.QuadPart), '\0');
    DWORD got = 0;
    // An empty file succeeds without a read, and a short read fails.
    return data.empty() || (ReadFile(file.get(), data.data(), DWORD(data.size()), &got, nullptr) &&
                            got == data.size());
}

bool WriteOptionRow(HKEY key, const char* ini, const OptionList& list, size_t index) {
    const OptionRow& row = list.rows[index];
    // Values are named by position, the row at index 0 being "1", so moving a row in the table
    // renames its value. A row of another kind writes nothing but still uses up its number.
    const std::string name = std::to_string(index + 1);
    // Two bytes for each code page 932 character and two spare: valueChars 50 gives 102 bytes.
    std::vector<char> text(size_t(list.valueChars) * 2 + 2);
    switch (row.kind) {
    case 1:
        IniReadFrom(ini, "Option", row.key, text.data(), list.valueChars);
        // An empty number leaves the value in the key as it was, whereas kind 2 writes an empty
        // string too.
        if (text[0]) SetRegDword(key, name.c_str(), IniNumber(text.data()));
        break;
    case 2:
        IniReadFrom(ini, "Option", row.key, text.data(), int(text.size()));
        SetRegString(key, name.c_str(), text.data());
        break;
    case 3: {
        // One unit more than the reader is told of, zero from the start, so the loop below finds
        // an end even when the text fills valueChars.
        std::vector<wchar_t> wide(size_t(list.valueChars) + 1);
        IniReadWideFrom(ini, "Option", row.key, wide.data(), list.valueChars);
        std::vector<BYTE> data(sizeof kUtf16Marker);
        std::memcpy(data.data(), &kUtf16Marker, sizeof kUtf16Marker);
        for (const wchar_t* p = wide.data(); *p; ++p) {
            // Low byte first and no closing NUL: "A" is stored as 04 00 41 00, and an empty text
            // as the marker alone.
            data.push_back(BYTE(*p));
            data.push_back(BYTE(*p >> 8));
        }
        SetRegBinary(key, name.c_str(), data.data(), DWORD(data.size()));
        break;
    }
    default:
        break;
    }
    return true;
}

// The binary document settings: each file whole as the value " " of its own subkey.
bool MigrateBinarySetting(const ProfileKey* document, const char* folder, const char* fileName,
                          const char* subkey) {
    // Deleted before the file is looked for, so a template without it leaves no older setting
    // behind.
    ProfileKeyDeleteTree(document, subkey);
    PathBytes path;
    if (!JoinPath(path, folder, fileName)) return false;
    std::string data;
    bool missing = false;
    // A missing file is no error; one that opens but cannot be read is, and it ends
    // MigrateDocumentSettings.
    if (!ReadWholeFile(path, data, &missing)) return missing;
    ProfileKeySetBinary(document, subkey, " ", data.data(), DWORD(data.size()));
    return true;
}

// "docstyle.bin": records of a u32 length and that many bytes, in the order of kStyleTargets.
void MigrateDocumentStyle(const ProfileKey* document, const char* folder) {
    struct Target {
        const char* subkey;  // below "PageDeco"; null: the value belongs to the Document key itself
        const char* name;
    };
    // The file carries no names, so the position alone links a record to its row: the tenth goes
    // to PageDeco\OddBottom. A changed order would put data under the wrong value.
    static const Target kStyleTargets[] = {
        {"", "AttrInfo"}, {"", "CharSize"}, {"", "CharSizeUnit"}, {"", "CommonInfo"},
        {"", "HorzRatio"}, {"", "JFont"}, {"", "NFont"}, {"", "RFont"}, {"", "VertRatio"},
        {"OddBottom", "HFInfo"}, {"OddLeft", "HFInfo"}, {"OddRight", "HFInfo"}, {"OddTop", "HFInfo"},
        {nullptr, "Style"}};
    // Both go before the file is read; values whose record is missing or cut off therefore stay
    // deleted.
    ProfileKeyDeleteValue(document, nullptr, "Style");
    ProfileKeyDeleteTree(document, "PageDeco");
    PathBytes path;
    std::string data;
    bool missing = false;
    if (!JoinPath(path, folder, "docstyle.bin") || !ReadWholeFile(path, data, &missing)) return;
    ProfileKeyPtr pageDeco = ProfileKeyOpenSubKey(document, "PageDeco");
    if (!pageDeco || !pageDeco->user) return;
    size_t pos = 0;
    for (const Target& target : kStyleTargets) {
        uint32_t length = 0;
        // pos never passes data.size(), so the subtraction cannot wrap. With 10 bytes and a first
        // length of 6, pos goes to 4 and then 10, and the next round stops here with 0 bytes left.
        if (data.size() - pos < sizeof length) break;
        std::memcpy(&length, data.data() + pos, sizeof length);
        pos += sizeof length;
        if (data.size() - pos < length) break;  // a record cut off ends the reading
        const char* bytes = data.data() + pos;
        pos += length;
        // A null subkey means the Document key, "" means PageDeco itself, and other text a subkey
        // of PageDeco.
        if (!target.subkey)
            ProfileKeySetBinary(document, nullptr, target.name, bytes, length);
        else
            ProfileKeySetBinary(pageDeco.get(), *target.subkey ? target.subkey : nullptr, target.name,
                                bytes, length);
    }
}

}  // namespace

bool TypeTemplateReader::MigrateOptionInf(const char* folder) {
    PathBytes ini;
    if (!JoinPath(ini, folder, "option.inf") || !IsPlainFile(ini)) return false;
    for (const OptionList& list : OptionMigrationTable()) {
        const std::string keyPath = std::string(kWorkKeyPath) + list.subkey;
        // An exception ends the whole migration with false, but rows already written stay in the
        // work key. A key that does not open only skips its row.
        bool listDone = RunGuarded([&] {
            for (size_t i = 0; i < list.rows.size(); ++i) {
                UniqueKey key = OpenRegKey(HKEY_CURRENT_USER, keyPath.c_str(), kRegOpenCreate);
                if (key) WriteOptionRow(key.get(), ini, list, i);
            }
        });
        if (!listDone) return false;
    }
    return true;
}

bool TypeTemplateReader::MigrateDocumentSettings(const char* folder) {
    ProfileKeyPtr document = ProfileKeyOpen(kDocumentKey, kProfileCreate | kProfileUserOnly);
    if (!document) return false;
    PathBytes ini;
    const bool haveIni = JoinPath(ini, folder, "document.inf") && IsPlainFile(ini);
    for (const DocumentRow& row : DocumentMigrationTable()) {
        // Runs even without "document.inf", so values copied from the older version do not outlive
        // the template's.
        ProfileKeyDeleteValue(document.get(), nullptr, row.key);
        if (!haveIni) continue;
        char text[kIniChars * 2];
        IniReadFrom(ini, "Document", row.key, text, sizeof text);
        // An empty number leaves the value deleted; an empty string is written as such.
        if (row.kind == 1 && text[0]) ProfileKeySetDword(document.get(), nullptr, row.key, IniNumber(text));
        if (row.kind == 2) ProfileKeySetString(document.get(), nullptr, row.key, text);
    }
    static const char* const kBinaries[][2] = {{"renban.bin", "Numbering"},
                                               {"renbanrefer.bin", "NumberingRefer"},
                                               {"footnote.bin", "Footnote"},
                                               {"page.bin", "PageRefer"}};
    // The first failure returns before the remaining files and the document style are handled.
    for (const auto& binary : kBinaries)
        if (!MigrateBinarySetting(document.get(), folder, binary[0], binary[1])) return false;
    MigrateDocumentStyle(document.get(), folder);
    return true;
}
