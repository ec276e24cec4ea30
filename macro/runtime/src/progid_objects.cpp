// Automation objects created by ProgID (CREATEOBJECT and the system objects' ProgID entries).
#include "macro/system_objects.h"

#include "handles/owners.h"
#include "runtime/com_values.h"
#include "runtime/error.h"

// Turns the ProgID into a class id, starts the object in or out of process and stores its value in
// the result, which is cleared only once the object exists. A failing COM call raises its HRESULT
// as an error.
void CreateObjectByProgId(const CountedText* progId, ValueCell* result) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId->units, &clsid);
    if (FAILED(hr)) RaiseHResult(hr);
    ComPtr<IUnknown> unknown;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER, IID_IUnknown, unknown.putVoid());
    if (FAILED(hr)) RaiseHResult(hr);
    EngineObjectInterface* object = QueryEngineObjectOrWrapUnknown(unknown.get());
    if (!object) RaiseHResult(E_NOINTERFACE);
    ClearValue(result);
    object->GetValue(result);
    object->Release();
}
