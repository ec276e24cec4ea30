// Structure types and structure objects: member lookup by normalised name, duplication,
// conversion into structure slots and the native layout.
#include "runtime/structure.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "codepage/cp932.h"
#include "runtime/array.h"
#include "runtime/error.h"
#include "runtime/fault.h"
#include "runtime/hooks.h"
#include "runtime/indexed_access.h"
#include "runtime/name_hash.h"
#include "runtime/value_stack.h"

// Packs a structure type with its members, their specs and names into one counted block, and gives
// an object of that type one value cell per member. Lookups by name use an index sorted by hash,
// built in the block by the first search; they yield member numbers from 1, which CallMember turns
// into a cell and its spec. An object holds a reference on its type until its cells are cleared.
// The layout code walks the same specs to size the native form, in place and outside. The
// functions at the end create, copy and check structures for value cells.
const IID IID_StructureObject = {0x4A655A20, 0x94F8, 0x11D0, {0x9E, 0x4C, 0x00, 0xA0, 0x24, 0x5E, 0xFD, 0x1C}};

namespace {

size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }
size_t TextBytes(uint32_t count) { return 4 + 2 * size_t(count); }
size_t SpecBytes(const TypeSpec* spec) { return spec->code == kTypeArray ? ArrayTypeSpecBytes(spec) : sizeof(TypeSpec); }

// The index words lie right behind the member pointers. The 8 bytes per member that
// NewStructureType reserves are a 4-byte pointer and a 4-byte index word, which holds for a 32-bit
// build.
uint32_t* IndexWords(StructureType* type) { return reinterpret_cast<uint32_t*>(&type->members[type->memberCount]); }

// The index order: descending signed hash, equal hashes descending by normalised name.
int CompareForIndex(const StructureMember* m, int32_t hash, const wchar_t* normalized) {
    // The hashes are compared, not subtracted, because the difference of two int32_t values can
    // overflow. A negative result means that m sorts before the searched name.
    if (m->hash != hash) return m->hash > hash ? -1 : 1;
    return -CompareTextWithNormalized(m->name, normalized);
}

// An insertion sort over member numbers; the members themselves stay in declared order, since the
// cells of an object follow it. With hashes 5, 9 and -2 the index becomes 1, 0, 2.
void BuildIndex(StructureType* type) {
    uint32_t* index = IndexWords(type);
    const uint32_t n = type->memberCount;
    for (uint32_t i = 0; i < n; ++i) index[i] = i;
    for (uint32_t i = 1; i < n; ++i) {
        const uint32_t member = index[i];
        NormalizedName name(type->members[member]->name->units, type->members[member]->name->count);
        uint32_t j = i;
        while (j > 0 && CompareForIndex(type->members[index[j - 1]], type->members[member]->hash, name.text()) > 0) {
            index[j] = index[j - 1];
            --j;
        }
        index[j] = member;
    }
    type->sortedIndex = index;
}

}  // namespace

// Two passes over the members: the first adds up the block size, the second fills the block with
// the same arithmetic, so a change to one must be made in the other. The block holds the member
// pointers and index words, then each member with its spec and name, then the type's name. The
// names are copied, and the caller gets the one reference the type starts with.
StructureType* NewStructureType(const wchar_t* name, uint32_t memberCount, const wchar_t* const* memberNames,
                                const TypeSpec* const* memberSpecs) {
    if (memberCount > 255) RaiseError(kErrBadValue);
    const uint32_t nameCount = static_cast<uint32_t>(std::wcslen(name)) + 1;
    size_t size = offsetof(StructureType, members) + 8 * size_t(memberCount);
    for (uint32_t i = 0; i < memberCount; ++i)
        size += Align4(8 + SpecBytes(memberSpecs[i]) + TextBytes(static_cast<uint32_t>(std::wcslen(memberNames[i])) + 1));
    size += Align4(TextBytes(nameCount));
    // blockSize has 16 bits, so a larger size could not be stored, however much memory there is.
    if (size > 0xFFFF) RaiseError(kErrOutOfMemory);
    auto* type = static_cast<StructureType*>(AllocRuntimeBlock(size));
    // Zeroing leaves sortedIndex null, which makes the first lookup build the index.
    std::memset(type, 0, size);
    type->references = 1;
    type->memberCount = static_cast<uint8_t>(memberCount);
    type->blockSize = static_cast<uint16_t>(size);
    auto* p = reinterpret_cast<uint8_t*>(type) + offsetof(StructureType, members) + 8 * size_t(memberCount);
    for (uint32_t i = 0; i < memberCount; ++i) {
        auto* m = reinterpret_cast<StructureMember*>(p);
        const size_t specBytes = SpecBytes(memberSpecs[i]);
        if (memberSpecs[i]->code == kTypeArray) CopyArrayTypeSpec(&m->spec, memberSpecs[i]);
        else m->spec = *memberSpecs[i];
        auto* text = reinterpret_cast<CountedText*>(p + 8 + specBytes);
        text->count = static_cast<uint32_t>(std::wcslen(memberNames[i])) + 1;
        std::memcpy(text->units, memberNames[i], 2 * size_t(text->count));
        m->name = text;
        // This hash must equal the one NormalizedName gives for the same name, or lookups by hash
        // miss the member.
        m->hash = static_cast<int32_t>(HashCountedText(text->units, text->count));
        type->members[i] = m;
        p += Align4(8 + specBytes + TextBytes(text->count));
    }
    auto* text = reinterpret_cast<CountedText*>(p);
    text->count = nameCount;
    std::memcpy(text->units, name, 2 * size_t(nameCount));
    type->name = text;
    return type;
}

void AddRefStructureType(StructureType* type) { ++type->references; }

void ReleaseStructureType(StructureType* type) {
    if (!type) return;
    if (type->references < 2) FreeRuntimeBlock(type);
    else --type->references;
}

// Binary search in the index order. The result is the member's declared position counted from 1,
// or -1 when nothing matches; a type without members gives -1 at once, as high starts at -1. The
// name must be normalised already and the hash must belong to it.
int32_t FindStructMember(StructureType* type, const wchar_t* normalized, uint32_t hash) {
    if (!type->sortedIndex) BuildIndex(type);
    int32_t low = 0;
    int32_t high = static_cast<int32_t>(type->memberCount) - 1;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const uint32_t member = type->sortedIndex[middle];
        const int c = CompareForIndex(type->members[member], static_cast<int32_t>(hash), normalized);
        if (c == 0) return static_cast<int32_t>(member) + 1;
        if (c < 0) low = middle + 1;
        else high = middle - 1;
    }
    return -1;
}

// The name alone decides: two separate blocks with the same name match, whatever their members
// are. Null matches only null.
bool StructureTypesEqual(const void* a, const void* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return CompareCountedTexts(static_cast<const StructureType*>(a)->name, static_cast<const StructureType*>(b)->name,
                               kCompareNormalizeA | kCompareNormalizeB) == 0;
}

// ---- Native layout ------------------------------------------------------------------------

namespace {

// Running size and strictest alignment of a native record. Add pads the size to the new item's
// alignment first: at size 1, an item of 8 bytes aligned to 4 starts at 4 and ends at 12. No
// padding follows the last item. The alignment passed in must not be 0, as it divides.
struct Pair {
    uint32_t alignment = 1;
    uint32_t size = 0;
    void Add(uint32_t a, uint32_t s) {
        size = (size + a - 1) / a * a;
        size += s;
        if (a > alignment) alignment = a;
    }
};

void LayOut(const TypeSpec* spec, const ValueCell* cell, Pair* own, Pair* outside, uint32_t* counter);

// The (alignment, size) of one member type; narrow texts also add their bytes outside.
void MemberLayout(const TypeSpec* spec, const ValueCell* cell, uint32_t* a, uint32_t* s, Pair* outside,
                  uint32_t* counter) {
    switch (spec->code) {
    case kTypeInt8: *a = 1; *s = 1; return;
    case kTypeInt16: *a = 2; *s = 2; return;
    case kTypeReal8: case kTypeCurrency: *a = 4; *s = 8; return;
    case kTypeDecimal: *a = 1; *s = 22; return;
    case kTypeDate: case kTypeTime: *a = 1; *s = 4; return;
    case kTypeDateTime: case kTypeInterval: *a = 1; *s = 8; return;
    case kTypeString:
        if (spec->param32) {
            if (spec->param16 == 1) *a = 1, *s = spec->param32;
            else *a = 2, *s = 2 * spec->param32;
            return;
        }
        *a = 4;
        *s = 4;
        // A narrow text of open length has its pointer in place and its converted bytes outside;
        // with no string cell to measure it counts as one byte.
        if (spec->param16 == 1) {
            uint32_t bytes = 1;
            if (cell && cell->type() == kTypeString)
                bytes = static_cast<uint32_t>(Cp932FromWideLossy(cell->v.text->units, -1, nullptr, 0));
            outside->Add(1, bytes);
            ++*counter;
        }
        return;
    case kTypeBinary:
        if (spec->param32) *a = 1, *s = spec->param32;
        else *a = 4, *s = 4;
        return;
    case kTypeArray: {
        const TypeSpec* element = ArrayElementSpec(spec);
        uint64_t n = 1;
        for (uint32_t i = 0; i < spec->dimensionCount; ++i) n *= ArraySpecPairs(spec)[i].count;
        TypeSpec variant{};
        variant.code = kTypeVariant;
        uint32_t ea = 0, es = 0;
        MemberLayout(element ? element : &variant, nullptr, &ea, &es, outside, counter);
        // Elements repeat at their own alignment: a structure of 5 bytes aligned to 4 takes a
        // stride of 8, so 10 of them take 80. Every case that returns sets ea to at least 1, so
        // the division holds.
        const uint64_t stride = (uint64_t(es) + ea - 1) / ea * ea;
        if (stride * n > 0xFFFFFFFFull) RaiseError(kErrOutOfMemory);
        *a = ea;
        *s = static_cast<uint32_t>(stride * n);
        return;
    }
    case kTypeStructure: {
        // The nested record is laid out from offset 0 in a Pair of its own and then placed as one
        // item, while what its members need outside goes to the shared outside record. No cells
        // are passed down, so its open narrow texts count one byte each.
        Pair nested;
        const auto* type = static_cast<const StructureType*>(spec->pointer);
        if (type)
            for (uint32_t i = 0; i < type->memberCount; ++i) LayOut(&type->members[i]->spec, nullptr, &nested, outside, counter);
        *a = nested.alignment;
        *s = nested.size;
        return;
    }
    case kTypeExpression: case kTypeReference: case kTypeMemberRef: RaiseError(kErrBadType);
    default: *a = 4; *s = 4; return;
    }
}

// An int16 passed by reference adds 4 bytes in place, 2 bytes outside and one to the counter; by
// value it adds just 2 bytes in place.
void LayOut(const TypeSpec* spec, const ValueCell* cell, Pair* own, Pair* outside, uint32_t* counter) {
    uint32_t a = 0, s = 0;
    if (spec->aux & 1) {
        // Passed by reference: a pointer here, the data outside.
        MemberLayout(spec, cell, &a, &s, outside, counter);
        outside->Add(a, s);
        ++*counter;
        own->Add(4, 4);
        return;
    }
    MemberLayout(spec, cell, &a, &s, outside, counter);
    own->Add(a, s);
}

// For int8, int16 and real8 members by value the size in place grows to 1, 4 and 12, with
// alignment 4.
void Layout(const StructureType* type, const ValueCell* cells, NativeLayout* out) {
    Pair own, outside;
    uint32_t counter = 0;
    for (uint32_t i = 0; i < type->memberCount; ++i) LayOut(&type->members[i]->spec, cells ? &cells[i] : nullptr, &own, &outside, &counter);
    *out = NativeLayout{own.alignment, own.size, outside.alignment, outside.size, counter};
}

// ---- The structure object -----------------------------------------------------------------

const uint32_t kNoSignature = 0;

// One reference-counted object: its type, and one cell per member in declared order, so that
// member number n is cells_[n - 1]. The destructor is private, because an object must end through
// Release and Destroy.
class StructureObject final : public StructureObjectInterface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_StructureObject) || IsEqualIID(iid, IID_EngineObjectInterface) ||
            IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IUnknown)) {
            AddRef();
            *out = static_cast<EngineObjectInterface*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count stays at 1 while the object is destroyed, so a matched AddRef and Release
        // during the clearing of its cells does not destroy it a second time.
        if (references_ < 2) {
            Destroy(this);
            return 0;
        }
        return --references_;
    }
    // Structures describe their members in type information made up from their type.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** out) override {
        return GetPatchedTypeInfo(index, locale, out);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!names || !count || !ids || !names[0]) return E_INVALIDARG;
        ids[0] = FindMember(names[0]);
        for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        return ids[0] == -1 ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* info, UINT* argError) override {
        return g_runtimeHooks.forwardInvoke(this, member, iid, locale, flags, params, result, info, argError);
    }
    HRESULT STDMETHODCALLTYPE GetPatchedTypeInfo(UINT index, LCID, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (index != 0) return E_INVALIDARG;
        if (!type_) return E_NOTIMPL;
        return g_runtimeHooks.structureTypeInfo(type_, out);
    }
    int32_t STDMETHODCALLTYPE GetRoleMember(int32_t) override { return -1; }
    int32_t STDMETHODCALLTYPE FindMember(const wchar_t* name) override {
        if (!name || !type_) return -1;
        NormalizedName normal(name);
        return FindStructMember(type_, normal.text(), normal.hash());
    }
    int32_t STDMETHODCALLTYPE FindMemberHashed(const wchar_t* normalized, uint32_t hash) override {
        return type_ ? FindStructMember(type_, normalized, hash) : -1;
    }
    int32_t STDMETHODCALLTYPE CheckMemberName(int32_t member, const wchar_t* normalized) override {
        if (!type_ || !normalized || member < 1 || member > type_->memberCount) return -1;
        return CompareTextWithNormalized(type_->members[member - 1]->name, normalized) == 0 ? 0 : -1;
    }
    const uint32_t* STDMETHODCALLTYPE GetMemberSignature(int32_t, uint32_t, int* isMethod) override {
        if (isMethod) *isMethod = 0;
        return &kNoSignature;
    }
    int32_t STDMETHODCALLTYPE CallMember(int32_t member, const wchar_t*, uint32_t flags, ArgumentFrame* frame,
                                         ValueCell* result) override {
        if (!type_ || member < 1 || member > static_cast<int32_t>(count_) || !(flags & 0xF)) RaiseError(kErrNoSuchMember);
        ValueCell* cell = &cells_[member - 1];
        const TypeSpec* spec = &type_->members[member - 1]->spec;
        // SetType leaves the cells nil, so a member with a declared type has its cell and spec
        // handed to InitValueForTypeSpec before the access; a variant's cell is used as it stands.
        if (spec->code != kTypeVariant) InitValueForTypeSpec(cell, spec);
        AccessIndexedElement(flags, frame, result, cell);
        return 0;
    }
    void* STDMETHODCALLTYPE GetTypeDefinition() override { return type_ ? const_cast<CountedText*>(type_->name) : nullptr; }
    void STDMETHODCALLTYPE GetValue(ValueCell* result) override {
        // The reference taken here belongs to the result cell, which kFlagOwned marks. The cell is
        // overwritten without being cleared, so it must own nothing when it comes in.
        AddRef();
        result->v.structure = this;
        result->tag = kFlagOwned | kTagStructure;
    }

    void STDMETHODCALLTYPE SetType(StructureType* type) override {
        // The new type is referenced before the old one is released: if both are the same block
        // with a count of 1, the other order would free it and then store the dead pointer.
        AddRefStructureType(type);
        ReleaseCells();
        ReleaseStructureType(type_);
        type_ = type;
        count_ = type->memberCount;
        cells_ = count_ ? static_cast<ValueCell*>(AllocRuntimeBlock(count_ * sizeof(ValueCell))) : nullptr;
        std::memset(cells_, 0, count_ * sizeof(ValueCell));
        for (uint32_t i = 0; i < count_; ++i) cells_[i].tag = kTagNil;
    }
    void STDMETHODCALLTYPE Duplicate(StructureObjectInterface** out) override {
        // A copy recurses into the structures it holds: nesting deeper than the stack takes is
        // the stack shortage before the guard page, as for nested containers.
        CheckStackRoom(StackRoomFloor());
        auto* copy = new StructureObject;
        try {
            copy->SetType(type_);
            for (uint32_t i = 0; i < count_; ++i) {
                ValueCell* c = &copy->cells_[i];
                *c = cells_[i];
                // Until the payload is duplicated it belongs to the source; dropping the flag
                // keeps the copy from claiming it too.
                c->tag &= ~kFlagOwned;
                // The byte pointer of an inline decimal points into its own cell, so after the
                // copy it must be aimed at the new cell's inlineBytes.
                if (c->type() == kTypeDecimal && (c->tag & kFlagInlineDecimal)) c->v.decimal.bytes = c->v.decimal.inlineBytes;
                if (IsSharedPointerPayload(c->tag)) DuplicateValuePayload(c);
            }
        } catch (...) {
            copy->Release();
            throw;
        }
        *out = copy;
    }
    StructureType* STDMETHODCALLTYPE GetType() override { return type_; }
    void STDMETHODCALLTYPE Reserved25() override {}
    void STDMETHODCALLTYPE Reserved26() override {}
    void STDMETHODCALLTYPE GetNativeLayout(NativeLayout* out) override { Layout(type_, cells_, out); }
    void STDMETHODCALLTYPE Reserved28() override {}
    void STDMETHODCALLTYPE Reserved29() override {}
    int32_t STDMETHODCALLTYPE ExecutorOperation30(void*) override { RaiseError(kErrCannotRun); }
    int32_t STDMETHODCALLTYPE ExecutorOperation31(void*) override { RaiseError(kErrCannotRun); }
    ValueCell* STDMETHODCALLTYPE MemberCells(uint32_t* count) override {
        *count = count_;
        return cells_;
    }

private:
    // A structure's cells may hold the last reference to a structure, whose cells may hold
    // another, to any depth (each level a copy the stack had room for, or a moved value): a
    // destruction inside a destruction is put on a list that the outermost one works off, so
    // that freeing a deep nesting takes no stack per level.
    static void Destroy(StructureObject* object) {
        // For A holding the last reference to B, and B to C: deleting A releases B, whose Destroy
        // only links it and returns; the loop then deletes B, which links C in turn.
        static StructureObject* pending = nullptr;
        static bool running = false;
        object->nextPending_ = pending;
        pending = object;
        if (running) return;
        running = true;
        while (pending) {
            StructureObject* next = pending;
            // Unlinked before the delete, because the destructor may push onto the list and the
            // object's own link is gone afterwards.
            pending = next->nextPending_;
            delete next;
        }
        running = false;
    }
    ~StructureObject() {
        ReleaseCells();
        ReleaseStructureType(type_);
    }
    void ReleaseCells() {
        for (uint32_t i = 0; i < count_; ++i) ClearValue(&cells_[i]);
        FreeRuntimeBlock(cells_);
        cells_ = nullptr;
        count_ = 0;
    }

    uint32_t references_ = 1;
    StructureObject* nextPending_ = nullptr;
    StructureType* type_ = nullptr;
    uint32_t count_ = 0;
    ValueCell* cells_ = nullptr;
};

}  // namespace

void StructureTypeLayout(const StructureType* type, NativeLayout* out) { Layout(type, nullptr, out); }

StructureObjectInterface* NewStructureObject(StructureType* type) {
    auto* object = new StructureObject;
    try {
        object->SetType(type);
    } catch (...) {
        object->Release();
        throw;
    }
    return object;
}

EngineObjectInterface* CreateStructureForSpec(const TypeSpec* spec) {
    if (!spec->pointer) RaiseError(kErrBadType);
    return NewStructureObject(static_cast<StructureType*>(spec->pointer));
}

// The query takes a reference that both paths give back; the copy comes with one of its own for
// the caller.
EngineObjectInterface* DuplicateStructureObject(EngineObjectInterface* structure) {
    StructureObjectInterface* own = nullptr;
    if (FAILED(structure->QueryInterface(IID_StructureObject, reinterpret_cast<void**>(&own))) || !own)
        RaiseError(kErrBadType);
    StructureObjectInterface* copy = nullptr;
    try {
        own->Duplicate(&copy);
    } catch (...) {
        own->Release();
        throw;
    }
    own->Release();
    return copy;
}

namespace {

// The type comes back without a reference of its own, so it may be used only while the object or
// another holder keeps it.
StructureType* TypeOfStructure(EngineObjectInterface* object) {
    StructureObjectInterface* own = nullptr;
    const HRESULT hr = object->QueryInterface(IID_StructureObject, reinterpret_cast<void**>(&own));
    if (FAILED(hr) || !own) RaiseHResult(FAILED(hr) ? hr : E_NOINTERFACE);
    StructureType* type = own->GetType();
    own->Release();
    return type;
}

}  // namespace

void ConvertToStructure(ValueCell* cell, const TypeSpec* spec) {
    const auto* slotType = static_cast<const StructureType*>(spec->pointer);
    if (cell->type() == kTypeNil) {
        // Created before the cell is touched, so a failure here leaves the cell nil.
        EngineObjectInterface* object = CreateStructureForSpec(spec);
        cell->v.structure = object;
        cell->tag = (cell->tag & kFlagTyped) | kFlagOwned | kTagStructure;
        return;
    }
    if (!(cell->tag & (kKindObject | kKindNamed)) || !cell->v.object) RaiseError(kErrCannotConvert);
    StructureObjectInterface* own = nullptr;
    const HRESULT hr = cell->v.object->QueryInterface(IID_StructureObject, reinterpret_cast<void**>(&own));
    if (FAILED(hr) || !own) RaiseHResult(FAILED(hr) ? hr : E_NOINTERFACE);
    if (!StructureTypesEqual(own->GetType(), slotType)) {
        own->Release();
        RaiseError(kErrCannotConvert);
    }
    // The cell now holds the structure interface with the query's reference.
    const uint32_t keep = cell->tag & (kFlagTyped | kFlagStorageMask);
    // The query's reference keeps the object alive when the cell gives up the one it held. The
    // flags to keep are read from the tag before this call.
    ClearValue(cell);
    cell->v.structure = own;
    cell->tag = keep | kFlagOwned | kTagStructure;
}

// The cell is left as it is. An object that is not a structure raises the query's HRESULT, a
// structure with another type name kErrCannotConvert.
void CheckStructureValue(ValueCell* cell, const TypeSpec* spec) {
    if (!cell->v.structure || !StructureTypesEqual(TypeOfStructure(cell->v.structure), spec->pointer))
        RaiseError(kErrCannotConvert);
}

// Makes room before the caller appends an entry; raising the count is left to the caller. Room
// comes 16 entries at a time: counts 1 to 15 return the list unchanged, and at 16 the block grows
// to hold 32. The list may move, so the returned pointer replaces the old one.
StructureTypeList* GrowStructureTypeList(StructureTypeList* list) {
    const uint32_t count = list ? list->count : 0;
    if (list && count % 16 != 0) return list;
    const size_t bytes = 4 + sizeof(StructureTypeListEntry) * (size_t(count) + 16);
    auto* grown = static_cast<StructureTypeList*>(ReallocRuntimeBlock(list, bytes));
    // A fresh block is not zeroed, so the count must be set here.
    if (!list) grown->count = 0;
    return grown;
}
