// The root of the class library's class tree: objects that know their run-time class.
#pragma once

#include <windows.h>

class CObject;

// Describes one class at run time: its name, size, base and how to create one.
// Every described class is linked into one process-wide list at static initialisation.
struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();
    CRuntimeClass* m_pBaseClass;
    CRuntimeClass* m_pNextClass;  // the run-time class list

    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;

    // The class list, newest registration first.
    static CRuntimeClass* FirstClass();
    static CRuntimeClass* FromName(const char* lpszClassName);
    static void Register(CRuntimeClass* pClass);
};

// Links a class into the list; one static instance per described class.
struct CRuntimeClassInit {
    explicit CRuntimeClassInit(CRuntimeClass* pNewClass) { CRuntimeClass::Register(pNewClass); }
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* pClass) const;

    static CRuntimeClass classCObject;

protected:
    CObject() = default;

private:
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                 \
public:                                             \
    static CRuntimeClass class##class_name;         \
    CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
    DECLARE_DYNAMIC(class_name)       \
    static CObject* CreateObject();

#define CLASSLIB_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, pfnNew)          \
    CRuntimeClass class_name::class##class_name = {                                            \
        #class_name, sizeof(class_name), schema, pfnNew, RUNTIME_CLASS(base_class_name), nullptr}; \
    static CRuntimeClassInit _init_##class_name(&class_name::class##class_name);              \
    CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

// As above, but the class joins the class list only when start-up code registers it
// (CRuntimeClass::Register): for classes whose order in the list is fixed elsewhere.
#define CLASSLIB_IMPLEMENT_RUNTIMECLASS_UNLISTED(class_name, base_class_name, schema, pfnNew)  \
    CRuntimeClass class_name::class##class_name = {                                            \
        #class_name, sizeof(class_name), schema, pfnNew, RUNTIME_CLASS(base_class_name), nullptr}; \
    CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC_UNLISTED(class_name, base_class_name) \
    CLASSLIB_IMPLEMENT_RUNTIMECLASS_UNLISTED(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE_UNLISTED(class_name, base_class_name)  \
    CObject* class_name::CreateObject() { return new class_name; } \
    CLASSLIB_IMPLEMENT_RUNTIMECLASS_UNLISTED(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
    CLASSLIB_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                  \
    CObject* class_name::CreateObject() { return new class_name; }        \
    CLASSLIB_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)
