// The cache of the host's root objects: looked up on first use, kept for the process.
#include "preview/host_call.h"

namespace preview {

namespace {

EngineObjectInterface* g_roots[kRootObjectCount] = {};

// The named objects of the host, by slot (the two objects by programmatic identifier and the
// two reached through the application object have none).
const wchar_t* const kRootNames[kRootObjectCount] = {
    L"Projects", L"Windows", L"Dialogs", L"Timers", L"ToolBars", L"MenuBars", nullptr, nullptr,
    L"StatusBar", L"MacroEngine", nullptr, nullptr,
};

EngineObjectInterface* CreateInProcess(const wchar_t* progId) {
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(progId, &clsid))) return nullptr;
    EngineObjectInterface* object = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_EngineObjectInterface,
                                reinterpret_cast<void**>(&object))))
        return nullptr;
    return object;
}

// An object of the host's application object: its property, or its method with a name.
EngineObjectInterface* FromApplication(const wchar_t* member, const wchar_t* argument) {
    HostObject application(FindNamedObject(L"Application"));
    if (!application) return nullptr;
    HostValue value;
    const int rc = argument ? TryCallMethodByName(application.get(), member, value.get(), {TextArg(argument)})
                            : TryGetPropertyByName(application.get(), member, value.get());
    if (rc != 0) return nullptr;
    EngineObjectInterface* object = nullptr;
    try {
        ValueToObjectRef(value.get(), &object);
    } catch (CException* e) {
        e->Delete();
        NvResetErrorState();
    }
    return object;
}

EngineObjectInterface* Fetch(RootObject slot) {
    switch (slot) {
    case kRootWorkPlace: return FromApplication(L"WorkPlace", nullptr);
    case kRootAppLib: return FromApplication(L"GetLoadedObject", L"AppLib");
    case kRootPrinterSetup: return CreateInProcess(L"NV.PrinterSetup.1");
    case kRootPaperInformations: {
        EngineObjectInterface* object = CreateInProcess(L"NV.PaperInformations.1");
        if (object) {
            try {
                HostValue ignored;
                CallMethodById(object, 4, ignored.get(), {IntArg(29)});
            } catch (CException* e) {
                e->Delete();
                NvResetErrorState();
            }
        }
        return object;
    }
    default: return FindNamedObject(kRootNames[slot]);
    }
}

}  // namespace

EngineObjectInterface* GetRootObject(RootObject slot) {
    if (slot < 0 || slot >= kRootObjectCount) return nullptr;
    if (!g_roots[slot]) g_roots[slot] = Fetch(slot);
    if (g_roots[slot]) g_roots[slot]->AddRef();
    return g_roots[slot];
}

void ReleaseRootObjects() {
    for (EngineObjectInterface*& root : g_roots) ReleaseHostObject(&root);
}

}  // namespace preview
