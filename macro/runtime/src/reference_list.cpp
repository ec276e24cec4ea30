// Projects: items in slots with names in the order of adding, references to type libraries
// and macro projects, the process counters of loaded libraries, and the root object table.
#include "macro/reference_list.h"

#include <cstring>
#include <string>

#include "handles/owners.h"
#include "macro/executor_hooks.h"
#include "macro/module_classes.h"
#include "macro/runtime_options.h"
#include "runtime/assoc.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/name_hash.h"
#include "runtime/com_values.h"
#include "runtime/value_helpers.h"
#include "runtime/value_stack.h"

// Keeps the loaded objects and type library references of a project and answers name lookups
// against them. An object's slot number stays fixed while it is loaded; a separate name list keeps
// the order of adding, and lookups walk it backwards, so the newest match wins. References are
// only recorded when added and become type libraries when constants are imported. Releasing an
// object may run script code, so removal takes an entry out of the lists before it releases the
// object. The library counters are shared by the whole process: SaveCounters has to run before the
// MakeCurrent that is to bring its values back.
const IID IID_ReferenceList = {0x22E5FD20, 0x03B6, 0x11CF, {0x96, 0xD6, 0x00, 0x20, 0xAF, 0xD8, 0x06, 0xF4}};

LibraryCounters g_libraryCounters = {0, 0, 0};

namespace {

constexpr uint32_t kRowNoFreeSlot = 1;
constexpr uint32_t kRowProjectLibraryLimit = 29;
constexpr uint32_t kRowSystemLibraryLimit = 30;
constexpr uint32_t kRowBadValue = 66;
// AddItem tests with > before it counts, so a counter at 0x3FFFFFFE still passes and becomes
// 0x3FFFFFFF, and the next add raises the error.
constexpr uint32_t kLoadLimit = 0x3FFFFFFE;

// Held without a reference of its own; Destroy resets it when the current project goes away.
ReferenceList* g_currentProject = nullptr;

// The caller owns the copy and frees it with FreeCountedText. The count passed is length() + 1
// because it takes in the closing zero.
CountedText* NormalisedCopy(const CountedText* name) {
    NormalizedName normal(name->units, name->count);
    CountedText* copy = NewCountedText(normal.text(), normal.length() + 1);
    if (!copy) RaiseError(61);
    return copy;
}

// An exact comparison, so both sides must be normalised already. The lengths are compared first,
// which keeps wmemcmp within both texts.
bool SameText(const CountedText* a, const wchar_t* normalised, uint32_t length) {
    return a->length() == length && std::wmemcmp(a->units, normalised, length) == 0;
}

void HResultCheck(HRESULT hr) {
    if (FAILED(hr)) RaiseHResult(hr);
}

// Overwrites the tag without releasing an earlier value, so it is meant for cells just inserted.
void SetInteger(ValueCell* cell, int32_t value) {
    cell->tag = kTagInt32;
    cell->v.i32 = value;
}

// Returns a reference that the caller must release; the type info is needed only on the way and
// goes with its ComPtr.
ITypeLib* ContainingTypeLib(IDispatch* dispatch) {
    ComPtr<ITypeInfo> info;
    HResultCheck(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()));
    ITypeLib* lib = nullptr;
    UINT index = 0;
    HResultCheck(info->GetContainingTypeLib(&lib, &index));
    return lib;
}

// A library named by GUID and version. Describe writes fields 1 to 3 in the form that
// AddReferences reads back as the same kind of reference.
class GuidReference : public ReferenceEntry {
public:
    GuidReference(const GUID& guid, uint16_t major, uint16_t minor) : guid_(guid), major_(major), minor_(minor) {}
    IUnknown* Resolve() override {
        ITypeLib* lib = nullptr;
        HResultCheck(LoadRegTypeLib(guid_, major_, minor_, LOCALE_USER_DEFAULT, &lib));
        return lib;
    }
    void Describe(AssocArrayPayload* fields) override {
        // The text form of a GUID has 38 characters, so 40 units hold it with its closing zero.
        wchar_t text[40];
        StringFromGUID2(guid_, text, 40);
        CountedText* owned = CountedTextFromWide(text);
        ValueCell* cell = AssocFindOrInsertIntKey(fields, 1);
        // The cell takes over the new text, which is therefore not freed here.
        cell->tag = kTagOwnedString;
        cell->v.text = owned;
        SetInteger(AssocFindOrInsertIntKey(fields, 2), major_);
        SetInteger(AssocFindOrInsertIntKey(fields, 3), minor_);
    }

private:
    GUID guid_;
    uint16_t major_, minor_;
};

// A library named by text: the path of a library file, or the ProgID of an object whose library
// counts. It keeps its own copy of the text, so the caller's may go after the constructor.
class TextReference : public ReferenceEntry {
public:
    TextReference(const CountedText* text, bool path) : text_(DuplicateCountedText(text)), path_(path) {}
    ~TextReference() override { FreeCountedText(text_); }
    IUnknown* Resolve() override {
        ITypeLib* lib = nullptr;
        if (path_) {
            HResultCheck(LoadTypeLib(text_->units, &lib));
            return lib;
        }
        // A ProgID leads to a type library only through a living object: one is created, asked for
        // its type info and released again on return.
        CLSID clsid;
        HResultCheck(CLSIDFromProgID(text_->units, &clsid));
        ComPtr<IUnknown> unknown;
        HResultCheck(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      unknown.putVoid()));
        ComPtr<IDispatch> dispatch;
        HResultCheck(unknown->QueryInterface(IID_IDispatch, dispatch.putVoid()));
        return ContainingTypeLib(dispatch.get());
    }
    void Describe(AssocArrayPayload* fields) override {
        // The field number alone tells the two kinds apart: AddReferences takes a lone string in
        // field 1 as a ProgID and one in field 2 as a path.
        InitStringValue(AssocFindOrInsertIntKey(fields, path_ ? 2 : 1), text_, 1);
    }

private:
    CountedText* text_;
    bool path_;
};

class ObjectReference : public ReferenceEntry {
public:
    // `project`: a macro project (resolves to itself), else an object whose type library counts.
    ObjectReference(IUnknown* object, bool project) : object_(object), project_(project) { object_->AddRef(); }
    ~ObjectReference() override { object_->Release(); }
    IUnknown* Resolve() override {
        if (project_) {
            // Resolve hands its caller a reference to release, so the project adds one for itself
            // here.
            object_->AddRef();
            return object_;
        }
        // The cast holds because objects that are not projects come in through
        // AddObjectTypeLibReference, which takes an IDispatch.
        return ContainingTypeLib(static_cast<IDispatch*>(object_));
    }
    void Describe(AssocArrayPayload* fields) override {
        ValueCell* cell = AssocFindOrInsertIntKey(fields, 1);
        // For a project this is the reference that the cell will own.
        object_->AddRef();
        if (project_) {
            cell->tag = kFlagOwned | kTagIUnknown;
            cell->v.unknown = object_;
        } else {
            cell->tag = kFlagOwned | kTagObject;
            // The engine object comes with a reference of its own for the cell, so the one added
            // above is given back.
            cell->v.object = QueryEngineObjectOrWrapUnknown(object_);
            object_->Release();
        }
    }

private:
    IUnknown* object_;
    bool project_;
};

// A field set to nil counts as left out, so a list may name all three fields and leave the unused
// ones nil.
bool IsNilOrAbsent(const AssocElement* e) { return !e || e->value.type() == kTypeNil; }

// The range test is what makes the later cast to uint16_t lossless: 65535 passes, 65536 and -1 do
// not.
bool IsSixteenBit(const AssocElement* e) {
    return e && e->value.type() == kTypeInt32 && e->value.v.i32 >= 0 && e->value.v.i32 <= 65535;
}

}  // namespace

// A list without a parent is counted as holding system libraries in AddItem and has no macro code
// to fetch.
ReferenceList::ReferenceList(IDispatch* parent, bool root) : parent_(parent), root_(root), systemObjects_(root) {
    if (parent_) parent_->AddRef();
}

ReferenceList::~ReferenceList() {
    ForgetOwningProject(this);
    if (parent_) parent_->Release();
    // Pointers returned by FetchMacroCode stay valid until here, since the blocks are freed with
    // the project and not before.
    for (uint8_t* block : fetchedBlocks_) FreeRuntimeBlock(block);
}

HRESULT STDMETHODCALLTYPE ReferenceList::QueryInterface(REFIID iid, void** out) {
    // A failed query still sets the caller's pointer to null, as COM requires; only a null out
    // pointer is refused outright.
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_ReferenceList) || IsEqualIID(iid, IID_IUnknown)) {
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ReferenceList::AddRef() { return ++refs_; }

ULONG STDMETHODCALLTYPE ReferenceList::Release() {
    if (--refs_) return refs_;
    // A COM method must not let the engine's exception out: it stays the pending error.
    try {
        Destroy();
    } catch (CTvmException*) {
    }
    delete this;
    return 0;
}

// Each stage runs even if an earlier one raised an error: the error is noted, the rest is still
// released, and the pending error is raised again at the end.
void ReferenceList::Destroy() {
    bool caught = false;
    try {
        ReleaseAllItems();
    } catch (CTvmException*) {
        caught = true;
    }
    RemoveAllReferences();
    try {
        systemObjects_.Clear();
    } catch (CTvmException*) {
        caught = true;
    }
    // Without this CurrentProject would go on returning a deleted object.
    if (g_currentProject == this) g_currentProject = nullptr;
    if (caught) RethrowPendingError();
}

// Slot and member together name the target for CallItemMember. Both outputs are written only when
// the result is true.
bool ReferenceList::FindMember(const wchar_t* name, uint32_t* slot, int32_t* member) {
    NormalizedName normal(name);
    return FindMemberHashed(normal.text(), normal.hash(), slot, member);
}

bool ReferenceList::FindMemberHashed(const wchar_t* normalised, uint32_t hash, uint32_t* slot, int32_t* member) {
    // Backwards through the names, not the slots: a reused slot may hold the newest item at a low
    // index.
    for (auto it = names_.rbegin(); it != names_.rend(); ++it) {
        EngineObjectInterface* item = slots_[it->slot];
        if (!item) continue;
        const int32_t found = item->FindMemberHashed(normalised, hash);
        if (found != -1) {
            *slot = it->slot;
            *member = found;
            return true;
        }
    }
    return false;
}

EngineObjectInterface* ReferenceList::ItemAt(uint32_t slot) const { return slot < slots_.size() ? slots_[slot] : nullptr; }

void ReferenceList::CallItemMember(uint32_t slot, int32_t member, ArgumentFrame* frame, ValueCell* result) {
    EngineObjectInterface* item = ItemAt(slot);
    // An empty slot and an index past the end both come back from ItemAt as null and raise the
    // same error.
    if (!item) RaiseError(kRowNoFreeSlot);
    item->CallMember(member, nullptr, kCallValue, frame, result);
}

// The limits and the name are checked before the lists change, so a refused item leaves them as
// they were. A null name is allowed: such an item is found through its members but not by name.
uint32_t ReferenceList::AddItem(const CountedText* name, EngineObjectInterface* object) {
    if (parent_) {
        // The system branch also refuses a generation of 0xFFFFFFFF, so the increment below cannot
        // wrap to a value used before.
        if (g_libraryCounters.projectLibraries > kLoadLimit) RaiseError(kRowProjectLibraryLimit);
    } else if (g_libraryCounters.systemLibraries > kLoadLimit || g_libraryCounters.systemGeneration == 0xFFFFFFFFu) {
        RaiseError(kRowSystemLibraryLimit);
    }
    CountedText* normal = nullptr;
    CountedText* written = nullptr;
    if (name) {
        normal = NormalisedCopy(name);
        // Names are compared in normalised form, so spellings that normalise alike count as
        // duplicates.
        for (const ItemName& n : names_) {
            if (n.name && SameText(n.name, normal->units, normal->length())) {
                FreeCountedText(normal);
                RaiseError(kRowBadValue);
            }
        }
        written = DuplicateCountedText(name);
    }
    uint32_t slot = static_cast<uint32_t>(slots_.size());
    // Freed slots are filled before the vector grows. With items in slots 0, 1 and 2 and slot 1
    // removed, freeSlots_ is 1 and the next item gets slot 1, while the names then stand in the
    // slot order 0, 2, 1.
    if (freeSlots_) {
        slot = UINT32_MAX;
        for (uint32_t i = 0; i < slots_.size(); ++i)
            if (!slots_[i]) {
                slot = i;
                break;
            }
        if (slot == UINT32_MAX) {
            FreeCountedText(normal);
            FreeCountedText(written);
            RaiseError(kRowNoFreeSlot);
        }
        --freeSlots_;
        slots_[slot] = object;
    } else {
        slots_.push_back(object);
    }
    // The list holds its own reference, given back in DropItem; the caller keeps the one it had.
    object->AddRef();
    names_.push_back({normal, written, slot});
    if (parent_) {
        ++g_libraryCounters.projectLibraries;
    } else {
        ++g_libraryCounters.systemLibraries;
        ++g_libraryCounters.systemGeneration;
    }
    return slot;
}

namespace {

// The slot is emptied before the release, because the object's last code may search this table and
// must not find the object there.
void DropItem(std::vector<EngineObjectInterface*>& slots, uint32_t slot) {
    EngineObjectInterface* object = slots[slot];
    slots[slot] = nullptr;
    if (object) object->Release();
}

}  // namespace

void ReferenceList::RemoveNameAt(size_t i) {
    // The entry is copied because erase destroys the original while its texts and slot are still
    // needed.
    const ItemName entry = names_[i];
    names_.erase(names_.begin() + static_cast<ptrdiff_t>(i));
    FreeCountedText(entry.name);
    FreeCountedText(entry.written);
    ++freeSlots_;
    // Bindings cached by generation hold only while it is unchanged, so it moves on before the
    // slot can be given to another object.
    ++generation_;
    DropItem(slots_, entry.slot);
}

bool ReferenceList::RemoveItemByName(const CountedText* name) {
    NormalizedName normal(name->units, name->count);
    // The test comes before the decrement takes effect in the body, so the unsigned index runs
    // from size - 1 down to 0 and an empty list is skipped.
    for (size_t i = names_.size(); i-- > 0;) {
        if (names_[i].name && SameText(names_[i].name, normal.text(), normal.length())) {
            RemoveNameAt(i);
            return true;
        }
    }
    return false;
}

// Compares pointers, not names. If the same object was added twice, one call removes only the
// entry added last.
bool ReferenceList::RemoveItem(EngineObjectInterface* object) {
    for (size_t i = names_.size(); i-- > 0;) {
        if (slots_[names_[i].slot] == object) {
            RemoveNameAt(i);
            return true;
        }
    }
    return false;
}

void ReferenceList::ReleaseAllItems() {
    bool caught = false;
    // The list is tested afresh at each turn, so an item that a released object's code adds
    // meanwhile is released as well.
    while (!names_.empty()) {
        const ItemName entry = names_.back();
        names_.pop_back();
        FreeCountedText(entry.name);
        FreeCountedText(entry.written);
        try {
            DropItem(slots_, entry.slot);
        } catch (CTvmException*) {
            // One failing object must not keep the others loaded; the error is raised again after
            // the lists are reset.
            caught = true;
        }
    }
    slots_.clear();
    freeSlots_ = 0;
    ++generation_;
    if (caught) RethrowPendingError();
}

void ReferenceList::ListItems(ValueCell* result) {
    ScopedValue list;
    InitAssocArrayValue(list.get());
    // The items as they stand now, each held: an item's value may run a script's code, which may
    // add or remove items (or this one) before the next is asked.
    struct Listed {
        int32_t key;
        ComPtr<EngineObjectInterface> item;
    };
    std::vector<Listed> items;
    items.reserve(names_.size());
    // Keys start at the option base in force: with base 1, three items get the keys 1, 2 and 3.
    int32_t key = static_cast<int32_t>(GetOptionBase());
    for (const ItemName& n : names_) {
        ValueCell* element = AssocFindOrInsertIntKey(&list.get()->v.assoc, key);
        InitAssocArrayValue(element);
        // Field 1 holds the name as it was written, or an empty text for an unnamed item; field 2
        // gets the item's value in the second loop.
        InitStringValue(AssocFindOrInsertIntKey(&element->v.assoc, 1), n.written ? n.written : EmptyCountedText(), 1);
        if (EngineObjectInterface* item = slots_[n.slot])
            items.push_back({key, ComPtr<EngineObjectInterface>::Share(item)});
        ++key;
    }
    for (const Listed& l : items) {
        ValueCell* element = AssocFindOrInsertIntKey(&list.get()->v.assoc, l.key);
        l.item->GetValue(AssocFindOrInsertIntKey(&element->v.assoc, 2));
    }
    // The old result is cleared only when the list is complete, so an error raised by an item
    // leaves it untouched. The nil tag then keeps the scoped value from releasing what was moved
    // out.
    ClearValue(result);
    MoveValue(result, list.get());
    list.get()->tag = kTagNil;
}

// The hash parameter is not used: the search compares lengths and characters, so the name must be
// normalised.
bool ReferenceList::FindItemSlot(uint32_t, const wchar_t* normalised, uint32_t* slot) const {
    // The compiler asks this for every name it scans; most tables hold no named item.
    if (names_.empty()) return false;
    const uint32_t length = static_cast<uint32_t>(std::wcslen(normalised));
    for (auto it = names_.rbegin(); it != names_.rend(); ++it) {
        if (it->name && SameText(it->name, normalised, length)) {
            *slot = it->slot;
            return true;
        }
    }
    return false;
}

// The caller owns the returned reference; null means that no item has the name.
EngineObjectInterface* ReferenceList::FindItem(const CountedText* name) {
    NormalizedName normal(name->units, name->count);
    uint32_t slot = 0;
    if (!FindItemSlot(normal.hash(), normal.text(), &slot) || !slots_[slot]) return nullptr;
    slots_[slot]->AddRef();
    return slots_[slot];
}

void ReferenceList::RemoveAllReferences() {
    // Releasing a reference's object may run the object's own code (a script object's
    // terminate handler), which may add references: the removed ones go from a list of their own.
    std::vector<ReferenceEntry*> removed;
    // The swap leaves references_ empty, and the import state is reset before the first delete, so
    // references added by code that runs during the deletes are kept and imported from position 0.
    removed.swap(references_);
    importPosition_ = 0;
    FreeImportedConstants(&constants_);
    for (ReferenceEntry* r : removed) delete r;
}

// The project as the constant import sees it: references resolved to type libraries.
class ProjectConstantSource final : public ConstantReferenceSource {
public:
    explicit ProjectConstantSource(ReferenceList* project) : project_(project) {}
    uint32_t ReferenceCount() override { return project_->referenceCount(); }
    // Handing out the project's own field lets the import's progress last beyond this short-lived
    // source object.
    uint32_t& ImportPosition() override { return project_->importPosition_; }
    ITypeLib* ResolveReference(uint32_t index) override {
        ComPtr<IUnknown> resolved;
        *resolved.put() = project_->ResolveReference(index);
        ITypeLib* lib = nullptr;
        // The resolved object may be a macro project and not a library itself, so it is asked for
        // ITypeLib; the caller gets that reference and the ComPtr drops the first one.
        HResultCheck(resolved->QueryInterface(IID_ITypeLib, reinterpret_cast<void**>(&lib)));
        return lib;
    }
    ImportedConstantTable*& ConstantTable() override { return project_->constants_; }

private:
    ReferenceList* project_;
};

ImportedConstantTable* ReferenceList::ImportConstants() {
    // The compiler asks this for every plain name: with every reference imported already, the
    // table is the answer as it stands.
    if (importPosition_ >= references_.size()) return constants_;
    ProjectConstantSource source(this);
    // The leading :: is needed: a plain ImportConstants would name this member, which takes no
    // argument.
    return ::ImportConstants(&source);
}

// Adding resolves nothing, so a wrong ProgID or path shows only at the import. The new entry makes
// the list longer than importPosition_: with 3 references imported, a fourth gives 3 < 4 and the
// next ImportConstants runs the import again.
void ReferenceList::AddObjectTypeLibReference(IDispatch* object) { references_.push_back(new ObjectReference(object, false)); }
void ReferenceList::AddGuidReference(const GUID& guid, uint16_t major, uint16_t minor) {
    references_.push_back(new GuidReference(guid, major, minor));
}
void ReferenceList::AddProgIdReference(const CountedText* progId) { references_.push_back(new TextReference(progId, false)); }
void ReferenceList::AddProjectReference(IUnknown* project) { references_.push_back(new ObjectReference(project, true)); }
void ReferenceList::AddPathReference(const CountedText* path) { references_.push_back(new TextReference(path, true)); }

// Takes the form that ListReferences produces. Elements are added as they are read, so an error at
// the third leaves the first two in the list.
void ReferenceList::AddReferences(const ValueCell* list) {
    if (list->type() != kTypeAssocArray) RaiseError(kRowBadValue);
    for (const AssocElement* e = list->v.assoc.first; e; e = e->next) {
        if (e->value.type() != kTypeAssocArray) RaiseError(kRowBadValue);
        const AssocArrayPayload* fields = &e->value.v.assoc;
        const AssocElement* first = AssocFindIntKey(fields, 1);
        const AssocElement* second = AssocFindIntKey(fields, 2);
        const AssocElement* third = AssocFindIntKey(fields, 3);
        // All three fields present mean GUID, major and minor version. This is tested first; a
        // string in field 1 with the other two absent falls through to the ProgID case.
        if (first && first->value.type() == kTypeString && IsSixteenBit(second) && IsSixteenBit(third)) {
            GUID guid;
            HResultCheck(CLSIDFromString(first->value.v.text->units, &guid));
            AddGuidReference(guid, static_cast<uint16_t>(second->value.v.i32), static_cast<uint16_t>(third->value.v.i32));
        } else if (!IsNilOrAbsent(first) && IsNilOrAbsent(second) && IsNilOrAbsent(third)) {
            const uint8_t type = first->value.type();
            if (type == kTypeString) AddProgIdReference(first->value.v.text);
            else if (type == kTypeObject || type == kTypeNamedObject) AddObjectTypeLibReference(first->value.v.object);
            else if (type == kTypeIUnknown) AddProjectReference(first->value.v.unknown);
            else RaiseError(kRowBadValue);
        } else if (IsNilOrAbsent(first) && second && second->value.type() == kTypeString && IsNilOrAbsent(third)) {
            // The path stands in field 2 with field 1 absent, which keeps it apart from a ProgID.
            AddPathReference(second->value.v.text);
        } else {
            RaiseError(kRowBadValue);
        }
    }
}

void ReferenceList::ListReferences(ValueCell* result) {
    ScopedValue list;
    InitAssocArrayValue(list.get());
    int32_t key = static_cast<int32_t>(GetOptionBase());
    for (ReferenceEntry* r : references_) {
        ValueCell* element = AssocFindOrInsertIntKey(&list.get()->v.assoc, key++);
        InitAssocArrayValue(element);
        r->Describe(&element->v.assoc);
    }
    // Cleared after the last Describe, so an error while describing leaves the old result as it
    // was.
    ClearValue(result);
    MoveValue(result, list.get());
    list.get()->tag = kTagNil;
}

namespace {

constexpr uint32_t kRowNoMethod = 113;
constexpr uint32_t kRowBadType = 67;
constexpr uint32_t kDeclarationBlockTag = 0x7000;
constexpr uint32_t kLineTableTag = 0x7001;
constexpr char kImageSignature[14] = "Tessavelmoran";

// Copied byte by byte because words in an image need not stand at aligned addresses.
uint32_t WordAt(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// The declaration block inside a module image: the header, then the line-table record, then
// the declaration-block record; every length is checked against the bytes there are.
const uint8_t* DeclarationBlockOfImage(const uint8_t* image, uint32_t length) {
    // Thirty bytes is the smallest header, so the reads up to offset 25 below are within the
    // image. The 14 bytes compared include the signature's closing zero.
    if (length < 30 || image[0] != 0 || image[1] != 0 || std::memcmp(image + 2, kImageSignature, 14) != 0 ||
        WordAt(image + 16) != 3)
        RaiseRecordFormatError(image);
    const uint32_t headerSize = image[20];
    if ((headerSize != 30 && headerSize != 38 && headerSize != 46) || headerSize > length) RaiseRecordFormatError(image);
    // Sums are kept in 64 bits, so a huge 32-bit length cannot wrap round and pass the checks.
    const uint64_t end = static_cast<uint64_t>(headerSize) + WordAt(image + 22);
    if (end > length) RaiseRecordFormatError(image);
    uint64_t at = headerSize;
    if (at + 8 > end || WordAt(image + at) != kLineTableTag) RaiseRecordFormatError(image + at);
    // Steps over the line table, 8 bytes of tag and length plus its content. With a 30-byte header
    // and a content of 12 the next record stands at 50; if its length is 20, it ends at 78, which
    // must not exceed end.
    at += 8 + static_cast<uint64_t>(WordAt(image + at + 4));
    if (at + 8 > end || WordAt(image + at) != kDeclarationBlockTag) RaiseRecordFormatError(image);
    if (at + 8 + WordAt(image + at + 4) > end) RaiseRecordFormatError(image + at);
    // Points behind the tag at the length word, so the caller gets the length followed by the
    // content; for a record at 50 this is offset 54.
    return image + at + 4;
}

int32_t g_getMacroCodeMember = -1;  // cached for the process, checked before each use

}  // namespace

const uint8_t* ReferenceList::FetchMacroCode(const CountedText* name) {
    if (!parent_) return nullptr;
    ComPtr<EngineObjectInterface> parent;
    // A parent that is no engine object itself is wrapped, so that the member call below works the
    // same way for both.
    if (FAILED(parent_->QueryInterface(IID_EngineObjectInterface, parent.putVoid())) || !parent.get())
        *parent.put() = QueryEngineObjectOrWrap(parent_);
    static const NormalizedName memberName(L"GETMACROCODE");
    // Another parent may number its members differently, so the cached number is checked against
    // the name and looked up again if it does not fit.
    if (g_getMacroCodeMember == -1 || parent->CheckMemberName(g_getMacroCodeMember, memberName.text()) != 0)
        g_getMacroCodeMember = parent->FindMemberHashed(memberName.text(), memberName.hash());
    if (g_getMacroCodeMember == -1) RaiseError(kRowNoMethod);
    ScopedValue result;
    {
        ScopedValueFrame frame(1, 1);
        InitStringValue(frame.arg(0), name, 1);
        parent->CallMember(g_getMacroCodeMember, L"GETMACROCODE", kCallValue, frame.get(), result.get());
    }
    if (result.get()->type() != kTypeBinary) RaiseError(kRowBadType);
    const ByteBuffer& binary = result.get()->v.binary;
    const uint8_t* block = DeclarationBlockOfImage(binary.bytes, binary.length);
    // The length word does not count itself: a length of 20 gives a block of 24 bytes. Comparing
    // the length words first keeps memcmp within a shorter kept block.
    const size_t size = 4 + static_cast<size_t>(WordAt(block));
    // Asked again for a macro that did not change, the parent answers the same block (a script
    // module's save asks at both of its passes): that block is kept once, so that saves and
    // compiles do not pile up copies while the project lives.
    for (uint8_t* kept : fetchedBlocks_)
        if (WordAt(kept) == WordAt(block) && std::memcmp(kept, block, size) == 0) return kept;
    // Room is made before the block is allocated, so push_back cannot fail and lose the copy.
    fetchedBlocks_.reserve(fetchedBlocks_.size() + 1);
    auto* copy = static_cast<uint8_t*>(AllocRuntimeBlock(size));
    std::memcpy(copy, block, size);
    fetchedBlocks_.push_back(copy);
    return copy;
}

// The caller must release the result, which is null for a list without a parent.
IDispatch* ReferenceList::Parent() {
    if (parent_) parent_->AddRef();
    return parent_;
}

// Puts this project's saved counts back into the process counters. If system libraries were added
// since the save, the system count goes up by one, however many there were: saved 4 at generation
// 7, now generation 9, gives 5.
void ReferenceList::MakeCurrent() {
    g_currentProject = this;
    g_libraryCounters.projectLibraries = savedProjectLibraries_;
    g_libraryCounters.systemLibraries =
        savedSystemLibraries_ + (g_libraryCounters.systemGeneration != savedGeneration_ ? 1 : 0);
}

// The generation is saved along with the counts so that MakeCurrent can tell whether system
// libraries were added in between.
void ReferenceList::SaveCounters() {
    savedProjectLibraries_ = g_libraryCounters.projectLibraries;
    savedSystemLibraries_ = g_libraryCounters.systemLibraries;
    savedGeneration_ = g_libraryCounters.systemGeneration;
}

// With no project current, lookups go to the root object table.
ReferenceList* CurrentProject() { return g_currentProject ? g_currentProject : RootObjectTable(); }
void SetCurrentProject(ReferenceList* project) { g_currentProject = project; }
