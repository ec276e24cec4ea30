/*
 * Gives the layer tests their surroundings: a COM apartment with the document control registered,
 * the control's registry settings, compound files on disk, and an engine object that notes what it
 * is called with. SetUp has to run first, because Configure writes logPath_ into the settings and
 * Counters looks its function up in library_. Settings are written before CreateControl, which
 * fills control_, view_ and document_ for the test to work on. ReleaseControl gives these up, and
 * TearDown calls it even after a test has done so itself. What the control did is read back by
 * EventLog from the log file.
 */
#include "fixtures.h"

#include <fstream>
#include <sstream>

#include "handles/owners.h"

namespace testing_support {

void ControlTest::SetUp() {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    library_ = LoadLibraryW(L"PELMDOC.dll");
    ASSERT_NE(library_, nullptr);
    auto registerServer = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(library_, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    logPath_ = TempFolder() + L"doccontrol_events.log";
    // A log left by an earlier test would otherwise still be there for EventLog to return.
    DeleteFileW(logPath_.c_str());
    Configure({});
}

void ControlTest::TearDown() {
    // The control's COM pointers have to go before CoUninitialize ends the apartment they live in.
    ReleaseControl();
    preview::ReleaseRootObjects();
    RegDeleteTreeW(HKEY_CURRENT_USER, kDocControlSettingsKey);
    CoUninitialize();
}

void ControlTest::Configure(const ControlConfig& config) {
    // The whole key is dropped first, so a setting left empty in this configuration is absent and
    // not inherited from an earlier Configure.
    RegDeleteTreeW(HKEY_CURRENT_USER, kDocControlSettingsKey);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kDocControlSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    auto text = [&](const wchar_t* name, const std::wstring& value) {
        // An empty text writes no value at all. The byte count includes the terminator: "ab" is
        // stored as (2 + 1) * 2 = 6 bytes.
        if (!value.empty())
            RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    };
    text(L"EventLog", logPath_);
    text(L"UserName", config.userName);
    text(L"DateText", config.dateText);
    text(L"FailMember", config.failMember);
    if (config.failRow)
        RegSetValueExW(key, L"FailRow", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&config.failRow), sizeof(DWORD));
    RegCloseKey(key);
}

void ControlTest::CreateControl() {
    ASSERT_EQ(CoCreateInstance(CLSID_PelmDocControl, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&control_)),
              S_OK);
    for (DISPID property : {kControlView, kControlDocument}) {
        DISPPARAMS none = {};
        VARIANT result;
        VariantInit(&result);
        ASSERT_EQ(control_->Invoke(property, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
        ASSERT_EQ(V_VT(&result), VT_DISPATCH);
        // The host object is taken while the variant still holds its reference; VariantClear then
        // drops that reference.
        EngineObjectInterface* object = NvHostObjectFromDispatch(V_DISPATCH(&result));
        VariantClear(&result);
        (property == kControlView ? view_ : document_) = object;
    }
}

void ControlTest::ReleaseControl() {
    // The two objects obtained from the control are released before the control itself.
    preview::ReleaseHostObject(&view_);
    preview::ReleaseHostObject(&document_);
    if (control_) control_->Release();
    control_ = nullptr;
}

void ControlTest::SetUpdates(bool on) {
    VARIANT args[2];
    for (VARIANT& v : args) {
        VariantInit(&v);
        V_VT(&v) = VT_BOOL;
        V_BOOL(&v) = on ? VARIANT_TRUE : VARIANT_FALSE;
    }
    // In a property put the new value is the named argument and stands first in the array, so
    // args[0] is the value and args[1] the property's own parameter. Both carry the same boolean
    // here.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {args, &named, 2, 1};
    ASSERT_EQ(control_->Invoke(kControlUpdate, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
              S_OK);
}

std::string ControlTest::EventLog() const { return ReadFileBytes(logPath_); }

void ControlTest::Counters(LONG* objects, LONG* buffers) const {
    auto counters = reinterpret_cast<DocControlCountersFn>(GetProcAddress(library_, "DocControlCounters"));
    // If the export is not found, the assertion leaves this method with both outputs untouched.
    ASSERT_NE(counters, nullptr);
    counters(objects, buffers);
}

void WriteCompoundFile(const std::wstring& path, const std::vector<std::pair<std::wstring, std::wstring>>& streams,
                       const std::vector<StorageSpec>& storages) {
    IStorage* root = nullptr;
    // STGM_CREATE replaces a file already at the path, so a test may write the same file again.
    // The mode is direct, not transacted, so no Commit is needed before the releases.
    ASSERT_EQ(StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root), S_OK);
    auto write = [](IStorage* storage, const std::wstring& name, const std::wstring& text) {
        IStream* stream = nullptr;
        ASSERT_EQ(storage->CreateStream(name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream),
                  S_OK);
        ULONG written = 0;
        // The text goes in without terminator or length: "mine" becomes 8 bytes.
        stream->Write(text.data(), static_cast<ULONG>(text.size() * sizeof(wchar_t)), &written);
        stream->Release();
    };
    for (const auto& s : streams) write(root, s.first, s.second);
    for (const StorageSpec& spec : storages) {
        IStorage* sub = nullptr;
        ASSERT_EQ(root->CreateStorage(spec.name.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &sub),
                  S_OK);
        for (const auto& s : spec.streams) write(sub, s.first, s.second);
        sub->Release();
    }
    root->Release();
}

std::string ReadFileBytes(const std::wstring& path) {
    // Sharing for writing lets a file be read while another handle still has it open for writing.
    // A file that cannot be opened gives the same empty string as an empty one.
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr));
    if (!file) return {};
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got) bytes.append(buffer, got);
    return bytes;
}

std::wstring TempFolder() {
    wchar_t folder[MAX_PATH];
    // The path comes back with a trailing backslash, so callers append a file name directly.
    GetTempPathW(MAX_PATH, folder);
    return folder;
}

int TempCopyCount() {
    WIN32_FIND_DATAW found;
    UniqueFind find(FindFirstFileW((TempFolder() + L"vsk*.tmp").c_str(), &found));
    if (!find) return 0;
    int count = 0;
    // FindFirstFileW has already delivered the first match, so it is counted before asking for the
    // next.
    do ++count;
    while (FindNextFileW(find.get(), &found));
    return count;
}

void DeleteTree(const std::wstring& folder) {
    // The shell expects a list of paths closed by two NULs: one is added here, the other is the
    // string's own terminator.
    std::wstring list = folder + L'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = list.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
}

HRESULT RecordingObject::QueryInterface(REFIID iid, void** out) {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_EngineObjectInterface) {
        *out = this;
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

int32_t RecordingObject::FindMember(const wchar_t* name) {
    if (_wcsicmp(name, L"Value") == 0) return 5;
    if (_wcsicmp(name, L"Fails") == 0) return 6;
    return -1;
}

int32_t RecordingObject::CallMember(int32_t member, const wchar_t*, uint32_t flags, ValueFrame* frame,
                                    ValueCell* result) {
    Call call{member, flags, {}, {}, {}};
    for (uint32_t i = 0; i < frame->count; ++i) {
        ValueCell* cell = NvStackCell(frame->base + i);
        call.tags.push_back(cell->tag);
        // A text is pushed for every argument, empty when it is not a string, so that texts and
        // tags share the same index.
        call.texts.push_back(cell->type() == kTypeString ? cell->v.text->units : L"");
        if (cell->type() == kTypeObject && cell->v.object) {
            // Release returns the count left after undoing this AddRef, which is the count as it
            // stood before.
            cell->v.object->AddRef();
            call.objectRefs.push_back(cell->v.object->Release());
        }
    }
    // Recorded before the behaviour runs, so a call whose member raises is still listed.
    calls.push_back(call);
    if (behaviour) {
        behaviour(member, frame, result);
    } else {
        result->tag = kTagInt32;
        result->v.i32 = 7;
    }
    return 0;
}

int RaisedRow(const std::function<void()>& call) {
    try {
        call();
    } catch (CException* e) {
        // The row is read before the reset clears the error state. The exception is caught by
        // pointer and has to be freed with Delete.
        const int row = static_cast<int>(NvPendingError()->innerCode);
        e->Delete();
        NvResetErrorState();
        return row;
    }
    return -1;
}

}  // namespace testing_support
