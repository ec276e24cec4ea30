// The host's numbered settings records, read and written one element at a time, whatever the
// record's kind: a registry key of numbered or named values, or a settings blob (one value in
// the value stream format) of numbered or named elements. Always on the copy of the settings
// under the work key "Pelm\Temp" (below "SOFTWARE\Norvane").
//
// One accessor holds at most one record: each Open closes the one before, writing its blob
// back when it was changed. Nothing reaches the registry for a blob record before Close.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "handles/owners.h"
#include "runtime/counted_text.h"
#include "runtime/value.h"

struct SettingsEntry;

class SettingsAccessor {
public:
    SettingsAccessor() = default;
    ~SettingsAccessor();
    SettingsAccessor(const SettingsAccessor&) = delete;
    SettingsAccessor& operator=(const SettingsAccessor&) = delete;

    // Closes the held record and selects row n; false when there is no such row.
    bool SelectSettingsEntry(int n);
    // Opens record n for reading; on failure the record is closed.
    bool Open(int n);
    // Opens record n for writing: a key record's key is created, a missing blob is made empty.
    bool OpenForWrite(int n);
    // Writes a changed blob back, frees everything and forgets the record (a failing write-back
    // is not reported). The use-user-key choice is kept for the next record.
    void Close();

    // Each answers false when no record is open or the element is absent. Conversions of blob
    // elements raise the engine's errors for values that cannot be converted.
    bool ReadInteger(int index, int32_t* value);
    bool ReadReal(int index, double* value);  // blob records only
    // length: the buffer's length in units; for blob records also the text's length out.
    bool ReadText(int index, wchar_t* buffer, uint32_t* length);
    bool ReadTextHolder(int index, TextHolder* holder);
    // The element named by the element name followed by number in decimal (named blobs only).
    bool ReadIndexedText(int index, int number, TextHolder* holder);
    // length: the buffer's size in bytes in; the element's byte count out.
    bool ReadBytes(int index, void* buffer, uint32_t* length);
    bool ReadBytesHolder(int index, ByteHolder* holder);  // blob records only

    bool WriteInteger(int index, int32_t value);
    bool WriteReal(int index, double value);  // blob records only
    // Key records: asBinary writes REG_BINARY of the marker 4 (u16) and the text's units, else
    // REG_SZ in code page 932 without its NUL. Blob records: a string element.
    bool WriteText(int index, const wchar_t* text, bool asBinary);
    bool WriteBinary(int index, const void* bytes, uint32_t length);  // key records only

    int RecordNumber() const { return number_; }

private:
    bool IsKeyRecord() const;
    bool IsBlobRecord() const;
    bool KeyRead(int index, std::string& data, DWORD& type);
    bool KeyWrite(int index, const void* bytes, uint32_t length, DWORD type);
    bool KeyValueName(int index, std::string& name) const;
    bool KeyText(int index, std::wstring& text, uint32_t limit);
    bool OpenKeys(bool forWrite);
    bool LoadBlob();
    void CreateBlob();
    ValueCell* FindElement(int index);
    ValueCell* FindNamedElement(const std::wstring& name);
    std::wstring ElementName(int index) const;
    bool SetElement(int index, ValueCell* value);

    const SettingsEntry* entry_ = nullptr;
    int number_ = -1;
    UniqueKey user_;
    UniqueKey machine_;
    std::unique_ptr<ScopedValue> blob_;  // the loaded or created blob
    ValueCell* container_ = nullptr;  // the first element's value in it: the record's settings
    std::wstring path_;               // the blob's path, kept for writing it back
    bool dirty_ = false;
    int useUserKey_ = -1;             // -1 until known
    std::string keyPath_;
};
