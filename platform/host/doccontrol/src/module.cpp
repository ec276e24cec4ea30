// The library's entry points: class objects, registration, unloading and the counters.
#include <string>

#include "control.h"
#include "handles/owners.h"
#include "objects.h"

namespace doccontrol {

// Set when the process attaches; registration needs it to find the library's own path.
HINSTANCE g_module = nullptr;

namespace {

// Server locks held by clients. A count other than zero keeps DllCanUnloadNow from answering S_OK.
std::atomic<LONG> g_locks{0};

// One factory type serves the whole class table: the clsid given at construction decides what
// CreateInstance makes.
class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(const CLSID& clsid) : clsid_(clsid) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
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
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Aggregation is refused after the output has been nulled, so the caller never sees a
        // stale pointer.
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown* object = nullptr;
        if (clsid_ == CLSID_PelmDocControl) object = static_cast<IDispatch*>(new DocControl);
        else if (clsid_ == CLSID_PaperInformations) object = NewPaperInformations();
        else object = NewPrinterSetup();
        const HRESULT hr = object->QueryInterface(iid, out);
        // Drops the creation reference. After a successful query the client's reference keeps the
        // object alive; after a failed one this destroys it.
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock) ++g_locks;
        else --g_locks;
        return S_OK;
    }

private:
    std::atomic<ULONG> refs_{1};
    CLSID clsid_;
};

struct Registration {
    const CLSID* clsid;
    const wchar_t* name;
    const wchar_t* progId;
};
// Drives class lookup, registration and removal. A class added here also needs its own branch in
// CreateInstance, or the last branch would answer for it. A null progId means that no ProgID keys
// are written.
const Registration kClasses[] = {
    {&CLSID_PelmDocControl, L"Pelmark Document Control", nullptr},
    {&CLSID_PaperInformations, L"Pelmark Paper Informations", L"NV.PaperInformations.1"},
    {&CLSID_PrinterSetup, L"Pelmark Printer Setup", L"NV.PrinterSetup.1"},
};

LONG SetText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& value) {
    UniqueKey key;
    // Opens the key if it exists and creates it otherwise. A null value name writes the key's
    // default value.
    const LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    // The size is in bytes and includes the terminator: "Apartment" has 9 characters and is stored
    // as 20 bytes.
    return RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

std::wstring ClsidText(const CLSID& clsid) {
    // A GUID in braces takes 38 characters plus the terminator, so 40 units are enough.
    wchar_t text[40];
    StringFromGUID2(clsid, text, 40);
    return text;
}

}  // namespace

}  // namespace doccontrol

using namespace doccontrol;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        // Thread notifications are turned off because DllMain acts only on process attach.
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (const Registration& r : kClasses) {
        if (*r.clsid != clsid) continue;
        auto* factory = new ClassFactory(clsid);
        const HRESULT hr = factory->QueryInterface(iid, out);
        // As in CreateInstance, only the reference won by the query survives, and an unsupported
        // interface destroys the factory here.
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    // Once the host's names are registered, the runtime holds objects of this library.
    if (DocControl::HostNamesRegistered()) return S_FALSE;
    // Objects, image buffers and locks must all be at zero; one live image buffer is enough to
    // answer S_FALSE.
    return g_liveObjects == 0 && g_liveBuffers == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    wchar_t path[MAX_PATH];
    if (!GetModuleFileNameW(g_module, path, MAX_PATH)) return HRESULT_FROM_WIN32(GetLastError());
    for (const Registration& r : kClasses) {
        const std::wstring clsid = ClsidText(*r.clsid);
        const std::wstring key = L"CLSID\\" + clsid;
        // Each write runs only if the one before it succeeded, so rc holds the first failure. That
        // error ends the registration, and keys already written stay.
        LONG rc = SetText(HKEY_CLASSES_ROOT, key, nullptr, r.name);
        if (rc == ERROR_SUCCESS) rc = SetText(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", nullptr, path);
        if (rc == ERROR_SUCCESS) rc = SetText(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
        if (rc == ERROR_SUCCESS && r.progId) {
            // The link is written both ways: the class key names its ProgID, and the ProgID key
            // leads back to the class.
            rc = SetText(HKEY_CLASSES_ROOT, key + L"\\ProgID", nullptr, r.progId);
            if (rc == ERROR_SUCCESS) rc = SetText(HKEY_CLASSES_ROOT, std::wstring(r.progId) + L"\\CLSID", nullptr, clsid);
        }
        if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    }
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    for (const Registration& r : kClasses) {
        // Results are ignored, so a key that is already gone does not stop the removal of the
        // others.
        RegDeleteTreeW(HKEY_CLASSES_ROOT, (L"CLSID\\" + ClsidText(*r.clsid)).c_str());
        if (r.progId) RegDeleteTreeW(HKEY_CLASSES_ROOT, r.progId);
    }
    return S_OK;
}

// Either pointer may be null when only the sum is wanted. Server locks are not part of the sum.
extern "C" LONG WINAPI DocControlCounters(LONG* liveObjects, LONG* liveBuffers) {
    if (liveObjects) *liveObjects = g_liveObjects;
    if (liveBuffers) *liveBuffers = g_liveBuffers;
    return g_liveObjects + g_liveBuffers;
}
