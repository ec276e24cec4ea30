// Enumerators: the engine's collection enumerators (over an associative array, an array or a
// safe array, each over its own copy or lock) serve both IEnumVARIANT and the engine's own
// enumerator interface; a foreign IEnumVARIANT is adapted to serve the engine.
#include <cstring>

#include "classlib/automation.h"
#include "classlib/winapp.h"
#include "macro/automation_bridge.h"
#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "engine_class_list.h"

// The family's base: a command target whose enumerator part (the virtual operations below)
// serves IEnumVARIANT and EngineEnumInterface through one interface part. The base walks
// objects (FetchObjects / NextObject) and has none of its own, so a bare one is empty.
class CTvmEnumDispatch : public CCmdTarget {
    DECLARE_DYNCREATE(CTvmEnumDispatch)
public:
    // The part is a member and keeps a plain pointer back to this object. It holds no reference,
    // which would be a cycle, and its life ends with the object's.
    CTvmEnumDispatch() : m_part(this) { EnableAutomation(); }
    ~CTvmEnumDispatch() override = default;

    IEnumVARIANT* enumInterface() { return &m_part; }

    // The enumerator part, in its order.
    virtual uint32_t SkipElements(uint32_t) { return 0; }
    virtual void ResetPosition() {}
    virtual CTvmEnumDispatch* CloneEnumerator() { return nullptr; }
    virtual uint32_t FetchObjects(uint32_t, IDispatch**) { return 0; }
    virtual IDispatch* NextObject() { return nullptr; }
    virtual uint32_t NextVariants(uint32_t n, VARIANT* out);
    virtual int32_t NextValue(ValueCell* cell);
    // Not virtual: every class derived from this one refuses a scan in the same way, by raising
    // kErrNotScannable. The int32_t is there to match the interface and is never returned.
    [[noreturn]] int32_t BeginScan() { RaiseError(kErrNotScannable); }

    const InterfaceMap* GetInterfaceMap() const override;

private:
    class EnumPart final : public EngineEnumInterface {
    public:
        explicit EnumPart(CTvmEnumDispatch* owner) : owner_(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
            // Identity and reference count belong to the owner, so the part forwards all three
            // IUnknown calls. The last Release can destroy the owner and this part with it, so
            // nothing here may touch a member after that call.
            return owner_->ExternalQueryInterface(&iid, out);
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return owner_->ExternalAddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return owner_->ExternalRelease(); }
        HRESULT STDMETHODCALLTYPE Next(ULONG n, VARIANT* out, ULONG* fetched) override {
            // Zeroed before any check, so each failing return below leaves a count of 0. With n =
            // 5 and three elements left, done becomes 3, fetched is 3 and the answer is S_FALSE; n
            // = 0 gives S_OK even when out is null.
            if (fetched) *fetched = 0;
            if (n && !out) return E_INVALIDARG;
            ULONG done = 0;
            const HRESULT hr = ComBoundaryGuard(nullptr, [&]() -> HRESULT {
                done = owner_->NextVariants(n, out);
                return S_OK;
            });
            if (FAILED(hr)) return hr;
            if (fetched) *fetched = done;
            return done < n ? S_FALSE : S_OK;
        }
        HRESULT STDMETHODCALLTYPE Skip(ULONG n) override {
            return ComBoundaryGuard(nullptr, [&]() -> HRESULT {
                // A short skip is S_FALSE, not an error. The base skips nothing, so there Skip(3)
                // answers S_FALSE and Skip(0) answers S_OK.
                return owner_->SkipElements(n) < n ? S_FALSE : S_OK;
            });
        }
        HRESULT STDMETHODCALLTYPE Reset() override {
            return ComBoundaryGuard(nullptr, [&]() -> HRESULT {
                owner_->ResetPosition();
                return S_OK;
            });
        }
        HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
            if (!out) return E_POINTER;
            *out = nullptr;
            return ComBoundaryGuard(nullptr, [&]() -> HRESULT {
                // No AddRef follows: the caller receives the reference the clone was made with. A
                // null copy, which is the base's answer, becomes E_NOTIMPL with *out already null.
                CTvmEnumDispatch* copy = owner_->CloneEnumerator();
                if (!copy) return E_NOTIMPL;
                *out = copy->enumInterface();
                return S_OK;
            });
        }
        // The two engine calls run without ComBoundaryGuard, unlike the COM methods above, so an
        // error raised in them travels on to the engine caller as an exception.
        int32_t STDMETHODCALLTYPE FetchNextValue(ValueCell* cell) override { return owner_->NextValue(cell); }
        int32_t STDMETHODCALLTYPE BeginScan() override { return owner_->BeginScan(); }

    private:
        CTvmEnumDispatch* owner_;
    };
    EnumPart m_part;
};
IMPLEMENT_DYNCREATE_UNLISTED(CTvmEnumDispatch, CCmdTarget)

const InterfaceMap* CTvmEnumDispatch::GetInterfaceMap() const {
    // The part sits at the same place in every object of the family.
    static const ptrdiff_t part =
        reinterpret_cast<const char*>(&m_part) - reinterpret_cast<const char*>(static_cast<const CCmdTarget*>(this));
    // Both interface ids lead to the same part, so a caller asking for either gets the same
    // pointer. The null entry ends the table, and the map links to CCmdTarget's for the ids not
    // found here.
    static const InterfaceMapEntry entries[] = {
        {&IID_IEnumVARIANT, part}, {&IID_EngineEnumInterface, part}, {nullptr, 0}};
    static const InterfaceMap map = {&CCmdTarget::GetThisInterfaceMap, entries};
    return &map;
}

// Objects from FetchObjects, each as VT_DISPATCH; after a failure the references not handed
// out yet are released.
uint32_t CTvmEnumDispatch::NextVariants(uint32_t n, VARIANT* out) {
    if (n == 0) return 0;
    // Keeps the byte count within 32 bits. With 4-byte pointers, n = 0x40000000 would multiply to
    // 0 and the block would be far too small for the slots FetchObjects fills.
    if (n > 0xFFFFFFFFu / sizeof(IDispatch*)) RaiseError(kErrOutOfMemory);
    IDispatch** objects = static_cast<IDispatch**>(AllocRuntimeBlock(n * sizeof(IDispatch*)));
    // The catch block below releases every slot that is not null, so slots FetchObjects had not
    // reached when it raised must read as null.
    std::memset(objects, 0, n * sizeof(IDispatch*));
    uint32_t count = 0;
    try {
        count = FetchObjects(n, objects);
    } catch (...) {
        for (uint32_t i = 0; i < n; ++i)
            if (objects[i]) objects[i]->Release();
        FreeRuntimeBlock(objects);
        throw;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The reference moves from the temporary block into the variant without an AddRef.
        // Afterwards the block is freed but its objects are not released; the caller's
        // VariantClear does that.
        VariantInit(&out[i]);
        out[i].vt = VT_DISPATCH;
        out[i].pdispVal = objects[i];
    }
    FreeRuntimeBlock(objects);
    return count;
}

// Answers 0 with the cell filled, or -1 at the end with the cell untouched. NextObject's reference
// is given up on both the normal and the raising path. The cell is cleared after
// FindOrWrapDispatch has succeeded, so a failure there leaves its old value in place.
int32_t CTvmEnumDispatch::NextValue(ValueCell* cell) {
    IDispatch* object = NextObject();
    if (!object) return -1;
    EngineObjectInterface* engine = nullptr;
    try {
        engine = FindOrWrapDispatch(object);
    } catch (...) {
        object->Release();
        throw;
    }
    object->Release();
    ClearValue(cell);
    cell->tag = kTagObject | kFlagOwned;
    cell->v.object = engine;
    return 0;
}

namespace {

// The collection enumerators walk elements of their own copy (or lock) of a collection.
class CollectionEnumerator : public CTvmEnumDispatch {
public:
    // The next element into a variant or a cell (false at the end).
    virtual bool NextElement(VARIANT* variant) = 0;
    virtual bool NextValueInto(ValueCell* cell) = 0;

    // Fills variants until n are done or NextElement reports the end, and returns how many hold an
    // element. If an element raises, those already filled are cleared before the error goes on,
    // because the caller is then told that none were fetched.
    uint32_t NextVariants(uint32_t n, VARIANT* out) override {
        uint32_t done = 0;
        try {
            for (; done < n; ++done) {
                VariantInit(&out[done]);
                if (!NextElement(&out[done])) break;
            }
        } catch (...) {
            for (uint32_t i = 0; i < done; ++i) VariantClear(&out[i]);
            throw;
        }
        return done;
    }
    int32_t NextValue(ValueCell* cell) override { return NextValueInto(cell) ? 0 : -1; }
};

class AssocEnumerator final : public CollectionEnumerator {
public:
    // current_ points into the enumerator's own copy, never into the caller's array, so later
    // changes to that array cannot leave it dangling. It is null for an empty array and once the
    // last element has been passed.
    explicit AssocEnumerator(const AssocArrayPayload* assoc) {
        InitAssocArrayValue(&copy_);
        AssocCopy(&copy_.v.assoc, assoc);
        current_ = copy_.v.assoc.first;
    }
    ~AssocEnumerator() override { ClearValue(&copy_); }
    uint32_t SkipElements(uint32_t n) override {
        uint32_t skipped = 0;
        for (; skipped < n && current_; ++skipped) current_ = current_->next;
        return skipped;
    }
    void ResetPosition() override { current_ = copy_.v.assoc.first; }
    CTvmEnumDispatch* CloneEnumerator() override {
        auto* clone = new AssocEnumerator(&copy_.v.assoc);
        AssocElement* mine = copy_.v.assoc.first;
        // A position is a pointer into one particular copy, so it cannot be handed to the clone.
        // Both lists are walked in step instead: with current_ at the third element, two steps
        // bring the clone to its own third. At the end mine and current_ are both null, and the
        // clone finishes at its end too.
        while (mine != current_) {
            mine = mine->next;
            clone->current_ = clone->current_->next;
        }
        return clone;
    }
    bool NextElement(VARIANT* variant) override {
        if (!current_) return false;
        // The position moves on after the conversion, so if that raises, the same element is still
        // the next one.
        ElementToVariant(variant, &current_->value);
        current_ = current_->next;
        return true;
    }
    bool NextValueInto(ValueCell* cell) override {
        if (!current_) return false;
        CopyValue(cell, &current_->value);
        current_ = current_->next;
        return true;
    }

private:
    ValueCell copy_;
    AssocElement* current_;
};

class ArrayEnumerator final : public CollectionEnumerator {
public:
    explicit ArrayEnumerator(const ArrayPayload* array) {
        // The tag marks the cell as an owned array, which is what lets ClearValue in the
        // destructor free the copied payload.
        copy_.tag = kTagArray | kFlagOwned;
        CopyArrayPayload(&copy_.v.array, array);
    }
    ~ArrayEnumerator() override { ClearValue(&copy_); }
    uint32_t SkipElements(uint32_t n) override {
        // index_ never passes count: it grows by one after a bounds test, or here by at most what
        // is left. The subtraction therefore cannot wrap. With 5 elements and index_ 3, Skip(4)
        // moves 2 and reports 2.
        const uint32_t left = copy_.v.array.count - index_;
        const uint32_t skipped = n < left ? n : left;
        index_ += skipped;
        return skipped;
    }
    void ResetPosition() override { index_ = 0; }
    CTvmEnumDispatch* CloneEnumerator() override {
        auto* clone = new ArrayEnumerator(&copy_.v.array);
        clone->index_ = index_;
        return clone;
    }
    bool NextElement(VARIANT* variant) override {
        if (index_ >= copy_.v.array.count) return false;
        // index_ advances before the conversion runs, so an element whose conversion raises is not
        // offered again, unlike in AssocEnumerator.
        ElementToVariant(variant, &copy_.v.array.cells[index_++]);
        return true;
    }
    bool NextValueInto(ValueCell* cell) override {
        if (index_ >= copy_.v.array.count) return false;
        CopyValue(cell, &copy_.v.array.cells[index_++]);
        return true;
    }

private:
    ValueCell copy_{};
    uint32_t index_ = 0;
};

class SafeArrayEnumerator final : public CollectionEnumerator {
public:
    SafeArrayEnumerator(SAFEARRAY* array, VARTYPE type, uint32_t position, EngineObjectInterface* owner)
        : array_(array), type_(type), position_(position), owner_(owner) {
        // The lock comes first. If it fails, the constructor raises before owner_ has been
        // referenced, and since the destructor does not run for a half-made object, nothing is
        // unlocked or released that was not taken.
        const HRESULT hr = SafeArrayLock(array);
        if (FAILED(hr)) RaiseHResult(hr);
        if (owner_) owner_->AddRef();
        LONG upper = -1;
        SafeArrayGetLBound(array, 1, &lower_);
        SafeArrayGetUBound(array, 1, &upper);
        // Bounds are inclusive: 1 to 3 gives 3 elements, and an empty dimension with bounds 0 and
        // -1 gives 0. The starting values 0 and -1 also give 0 if the bounds cannot be read.
        // Dimension 1 alone is counted.
        count_ = static_cast<uint32_t>(upper - lower_ + 1);
    }
    ~SafeArrayEnumerator() override {
        // Unlocked before the owner is released, because that release may be the one that ends the
        // array's life.
        SafeArrayUnlock(array_);
        if (owner_) owner_->Release();
    }
    uint32_t SkipElements(uint32_t n) override {
        const uint32_t left = count_ - position_;
        const uint32_t skipped = n < left ? n : left;
        position_ += skipped;
        return skipped;
    }
    // Goes back to the first element, not to the position the enumerator was made with.
    void ResetPosition() override { position_ = 0; }
    // The clone walks the same array, not a copy, with a lock and an owner reference of its own,
    // so either enumerator may go first.
    CTvmEnumDispatch* CloneEnumerator() override { return new SafeArrayEnumerator(array_, type_, position_, owner_); }
    bool NextElement(VARIANT* variant) override {
        if (position_ >= count_) return false;
        // position_ counts from 0 while the array's index starts at its lower bound: with lower_
        // 1, position 0 fetches index 1.
        LONG index = lower_ + static_cast<LONG>(position_++);
        FetchSafeArrayElement(array_, type_, &index, variant);
        return true;
    }
    bool NextValueInto(ValueCell* cell) override {
        VariantHolder element;
        if (!NextElement(&element.v)) return false;
        OwnVariantToValue(cell, &element.v);
        return true;
    }

private:
    SAFEARRAY* array_;
    VARTYPE type_;
    uint32_t position_;
    EngineObjectInterface* owner_;
    LONG lower_ = 0;
    uint32_t count_ = 0;
};

// A foreign IEnumVARIANT serving the engine.
class DispatchEnumerator final : public EngineEnumInterface {
public:
    explicit DispatchEnumerator(IEnumVARIANT* wrapped) : wrapped_(wrapped) { wrapped_->AddRef(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // Both enumerator interfaces are answered with this adapter, so the engine's calls stay
        // reachable through it. Other ids go to the wrapped object, which then answers with its
        // own pointer.
        if (iid == IID_EngineEnumInterface || iid == IID_IEnumVARIANT) {
            *out = static_cast<EngineEnumInterface*>(this);
            AddRef();
            return S_OK;
        }
        return wrapped_->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            wrapped_->Release();
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG n, VARIANT* out, ULONG* fetched) override {
        return wrapped_->Next(n, out, fetched);
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG n) override { return wrapped_->Skip(n); }
    HRESULT STDMETHODCALLTYPE Reset() override { return wrapped_->Reset(); }
    // The clone comes straight from the wrapped enumerator and is not put in an adapter; an engine
    // caller has to pass it through WrapEnumVariant itself.
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override { return wrapped_->Clone(out); }
    int32_t STDMETHODCALLTYPE FetchNextValue(ValueCell* cell) override {
        VariantHolder element;
        ULONG fetched = 0;
        const HRESULT hr = wrapped_->Next(1, &element.v, &fetched);
        if (FAILED(hr)) RaiseHResult(hr);
        // One element was asked for, so S_FALSE or a count of 0 means the end. Failure codes were
        // raised just above and are not mistaken for it.
        if (hr == S_FALSE || fetched == 0) return -1;
        OwnVariantToValue(cell, &element.v);
        return 0;
    }
    int32_t STDMETHODCALLTYPE BeginScan() override { RaiseError(kErrNotScannable); }

private:
    // Private, so that the object can be destroyed through Release alone, which first gives back
    // the reference taken on wrapped_.
    ~DispatchEnumerator() = default;
    IEnumVARIANT* wrapped_;
    ULONG refs_ = 1;
};

}  // namespace

IEnumVARIANT* NewAssocEnumerator(const AssocArrayPayload* assoc) { return (new AssocEnumerator(assoc))->enumInterface(); }
IEnumVARIANT* NewArrayEnumerator(const ArrayPayload* array) { return (new ArrayEnumerator(array))->enumInterface(); }
IEnumVARIANT* NewSafeArrayEnumerator(SAFEARRAY* array, VARTYPE type, uint32_t position, EngineObjectInterface* owner) {
    return (new SafeArrayEnumerator(array, type, position, owner))->enumInterface();
}
CRuntimeClass* TvmEnumDispatchClass() { return RUNTIME_CLASS(CTvmEnumDispatch); }
// The adapter starts with a count of 1, which belongs to the caller. It takes its own reference on
// the enumerator, so the caller still has to release the one it holds.
EngineEnumInterface* WrapEnumVariant(IEnumVARIANT* enumerator) { return new DispatchEnumerator(enumerator); }
