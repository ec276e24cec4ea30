// Test fixtures for the install-condition check: installer packages made with Windows
// Installer's own database functions, products "installed" the way Windows Installer records
// them in the machine registry, the maker's setup keys, and a caller that runs the check
// while it reads and dismisses the warning boxes.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace fixture {

constexpr wchar_t kCaption[] = L"Pelmark2016 体験版";

// The registry form of a GUID: the first three groups reversed, the two hex digits of each
// remaining byte swapped, no braces or hyphens.
std::wstring PackGuid(const std::wstring& braced);

using Properties = std::vector<std::pair<std::wstring, std::wstring>>;

// A package with a Property table of these rows and a revision number (summary property 9).
void CreatePackage(const std::wstring& path, const Properties& rows, const std::wstring& revision);
// A database without the Property table.
void CreateEmptyPackage(const std::wstring& path);
void WriteFile(const std::wstring& path, const std::string& bytes);
// Changes one word of a library's resource directory on the way to its version resource
// (the library's first resource), leaving the bytes where they are: the size of the version
// or the language entry's offset of its data entry.
enum class VersionField { size, dataEntry };
void DamageVersionResource(const std::wstring& path, VersionField field, DWORD value);
// A library of the old 16-bit format with one resource, a version block of file version 2.0.
// Its resource table has one type entry (type and count; RT_VERSION by number and 1 describe
// the block), gives lengths in units of 2 to the power of sizeShift, and is tableBytes long.
void WriteOldFormatLibrary(const std::wstring& path, WORD sizeShift, WORD length, WORD type = 0x8010,
                           WORD count = 1, WORD tableBytes = 0x40);

// Products recorded as installed for the machine; removed again with the object.
class InstalledProducts {
public:
    InstalledProducts();
    ~InstalledProducts();
    void Add(const std::wstring& upgradeCode, const std::wstring& productCode, const std::wstring& version,
             const std::wstring& name);

private:
    std::vector<std::wstring> keys_;
};

// The maker's setup keys under HKLM\SOFTWARE\Norvane\Common\SETUP; removed with the object.
class SetupKeys {
public:
    SetupKeys();
    ~SetupKeys();
    void SelectGroup(const std::wstring& group, DWORD value = 1);
    void SelectGroupAsText(const std::wstring& group);  // a value of the wrong type
    void SetFolder(const std::wstring& valueName, const std::wstring& folder);
};

// A folder of the test case's own in the temporary folder, removed with the object.
class TestFolder {
public:
    explicit TestFolder(const std::wstring& name);
    ~TestFolder();
    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }
    std::wstring Subfolder(const std::wstring& name) const;  // created
    // Copies a file that the build put beside the test program into this folder.
    void CopyBuilt(const std::wstring& builtName, const std::wstring& asName) const;

private:
    std::wstring path_;
};

struct Box {
    std::wstring text;  // line ends as line feeds
    HWND owner;
    bool warningIcon;
    bool onlyOk;
};

struct Outcome {
    int answer = 12345;
    std::vector<Box> boxes;
    std::vector<std::wstring> texts() const;
};

// Reads and dismisses the warning boxes until the waitable is signalled and none is left.
std::vector<Box> WatchBoxes(HANDLE running);

// Loads FOLDER\PELM26.dll, calls its ordinal 10 on a worker thread that owns the parent
// window (or none), reads and dismisses every warning box, unloads the library.
Outcome CallCheck(const std::wstring& folder, UINT uiLevel, bool withParent = true, HWND* parentSeen = nullptr);

// Runs the trial setup's stand-in on the folder and reads its answer from what it prints.
Outcome RunTrialSetup(const std::wstring& folder, UINT uiLevel, std::wstring* printed = nullptr);

std::wstring BuiltPath(const std::wstring& name);

}  // namespace fixture
