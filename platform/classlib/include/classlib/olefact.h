// Class factories of a local server. Each factory makes objects of one class identifier
// when COM asks; a multi-instance factory is registered for single use, so every client
// that creates an object gets a server process of its own. The template server connects a
// document template to COM: each object it makes is a new document (with its frame and view)
// answering through its dispatch map.
#pragma once

#include <string>

#include "classlib/docview.h"

class COleObjectFactory : public CCmdTarget {
    DECLARE_DYNAMIC(COleObjectFactory)
public:
    COleObjectFactory(REFCLSID clsid, CRuntimeClass* pRuntimeClass, BOOL bMultiInstance, const wchar_t* lpszProgID);
    ~COleObjectFactory() override;

    // Every factory of the process, registered with COM as running, revoked, or written to
    // the registry.
    static BOOL RegisterAll();
    static void RevokeAll();
    static BOOL UpdateRegistryAll(BOOL bRegister = TRUE);

    BOOL Register();
    void Revoke();
    BOOL IsRegistered() const { return m_dwRegister != 0; }
    virtual BOOL UpdateRegistry(BOOL bRegister = TRUE);

    CLSID m_clsid;
    CRuntimeClass* m_pRuntimeClass;
    BOOL m_bMultiInstance;
    std::wstring m_strProgID;
    DWORD m_dwRegister = 0;

    struct XClassFactory : IClassFactory {
        COleObjectFactory* m_pOwner = nullptr;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;
        HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
        HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override;
    } m_xClassFactory;

protected:
    // The new object, with the one reference of its creation; null when it cannot be made.
    virtual CCmdTarget* OnCreateObject();
    // Writes ProgID, CLSID and LocalServer32 under HKEY_CLASSES_ROOT.
    BOOL WriteServerKeys(const wchar_t* lpszTypeName);

private:
    COleObjectFactory* m_pNextFactory = nullptr;
    friend void AfxOleTermObjects();
};

enum OLE_APPTYPE { OAT_DISPATCH_OBJECT = 5 };

class COleTemplateServer : public COleObjectFactory {
    DECLARE_DYNAMIC(COleTemplateServer)
public:
    COleTemplateServer();

    void ConnectTemplate(REFCLSID clsid, CDocTemplate* pDocTemplate, BOOL bMultiInstance);
    // Registers the template's document as an automation object: its programmatic identifier
    // and type name come from the document string.
    void UpdateRegistry(OLE_APPTYPE nAppType);
    BOOL UpdateRegistry(BOOL bRegister = TRUE) override;

    CDocTemplate* m_pDocTemplate = nullptr;

protected:
    CCmdTarget* OnCreateObject() override;
};
