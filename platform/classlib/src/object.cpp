/*
 * Gives classes an identity at run time: links to the base class answer IsKindOf, and a list of
 * registered classes serves lookup by name.
 */
#include "classlib/object.h"

#include <cstring>

namespace {
// Set before any constructor runs, so static registrations find a valid list in whatever order
// they come.
CRuntimeClass* g_firstClass = nullptr;
}

CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr, nullptr};
static CRuntimeClassInit _init_CObject(&CObject::classCObject);

CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
    for (const CRuntimeClass* p = this; p; p = p->m_pBaseClass)
        if (p == pBaseClass) return TRUE;
    return FALSE;
}

CRuntimeClass* CRuntimeClass::FirstClass() { return g_firstClass; }

CRuntimeClass* CRuntimeClass::FromName(const char* lpszClassName) {
    for (CRuntimeClass* p = g_firstClass; p; p = p->m_pNextClass)
        if (std::strcmp(p->m_lpszClassName, lpszClassName) == 0) return p;
    return nullptr;
}

// New classes go to the front. Adding one twice would close the list into a loop and hang
// FromName, so repeats are ignored.
void CRuntimeClass::Register(CRuntimeClass* pClass) {
    for (CRuntimeClass* p = g_firstClass; p; p = p->m_pNextClass)
        if (p == pClass) return;
    pClass->m_pNextClass = g_firstClass;
    g_firstClass = pClass;
}
