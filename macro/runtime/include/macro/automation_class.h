// The common shape of the engine's automation classes: a command target that enables
// automation and the engine type library's cache, and carries an EngineInterfacePart whose
// operations run the class's NativeMemberTable. Automation clients reach the part through
// the interface map (the class's dispatch IID, IDispatch, EngineObjectInterface), so they see
// the engine's interface table; reference counting goes to the command target.
//
//   class CTvmThing : public EngineAutomationClass {
//       DECLARE_DYNCREATE(CTvmThing)
//       DECLARE_ENGINE_INTERFACE_MAP()
//   public:
//       CTvmThing() : EngineAutomationClass(&kThingMembers) {}
//   };
//   IMPLEMENT_DYNCREATE(CTvmThing, EngineAutomationClass)
//   IMPLEMENT_ENGINE_INTERFACE_MAP(CTvmThing, IID_CTvmThing)
#pragma once

#include <cstdint>

#include "classlib/winapp.h"
#include "macro/member_table.h"
#include "runtime/engine_object.h"

// Flags of an EngineInterfacePart.
enum : uint16_t {
    kPartKeepAsObject = 0x1,  // set by KeepAsObject on collection wrappers
    kPartNoTypeInfo = 0x2,    // no type information: count 0, E_NOTIMPL
};

// Wraps a class's type information for automation clients so that it describes the member
// table (set by the type-information piece; null: the patched form is not available).
using TypeInfoWrapperFactory = HRESULT (*)(ITypeInfo* info, const NativeMemberTable* table, ITypeInfo** out);
extern TypeInfoWrapperFactory g_typeInfoWrapperFactory;

// The piece of an engine object that carries EngineObjectInterface over a command target.
class EngineInterfacePart : public EngineObjectDefaults {
public:
    EngineInterfacePart(const NativeMemberTable* table) : table_(table) {}
    EngineInterfacePart(const EngineInterfacePart&) = delete;
    EngineInterfacePart& operator=(const EngineInterfacePart&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** out) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* info, UINT* argError) override;
    HRESULT STDMETHODCALLTYPE GetPatchedTypeInfo(UINT index, LCID locale, ITypeInfo** out) override;
    int32_t STDMETHODCALLTYPE GetRoleMember(int32_t role) override;
    int32_t STDMETHODCALLTYPE FindMember(const wchar_t* name) override;
    int32_t STDMETHODCALLTYPE FindMemberHashed(const wchar_t* normalized, uint32_t hash) override;
    int32_t STDMETHODCALLTYPE CheckMemberName(int32_t member, const wchar_t* normalized) override;
    const uint32_t* STDMETHODCALLTYPE GetMemberSignature(int32_t member, uint32_t flags, int* isMethod) override;
    int32_t STDMETHODCALLTYPE CallMember(int32_t member, const wchar_t* name, uint32_t flags, ArgumentFrame* frame,
                                         ValueCell* result) override;
    int32_t STDMETHODCALLTYPE KeepAsObject() override;
    void STDMETHODCALLTYPE GetValue(ValueCell* result) override;
    CObject* STDMETHODCALLTYPE GetOwnerObject() override;

    const NativeMemberTable* table() const { return table_; }
    uint16_t flags() const { return flags_; }
    void setFlags(uint16_t flags) { flags_ = flags; }
    // Set by the owner's constructor: the part's distance from the start of the object.
    void setOffset(uint16_t offset) { offset_ = offset; }
    // Set by EngineAutomationClass: the class whose KeepAsObject and GetValue the part asks.
    void setAutomationOwner(class EngineAutomationClass* owner) { automationOwner_ = owner; }

protected:
    CCmdTarget* owner() const;

private:
    const NativeMemberTable* table_;
    class EngineAutomationClass* automationOwner_ = nullptr;
    uint16_t offset_ = 0;
    uint16_t flags_ = 0;
};

// {22E5FC91-...}, {22E5FC93-...}: the dispatch IIDs of the engine object and the error object
// and the rest of the engine's identifier family.
extern const IID IID_CTvmObject;
extern const IID IID_CTvmErrorObj;
extern const IID IID_CTvmDataObj;
extern const IID IID_CTvmArrayObj;
extern const IID IID_CTvmFArrayObj;
extern const IID IID_CTvmRefArrayObj;
extern const IID IID_CTvmSafeArrayObj;

// The base of the engine's automation classes.
class EngineAutomationClass : public CCmdTarget {
    DECLARE_DYNAMIC(EngineAutomationClass)
public:
    explicit EngineAutomationClass(const NativeMemberTable* table);
    ~EngineAutomationClass() override;

    EngineObjectInterface* engineInterface() { return &m_engine; }
    EngineInterfacePart* enginePart() { return &m_engine; }

    BOOL GetDispatchIID(IID* iid) override;
    UINT GetTypeInfoCount() override;
    CTypeLibCache* GetTypeLibCache() override;  // the cache of the engine type library
    HRESULT GetTypeLib(LCID locale, ITypeLib** out) override;  // version 1.0, the caller's locale

    // KeepAsObject and GetValue of the engine interface: by default 1 and an owned object value
    // of the part; collection and data wrappers bring their own.
    virtual int32_t OnKeepAsObject() { return 1; }
    virtual void GetEngineValue(ValueCell* result);

    // The offset of the part from the CCmdTarget of any class derived from this one.
    static ptrdiff_t EnginePartOffset();

protected:
    EngineInterfacePart m_engine;
};

#define DECLARE_ENGINE_INTERFACE_MAP()                    \
public:                                                   \
    static const InterfaceMap* GetThisInterfaceMap();     \
    const InterfaceMap* GetInterfaceMap() const override;

#define IMPLEMENT_ENGINE_INTERFACE_MAP(theClass, dispatchIid)                                     \
    const InterfaceMap* theClass::GetInterfaceMap() const { return GetThisInterfaceMap(); }       \
    const InterfaceMap* theClass::GetThisInterfaceMap() {                                         \
        static const InterfaceMapEntry entries[] = {                                              \
            {&dispatchIid, EngineAutomationClass::EnginePartOffset()},                            \
            {&IID_IDispatch, EngineAutomationClass::EnginePartOffset()},                          \
            {&IID_EngineObjectInterface, EngineAutomationClass::EnginePartOffset()},              \
            {nullptr, 0}};                                                                        \
        static const InterfaceMap map = {&CCmdTarget::GetThisInterfaceMap, entries};             \
        return &map;                                                                              \
    }
