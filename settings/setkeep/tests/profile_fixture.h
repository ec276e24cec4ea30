// What the end-to-end tests stand on: the user's profile (registry keys in both hives, the maker's
// folders), seeded and read back through the platform's own functions, never through setkeep's
// code; the real setkeep.exe started as a child process; and readers of what it leaves behind
// (the backup INI, the registry-tree files) written here from the file format alone.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fx {

using Bytes = std::vector<uint8_t>;

// ---- folders ------------------------------------------------------------------------------
std::wstring AppDataFolder();        // the per-user application data folder, no final backslash
std::wstring MakerFolder();          // ...\Norvane
std::wstring BackupFolder();         // ...\Norvane\Pelm\Backup
std::wstring BackupIni();            // ...\Norvane\Pelm\Backup\PELM28.INI
std::wstring VersionFolder(int v);   // ...\Norvane\PELMnn
std::wstring TempFolder();           // GetTempPathW, no final backslash

// Everything setkeep may read or write goes: both hives' "Software\Norvane" and the maker folder.
void ResetProfile();

// ---- registry -----------------------------------------------------------------------------
inline const wchar_t kWorkKey[] = L"Software\\Norvane\\Pelm\\Temp";
inline const wchar_t kKey28[] = L"Software\\Norvane\\Pelm\\28.0";
std::wstring VersionKey(int v);      // Software\Norvane\Pelm\nn.0

void CreateKey(HKEY root, const std::wstring& path);
void SetDword(HKEY root, const std::wstring& path, const wchar_t* name, DWORD value);
void SetString(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text);
void SetBinary(HKEY root, const std::wstring& path, const wchar_t* name, const Bytes& data);
bool KeyExists(HKEY root, const std::wstring& path);
std::optional<DWORD> GetDword(HKEY root, const std::wstring& path, const wchar_t* name);
std::optional<std::wstring> GetString(HKEY root, const std::wstring& path, const wchar_t* name);
std::optional<Bytes> GetBinary(HKEY root, const std::wstring& path, const wchar_t* name);
std::vector<std::wstring> SubkeyNames(HKEY root, const std::wstring& path);

// ---- the program --------------------------------------------------------------------------
// Runs setkeep.exe (beside the test program) with the command line's tail as given ("" gives
// none at all); answers its exit code. Fails the test when it cannot start or does not end.
// folder: the current folder it starts in (empty: the test's own).
DWORD RunSetkeep(const std::wstring& args, const std::wstring& folder = L"");

// ---- backup INI and files -----------------------------------------------------------------
std::wstring IniValue(const wchar_t* section, const wchar_t* key);
std::vector<std::wstring> IniSections();
bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);
void MakeFolder(const std::wstring& path);  // with every missing folder above it
Bytes ReadFileBytes(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const Bytes& data);  // creates missing folders
void WriteTextFile(const std::wstring& path, const std::string& text);
std::vector<std::wstring> FolderListing(const std::wstring& folder);  // names, sorted

std::string Cp932(const std::wstring& text);
std::string Hex(const Bytes& data);  // for failure messages
Bytes Utf16Data(const std::wstring& text);  // REG_SZ data as the wide functions store it

// ---- registry-tree files ------------------------------------------------------------------
struct TreeValue {
    DWORD type = 0;
    std::string name;  // code page 932 bytes
    Bytes data;
};
struct TreeKey {
    std::string name;
    std::vector<TreeValue> values;
    std::vector<TreeKey> subkeys;
    // A key below this one by a backslash path ("USER\Dialog2\100"); null when absent.
    const TreeKey* Find(const std::string& path) const;
    const TreeValue* Value(const std::string& name) const;
    size_t CountKeys() const;  // this key and every key below it
};
struct TreeFile {
    TreeKey top;
    bool endToken = false;  // the file ended with token 8
};
// Strict reader of the token format: anything malformed or trailing throws std::runtime_error.
TreeFile ReadTreeFile(const std::wstring& path);
// The bytes of a tree file holding top, written by hand for the restore tests.
Bytes TreeFileBytes(const TreeKey& top);
Bytes DwordData(DWORD v);

// ---- settings blobs (values in the "TvmDataSave" format), byte by byte ---------------------
namespace blob {
Bytes Int4(int32_t v);
Bytes Str(const std::wstring& text);
Bytes Binary(const Bytes& data);
Bytes Nil();
Bytes TextKey(const std::wstring& key);
Bytes NumKey(int32_t key);
Bytes Assoc(const std::vector<std::pair<Bytes, Bytes>>& elements);  // key record, value record
Bytes Data(const Bytes& value);  // the 16-byte header, then the value record
// A settings record: an associative array whose one element (keyed by the record's path)
// holds the record's own associative array of named settings.
Bytes Record(const std::wstring& path, const std::vector<std::pair<std::wstring, Bytes>>& named);
}  // namespace blob

// ---- standard-type templates (compound files) ---------------------------------------------
// A stream of a template's "PMakeFile" storage: a 32-byte header whose first field holds the
// payload's length, then the payload.
struct TemplateStream {
    std::wstring name;
    Bytes payload;
    bool headerOnly = false;  // the stream is cut off after its header
};
Bytes TemplateInfo(const char* product, uint16_t version);  // the 908-byte "info.bin" payload
// Writes the compound file with its "PMakeFile" storage holding the given streams.
void WriteTemplate(const std::wstring& path, const std::vector<TemplateStream>& streams);
std::wstring TemplatePath(int v);  // ...\Norvane\PELMnn\PelmMake\標準タイプ.pmk
Bytes FromText(const std::string& text);

}  // namespace fx
