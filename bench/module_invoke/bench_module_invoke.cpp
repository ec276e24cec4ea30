// A compiled module's public function called through IDispatch::Invoke, against the same
// function in Wine's VBScript reached through its script dispatch: two integer arguments and
// their sum, the arguments as a script client passes them (by value and by reference).
#include <windows.h>
#include <initguid.h>  // defines the script-engine interface identifiers here
#include <activscp.h>

#include <cstdio>

#include "bench/bench_common.h"
#include "bench/vbscript_peer.h"
#include "compiler/compilation_driver.h"
#include "macro/module_classes.h"
#include "macro/reference_list.h"
#include "runtime/error.h"

namespace {

const wchar_t kOurSource[] = L"PUBLIC FUNCTION ADD2(A, B)\nADD2 = A + B\nEND FUNCTION\n";
const wchar_t kPeerSource[] = L"Function Add2(a, b)\n  Add2 = a + b\nEnd Function\n";

DISPID IdOf(IDispatch* dispatch, const wchar_t* name) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return id;
}

// `calls` Invokes of the function with the two arguments; answers the sum of the results, so
// that both sides are seen to compute the same.
long long Calls(IDispatch* dispatch, DISPID id, int calls, bool byReference) {
    long long sum = 0;
    VARIANT holders[2];
    VARIANT args[2];
    for (int i = 0; i < calls; ++i) {
        for (int k = 0; k < 2; ++k) {
            VariantInit(&holders[k]);
            holders[k].vt = VT_I4;
            holders[k].lVal = k ? i : 7;  // rgvarg[1] is the first argument
            VariantInit(&args[k]);
            if (byReference) {
                args[k].vt = VT_BYREF | VT_VARIANT;
                args[k].pvarVal = &holders[k];
            } else {
                args[k] = holders[k];
            }
        }
        DISPPARAMS params = {args, nullptr, 2, 0};
        VARIANT result;
        VariantInit(&result);
        dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        if (result.vt == VT_I4) sum += result.lVal;
        VariantClear(&result);
    }
    return sum;
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        BenchVbscriptDispatch peer;
        if (!peer.Start(kPeerSource)) {
            printf("VBScript is not available\n");
            return 1;
        }
        ModuleItemInterface* module = NewScriptModule(nullptr, false, RootObjectTable());
        CountedText* source = CountedTextFromWide(kOurSource);
        try {
            if (IUnknown* names = module->Compile(source, 0)) names->Release();
        } catch (CTvmException* e) {
            printf("the module does not compile: row %u\n", e->m_record.innerCode);
            return 1;
        }
        FreeCountedText(source);
        IDispatch* ours = nullptr;
        module->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&ours));
        const DISPID ourId = IdOf(ours, L"ADD2");
        const DISPID peerId = IdOf(peer.dispatch(), L"Add2");

        const int calls = 100000;
        for (bool byReference : {false, true}) {
            long long ourSum = 0, peerSum = 0;
            const double ourNs =
                BenchBestNsPerOperation(calls, [&] { ourSum = Calls(ours, ourId, calls, byReference); });
            const double peerNs =
                BenchBestNsPerOperation(calls, [&] { peerSum = Calls(peer.dispatch(), peerId, calls, byReference); });
            if (ourSum != peerSum) printf("different answers: %lld / %lld\n", ourSum, peerSum);
            PrintBenchRatio(byReference ? "Invoke ADD2(a, b), arguments by reference" : "Invoke ADD2(a, b), arguments by value",
                            "VBScript", peerNs, ourNs, "ns", "target 1.5");
        }
        ours->Release();
        module->Release();
    }
    CoUninitialize();
    return 0;
}
