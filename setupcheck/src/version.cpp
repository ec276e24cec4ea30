// Version texts ("a.b.c") and file versions.
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>

#include "handles/owners.h"
#include "setupcheck.h"

namespace pelm26 {

uint32_t PackVersion(const wchar_t* text) {
    if (!text) return 0;
    unsigned a = 0, b = 0, c = 0;
    int fields = std::swscanf(text, L"%u.%u.%u", &a, &b, &c);
    uint32_t packed = 0;
    if (fields >= 1) packed = (a & 0xFFu) << 24;
    if (fields >= 2) packed |= (b & 0xFFu) << 16;
    if (fields >= 3) packed |= c & 0xFFFFu;
    return packed;
}

int CompareVersions(const wchar_t* a, const wchar_t* b) {
    uint32_t pa = PackVersion(a), pb = PackVersion(b);
    return pa < pb ? -1 : pa > pb ? 1 : 0;
}

namespace {

bool ReadAt(HANDLE file, DWORD offset, void* data, DWORD size) {
    DWORD read = 0;
    return SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           ReadFile(file, data, size, &read, nullptr) && read == size;
}

WORD WordAt(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// The system's reader of old-format (16-bit) libraries reads the resource table, from the
// resource table's offset to the resident-name table's, and walks it by the counts of its
// entries without holding the walk to the table: a table that ends before its own entries
// do has it read past its buffer. Such a table holds no version for us. A table whose walk
// stays inside it, one the system does not read at all (no length, or one that does not
// come out positive), and files of other formats are left to the system.
bool OldFormatResourceTableSound(HANDLE file, DWORD header) {
    IMAGE_OS2_HEADER ne{};
    if (!ReadAt(file, header, &ne, sizeof ne) || ne.ne_magic != IMAGE_OS2_SIGNATURE) return true;
    const int length = static_cast<int>(ne.ne_restab) - static_cast<int>(ne.ne_rsrctab);
    if (length <= 0) return true;
    std::unique_ptr<BYTE[]> table(new (std::nothrow) BYTE[length]);
    if (!table || !ReadAt(file, header + ne.ne_rsrctab, table.get(), static_cast<DWORD>(length))) return false;

    constexpr WORD kVersionType = 0x8010;  // RT_VERSION, by number
    constexpr WORD kVersionName = 0x8001;  // VS_VERSION_INFO, by number
    constexpr size_t kTypeEntry = 8, kNameEntry = 12;
    const size_t size = static_cast<size_t>(length);
    size_t at = 2;  // after the alignment shift
    for (;;) {
        if (at + 2 > size) return false;
        const WORD type = WordAt(&table[at]);
        if (type == 0) return true;  // the end: no version
        if (at + kTypeEntry > size) return false;
        const WORD count = WordAt(&table[at + 2]);
        if (type == kVersionType) {
            for (size_t i = 0; i < count; ++i) {
                const size_t name = at + kTypeEntry + i * kNameEntry;
                if (name + kNameEntry > size) return false;
                if (WordAt(&table[name + 6]) == kVersionName) return true;
            }
            return true;  // a version type without the version: none
        }
        at += kTypeEntry + count * kNameEntry;
    }
}

// Read from its file, a library's resource section (the one that holds the resource
// directory) is walked by the system through the version's type, name and language entries
// by the offsets in them, without holding them to the section. Every directory and entry on
// those paths must lie in the section, or the library holds no version for us. Files the
// system does not read that way (another format, headers or a section that do not read
// whole, no resource directory) are left to it.
bool PlainResourceTableSound(HANDLE file, DWORD header) {
    union {
        IMAGE_NT_HEADERS32 nt32;
        IMAGE_NT_HEADERS64 nt64;
    } nt{};
    if (!ReadAt(file, header, &nt, sizeof nt.nt32.Signature + sizeof nt.nt32.FileHeader) ||
        nt.nt32.Signature != IMAGE_NT_SIGNATURE)
        return true;
    DWORD read = 0;
    ReadFile(file, &nt.nt32.OptionalHeader, sizeof nt - offsetof(IMAGE_NT_HEADERS32, OptionalHeader), &read,
             nullptr);
    const IMAGE_DATA_DIRECTORY* directory;
    switch (nt.nt32.OptionalHeader.Magic) {
    case IMAGE_NT_OPTIONAL_HDR32_MAGIC:
        directory = &nt.nt32.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
        break;
    case IMAGE_NT_OPTIONAL_HDR64_MAGIC:
        directory = &nt.nt64.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE];
        break;
    default:
        return true;
    }
    if (directory->Size == 0) return true;

    const WORD sectionCount = nt.nt32.FileHeader.NumberOfSections;
    std::unique_ptr<IMAGE_SECTION_HEADER[]> sections(
        new (std::nothrow) IMAGE_SECTION_HEADER[sectionCount ? sectionCount : 1]);
    if (!sections) return false;
    const DWORD sectionTable =
        header + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.nt32.FileHeader.SizeOfOptionalHeader;
    if (!ReadAt(file, sectionTable, sections.get(), sectionCount * sizeof(IMAGE_SECTION_HEADER))) return true;
    const IMAGE_SECTION_HEADER* holder = nullptr;
    for (WORD i = 0; i < sectionCount && !holder; ++i) {
        const IMAGE_SECTION_HEADER& h = sections[i];
        if (directory->VirtualAddress >= h.VirtualAddress &&
            directory->VirtualAddress - h.VirtualAddress < h.SizeOfRawData)
            holder = &h;
    }
    if (!holder) return true;
    LARGE_INTEGER fileSize{};
    if (!GetFileSizeEx(file, &fileSize) ||
        uint64_t{holder->PointerToRawData} + holder->SizeOfRawData > static_cast<uint64_t>(fileSize.QuadPart))
        return true;  // the section does not read whole: the system gives up
    const size_t size = holder->SizeOfRawData;
    std::unique_ptr<BYTE[]> section(new (std::nothrow) BYTE[size]);
    if (!section || !ReadAt(file, holder->PointerToRawData, section.get(), static_cast<DWORD>(size)))
        return false;

    // Offsets in the directory count from its root.
    const uint64_t root = directory->VirtualAddress - holder->VirtualAddress;
    auto inSection = [&](uint64_t offset, uint64_t bytes) { return root + offset + bytes <= size; };
    auto entries = [&](uint64_t offset, const IMAGE_RESOURCE_DIRECTORY_ENTRY** first, size_t* count) {
        if (!inSection(offset, sizeof(IMAGE_RESOURCE_DIRECTORY))) return false;
        const auto* dir = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY*>(&section[root + offset]);
        *count = size_t{dir->NumberOfNamedEntries} + dir->NumberOfIdEntries;
        if (!inSection(offset + sizeof *dir, *count * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY))) return false;
        *first = reinterpret_cast<const IMAGE_RESOURCE_DIRECTORY_ENTRY*>(dir + 1);
        return true;
    };
    auto subdirectory = [](const IMAGE_RESOURCE_DIRECTORY_ENTRY& e) { return uint64_t{e.OffsetToData & 0x7FFFFFFFu}; };
    const IMAGE_RESOURCE_DIRECTORY_ENTRY *types, *names, *languages;
    size_t typeCount, nameCount, languageCount;
    if (!entries(0, &types, &typeCount)) return false;
    for (size_t t = 0; t < typeCount; ++t) {
        if (types[t].NameIsString || types[t].Id != 16) continue;  // RT_VERSION
        if (!entries(subdirectory(types[t]), &names, &nameCount)) return false;
        for (size_t n = 0; n < nameCount; ++n) {
            if (names[n].NameIsString || names[n].Id != VS_VERSION_INFO) continue;
            if (!entries(subdirectory(names[n]), &languages, &languageCount)) return false;
            for (size_t l = 0; l < languageCount; ++l)
                if (!inSection(subdirectory(languages[l]), sizeof(IMAGE_RESOURCE_DATA_ENTRY))) return false;
        }
    }
    return true;
}

// A library's resource tables as the system's reader walks them from its file, in either
// format; a file that does not open, or is no library, is left to the system.
bool ResourceTablesSound(const wchar_t* path) {
    UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
    if (!file) return true;
    IMAGE_DOS_HEADER dos{};
    if (!ReadAt(file.get(), 0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return true;
    const DWORD header = static_cast<DWORD>(dos.e_lfanew);
    return OldFormatResourceTableSound(file.get(), header) && PlainResourceTableSound(file.get(), header);
}

// True when the bytes [p, p + size) lie in the view of a library loaded as data: its
// handle is the view's address with low bits set.
bool InView(HMODULE module, const void* p, size_t size) {
    const void* view = reinterpret_cast<const void*>(reinterpret_cast<ULONG_PTR>(module) & ~ULONG_PTR{3});
    MEMORY_BASIC_INFORMATION mapped{};
    if (!p || VirtualQuery(p, &mapped, sizeof mapped) != sizeof mapped || mapped.AllocationBase != view) return false;
    const auto* end = static_cast<const BYTE*>(mapped.BaseAddress) + mapped.RegionSize;
    return size <= static_cast<size_t>(end - static_cast<const BYTE*>(p));
}

// The system's reader takes a library's version resource where the file's resource directory
// says it is, and copies it as far as the directory says it runs, from the file as mapped.
// A directory whose entry for it, or the resource itself, lies outside the file would have
// it read past the end of the mapping: such a resource is no version. Where the mapped
// library yields no version the system reads the file's resource section itself, whose
// directory ResourceTablesSound holds together.
bool VersionResourceInsideFile(const wchar_t* path) {
    UniqueModule library(LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!library) return true;
    const HMODULE module = library.get();
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    if (!resource) return true;
    if (!InView(module, resource, sizeof(IMAGE_RESOURCE_DATA_ENTRY))) return false;
    const DWORD size = SizeofResource(module, resource);
    HGLOBAL loaded = LoadResource(module, resource);
    return InView(module, loaded ? LockResource(loaded) : nullptr, size);
}

// The size the system answers for a file's version information is its version resource's
// with room for text conversions, four times the resource at most, and the resource lies in
// the file. A larger answer comes from a damaged resource table (an old-format library's
// table scales a 16-bit length by a shift of its own choosing) and is not allocated.
bool VersionInfoSizeFitsFile(const wchar_t* path, DWORD size) {
    WIN32_FILE_ATTRIBUTE_DATA file{};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &file)) return false;
    const uint64_t fileSize = (static_cast<uint64_t>(file.nFileSizeHigh) << 32) | file.nFileSizeLow;
    return size <= 4 * fileSize + 4;
}

}  // namespace

int ReadFileVersion(const wchar_t* path, uint64_t* version) {
    if (!ResourceTablesSound(path) || !VersionResourceInsideFile(path)) return 0;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0 || !VersionInfoSizeFitsFile(path, size)) return 0;
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[size]());
    if (!block) return 0;
    if (!GetFileVersionInfoW(path, 0, size, block.get())) return 0;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.get(), L"\\", &value, &length)) return 0;
    // Only a whole fixed file information with its signature is a version; a damaged or
    // foreign resource is read as none.
    if (!value || length < sizeof(VS_FIXEDFILEINFO)) return 0;
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    if (info->dwSignature != 0xFEEF04BD) return 0;
    *version = (static_cast<uint64_t>(info->dwFileVersionMS) << 32) | info->dwFileVersionLS;
    return 1;
}

}  // namespace pelm26
