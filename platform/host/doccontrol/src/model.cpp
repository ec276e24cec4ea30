/*
 * Keeps one control's state between host calls and renders it on request. Loading a sample empties
 * the paragraphs, inserted text adds new ones, and the cursor picks the one to be styled. Style
 * sets are read from the storage when it is handed over, and later lookups use that copy. Recorded
 * calls pile up until RenderImage writes them, with the paragraphs, into a text description behind
 * a bitmap that has one colour band per paragraph. A sample that cannot be opened raises a row,
 * while a stream that cannot be opened reads as empty text.
 */
#include "model.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "handles/owners.h"
#include "host_object.h"

namespace doccontrol {

namespace {

constexpr DWORD kBadFileRow = 16;

std::wstring ReadStreamText(IStorage* storage, const wchar_t* name) {
    ComPtr<IStream> stream;
    if (FAILED(storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put()))) return {};
    std::wstring text;
    wchar_t buffer[512];
    // Read counts bytes: a full buffer is 1024 bytes and adds 512 units. Zero bytes end the loop.
    ULONG got = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) text.append(buffer, got / sizeof(wchar_t));
    return text;
}

std::wstring ReadTextValue(HKEY key, const wchar_t* name, bool* present) {
    wchar_t buffer[1024];
    // One unit is held back for the terminator written below, since a registry string may be
    // stored without one. A value that does not fit makes the query fail and counts as absent.
    DWORD size = sizeof buffer - sizeof(wchar_t), type = 0;
    *present = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
               type == REG_SZ;
    if (!*present) return {};
    buffer[size / sizeof(wchar_t)] = L'\0';
    return buffer;
}

// A deterministic colour per style name; white for an unstyled paragraph.
COLORREF StyleColour(const std::wstring& style) {
    if (style.empty()) return RGB(255, 255, 255);
    // The unsigned product wraps at 32 bits, which is well defined. The masks below keep each
    // channel within 0 to 127, so a styled band can never be the white of an unstyled one.
    uint32_t h = 2166136261u;
    for (wchar_t c : style) h = (h ^ static_cast<uint16_t>(c)) * 16777619u;
    return RGB(h & 0x7F, (h >> 8) & 0x7F, (h >> 16) & 0x7F);
}

// Bytes go out in machine order, which on Windows is the little-endian order a BMP header needs.
void Put16(std::string& out, uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); }
void Put32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

}  // namespace

ControlSettings ControlSettings::Read() {
    ControlSettings s;
    UniqueKey key;
    // Without the key the defaults stand: layout 1 and no configured failure.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kDocControlSettingsKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return s;
    bool present = false;
    s.userName = ReadTextValue(key.get(), L"UserName", &s.hasUserName);
    s.dateText = ReadTextValue(key.get(), L"DateText", &s.hasDateText);
    s.failMember = Utf8(ReadTextValue(key.get(), L"FailMember", &present));
    s.eventLog = ReadTextValue(key.get(), L"EventLog", &present);
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExW(key.get(), L"Layout", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD)
        s.layout = static_cast<int32_t>(value);
    // The previous query overwrote size, so it must be set again.
    size = sizeof value;
    if (RegQueryValueExW(key.get(), L"FailRow", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD)
        s.failRow = value;
    return s;
}

DocModel::~DocModel() {
    if (storage_) storage_->Release();
}

void DocModel::Log(const std::string& line) const {
    if (settings_.eventLog.empty()) return;
    // The file is opened and closed for each line. Append access puts the text at the end, and a
    // log that cannot be opened is silently skipped.
    UniqueFile file(CreateFileW(settings_.eventLog.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void DocModel::Record(const std::string& call) {
    Log("call " + call);
    calls_.push_back(call);
    // The part before the parenthesis is compared: "Doc.12(5)" gives open = 6 and matches the
    // setting "Doc.12". Row 0 turns the check off.
    const size_t open = call.find('(');
    if (settings_.failRow && call.compare(0, open, settings_.failMember) == 0 && open == settings_.failMember.size())
        RaiseRow(settings_.failRow);
}

void DocModel::LoadSample(const std::wstring& path) {
    ComPtr<IStorage> storage;
    // Opening comes before any change, so a failure leaves the old sample and paragraphs in place.
    if (FAILED(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, storage.put())))
        RaiseRow(kBadFileRow);
    sample_ = ReadStreamText(storage.get(), kSampleNameStream);
    paragraphs_.clear();
    cursor_ = 0;
}

void DocModel::SetAutoStyleStorage(IStorage* storage) {
    // The new reference is taken before the old one is dropped, so passing the same storage again
    // does not destroy it.
    if (storage) storage->AddRef();
    if (storage_) storage_->Release();
    storage_ = storage;
    sets_.clear();
    origin_.clear();
    if (!storage) return;
    origin_ = ReadStreamText(storage, kAutoStyleOriginStream);
    ComPtr<IEnumSTATSTG> elements;
    if (FAILED(storage->EnumElements(0, nullptr, 0, elements.put()))) return;
    STATSTG stat;
    while (elements->Next(1, &stat, nullptr) == S_OK) {
        int32_t set = 0;
        wchar_t tail = 0;
        // The tail catches trailing characters: "SET12" converts one item and is taken, "SET12a"
        // converts two and is not.
        if (stat.type == STGTY_STREAM && std::swscanf(stat.pwcsName, L"SET%d%lc", &set, &tail) == 1) {
            const std::wstring text = ReadStreamText(storage, stat.pwcsName);
            auto& styles = sets_[set];
            size_t at = 0;
            while (at < text.size()) {
                size_t end = text.find(L'\n', at);
                if (end == std::wstring::npos) end = text.size();
                const std::wstring line = text.substr(at, end - at);
                const size_t tab = line.find(L'\t');
                // A line is a number, a tab and a name: "3", tab, "Title" gives kind 3 and name
                // "Title". Lines without a tab are skipped.
                if (tab != std::wstring::npos)
                    styles.emplace_back(static_cast<int16_t>(std::wcstol(line.c_str(), nullptr, 10)),
                                        line.substr(tab + 1));
                at = end + 1;
            }
        }
        // The enumerator allocates the name and the caller must free it, for skipped elements too.
        CoTaskMemFree(stat.pwcsName);
    }
}

int16_t DocModel::StyleKind(const std::wstring& name) const {
    auto it = sets_.find(set_);
    if (it == sets_.end()) return 0;
    // The first exact match wins, and case matters.
    for (const auto& style : it->second)
        if (style.second == name) return style.first;
    return 0;
}

void DocModel::InsertText(const std::wstring& text) {
    size_t at = 0;
    while (at < text.size()) {
        // A final newline adds no empty paragraph: "a\nb\n" gives two, "a\n\nb" gives three. The
        // cursor does not move.
        size_t end = text.find(L'\n', at);
        if (end == std::wstring::npos) end = text.size();
        paragraphs_.push_back(Paragraph{text.substr(at, end - at), {}});
        at = end + 1;
    }
}

void DocModel::StyleParagraph(const std::wstring& style) {
    // NextParagraph moves the cursor without a bound, so this test drops styles aimed outside the
    // list. A step below zero wraps to a huge value and is caught as well.
    if (cursor_ < paragraphs_.size()) paragraphs_[cursor_].style = style;
}

BYTE* DocModel::RenderImage(ULONG* size) {
    *size = 0;
    // Returning here leaves the recorded calls in place for the next image.
    if (!drawing_) return nullptr;
    constexpr uint32_t kWidth = 16, kBand = 2;
    const uint32_t height = kBand * static_cast<uint32_t>(paragraphs_.empty() ? 1 : paragraphs_.size());
    // A row is 48 bytes, already a multiple of four as BMP requires, so no padding is written.
    // Three paragraphs give height 6 and 288 pixel bytes.
    const uint32_t stride = kWidth * 3;
    const uint32_t pixels = stride * height;
    std::string image;
    image += "BM";
    // The size covers the 54 header bytes and the pixels but not the description, so a reader can
    // find the text at that offset: 342 for three paragraphs.
    Put32(image, 54 + pixels);
    Put32(image, 0);
    Put32(image, 54);
    Put32(image, 40);
    Put32(image, kWidth);
    Put32(image, height);
    Put16(image, 1);
    Put16(image, 24);
    for (int i = 0; i < 6; ++i) Put32(image, 0);
    // Rows bottom-up: paragraph 0 is the top band.
    for (uint32_t row = height; row-- > 0;) {
        // BMP stores the bottom row first. With three paragraphs, the first row written is 5,
        // which belongs to paragraph 2.
        const size_t paragraph = row / kBand;
        const COLORREF colour =
            StyleColour(paragraph < paragraphs_.size() ? paragraphs_[paragraph].style : std::wstring());
        for (uint32_t x = 0; x < kWidth; ++x) {
            // A 24-bit BMP pixel is stored blue, green, red.
            image += static_cast<char>(GetBValue(colour));
            image += static_cast<char>(GetGValue(colour));
            image += static_cast<char>(GetRValue(colour));
        }
    }
    std::string description = "sample=" + Utf8(sample_) + "\norigin=" + Utf8(origin_) + "\nset=" + std::to_string(set_) + "\n";
    for (size_t i = 0; i < paragraphs_.size(); ++i)
        description += "paragraph=" + std::to_string(i) + "\t" + Utf8(paragraphs_[i].style) + "\t" +
                       Utf8(paragraphs_[i].text) + "\n";
    for (const std::string& call : calls_) description += "call=" + call + "\n";
    calls_.clear();
    image += description;
    // The caller owns this buffer. It is counted only once allocation has succeeded, and the count
    // holds off unloading.
    auto* buffer = static_cast<BYTE*>(CoTaskMemAlloc(image.size()));
    if (!buffer) return nullptr;
    std::memcpy(buffer, image.data(), image.size());
    *size = static_cast<ULONG>(image.size());
    ++g_liveBuffers;
    return buffer;
}

}  // namespace doccontrol
