// A SAFEARRAY that came in from automation, wrapped for the engine: ITEM by one index per
// dimension, COUNT of all elements, and an enumerator over a one-dimensional array.
#include <cstring>
#include <unordered_map>

#include "classlib/oledisp.h"
#include "collection_member_shapes.h"
#include "engine_class_list.h"
#include "macro/automation_bridge.h"
#include "macro/automation_class.h"
#include "runtime/convert.h"

namespace {

// The element size a VARTYPE has in a SAFEARRAY (0: not an element type the engine reads).
uint32_t ElementSize(VARTYPE type) {
    switch (type) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: case VT_BSTR:
    case VT_DISPATCH: case VT_UNKNOWN: return 4;
    case VT_R8: case VT_CY: case VT_DATE: return 8;
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
    }
}

// The safe-array functions copy an element by the array's own feature flags, not by its type:
// flags that name another kind of element would read a number as a string or a VARIANT, or
// hand out a string the array still holds as if it were a copy.
bool FeaturesFitElementType(const SAFEARRAY* array, VARTYPE type) {
    const USHORT kinds = array->fFeatures & (FADF_RECORD | FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT);
    switch (type) {
    case VT_BSTR: return kinds == FADF_BSTR;
    case VT_VARIANT: return kinds == FADF_VARIANT;
    case VT_UNKNOWN: case VT_DISPATCH: return kinds && !(kinds & ~(FADF_UNKNOWN | FADF_DISPATCH));
    default: return kinds == 0;
    }
}

// The caller's arrays that wrappers hold without owning them: how many wrappers hold each, and
// whether the caller has let go of it. A by-reference write-back that replaces the caller's
// VARIANT while a wrapper still holds its array (the member kept it) cannot destroy the locked
// array; it hands the array to its wrappers, and the last of them to go destroys it. Never
// freed: a wrapper may go while the process ends, after the static objects.
struct BorrowedArray {
    uint32_t wrappers = 0;
    bool givenUp = false;
};
std::unordered_map<SAFEARRAY*, BorrowedArray>& BorrowedArrays() {
    static auto* arrays = new std::unordered_map<SAFEARRAY*, BorrowedArray>;
    return *arrays;
}

// One wrapper lets go of a borrowed array: true when it was the last and the caller gave it up.
bool LastHolderOfGivenUpArray(SAFEARRAY* array) {
    auto& arrays = BorrowedArrays();
    const auto found = arrays.find(array);
    if (found == arrays.end() || --found->second.wrappers) return false;
    const bool givenUp = found->second.givenUp;
    arrays.erase(found);
    return givenUp;
}

extern const NativeMemberTable kSafeArrayTable;

class CTvmSafeArrayObj final : public EngineAutomationClass {
    DECLARE_DYNCREATE(CTvmSafeArrayObj)
    DECLARE_ENGINE_INTERFACE_MAP()
public:
    CTvmSafeArrayObj() : EngineAutomationClass(&kSafeArrayTable) { AfxOleLockApp(); }
    ~CTvmSafeArrayObj() override {
        if (array_) {
            SafeArrayUnlock(array_);
            if (owned_ || LastHolderOfGivenUpArray(array_)) SafeArrayDestroy(array_);
        }
        AfxOleUnlockApp();
    }
    void Attach(SAFEARRAY* array, VARTYPE type, bool owned) {
        if (!owned) ++BorrowedArrays()[array].wrappers;
        const HRESULT hr = SafeArrayLock(array);
        if (FAILED(hr)) {
            if (!owned) LastHolderOfGivenUpArray(array);
            RaiseHResult(hr);
        }
        array_ = array;
        type_ = type;
        owned_ = owned;
    }

    void Indices(ArgumentFrame* f, uint32_t count, LONG* out) {
        if (count != SafeArrayGetDim(array_)) RaiseError(kErrArgumentCount);
        for (uint32_t i = 0; i < count; ++i) out[i] = ValueToInt32(f->arg(i));
    }
    int32_t ItemGet(ArgumentFrame* f, ValueCell* r) {
        LONG index[64];
        if (f->count > 64) RaiseError(kErrArgumentCount);
        Indices(f, f->count, index);
        VariantHolder element;
        FetchSafeArrayElement(array_, type_, index, &element.v);
        OwnVariantToValue(r, &element.v);
        return 0;
    }
    int32_t ItemPut(ArgumentFrame* f, ValueCell*) {
        LONG index[64];
        if (f->count == 0 || f->count > 65) RaiseError(kErrArgumentCount);
        Indices(f, f->count - 1, index);
        ScopedValue value;
        CopyAndResolveIfNeeded(value.get(), f->arg(f->count - 1), kResolveIndirect);
        VariantHolder v;
        ConvertValueToVariant(&v.v, value.get(), kToVariantResult);
        HRESULT hr;
        if (type_ == VT_VARIANT) {
            hr = SafeArrayPutElement(array_, index, &v.v);
        } else {
            if (v.v.vt != type_) {
                hr = VariantChangeType(&v.v, &v.v, 0, type_);
                if (FAILED(hr)) RaiseHResult(hr);
            }
            void* data = &v.v.lVal;
            if (type_ == VT_BSTR) data = v.v.bstrVal;
            else if (type_ == VT_DISPATCH || type_ == VT_UNKNOWN) data = v.v.punkVal;
            hr = SafeArrayPutElement(array_, index, data);
        }
        if (FAILED(hr)) RaiseHResult(hr);
        return 0;
    }
    int32_t Count(ArgumentFrame*, ValueCell* r) {
        uint32_t total = 1;
        for (UINT d = 1; d <= SafeArrayGetDim(array_); ++d) {
            LONG lower = 0, upper = -1;
            SafeArrayGetLBound(array_, d, &lower);
            SafeArrayGetUBound(array_, d, &upper);
            total *= static_cast<uint32_t>(upper - lower + 1);
        }
        r->tag = kTagInt32;
        r->v.i32 = static_cast<int32_t>(total);
        return 0;
    }
    int32_t NewEnum(ArgumentFrame*, ValueCell* r) {
        if (SafeArrayGetDim(array_) != 1) RaiseError(70);
        r->v.unknown = NewSafeArrayEnumerator(array_, type_, 0, owned_ ? engineInterface() : nullptr);
        r->tag = kTagIUnknown | kFlagOwned;
        return 0;
    }

private:
    SAFEARRAY* array_ = nullptr;
    VARTYPE type_ = VT_EMPTY;
    bool owned_ = false;  // an array handed over with the VARIANT that held it, ours to destroy
};
IMPLEMENT_DYNCREATE_UNLISTED(CTvmSafeArrayObj, EngineAutomationClass)
IMPLEMENT_ENGINE_INTERFACE_MAP(CTvmSafeArrayObj, IID_CTvmSafeArrayObj)

using namespace collection_shapes;
#define H(f) MemberHandlerOf<CTvmSafeArrayObj, &CTvmSafeArrayObj::f>
const MemberAccessor kItemGet = {H(ItemGet), &kOne, &kOneOrMore, kAnyOfAny};
const MemberAccessor kItemPut = {H(ItemPut), &kTwo, &kTwoOrMore, kVoidOfTwo};
const MemberAccessor kCountGet = {H(Count), &kNone, &kNoArguments, kIntType};
const MemberAccessor kNewEnumGet = {H(NewEnum), &kNone, &kNoArguments, kUnknownType};
#undef H
const MemberDescriptor kMembers[] = {
    {kNewEnum.get(), nullptr, &kNewEnumGet, nullptr, 0}, {nullptr, nullptr, nullptr, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, 0},              {nullptr, nullptr, nullptr, nullptr, 0},
    {kItem.get(), nullptr, &kItemGet, &kItemPut, 0},      {kCount.get(), nullptr, &kCountGet, nullptr, 0},
};
const auto kIndex = SortedMemberIndex<3>({{{kNewEnum.get(), -4}, {kItem.get(), 0}, {kCount.get(), 1}}});
const int32_t kRoles[7] = {-1, -1, 0, -1, -4, -1, -1};
const EngineClassRecord kClass = {IID_CTvmSafeArrayObj, nullptr};
const NativeMemberTable kSafeArrayTable = {&kClass, -4, kIndex.data(), 3, kRoles, 7, kMembers, 6, nullptr, 0};

}  // namespace

CRuntimeClass* TvmSafeArrayObjClass() { return RUNTIME_CLASS(CTvmSafeArrayObj); }

const NativeMemberTable* SafeArrayMemberTable() { return &kSafeArrayTable; }

bool GiveUpBorrowedSafeArray(SAFEARRAY* array) {
    const auto found = BorrowedArrays().find(array);
    if (found == BorrowedArrays().end()) return false;
    found->second.givenUp = true;
    return true;
}

void FetchSafeArrayElement(SAFEARRAY* array, VARTYPE type, LONG* index, VARIANT* out) {
    VariantInit(out);
    HRESULT hr;
    if (type == VT_VARIANT) {
        hr = SafeArrayGetElement(array, index, out);
    } else {
        hr = SafeArrayGetElement(array, index, &out->lVal);
        if (SUCCEEDED(hr)) out->vt = type;
    }
    if (FAILED(hr)) RaiseHResult(hr);
}

EngineObjectInterface* NewSafeArrayObject(SAFEARRAY* array, VARTYPE elementType, bool owned) {
    // The wrapper reads elements by the VARIANT's type: an array whose own element type or size
    // disagrees would be read past its elements.
    VARTYPE own = VT_EMPTY;
    const uint32_t size = ElementSize(elementType);
    if (size == 0 || array->cbElements != size || !FeaturesFitElementType(array, elementType) ||
        (SUCCEEDED(SafeArrayGetVartype(array, &own)) && own != elementType))
        RaiseError(kErrBadType);
    auto* object = new CTvmSafeArrayObj;
    try {
        object->Attach(array, elementType, owned);
    } catch (...) {
        object->ExternalRelease();
        throw;
    }
    return object->engineInterface();
}
