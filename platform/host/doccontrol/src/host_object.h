// The control's engine objects: a common base that implements EngineObjectInterface over a
// small table of member names, reads its arguments from frames on NVPRE's value stack and
// writes its answers as values of the runtime.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "doccontrol/doc_control.h"
#include "nvpre/host_engine_object.h"
#include "nvpre/nvpre.h"

namespace doccontrol {

class DocModel;

// Live objects and image buffers of this library.
extern std::atomic<LONG> g_liveObjects;
extern std::atomic<LONG> g_liveBuffers;

// A named member of an object: its number and its name (compared without regard to case).
struct MemberName {
    const wchar_t* name;
    int32_t member;
};

class HostObjectBase : public HostEngineObject {
public:
    HostObjectBase(std::shared_ptr<DocModel> model, const char* kind, const MemberName* names = nullptr,
                   size_t nameCount = 0);
    virtual ~HostObjectBase();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    int32_t STDMETHODCALLTYPE FindMember(const wchar_t* name) override;
    int32_t STDMETHODCALLTYPE CallMember(int32_t member, const wchar_t* name, uint32_t flags, ArgumentFrame* frame,
                                         ValueCell* result) override;
    void STDMETHODCALLTYPE GetValue(ValueCell* result) override;

    const char* kind() const { return kind_; }

protected:
    // One call of a member: the frame's cells are the arguments; raise for what is wrong.
    virtual void Call(int32_t member, uint32_t flags, ValueFrame* frame, ValueCell* result) = 0;
    // The interface that a query for the engine interface answers (the Document's typed table).
    virtual EngineObjectInterface* EngineInterface() { return this; }

    std::shared_ptr<DocModel> model_;  // null for the root objects of the host

private:
    std::atomic<ULONG> refs_{1};
    const char* kind_;
    const MemberName* names_;
    size_t nameCount_;
};

// ---- arguments and results ----

[[noreturn]] void RaiseRow(uint32_t row);
// Raises row 76 unless the frame has between min and max arguments.
void RequireCount(const ValueFrame* frame, uint32_t min, uint32_t max);
// The i-th argument, a reference followed to its cell.
ValueCell* ArgCell(const ValueFrame* frame, uint32_t i);
// Typed arguments: row 67 for a value of another kind.
int32_t ArgInt(const ValueFrame* frame, uint32_t i);
bool ArgBool(const ValueFrame* frame, uint32_t i);
std::wstring ArgText(const ValueFrame* frame, uint32_t i);
bool ArgIsOmitted(const ValueFrame* frame, uint32_t i);
IUnknown* ArgUnknown(const ValueFrame* frame, uint32_t i);  // no reference added
// Results (the old content of the cell is released first).
void SetResultNil(ValueCell* result);
void SetResultInt(ValueCell* result, int32_t value);
void SetResultInt16(ValueCell* result, int16_t value);
void SetResultBool(ValueCell* result, bool value);
void SetResultText(ValueCell* result, const std::wstring& text);
// Takes over the caller's reference.
void SetResultObject(ValueCell* result, EngineObjectInterface* object);

std::string Utf8(const std::wstring& text);

}  // namespace doccontrol
