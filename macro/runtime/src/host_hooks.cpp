// The host hook table and the engine's entries into it. A slot that is empty when the engine
// needs it makes the engine start the host's server class, which fills the slots as it starts;
// the slot is then called as if it had been set, and a slot still empty is an engine error
// (row 5) rather than a call through null.
#include "macro/host_hooks.h"

#include "runtime/error.h"

HostHookTable g_hostHooks = {};

const CLSID CLSID_HostNamedObjectServer = {0x789B4FA3, 0x0770, 0x11CF, {0x96, 0xDA, 0x00, 0x20, 0xAF, 0xD8, 0x06, 0xF4}};
const CLSID CLSID_HostObjectServer = {0xD43BCA90, 0x239B, 0x11CF, {0x96, 0xF5, 0x00, 0x20, 0xAF, 0xD8, 0x06, 0xF4}};
const CLSID CLSID_HostLibraryServer = {0x21E5FD90, 0x03B6, 0x11CF, {0x96, 0xD6, 0x00, 0x20, 0xAF, 0xD8, 0x06, 0xF4}};

namespace {

constexpr uint32_t kErrNoApplication = 4;  // "Application オブジェクトが登録されていません。"

// The started server: released when the call that needed it ends, also by an error.
struct StartedServer {
    IUnknown* object = nullptr;
    ~StartedServer() {
        if (object) object->Release();
    }
    IDispatch* dispatch() const { return static_cast<IDispatch*>(object); }
};

void StartServer(const CLSID& clsid, REFIID iid, StartedServer* server) {
    void* out = nullptr;
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER, iid, &out);
    if (FAILED(hr)) RaiseHResult(hr);
    server->object = static_cast<IUnknown*>(out);
}

template <typename Slot>
Slot Filled(Slot slot) {
    if (!slot) RaiseError(kErrNotImplemented);
    return slot;
}

// The engine takes over the hook's reference; anything but a named object is refused.
EngineObjectInterface* RequireNamedObject(EngineObjectInterface* object) {
    if (!object || object->IsNamedObject() != 1) {
        if (object) object->Release();
        RaiseError(kErrNotNamedObject);
    }
    return object;
}

void CallPairHook(void (*HostHookTable::*slot)(ValueCell*, EngineObjectInterface*, EngineObjectInterface*),
                  ValueCell* result, EngineObjectInterface* first, EngineObjectInterface* second) {
    if (g_hostHooks.*slot) return (g_hostHooks.*slot)(result, first, second);
    StartedServer server;
    StartServer(CLSID_HostObjectServer, IID_IDispatch, &server);
    Filled(g_hostHooks.*slot)(result, first, second);
}

}  // namespace

EngineObjectInterface* HostApplication() {
    if (!g_hostHooks.HostApplicationObject) RaiseError(kErrNoApplication);
    return g_hostHooks.HostApplicationObject;
}

EngineObjectInterface* CreateHostNamedObject(const PointArguments* point) {
    if (g_hostHooks.CreateNamedObjectHook) return RequireNamedObject(g_hostHooks.CreateNamedObjectHook(point));
    StartedServer server;
    StartServer(CLSID_HostNamedObjectServer, IID_IDispatch, &server);
    return RequireNamedObject(Filled(g_hostHooks.BindNamedObjectHook)(server.dispatch(), point));
}

EngineObjectInterface* CreateHostCellObject(const void* operands) {
    if (g_hostHooks.CreateHostObjectHook) return RequireNamedObject(g_hostHooks.CreateHostObjectHook(operands));
    StartedServer server;
    StartServer(CLSID_HostObjectServer, IID_IDispatch, &server);
    return RequireNamedObject(Filled(g_hostHooks.BindHostObjectHook)(server.dispatch(), operands));
}

void ConnectHostObjects(ValueCell* result, EngineObjectInterface* first, EngineObjectInterface* second) {
    CallPairHook(&HostHookTable::ConnectObjectsHook, result, first, second);
}

void DisconnectHostObjects(ValueCell* result, EngineObjectInterface* first, EngineObjectInterface* second) {
    CallPairHook(&HostHookTable::DisconnectObjectsHook, result, first, second);
}

void HostLoadLibrary(const wchar_t* name, EngineObjectInterface* module) {
    if (g_hostHooks.LoadLibraryHook) return g_hostHooks.LoadLibraryHook(name, module);
    StartedServer server;
    StartServer(CLSID_HostLibraryServer, IID_IUnknown, &server);
    Filled(g_hostHooks.LoadLibraryHook)(name, module);
}

void HostLibraryNotify(uint32_t first, uint32_t second, uint32_t third) {
    if (g_hostHooks.LibraryNotifyHook) return g_hostHooks.LibraryNotifyHook(first, second, third);
    StartedServer server;
    StartServer(CLSID_HostLibraryServer, IID_IUnknown, &server);
    Filled(g_hostHooks.LibraryNotifyHook)(first, second, third);
}
