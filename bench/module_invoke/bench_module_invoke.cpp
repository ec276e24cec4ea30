// A compiled module's public function called through IDispatch::Invoke, against the same
// function in Wine's VBScript reached through its script dispatch: two integer arguments and
// their sum, the arguments as a script client passes them (by value and by reference).
#include <windows.h>
#include <activscp.h>
#include <initguid.h>

#include <cstdio>

#include "bench/bench_common.h"
#include "compiler/compilation_driver.h"
#include "macro/module_classes.h"
#include "macro/reference_list.h"
#include "runtime/error.h"

DEFINE_GUID(IID_IActiveScriptParse32_Bench, 0xbb1a2ae2, 0xa4f9, 0x11cf, 0x8f, 0x20, 0x00, 0x80, 0x5f, 0x2c, 0xd0, 0x64);

namespace {

const wchar_t kOurSource[] = L"PUBLIC FUNCTION ADD2(A, B)\nADD2 = A + B\nEND FUNCTION\n";
const wchar_t kPeerSource[] = L"Function Add2(a, b)\n  Add2 = a + b\nEnd Function\n";

class Site : public IActiveScriptSite {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IActiveScriptSite)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR, DWORD, IUnknown**, ITypeInfo**) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }
};

struct PeerScript {
    IActiveScript* script = nullptr;
    IDispatch* dispatch = nullptr;
    Site site;
    bool Start() {
        CLSID clsid;
        if (FAILED(CLSIDFromProgID(L"VBScript", &clsid))) return false;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                    reinterpret_cast<void**>(&script))))
            return false;
        IActiveScriptParse32* parse = nullptr;
        if (FAILED(script->QueryInterface(IID_IActiveScriptParse32_Bench, reinterpret_cast<void**>(&parse)))) return false;
        parse->InitNew();
        script->SetScriptSite(&site);
        EXCEPINFO info{};
        const HRESULT parsed = parse->ParseScriptText(kPeerSource, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, &info);
        parse->Release();
        if (FAILED(parsed)) return false;
        script->SetScriptState(SCRIPTSTATE_CONNECTED);
        return SUCCEEDED(script->GetScriptDispatch(nullptr, &dispatch));
    }
    ~PeerScript() {
        if (dispatch) dispatch->Release();
        if (script) {
            script->Close();
            script->Release();
        }
    }
};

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
        PeerScript peer;
        if (!peer.Start()) {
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
        const DISPID peerId = IdOf(peer.dispatch, L"Add2");

        const int calls = 100000;
        for (bool byReference : {false, true}) {
            long long ourSum = 0, peerSum = 0;
            const double ourNs =
                BenchBestNsPerOperation(calls, [&] { ourSum = Calls(ours, ourId, calls, byReference); });
            const double peerNs =
                BenchBestNsPerOperation(calls, [&] { peerSum = Calls(peer.dispatch, peerId, calls, byReference); });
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
