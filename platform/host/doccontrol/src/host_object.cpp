/*
 * Gives the engine objects their reference counting and member lookup, and supplies the helpers
 * that move values between runtime cells and C++ types. A host call enters through CallMember,
 * which records it in the model and then passes the frame to the derived class's Call. The
 * argument helpers read cells from that frame, and the result helpers clear the answer cell before
 * filling it. Bad arguments leave through RaiseRow, which does not return. Objects with a model
 * are counted in g_liveObjects, which the library's unload test reads.
 */
#include "host_object.h"

#include <cstring>
#include <cwchar>

#include "model.h"

namespace doccontrol {

std::atomic<LONG> g_liveObjects{0};
std::atomic<LONG> g_liveBuffers{0};

namespace {

// The catalogue entries this library raises; one per row, made on first use.
const NvCatalogueEntry* EntryFor(uint32_t row) {
    // Static storage keeps the returned pointer valid after the call. A row of 238 or more is
    // replaced before it can index the array.
    static NvCatalogueEntry entries[238];
    if (row >= 238) row = kErrInternal;
    entries[row].row = row;
    return &entries[row];
}

// Both ends count as numeric. This test guards the indexing of the conversion tables, so it must
// come before each lookup.
bool IsNumeric(uint8_t type) { return type >= kTypeBoolean && type <= kTypeDecimal; }

// An argument as text for the event log and the image description.
std::string ArgumentText(ValueCell* cell) {
    const uint8_t type = cell->type();
    if (type == kTypeNil) return "";
    if (type == kTypeString) return "\"" + Utf8(cell->v.text->units) + "\"";
    if (type == kTypeObject || type == kTypeNamedObject || type == kTypeIUnknown) return "<object>";
    if (!IsNumeric(type)) return "<" + std::to_string(type) + ">";
    // The holder starts on the shared empty text. Only a text that the converter marks as owned
    // may be freed here.
    TextHolder text{kHolderShared, const_cast<CountedText*>(NvEmptyText())};
    NvTextTable[type](cell, &text);
    std::string out = Utf8(text.text->units);
    if (text.state == kHolderOwned) NvFreeText(text.text);
    return out;
}

}  // namespace

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    // The first call measures and the second fills. With an explicit length no terminator is
    // counted: "é" is one unit and gives n = 2.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

HostObjectBase::HostObjectBase(std::shared_ptr<DocModel> model, const char* kind, const MemberName* names,
                               size_t nameCount)
    : model_(std::move(model)), kind_(kind), names_(names), nameCount_(nameCount) {
    // The host's root objects live as long as the process: only the control's are counted.
    if (model_) ++g_liveObjects;
}

// The body runs before model_ is destroyed, so the release can still be logged when this object is
// the model's last holder.
HostObjectBase::~HostObjectBase() {
    if (!model_) return;
    const LONG live = --g_liveObjects;
    model_->Log(std::string("release ") + kind_ + " live=" + std::to_string(live) +
                    " buffers=" + std::to_string(g_liveBuffers.load()));
}

HRESULT HostObjectBase::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_EngineObjectInterface) {
        *out = EngineInterface();
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG HostObjectBase::AddRef() { return ++refs_; }

ULONG HostObjectBase::Release() {
    // The count is kept in a local because no member may be read after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

int32_t HostObjectBase::FindMember(const wchar_t* name) {
    if (!name) return -1;
    for (size_t i = 0; i < nameCount_; ++i)
        if (_wcsicmp(names_[i].name, name) == 0) return names_[i].member;
    return -1;
}

void HostObjectBase::GetValue(ValueCell* result) {
    // SetResultObject takes over one reference, so it is added first. This also keeps the object
    // alive if the cell being cleared held its last reference.
    AddRef();
    SetResultObject(result, EngineInterface());
}

int32_t HostObjectBase::CallMember(int32_t member, const wchar_t*, uint32_t flags, ArgumentFrame* frame,
                                   ValueCell* result) {
    // Recording comes before the call, so a member that raises is still logged, and a configured
    // failure strikes before the member has any effect. Member 7 with the texts a and b is
    // recorded as kind.7("a","b").
    if (model_) {
        std::string call = std::string(kind_) + "." + std::to_string(member) + "(";
        for (uint32_t i = 0; i < frame->count; ++i) call += (i ? "," : "") + ArgumentText(ArgCell(frame, i));
        model_->Record(call + ")");
    }
    Call(member, flags, frame, result);
    return 0;
}

// ---- arguments and results ----

void RaiseRow(uint32_t row) { NvRaiseEntry(EntryFor(row)); }

void RequireCount(const ValueFrame* frame, uint32_t min, uint32_t max) {
    if (frame->count < min || frame->count > max) RaiseRow(kErrArgumentCount);
}

// The index i must be below frame->count, so check the count first. Chains of references are
// followed to the end, but a reference with a path or a null target is returned as it is.
ValueCell* ArgCell(const ValueFrame* frame, uint32_t i) {
    ValueCell* cell = NvStackCell(frame->base + i);
    while (cell->type() == kTypeReference && !cell->v.reference.path && cell->v.reference.target)
        cell = cell->v.reference.target;
    return cell;
}

int32_t ArgInt(const ValueFrame* frame, uint32_t i) {
    ValueCell* cell = ArgCell(frame, i);
    if (!IsNumeric(cell->type())) RaiseRow(kErrBadType);
    return NvInt32Table[cell->type()](cell);
}

bool ArgBool(const ValueFrame* frame, uint32_t i) {
    ValueCell* cell = ArgCell(frame, i);
    if (!IsNumeric(cell->type())) RaiseRow(kErrBadType);
    return NvTruthTable[cell->type()](cell) != 0;
}

std::wstring ArgText(const ValueFrame* frame, uint32_t i) {
    ValueCell* cell = ArgCell(frame, i);
    if (cell->type() != kTypeString) RaiseRow(kErrBadType);
    // The stored length is used, so null characters inside the text are kept.
    return std::wstring(cell->v.text->units, cell->v.text->length());
}

bool ArgIsOmitted(const ValueFrame* frame, uint32_t i) { return ArgCell(frame, i)->type() == kTypeNil; }

IUnknown* ArgUnknown(const ValueFrame* frame, uint32_t i) {
    ValueCell* cell = ArgCell(frame, i);
    if (cell->type() == kTypeIUnknown) return cell->v.unknown;
    if (cell->type() == kTypeObject || cell->type() == kTypeNamedObject) return cell->v.object;
    RaiseRow(kErrBadType);
}

void SetResultNil(ValueCell* result) {
    NvClearValue(result);
}

void SetResultInt(ValueCell* result, int32_t value) {
    // Clearing comes first because it needs the old tag and value to release what the cell held.
    NvClearValue(result);
    result->v.i32 = value;
    result->tag = kTagInt32;
}

void SetResultInt16(ValueCell* result, int16_t value) {
    NvClearValue(result);
    result->v.i16 = value;
    result->tag = kTagInt16;
}

void SetResultBool(ValueCell* result, bool value) {
    NvClearValue(result);
    result->v.boolean = value ? 1 : 0;
    result->tag = kTagBoolean;
}

void SetResultText(ValueCell* result, const std::wstring& text) {
    NvClearValue(result);
    // The extra unit is for the terminator: "abc" asks for and copies 4 units.
    CountedText* copy = NvAllocText(static_cast<uint32_t>(text.size()) + 1);
    std::wmemcpy(copy->units, text.c_str(), text.size() + 1);
    result->v.text = copy;
    result->tag = kTagOwnedString;
}

void SetResultObject(ValueCell* result, EngineObjectInterface* object) {
    NvClearValue(result);
    result->v.object = object;
    // The owned flag makes the cell answerable for the reference, so none is added here.
    result->tag = kFlagOwned | kTagObject;
}

}  // namespace doccontrol
