// Command targets as automation objects: external reference counting, interface maps and
// the type-library cache.
#include "classlib/automation.h"
#include "classlib/winapp.h"

namespace {
// Even an empty table needs its closing null entry, since ExternalQueryInterface reads the first
// entry without a count.
const InterfaceMapEntry kNoInterfaces[] = {{nullptr, 0}};
const InterfaceMap kCmdTargetInterfaces = {nullptr, kNoInterfaces};
}  // namespace

const InterfaceMap* CCmdTarget::GetThisInterfaceMap() { return &kCmdTargetInterfaces; }
const InterfaceMap* CCmdTarget::GetInterfaceMap() const { return GetThisInterfaceMap(); }

DWORD CCmdTarget::ExternalAddRef() { return static_cast<DWORD>(++m_dwRef); }

// The count starts at 1 for the creator. The result is kept in a local because OnFinalRelease by
// default deletes the object, after which m_dwRef must not be read.
DWORD CCmdTarget::ExternalRelease() {
    if (m_dwRef == 0) return 0;
    const LONG left = --m_dwRef;
    if (left == 0) OnFinalRelease();
    return static_cast<DWORD>(left);
}

void CCmdTarget::OnFinalRelease() { delete this; }

HRESULT CCmdTarget::ExternalQueryInterface(const IID* iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    char* self = reinterpret_cast<char*>(this);
    const InterfaceMap* map = GetInterfaceMap();
    // IUnknown is the first interface the most derived class lists.
    if (IsEqualIID(*iid, IID_IUnknown)) {
        // Classes with an empty table are passed over. The walk does not depend on earlier
        // queries, so an object answers IUnknown with the same pointer each time, as COM identity
        // demands.
        for (const InterfaceMap* m = map; m; m = m->base ? m->base() : nullptr) {
            if (m->entries[0].iid) {
                *out = self + m->entries[0].offset;
                break;
            }
        }
    } else {
        // The most derived class that lists the interface wins; the break leaves only the inner
        // loop, so the test of *out ends the outer one.
        for (const InterfaceMap* m = map; m && !*out; m = m->base ? m->base() : nullptr)
            for (const InterfaceMapEntry* e = m->entries; e->iid; ++e)
                if (IsEqualIID(*iid, *e->iid)) {
                    *out = self + e->offset;
                    break;
                }
    }
    if (!*out) return E_NOINTERFACE;
    ExternalAddRef();
    return S_OK;
}

CCmdTarget::~CCmdTarget() {
    if (m_typeLibCache) m_typeLibCache->Unlock();
}

// An object takes at most one lock: a repeated call returns early, which matches the single Unlock
// in the destructor.
void CCmdTarget::EnableTypeLib() {
    if (m_typeLibCache) return;
    m_typeLibCache = GetTypeLibCache();
    if (m_typeLibCache) m_typeLibCache->Lock();
}

BOOL CCmdTarget::IsInvokeAllowed(LONG) { return TRUE; }
BOOL CCmdTarget::GetDispatchIID(IID*) { return FALSE; }
UINT CCmdTarget::GetTypeInfoCount() { return 0; }
CTypeLibCache* CCmdTarget::GetTypeLibCache() { return nullptr; }
HRESULT CCmdTarget::GetTypeLib(LCID, ITypeLib** out) {
    if (out) *out = nullptr;
    return TYPE_E_CANTLOADLIBRARY;
}

// Tries the cached type information, then the cached library, then GetTypeLib. The library comes
// with a reference owned here and released after the lookup; the cache adds references of its own.
HRESULT CCmdTarget::GetTypeInfoOfGuid(LCID locale, REFGUID guid, ITypeInfo** out) {
    *out = nullptr;
    CTypeLibCache* cache = GetTypeLibCache();
    if (cache && cache->LookupTypeInfo(locale, guid, out)) return S_OK;
    ITypeLib* library = nullptr;
    if (!cache || !cache->Lookup(locale, &library)) {
        const HRESULT hr = GetTypeLib(locale, &library);
        if (FAILED(hr) || !library) return FAILED(hr) ? hr : TYPE_E_CANTLOADLIBRARY;
        if (cache) cache->Cache(locale, library);
    }
    const HRESULT hr = library->GetTypeInfoOfGuid(guid, out);
    library->Release();
    if (SUCCEEDED(hr) && cache) cache->CacheTypeInfo(locale, guid, *out);
    return hr;
}

// Dropping the last lock empties the cache; a call with no lock held does nothing.
void CTypeLibCache::Unlock() {
    if (m_locks > 0 && --m_locks == 0) Clear();
}

void CTypeLibCache::Clear() {
    if (m_info) m_info->Release();
    if (m_library) m_library->Release();
    m_info = nullptr;
    m_library = nullptr;
    m_guid = GUID{};
}

BOOL CTypeLibCache::Lookup(LCID locale, ITypeLib** out) {
    if (!m_library || locale != m_locale) return FALSE;
    m_library->AddRef();
    *out = m_library;
    return TRUE;
}

// Clear comes first so that type information from the previous library is never answered for the
// new one.
void CTypeLibCache::Cache(LCID locale, ITypeLib* library) {
    Clear();
    m_locale = locale;
    m_library = library;
    if (library) library->AddRef();
}

BOOL CTypeLibCache::LookupTypeInfo(LCID locale, REFGUID guid, ITypeInfo** out) {
    if (!m_info || locale != m_locale || !IsEqualGUID(guid, m_guid)) return FALSE;
    m_info->AddRef();
    *out = m_info;
    return TRUE;
}

// Keeps a single entry, replaced by each new one, and only while a library of the same locale is
// cached.
void CTypeLibCache::CacheTypeInfo(LCID locale, REFGUID guid, ITypeInfo* info) {
    if (locale != m_locale || !m_library) return;
    if (m_info) m_info->Release();
    m_guid = guid;
    m_info = info;
    if (info) info->AddRef();
}
