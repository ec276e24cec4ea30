/*
 * Opens a version's standard-type template, checks it, and unpacks its streams into a temporary
 * folder from which the migrations read. OpenTemplate builds the path, opens the outer and the
 * inner storage and compares the info record; extraction works on the inner storage, so it has to
 * come after a successful OpenTemplate. A stream passes through ReadTemplateStream, which measures
 * it against its header, before a file is created for it. TemplateWorkFolder owns the folder and
 * deletes it when it goes out of scope, after the last migration has run.
 */
#include "template_reader.h"

#include <cstdio>
#include <cstring>

#include "codepage/cp932.h"
#include "file_handle.h"
#include "registry/raw_key.h"
#include "text/folders.h"
#include "text/primitives.h"
#include "text/profile.h"

namespace {

// Compound files want substorages and streams opened in exclusive mode, so one mode serves the
// root and what lies below it.
constexpr DWORD kStreamRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr ULONG kHeaderField = 8;
constexpr ULONG kHeaderFields = 4;
constexpr ULONG kInfoSize = 908;

// "標準タイプ": the standard type's name in code page 932.
constexpr char kStandardTypeFile[] = "PelmMake\\\x95\x57\x8F\x80\x83\x5E\x83\x43\x83\x76.pmk";
constexpr wchar_t kStandardTypeName[] = L"\u6A19\u6E96\u30BF\u30A4\u30D7";

// IStream::Read may report success with fewer bytes at the end of a stream, so the count is
// compared too.
bool ReadExactly(IStream* stream, void* buffer, ULONG size) {
    ULONG got = 0;
    return SUCCEEDED(stream->Read(buffer, size, &got)) && got == size;
}

// The payload length from the stream's 32-byte header.
bool ReadStreamHeader(IStream* stream, ULONG* length) {
    unsigned char field[kHeaderField];
    for (ULONG i = 0; i < kHeaderFields; ++i) {
        if (!ReadExactly(stream, field, kHeaderField)) return false;
        // The length is the low four bytes of the first field: 10 00 00 00 gives 16. The other
        // three fields are still read, which leaves the stream at byte 32, where the payload
        // starts.
        if (i == 0) std::memcpy(length, field, sizeof *length);
    }
    return true;
}

}  // namespace

// ---- the user's choice -----------------------------------------------------------------

bool IsTypeMigrationNeeded(int version) {
    if (version < 13 || version > 20) return false;
    char path[64];
    std::snprintf(path, sizeof path, "%s\\%2d.0\\USER\\Dialog2\\460", "Software\\Norvane\\Pelm", version);
    UniqueKey key = OpenRegKey(HKEY_CURRENT_USER, path, 0);
    if (!key) return false;
    // A u16 marker, then the type's name in UTF-16; the zeroed tail terminates it.
    wchar_t value[512] = {};
    // The limit stays below the buffer's 512 elements, so the last one keeps its zero and the name
    // ends inside the buffer.
    DWORD size = 511;
    if (QueryRegBinary(key.get(), "5", value, &size) != S_OK) return false;
    const wchar_t* name = value + 1;
    return *name != L'\0' && CompareWideText(name, kStandardTypeName) != 0;
}

// ---- the work folder -------------------------------------------------------------------

bool MakeTemplateWorkFolder(PathBytes out) {
    out[0] = '\0';
    PathBytes temp;
    const int length = GetTempFolder(kPathSize, temp);
    if (length <= 0 || length >= kPathSize) return false;
    if (temp[length - 1] != '\\' && !JoinPath(temp, temp, "\\")) return false;
    // A name of this process's own; one that exists already belongs to someone else.
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, "PMakeBack%lX.%u\\", GetCurrentProcessId(), attempt);
        if (!JoinPath(out, temp, name)) return false;
        if (CreateDirectoryW(WideFromCp932Exact(out).c_str(), nullptr)) return true;
        // A taken name leads to the next number, for example from PMakeBack1A2C.0 to
        // PMakeBack1A2C.1 in process 0x1A2C. Another error would meet the next name as well, so
        // the loop ends.
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    // Clears the last name tried: Remove deletes whatever path_ names, and that folder may not be
    // this process's.
    out[0] = '\0';
    return false;
}

TemplateWorkFolder::~TemplateWorkFolder() { Remove(); }

bool TemplateWorkFolder::Make() {
    Remove();
    return MakeTemplateWorkFolder(path_);
}

void TemplateWorkFolder::Remove() {
    if (path_[0]) RemoveFolderTree(path_);
    path_[0] = '\0';
}

// ---- streams ---------------------------------------------------------------------------

bool ReadTemplateStream(IStorage* storage, const wchar_t* name, std::string& payload) {
    if (!storage) return false;
    ComPtr<IStream> stream;
    if (FAILED(storage->OpenStream(name, nullptr, kStreamRead, 0, stream.put()))) return false;
    ULONG length = 0;
    if (!ReadStreamHeader(stream.get(), &length)) return false;
    // The header's length is the template's word only: the stream must hold that much.
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
    const ULONGLONG header = kHeaderField * kHeaderFields;
    // The size is compared with 32 first because the unsigned subtraction would wrap below it. A
    // stream of 40 bytes may claim 8 but not 9, and the check comes before a buffer of that length
    // is allocated.
    if (stat.cbSize.QuadPart < header || length > stat.cbSize.QuadPart - header) return false;
    payload.assign(length, '\0');
    return length == 0 || ReadExactly(stream.get(), payload.data(), length);
}

TemplateStreamExtractor::~TemplateStreamExtractor() = default;

bool TemplateStreamExtractor::Attach(IStorage* storage, const char* folder) {
    // Both are cleared first and storage_ is set last, so after a failed Attach the extraction
    // calls meet a null storage and answer false.
    storage_.reset();
    folder_[0] = '\0';
    if (!storage) return false;
    const DWORD a = FileAttributesOf(folder);
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (!JoinPath(folder_, folder, "")) return false;
    storage_ = ComPtr<IStorage>::Share(storage);
    return true;
}

bool TemplateStreamExtractor::ExtractStreamTo(const wchar_t* streamName, const char* fileName) {
    std::string payload;
    // The whole payload is in memory before the file is created, so a missing or cut stream leaves
    // no file behind.
    if (!ReadTemplateStream(storage_.get(), streamName, payload)) return false;
    PathBytes path;
    if (!IsBareFileName(fileName) || !JoinPath(path, folder_, fileName)) return false;
    UniqueFile file = CreateFileForWrite(path, FILE_ATTRIBUTE_TEMPORARY, FILE_SHARE_WRITE);
    if (!file) return false;
    DWORD written = 0;
    if (!payload.empty() &&
        (!WriteFile(file.get(), payload.data(), DWORD(payload.size()), &written, nullptr) ||
         written != payload.size()))
        return false;
    FlushFileBuffers(file.get());
    return file.reset();
}

bool TemplateStreamExtractor::ExtractStream(const wchar_t* streamName) {
    const std::string name = Cp932FromWideExact(streamName);
    return !name.empty() && ExtractStreamTo(streamName, name.c_str());
}

// ---- the template ----------------------------------------------------------------------

TypeTemplateReader::~TypeTemplateReader() { Close(); }

void TypeTemplateReader::Close() {
    // The inner storage goes before the root it was opened from. Both may be null here, as
    // OpenTemplate calls this on entry.
    files_.reset();
    root_.reset();
}

bool TypeTemplateReader::BuildTemplatePath(int version, PathBytes out) {
    out[0] = '\0';
    if (version < 13 || version > 27) return false;
    char folder[16];
    std::snprintf(folder, sizeof folder, "PELM%d", version);
    PathBytes base;
    AppDataFolderPath(folder, base, kProfileCreateFolders | kProfileEndWithSlash);
    return base[0] && JoinPath(out, base, kStandardTypeFile);
}

bool TypeTemplateReader::CheckTemplateInfo(IStorage* storage, int version) {
    if (!storage) return false;
    ComPtr<IStream> stream;
    if (FAILED(storage->OpenStream(L"info.bin", nullptr, kStreamRead, 0, stream.put()))) return false;
    // The record follows the header whatever length the header gives it.
    ULONG length = 0;
    // The extra byte stays zero, so strcmp ends inside the buffer even when the record holds no
    // NUL.
    char info[kInfoSize + 1] = {};
    if (!ReadStreamHeader(stream.get(), &length) || !ReadExactly(stream.get(), info, kInfoSize)) return false;
    // The product's name, NUL-terminated, then the version as a u16 at offset 100.
    const unsigned short stored = static_cast<unsigned char>(info[100]) |
                                  static_cast<unsigned char>(info[101]) << 8;
    // Version 17 is stored as the bytes 11 00 and read back as 17; a template of another version
    // in this folder is refused.
    return std::strcmp(info, "Pelmark") == 0 && stored == version;
}

bool TypeTemplateReader::OpenTemplate(int version) {
    Close();
    if (!BuildTemplatePath(version, path_)) return false;
    const std::wstring wide = WideFromCp932Exact(path_);
    if (wide.empty()) return false;
    if (FAILED(StgOpenStorage(wide.c_str(), nullptr, kStreamRead, nullptr, 0, root_.put()))) return false;
    if (FAILED(root_->OpenStorage(L"PMakeFile", nullptr, kStreamRead, nullptr, 0, files_.put()))) {
        Close();
        return false;
    }
    if (!CheckTemplateInfo(files_.get(), version)) {
        Close();
        return false;
    }
    return true;
}

bool TypeTemplateReader::ExtractTemplateStreams(const char* folder) {
    static const wchar_t* const kStreams[] = {
        L"view.inf",     L"option.inf", L"professional.inf", L"document.inf",   L"docstyle.bin",
        L"page.bin",     L"renban.bin", L"footnote.bin",     L"renbanrefer.bin"};
    TemplateStreamExtractor extractor;
    if (!extractor.Attach(files_.get(), folder)) return false;
    for (const wchar_t* name : kStreams) extractor.ExtractStream(name);  // a missing one is skipped
    return true;
}

bool TypeTemplateReader::MigrateTemplateSettings() {
    TemplateWorkFolder work;
    if (!work.Make()) return false;
    // The chain stops at the first failure, and settings written by the earlier parts stay in the
    // work key.
    return ExtractTemplateStreams(work.path()) && MigrateOptionInf(work.path()) &&
           MigrateDocumentSettings(work.path()) && MigrateViewSettings(work.path());
}
