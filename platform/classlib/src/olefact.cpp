/*
 * Publishes the program's creatable classes to COM and makes objects for clients. Factories link
 * themselves into one global list on construction, and the static calls walk that list to
 * register, revoke or write registry keys for them all. A client's CreateInstance goes through the
 * embedded class factory to the virtual OnCreateObject, which makes either an object of a runtime
 * class or a document of a template. A template server must be connected before it is registered,
 * since connecting sets the class id and instance mode that registration reads. At exit the
 * factories are revoked first, and then the templates' documents are disconnected.
 */
#include "classlib/olefact.h"

#include <new>

IMPLEMENT_DYNAMIC(COleObjectFactory, CCmdTarget)
IMPLEMENT_DYNAMIC(COleTemplateServer, COleObjectFactory)

namespace {

COleObjectFactory* g_firstFactory = nullptr;

// A value of a key below HKEY_CLASSES_ROOT.
bool SetClassesValue(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The size is in bytes and includes the terminator: "abc" takes (3 + 1) * 2 = 8 bytes.
    LONG r = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return r == ERROR_SUCCESS;
}

std::wstring GuidText(REFCLSID clsid) {
    // A GUID in braces has 38 characters, so with its terminator it fits in 40.
    wchar_t text[40] = L"";
    StringFromGUID2(clsid, text, 40);
    return text;
}

}  // namespace

COleObjectFactory::COleObjectFactory(REFCLSID clsid, CRuntimeClass* pRuntimeClass, BOOL bMultiInstance,
                                     const wchar_t* lpszProgID)
    : m_clsid(clsid), m_pRuntimeClass(pRuntimeClass), m_bMultiInstance(bMultiInstance),
      m_strProgID(lpszProgID ? lpszProgID : L"") {
    m_xClassFactory.m_pOwner = this;
    // New factories go to the front, so the walks run from the newest to the oldest.
    m_pNextFactory = g_firstFactory;
    g_firstFactory = this;
}

COleObjectFactory::~COleObjectFactory() {
    // COM must drop its pointer to the embedded class factory before that memory goes.
    Revoke();
    // Walking the links rather than the nodes makes removing the head the same case as removing
    // any other factory.
    for (COleObjectFactory** p = &g_firstFactory; *p; p = &(*p)->m_pNextFactory) {
        if (*p == this) {
            *p = m_pNextFactory;
            break;
        }
    }
}

BOOL COleObjectFactory::Register() {
    // A nonzero cookie means already registered, so repeated calls are harmless.
    if (m_dwRegister) return TRUE;
    // With single use, COM gives the class object to one client and starts another process for the
    // next; with multiple use, one process serves them all.
    const DWORD flags = m_bMultiInstance ? REGCLS_SINGLEUSE : REGCLS_MULTIPLEUSE;
    return SUCCEEDED(CoRegisterClassObject(m_clsid, &m_xClassFactory, CLSCTX_LOCAL_SERVER, flags, &m_dwRegister));
}

void COleObjectFactory::Revoke() {
    if (!m_dwRegister) return;
    CoRevokeClassObject(m_dwRegister);
    m_dwRegister = 0;
}

BOOL COleObjectFactory::RegisterAll() {
    BOOL ok = TRUE;
    // One failure does not stop the walk; the others are still registered, and the result tells
    // that something failed.
    for (COleObjectFactory* f = g_firstFactory; f; f = f->m_pNextFactory)
        if (!f->Register()) ok = FALSE;
    return ok;
}

void COleObjectFactory::RevokeAll() {
    for (COleObjectFactory* f = g_firstFactory; f; f = f->m_pNextFactory) f->Revoke();
}

BOOL COleObjectFactory::UpdateRegistryAll(BOOL bRegister) {
    BOOL ok = TRUE;
    for (COleObjectFactory* f = g_firstFactory; f; f = f->m_pNextFactory)
        if (!f->UpdateRegistry(bRegister)) ok = FALSE;
    return ok;
}

BOOL COleObjectFactory::UpdateRegistry(BOOL bRegister) {
    // Without a ProgID, or when not registering, the registry is left alone and the call still
    // succeeds.
    if (!bRegister || m_strProgID.empty()) return TRUE;
    return WriteServerKeys(m_strProgID.c_str());
}

BOOL COleObjectFactory::WriteServerKeys(const wchar_t* lpszTypeName) {
    wchar_t module[MAX_PATH] = L"";
    DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // A result equal to the buffer size means the path was cut short, and a cut path must not be
    // registered.
    if (n == 0 || n >= MAX_PATH) return FALSE;
    std::wstring server = module;
    // Quotes keep a path such as C:\My Apps\srv.exe from being split at the space when COM starts
    // it as a command line.
    if (server.find(L' ') != std::wstring::npos) server = L"\"" + server + L"\"";
    const std::wstring clsid = GuidText(m_clsid);
    const std::wstring clsidKey = L"CLSID\\" + clsid;
    // The chain stops at the first value that fails; values written before it stay.
    bool ok = SetClassesValue(clsidKey, nullptr, lpszTypeName) &&
              SetClassesValue(clsidKey + L"\\LocalServer32", nullptr, server);
    if (!m_strProgID.empty()) {
        ok = ok && SetClassesValue(clsidKey + L"\\ProgID", nullptr, m_strProgID) &&
             SetClassesValue(m_strProgID, nullptr, lpszTypeName) &&
             SetClassesValue(m_strProgID + L"\\CLSID", nullptr, clsid);
    }
    return ok;
}

CCmdTarget* COleObjectFactory::OnCreateObject() {
    CObject* object = m_pRuntimeClass ? m_pRuntimeClass->CreateObject() : nullptr;
    // The class is checked at run time, because the cast is valid only for command targets; any
    // other object is deleted and counts as a failure.
    if (object && object->IsKindOf(RUNTIME_CLASS(CCmdTarget))) return static_cast<CCmdTarget*>(object);
    delete object;
    return nullptr;
}

HRESULT STDMETHODCALLTYPE COleObjectFactory::XClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *ppv = this;
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// The factory lives as long as the application: COM's references do not own it.
ULONG STDMETHODCALLTYPE COleObjectFactory::XClassFactory::AddRef() { return 2; }
ULONG STDMETHODCALLTYPE COleObjectFactory::XClassFactory::Release() { return 1; }

HRESULT STDMETHODCALLTYPE COleObjectFactory::XClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                                                           void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    CCmdTarget* target = nullptr;
    // Exceptions must not reach COM, so the creation errors caught here become a result code.
    try {
        target = m_pOwner->OnCreateObject();
    } catch (CException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!target) return E_OUTOFMEMORY;
    // If the interface is not supported, the release that follows gives up the only reference of a
    // newly made object.
    HRESULT hr = target->ExternalQueryInterface(&riid, ppv);
    target->InternalRelease();  // the creation's reference: the client's is all that is left
    return hr;
}

// A client's lock counts in the same total as the application's own locks, so the last unlock can
// make the application close.
HRESULT STDMETHODCALLTYPE COleObjectFactory::XClassFactory::LockServer(BOOL fLock) {
    if (fLock)
        AfxOleLockApp();
    else
        AfxOleUnlockApp();
    return S_OK;
}

// The null class id marks a server that is not connected yet; UpdateRegistry passes over it.
COleTemplateServer::COleTemplateServer() : COleObjectFactory(CLSID_NULL, nullptr, FALSE, nullptr) {}

void COleTemplateServer::ConnectTemplate(REFCLSID clsid, CDocTemplate* pDocTemplate, BOOL bMultiInstance) {
    m_clsid = clsid;
    m_pDocTemplate = pDocTemplate;
    m_bMultiInstance = bMultiInstance;
    std::wstring progId;
    // A template without a file type id leaves the ProgID as it was.
    if (pDocTemplate && pDocTemplate->GetDocString(progId, CDocTemplate::regFileTypeId)) m_strProgID = progId;
}

// TRUE is an int, so this picks the BOOL overload below and does not call itself.
void COleTemplateServer::UpdateRegistry(OLE_APPTYPE) { UpdateRegistry(TRUE); }

BOOL COleTemplateServer::UpdateRegistry(BOOL bRegister) {
    if (!bRegister || !m_pDocTemplate || IsEqualCLSID(m_clsid, CLSID_NULL)) return TRUE;
    std::wstring typeName;
    // The ProgID stands in when the template has no readable type name.
    if (!m_pDocTemplate->GetDocString(typeName, CDocTemplate::regFileTypeName)) typeName = m_strProgID;
    return WriteServerKeys(typeName.c_str());
}

// A new document has the creation's reference, which the factory's CreateInstance gives up
// once the client has its own; a document that existed already gets one for that.
CCmdTarget* COleTemplateServer::OnCreateObject() {
    if (!m_pDocTemplate) return nullptr;
    // This must be read before the call below, which can itself add a document to the template.
    const bool existed = !m_pDocTemplate->GetDocuments().empty();
    CDocument* doc = m_pDocTemplate->OpenDocumentFile(nullptr, FALSE);
    if (!doc) return nullptr;
    if (existed) doc->InternalAddRef();
    return doc;
}

// At exit: no new objects, and the documents that clients still hold are cut off from them,
// so that COM's last releases reach them while the framework still runs.
void AfxOleTermObjects() {
    COleObjectFactory::RevokeAll();
    for (COleObjectFactory* f = g_firstFactory; f; f = f->m_pNextFactory) {
        auto* server = f->IsKindOf(RUNTIME_CLASS(COleTemplateServer)) ? static_cast<COleTemplateServer*>(f) : nullptr;
        if (!server || !server->m_pDocTemplate) continue;
        for (CDocument* doc : server->m_pDocTemplate->GetDocuments()) {
            IUnknown* unknown = nullptr;
            if (FAILED(doc->ExternalQueryInterface(&IID_IUnknown, reinterpret_cast<void**>(&unknown)))) continue;
            doc->ExternalAddRef();  // kept until the disconnection has let go of COM's references
            // The pointer stays usable for the disconnection because the reference just added
            // holds the document.
            unknown->Release();
            CoDisconnectObject(unknown, 0);
            doc->ExternalRelease();
        }
    }
}
