// Shared fixtures of the value runtime tests: a clean error state, a check that every runtime
// block allocated by a test is freed exactly once, and a scriptable engine object.
#pragma once

#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "runtime/array.h"
#include "runtime/engine_object.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "runtime/hooks.h"
#include "runtime/value.h"
#include "runtime/value_stack.h"

inline void ResetErrorState() {
    ClearErrorRecord(PendingErrorRecord());
    PendingErrorRecord()->flags = 0;
    ClearErrorRecord(SavedErrorRecord());
    SavedErrorRecord()->flags = 0;
    g_currentErrorRecord = nullptr;
    g_argumentContext = ArgumentContext{nullptr, 0};
}

// Runs f, which must raise a script error; answers the pending record's row (or -1).
template <typename F>
int RaisedRow(F&& f) {
    try {
        f();
    } catch (CTvmException* e) {
        EXPECT_EQ(e, TheTvmException());
        const int row = static_cast<int>(e->m_record.innerCode);
        ResetErrorState();
        return row;
    }
    return -1;
}

// As RaisedRow, but leaves the pending record in place for the test to look at.
template <typename F>
int RaisedRowKeep(F&& f) {
    try {
        f();
    } catch (CTvmException* e) {
        return static_cast<int>(e->m_record.innerCode);
    }
    return -1;
}

// Every test starts with no pending error and ends with the runtime heap as it found it: a
// leaked block or a block freed twice changes the count.
class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetErrorState();
        hooks_ = g_runtimeHooks;
        blocks_ = RuntimeLiveBlockCount();
        stackTop_ = TheValueStack()->top;
        stackCapacity_ = TheValueStack()->capacity;
    }
    void TearDown() override {
        ResetErrorState();
        g_runtimeHooks = hooks_;
        EXPECT_EQ(TheValueStack()->top, stackTop_) << "every frame is released";
        PopValueStack(TheValueStack(), stackTop_);
        // The value stack keeps its blocks (and their table) for the life of the process.
        const uint32_t capacity = TheValueStack()->capacity;
        int32_t stackBlocks = static_cast<int32_t>((capacity - stackCapacity_) / kValueStackBlockCells);
        if (stackCapacity_ == 0 && capacity != 0) ++stackBlocks;
        EXPECT_EQ(RuntimeLiveBlockCount() - stackBlocks, blocks_) << "runtime blocks leaked (>0) or freed twice (<0)";
    }

protected:
    ValueRuntimeHooks hooks_;
    int32_t blocks_ = 0;
    uint32_t stackTop_ = 0;
    uint32_t stackCapacity_ = 0;
};

// An engine object whose reference count is watched and whose members are scripted.
class FakeEngineObject : public EngineObjectInterface {
public:
    using Member = std::function<void(ArgumentFrame* frame, ValueCell* result, uint32_t flags, void* extra)>;

    ULONG refs = 1;
    std::map<int32_t, int32_t> roles;  // role -> member
    std::map<int32_t, Member> members;
    int calls = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_EngineObjectInterface)) {
            *out = static_cast<EngineObjectInterface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        EXPECT_GT(refs, 0u) << "released more often than referenced";
        return --refs;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPatchedTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    int32_t STDMETHODCALLTYPE GetRoleMember(int32_t role) override {
        auto it = roles.find(role);
        return it == roles.end() ? -1 : it->second;
    }
    int32_t STDMETHODCALLTYPE FindMember(const wchar_t*) override { return -1; }
    int32_t STDMETHODCALLTYPE FindMemberHashed(const wchar_t*, uint32_t) override { return -1; }
    int32_t STDMETHODCALLTYPE CheckMemberName(int32_t, const wchar_t*) override { return -1; }
    const uint32_t* STDMETHODCALLTYPE GetMemberSignature(int32_t, uint32_t, int*) override { return nullptr; }
    int32_t STDMETHODCALLTYPE CallMember(int32_t member, const wchar_t*, uint32_t flags, ArgumentFrame* frame,
                                         ValueCell* result) override {
        return CallMemberEx(member, nullptr, flags, frame, result, nullptr);
    }
    void* STDMETHODCALLTYPE ReservedOperation(uint32_t, const wchar_t* const*, uint32_t*) override { return nullptr; }
    int32_t STDMETHODCALLTYPE CallMemberEx(int32_t member, const wchar_t*, uint32_t flags, ArgumentFrame* frame,
                                           ValueCell* result, void* extra) override {
        ++calls;
        auto it = members.find(member);
        if (it == members.end()) RaiseError(kErrNoSuchMember);
        it->second(frame, result, flags, extra);
        return 0;
    }
    void* STDMETHODCALLTYPE GetTypeDefinition() override { return nullptr; }
    int32_t STDMETHODCALLTYPE KeepAsObject() override { return 1; }
    int32_t STDMETHODCALLTYPE IsNamedObject() override { return 0; }
    IDispatch* STDMETHODCALLTYPE GetDispatch() override { return this; }
    void STDMETHODCALLTYPE GetValue(ValueCell* result) override {
        AddRef();
        result->v.object = this;
        result->tag = kFlagOwned | kTagObject;
    }
    CObject* STDMETHODCALLTYPE GetOwnerObject() override { return nullptr; }
};

// Writes an owned object value of the fake into a cell (one new reference).
inline void SetOwnedObject(ValueCell* cell, FakeEngineObject* object, uint32_t tag = kTagObject) {
    object->AddRef();
    cell->v.object = object;
    cell->tag = kFlagOwned | tag;
}

inline void SetOwnedString(ValueCell* cell, const wchar_t* text) {
    cell->v.text = CountedTextFromWide(text);
    cell->tag = kTagOwnedString;
}

// An owned one-dimensional untyped array of `count` nil cells.
inline void InitNilArray(ValueCell* cell, uint32_t count) {
    DimensionPair dims[] = {{count, 0}};
    TypeSpec* spec = NewArrayTypeSpec(1, dims, nullptr);
    InitArrayValue(cell, spec);
    FreeRuntimeBlock(spec);
}
