// Wine's VBScript as a benchmark peer: the time ParseScriptText takes to compile a text in a
// fresh engine (its site set and InitNew called, the engine never started), and a script's
// procedures called through its script dispatch.
#pragma once

#include <windows.h>
#include <activscp.h>

#include <string>

#include "bench/bench_common.h"

// The least a script engine needs from its site; counts the errors it reports.
class BenchScriptSite : public IActiveScriptSite {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IActiveScriptSite) {
            *out = static_cast<IActiveScriptSite*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetLCID(LCID* lcid) override {
        *lcid = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR, DWORD, IUnknown**, ITypeInfo**) override {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError*) override {
        ++errors;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }
    int errors = 0;
};

// Seconds one ParseScriptText of the text takes; negative when VBScript is missing or refuses
// the text. COM must be initialised on the calling thread.
inline double VbscriptParseSeconds(const std::wstring& text) {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"VBScript", &clsid))) return -1;
    IActiveScript* script = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                reinterpret_cast<void**>(&script))))
        return -1;
    IActiveScriptParse32* parse = nullptr;
    BenchScriptSite site;
    double elapsed = -1;
    if (SUCCEEDED(script->QueryInterface(IID_IActiveScriptParse32, reinterpret_cast<void**>(&parse))) &&
        SUCCEEDED(script->SetScriptSite(&site)) && SUCCEEDED(parse->InitNew())) {
        EXCEPINFO info{};
        const double t0 = BenchNow();
        const HRESULT hr = parse->ParseScriptText(text.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, &info);
        const double t1 = BenchNow();
        if (SUCCEEDED(hr) && site.errors == 0) elapsed = t1 - t0;
    }
    if (parse) parse->Release();
    script->Close();
    script->Release();
    return elapsed;
}

// A started engine holding the text's procedures, reached through its script dispatch. COM
// must be initialised on the calling thread.
class BenchVbscriptDispatch {
public:
    // False when VBScript is missing or refuses the text.
    bool Start(const wchar_t* text) {
        CLSID clsid;
        if (FAILED(CLSIDFromProgID(L"VBScript", &clsid))) return false;
        if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                    reinterpret_cast<void**>(&script_))))
            return false;
        IActiveScriptParse32* parse = nullptr;
        if (FAILED(script_->QueryInterface(IID_IActiveScriptParse32, reinterpret_cast<void**>(&parse)))) return false;
        parse->InitNew();
        script_->SetScriptSite(&site_);
        EXCEPINFO info{};
        const HRESULT parsed = parse->ParseScriptText(text, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, &info);
        parse->Release();
        if (FAILED(parsed) || site_.errors) return false;
        script_->SetScriptState(SCRIPTSTATE_CONNECTED);
        return SUCCEEDED(script_->GetScriptDispatch(nullptr, &dispatch_));
    }
    IDispatch* dispatch() const { return dispatch_; }
    ~BenchVbscriptDispatch() {
        if (dispatch_) dispatch_->Release();
        if (script_) {
            script_->Close();
            script_->Release();
        }
    }

private:
    BenchScriptSite site_;
    IActiveScript* script_ = nullptr;
    IDispatch* dispatch_ = nullptr;
};
