// The standard-type template ("標準タイプ.pmk") of host versions 13 to 20: a compound file whose
// "PMakeFile" storage holds, as streams, settings that later versions keep in the registry.
// Its settings are carried into the work key (MigrateTemplateSettings) and its own tool-box and
// menu files replace the backed-up ones (CopyTemplateToolFiles). Nothing is written into the
// template; every failure makes an operation answer false.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <string>

#include "handles/owners.h"
#include "paths.h"

// Version 13 to 20, and the user's saved document-type choice names another type than the
// standard type.
bool IsTypeMigrationNeeded(int version);

class TypeTemplateReader;
// Runs use (reader) on the version's template when the version needs the migration and its
// template opens; whatever use throws ends only that use. The template is closed afterwards.
template <typename Use>
void WithTypeTemplate(int version, Use&& use);

// A fresh folder of the tool's own below the temporary folder, removed with everything in it
// when the owner goes. An existing folder is never taken over, so nothing of anyone else's is
// removed.
class TemplateWorkFolder {
public:
    TemplateWorkFolder() = default;
    ~TemplateWorkFolder();
    TemplateWorkFolder(const TemplateWorkFolder&) = delete;
    TemplateWorkFolder& operator=(const TemplateWorkFolder&) = delete;

    bool Make();  // true when a fresh folder exists
    void Remove();
    const char* path() const { return path_; }  // with its closing backslash

private:
    PathBytes path_ = {};
};
// The work folder's path (with its closing backslash) into out; the folder stays.
bool MakeTemplateWorkFolder(PathBytes out);

// Copies streams of a storage into files of a folder. Every stream has a 32-byte header of four
// 8-byte fields, the first holding the payload's length; the payload alone is written.
class TemplateStreamExtractor {
public:
    TemplateStreamExtractor() = default;
    virtual ~TemplateStreamExtractor();

    // False for a null storage or a folder (ending with a backslash) that does not exist.
    bool Attach(IStorage* storage, const char* folder);
    // Into the file of the stream's own name in the folder.
    bool ExtractStream(const wchar_t* streamName);
    // Into the file fileName (a name chosen by the caller, never one read from the template).
    bool ExtractStreamTo(const wchar_t* streamName, const char* fileName);

private:
    ComPtr<IStorage> storage_;
    PathBytes folder_ = {};
};

// A stream's payload (after its 32-byte header); false when the stream is missing or shorter
// than its header says.
bool ReadTemplateStream(IStorage* storage, const wchar_t* name, std::string& payload);

class TypeTemplateReader {
public:
    TypeTemplateReader() = default;
    virtual ~TypeTemplateReader();
    TypeTemplateReader(const TypeTemplateReader&) = delete;
    TypeTemplateReader& operator=(const TypeTemplateReader&) = delete;

    // The template's path in the version's per-user folder (created when missing); 13 to 27.
    static bool BuildTemplatePath(int version, PathBytes out);
    // The template and its "PMakeFile" storage open, and "info.bin" names the product and version.
    bool OpenTemplate(int version);
    static bool CheckTemplateInfo(IStorage* storage, int version);
    void Close();

    // Option, document and view settings into the work key; true when every part succeeded.
    bool MigrateTemplateSettings();
    bool ExtractTemplateStreams(const char* folder);
    // "stacklist.inf", and the tool-box and menu streams it names, into the fixed files "TLX"
    // and "MNU" of the folder.
    bool ExtractToolAndMenuStreams(const char* folder);
    static bool MigrateOptionInf(const char* folder);
    static bool MigrateDocumentSettings(const char* folder);
    static bool MigrateViewSettings(const char* folder);
    // The template's tool-box and menu files over the ones the file-list backup copied.
    bool CopyTemplateToolFiles();

private:
    PathBytes path_ = {};
    ComPtr<IStorage> root_;
    ComPtr<IStorage> files_;
};

#include "work_key.h"

template <typename Use>
void WithTypeTemplate(int version, Use&& use) {
    RunGuarded([&] {
        if (!IsTypeMigrationNeeded(version)) return;
        TypeTemplateReader reader;
        if (reader.OpenTemplate(version)) use(reader);
    });
}
