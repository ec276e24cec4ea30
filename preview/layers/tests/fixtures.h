// Fixtures of the layer tests: an apartment, the document control registered and created, a
// recording engine object, files and keys of the user's settings.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <windows.h>
#include <objbase.h>

#include "doccontrol/doc_control.h"
#include "nvpre/host_engine_object.h"
#include "preview/host_call.h"

namespace testing_support {

// The configuration of the control (HKCU\Software\PelmarkTest\DocControl); an event log in the
// temporary folder is always set.
struct ControlConfig {
    std::wstring userName;      // empty: none
    std::wstring dateText;      // empty: none
    std::wstring failMember;    // empty: none
    DWORD failRow = 0;
};

// A single-threaded apartment with the control's library registered and its settings written.
class ControlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the settings; call before creating a control.
    void Configure(const ControlConfig& config);
    // Creates a control, gets its view and Document as host objects.
    void CreateControl();
    void ReleaseControl();
    std::string EventLog() const;
    // The control library's live objects and image buffers.
    void Counters(LONG* objects, LONG* buffers) const;
    // The control's update switch (property 4).
    void SetUpdates(bool on);

    IDispatch* control_ = nullptr;
    EngineObjectInterface* view_ = nullptr;
    EngineObjectInterface* document_ = nullptr;
    std::wstring logPath_;
    HMODULE library_ = nullptr;
};

// A compound file with the given streams (UTF-16 texts) and sub-storages of streams.
struct StorageSpec {
    std::wstring name;
    std::vector<std::pair<std::wstring, std::wstring>> streams;
};
void WriteCompoundFile(const std::wstring& path, const std::vector<std::pair<std::wstring, std::wstring>>& streams,
                       const std::vector<StorageSpec>& storages);
std::string ReadFileBytes(const std::wstring& path);
std::wstring TempFolder();
// "vsk*.tmp" files in the temporary folder.
int TempCopyCount();
void DeleteTree(const std::wstring& folder);

// An engine object of the test: records every call's member, flags and argument tags.
class RecordingObject : public HostEngineObject {
public:
    struct Call {
        int32_t member;
        uint32_t flags;
        std::vector<uint32_t> tags;
        std::vector<std::wstring> texts;
        std::vector<ULONG> objectRefs;  // reference counts of object arguments during the call
    };
    // What a member does; null: answer the integer 7.
    std::function<void(int32_t member, ValueFrame* frame, ValueCell* result)> behaviour;
    std::vector<Call> calls;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    // "Value" is member 5, "Fails" member 6; anything else is missing.
    int32_t STDMETHODCALLTYPE FindMember(const wchar_t* name) override;
    int32_t STDMETHODCALLTYPE CallMember(int32_t member, const wchar_t* name, uint32_t flags, ValueFrame* frame,
                                         ValueCell* result) override;

    ULONG refs = 1;
};

// The catalogue row of the runtime error that the call raises (-1 when nothing is raised);
// the error state is reset afterwards.
int RaisedRow(const std::function<void()>& call);

}  // namespace testing_support
