/*
 * Builds the registry state of an older version in the user hive, or for component settings in a
 * hive the caller names. The subkey list is the shared base: the seeding loop and the lookup by
 * name both number subkeys by their position in it, so order matters as much as content.
 */
#include "seed.h"

#include <algorithm>

namespace seed {

std::vector<std::wstring> ListedSubkeys(int v) {
    std::vector<std::wstring> list = {
        L"\\BC", L"\\USER\\NewType", L"\\USER\\System\\Pane", L"\\USER\\System\\Document",
        L"\\USER\\System\\General\\Operation", L"\\USER\\System\\General\\JumpPalette",
        L"\\USER\\Dialog2\\100", L"\\USER\\Dialog2\\101", L"\\USER\\Dialog2\\102",
        L"\\USER\\Dialog2\\103", L"\\USER\\Dialog2\\104", L"\\USER\\Dialog2\\370",
        L"\\USER\\Dialog2\\140", L"\\USER\\Dialog2\\141", L"\\USER\\Dialog2\\142",
        L"\\USER\\Dialog2\\243", L"\\USER\\Dialog2\\298", L"\\USER\\Dialog2\\299",
        L"\\USER\\Dialog2\\308", L"\\USER\\Dialog2\\554"};
    auto drop = [&list](std::initializer_list<const wchar_t*> names) {
        // Each name must still be in the list, since erasing at end() is undefined; the three
        // drops below therefore share no name.
        for (const wchar_t* name : names) list.erase(std::find(list.begin(), list.end(), name));
    };
    // The cuts add up: version 16 takes the first two and keeps 16 of 20 entries, version 13 takes
    // all three.
    if (v <= 26) drop({L"\\USER\\System\\General\\JumpPalette", L"\\USER\\Dialog2\\554"});
    if (v <= 20) drop({L"\\BC", L"\\USER\\NewType"});
    if (v <= 13) drop({L"\\USER\\Dialog2\\298", L"\\USER\\Dialog2\\299", L"\\USER\\Dialog2\\308"});
    return list;
}

DWORD SeedValueOf(int v, const std::wstring& subkey) {
    const auto list = ListedSubkeys(v);
    // Dropped entries shift later positions: "\USER\Dialog2\101" is 27007 for version 27 but 16004
    // for 16. An unlisted name yields the list's size as index, a value never seeded.
    return SeedValue(v, size_t(std::find(list.begin(), list.end(), subkey) - list.begin()));
}

void RegistryVersion(int v) {
    const std::wstring key = fx::VersionKey(v);
    const auto list = ListedSubkeys(v);
    for (size_t i = 0; i < list.size(); ++i) {
        fx::SetDword(HKEY_CURRENT_USER, key + list[i], L"Seed", SeedValue(v, i));
        fx::SetString(HKEY_CURRENT_USER, key + list[i], L"Name", L"version " + std::to_wstring(v));
    }
    fx::SetDword(HKEY_CURRENT_USER, key + L"\\USER\\System\\Pane\\Nested", L"Depth", 2);
    fx::SetDword(HKEY_CURRENT_USER, key + L"\\USER\\Dialog2\\999", L"Unlisted", 1);
}

void DocumentTypeChoice(int v, const std::wstring& type) {
    // The marker is 4, low byte first.
    fx::Bytes data = {4, 0};
    const fx::Bytes name = fx::Utf16Data(type);
    data.insert(data.end(), name.begin(), name.end());
    fx::SetBinary(HKEY_CURRENT_USER, fx::VersionKey(v) + L"\\USER\\Dialog2\\460", L"5", data);
}

void MemoraVersion(HKEY hive, int v) {
    const std::wstring key = fx::VersionKey(v) + L"\\USER\\Component\\Memora";
    fx::SetDword(hive, key, L"Pane", DWORD(v));
    fx::SetDword(hive, key + L"\\Window", L"Left", DWORD(10 * v));
}

}  // namespace seed
