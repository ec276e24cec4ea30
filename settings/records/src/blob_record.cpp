// The blob records of the settings accessor (kinds 3 and 4): one settings blob loaded at Open,
// changed in memory element by element, written back at Close when changed.
#include <new>

#include "classlib/exceptions.h"
#include "codepage/cp932.h"
#include "runtime/assoc.h"
#include "settings/profile_blob.h"
#include "settings/settings_accessor.h"
#include "settings_entries.h"

namespace {

// A null cell answers false, so callers can test a lookup result without a check of their own.
bool IsAssocArray(const ValueCell* cell) { return cell && cell->type() == kTypeAssocArray; }

// The nothrow form gives null when memory runs out, which LoadBlob and CreateBlob test instead of
// catching.
std::unique_ptr<ScopedValue> NewNilCell() { return std::unique_ptr<ScopedValue>(new (std::nothrow) ScopedValue); }

}  // namespace

// path_ is set before anything can fail, because CreateBlob uses it as the element key after a
// failed load and Close uses it to write back.
bool SettingsAccessor::LoadBlob() {
    path_ = WideFromCp932Lossy(SettingsEntryPath(*entry_));
    blob_ = NewNilCell();
    if (!blob_) return false;
    const bool userOnly = (entry_->flags & kRecordUserOnly) != 0;
    // A blob that is not an associative array whose first element is one again is not a
    // settings record: the open fails rather than work on something else.
    ValueCell* blob = blob_->get();
    // The order of the tests matters: the assoc part of the cell may be read only once its type is
    // known, and its first element only once it is not null.
    if (ReadProfileBlobWide(path_.c_str(), userOnly, blob) != 0 || !IsAssocArray(blob) || !blob->v.assoc.first ||
        !IsAssocArray(&blob->v.assoc.first->value)) {
        blob_.reset();
        return false;
    }
    // container_ points into the tree owned by blob_, so whoever resets blob_ must clear
    // container_ too.
    container_ = &blob->v.assoc.first->value;
    return true;
}

// Builds the shape LoadBlob accepts: an outer array whose only element, keyed by the path, is an
// empty array for the settings. dirty_ stays false, so a record opened for writing but never
// changed stores nothing.
void SettingsAccessor::CreateBlob() {
    blob_ = NewNilCell();
    if (!blob_) return;
    try {
        InitAssocArrayValue(blob_->get());
        CountedText* key = CountedTextFromWide(path_.c_str());
        ValueCell* slot = AssocFindOrInsertTextKey(&blob_->get()->v.assoc, key);
        FreeCountedText(key);
        InitAssocArrayValue(slot);
        container_ = slot;
    } catch (CMemoryException* e) {
        e->Delete();
        blob_.reset();
        container_ = nullptr;
    }
}

std::wstring SettingsAccessor::ElementName(int index) const {
    const char* name = SettingsElementName(*entry_, index);
    return name ? WideFromCp932Lossy(name) : std::wstring();
}

// Needs a non-null container_, which the callers check. Only running out of memory is turned into
// "absent"; other exceptions pass through.
ValueCell* SettingsAccessor::FindNamedElement(const std::wstring& name) {
    try {
        AssocElement* element = AssocFindWideTextKey(&container_->v.assoc, name.c_str());
        return element ? &element->value : nullptr;
    } catch (CMemoryException* e) {
        e->Delete();
        return nullptr;
    }
}

// By number, the index itself is the key; by name, it is first translated through the record's
// name table. The result points into blob_ and dies with it at Close.
ValueCell* SettingsAccessor::FindElement(int index) {
    if (!IsBlobRecord() || !container_) return nullptr;
    if (entry_->kind == kRecordBlobByNumber) {
        AssocElement* element = AssocFindIntKey(&container_->v.assoc, index);
        return element ? &element->value : nullptr;
    }
    std::wstring name = ElementName(index);
    return name.empty() ? nullptr : FindNamedElement(name);
}

bool SettingsAccessor::SetElement(int index, ValueCell* value) {
    if (!IsBlobRecord() || !container_) return false;
    try {
        if (entry_->kind == kRecordBlobByNumber) {
            AssocSetIntKey(&container_->v.assoc, index, value);
        } else {
            std::wstring name = ElementName(index);
            if (name.empty()) return false;
            CountedText* key = CountedTextFromWide(name.c_str());
            try {
                // The key text is freed on both paths, so a throwing insert does not leak it.
                AssocSetTextKey(&container_->v.assoc, key, value);
            } catch (...) {
                FreeCountedText(key);
                throw;
            }
            FreeCountedText(key);
        }
    } catch (CMemoryException* e) {
        e->Delete();
        return false;
    }
    // Reached only after a successful store; without it Close would drop the change.
    dirty_ = true;
    return true;
}

void SettingsAccessor::Close() {
    // The write-back comes first because it needs entry_, path_ and blob_, which the lines below
    // clear. A second Close finds no blob and writes nothing.
    if (blob_ && dirty_) {
        const bool userOnly = entry_ && (entry_->flags & kRecordUserOnly);
        WriteProfileBlobWide(path_.c_str(), userOnly, blob_->get());
    }
    blob_.reset();
    container_ = nullptr;
    path_.clear();
    user_.reset();
    machine_.reset();
    number_ = -1;
    dirty_ = false;
    entry_ = nullptr;
}
