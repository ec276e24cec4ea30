// enginehost SCRIPT.vbs|SCRIPT.js: registers the engine type library (a resource of this
// program), runs the script in the system's VBScript or JScript engine with two named items,
// "Echo" (prints its arguments joined by "|") and "Engine" (the host engine object), prints
// the script's errors and answers 0, or 1 after an error.
#include <activscp.h>
#include <windows.h>

#include <string>
#include <vector>

#include "handles/owners.h"
#include "host_engine.h"

namespace {

bool g_failed = false;

// The script-engine interface identifiers (not every import library carries them).
const IID kIActiveScript = {0xBB1A2AE1, 0xA4F9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
const IID kIActiveScriptParse = {0xBB1A2AE2, 0xA4F9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
const IID kIActiveScriptSite = {0xDB01A1E3, 0xA42B, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};

std::wstring VariantText(const VARIANT* value) {
    VARIANT copy;
    VariantInit(&copy);
    if (FAILED(VariantCopyInd(&copy, const_cast<VARIANT*>(value)))) return L"?";
    std::wstring text;
    if (copy.vt == VT_EMPTY) text = L"";
    else if (copy.vt == VT_NULL) text = L"Null";
    else if (copy.vt & VT_ARRAY) text = L"array";
    else if (SUCCEEDED(VariantChangeType(&copy, &copy, VARIANT_ALPHABOOL, VT_BSTR)) && copy.bstrVal)
        text = copy.bstrVal;
    else text = L"object";
    VariantClear(&copy);
    return text;
}

// The "Echo" item: a global member Echo, and the item itself called with arguments.
class EchoItem final : public IDispatch {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        if (count && lstrcmpiW(names[0], L"Echo") == 0) {
            ids[0] = 1;
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        if (member != 1 && member != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
        if (result) VariantInit(result);
        std::wstring line;
        for (UINT i = params->cArgs; i > 0; --i) {
            if (i != params->cArgs) line += L"|";
            line += VariantText(&params->rgvarg[i - 1]);
        }
        PrintLine(line);
        return S_OK;
    }

private:
    ULONG refs_ = 1;
};

class ScriptSite final : public IActiveScriptSite {
public:
    ScriptSite(IDispatch* echo, IDispatch* engine) : echo_(echo), engine_(engine) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == kIActiveScriptSite) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on main's stack
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetLCID(LCID* lcid) override {
        *lcid = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override {
        if (info) *info = nullptr;
        if (item) *item = nullptr;
        IDispatch* found = lstrcmpiW(name, L"Host") == 0 ? echo_ : lstrcmpiW(name, L"Engine") == 0 ? engine_ : nullptr;
        if (!found) return TYPE_E_ELEMENTNOTFOUND;
        if ((mask & SCRIPTINFO_IUNKNOWN) && item) {
            found->AddRef();
            *item = found;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR* version) override {
        *version = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* error) override {
        g_failed = true;
        EXCEPINFO info = {};
        error->GetExceptionInfo(&info);
        if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
        DWORD context = 0;
        ULONG line = 0;
        LONG column = 0;
        error->GetSourcePosition(&context, &line, &column);
        wchar_t code[16];
        wsprintfW(code, L"%08X", static_cast<unsigned>(info.scode ? info.scode : info.wCode));
        PrintLine(L"script error: line " + std::to_wstring(line + 1) + L": " +
                  (info.bstrDescription ? info.bstrDescription : L"") + L" (" + code + L")");
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }

private:
    IDispatch* echo_;
    IDispatch* engine_;
};

// The script's text: UTF-16 with its mark, else UTF-8 (with or without one).
bool ReadScript(const wchar_t* path, std::wstring* text) {
    UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return false;
    const DWORD size = GetFileSize(file.get(), nullptr);
    std::string bytes(size, '\0');
    DWORD got = 0;
    if (size && !ReadFile(file.get(), bytes.data(), size, &got, nullptr)) return false;
    bytes.resize(got);
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        text->assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
        return true;
    }
    size_t start = bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data() + start, int(bytes.size() - start), nullptr, 0);
    text->assign(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data() + start, int(bytes.size() - start), text->data(), n);
    return true;
}

bool RegisterEngineLibrary() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    ComPtr<ITypeLib> library;
    if (FAILED(LoadTypeLibEx(self, REGKIND_NONE, library.put()))) return false;
    return SUCCEEDED(RegisterTypeLib(library.get(), self, nullptr));
}

int Run(const wchar_t* path) {
    std::wstring script;
    if (!ReadScript(path, &script)) {
        PrintLine(std::wstring(L"cannot read ") + path);
        return 1;
    }
    if (!RegisterEngineLibrary()) {
        PrintLine(L"cannot register the engine type library");
        return 1;
    }
    const std::wstring name(path);
    const bool js = name.size() > 3 && lstrcmpiW(name.c_str() + name.size() - 3, L".js") == 0;
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(js ? L"JScript" : L"VBScript", &clsid))) {
        PrintLine(L"no script engine");
        return 1;
    }
    ComPtr<IActiveScript> engine;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIActiveScript, engine.putVoid()))) {
        PrintLine(L"no script engine");
        return 1;
    }
    ComPtr<IActiveScriptParse> parse;
    engine->QueryInterface(kIActiveScriptParse, parse.putVoid());
    ComPtr<IDispatch> echo(new EchoItem);
    ComPtr<IDispatch> host(NewHostEngine());
    ScriptSite site(echo.get(), host.get());
    engine->SetScriptSite(&site);
    parse->InitNew();
    engine->AddNamedItem(L"Host", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS);
    engine->AddNamedItem(L"Engine", SCRIPTITEM_ISVISIBLE);
    engine->SetScriptState(SCRIPTSTATE_STARTED);
    EXCEPINFO info = {};
    const HRESULT hr = parse->ParseScriptText(script.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISVISIBLE,
                                              nullptr, &info);
    if (FAILED(hr)) g_failed = true;
    engine->Close();
    return g_failed ? 1 : 0;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc != 2) {
        PrintLine(L"usage: enginehost SCRIPT.vbs|SCRIPT.js");
        return 1;
    }
    OleInitialize(nullptr);
    const int code = Run(argv[1]);
    OleUninitialize();
    LocalFree(argv);
    return code;
}
