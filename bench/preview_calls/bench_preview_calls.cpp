// Host calls through the layer against automation through oleaut32's standard dispatch
// (CreateStdDispatch over a type description of the same member): 200,000 calls of a method
// that adds two integers, by number (the layer's InvokeById against IDispatch::Invoke) and by
// name (the layer's FindMember and call against GetIDsOfNames and Invoke).
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cstdlib>

#include "bench/bench_common.h"
#include "nvpre/host_engine_object.h"
#include "preview/host_call.h"

namespace {

// Times one two-integer addition through two dispatch routes, first with a known member number and
// then with a name lookup before each call. Adder takes the layer's calls directly and reads its
// arguments from a frame of cells, while PeerAdder sits behind a standard dispatch object that
// finds Add through a type description. Both sides add up their answers, and main compares the
// sums after each pass to show that the same work was done.
constexpr int kCalls = 200000;
// Serves both sides: it is the dispatch id in the METHODDATA entry and the number that CallMember
// accepts.
constexpr DISPID kAddMember = 3;

// The engine object: member 3 "Add" answers the sum of its two arguments.
class Adder : public HostEngineObject {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_EngineObjectInterface) ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    // The counts are constants because the object lives on main's stack: no Release may delete it,
    // and it must outlive the calls made on it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // The comparison ignores case, so the "add" that main passes finds "Add"; an unknown name
    // gives -1.
    int32_t STDMETHODCALLTYPE FindMember(const wchar_t* name) override {
        return _wcsicmp(name, L"Add") == 0 ? kAddMember : -1;
    }
    int32_t STDMETHODCALLTYPE CallMember(int32_t member, const wchar_t*, uint32_t, ValueFrame* frame,
                                         ValueCell* result) override {
        // Checked before the cells are read: the code below takes exactly two cells, at base and
        // base + 1, and reads both as 32-bit integers without looking at their tags.
        if (member != kAddMember || frame->count != 2) return -1;
        result->tag = kTagInt32;
        result->v.i32 = NvStackCell(frame->base)->v.i32 + NvStackCell(frame->base + 1)->v.i32;
        return 0;
    }
};

// The peer's object: the same method in a vtable that the standard dispatch calls.
struct IAdder : public IUnknown {
    // IUnknown fills vtable slots 0 to 2, so Add is slot 3. The METHODDATA entry in main names
    // that slot, so a virtual method added before this one would send the standard dispatch to the
    // wrong function.
    virtual LONG STDMETHODCALLTYPE Add(LONG a, LONG b) = 0;
};
class PeerAdder : public IAdder {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = iid == IID_IUnknown ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    LONG STDMETHODCALLTYPE Add(LONG a, LONG b) override { return a + b; }
};

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    static PARAMDATA params[] = {{const_cast<OLECHAR*>(L"a"), VT_I4}, {const_cast<OLECHAR*>(L"b"), VT_I4}};
    // The first 3 (kAddMember) is the dispatch id, the second the vtable slot; they are equal here
    // but independent of each other.
    static METHODDATA methods[] = {
        {const_cast<OLECHAR*>(L"Add"), params, kAddMember, 3, CC_STDCALL, 2, DISPATCH_METHOD, VT_I4}};
    static INTERFACEDATA description = {methods, 1};
    ITypeInfo* info = nullptr;
    IUnknown* standard = nullptr;
    PeerAdder peerObject;
    if (FAILED(CreateDispTypeInfo(&description, LOCALE_SYSTEM_DEFAULT, &info))) {
        printf("the type description cannot be made\n");
        return 1;
    }
    // Some systems describe the members in an interface that a class description implements.
    TYPEATTR* attributes = nullptr;
    // If the description is a class, its first implemented interface holds the members, so info is
    // replaced by that one. The old info is released only once the new one has been obtained; if
    // either lookup fails, the old one stays in use.
    if (SUCCEEDED(info->GetTypeAttr(&attributes))) {
        const bool isClass = attributes->typekind == TKIND_COCLASS;
        info->ReleaseTypeAttr(attributes);
        HREFTYPE implemented = 0;
        ITypeInfo* members = nullptr;
        if (isClass && SUCCEEDED(info->GetRefTypeOfImplType(0, &implemented)) &&
            SUCCEEDED(info->GetRefTypeInfo(implemented, &members))) {
            info->Release();
            info = members;
        }
    }
    if (FAILED(CreateStdDispatch(nullptr, &peerObject, info, &standard))) {
        printf("the standard dispatch cannot be made\n");
        return 1;
    }
    IDispatch* peer = nullptr;
    standard->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&peer));

    BenchLcg random;
    Adder ours;
    long long peerSum = 0, ourSum = 0;
    // Makes one Invoke and adds the answer to peerSum. For a = 7 and b = 1, args[0] holds 1 and
    // args[1] holds 7; as addition commutes, the sums would not reveal swapped arguments.
    auto peerCall = [&](DISPID id, LONG a, LONG b) {
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        V_VT(&args[0]) = VT_I4;  // last argument first
        V_I4(&args[0]) = b;
        V_VT(&args[1]) = VT_I4;
        V_I4(&args[1]) = a;
        DISPPARAMS dp = {args, nullptr, 2, 0};
        VARIANT result;
        VariantInit(&result);
        const HRESULT hr = peer->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &dp, &result, nullptr, nullptr);
        // Exits at once, so that failed calls are neither timed nor added to the sum.
        if (FAILED(hr)) {
            printf("the standard dispatch failed: 0x%08lX\n", static_cast<unsigned long>(hr));
            exit(1);
        }
        peerSum += V_I4(&result);
    };

    // By number.
    double t0 = BenchNow();
    // The answers are i + 1 for i from 0 to 199,999, together 20,000,100,000. That exceeds 32
    // bits, hence the long long sums.
    for (int i = 0; i < kCalls; ++i) peerCall(kAddMember, static_cast<LONG>(i), 1);
    double t1 = BenchNow();
    for (int i = 0; i < kCalls; ++i) {
        preview::HostValue result;
        preview::CallMethodById(&ours, kAddMember, result.get(), {preview::IntArg(i), preview::IntArg(1)});
        ourSum += result.cell.v.i32;
    }
    double t2 = BenchNow();
    if (peerSum != ourSum) printf("different answers: %lld / %lld\n", peerSum, ourSum);
    PrintBenchRatio("call by number, two integers", "standard dispatch", (t1 - t0) * 1e3, (t2 - t1) * 1e3, "ms");

    // By name.
    peerSum = ourSum = 0;
    t0 = BenchNow();
    for (int i = 0; i < kCalls; ++i) {
        OLECHAR* name = const_cast<OLECHAR*>(L"add");
        DISPID id = DISPID_UNKNOWN;
        peer->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id);
        // The mask keeps the first argument at 65,535 or less, so adding 2 cannot overflow.
        peerCall(id, static_cast<LONG>(random.Next() & 0xFFFF), 2);
    }
    t1 = BenchNow();
    // A second generator, default-constructed like random, has to repeat the same arguments for
    // the two sums to agree. The pass by number draws nothing from random, so both start at the
    // beginning of the sequence.
    BenchLcg again;
    for (int i = 0; i < kCalls; ++i) {
        preview::HostValue result;
        preview::CallMethodByName(&ours, L"add", result.get(),
                                  {preview::IntArg(static_cast<int32_t>(again.Next() & 0xFFFF)), preview::IntArg(2)});
        ourSum += result.cell.v.i32;
    }
    t2 = BenchNow();
    if (peerSum != ourSum) printf("different answers: %lld / %lld\n", peerSum, ourSum);
    PrintBenchRatio("call by name, two integers", "standard dispatch", (t1 - t0) * 1e3, (t2 - t1) * 1e3, "ms");

    peer->Release();
    standard->Release();
    info->Release();
    CoUninitialize();
    return 0;
}
