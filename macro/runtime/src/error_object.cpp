// The script error object: an automation object over a copy of an error record, each field a
// property, and RAISE, which raises the record it holds.
#include "classlib/oledisp.h"
#include "engine_class_list.h"
#include "macro/automation_bridge.h"
#include "macro/automation_class.h"

namespace {

// Declared ahead because the constructor passes the table's address, while the table itself needs
// handlers that exist once the class is complete. The extern makes this a declaration rather than
// a definition.
extern const NativeMemberTable kErrorTable;

// Text fields of the record may be owned or merely pointed to, and flag bits tell which. A put
// must therefore change pointer and flag together: a flag left set on borrowed text would free it,
// and one left clear on owned text would leak it.
class CTvmErrorObj final : public EngineAutomationClass {
    DECLARE_DYNCREATE(CTvmErrorObj)
    DECLARE_ENGINE_INTERFACE_MAP()
public:
    CTvmErrorObj() : EngineAutomationClass(&kErrorTable), record_{} {
        // Counts this object among the application's live automation objects; the destructor's
        // AfxOleUnlockApp is the matching half.
        AfxOleLockApp();
        FillErrorRecordByIndex(&record_, 180);
        // The record held here is data to be read and changed, not an error under way, so the
        // pending mark is taken off whatever the fill set.
        record_.flags &= ~kErrorPending;
    }
    ~CTvmErrorObj() override {
        ClearErrorRecord(&record_);
        AfxOleUnlockApp();
    }
    ErrorRecord* record() { return &record_; }

    // Gives the script its own copy, so the result outlives a later put or the object itself. For
    // a null text the result cell is left as the caller prepared it, and the call still answers 0.
    int32_t GetText(ArgumentFrame*, ValueCell* r, const CountedText* text) {
        if (text) {
            r->v.text = DuplicateCountedText(text);
            r->tag = kTagOwnedString;
        }
        return 0;
    }
    int32_t GetUnits(ArgumentFrame*, ValueCell* r, const wchar_t* units) {
        if (units) {
            r->v.text = CountedTextFromWide(units);
            r->tag = kTagOwnedString;
        }
        return 0;
    }
    // Script numbers are signed, so an unsigned field is reinterpreted rather than range checked:
    // 0xFFFFFFFF reads as -1.
    static int32_t Number(ValueCell* r, uint32_t n) {
        r->tag = kTagInt32;
        r->v.i32 = static_cast<int32_t>(n);
        return 0;
    }
    // The put's value, already a string: an owned copy of the record's own, or absent when empty.
    static CountedText* OwnedCopy(ArgumentFrame* f) {
        // The value being put is the last argument of the frame. A count of 1 or less is taken as
        // empty and gives null, so putting an empty string removes the field's text.
        const ValueCell* v = f->arg(f->count - 1);
        if (v->type() != kTypeString || v->v.text->count <= 1) return nullptr;
        return DuplicateCountedText(v->v.text);
    }
    // Frees the text if the flag says the record owns it, and clears the flag in either case. The
    // pointer itself is left alone, so the caller must overwrite it straight away.
    void FreeCounted(const CountedText* text, uint32_t flag) {
        if (text && (record_.flags & flag)) FreeCountedText(const_cast<CountedText*>(text));
        record_.flags &= ~flag;
    }
    void FreeUnits(const wchar_t* units, uint32_t ownedFlag, uint32_t bstrFlag) {
        // A wide string field can be owned in two ways, each with its own way to free it. Units
        // that belong to a counted text are first traced back to that text; a BSTR goes to
        // SysFreeString. With neither flag set the text is borrowed and is left alone.
        if (units && (record_.flags & ownedFlag)) FreeCountedText(CountedTextFromUnits(units));
        else if (units && (record_.flags & bstrFlag)) SysFreeString(const_cast<BSTR>(units));
        record_.flags &= ~(ownedFlag | bstrFlag);
    }

    int32_t GetCategory(ArgumentFrame* f, ValueCell* r) { return GetText(f, r, record_.category); }
    int32_t PutCategory(ArgumentFrame* f, ValueCell*) {
        // The copy is made before the old text is freed, so if making it raises, the record still
        // holds its old category and a matching flag. The other text puts keep the same order.
        CountedText* text = OwnedCopy(f);
        FreeCounted(record_.category, kErrorCategoryOwned);
        record_.category = text;
        if (text) record_.flags |= kErrorCategoryOwned;
        return 0;
    }
    int32_t GetMessage(ArgumentFrame* f, ValueCell* r) { return GetUnits(f, r, record_.message); }
    int32_t PutMessage(ArgumentFrame* f, ValueCell*) {
        CountedText* text = OwnedCopy(f);
        FreeUnits(record_.message, kErrorMessageOwned, kErrorMessageBstr);
        // The field keeps a pointer to the units inside the counted text, not to the text itself.
        // FreeUnits relies on this when kErrorMessageOwned is set, since it finds the text again
        // from its units.
        record_.message = text ? text->units : nullptr;
        if (text) record_.flags |= kErrorMessageOwned;
        return 0;
    }
    int32_t GetHelpFile(ArgumentFrame* f, ValueCell* r) { return GetUnits(f, r, record_.helpFile); }
    int32_t PutHelpFile(ArgumentFrame* f, ValueCell*) {
        CountedText* text = OwnedCopy(f);
        FreeUnits(record_.helpFile, kErrorHelpFileOwned, kErrorHelpFileBstr);
        record_.helpFile = text ? text->units : nullptr;
        if (text) record_.flags |= kErrorHelpFileOwned;
        return 0;
    }
    // Reads the integer without checking the cell's type; kIntValue in the put's parameter list
    // asks for the conversion to a 32-bit integer.
    static int32_t PutValue(ArgumentFrame* f) { return f->arg(f->count - 1)->v.i32; }
    int32_t GetTopic(ArgumentFrame*, ValueCell* r) { return Number(r, record_.topicId); }
    int32_t PutTopic(ArgumentFrame* f, ValueCell*) { record_.topicId = PutValue(f); return 0; }
    int32_t GetCode(ArgumentFrame*, ValueCell* r) { return Number(r, uint32_t(record_.code)); }
    int32_t PutCode(ArgumentFrame* f, ValueCell*) { record_.code = PutValue(f); return 0; }
    int32_t GetNvCode(ArgumentFrame*, ValueCell* r) { return Number(r, record_.nvCode); }
    int32_t PutNvCode(ArgumentFrame* f, ValueCell*) { record_.nvCode = PutValue(f); return 0; }
    int32_t GetInner(ArgumentFrame*, ValueCell* r) { return Number(r, record_.innerCode); }
    int32_t PutInner(ArgumentFrame* f, ValueCell*) { record_.innerCode = PutValue(f); return 0; }
    int32_t GetPosition(ArgumentFrame*, ValueCell* r) {
        // An argument identified by name has no position to report, so the answer is -1 while
        // argumentName is set, whatever argumentPosition holds.
        return Number(r, record_.argumentName ? uint32_t(-1) : record_.argumentPosition);
    }
    int32_t PutPosition(ArgumentFrame* f, ValueCell*) {
        record_.argumentPosition = PutValue(f);
        // The name has to go, or GetPosition would keep answering -1: after a put of 2 on a record
        // that named its argument, the next get reads 2 and ARGUMENTNAME has no text.
        FreeCounted(record_.argumentName, kErrorArgumentNameOwned);
        record_.argumentName = nullptr;
        return 0;
    }
    int32_t GetArgumentName(ArgumentFrame* f, ValueCell* r) { return GetText(f, r, record_.argumentName); }
    int32_t GetObjectName(ArgumentFrame* f, ValueCell* r) { return GetText(f, r, record_.objectName); }
    int32_t GetMacroName(ArgumentFrame* f, ValueCell* r) { return GetText(f, r, record_.macroName); }
    int32_t GetLine(ArgumentFrame*, ValueCell* r) { return Number(r, record_.line); }
    int32_t GetColumn(ArgumentFrame*, ValueCell* r) { return Number(r, record_.column); }
    int32_t GetLevel(ArgumentFrame*, ValueCell* r) { return Number(r, record_.macroLevel); }
    int32_t GetRaisedObject(ArgumentFrame* f, ValueCell* r) {
        // Falls back to the ordinary object name when no separate raising object was recorded.
        // GetRaisedMacro does the same, while the raised line, column and level are reported as
        // stored, with no fallback.
        return GetText(f, r, record_.raisedObjectName ? record_.raisedObjectName : record_.objectName);
    }
    int32_t GetRaisedMacro(ArgumentFrame* f, ValueCell* r) {
        return GetText(f, r, record_.raisedMacroName ? record_.raisedMacroName : record_.macroName);
    }
    int32_t GetRaisedLine(ArgumentFrame*, ValueCell* r) { return Number(r, record_.raisedLine); }
    int32_t GetRaisedColumn(ArgumentFrame*, ValueCell* r) { return Number(r, record_.raisedColumn); }
    int32_t GetRaisedLevel(ArgumentFrame*, ValueCell* r) { return Number(r, record_.raisedMacroLevel); }
    // Takes the pending mark off the engine's pending record, sets that record from this object's,
    // then throws the engine's single exception object by pointer. It never returns, so the frame
    // and the result cell go unused.
    int32_t Raise(ArgumentFrame*, ValueCell*) {
        ErrorRecord* pending = PendingErrorRecord();
        pending->flags &= ~kErrorPending;
        SetPendingErrorFrom(&record_);
        throw TheTvmException();
    }

private:
    ErrorRecord record_;
};

IMPLEMENT_DYNCREATE_UNLISTED(CTvmErrorObj, EngineAutomationClass)
IMPLEMENT_ENGINE_INTERFACE_MAP(CTvmErrorObj, IID_CTvmErrorObj)

constexpr MemberNameEntryOf kCategory(L"CATEGORY");
constexpr MemberNameEntryOf kMessage(L"MESSAGE");
constexpr MemberNameEntryOf kHelpFile(L"HELPFILE");
constexpr MemberNameEntryOf kTopic(L"TOPICID");
constexpr MemberNameEntryOf kCode(L"CODE");
constexpr MemberNameEntryOf kNvCode(L"NVCODE");
constexpr MemberNameEntryOf kInner(L"INNERCODE");
constexpr MemberNameEntryOf kPosition(L"ARGUMENTPOSITION");
constexpr MemberNameEntryOf kArgumentName(L"ARGUMENTNAME");
constexpr MemberNameEntryOf kObjectName(L"OBJECTNAME");
constexpr MemberNameEntryOf kMacroName(L"MACRONAME");
constexpr MemberNameEntryOf kLine(L"LINE");
constexpr MemberNameEntryOf kColumn(L"COLUMN");
constexpr MemberNameEntryOf kLevel(L"MACROLEVEL");
constexpr MemberNameEntryOf kRaisedObject(L"RAISEDOBJECTNAME");
constexpr MemberNameEntryOf kRaisedMacro(L"RAISEDMACRONAME");
constexpr MemberNameEntryOf kRaisedLine(L"RAISEDLINE");
constexpr MemberNameEntryOf kRaisedColumn(L"RAISEDCOLUMN");
constexpr MemberNameEntryOf kRaisedLevel(L"RAISEDMACROLEVEL");
constexpr MemberNameEntryOf kRaise(L"RAISE");

// Accessors refer to their argument count by address, so the two counts need to be objects rather
// than literals.
const uint32_t kNone = 0;
const uint32_t kOne = 1;
const uint8_t kStringType[] = {kTypeString};
const uint8_t kIntType[] = {kTypeInt32};
// The result type comes first, then the arguments: a put returns nothing and takes one string. A
// getter's list, such as kStringType, holds its result type alone.
const uint8_t kPutString[] = {kTypeVoid, kTypeString};
const uint8_t kPutInt[] = {kTypeVoid, kTypeInt32};
const uint8_t kVoidType[] = {kTypeVoid};
const ArgumentList kNoArguments = {0, 0, nullptr};
const ParameterSpec kStringValue = {kPrepareConvert, kTypeString, 0, nullptr, nullptr, nullptr, nullptr};
const ParameterSpec kIntValue = {kPrepareConvert, kTypeInt32, 0, nullptr, nullptr, nullptr, nullptr};
// The list is closed by a null pointer, so a further parameter goes in before it, and the counts
// in the matching ArgumentList have to grow with it.
const ParameterSpec* const kStringSpecs[] = {&kStringValue, nullptr};
const ParameterSpec* const kIntSpecs[] = {&kIntValue, nullptr};
const ArgumentList kStringPut = {1, 1, kStringSpecs};
const ArgumentList kIntPut = {1, 1, kIntSpecs};

#define H(f) MemberHandlerOf<CTvmErrorObj, &CTvmErrorObj::f>
#define TEXT_GET(f) {H(f), &kNone, &kNoArguments, kStringType}
#define INT_GET(f) {H(f), &kNone, &kNoArguments, kIntType}
// Rows are addressed by number from kErrorMembers, with the numbers in the trailing comments. A
// row added in the middle shifts all later ones, and a property would then silently call its
// neighbour's handler.
const MemberAccessor kAccessors[] = {
    TEXT_GET(GetCategory), {H(PutCategory), &kOne, &kStringPut, kPutString},            // 0, 1
    TEXT_GET(GetMessage), {H(PutMessage), &kOne, &kStringPut, kPutString},              // 2, 3
    TEXT_GET(GetHelpFile), {H(PutHelpFile), &kOne, &kStringPut, kPutString},            // 4, 5
    INT_GET(GetTopic), {H(PutTopic), &kOne, &kIntPut, kPutInt},                         // 6, 7
    INT_GET(GetCode), {H(PutCode), &kOne, &kIntPut, kPutInt},                           // 8, 9
    INT_GET(GetNvCode), {H(PutNvCode), &kOne, &kIntPut, kPutInt},                       // 10, 11
    INT_GET(GetInner), {H(PutInner), &kOne, &kIntPut, kPutInt},                         // 12, 13
    INT_GET(GetPosition), {H(PutPosition), &kOne, &kIntPut, kPutInt},                   // 14, 15
    TEXT_GET(GetArgumentName), TEXT_GET(GetObjectName), TEXT_GET(GetMacroName),         // 16-18
    INT_GET(GetLine), INT_GET(GetColumn), INT_GET(GetLevel),                            // 19-21
    TEXT_GET(GetRaisedObject), TEXT_GET(GetRaisedMacro),                                // 22, 23
    INT_GET(GetRaisedLine), INT_GET(GetRaisedColumn), INT_GET(GetRaisedLevel),          // 24-26
    {H(Raise), &kNone, &kNoArguments, kVoidType},                                       // 27
};
#undef TEXT_GET
#undef INT_GET
#undef H

// Each entry pairs a name with its get and put accessors: CODE, entry 4, uses rows 8 and 9. A null
// second accessor means the property has no put, as from ARGUMENTNAME to RAISEDMACROLEVEL. RAISE
// is marked as a method and has its single handler in the first place.
const MemberDescriptor kErrorMembers[] = {
    {kCategory.get(), nullptr, &kAccessors[0], &kAccessors[1], 0},
    {kMessage.get(), nullptr, &kAccessors[2], &kAccessors[3], 0},
    {kHelpFile.get(), nullptr, &kAccessors[4], &kAccessors[5], 0},
    {kTopic.get(), nullptr, &kAccessors[6], &kAccessors[7], 0},
    {kCode.get(), nullptr, &kAccessors[8], &kAccessors[9], 0},
    {kNvCode.get(), nullptr, &kAccessors[10], &kAccessors[11], 0},
    {kInner.get(), nullptr, &kAccessors[12], &kAccessors[13], 0},
    {kPosition.get(), nullptr, &kAccessors[14], &kAccessors[15], 0},
    {kArgumentName.get(), nullptr, &kAccessors[16], nullptr, 0},
    {kObjectName.get(), nullptr, &kAccessors[17], nullptr, 0},
    {kMacroName.get(), nullptr, &kAccessors[18], nullptr, 0},
    {kLine.get(), nullptr, &kAccessors[19], nullptr, 0},
    {kColumn.get(), nullptr, &kAccessors[20], nullptr, 0},
    {kLevel.get(), nullptr, &kAccessors[21], nullptr, 0},
    {kRaisedObject.get(), nullptr, &kAccessors[22], nullptr, 0},
    {kRaisedMacro.get(), nullptr, &kAccessors[23], nullptr, 0},
    {kRaisedLine.get(), nullptr, &kAccessors[24], nullptr, 0},
    {kRaisedColumn.get(), nullptr, &kAccessors[25], nullptr, 0},
    {kRaisedLevel.get(), nullptr, &kAccessors[26], nullptr, 0},
    {kRaise.get(), nullptr, &kAccessors[27], nullptr, kMemberIsMethod},
};
// The number beside each name is its place in kErrorMembers, so a member that is added or moved
// there needs its number changed here. The 20 must agree with the number of pairs and with the
// counts in kErrorTable.
const auto kErrorIndex = SortedMemberIndex<20>({{
    {kCategory.get(), 0}, {kMessage.get(), 1}, {kHelpFile.get(), 2}, {kTopic.get(), 3}, {kCode.get(), 4},
    {kNvCode.get(), 5}, {kInner.get(), 6}, {kPosition.get(), 7}, {kArgumentName.get(), 8},
    {kObjectName.get(), 9}, {kMacroName.get(), 10}, {kLine.get(), 11}, {kColumn.get(), 12}, {kLevel.get(), 13},
    {kRaisedObject.get(), 14}, {kRaisedMacro.get(), 15}, {kRaisedLine.get(), 16}, {kRaisedColumn.get(), 17},
    {kRaisedLevel.get(), 18}, {kRaise.get(), 19},
}});
// 19 is RAISE's place in kErrorMembers and must follow it if the table changes; the other six
// entries are -1.
const int32_t kErrorRoles[7] = {-1, -1, -1, 19, -1, -1, -1};
const EngineClassRecord kErrorClass = {IID_CTvmErrorObj, nullptr};
const NativeMemberTable kErrorTable = {&kErrorClass, 0, kErrorIndex.data(), 20, kErrorRoles, 7,
                                       kErrorMembers, 20, nullptr, 0};

}  // namespace

CRuntimeClass* TvmErrorObjClass() { return RUNTIME_CLASS(CTvmErrorObj); }

const NativeMemberTable* ErrorObjectMemberTable() { return &kErrorTable; }

// The caller gets the reference the object was made with; no further one is added here.
EngineObjectInterface* NewErrorObject() { return (new CTvmErrorObj)->engineInterface(); }

EngineObjectInterface* NewErrorObjectFromRecord(const ErrorRecord* record) {
    auto* object = new CTvmErrorObj;
    CopyErrorRecord(object->record(), record);
    // The source may be the engine's pending record, as it is for CreateErrorObjectFromPending,
    // and its pending mark would be copied along with the rest.
    object->record()->flags &= ~kErrorPending;
    return object->engineInterface();
}

void CreateErrorObjectFromPending(ValueCell* result) {
    // The object is made before the cell is written, so if that raises, the cell is unchanged. Its
    // former content is overwritten without being cleared, so the caller must pass a cell that
    // owns nothing. The cell takes over the new object's reference.
    result->v.object = NewErrorObjectFromRecord(PendingErrorRecord());
    result->tag = kTagObject | kFlagOwned;
}

const ErrorRecord* ErrorObjectRecord(EngineObjectInterface* object) {
    CObject* owner = object ? object->GetOwnerObject() : nullptr;
    // The class test makes the cast below valid: null, an object without an owner and an object of
    // another class all give null. The pointer returned leads into the object's own record, so it
    // is good while the object lives and shows later puts.
    if (!owner || !owner->IsKindOf(RUNTIME_CLASS(CTvmErrorObj))) return nullptr;
    return static_cast<CTvmErrorObj*>(owner)->record();
}
