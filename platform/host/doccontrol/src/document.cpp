// The Document: an engine object whose table continues past the engine interface's 22 slots
// with the typed entries, and the objects its entries hand out.
#include "objects.h"

#include <array>

namespace doccontrol {

namespace {

constexpr int32_t kNamedMember = 100;  // the one member each small object has by name

// A property read is accepted under either flag, as a plain get or as a call in method form.
bool IsGet(uint32_t flags) { return (flags & (kCallMethod | kCallGet)) != 0; }
// Assigning by reference counts as an ordinary put.
bool IsPut(uint32_t flags) { return (flags & (kCallPut | kCallPutRef)) != 0; }

const MemberName kAccessNames[] = {{L"CurrentAccessedBy", kNamedMember}};

// Answers who has the document open, from the settings. The checks run from member to direction to
// argument count, so a put to the name is reported as not writable and not as an unknown member.
class AccessObject : public HostObjectBase {
public:
    explicit AccessObject(std::shared_ptr<DocModel> model) : HostObjectBase(std::move(model), "access", kAccessNames, 1) {}

protected:
    void Call(int32_t member, uint32_t flags, ValueFrame* frame, ValueCell* result) override {
        if (member != kNamedMember) RaiseRow(kErrNoSuchMember);
        if (!IsGet(flags)) RaiseRow(kErrPropertyNotWritable);
        RequireCount(frame, 0, 0);
        // A missing name is an error of its own, which lets callers tell it from a name that is
        // set but empty.
        if (!model_->settings().hasUserName) RaiseRow(kErrInfoNotFound);
        SetResultText(result, model_->settings().userName);
    }
};

class TextObject : public HostObjectBase {
public:
    explicit TextObject(std::shared_ptr<DocModel> model) : HostObjectBase(std::move(model), "text") {}

protected:
    void Call(int32_t member, uint32_t flags, ValueFrame* frame, ValueCell* result) override {
        // Both members are methods, so a get or put is refused before the number is looked at.
        if (!(flags & kCallMethod)) RaiseRow(kErrNoSuchMember);
        if (member == 9) {
            RequireCount(frame, 1, 1);
            model_->InsertText(ArgText(frame, 0));
            // The answer is the number of paragraphs after the insertion, not the number just
            // added.
            SetResultInt(result, static_cast<int32_t>(model_->ParagraphCount()));
        } else if (member == 140) {
            RequireCount(frame, 4, 4);
            // The values are read only so that ArgInt can check them; nothing is done with the
            // four results.
            for (uint32_t i = 0; i < 4; ++i) ArgInt(frame, i);
            SetResultNil(result);
        } else {
            RaiseRow(kErrNoSuchMember);
        }
    }
};

// Moves the model's current paragraph. The position is kept in the model and not here, so two
// cursor objects of one document move the same position.
class CursorObject : public HostObjectBase {
public:
    explicit CursorObject(std::shared_ptr<DocModel> model) : HostObjectBase(std::move(model), "cursor") {}

protected:
    void Call(int32_t member, uint32_t flags, ValueFrame* frame, ValueCell* result) override {
        if (member == 77 && (flags & kCallMethod)) {
            RequireCount(frame, 0, 0);
            model_->FirstParagraph();
        } else if (member == 75 && (flags & kCallMethod)) {
            RequireCount(frame, 1, 1);
            // The step is passed on as given; what counts as a valid step is up to the model.
            model_->NextParagraph(ArgInt(frame, 0));
        } else if (member == 4 && IsPut(flags)) {
            RequireCount(frame, 1, 1);
            // Checked as a boolean and then dropped, so this put changes nothing.
            ArgBool(frame, 0);
        } else {
            RaiseRow(kErrNoSuchMember);
        }
        // Shared by the three accepted members; the refused ones have already left by the raised
        // exception.
        SetResultNil(result);
    }
};

const MemberName kLayoutNames[] = {{L"OutlinePageBreak", kNamedMember}};

// Each request for the layout makes a new object, so the page break switch is stored in the model:
// a value put through one layout object is read back through the next.
class LayoutObject : public HostObjectBase {
public:
    explicit LayoutObject(std::shared_ptr<DocModel> model) : HostObjectBase(std::move(model), "layout", kLayoutNames, 1) {}

protected:
    void Call(int32_t member, uint32_t flags, ValueFrame* frame, ValueCell* result) override {
        // Put is tested before get, so a call carrying both kinds of flag is taken as a put.
        if (member == kNamedMember && IsPut(flags)) {
            RequireCount(frame, 1, 1);
            model_->outlinePageBreak = ArgBool(frame, 0);
            SetResultNil(result);
        } else if (member == kNamedMember && IsGet(flags)) {
            RequireCount(frame, 0, 0);
            SetResultBool(result, model_->outlinePageBreak);
        } else if (member == 9 && IsGet(flags)) {
            RequireCount(frame, 0, 0);
            SetResultInt(result, model_->settings().layout);
        } else {
            RaiseRow(kErrNoSuchMember);
        }
    }
};

// One found style. The kind is copied when the style is looked up, so selecting another set later
// does not change an item already handed out.
class StyleItem : public HostObjectBase {
public:
    StyleItem(std::shared_ptr<DocModel> model, int16_t kind) : HostObjectBase(std::move(model), "style"), kind_(kind) {}

protected:
    void Call(int32_t member, uint32_t flags, ValueFrame* frame, ValueCell* result) override {
        if (member != 4 || !IsGet(flags)) RaiseRow(kErrNoSuchMember);
        RequireCount(frame, 0, 0);
        // Answered as a 16-bit integer, unlike the other numbers in this file, which go out
        // through SetResultInt.
        SetResultInt16(result, kind_);
    }

private:
    int16_t kind_;
};

// Looks up styles by name in the model. A kind of 2 from StyleKind becomes an item whose get 4
// answers 2; a kind of 0 becomes nil, so callers have to test for nil before asking for the kind.
class StyleCollection : public HostObjectBase {
public:
    explicit StyleCollection(std::shared_ptr<DocModel> model) : HostObjectBase(std::move(model), "styles") {}

protected:
    void Call(int32_t member, uint32_t flags, ValueFrame* frame, ValueCell* result) override {
        if (member != 4 || !(flags & kCallMethod)) RaiseRow(kErrNoSuchMember);
        RequireCount(frame, 1, 1);
        const int16_t kind = model_->StyleKind(ArgText(frame, 0));
        if (kind == 0) SetResultNil(result);  // the set has no such style
        else SetResultObject(result, new StyleItem(model_, kind));
    }
};

// The last step of styling: the document's entry 265 gives the styler, its \"Style\" gives this
// object, and put 14 with (1, name) applies the style through the model.
class StyledObject : public HostObjectBase {
public:
    explicit StyledObject(std::shared_ptr<DocModel> model) : HostObjectBase(std::move(model), "styled") {}

protected:
    void Call(int32_t member, uint32_t flags, ValueFrame* frame, ValueCell* result) override {
        if (member != 14 || !IsPut(flags)) RaiseRow(kErrNoSuchMember);
        RequireCount(frame, 2, 2);
        // Has to be an integer, but its value does not select anything; the name alone goes to the
        // model.
        ArgInt(frame, 0);
        model_->StyleParagraph(ArgText(frame, 1));
        SetResultNil(result);
    }
};

const MemberName kStylerNames[] = {{L"Style", kNamedMember}};

// Only a step on the way to StyledObject: it keeps no state, and each call of \"Style\" makes a
// new object on the same model.
class StylerObject : public HostObjectBase {
public:
    explicit StylerObject(std::shared_ptr<DocModel> model) : HostObjectBase(std::move(model), "styler", kStylerNames, 1) {}

protected:
    void Call(int32_t member, uint32_t flags, ValueFrame* frame, ValueCell* result) override {
        if (member != kNamedMember || !(flags & kCallMethod)) RaiseRow(kErrNoSuchMember);
        RequireCount(frame, 0, 0);
        SetResultObject(result, new StyledObject(model_));
    }
};

// Declared ahead because TypedDocument points to its Document while Document contains a
// TypedDocument.
class Document;

// The Document as its users see it: a table pointer followed by its owner.
struct TypedDocument {
    // Has to stay the first member: callers treat the address of this struct as an interface
    // pointer, and the first word of such an object is its table.
    void* const* table;
    // How a slot function gets from the pointer it is called with back to the real object.
    Document* owner;
};

// Has two faces: its own C++ vtable, used inside this file, and the hand-made table in typed,
// which is what callers receive. Both lead to the same reference count and the same Call.
class Document : public HostObjectBase {
public:
    explicit Document(std::shared_ptr<DocModel> model);

    // Part of the Document itself, so a pointer to it stays valid exactly as long as the Document
    // lives.
    TypedDocument typed;

protected:
    // Gives the base class the same pointer that NewDocument returns, so a caller who gets the
    // document through the base can use the typed entries too. The cast only relabels the address;
    // it must not be replaced by a pointer to this, whose vtable lacks those entries.
    EngineObjectInterface* EngineInterface() override { return reinterpret_cast<EngineObjectInterface*>(&typed); }
    void Call(int32_t member, uint32_t flags, ValueFrame* frame, ValueCell* result) override;
};

// Valid only for a pointer to the typed member, which is what the slots receive as their first
// argument; given a Document pointer it would read unrelated memory.
Document* Owner(void* self) { return static_cast<TypedDocument*>(self)->owner; }

// Slots 0-21: the engine interface of the owner.
HRESULT STDMETHODCALLTYPE SlotQueryInterface(void* s, REFIID iid, void** out) { return Owner(s)->QueryInterface(iid, out); }
// The count lives in the owner alone, so references taken through the typed pointer and through
// the Document add up. The release that reaches zero through slot 2 ends the typed struct as well.
ULONG STDMETHODCALLTYPE SlotAddRef(void* s) { return Owner(s)->AddRef(); }
ULONG STDMETHODCALLTYPE SlotRelease(void* s) { return Owner(s)->Release(); }
HRESULT STDMETHODCALLTYPE SlotGetTypeInfoCount(void* s, UINT* n) { return Owner(s)->GetTypeInfoCount(n); }
HRESULT STDMETHODCALLTYPE SlotGetTypeInfo(void* s, UINT i, LCID l, ITypeInfo** o) { return Owner(s)->GetTypeInfo(i, l, o); }
HRESULT STDMETHODCALLTYPE SlotGetIDsOfNames(void* s, REFIID iid, LPOLESTR* n, UINT c, LCID l, DISPID* d) {
    return Owner(s)->GetIDsOfNames(iid, n, c, l, d);
}
// Like the other forwarding slots, this is a plain function whose first parameter stands where a
// COM method has its object pointer, so the parameters and the calling convention have to match
// the interface method exactly; the casts into the table hide any mismatch from the compiler.
HRESULT STDMETHODCALLTYPE SlotInvoke(void* s, DISPID d, REFIID iid, LCID l, WORD f, DISPPARAMS* p, VARIANT* r,
                                     EXCEPINFO* e, UINT* a) {
    return Owner(s)->Invoke(d, iid, l, f, p, r, e, a);
}
HRESULT STDMETHODCALLTYPE SlotGetPatchedTypeInfo(void* s, UINT i, LCID l, ITypeInfo** o) {
    return Owner(s)->GetPatchedTypeInfo(i, l, o);
}
int32_t STDMETHODCALLTYPE SlotGetRoleMember(void* s, int32_t r) { return Owner(s)->GetRoleMember(r); }
int32_t STDMETHODCALLTYPE SlotFindMember(void* s, const wchar_t* n) { return Owner(s)->FindMember(n); }
int32_t STDMETHODCALLTYPE SlotFindMemberHashed(void* s, const wchar_t* n, uint32_t h) {
    return Owner(s)->FindMemberHashed(n, h);
}
int32_t STDMETHODCALLTYPE SlotCheckMemberName(void* s, int32_t m, const wchar_t* n) {
    return Owner(s)->CheckMemberName(m, n);
}
const uint32_t* STDMETHODCALLTYPE SlotGetMemberSignature(void* s, int32_t m, uint32_t f, int* i) {
    return Owner(s)->GetMemberSignature(m, f, i);
}
// Calls by member number come in here and the typed entries use the same CallMember, so entry 57
// and a call of member 57 behave alike.
int32_t STDMETHODCALLTYPE SlotCallMember(void* s, int32_t m, const wchar_t* n, uint32_t f, ValueFrame* fr,
                                         ValueCell* r) {
    return Owner(s)->CallMember(m, n, f, fr, r);
}
void* STDMETHODCALLTYPE SlotReservedOperation(void* s, uint32_t c, const wchar_t* const* n, uint32_t* u) {
    return Owner(s)->ReservedOperation(c, n, u);
}
int32_t STDMETHODCALLTYPE SlotCallMemberEx(void* s, int32_t m, const wchar_t* n, uint32_t f, ValueFrame* fr,
                                           ValueCell* r, void* x) {
    return Owner(s)->CallMemberEx(m, n, f, fr, r, x);
}
void* STDMETHODCALLTYPE SlotGetTypeDefinition(void* s) { return Owner(s)->GetTypeDefinition(); }
int32_t STDMETHODCALLTYPE SlotKeepAsObject(void* s) { return Owner(s)->KeepAsObject(); }
int32_t STDMETHODCALLTYPE SlotIsNamedObject(void* s) { return Owner(s)->IsNamedObject(); }
// Answers with the typed pointer itself and not with the owner's. Its table begins with the seven
// IDispatch slots, so it can be used as an IDispatch directly. No reference is added here.
IDispatch* STDMETHODCALLTYPE SlotGetDispatch(void* s) { return static_cast<IDispatch*>(s); }
void STDMETHODCALLTYPE SlotGetValue(void* s, ValueCell* r) { Owner(s)->GetValue(r); }
CObject* STDMETHODCALLTYPE SlotGetOwnerObject(void* s) { return Owner(s)->GetOwnerObject(); }

// Slot n past 21: entry n, a method call of member n on the owner.
template <int N>
void STDMETHODCALLTYPE SlotEntry(EngineObjectInterface* s, ValueFrame* frame, ValueCell* result) {
    // A slot call does not tell which slot was used, so the number is fixed at compile time: slot
    // 143 holds SlotEntry<143>, which calls member 143 as a method without a name.
    Owner(s)->CallMember(N, nullptr, kCallMethod, frame, result);
}
// Fills the numbers that have no entry, so that calling one raises the runtime's error instead of
// jumping through a null pointer.
void STDMETHODCALLTYPE SlotNoEntry(EngineObjectInterface*, ValueFrame*, ValueCell*) { RaiseRow(kErrNoSuchMember); }

template <int... N>
void SetEntries(std::array<void*, kDocEntryCount>& table) {
    ((table[N] = reinterpret_cast<void*>(&SlotEntry<N>)), ...);
}

// Builds the table on first use and shares it among all documents. Being a static local it is
// initialised once, even with several threads, and its address stays fixed, which Document relies
// on when it keeps data().
const std::array<void*, kDocEntryCount>& TypedTable() {
    static const std::array<void*, kDocEntryCount> table = [] {
        std::array<void*, kDocEntryCount> t{};
        // The order is the interface: position n has to be method n of EngineObjectInterface, from
        // QueryInterface at 0 to GetOwnerObject at 21. Swapping two of them still compiles, but
        // callers then reach the wrong function.
        const void* engine[22] = {
            reinterpret_cast<void*>(&SlotQueryInterface), reinterpret_cast<void*>(&SlotAddRef),
            reinterpret_cast<void*>(&SlotRelease), reinterpret_cast<void*>(&SlotGetTypeInfoCount),
            reinterpret_cast<void*>(&SlotGetTypeInfo), reinterpret_cast<void*>(&SlotGetIDsOfNames),
            reinterpret_cast<void*>(&SlotInvoke), reinterpret_cast<void*>(&SlotGetPatchedTypeInfo),
            reinterpret_cast<void*>(&SlotGetRoleMember), reinterpret_cast<void*>(&SlotFindMember),
            reinterpret_cast<void*>(&SlotFindMemberHashed), reinterpret_cast<void*>(&SlotCheckMemberName),
            reinterpret_cast<void*>(&SlotGetMemberSignature), reinterpret_cast<void*>(&SlotCallMember),
            reinterpret_cast<void*>(&SlotReservedOperation), reinterpret_cast<void*>(&SlotCallMemberEx),
            reinterpret_cast<void*>(&SlotGetTypeDefinition), reinterpret_cast<void*>(&SlotKeepAsObject),
            reinterpret_cast<void*>(&SlotIsNamedObject), reinterpret_cast<void*>(&SlotGetDispatch),
            reinterpret_cast<void*>(&SlotGetValue), reinterpret_cast<void*>(&SlotGetOwnerObject),
        };
        for (int i = 0; i < 22; ++i) t[i] = const_cast<void*>(engine[i]);
        // The default goes in first and the real entries overwrite it; the other way round it
        // would wipe them out. Of the 419 slots from 22 to 440, 14 get an entry and 405 keep the
        // error.
        for (int i = 22; i < kDocEntryCount; ++i) t[i] = reinterpret_cast<void*>(&SlotNoEntry);
        // An entry added here also needs a case in Document::Call, or it ends in the same error as
        // an empty slot.
        SetEntries<kDocLoadSample, kDocAccess, kDocText, kDocCursor, kDocLayout, kDocFormatDate, kDocAutoStyles,
                   kDocStyler, kDocInsertMode, kDocRefresh, kDocLayoutMode, kDocSetAutoStyleStorage,
                   kDocSelectStyleSet, kDocViewMode>(t);
        return t;
    }();
    return table;
}

Document::Document(std::shared_ptr<DocModel> model) : HostObjectBase(std::move(model), "doc") {
    // Every Document points to the one shared table and differs only in its owner. As typed.owner
    // holds this object's address, a Document must not be copied or moved.
    typed.table = TypedTable().data();
    typed.owner = this;
}

// Carries out the typed entries. Each case checks the argument count before it reads an argument,
// and then sets the result, to nil where there is nothing to answer.
void Document::Call(int32_t member, uint32_t flags, ValueFrame* frame, ValueCell* result) {
    if (!(flags & kCallMethod)) RaiseRow(kErrNoSuchMember);
    switch (member) {
    case kDocLoadSample:
        // The path and ten more arguments; the ten have to be present on the frame, but are not
        // read.
        RequireCount(frame, 11, 11);
        model_->LoadSample(ArgText(frame, 0));
        SetResultNil(result);
        return;
    // This entry and the five like it make a new object at every call. That loses nothing, because
    // what these objects change is kept in the shared model.
    case kDocAccess: RequireCount(frame, 0, 0); SetResultObject(result, new AccessObject(model_)); return;
    case kDocText: RequireCount(frame, 0, 0); SetResultObject(result, new TextObject(model_)); return;
    case kDocCursor: RequireCount(frame, 0, 0); SetResultObject(result, new CursorObject(model_)); return;
    case kDocLayout: RequireCount(frame, 0, 0); SetResultObject(result, new LayoutObject(model_)); return;
    case kDocAutoStyles: RequireCount(frame, 0, 0); SetResultObject(result, new StyleCollection(model_)); return;
    case kDocStyler: RequireCount(frame, 0, 0); SetResultObject(result, new StylerObject(model_)); return;
    case kDocFormatDate: {
        RequireCount(frame, 10, 10);
        // The first argument is taken as a cell and not through an Arg function, since the answer
        // is written to the variable that it refers to. A cell that is no reference, or one
        // without a target, is refused as a wrong type.
        ValueCell* out = NvStackCell(frame->base);
        if (out->type() != kTypeReference || !out->v.reference.target) RaiseRow(kErrBadType);
        std::wstring text = ArgText(frame, 1);
        // The format and the seven settings have to be integers, but do not affect the answer.
        for (uint32_t i = 2; i < 10; ++i) ArgInt(frame, i);
        // With the setting present its fixed text is the answer; without it the caller gets the
        // date text back unchanged.
        if (model_->settings().hasDateText) text = model_->settings().dateText;
        // The text goes into the caller's variable, while the entry's own result stays nil.
        SetResultText(out->v.reference.target, text);
        SetResultNil(result);
        return;
    }
    case kDocSetAutoStyleStorage: {
        RequireCount(frame, 1, 1);
        IStorage* storage = nullptr;
        // Any object that offers IStorage will do; one that does not is reported as an argument of
        // the wrong type.
        if (FAILED(ArgUnknown(frame, 0)->QueryInterface(IID_IStorage, reinterpret_cast<void**>(&storage))))
            RaiseRow(kErrBadType);
        model_->SetAutoStyleStorage(storage);
        // Gives back the reference that QueryInterface added; the caller's own reference is
        // untouched.
        storage->Release();
        SetResultNil(result);
        return;
    }
    case kDocSelectStyleSet: RequireCount(frame, 1, 1); model_->SelectSet(ArgInt(frame, 0)); SetResultNil(result); return;
    // These three modes are accepted and their argument checked as an integer, but they change
    // nothing in the model.
    case kDocInsertMode:
    case kDocLayoutMode:
    case kDocViewMode: RequireCount(frame, 1, 1); ArgInt(frame, 0); SetResultNil(result); return;
    case kDocRefresh: RequireCount(frame, 0, 0); SetResultNil(result); return;
    default: RaiseRow(kErrNoSuchMember);
    }
}

}  // namespace

// Returns the address of typed and not of the Document, because callers index up to slot 440 from
// it. For the same reason the result must not be cast back to Document; the way back is Owner.
EngineObjectInterface* NewDocument(std::shared_ptr<DocModel> model) {
    auto* document = new Document(std::move(model));
    return reinterpret_cast<EngineObjectInterface*>(&document->typed);
}

}  // namespace doccontrol
