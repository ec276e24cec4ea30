// Automation against the system's own: Invoke round trips on an engine object against an
// object served by CreateStdDispatch and DispInvoke with the same members (a property get; a
// method with an integer argument and result), and the engine's IEnumVARIANT over 100,000
// elements against Scripting.Dictionary's enumerator over 100,000 keys.
#include <vector>

#include "bench/bench_common.h"
#include "macro/automation_bridge.h"
#include "macro/automation_class.h"
#include "runtime/array.h"

namespace {

const IID IID_BenchThing = {0x1D7E2F60, 0x5A3B, 0x4C8D, {0x91, 0x0E, 0x2B, 0x44, 0x7A, 0x19, 0x63, 0x05}};
// The constructor of CBenchThing needs this table's address, while the table needs the handlers of
// the finished class. Declaring it extern first breaks that circle and still lets the const
// definition follow below.
extern const NativeMemberTable kBenchTable;

class CBenchThing final : public EngineAutomationClass {
    DECLARE_DYNCREATE(CBenchThing)
    DECLARE_ENGINE_INTERFACE_MAP()
public:
    CBenchThing() : EngineAutomationClass(&kBenchTable) { m_engine.setFlags(kPartNoTypeInfo); }
    int32_t Value(ArgumentFrame*, ValueCell* r) {
        r->tag = kTagInt32;
        r->v.i32 = 42;
        return 0;
    }
    // Reads the argument as an int32 without looking at its tag. That rests on kIntSpec, which
    // asks for conversion to kTypeInt32 before the handler runs.
    int32_t Twice(ArgumentFrame* f, ValueCell* r) {
        r->tag = kTagInt32;
        r->v.i32 = f->arg(0)->v.i32 * 2;
        return 0;
    }
};
IMPLEMENT_DYNCREATE(CBenchThing, EngineAutomationClass)
IMPLEMENT_ENGINE_INTERFACE_MAP(CBenchThing, IID_BenchThing)

constexpr MemberNameEntryOf kValueName(L"VALUE");
constexpr MemberNameEntryOf kTwiceName(L"TWICE");
const uint32_t kNone = 0;
const uint32_t kOne = 1;
const uint8_t kIntOfNone[] = {kTypeInt32};
// The result type comes first and the parameter types follow, so kIntOfNone has one entry and this
// one has two.
const uint8_t kIntOfInt[] = {kTypeInt32, kTypeInt32};
const ParameterSpec kIntSpec = {kPrepareConvert, kTypeInt32, 0, nullptr, nullptr, nullptr, nullptr};
const ParameterSpec* const kIntSpecs[] = {&kIntSpec, nullptr};
const ArgumentList kNoArguments = {0, 0, nullptr};
const ArgumentList kOneInt = {1, 1, kIntSpecs};
const MemberAccessor kValueGet = {MemberHandlerOf<CBenchThing, &CBenchThing::Value>, &kNone, &kNoArguments, kIntOfNone};
const MemberAccessor kTwiceCall = {MemberHandlerOf<CBenchThing, &CBenchThing::Twice>, &kOne, &kOneInt, kIntOfInt};
const MemberDescriptor kMembers[] = {{kValueName.get(), nullptr, &kValueGet, nullptr, 0},
                                     {kTwiceName.get(), nullptr, &kTwiceCall, nullptr, kMemberIsMethod}};
// The numbers are one-based positions in kMembers, and main uses the same numbers as DISPIDs.
// Reordering kMembers therefore means changing this index, and the peer's METHODDATA must keep the
// same ids, 1 for the property and 2 for the method.
const auto kIndex = SortedMemberIndex<2>({{{kValueName.get(), 1}, {kTwiceName.get(), 2}}});
const int32_t kRoles[7] = {-1, -1, -1, -1, -1, -1, -1};
const EngineClassRecord kClass = {IID_BenchThing, nullptr};
const NativeMemberTable kBenchTable = {&kClass, 1, kIndex.data(), 2, kRoles, 7, kMembers, 2, nullptr, 0};

// The peer: the same two members as virtual functions, described by CreateDispTypeInfo and
// dispatched by the system's standard IDispatch.
class PeerThing {
public:
    // The three IUnknown functions take vtable slots 0 to 2, which puts Value in slot 3 and Twice
    // in slot 4. The method table in NewPeerDispatch names those slots, so a virtual function
    // added or moved here would make the dispatch call the wrong one.
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // No count is kept: the object lives on main's stack, so the returned numbers only have to
    // look like a live reference.
    virtual ULONG STDMETHODCALLTYPE AddRef() { return 2; }
    virtual ULONG STDMETHODCALLTYPE Release() { return 1; }
    virtual LONG STDMETHODCALLTYPE Value() { return 42; }
    virtual LONG STDMETHODCALLTYPE Twice(LONG n) { return n * 2; }
};

// Returns a dispatch pointer that the caller must release, or null when a step fails.
IDispatch* NewPeerDispatch(PeerThing* thing) {
    static PARAMDATA twiceParams[] = {{const_cast<OLECHAR*>(L"n"), VT_I4}};
    // Each row gives name, parameters, DISPID, vtable slot, calling convention, argument count,
    // invoke flags and result type. Twice is thus DISPID 2 in slot 4 with one argument.
    static METHODDATA methods[] = {
        {const_cast<OLECHAR*>(L"Value"), nullptr, 1, 3, CC_STDCALL, 0, DISPATCH_PROPERTYGET, VT_I4},
        {const_cast<OLECHAR*>(L"Twice"), twiceParams, 2, 4, CC_STDCALL, 1, DISPATCH_METHOD, VT_I4},
    };
    static INTERFACEDATA data = {methods, 2};
    ITypeInfo* info = nullptr;
    if (FAILED(CreateDispTypeInfo(&data, LOCALE_SYSTEM_DEFAULT, &info))) return nullptr;
    // Some systems answer the class that implements the interface: dispatch by the interface.
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&attr))) {
        // The kind is copied out first because attr may not be read after ReleaseTypeAttr.
        const bool coclass = attr->typekind == TKIND_COCLASS;
        info->ReleaseTypeAttr(attr);
        HREFTYPE ref = 0;
        ITypeInfo* inner = nullptr;
        // The interface's type info is obtained before the class's is released. If either lookup
        // fails, info stays as it was and is still used below.
        if (coclass && SUCCEEDED(info->GetRefTypeOfImplType(0, &ref)) && SUCCEEDED(info->GetRefTypeInfo(ref, &inner))) {
            info->Release();
            info = inner;
        }
    }
    IUnknown* unknown = nullptr;
    // The standard dispatch object holds its own reference to the type info, so ours can be
    // dropped whether or not the call succeeded.
    HRESULT hr = CreateStdDispatch(nullptr, thing, info, &unknown);
    info->Release();
    if (FAILED(hr)) return nullptr;
    IDispatch* dispatch = nullptr;
    // This query adds the reference that the caller receives. Releasing unknown afterwards gives
    // up only the one from CreateStdDispatch.
    unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    unknown->Release();
    return dispatch;
}

double InvokeNs(IDispatch* target, DISPID member, WORD flags, bool withArgument, int32_t* check) {
    const int n = 200000;
    // The default of five runs applies, so each call of InvokeNs makes 1,000,000 invocations and
    // reports the fastest 200,000.
    return BenchBestNsPerOperation(n, [&] {
        for (int i = 0; i < n; ++i) {
            VARIANT argument;
            argument.vt = VT_I4;
            argument.lVal = i;
            DISPPARAMS params = {withArgument ? &argument : nullptr, nullptr, withArgument ? 1u : 0u, 0};
            VARIANT result;
            VariantInit(&result);
            // The result is not cleared between calls: both members return a VT_I4, which owns
            // nothing.
            target->Invoke(member, IID_NULL, 0, flags, &params, &result, nullptr, nullptr);
            *check += result.lVal;
        }
    });
}

// Each pass walks a fresh enumerator from its collection (the dictionary's cannot be reset).
template <class MakeEnum>
double EnumerateNs(MakeEnum make, ULONG batch, int32_t* count) {
    // One buffer serves every pass and is allocated outside the timed lambda, so its cost is not
    // measured.
    std::vector<VARIANT> items(batch);
    return BenchBestNsPerOperation(100000, [&] {
        IEnumVARIANT* e = make();
        ULONG fetched = 0;
        do {
            // Zeroing the count first means that a call which fails without writing it ends the
            // loop.
            fetched = 0;
            e->Next(batch, items.data(), &fetched);
            // The caller owns what Next returns. The dictionary yields string keys, so freeing
            // them is part of its measured time.
            for (ULONG i = 0; i < fetched; ++i) VariantClear(&items[i]);
            *count += static_cast<int32_t>(fetched);
        } while (fetched == batch);
        // Creating and releasing the enumerator is timed too, spread over the 100,000 elements.
        e->Release();
    });
}

}  // namespace

int main() {
    CoInitialize(nullptr);
    int32_t check = 0;
    IDispatch* ours = (new CBenchThing)->engineInterface();
    PeerThing peerObject;
    IDispatch* peer = NewPeerDispatch(&peerObject);
    if (!peer) {
        std::printf("the standard dispatch peer is not available\n");
        return 1;
    }
 {
        // Both sides answer the same before anything is timed.
        VARIANT argument, a, b;
        argument.vt = VT_I4;
        argument.lVal = 21;
        DISPPARAMS params = {&argument, nullptr, 1, 0};
        VariantInit(&a);
        VariantInit(&b);
        // DISPID 2 is the method on both sides, and 21 doubled must give 42 from each.
        const HRESULT ha = peer->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, &a, nullptr, nullptr);
        const HRESULT hb = ours->Invoke(2, IID_NULL, 0, DISPATCH_METHOD, &params, &b, nullptr, nullptr);
        if (FAILED(ha) || FAILED(hb) || a.lVal != 42 || b.lVal != 42) {
            std::printf("the two sides disagree: %08lx %ld, %08lx %ld\n", ha, a.lVal, hb, b.lVal);
            return 1;
        }
    }
    // Both measurements are arguments of one call, and C++ does not fix which is evaluated first.
    PrintBenchRatio("Invoke: property get", "CreateStdDispatch", InvokeNs(peer, 1, DISPATCH_PROPERTYGET, false, &check),
                    InvokeNs(ours, 1, DISPATCH_PROPERTYGET, false, &check), "ns", "target 2x");
    PrintBenchRatio("Invoke: method (VT_I4) as VT_I4", "CreateStdDispatch",
                    InvokeNs(peer, 2, DISPATCH_METHOD, true, &check), InvokeNs(ours, 2, DISPATCH_METHOD, true, &check),
                    "ns", "target 2x");
    ours->Release();
    peer->Release();

    // 100,000 elements on each side.
    const DimensionPair pair = {100000, 0};
    TypeSpec* spec = NewArrayTypeSpec(1, &pair, nullptr);
    ScopedValue array;
    InitArrayValue(array.get(), spec);
    // The spec belongs to main and is needed only to initialise the array.
    FreeRuntimeBlock(spec);
    for (uint32_t i = 0; i < 100000; ++i) {
        array.cell.v.array.cells[i].tag = kTagInt32;
        array.cell.v.array.cells[i].v.i32 = static_cast<int32_t>(i);
    }
    // Each enumerator is given a pointer to the array inside this cell, so the array has to
    // outlive them all.
    auto ourEnum = [&] { return NewArrayEnumerator(&array.cell.v.array); };

    CLSID clsid;
    IDispatch* dictionary = nullptr;
    // The || stops at the first failure, so clsid is used only once it has been filled in.
    if (FAILED(CLSIDFromProgID(L"Scripting.Dictionary", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                reinterpret_cast<void**>(&dictionary)))) {
        std::printf("Scripting.Dictionary is not available\n");
        return 1;
    }
    DISPID add = 0;
    LPOLESTR addName = const_cast<LPOLESTR>(L"Add");
    dictionary->GetIDsOfNames(IID_NULL, &addName, 1, 0, &add);
    for (int i = 0; i < 100000; ++i) {
        // Text keys: the system's dictionary compares integer keys unreliably here.
        wchar_t key[16];
        // The longest key, k99999, takes seven characters with its terminator and fits the buffer.
        wsprintfW(key, L"k%d", i);
        VARIANT args[2];
        // DISPPARAMS holds arguments in reverse order: args[1] is the key and args[0] the item.
        // For i = 7 this is Add("k7", 7).
        args[0].vt = VT_I4;
        args[0].lVal = i;
        args[1].vt = VT_BSTR;
        args[1].bstrVal = SysAllocString(key);
        DISPPARAMS params = {args, nullptr, 2, 0};
        const HRESULT hr = dictionary->Invoke(add, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        // The caller still owns the key string, and freeing it before the check covers the failing
        // path as well.
        SysFreeString(args[1].bstrVal);
        if (FAILED(hr)) {
            std::printf("the dictionary refused key %d: %08lx\n", i, hr);
            return 1;
        }
    }
    auto peerEnum = [&]() -> IEnumVARIANT* {
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        VARIANT enumerator;
        VariantInit(&enumerator);
        // Passing both flags lets the object offer its enumerator either as a method or as a
        // property.
        dictionary->Invoke(DISPID_NEWENUM, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, &enumerator,
                           nullptr, nullptr);
        IEnumVARIANT* e = nullptr;
        if (enumerator.vt == VT_UNKNOWN || enumerator.vt == VT_DISPATCH)
            enumerator.punkVal->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(&e));
        // The query above took its own reference, so clearing the variant leaves e valid.
        VariantClear(&enumerator);
        return e;
    };
    // EnumerateNs uses the enumerator without a null check, so its existence is settled here
    // first.
    if (IEnumVARIANT* probe = peerEnum()) {
        probe->Release();
    } else {
        std::printf("the dictionary has no enumerator\n");
        return 1;
    }
    // Four measurements of five passes over 100,000 elements bring this to 2,000,000 if both sides
    // deliver everything.
    int32_t count = 0;
    PrintBenchRatio("IEnumVARIANT Next(1), 100,000 elements", "Scripting.Dictionary", EnumerateNs(peerEnum, 1, &count),
                    EnumerateNs(ourEnum, 1, &count), "ns/element", "target faster");
    PrintBenchRatio("IEnumVARIANT Next(100), 100,000 elements", "Scripting.Dictionary",
                    EnumerateNs(peerEnum, 100, &count), EnumerateNs(ourEnum, 100, &count), "ns/element",
                    "target 1.2x");
    dictionary->Release();
    std::printf("(checks %d %d)\n", check, count);
    CoUninitialize();
    return 0;
}
