// The view and the small objects of the object model.
#include "objects.h"

#include <cstring>
#include <vector>

namespace doccontrol {

namespace {

// Answers calls on the view, its image source, its settings and the root and creatable objects.
// Each class overrides Call, which gets a member number and call flags, checks direction and
// argument count, and then either sets a new child object as the result or passes the arguments
// through ArgInt and answers nil. The view hands its DocModel on to the children it makes, and the
// shared pointer keeps the model alive for a child that outlasts the view. Refusals go through
// RaiseRow, and the code after such a call relies on it not returning.
constexpr int32_t kProfessionalMember = 100;

// A method call counts as a get, so a member that answers an object can be reached with either
// flag.
bool IsGet(uint32_t flags) { return (flags & (kCallMethod | kCallGet)) != 0; }
bool IsPut(uint32_t flags) { return (flags & (kCallPut | kCallPutRef)) != 0; }

// Settings objects: a put of the listed arity records the value; other members: row 113.
class SettingsObject : public HostObjectBase {
public:
    // A childMember of -1 stands for no child. A caller that passes a real number must pass
    // childKind too, since it becomes the kind of the object made in Call.
    SettingsObject(std::shared_ptr<DocModel> model, const char* kind, std::vector<PutMember> puts,
                   int32_t childMember = -1, const char* childKind = nullptr)
        : HostObjectBase(std::move(model), kind), puts_(std::move(puts)), childMember_(childMember),
          childKind_(childKind) {}

protected:
    // The child is tested before the put list. With the view settings, a get of 46 makes the
    // layout settings, while a put of 46 finds no entry in the list and ends as an unknown member.
    void Call(int32_t member, uint32_t flags, ValueFrame* frame, ValueCell* result) override {
        if (member == childMember_ && IsGet(flags)) {
            RequireCount(frame, 0, 0);
            // The child gets the same model but no child member of its own, so the nesting ends
            // here: a get of 46 on it raises kErrNoSuchMember.
            SetResultObject(result, new SettingsObject(model_, childKind_, ChildPuts()));
            return;
        }
        for (const PutMember& put : puts_) {
            if (put.member != member) continue;
            // A listed member called without a put flag has its own error, which tells it apart
            // from a number the object does not know.
            if (!IsPut(flags)) RaiseRow(kErrPropertyNotReadable);
            RequireCount(frame, put.count, put.count);
            for (uint32_t i = 0; i < put.count; ++i) ArgInt(frame, i);
            SetResultNil(result);
            return;
        }
        RaiseRow(kErrNoSuchMember);
    }

private:
    // The layout settings below the view settings (get 46).
    static std::vector<PutMember> ChildPuts() {
        // Each pair is a member number and its argument count: {5, 2} is a put with two arguments,
        // so the loop in Call visits positions 0 and 1.
        return {{35, 1}, {36, 1}, {33, 1}, {28, 1}, {27, 1}, {5, 2}, {8, 1}, {11, 1}};
    }
    std::vector<PutMember> puts_;
    int32_t childMember_;
    const char* childKind_;
};

class ImageSource : public HostObjectBase, public IStyleImageSource {
public:
    explicit ImageSource(std::shared_ptr<DocModel> model) : HostObjectBase(std::move(model), "image") {}

    // The cast picks the IStyleImageSource base, whose address differs from that of the
    // HostObjectBase part; other identifiers are left to the base class.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out && iid == IID_IStyleImageSource) {
            *out = static_cast<IStyleImageSource*>(this);
            HostObjectBase::AddRef();
            return S_OK;
        }
        return HostObjectBase::QueryInterface(iid, out);
    }
    // Both bases share the one reference count of HostObjectBase, so a reference taken through
    // either interface keeps the same object alive.
    ULONG STDMETHODCALLTYPE AddRef() override { return HostObjectBase::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return HostObjectBase::Release(); }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return HostObjectBase::GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID l, ITypeInfo** out) override {
        return HostObjectBase::GetTypeInfo(i, l, out);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID l, DISPID* ids) override {
        return HostObjectBase::GetIDsOfNames(iid, names, count, l, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID l, WORD f, DISPPARAMS* p, VARIANT* r, EXCEPINFO* e,
                                     UINT* a) override {
        return HostObjectBase::Invoke(id, iid, l, f, p, r, e, a);
    }
    HRESULT STDMETHODCALLTYPE Reserved7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
    // The length travels back through size, so a null size is refused before anything is rendered.
    // A null image is logged and passed on. FreeImage gives the buffer to CoTaskMemFree, so
    // RenderImage has to allocate it with the matching COM allocator.
    BYTE* STDMETHODCALLTYPE GetImage(ULONG* size) override {
        if (!size) return nullptr;
        BYTE* image = model_->RenderImage(size);
        model_->Log(image ? "image " + std::to_string(*size) : std::string("image none"));
        return image;
    }
    void STDMETHODCALLTYPE FreeImage(BYTE* buffer) override {
        if (!buffer) return;
        CoTaskMemFree(buffer);
        --g_liveBuffers;
        model_->Log("image freed");
    }

protected:
    void Call(int32_t, uint32_t, ValueFrame*, ValueCell*) override { RaiseRow(kErrNoSuchMember); }
};

const MemberName kViewNames[] = {{L"Professional", kProfessionalMember}};

class View : public HostObjectBase {
public:
    // The 1 is the number of entries in kViewNames and must change along with that table.
    explicit View(std::shared_ptr<DocModel> model) : HostObjectBase(std::move(model), "view", kViewNames, 1) {}

protected:
    void Call(int32_t member, uint32_t flags, ValueFrame* frame, ValueCell* result) override {
        switch (member) {
        case 2:
            if (!IsGet(flags)) RaiseRow(kErrPropertyNotWritable);
            RequireCount(frame, 0, 0);
            // Each get makes a fresh image source on the same model, so two sources draw from the
            // same document state.
            SetResultObject(result, new ImageSource(model_));
            return;
        case 4:
            if (!IsGet(flags)) RaiseRow(kErrPropertyNotWritable);
            RequireCount(frame, 0, 0);
            SetResultObject(result, new SettingsObject(model_, "viewopts", {{9, 1}, {12, 1}, {22, 1}, {17, 1}}, 46,
                                                       "layoutopts"));
            return;
        // The number and the named member share one path: a single argument that goes through
        // ArgInt, even where a script passes a boolean.
        case 5:
        case kProfessionalMember:
            if (!IsPut(flags)) RaiseRow(kErrPropertyNotReadable);
            RequireCount(frame, 1, 1);
            ArgInt(frame, 0);
            SetResultNil(result);
            return;
        default: RaiseRow(kErrNoSuchMember);
        }
    }
};

// The root objects: named, with no members of their own but the application's.
const MemberName kApplicationNames[] = {{L"WorkPlace", 1}, {L"GetLoadedObject", 2}};

class RootObject : public HostObjectBase {
public:
    // There is no model, so nothing in this class may touch model_. Names are chosen by comparing
    // the text of kind: "Application" gets the table and a count of 2, while a kind such as
    // "WorkPlace" gets null and 0.
    explicit RootObject(const char* kind)
        : HostObjectBase(nullptr, kind, std::strcmp(kind, "Application") == 0 ? kApplicationNames : nullptr,
                         std::strcmp(kind, "Application") == 0 ? 2 : 0) {}

protected:
    void Call(int32_t member, uint32_t flags, ValueFrame* frame, ValueCell* result) override {
        if (member == 1 && IsGet(flags)) {
            RequireCount(frame, 0, 0);
            SetResultObject(result, new RootObject("WorkPlace"));
            return;
        }
        // Unlike member 1, this one needs the method flag; a plain property get of 2 falls through
        // to the error.
        if (member == 2 && (flags & kCallMethod)) {
            RequireCount(frame, 1, 1);
            // Only the exact text AppLib selects that kind. Other names are not an error but give
            // an object of kind "Loaded".
            SetResultObject(result, new RootObject(ArgText(frame, 0) == L"AppLib" ? "AppLib" : "Loaded"));
            return;
        }
        RaiseRow(kErrNoSuchMember);
    }
};

// The creatable objects log what they are asked, in the log of the settings.
class CreatableObject : public HostObjectBase {
public:
    // Each object reads the settings and builds a model of its own when it is made, so it shares
    // no state with a view.
    explicit CreatableObject(const char* kind)
        : HostObjectBase(std::make_shared<DocModel>(ControlSettings::Read()), kind) {}

protected:
    void Call(int32_t member, uint32_t flags, ValueFrame* frame, ValueCell* result) override {
        if (member == 4 && (flags & kCallMethod)) {
            RequireCount(frame, 1, 1);
            ArgInt(frame, 0);
            SetResultNil(result);
            return;
        }
        RaiseRow(kErrNoSuchMember);
    }
};

}  // namespace

EngineObjectInterface* NewView(std::shared_ptr<DocModel> model) { return new View(std::move(model)); }
EngineObjectInterface* NewRootObject(const char* kind) { return new RootObject(kind); }
EngineObjectInterface* NewPaperInformations() { return new CreatableObject("paper"); }
EngineObjectInterface* NewPrinterSetup() { return new CreatableObject("printer"); }

}  // namespace doccontrol
