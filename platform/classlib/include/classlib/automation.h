// What command targets need to be automation objects: a table of the interfaces a class
// answers (each at a fixed offset inside the object) and a per-library cache of the loaded
// type library with the last type information asked of it.
#pragma once

#include <cstddef>

#include <windows.h>
#include <oaidl.h>

class CCmdTarget;

// One interface a class answers: its IID and the offset of the interface pointer from the
// object's CCmdTarget part. A null IID ends a class's entries.
struct InterfaceMapEntry {
    const IID* iid;
    ptrdiff_t offset;
};

struct InterfaceMap {
    const InterfaceMap* (*base)();  // null at the root
    const InterfaceMapEntry* entries;
};

// The loaded type library of one class family and the type information last looked up in
// it. Locked by every object that uses it; the library stays loaded while the process lives
// unless the cache is unlocked to zero.
class CTypeLibCache {
public:
    CTypeLibCache() = default;
    CTypeLibCache(const CTypeLibCache&) = delete;
    CTypeLibCache& operator=(const CTypeLibCache&) = delete;

    void Lock() { ++m_locks; }
    void Unlock();  // the last unlock releases what is cached
    long LockCount() const { return m_locks; }

    // A new reference to the library loaded for the locale, or FALSE.
    BOOL Lookup(LCID locale, ITypeLib** out);
    void Cache(LCID locale, ITypeLib* library);  // takes a reference of its own
    BOOL LookupTypeInfo(LCID locale, REFGUID guid, ITypeInfo** out);
    void CacheTypeInfo(LCID locale, REFGUID guid, ITypeInfo* info);

private:
    void Clear();

    long m_locks = 0;
    LCID m_locale = 0;
    ITypeLib* m_library = nullptr;
    GUID m_guid = {};
    ITypeInfo* m_info = nullptr;
};
