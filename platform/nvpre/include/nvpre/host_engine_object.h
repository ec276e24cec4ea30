// An engine object outside the runtime, for modules that reach the runtime through NVPRE.dll:
// the answers of the engine interface's operations for an object without type information,
// roles, structure type or member-path routines, all in this header (the runtime's own base
// class is not among the library's entries). The base of the host's objects and of engine
// objects that tests and benchmarks make; a derived class gives the reference counting, the
// interface query, the member lookup by name and the member call.
#pragma once

#include "runtime/engine_object.h"
#include "runtime/value.h"

class HostEngineObject : public EngineObjectInterface {
public:
    // Automation clients reach these objects through the engine interface, not IDispatch.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!names || !ids) return E_POINTER;
        for (UINT i = 0; i < count; ++i) ids[i] = -1;
        if (count == 0) return S_OK;
        ids[0] = FindMember(names[0]);
        return ids[0] == -1 ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPatchedTypeInfo(UINT, LCID, ITypeInfo** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    int32_t STDMETHODCALLTYPE GetRoleMember(int32_t) override { return -1; }
    int32_t STDMETHODCALLTYPE FindMemberHashed(const wchar_t* normalized, uint32_t) override {
        return FindMember(normalized);
    }
    int32_t STDMETHODCALLTYPE CheckMemberName(int32_t member, const wchar_t* normalized) override {
        return member != -1 && FindMember(normalized) == member ? 0 : -1;
    }
    const uint32_t* STDMETHODCALLTYPE GetMemberSignature(int32_t, uint32_t, int* isMethod) override {
        if (isMethod) *isMethod = 0;
        return nullptr;
    }
    void* STDMETHODCALLTYPE ReservedOperation(uint32_t, const wchar_t* const*, uint32_t* consumed) override {
        if (consumed) *consumed = 0;
        return nullptr;
    }
    int32_t STDMETHODCALLTYPE CallMemberEx(int32_t member, const wchar_t* name, uint32_t flags, ArgumentFrame* frame,
                                           ValueCell* result, void*) override {
        return CallMember(member, name, flags, frame, result);
    }
    void* STDMETHODCALLTYPE GetTypeDefinition() override { return nullptr; }
    int32_t STDMETHODCALLTYPE KeepAsObject() override { return 1; }
    int32_t STDMETHODCALLTYPE IsNamedObject() override { return 0; }
    IDispatch* STDMETHODCALLTYPE GetDispatch() override { return this; }
    // An object value holding this interface with a reference of its own.
    void STDMETHODCALLTYPE GetValue(ValueCell* result) override {
        AddRef();
        result->v.object = this;
        result->tag = kFlagOwned | kTagObject;
    }
    CObject* STDMETHODCALLTYPE GetOwnerObject() override { return nullptr; }
};
