// The host hook table: filled slots are called with what the engine holds, empty ones start
// the host's server class (which fills them) or fail with an engine error.
#include <gtest/gtest.h>

#include "macro/host_hooks.h"
#include "runtime_test_support.h"

namespace {

// Calls the host entries with slots of g_hostHooks filled by lambdas or left empty, and checks the
// returned objects, error rows and reference counts. For an empty slot the entry creates a COM
// class; a test that wants this to succeed registers a ServerFactory under the class id, whose
// CreateInstance fills slots and hands out g_server. The fixture starts each test with an empty
// table and cleared records, and at the end revokes the factories, restores the table and checks
// that g_server was released.
class NamedFake : public FakeEngineObject {
public:
    int32_t STDMETHODCALLTYPE IsNamedObject() override { return 1; }
};

NamedFake g_named;
// Lacks the IsNamedObject override, so it serves as the object that must be refused where a named
// one is required.
FakeEngineObject g_plain;
FakeEngineObject g_server;  // stands for the host's started server
// What the hooks were given is kept in globals, since lambdas without captures can reach nothing
// local to a test.
const PointArguments* g_seenPoint = nullptr;
IDispatch* g_seenServer = nullptr;
int g_started = 0;

// A class factory registered in the test process for a host server class: creating it fills
// the hook slots, as the host's server does when it starts.
class ServerFactory : public IClassFactory {
public:
    // May stay null: the server then starts but leaves the slots as they were.
    void (*fill)() = nullptr;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed because the factories are static objects; no release ever deletes one.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID iid, void** out) override {
        ++g_started;
        if (fill) fill();
        // QueryInterface takes a reference on g_server for the caller, who must release it;
        // TearDown checks that the count is back at 1.
        return g_server.QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

class HostHooksTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // COM must be running on this thread before a class object can be registered or created.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        saved_ = g_hostHooks;
        g_hostHooks = {};
        g_seenPoint = nullptr;
        g_seenServer = nullptr;
        g_started = 0;
    }
    void TearDown() override {
        // Revoked while COM is still initialised, so that a later test cannot reach this test's
        // factory.
        for (DWORD cookie : cookies_) CoRevokeClassObject(cookie);
        g_hostHooks = saved_;
        EXPECT_EQ(g_server.refs, 1u) << "the started server is released";
        CoUninitialize();
        RuntimeTest::TearDown();
    }
    void Register(const CLSID& clsid, ServerFactory* factory) {
        DWORD cookie = 0;
        // Multiple use lets one registration serve repeated creations; a test below starts its
        // server twice.
        ASSERT_EQ(CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
        cookies_.push_back(cookie);
    }

    HostHookTable saved_{};
    std::vector<DWORD> cookies_;
};

TEST_F(HostHooksTest, ApplicationObjectIsRow4UntilRegistered) {
    EXPECT_EQ(RaisedRow([] { HostApplication(); }), 4);
    g_hostHooks.HostApplicationObject = &g_plain;
    // Read after the slot is filled, so the comparison covers the call alone. The caller gets a
    // borrowed pointer and must not release it.
    const ULONG refs = g_plain.refs;
    EXPECT_EQ(HostApplication(), &g_plain);
    EXPECT_EQ(g_plain.refs, refs) << "the operand holds no reference";
}

TEST_F(HostHooksTest, NamedObjectHooksMustGiveNamedObjects) {
    const PointArguments point{0x30, 0, {1.5, 2.5, 0}};
    g_hostHooks.CreateNamedObjectHook = [](const PointArguments* p) -> EngineObjectInterface* {
        g_seenPoint = p;
        // The hook hands over a reference of its own, which the test gives back with Release once
        // the entry has returned the object.
        g_named.AddRef();
        return &g_named;
    };
    EngineObjectInterface* got = CreateHostNamedObject(&point);
    EXPECT_EQ(got, &g_named);
    EXPECT_EQ(g_seenPoint, &point);
    got->Release();

    // Anything but a named object is released and refused.
    g_hostHooks.CreateHostObjectHook = [](const void*) -> EngineObjectInterface* {
        g_plain.AddRef();
        return &g_plain;
    };
    // The hook raises the count by one and the refusal has to lower it again, so the same number
    // is expected after row 82.
    const ULONG refs = g_plain.refs;
    EXPECT_EQ(RaisedRow([] { CreateHostCellObject(nullptr); }), 82);
    EXPECT_EQ(g_plain.refs, refs);
}

TEST_F(HostHooksTest, EmptySlotWithoutItsServerRaisesTheCreationFailure) {
    const PointArguments point{};
    // No factory is registered in this test, so creating the class fails. The error is kept
    // pending so that its code can be read from the record.
    int row = RaisedRowKeep([&] { CreateHostNamedObject(&point); });
    EXPECT_NE(row, -1);
    EXPECT_EQ(PendingErrorRecord()->code, REGDB_E_CLASSNOTREG);
    // Without the reset, the second check could pass on the record left by the first call.
    ResetErrorState();
    RaisedRowKeep([] { HostLoadLibrary(L"lib", &g_plain); });
    EXPECT_EQ(PendingErrorRecord()->code, REGDB_E_CLASSNOTREG);
}

TEST_F(HostHooksTest, EmptySlotStartsTheServerWhichFillsIt) {
    // Static, because COM keeps the pointer until TearDown revokes it, which happens after the
    // test body has returned.
    static ServerFactory objects;
    objects.fill = [] {
        g_hostHooks.BindHostObjectHook = [](IDispatch* server, const void* operands) -> EngineObjectInterface* {
            g_seenServer = server;
            EXPECT_EQ(*static_cast<const uint32_t*>(operands), 0x1234u);
            g_named.AddRef();
            return &g_named;
        };
        g_hostHooks.ConnectObjectsHook = [](ValueCell* result, EngineObjectInterface* a, EngineObjectInterface* b) {
            result->tag = kTagBoolean;
            // True only if both objects arrive in the order in which they were passed.
            result->v.boolean = a == &g_named && b == &g_plain;
        };
    };
    Register(CLSID_HostObjectServer, &objects);

    const uint32_t operands = 0x1234;
    // CreateHostObjectHook is empty here, so the entry starts the server and reaches the object
    // through BindHostObjectHook, passing on the started server and the operands.
    EngineObjectInterface* got = CreateHostCellObject(&operands);
    EXPECT_EQ(got, &g_named);
    EXPECT_EQ(g_seenServer, static_cast<IDispatch*>(&g_server));
    got->Release();
    EXPECT_EQ(g_started, 1);

    ValueCell result{kTagNil};
    ConnectHostObjects(&result, &g_named, &g_plain);
    EXPECT_EQ(result.tag, kTagBoolean);
    EXPECT_EQ(result.v.boolean, 1);
    EXPECT_EQ(g_started, 1) << "a filled slot is called without starting the server again";

    // The server filled no "::" slot: an engine error, not a call through null.
    EXPECT_EQ(RaisedRow([&] { DisconnectHostObjects(&result, &g_named, &g_plain); }), 5);
    // The empty slot caused a second start, which ran fill again and still left the slot empty;
    // only then was row 5 raised.
    EXPECT_EQ(g_started, 2);
}

TEST_F(HostHooksTest, LibraryHooksReceiveWhatTheEngineHolds) {
    static ServerFactory library;
    library.fill = [] {
        g_hostHooks.LoadLibraryHook = [](const wchar_t* name, EngineObjectInterface* module) {
            EXPECT_STREQ(name, L"tools");
            EXPECT_EQ(module, &g_plain);
        };
    };
    Register(CLSID_HostLibraryServer, &library);
    const ULONG refs = g_plain.refs;
    HostLoadLibrary(L"tools", &g_plain);
    EXPECT_EQ(g_plain.refs, refs) << "the hook does not take over the module's reference";
    EXPECT_EQ(g_started, 1);
    // The library server filled just the load slot, so starting it does not help the notification,
    // which ends in row 5.
    EXPECT_EQ(RaisedRow([] { HostLibraryNotify(1, 2, 3); }), 5);

    static uint32_t notified[3];
    g_hostHooks.LibraryNotifyHook = [](uint32_t a, uint32_t b, uint32_t c) {
        notified[0] = a, notified[1] = b, notified[2] = c;
    };
    HostLibraryNotify(7, 8, 9);
    EXPECT_EQ(notified[2], 9u);
}

}  // namespace
