/*
 * Makes and inspects registry keys for the tests through the wide API itself, so that the helpers
 * under test are never used to judge their own results. The case name gives every scratch key its
 * path; ScratchKey clears that path, creates it and removes it again. The set and get functions
 * handle exact bytes, and DumpTree turns a whole key into sorted text that can be compared with a
 * single equality check.
 */
#include "reg_fixture.h"

#include <algorithm>
#include <vector>

// Works only while a test is running, as there is no current test info otherwise. The slashes in
// names of parameterized tests are replaced because a file name is also built from this. Widening
// char by char is enough for ASCII names.
std::wstring CaseName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    return std::wstring(name.begin(), name.end());
}

// Asks for the length first and converts then. The text's length is passed in, so no NUL is
// counted or added; an empty text gives an empty string.
std::string Cp932(const std::wstring& text) {
    int n = WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

ScratchKey::ScratchKey(HKEY hive, const std::wstring& base)
    : hive_(hive), path_(base + L"\\" + CaseName()) {
    // Removes what an aborted run may have left. The result is ignored, since normally there is
    // nothing to delete.
    RegDeleteTreeW(hive_, path_.c_str());
    key_ = CreateKeyW(hive_, path_);
}

ScratchKey::~ScratchKey() {
    // The handle is closed before its key is deleted. The base key stays, because other cases may
    // be using it.
    key_.reset();
    RegDeleteTreeW(hive_, path_.c_str());
}

// Opens the key if it is there and otherwise creates it with its missing parents, so success does
// not prove that it existed. Use KeyExists for that.
UniqueKey CreateKeyW(HKEY parent, const std::wstring& sub) {
    UniqueKey key;
    LSTATUS status = RegCreateKeyExW(parent, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                     key.put(), nullptr);
    EXPECT_EQ(status, ERROR_SUCCESS);
    // The open failed, so there is no handle for the owner to close.
    if (status != ERROR_SUCCESS) key.release();
    return key;
}

// Each failure to open counts as absent, a refused access included.
bool KeyExists(HKEY parent, const std::wstring& sub) {
    UniqueKey key;
    bool found = RegOpenKeyExW(parent, sub.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
    if (!found) key.release();
    return found;
}

void SetValueW(HKEY key, const std::wstring& name, DWORD type, const void* data, DWORD size) {
    // Exactly these bytes: the wide function would count in a NUL that follows a text.
    std::string exact(static_cast<const char*>(data), size);
    // Two non-zero bytes follow the data in memory, while the size passed on leaves them out.
    // Three letters given as 6 bytes are thus stored without a terminator.
    exact.append(2, '\xFF');
    ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, type,
                             reinterpret_cast<const BYTE*>(exact.data()), size),
              ERROR_SUCCESS);
}

void SetStringW(HKEY key, const std::wstring& name, const std::wstring& text) {
    SetValueW(key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
}

void SetDwordW(HKEY key, const std::wstring& name, DWORD value) {
    SetValueW(key, name, REG_DWORD, &value, sizeof value);
}

// Reads the size first and then the data, with no conversion or added NUL. If the first query
// fails, the data string is left as it was.
bool GetValueW(HKEY key, const std::wstring& name, DWORD* type, std::string* data) {
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    data->assign(size, '\0');
    return RegQueryValueExW(key, name.c_str(), nullptr, type, reinterpret_cast<BYTE*>(data->data()),
                            &size) == ERROR_SUCCESS;
}

namespace {

// Writes the key's values and then its subkeys, going down into each with two more spaces of
// indent. A DWORD A of 1 gives "value [A] type 4 data 01 00 00 00".
void Dump(HKEY key, const std::wstring& indent, std::wstring& out) {
    std::vector<std::wstring> lines;
    // Room for the longest value name the registry allows, 16,383 units, and its NUL.
    std::vector<wchar_t> name(16384);  // on the heap: trees may be hundreds of levels deep
    for (DWORD i = 0;; ++i) {
        DWORD length = static_cast<DWORD>(name.size()), type = 0, size = 0;
        if (RegEnumValueW(key, i, name.data(), &length, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS)
            break;
        std::string data;
        GetValueW(key, std::wstring(name.data(), length), &type, &data);
        std::wstring line = indent + L"value [" + std::wstring(name.data(), length) + L"] type " +
                            std::to_wstring(type) + L" data";
        for (unsigned char c : data) {
            wchar_t hex[4];
            swprintf(hex, 4, L" %02x", c);
            line += hex;
        }
        lines.push_back(line + L"\n");
    }
    // Sorted because the registry promises no order of enumeration; otherwise equal trees could
    // give different texts.
    std::sort(lines.begin(), lines.end());
    for (const auto& line : lines) out += line;
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key, i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        subkeys.emplace_back(name.data(), length);
    }
    std::sort(subkeys.begin(), subkeys.end());
    for (const auto& name : subkeys) {
        out += indent + L"key [" + name + L"]\n";
        UniqueKey sub;
        if (RegOpenKeyExW(key, name.c_str(), 0, KEY_READ, sub.put()) == ERROR_SUCCESS)
            Dump(sub.get(), indent + L"  ", out);
        else
            sub.release();
    }
}

}  // namespace

std::wstring DumpTree(HKEY key) {
    std::wstring out;
    Dump(key, L"", out);
    return out;
}
