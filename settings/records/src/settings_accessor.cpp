// The settings record accessor: record selection, the key records (kinds 1 and 2), and the
// dispatch of every element operation by the record's kind.
#include "settings/settings_accessor.h"

#include <cstring>
#include <vector>

#include "codepage/cp932.h"
#include "registry/machine_key.h"
#include "registry/raw_key.h"
#include "runtime/convert.h"
#include "settings_entries.h"

namespace {

// The machine-wide choice of whether the user's keys are used at all: 0 when it is not set.
int ReadUserCustomFlag() {
    // A missing key or value counts as 0, and every nonzero flag becomes 1, because the accessor
    // tests its choice with == 1.
    DWORD flag = 0;
    UniqueKey key = MachineKeyOpen("Common\\UserCstFlag");
    if (!key || QueryRegDword(key.get(), "Flag", &flag) != S_OK) return 0;
    return flag ? 1 : 0;
}

// Key records mark a text stored as binary with this first unit.
constexpr uint16_t kBinaryTextMarker = 4;

}  // namespace

// Close writes a changed blob back, so an accessor that simply goes out of scope still attempts to
// save its changes.
SettingsAccessor::~SettingsAccessor() { Close(); }

bool SettingsAccessor::IsKeyRecord() const {
    return entry_ && (entry_->kind == kRecordKeyByNumber || entry_->kind == kRecordKeyByName);
}

bool SettingsAccessor::IsBlobRecord() const {
    return entry_ && (entry_->kind == kRecordBlobByNumber || entry_->kind == kRecordBlobByName);
}

// Close runs first, even when n turns out to be unknown, since its write-back needs the old
// record's entry_ and path_. After a false return no record is held.
bool SettingsAccessor::SelectSettingsEntry(int n) {
    Close();
    const SettingsEntry* entry = FindSettingsEntry(n);
    if (!entry) return false;
    entry_ = entry;
    number_ = n;
    // The machine-wide flag is read only while the choice is still -1, so at most once per
    // accessor; after that the known value is reused.
    if (entry->flags & kRecordUserOnly)
        useUserKey_ = 1;
    else if (useUserKey_ == -1)
        useUserKey_ = ReadUserCustomFlag();
    keyPath_ = SettingsEntryPath(*entry);
    return true;
}

// Reading tries the machine key next to the user key, since KeyRead looks in both. Writing settles
// on one: with useUserKey_ 0 it is the machine key, with 1 the user key, and the machine key only
// if the user key could not be opened.
bool SettingsAccessor::OpenKeys(bool forWrite) {
    HKEY hives[2] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    if (!forWrite) {
        if (useUserKey_ == 1) user_ = OpenRegKey(hives[0], keyPath_.c_str(), 0);
        machine_ = OpenRegKey(hives[1], keyPath_.c_str(), 0);
        return user_ || machine_ || (entry_->flags & kRecordOpenWithoutKey);
    }
    // User-only records return inside this branch, so a user key that fails to open never leads to
    // creating the machine key.
    if (entry_->flags & kRecordUserOnly) {
        useUserKey_ = 1;
        user_ = OpenRegKey(hives[0], keyPath_.c_str(), kRegOpenCreate);
        return static_cast<bool>(user_);
    }
    if (useUserKey_ == 1) user_ = OpenRegKey(hives[0], keyPath_.c_str(), kRegOpenCreate);
    if (!user_) machine_ = OpenRegKey(hives[1], keyPath_.c_str(), kRegOpenCreate);
    return user_ || machine_;
}

bool SettingsAccessor::Open(int n) {
    if (!SelectSettingsEntry(n)) return false;
    bool opened = false;
    try {
        // A record that is neither a key nor a blob record gives false here and is closed below.
        opened = IsKeyRecord() ? OpenKeys(false) : IsBlobRecord() && LoadBlob();
    } catch (...) {
        Close();  // a malformed blob's error passes on; the record does not stay half open
        throw;
    }
    if (!opened) Close();
    return opened;
}

bool SettingsAccessor::OpenForWrite(int n) {
    if (!SelectSettingsEntry(n)) return false;
    bool opened = false;
    try {
        if (IsKeyRecord()) {
            opened = OpenKeys(true);
        } else if (IsBlobRecord()) {
            // LoadBlob must run first even when there is no blob, as it sets the path_ that
            // CreateBlob uses. container_ is then the one sign that either of them succeeded.
            if (!LoadBlob()) CreateBlob();
            opened = container_ != nullptr;
        }
    } catch (...) {
        Close();
        throw;
    }
    if (!opened) Close();
    return opened;
}

// Turns an element index into a registry value name: index 7 is the value "7" in a numbered
// record, but the eighth entry of the name table in a named one. An index outside the table fails.
bool SettingsAccessor::KeyValueName(int index, std::string& name) const {
    if (entry_->kind == kRecordKeyByNumber) {
        name = std::to_string(index);
        return true;
    }
    const char* named = SettingsElementName(*entry_, index);
    if (!named) return false;
    name = named;
    return true;
}

bool SettingsAccessor::KeyRead(int index, std::string& data, DWORD& type) {
    std::string name;
    if (!KeyValueName(index, name)) return false;
    // The choice is made value by value: one that is missing under the user key is still found
    // under the machine key.
    HKEY keys[2] = {useUserKey_ == 1 ? user_.get() : nullptr, machine_.get()};
    for (HKEY key : keys) {
        DWORD size = 0;
        if (!key || QueryRegValue(key, name.c_str(), nullptr, &size, &type) != S_OK) continue;
        data.assign(size, '\0');
        if (QueryRegValue(key, name.c_str(), data.data(), &size, &type) != S_OK) continue;
        // The value may have changed between the two queries, so the data is cut to the size the
        // second one reports.
        data.resize(size);
        return true;
    }
    return false;
}

bool SettingsAccessor::KeyWrite(int index, const void* bytes, uint32_t length, DWORD type) {
    std::string name;
    if (!KeyValueName(index, name)) return false;
    HKEY keys[2] = {useUserKey_ == 1 ? user_.get() : nullptr, machine_.get()};
    // The first key that takes the value ends the loop, so it is never written to both.
    for (HKEY key : keys)
        if (key && SetRegValue(key, name.c_str(), bytes, length, type) == S_OK) return true;
    return false;
}

// A key record's value as text: REG_SZ from code page 932, or REG_BINARY that starts with the
// marker 4 as UTF-16 units; at most limit units. Any other value is no text.
bool SettingsAccessor::KeyText(int index, std::wstring& text, uint32_t limit) {
    std::string data;
    DWORD type = 0;
    if (!KeyRead(index, data, type)) return false;
    if (type == REG_SZ) {
        // The stored text may or may not end in a NUL. std::string supplies one at its end, so
        // strlen stops at the first NUL in either case.
        text = WideFromCp932Lossy(data.c_str(), strlen(data.c_str()));
    } else if (type == REG_BINARY && data.size() >= 2 &&
               *reinterpret_cast<const uint16_t*>(data.data()) == kBinaryTextMarker) {
        // The units are what follows the 2 marker bytes: a value of 6 bytes gives (6 - 2) / 2 = 2
        // units. An odd last byte is dropped.
        text.assign((data.size() - 2) / 2, L'\0');
        if (!text.empty()) memcpy(text.data(), data.data() + 2, text.size() * 2);
    } else {
        return false;
    }
    if (text.size() > limit) text.resize(limit);
    return true;
}

bool SettingsAccessor::ReadInteger(int index, int32_t* value) {
    if (!value) return false;
    if (IsKeyRecord()) {
        std::string data;
        DWORD type = 0;
        // The stored type is not checked: any value of at least 4 bytes is accepted and its first
        // 4 are taken.
        if (!KeyRead(index, data, type) || data.size() < sizeof *value) return false;
        memcpy(value, data.data(), sizeof *value);
        return true;
    }
    ValueCell* element = FindElement(index);
    if (!element) return false;
    *value = ValueToInt32(element);
    return true;
}

bool SettingsAccessor::ReadReal(int index, double* value) {
    ValueCell* element = IsBlobRecord() && value ? FindElement(index) : nullptr;
    if (!element) return false;
    *value = ValueToReal(element);
    return true;
}

bool SettingsAccessor::ReadText(int index, wchar_t* buffer, uint32_t* length) {
    // A length of 0 must be refused here, since *length - 1 below would wrap round to a huge
    // limit.
    if (!buffer || !length || *length == 0) return false;
    if (IsKeyRecord()) {
        std::wstring text;
        // Key records shorten a text that is too long: a buffer of 4 units receives "She" and a
        // NUL from "Sheet", and the call succeeds.
        if (!KeyText(index, text, *length - 1)) return false;
        memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        return true;
    }
    ValueCell* element = FindElement(index);
    if (!element) return false;
    ScopedTextHolder holder;
    GetValueText(element, holder.get());
    const uint32_t units = holder.h.text->count - 1;  // without its NUL
    // Blob records do not shorten: "Sheet" has 5 units, 5 < 4 is false, and the buffer stays
    // untouched. The strict comparison keeps room for the NUL.
    bool fits = units < *length;
    if (fits) {
        memcpy(buffer, holder.h.text->units, (units + 1) * sizeof(wchar_t));
        *length = units;
    }
    return fits;
}

bool SettingsAccessor::ReadTextHolder(int index, TextHolder* holder) {
    if (!holder) return false;
    if (IsKeyRecord()) {
        std::wstring text;
        // Among key records only numbered ones are served here; the limit is so large that it cuts
        // nothing in practice.
        if (entry_->kind != kRecordKeyByNumber || !KeyText(index, text, UINT32_MAX - 1))
            return false;
        AssignTextHolder(holder, text.c_str());
        return true;
    }
    ValueCell* element = FindElement(index);
    if (!element) return false;
    GetValueText(element, holder);
    return true;
}

bool SettingsAccessor::ReadIndexedText(int index, int number, TextHolder* holder) {
    if (!holder || !entry_ || entry_->kind != kRecordBlobByName || !container_) return false;
    std::wstring name = ElementName(index);
    if (name.empty()) return false;
    // The number is appended to the table's name, so "Zoom" and 2 look up "Zoom2". Such names are
    // not in the table, which is why FindElement cannot be used.
    ValueCell* element = FindNamedElement(name + std::to_wstring(number));
    if (!element) return false;
    GetValueText(element, holder);
    return true;
}

bool SettingsAccessor::ReadBytes(int index, void* buffer, uint32_t* length) {
    if (!length) return false;
    if (IsKeyRecord()) {
        std::string data;
        DWORD type = 0;
        if (!KeyRead(index, data, type)) return false;
        // A null buffer or one too small gives false, but the length is still set below, so a
        // caller can ask for the size first. A 6-byte value and a 4-byte buffer give false and 6.
        bool fits = buffer && data.size() <= *length;
        if (fits && !data.empty()) memcpy(buffer, data.data(), data.size());
        *length = static_cast<uint32_t>(data.size());
        return fits;
    }
    ValueCell* element = FindElement(index);
    if (!element) return false;
    ByteHolder holder{};
    ClearByteHolder(&holder);
    GetValueBytes(element, &holder);
    bool fits = buffer && holder.length <= *length;
    if (fits && holder.length) memcpy(buffer, holder.bytes, holder.length);
    *length = holder.length;
    // The bytes belong to the local holder, so they are released only after the copy and after its
    // length was read.
    ReleaseByteHolder(&holder);
    return fits;
}

bool SettingsAccessor::ReadBytesHolder(int index, ByteHolder* holder) {
    ValueCell* element = IsBlobRecord() && holder ? FindElement(index) : nullptr;
    if (!element) return false;
    GetValueBytes(element, holder);
    return true;
}

bool SettingsAccessor::WriteInteger(int index, int32_t value) {
    if (IsKeyRecord()) return KeyWrite(index, &value, sizeof value, REG_DWORD);
    ValueCell cell{};
    cell.tag = kTagInt32;
    cell.v.i32 = value;
    // With no record open IsKeyRecord is false and the call ends here, where SetElement answers
    // false.
    return SetElement(index, &cell);
}

bool SettingsAccessor::WriteReal(int index, double value) {
    if (!IsBlobRecord()) return false;
    ValueCell cell{};
    cell.tag = kTagReal8;
    cell.v.r8 = value;
    return SetElement(index, &cell);
}

bool SettingsAccessor::WriteText(int index, const wchar_t* text, bool asBinary) {
    if (!text) return false;
    if (IsKeyRecord()) {
        if (asBinary) {
            // The marker and the units are written as one run without a NUL: "AB" becomes 3 units,
            // 6 bytes. KeyText works the length out from the size of the value.
            std::vector<uint16_t> data(1, kBinaryTextMarker);
            data.insert(data.end(), text, text + wcslen(text));
            return KeyWrite(index, data.data(), static_cast<uint32_t>(data.size() * 2), REG_BINARY);
        }
        std::string narrow = Cp932FromWideLossy(text);
        return KeyWrite(index, narrow.data(), static_cast<uint32_t>(narrow.size()), REG_SZ);
    }
    if (!IsBlobRecord()) return false;
    // The cell outlives the inner block because SetElement still needs it; the holder is done once
    // its text has moved into the cell.
    ScopedValue cell;
    {
        ScopedTextHolder holder;
        AssignTextHolder(holder.get(), text);
        MoveTextHolderToValue(cell.get(), holder.get());
    }
    return SetElement(index, cell.get());
}

bool SettingsAccessor::WriteBinary(int index, const void* bytes, uint32_t length) {
    // A null pointer is accepted only with length 0, which writes an empty value.
    if (!IsKeyRecord() || (!bytes && length)) return false;
    return KeyWrite(index, bytes, length, REG_BINARY);
}
