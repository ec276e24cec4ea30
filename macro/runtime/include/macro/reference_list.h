// A project: the container in which macro modules are loaded and run. It keeps its items
// (modules, libraries and other objects, each optionally named), its references (type
// libraries and other macro projects), and a table of system-object names. The root object
// table is the one static project, from start-up to exit, that holds the global names.
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>
#include <unknwn.h>

#include "macro/imported_constants.h"
#include "macro/system_objects.h"
#include "runtime/counted_text.h"
#include "runtime/engine_object.h"
#include "runtime/value.h"

// {22E5FD20-03B6-11CF-96D6-0020AFD806F4}
extern const IID IID_ReferenceList;

// One reference of a project: what it holds, what it resolves to and how it describes itself.
class ReferenceEntry {
public:
    virtual ~ReferenceEntry() = default;
    // The referenced thing with a new reference (a type library, or a macro project).
    virtual IUnknown* Resolve() = 0;
    // Writes the description into the associative array under the keys 1-3.
    virtual void Describe(AssocArrayPayload* fields) = 0;
};

class ReferenceList : public IUnknown {
public:
    // `parent`: the embedding application's object (null for none); `root`: the root table.
    explicit ReferenceList(IDispatch* parent, bool root = false);
    ReferenceList(const ReferenceList&) = delete;
    ReferenceList& operator=(const ReferenceList&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    // The last Release destroys the project; an engine error on the way stays pending.
    ULONG STDMETHODCALLTYPE Release() override;

    // Members of the items, newest first: {item slot, member} of the first that has the name.
    bool FindMember(const wchar_t* name, uint32_t* slot, int32_t* member);
    bool FindMemberHashed(const wchar_t* normalised, uint32_t hash, uint32_t* slot, int32_t* member);
    EngineObjectInterface* ItemAt(uint32_t slot) const;  // no new reference, null when empty
    void CallItemMember(uint32_t slot, int32_t member, ArgumentFrame* frame, ValueCell* result);
    // Items: row 66 for a name that is there already; rows 29/30 at the load limits.
    uint32_t AddItem(const CountedText* name, EngineObjectInterface* object);
    bool RemoveItemByName(const CountedText* name);
    bool RemoveItem(EngineObjectInterface* object);
    void ReleaseAllItems();
    void ListItems(ValueCell* result);
    EngineObjectInterface* FindItem(const CountedText* name);  // new reference, or null
    // The slot of the newest item of that (normalised) name.
    bool FindItemSlot(uint32_t hash, const wchar_t* normalised, uint32_t* slot) const;
    bool HasItemNames() const { return !names_.empty(); }

    // References.
    void RemoveAllReferences();
    void AddObjectTypeLibReference(IDispatch* object);
    void AddGuidReference(const GUID& guid, uint16_t major, uint16_t minor);
    void AddProgIdReference(const CountedText* progId);
    void AddProjectReference(IUnknown* project);
    void AddPathReference(const CountedText* path);
    void AddReferences(const ValueCell* list);  // row 66 for a malformed list
    void ListReferences(ValueCell* result);
    uint32_t referenceCount() const { return static_cast<uint32_t>(references_.size()); }
    IUnknown* ResolveReference(uint32_t i) { return references_[i]->Resolve(); }

    // Imports the constants of the references not yet imported; answers the table (null when
    // nothing was ever imported).
    ImportedConstantTable* ImportConstants();

    // The declaration block of a referenced macro, as {u32 n, n bytes}, from the image that the
    // parent's GETMACROCODE answers for the name (kept with the project while it lives). Row
    // 113 without the member, 67 when the answer is no binary, the format error for an image
    // whose records do not lie inside it; null without a parent.
    const uint8_t* FetchMacroCode(const CountedText* name);

    IDispatch* Parent();  // new reference, or null
    void MakeCurrent();
    void SaveCounters();

    SystemObjectTable* systemObjects() { return &systemObjects_; }
    // The generation changes whenever an item goes, so that bindings to slots are rechecked.
    uint32_t generation() const { return generation_; }

private:
    ~ReferenceList();
    void Destroy();
    void RemoveNameAt(size_t i);  // the name entry and its item

    struct ItemName {
        CountedText* name;  // normalised copy, null for an item without name
        CountedText* written;
        uint32_t slot;
    };
    ULONG refs_ = 1;
    IDispatch* parent_;
    bool root_;
    SystemObjectTable systemObjects_;
    std::vector<ItemName> names_;
    std::vector<EngineObjectInterface*> slots_;
    uint32_t freeSlots_ = 0;
    uint32_t generation_ = 1;
    // The process counters as this project last saved them.
    uint32_t savedProjectLibraries_ = 0;
    uint32_t savedSystemLibraries_ = 0;
    uint32_t savedGeneration_ = 0;
    std::vector<ReferenceEntry*> references_;
    // The declaration blocks fetched from the parent ({u32 n, n bytes}, runtime blocks), each
    // distinct one once; the compiler and the image writer read them while the project lives.
    std::vector<uint8_t*> fetchedBlocks_;
    uint32_t importPosition_ = 0;
    ImportedConstantTable* constants_ = nullptr;
    friend class ProjectConstantSource;
};

// The process counters of loaded libraries.
struct LibraryCounters {
    uint32_t projectLibraries;
    uint32_t systemLibraries;
    uint32_t systemGeneration;
};
extern LibraryCounters g_libraryCounters;

// The root object table (made at start-up) and the current project (the root when no other
// was made current).
ReferenceList* RootObjectTable();
ReferenceList* CurrentProject();
void SetCurrentProject(ReferenceList* project);
