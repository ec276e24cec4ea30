// The auto-style storage: the user's "ATSTYL", filled from the install's initial table when the
// user's settings file lacks it, handed to the hosted document.
#include <cstdio>

#include "doccontrol/doc_control.h"
#include "preview/host_call.h"
#include "preview/settings_file.h"

namespace preview {

namespace {

// The initial table is opened only to copy from it: its accessor is released on every way out.
struct ScopedSettingsFile {
    EnvStorageFile file;
    ~ScopedSettingsFile() { ReleaseSettingsFile(&file); }
};

// Copies the initial table's "ATSTYL" into the user's file; S_OK or the first error.
HRESULT FillFromInitialTable(AutoStyleStorage* holder, EnvStorageFile* user, HRESULT notFound) {
    ScopedSettingsFile table;
    if (OpenSettingsFile(&table.file, 1, kInitialTable) != S_OK) return notFound;
    ComPtr<IStorage> source;
    HRESULT hr = OpenSubStorage(&table.file, kAutoStyleStorageName, source.put(), false);
    if (SUCCEEDED(hr)) hr = OpenOrCreateSubStorage(user, kAutoStyleStorageName, &holder->storage);
    if (SUCCEEDED(hr)) hr = source->CopyTo(0, nullptr, nullptr, holder->storage);
    if (FAILED(hr)) {
        ReleaseAutoStyleStorage(holder);
        return hr;
    }
    // The user's copied-in styles replace the dialog settings that referred to the old ones.
    RegistryKey dialog2;
    if (dialog2.Open(HKEY_CURRENT_USER, GetDialog2KeyPath(), true) == ERROR_SUCCESS) {
        DeleteKeyTree(dialog2.get(), "298");
        DeleteKeyTree(dialog2.get(), "299");
        DeleteKeyTree(dialog2.get(), "308");
    }
    return hr;
}

}  // namespace

HRESULT LoadAutoStyleStorage(AutoStyleStorage* holder, EngineObjectInterface* document, EnvStorageFile* user) {
    HRESULT hr = OpenSettingsFile(user, 2, kUserSettingsFile);
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    if (!holder->storage) {
        hr = OpenSubStorage(user, kAutoStyleStorageName, &holder->storage, true);
        if (FAILED(hr)) {
            ReleaseAutoStyleStorage(holder);
            hr = FillFromInitialTable(holder, user, hr);
            if (FAILED(hr)) return hr;
        }
    }
    if (!document) return hr;
    try {
        CallDocumentEntry(document, kDocSetAutoStyleStorage, nullptr, {UnknownArg(holder->storage)});
    } catch (CException* e) {
        e->Delete();
        NvResetErrorState();
        return DISP_E_EXCEPTION;
    }
    return hr;
}

void ReleaseAutoStyleStorage(AutoStyleStorage* holder) {
    if (holder->storage) {
        holder->storage->Release();
        holder->storage = nullptr;
    }
}

}  // namespace preview
