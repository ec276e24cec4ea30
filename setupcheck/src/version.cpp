// Version texts ("a.b.c") and file versions.
#include <windows.h>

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

// The system's reader copies a library's version resource as far as the file's resource
// directory says it runs, from the file as mapped. A directory that claims more than the file
// holds, or places the resource outside the file, would have it read past the end of the
// mapping: such a resource is no version. A file that does not load as a library is read by
// the system through plain file reads, which stop at its end.
bool VersionResourceInsideFile(const wchar_t* path) {
    UniqueModule library(LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!library) return true;
    const HMODULE module = library.get();
    bool inside = true;
    if (HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION)) {
        const DWORD size = SizeofResource(module, resource);
        HGLOBAL loaded = LoadResource(module, resource);
        const auto* data = static_cast<const BYTE*>(loaded ? LockResource(loaded) : nullptr);
        // A library loaded as data is the view of its file, its handle the view's address
        // with low bits set.
        const void* view = reinterpret_cast<const void*>(reinterpret_cast<ULONG_PTR>(module) & ~ULONG_PTR{3});
        MEMORY_BASIC_INFORMATION mapped{};
        inside = data && VirtualQuery(data, &mapped, sizeof mapped) == sizeof mapped &&
                 mapped.AllocationBase == view &&
                 size <= static_cast<size_t>(static_cast<const BYTE*>(mapped.BaseAddress) + mapped.RegionSize - data);
    }
    return inside;
}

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
bool OldFormatResourceTableSound(const wchar_t* path) {
    UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
    if (!file) return true;
    IMAGE_DOS_HEADER dos{};
    IMAGE_OS2_HEADER ne{};
    if (!ReadAt(file.get(), 0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return true;
    const DWORD header = static_cast<DWORD>(dos.e_lfanew);
    if (!ReadAt(file.get(), header, &ne, sizeof ne) || ne.ne_magic != IMAGE_OS2_SIGNATURE) return true;
    const int length = static_cast<int>(ne.ne_restab) - static_cast<int>(ne.ne_rsrctab);
    if (length <= 0) return true;
    std::unique_ptr<BYTE[]> table(new (std::nothrow) BYTE[length]);
    if (!table || !ReadAt(file.get(), header + ne.ne_rsrctab, table.get(), static_cast<DWORD>(length))) return false;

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
    if (!VersionResourceInsideFile(path) || !OldFormatResourceTableSound(path)) return 0;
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
