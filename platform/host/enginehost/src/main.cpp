// enginehost SCRIPT.vbs|SCRIPT.js [NAME=FILE.mac|NAME=FILE.img ...]: registers the engine type
// library (a resource of this program), runs the script in the system's VBScript or JScript
// engine with the named items "Echo" (prints its arguments joined by "|"), "Engine" (the host
// engine object), "MacroEngine" (the engine object of the root object table) and one item per
// module of the command line, prints the script's errors and answers 0, or 1 after an error.
// enginehost /save SOURCE IMAGE [/packed]: compiles the source into an image file.
#include <activscp.h>
#include <windows.h>

#include <string>
#include <vector>

#include "handles/owners.h"
#include "host_engine.h"
#include "module_items.h"

namespace {

// Runs a script file in the system's script engine with the host's objects as named items, or
// compiles a macro source into an image. main checks the command line before OLE starts and picks
// the mode. Run registers the type library, creates the script engine, gathers the items, attaches
// the ScriptSite, adds the names and only then parses the text. The engine comes back to the site
// for the object behind a name and to report errors. This flag is set by a reported error or a
// failed parse, is never cleared, and decides the exit code of a run.
bool g_failed = false;

// The script-engine interface identifiers (not every import library carries them).
const IID kIActiveScript = {0xBB1A2AE1, 0xA4F9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
const IID kIActiveScriptParse = {0xBB1A2AE2, 0xA4F9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
const IID kIActiveScriptSite = {0xDB01A1E3, 0xA42B, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};

// VariantCopyInd follows a by-reference argument into a private copy, which can then be converted
// in place. Empty, null and array values are picked out before the conversion, and whatever has no
// string form prints as "object". VARIANT_ALPHABOOL makes a boolean print as a word instead of -1
// or 0.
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
    // Frees whatever the copy holds by now, the converted string included; text has its own
    // characters.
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
        // The count is kept in a local because refs_ is gone once the object has deleted itself.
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
    // Only the first name can be a member; names after it are those of parameters, which this item
    // does not know. A request for Echo with a parameter name therefore fills in 1 for the first
    // and still answers DISP_E_UNKNOWNNAME.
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
        // DISPID_VALUE arrives when a script calls the item itself, and it prints just as member 1
        // does.
        if (member != 1 && member != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
        if (result) VariantInit(result);
        std::wstring line;
        // Automation passes arguments last to first. With three arguments i runs 3, 2, 1 and reads
        // elements 2, 1, 0, which restores the order written in the script.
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
    // The named items: each name with its object (the site holds no references of its own).
    struct Item {
        std::wstring name;
        IDispatch* object;
    };
    explicit ScriptSite(std::vector<Item> items) : items_(std::move(items)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == kIActiveScriptSite) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The fixed answers mean that Release never deletes the site. It is a local of Run, so the
    // engine has to be closed before that scope ends.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on main's stack
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetLCID(LCID* lcid) override {
        *lcid = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    // Both outputs are cleared first, so a failed lookup leaves no stale pointer. An object is
    // given only if the mask asks for it, and type information is never supplied.
    HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override {
        if (info) *info = nullptr;
        if (item) *item = nullptr;
        IDispatch* found = nullptr;
        for (const Item& i : items_)
            if (lstrcmpiW(name, i.name.c_str()) == 0) found = i.object;
        if (!found) return TYPE_E_ELEMENTNOTFOUND;
        if ((mask & SCRIPTINFO_IUNKNOWN) && item) {
            // The engine releases what it gets here, so it needs a reference besides the one that
            // Run holds.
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
        // A script engine may put off filling in the texts; the callback must run before the
        // fields are read.
        if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
        DWORD context = 0;
        ULONG line = 0;
        LONG column = 0;
        error->GetSourcePosition(&context, &line, &column);
        wchar_t code[16];
        // An error is given either as an scode or as a wCode, so the second is used when the first
        // is 0. Eight hex digits and the terminator fit in the 16 characters.
        wsprintfW(code, L"%08X", static_cast<unsigned>(info.scode ? info.scode : info.wCode));
        PrintLine(L"script error: line " + std::to_wstring(line + 1) + L": " +
                  (info.bstrDescription ? info.bstrDescription : L"") + L" (" + code + L")");
        // The receiver of the exception data owns its strings, and SysFreeString accepts null for
        // those that were not set.
        SysFreeString(info.bstrSource);
        SysFreeString(info.bstrDescription);
        SysFreeString(info.bstrHelpFile);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }

private:
    std::vector<Item> items_;
};

// REGKIND_NONE keeps the load from registering anything, so registration happens only in the
// explicit call, whose result is reported.
bool RegisterEngineLibrary() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    ComPtr<ITypeLib> library;
    if (FAILED(LoadTypeLibEx(self, REGKIND_NONE, library.put()))) return false;
    return SUCCEEDED(RegisterTypeLib(library.get(), self, nullptr));
}

int Run(const wchar_t* path, const std::vector<ModuleItemSpec>& modules) {
    std::wstring script;
    if (!ReadTextFile(path, &script)) {
        PrintLine(std::wstring(L"cannot read ") + path);
        return 1;
    }
    if (!RegisterEngineLibrary()) {
        PrintLine(L"cannot register the engine type library");
        return 1;
    }
    const std::wstring name(path);
    // The name must be longer than the extension: "a.js" has 4 characters and is compared from
    // offset 1. Any other ending selects VBScript.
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
    ComPtr<IDispatch> macroEngine(MacroEngineItem());
    // MacroEngineItem has printed its error by the time it answers null.
    if (!macroEngine) return 1;
    // Owns the module references while items holds plain pointers, so it has to live as long as
    // the engine can ask for them.
    std::vector<ComPtr<IDispatch>> loaded;
    std::vector<ScriptSite::Item> items = {{L"Host", echo.get()}, {L"Engine", host.get()},
                                           {L"MacroEngine", macroEngine.get()}};
    // The name is compared with the built-in items and with the modules before it, without regard
    // to case, so "engine=x.mac" is refused before its file is read.
    for (const ModuleItemSpec& module : modules) {
        for (const ScriptSite::Item& item : items)
            if (lstrcmpiW(item.name.c_str(), module.name.c_str()) == 0) {
                PrintLine(L"the item name " + module.name + L" is taken");
                return 1;
            }
        IDispatch* dispatch = LoadModuleItem(module);
        if (!dispatch) return 1;
        loaded.emplace_back(dispatch);
        items.push_back({module.name, dispatch});
    }
    // The site takes a copy of the list, so every item must be in it by now.
    ScriptSite site(items);
    engine->SetScriptSite(&site);
    parse->InitNew();
    // Item 0 is added by itself with its members made global, which lets a script call Echo
    // without naming Host. The loop below starts at 1 for that reason.
    engine->AddNamedItem(L"Host", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS);
    for (size_t i = 1; i < items.size(); ++i) engine->AddNamedItem(items[i].name.c_str(), SCRIPTITEM_ISVISIBLE);
    engine->SetScriptState(SCRIPTSTATE_STARTED);
    EXCEPINFO info = {};
    // The engine is already started, so the text runs during this call and not at some later
    // point.
    const HRESULT hr = parse->ParseScriptText(script.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISVISIBLE,
                                              nullptr, &info);
    if (FAILED(hr)) g_failed = true;
    // The script's objects that the engine keeps go while their script engine is still there.
    ReleaseRootTable();
    // Closing makes the engine let go of the site and the items, which must happen before those
    // locals are destroyed.
    engine->Close();
    return g_failed ? 1 : 0;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const bool save = argc >= 2 && lstrcmpiW(argv[1], L"/save") == 0;
    const bool packed = save && argc == 5 && lstrcmpiW(argv[4], L"/packed") == 0;
    std::vector<ModuleItemSpec> modules;
    // Saving takes exactly two files, with /packed as the only extra: argc is 4, or 5 with that
    // word last. Another fifth word leaves packed false and leads to the usage text.
    bool usable = save ? argc == 4 || packed : argc >= 2;
    // Stops at the first argument that is not NAME=FILE; the list is then left unused, as the
    // usage text ends the program.
    for (int i = 2; usable && !save && i < argc; ++i) {
        ModuleItemSpec spec;
        usable = ParseModuleItem(argv[i], &spec);
        modules.push_back(spec);
    }
    if (!usable) {
        PrintLine(L"usage: enginehost SCRIPT.vbs|SCRIPT.js [NAME=FILE.mac|NAME=FILE.img ...]");
        PrintLine(L"       enginehost /save SOURCE IMAGE [/packed]");
        LocalFree(argv);
        return 1;
    }
    OleInitialize(nullptr);
    // The COM pointers of a run are locals of Run, so they are released before OleUninitialize.
    // The paths point into argv, which is freed last.
    const int code = save ? SaveModuleImageFile(argv[2], argv[3], packed) : Run(argv[1], modules);
    OleUninitialize();
    LocalFree(argv);
    return code;
}
