// The engine object "MacroEngine": its member table and members, the break-key saver, the
// singleton's registration in the root object table, and the library loading of LOADLIBRARY.
#include "macro/macro_engine.h"

#include <cstring>

#include "macro/automation_bridge.h"
#include "macro/debugger.h"
#include "macro/host_hooks.h"
#include "macro/reference_list.h"
#include "macro/system_objects.h"
#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/com_values.h"
#include "runtime/convert.h"
#include "runtime/value_helpers.h"

// Implements the engine object that scripts see as MacroEngine. A member name is looked up in a
// sorted index that yields a member number, the number leads to a descriptor, and the descriptor's
// accessor ties a handler method to its argument counts, preparations and types. The handlers
// themselves are thin: they read prepared cells from the frame, act, and write into the result
// cell. The switches and the polling state are globals, while loaded objects, references and
// system object definitions belong to the root object table. One instance exists as a singleton,
// which the constructor publishes and registration in the root table keeps alive.
EngineSwitches g_engineSwitches = {nullptr, 0, 18, 1, 0, nullptr, 0};
// Zeroed at start, so the destructor can tell from a null thread that there is no polling thread
// to end.
PollState g_enginePoll = {};
// A hook that stays null until it is installed; CheckIdentifier raises kErrCannotRun in that state
// instead of guessing an answer.
int (*g_isValidIdentifier)(const wchar_t* text) = nullptr;
// An optional listener: while it is null, a put of the method check still stores the switch and
// merely tells no one.
void (*g_methodCheckSwitchChanged)(bool on) = nullptr;

namespace {

constexpr uint32_t kRowNoDebugger = 25;
constexpr uint32_t kRowUnknownLoadedObject = 121;

// A plain pointer that counts no reference. The constructor sets it and the destructor clears it,
// so whoever needs the object to stay alive must take a reference, as CreateObject does.
CTvmObject* g_singleton = nullptr;
constexpr StaticCountedText kEngineName(L"MacroEngine");

// The member names, upper case, numbered 1 to 35.
constexpr MemberNameEntryOf kN1(L"LASTERROR");
constexpr MemberNameEntryOf kN2(L"LASTVELMORANERROR");
constexpr MemberNameEntryOf kN3(L"SCANOBJECTS");
constexpr MemberNameEntryOf kN4(L"BREAKKEY");
constexpr MemberNameEntryOf kN5(L"DEBUGGERACTIVATION");
constexpr MemberNameEntryOf kN6(L"CREATEOBJECT");
constexpr MemberNameEntryOf kN7(L"CREATEERROROBJECT");
constexpr MemberNameEntryOf kN8(L"LOADLIBRARY");
constexpr MemberNameEntryOf kN9(L"UNLOADLIBRARY");
constexpr MemberNameEntryOf kN10(L"LOADOBJECT");
constexpr MemberNameEntryOf kN11(L"UNLOADOBJECT");
constexpr MemberNameEntryOf kN12(L"GETLOADEDOBJECT");
constexpr MemberNameEntryOf kN13(L"DELETEALLLOADEDOBJECT");
constexpr MemberNameEntryOf kN14(L"LOADSYSTEMLIBRARY");
constexpr MemberNameEntryOf kN15(L"UNLOADSYSTEMLIBRARY");
constexpr MemberNameEntryOf kN16(L"ADDDEFAULTOBJECTS");
constexpr MemberNameEntryOf kN17(L"DELETEDEFAULTOBJECTS");
constexpr MemberNameEntryOf kN18(L"GETDEFAULTSEARCHPATH");
constexpr MemberNameEntryOf kN19(L"DELETEALLDEFAULTPATH");
constexpr MemberNameEntryOf kN20(L"REFERENCELIST");
constexpr MemberNameEntryOf kN21(L"ADDREFERENCELIST");
constexpr MemberNameEntryOf kN22(L"MODULELIST");
constexpr MemberNameEntryOf kN23(L"ADDMODULELIST");
constexpr MemberNameEntryOf kN24(L"DEFINEDOBJECTLIST");
constexpr MemberNameEntryOf kN25(L"ADDDEFINEDOBJECTLIST");
constexpr MemberNameEntryOf kN26(L"DELETEALLSYSTEMOBJECTS");
constexpr MemberNameEntryOf kN27(L"REGISTERFIXEDSYSTEMOBJECT");
constexpr MemberNameEntryOf kN28(L"REGISTERSYSTEMOBJECT");
constexpr MemberNameEntryOf kN29(L"SORTARRAY");
constexpr MemberNameEntryOf kN30(L"CURRENTDEBUGGER");
constexpr MemberNameEntryOf kN31(L"REGISTERDEBUGGEROBJECT");
constexpr MemberNameEntryOf kN32(L"DELETEDEBUGGEROBJECT");
constexpr MemberNameEntryOf kN33(L"GETBREAKKEYSAVE");
constexpr MemberNameEntryOf kN34(L"CHECKIDENTIFIER");
constexpr MemberNameEntryOf kN35(L"_XNVCHECKMETHODUNDEF");

const uint32_t kZero = 0, kOne = 1, kTwo = 2, kThree = 3;

// Argument preparations.
const ParameterSpec kString0 = {kPrepareConvert, kTypeString, 0, nullptr, nullptr, nullptr, nullptr};
const ParameterSpec kString1 = {kPrepareConvert, kTypeString, 1, nullptr, nullptr, nullptr, nullptr};
const ParameterSpec kString2 = {kPrepareConvert, kTypeString, 2, nullptr, nullptr, nullptr, nullptr};
const ParameterSpec kOptString0 = {kPrepareConvert | kParamOptional, kTypeString, 0, nullptr, nullptr, nullptr, nullptr};
const ParameterSpec kObject0 = {kPrepareConvert, kTypeObject, 0, nullptr, nullptr, nullptr, nullptr};
const ParameterSpec kObject1 = {kPrepareConvert, kTypeObject, 1, nullptr, nullptr, nullptr, nullptr};
const ParameterSpec kBoolean0 = {kPrepareConvert, kTypeBoolean, 0, nullptr, nullptr, nullptr, nullptr};
const ParameterSpec kOptBoolean0 = {kPrepareConvert | kParamOptional, kTypeBoolean, 0, nullptr, nullptr, nullptr, nullptr};
const ParameterSpec kOptInt0 = {kPrepareConvert | kParamOptional, kTypeInt32, 0, nullptr, nullptr, nullptr, nullptr};
const ParameterSpec kAssoc0 = {kPrepareConvert, kTypeAssocArray, 0, nullptr, nullptr, nullptr, nullptr};
const int32_t kLibraryKindDefault = 1;
// Both ends belong to the range, so the kinds are 1 and 2; LoadLibrary reads 2 as a system
// library.
const ValueRange kLibraryKinds = {kRangeLowerInclusive | kRangeUpperInclusive, {{1, 2}}};
const ValueRange* const kLibraryKindRanges[] = {&kLibraryKinds, nullptr};
// The preparation for an omitted second argument supplies 1, the kind that LoadLibrary treats as
// not being a system library.
const ParameterSpec kLibraryKind1 = {kPrepareConvertRanged | kParamDefault, kTypeInt32, 1, &kLibraryKindDefault,
                                     nullptr, nullptr, kLibraryKindRanges};

// Each list of preparations ends with a null pointer, so an entry can be added without keeping a
// separate count.
const ParameterSpec* const kSpecsString[] = {&kString0, nullptr};
const ParameterSpec* const kSpecsOptString[] = {&kOptString0, nullptr};
const ParameterSpec* const kSpecsObject[] = {&kObject0, nullptr};
const ParameterSpec* const kSpecsBoolean[] = {&kBoolean0, nullptr};
const ParameterSpec* const kSpecsOptBoolean[] = {&kOptBoolean0, nullptr};
const ParameterSpec* const kSpecsOptInt[] = {&kOptInt0, nullptr};
const ParameterSpec* const kSpecsAssoc[] = {&kAssoc0, nullptr};
const ParameterSpec* const kSpecsLibrary[] = {&kString0, &kLibraryKind1, nullptr};
const ParameterSpec* const kSpecsFixed[] = {&kString0, &kObject1, nullptr};
const ParameterSpec* const kSpecsThreeStrings[] = {&kString0, &kString1, &kString2, nullptr};
// Prepares argument 1 alone. Argument 0 must reach SortArray as the reference the script passed,
// since converting it would lose the variable to be sorted.
const ParameterSpec* const kSpecsSort[] = {&kString1, nullptr};

// The two numbers are the fewest and the most arguments accepted, followed by the preparations.
// For example, {1, 2, kSpecsLibrary} takes a library name with or without a kind.
const ArgumentList kNoArgs = {0, 0, nullptr};
const ArgumentList kAnyOne = {1, 1, nullptr};            // the value of a put, unprepared
// Lets a put arrive with no value at all; the list puts then see a frame count of 0 and just empty
// the list.
const ArgumentList kOptAny = {0, 1, nullptr};
const ArgumentList kArgsString = {1, 1, kSpecsString};
const ArgumentList kArgsOptString = {0, 1, kSpecsOptString};
const ArgumentList kArgsObject = {1, 1, kSpecsObject};
const ArgumentList kArgsBoolean = {1, 1, kSpecsBoolean};
const ArgumentList kArgsOptBoolean = {0, 1, kSpecsOptBoolean};
const ArgumentList kArgsOptInt = {0, 1, kSpecsOptInt};
const ArgumentList kArgsAssoc = {1, 1, kSpecsAssoc};
const ArgumentList kArgsLibrary = {1, 2, kSpecsLibrary};
const ArgumentList kArgsFixed = {2, 2, kSpecsFixed};
const ArgumentList kArgsThreeStrings = {3, 3, kSpecsThreeStrings};
const ArgumentList kArgsSort = {2, 2, kSpecsSort};

// In these type lists the result comes first and the parameters follow: kTsVoidStringInt describes
// LoadLibrary, which returns nothing and takes a text and an integer. A put counts its new value
// as a parameter.
const uint8_t kTsObject[] = {kTypeObject};
const uint8_t kTsBoolean[] = {kTypeBoolean};
const uint8_t kTsInt[] = {kTypeInt32};
const uint8_t kTsVoid[] = {kTypeVoid};
const uint8_t kTsVoidBoolean[] = {kTypeVoid, kTypeBoolean};
const uint8_t kTsVoidInt[] = {kTypeVoid, kTypeInt32};
const uint8_t kTsVoidAny[] = {kTypeVoid, kTypeVariant};
const uint8_t kTsObjectString[] = {kTypeObject, kTypeString};
const uint8_t kTsVoidStringInt[] = {kTypeVoid, kTypeString, kTypeInt32};
const uint8_t kTsVoidString[] = {kTypeVoid, kTypeString};
const uint8_t kTsVoidObject[] = {kTypeVoid, kTypeObject};
const uint8_t kTsAnyString[] = {kTypeVariant, kTypeString};
const uint8_t kTsAssoc[] = {kTypeAssocArray};
const uint8_t kTsVoidAssoc[] = {kTypeVoid, kTypeAssocArray};
const uint8_t kTsVoidStringObject[] = {kTypeVoid, kTypeString, kTypeObject};
const uint8_t kTsVoid3Strings[] = {kTypeVoid, kTypeString, kTypeString, kTypeString};
const uint8_t kTsVoidAssocString[] = {kTypeVoid, kTypeAssocArray, kTypeString};
const uint8_t kTsUnknownBoolean[] = {kTypeIUnknown, kTypeBoolean};
const uint8_t kTsBooleanString[] = {kTypeBoolean, kTypeString};

// Makes a handler of the table's common function type out of a member function, so the rows below
// need just the method's name; it is undefined again after the last accessor.
#define H(f) MemberHandlerOf<CTvmObject, &CTvmObject::f>
// An accessor is the handler, the number of required arguments, the accepted counts and the types.
// The required number must agree with the first number of its argument list: kLoadLibrary has kOne
// beside {1, 2}, kRegisterSystem has kThree beside {3, 3}.
const MemberAccessor kGetLastError = {H(GetLastError), &kZero, &kNoArgs, kTsObject};
const MemberAccessor kGetLastVelmoran = {H(GetLastVelmoranError), &kZero, &kNoArgs, kTsObject};
const MemberAccessor kGetScan = {H(GetScanObjects), &kZero, &kNoArgs, kTsObject};
const MemberAccessor kPutScan = {H(PutScanObjects), &kOne, &kAnyOne, kTsVoidAny};
const MemberAccessor kGetBreak = {H(GetBreakKey), &kZero, &kNoArgs, kTsBoolean};
const MemberAccessor kPutBreak = {H(PutBreakKey), &kOne, &kArgsBoolean, kTsVoidBoolean};
const MemberAccessor kGetDebugAct = {H(GetDebuggerActivation), &kZero, &kNoArgs, kTsInt};
const MemberAccessor kPutDebugAct = {H(PutDebuggerActivation), &kZero, &kArgsOptInt, kTsVoidInt};
const MemberAccessor kCreateObject = {H(CreateObjectMember), &kOne, &kArgsString, kTsObjectString};
const MemberAccessor kCreateError = {H(CreateErrorObject), &kZero, &kNoArgs, kTsObject};
const MemberAccessor kLoadLibrary = {H(LoadLibrary), &kOne, &kArgsLibrary, kTsVoidStringInt};
const MemberAccessor kUnloadLibrary = {H(UnloadLibrary), &kOne, &kArgsString, kTsVoidString};
const MemberAccessor kLoadObject = {H(LoadObject), &kOne, &kArgsObject, kTsVoidObject};
const MemberAccessor kUnloadObject = {H(UnloadObject), &kOne, &kArgsObject, kTsVoidObject};
// The result type is a variant because the answer depends on the argument: a listing of all items
// without a name, a single item with one.
const MemberAccessor kGetLoaded = {H(GetLoadedObject), &kZero, &kArgsOptString, kTsAnyString};
const MemberAccessor kDeleteLoaded = {H(DeleteAllLoadedObjects), &kZero, &kNoArgs, kTsVoid};
const MemberAccessor kSearchPath = {H(GetDefaultSearchPath), &kZero, &kNoArgs, kTsAssoc};
const MemberAccessor kGetRefs = {H(GetReferenceList), &kZero, &kNoArgs, kTsAssoc};
const MemberAccessor kPutRefs = {H(PutReferenceList), &kZero, &kOptAny, kTsVoidAssoc};
// The value comes in unprepared although the types say associative array; ListArgument resolves
// references and checks the type in the handler.
const MemberAccessor kAddRefs = {H(AddReferenceList), &kOne, &kAnyOne, kTsVoidAssoc};
const MemberAccessor kGetDefined = {H(GetDefinedObjectList), &kZero, &kNoArgs, kTsAssoc};
const MemberAccessor kPutDefined = {H(PutDefinedObjectList), &kZero, &kOptAny, kTsVoidAssoc};
const MemberAccessor kAddDefined = {H(AddDefinedObjectList), &kOne, &kAnyOne, kTsVoidAssoc};
const MemberAccessor kDeleteSystem = {H(DeleteAllSystemObjects), &kZero, &kNoArgs, kTsVoid};
const MemberAccessor kRegisterFixed = {H(RegisterFixedSystemObject), &kTwo, &kArgsFixed, kTsVoidStringObject};
const MemberAccessor kRegisterSystem = {H(RegisterSystemObject), &kThree, &kArgsThreeStrings, kTsVoid3Strings};
const MemberAccessor kSort = {H(SortArray), &kTwo, &kArgsSort, kTsVoidAssocString};
const MemberAccessor kCurrentDebugger = {H(CurrentDebugger), &kZero, &kNoArgs, kTsObject};
const MemberAccessor kRegisterDebugger = {H(RegisterDebuggerObject), &kOne, &kArgsObject, kTsVoidObject};
const MemberAccessor kDeleteDebugger = {H(DeleteDebuggerObject), &kZero, &kNoArgs, kTsVoid};
const MemberAccessor kBreakKeySave = {H(GetBreakKeySave), &kZero, &kArgsOptBoolean, kTsUnknownBoolean};
const MemberAccessor kCheckIdentifier = {H(CheckIdentifier), &kOne, &kArgsString, kTsBooleanString};
const MemberAccessor kPutMethodCheck = {H(PutCheckMethodUndefined), &kOne, &kArgsBoolean, kTsVoidBoolean};
#undef H

constexpr uint32_t kM = kMemberIsMethod;
// The rows follow the member numbers, so member n is the row at n - 1, and inserting a row in the
// middle shifts all later numbers. Properties use the get and put columns, methods put their
// accessor in the get column and set kM. LOADLIBRARY and LOADSYSTEMLIBRARY share an accessor, so
// the kind argument, not the name called, decides whether the library is a system one. The last
// member has a put and no get.
const MemberDescriptor kEngineMembers[] = {
    {kN1.get(), nullptr, &kGetLastError, nullptr, 0},
    {kN2.get(), nullptr, &kGetLastVelmoran, nullptr, 0},
    {kN3.get(), nullptr, &kGetScan, &kPutScan, 0},
    {kN4.get(), nullptr, &kGetBreak, &kPutBreak, 0},
    {kN5.get(), nullptr, &kGetDebugAct, &kPutDebugAct, 0},
    {kN6.get(), nullptr, &kCreateObject, nullptr, kM},
    {kN7.get(), nullptr, &kCreateError, nullptr, kM},
    {kN8.get(), nullptr, &kLoadLibrary, nullptr, kM},
    {kN9.get(), nullptr, &kUnloadLibrary, nullptr, kM},
    {kN10.get(), nullptr, &kLoadObject, nullptr, kM},
    {kN11.get(), nullptr, &kUnloadObject, nullptr, kM},
    {kN12.get(), nullptr, &kGetLoaded, nullptr, kM},
    {kN13.get(), nullptr, &kDeleteLoaded, nullptr, kM},
    {kN14.get(), nullptr, &kLoadLibrary, nullptr, kM},
    {kN15.get(), nullptr, &kUnloadLibrary, nullptr, kM},
    {kN16.get(), nullptr, &kLoadObject, nullptr, kM},
    {kN17.get(), nullptr, &kUnloadObject, nullptr, kM},
    {kN18.get(), nullptr, &kSearchPath, nullptr, kM},
    {kN19.get(), nullptr, &kDeleteLoaded, nullptr, kM},
    {kN20.get(), nullptr, &kGetRefs, &kPutRefs, 0},
    {kN21.get(), nullptr, &kAddRefs, nullptr, kM},
    {kN22.get(), nullptr, &kGetRefs, &kPutRefs, 0},
    {kN23.get(), nullptr, &kAddRefs, nullptr, kM},
    {kN24.get(), nullptr, &kGetDefined, &kPutDefined, 0},
    {kN25.get(), nullptr, &kAddDefined, nullptr, kM},
    {kN26.get(), nullptr, &kDeleteSystem, nullptr, kM},
    {kN27.get(), nullptr, &kRegisterFixed, nullptr, kM},
    {kN28.get(), nullptr, &kRegisterSystem, nullptr, kM},
    {kN29.get(), nullptr, &kSort, nullptr, kM},
    {kN30.get(), nullptr, &kCurrentDebugger, nullptr, 0},
    {kN31.get(), nullptr, &kRegisterDebugger, nullptr, kM},
    {kN32.get(), nullptr, &kDeleteDebugger, nullptr, kM},
    {kN33.get(), nullptr, &kBreakKeySave, nullptr, kM},
    {kN34.get(), nullptr, &kCheckIdentifier, nullptr, kM},
    {kN35.get(), nullptr, nullptr, &kPutMethodCheck, 0},
};
// Each name carries its member number with it, so sorting for the lookup does not disturb the
// numbering. A new member needs a name, a descriptor row and a pair here, and the count of 35 must
// be raised here and twice in kMacroEngineMembers.
const auto kEngineIndex = SortedMemberIndex<35>({{
    {kN1.get(), 1}, {kN2.get(), 2}, {kN3.get(), 3}, {kN4.get(), 4}, {kN5.get(), 5}, {kN6.get(), 6}, {kN7.get(), 7},
    {kN8.get(), 8}, {kN9.get(), 9}, {kN10.get(), 10}, {kN11.get(), 11}, {kN12.get(), 12}, {kN13.get(), 13},
    {kN14.get(), 14}, {kN15.get(), 15}, {kN16.get(), 16}, {kN17.get(), 17}, {kN18.get(), 18}, {kN19.get(), 19},
    {kN20.get(), 20}, {kN21.get(), 21}, {kN22.get(), 22}, {kN23.get(), 23}, {kN24.get(), 24}, {kN25.get(), 25},
    {kN26.get(), 26}, {kN27.get(), 27}, {kN28.get(), 28}, {kN29.get(), 29}, {kN30.get(), 30}, {kN31.get(), 31},
    {kN32.get(), 32}, {kN33.get(), 33}, {kN34.get(), 34}, {kN35.get(), 35},
}});
// A role of -1 means that no member fills it, the same value that ScanHandler and CallScanObjects
// test for. The engine object therefore offers no member for any of the seven roles.
const int32_t kEngineRoles[7] = {-1, -1, -1, -1, -1, -1, -1};
const EngineClassRecord kEngineClass = {IID_CTvmObject, kEngineName.get()};
const NativeMemberTable kMacroEngineMembers = {&kEngineClass, 1, kEngineIndex.data(), 35, kEngineRoles, 7,
                                               kEngineMembers, 35, nullptr, 0};

// An argument prepared as an object.
EngineObjectInterface* ObjectArgument(const ValueCell* cell) {
    // Refuses a cell that is not an object as well as an object cell whose pointer is null, so
    // callers can use the answer without a test. The pointer is borrowed from the cell and must
    // not be released.
    if (!(cell->tag & (kKindObject | kKindNamed)) || !cell->v.object) RaiseError(kErrBadType);
    return cell->v.object;
}

// Overwrites the cell without releasing what it held, so it is meant for a fresh result cell.
void SetBoolean(ValueCell* cell, bool on) {
    cell->tag = kTagBoolean;
    cell->v.boolean = on ? 1 : 0;
}

// The value of a put: the last cell of the frame.
ValueCell* PutValue(ArgumentFrame* frame) { return frame->arg(frame->count - 1u); }

// Treats an argument passed as nil like one left out, so a script can write nil to get the default
// behaviour.
bool IsPresent(ArgumentFrame* frame, uint32_t i) { return i < frame->count && frame->arg(i)->type() != kTypeNil; }

// A list put or add: an associative array, or (for puts) nil.
const ValueCell* ListArgument(ValueCell* cell, bool nilAllowed) {
    // The reference is followed in place, so the pointer returned below is the caller's own cell
    // and lives as long as the frame.
    ResolveValueIfNeeded(cell, kResolveIndirect);
    if (cell->type() == kTypeAssocArray) return cell;
    // Null stands for an empty list and is possible just when nilAllowed is set; the add members
    // pass false and raise an error for nil.
    if (nilAllowed && (cell->type() == kTypeNil || cell->type() == kTypeVoid)) return nullptr;
    RaiseError(kErrBadType);
}

// The break-key saver: a minimal COM object that puts the switch back when it goes.
struct BreakKeySaver : IUnknown {
    // The switch as it was when the saver was made, before GetBreakKeySave applies a new state.
    uint8_t saved;
    // The first reference belongs to whoever creates the saver; GetBreakKeySave hands it to the
    // result cell.
    ULONG refs = 1;
    explicit BreakKeySaver(uint8_t state) : saved(state) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = this;
            ++refs;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        if (--refs) return refs;
        // The last release restores the switch, and touches the polling just when the state
        // differs. With a saved 1 and a switch since set to 0, this turns polling on again; if the
        // switch is still 1, nothing happens.
        if (saved != g_engineSwitches.breakKey) SetEnginePollSwitch(saved != 0);
        delete this;
        return 0;
    }
};

}  // namespace

// Hands out the singleton with one more reference instead of making a new object at each call, so
// all creators share the same state.
CObject* CTvmObject::CreateObject() {
    // The constructor run by CreateEngineObject sets g_singleton, which is why the next line can
    // use it at once.
    if (!g_singleton) CreateEngineObject();
    InterlockedIncrement(&g_singleton->m_dwRef);
    return g_singleton;
}
IMPLEMENT_ENGINE_INTERFACE_MAP(CTvmObject, IID_CTvmObject)

const NativeMemberTable* MacroEngineMemberTable() { return &kMacroEngineMembers; }

// lastError_ begins as the shared Nothing object rather than null, so GetLastVelmoranError has an
// object to call before any error is stored.
CTvmObject::CTvmObject() : EngineAutomationClass(&kMacroEngineMembers), lastError_(NothingObject()) {
    g_singleton = this;
}

CTvmObject::~CTvmObject() {
    // Clears the pointer just if it still names this object, so the end of one instance cannot
    // erase another that has since taken its place.
    if (g_singleton == this) g_singleton = nullptr;
    // The Nothing object was taken in the constructor without adding a reference, so releasing it
    // here would drop one that this object does not own.
    if (lastError_ && lastError_ != NothingObject()) lastError_->Release();
    if (g_enginePoll.thread) EndPollThread(&g_enginePoll);
}

// Returns a borrowed pointer, which is null before the engine object is created and after it is
// destroyed.
CTvmObject* EngineObjectSingleton() { return g_singleton; }

void CreateEngineObject() {
    CTvmObject* engine = new CTvmObject;
    RootObjectTable()->systemObjects()->RegisterFixed(kEngineName.get(), engine->engineInterface());
    // Gives up the reference that came from the creation. From here the table's registration keeps
    // the engine object alive, so this must come after RegisterFixed.
    engine->engineInterface()->Release();
}

void RegisterEngineObject() {
    // Puts an existing engine object back under its name without making a second one. There is no
    // creation reference to give up here, so nothing is released.
    if (g_singleton) RootObjectTable()->systemObjects()->RegisterFixed(kEngineName.get(), g_singleton->engineInterface());
    else CreateEngineObject();
}

// The one place in this code that changes the break-key switch after start-up. Going through it
// keeps the stored byte and the polling in step; writing the byte directly would leave the polling
// in its former state.
void SetEnginePollSwitch(bool on) {
    // Stored strictly as 0 or 1, which lets BreakKeySaver compare the bytes directly.
    g_engineSwitches.breakKey = on ? 1 : 0;
    SetBreakKeySwitch(&g_enginePoll, g_engineSwitches.activityCounter, on);
}

int32_t CTvmObject::GetLastError(ArgumentFrame*, ValueCell* result) {
    CreateErrorObjectFromPending(result);
    return 0;
}

int32_t CTvmObject::GetLastVelmoranError(ArgumentFrame*, ValueCell* result) {
    lastError_->GetValue(result);
    return 0;
}

int32_t CTvmObject::GetScanObjects(ArgumentFrame*, ValueCell* result) {
    result->tag = kTagObject;  // holds no reference
    // An unset switch is null inside the engine and becomes the Nothing object towards scripts,
    // the reverse of what PutScanObjects does.
    result->v.object = g_engineSwitches.scanObjects ? g_engineSwitches.scanObjects : NothingObject();
    return 0;
}

int32_t CTvmObject::PutScanObjects(ArgumentFrame* frame, ValueCell*) {
    EngineObjectInterface* object = nullptr;
    // The conversion yields a reference that this method owns: it either moves into the switch or,
    // for the Nothing object, is released below.
    ValueToDispatch(PutValue(frame), &object);
    if (object == NothingObject()) {
        object->Release();
        object = nullptr;
    }
    // The new object is in place before the old one is released, so code that runs during that
    // release finds a valid switch. Putting the same object again also works, because its new
    // reference was taken before the old one goes.
    EngineObjectInterface* old = g_engineSwitches.scanObjects;
    g_engineSwitches.scanObjects = object;
    if (old) old->Release();
    return 0;
}

int32_t CTvmObject::GetBreakKey(ArgumentFrame*, ValueCell* result) {
    SetBoolean(result, g_engineSwitches.breakKey != 0);
    return 0;
}

int32_t CTvmObject::PutBreakKey(ArgumentFrame* frame, ValueCell*) {
    const bool on = IsTrue(PutValue(frame)) != 0;
    // Calls the poll switch just for a real change, so putting the current value again does not
    // disturb the polling.
    if (on != (g_engineSwitches.breakKey != 0)) SetEnginePollSwitch(on);
    return 0;
}

int32_t CTvmObject::GetDebuggerActivation(ArgumentFrame*, ValueCell* result) {
    result->tag = kTagInt32;
    result->v.i32 = g_engineSwitches.debuggerActivation;
    return 0;
}

int32_t CTvmObject::PutDebuggerActivation(ArgumentFrame* frame, ValueCell*) {
    // A put without a value leaves the byte as it is and goes on to the activation below. The
    // value is cut to its low eight bits: 256 is stored as 0 and -1 as 255.
    if (frame->count) g_engineSwitches.debuggerActivation = static_cast<uint8_t>(ValueToInt32(PutValue(frame)));
    // Putting the byte activates a registered debugger; it stays active from then on.
    if (g_engineSwitches.debugger && !g_engineSwitches.debuggerActive) g_engineSwitches.debuggerActive = 1;
    return 0;
}

int32_t CTvmObject::CreateObjectMember(ArgumentFrame* frame, ValueCell* result) {
    // The text can be read straight from the cell because kArgsString has already converted the
    // argument to a string.
    CreateObjectByProgId(frame->arg(0)->v.text, result);
    return 0;
}

int32_t CTvmObject::CreateErrorObject(ArgumentFrame*, ValueCell* result) {
    EngineObjectInterface* error = NewErrorObject();
    // The result is filled before the local reference is dropped, since the error object might not
    // outlive the release.
    error->GetValue(result);
    error->Release();
    return 0;
}

// Makes the module object for a library and returns it with a reference for the caller. While the
// hook is null, LoadLibrary raises kErrCannotRun.
EngineObjectInterface* (*g_newLibraryModule)(const CountedText* name, bool systemLibrary) = nullptr;

int32_t CTvmObject::LoadLibrary(ArgumentFrame* frame, ValueCell*) {
    const CountedText* name = frame->arg(0)->v.text;
    // The count is tested first because a frame may hold just the name; then the library is not a
    // system one.
    const bool system = frame->count > 1 && ValueToInt32(frame->arg(1)) == 2;
    if (!g_newLibraryModule) RaiseError(kErrCannotRun);
    EngineObjectInterface* module = g_newLibraryModule(name, system);
    // Both steps can raise. The module's reference is dropped exactly once on either way out, and
    // after success the table's own hold keeps the module.
    try {
        // Loading comes before the entry in the table, so a library that fails to load does not
        // get listed.
        HostLoadLibrary(name->units, module);
        RootObjectTable()->AddItem(name, module);
    } catch (...) {
        module->Release();
        throw;
    }
    module->Release();
    return 0;
}

int32_t CTvmObject::UnloadLibrary(ArgumentFrame* frame, ValueCell*) {
    RootObjectTable()->RemoveItemByName(frame->arg(0)->v.text);
    return 0;
}

int32_t CTvmObject::LoadObject(ArgumentFrame* frame, ValueCell*) {
    // The item is added without a name, so UnloadObject takes it out by the object itself, while
    // UnloadLibrary goes by the name given to LoadLibrary.
    RootObjectTable()->AddItem(nullptr, ObjectArgument(frame->arg(0)));
    return 0;
}

int32_t CTvmObject::UnloadObject(ArgumentFrame* frame, ValueCell*) {
    RootObjectTable()->RemoveItem(ObjectArgument(frame->arg(0)));
    return 0;
}

int32_t CTvmObject::GetLoadedObject(ArgumentFrame* frame, ValueCell* result) {
    // Without a name, or with nil for it, the answer is the list of all loaded items instead of
    // one of them.
    if (!IsPresent(frame, 0)) {
        RootObjectTable()->ListItems(result);
        return 0;
    }
    // The item comes back with a reference of its own, which is released once the result has been
    // filled; null means that no item has this name.
    EngineObjectInterface* item = RootObjectTable()->FindItem(frame->arg(0)->v.text);
    if (!item) RaiseError(kRowUnknownLoadedObject);
    item->GetValue(result);
    item->Release();
    return 0;
}

int32_t CTvmObject::DeleteAllLoadedObjects(ArgumentFrame*, ValueCell*) {
    // Serves both DELETEALLLOADEDOBJECT and DELETEALLDEFAULTPATH, so either name empties the same
    // item list.
    RootObjectTable()->ReleaseAllItems();
    return 0;
}

int32_t CTvmObject::GetDefaultSearchPath(ArgumentFrame*, ValueCell* result) {
    // Gives the same listing as GetLoadedObject without an argument, as search path and loaded
    // items are one list in the root table.
    RootObjectTable()->ListItems(result);
    return 0;
}

int32_t CTvmObject::GetReferenceList(ArgumentFrame*, ValueCell* result) {
    RootObjectTable()->ListReferences(result);
    return 0;
}

int32_t CTvmObject::PutReferenceList(ArgumentFrame* frame, ValueCell*) {
    // The value is checked before anything is removed, so a put of the wrong type raises with the
    // old references still in place. No value or nil gives null, and the put then just empties the
    // list.
    const ValueCell* list = frame->count ? ListArgument(PutValue(frame), true) : nullptr;
    RootObjectTable()->RemoveAllReferences();
    if (list) RootObjectTable()->AddReferences(list);
    return 0;
}

int32_t CTvmObject::AddReferenceList(ArgumentFrame* frame, ValueCell*) {
    RootObjectTable()->AddReferences(ListArgument(frame->arg(0), false));
    return 0;
}

int32_t CTvmObject::GetDefinedObjectList(ArgumentFrame*, ValueCell* result) {
    RootObjectTable()->systemObjects()->ListDefinitions(result);
    return 0;
}

int32_t CTvmObject::PutDefinedObjectList(ArgumentFrame* frame, ValueCell*) {
    // As for the reference list, a wrong type raises here, before the definitions are cleared.
    const ValueCell* list = frame->count ? ListArgument(PutValue(frame), true) : nullptr;
    // The list may be the table's own listing: keep it whole while the table is cleared.
    ScopedValue copy;
    if (list) CopyValue(copy.get(), list);
    RootObjectTable()->systemObjects()->Clear();
    if (list) RootObjectTable()->systemObjects()->AddDefinitions(copy.get());
    return 0;
}

int32_t CTvmObject::AddDefinedObjectList(ArgumentFrame* frame, ValueCell*) {
    RootObjectTable()->systemObjects()->AddDefinitions(ListArgument(frame->arg(0), false));
    return 0;
}

int32_t CTvmObject::DeleteAllSystemObjects(ArgumentFrame*, ValueCell*) {
    RootObjectTable()->systemObjects()->Clear();
    return 0;
}

int32_t CTvmObject::RegisterFixedSystemObject(ArgumentFrame* frame, ValueCell*) {
    // A fixed system object is registered as an existing object, whereas RegisterSystemObject
    // records three texts and no object. ObjectArgument is evaluated before the call, so a bad
    // argument registers nothing.
    RootObjectTable()->systemObjects()->RegisterFixed(frame->arg(0)->v.text, ObjectArgument(frame->arg(1)));
    return 0;
}

int32_t CTvmObject::RegisterSystemObject(ArgumentFrame* frame, ValueCell*) {
    RootObjectTable()->systemObjects()->RegisterDefinition(frame->arg(0)->v.text, frame->arg(1)->v.text,
                                                           frame->arg(2)->v.text);
    return 0;
}

int32_t CTvmObject::SortArray(ArgumentFrame* frame, ValueCell*) {
    ValueCell* reference = frame->arg(0);
    // The sort changes the script's own variable, so a plain value is refused: sorting it would
    // have no visible effect.
    if (reference->type() != kTypeReference) RaiseError(kErrNotReference);
    // Without an index path this is the variable's cell itself. With a path it is the container,
    // and the target is replaced below by the element inside it.
    ValueCell* target = reference->v.reference.target;
    struct Element {
        ValueCell* reference;
        ScopedValue copy;
    } element{reference, {}};
    // The lambda captures nothing, so that it converts to a plain function pointer; what it needs
    // travels through the context pointer to element. That local outlives the sort, which finishes
    // inside this method.
    const SortedValueLocator locator = {[](void* context) {
        // The element is followed again: the comparison may have replaced what holds it.
        auto* e = static_cast<Element*>(context);
        // The copy still holds the result of the previous call, which must be released before the
        // cell is written again.
        ClearValue(e->copy.get());
        CopyAndResolveValue(e->copy.get(), e->reference, kResolveIndirect);
        return e->copy.get();
    }, &element};
    if (reference->v.reference.path) {
        // The referenced element: sorted in place through its own reference.
        target = locator.locate(&element);
    }
    // The argument context is global, so the caller's is saved and put back both after the sort
    // and when a comparison raises. Otherwise later code would run with the position set here.
    const ArgumentContext saved = g_argumentContext;
    g_argumentContext.position = 1;
    try {
        // The locator goes along just for an element inside a container, where the cell may move
        // while comparisons run. A plain variable is passed with null and sorted through its own
        // cell.
        SortArrayValue(target, frame->arg(1), false, reference->v.reference.path ? &locator : nullptr);
    } catch (...) {
        g_argumentContext = saved;
        throw;
    }
    g_argumentContext = saved;
    return 0;
}

int32_t CTvmObject::CurrentDebugger(ArgumentFrame*, ValueCell* result) {
    // Being registered is not enough: until the debugger is active, for instance through
    // PutDebuggerActivation, asking for it raises the same error as having none.
    if (!g_engineSwitches.debuggerActive || !g_engineSwitches.debugger) RaiseError(kRowNoDebugger);
    result->tag = kTagObject;  // holds no reference: the engine keeps the debugger's
    result->v.object = g_engineSwitches.debugger;
    return 0;
}

// The leading :: in the call below picks the free function of the same name; without it, lookup
// would stop at this member, which takes other arguments.
int32_t CTvmObject::RegisterDebuggerObject(ArgumentFrame* frame, ValueCell*) {
    ::RegisterDebuggerObject(frame->arg(0));
    return 0;
}

int32_t CTvmObject::DeleteDebuggerObject(ArgumentFrame*, ValueCell*) { return 0; }

int32_t CTvmObject::GetBreakKeySave(ArgumentFrame* frame, ValueCell* result) {
    // The saver records the state before the optional argument changes it; made after the change,
    // it would restore the new state. The allocation does not throw, and a failed one gives nil as
    // the result.
    BreakKeySaver* saver = new (std::nothrow) BreakKeySaver(g_engineSwitches.breakKey);
    if (saver) {
        // The owned flag passes the saver's first reference to the result cell, so the switch goes
        // back when the script lets go of its last copy.
        result->tag = kFlagOwned | kTagIUnknown;
        result->v.unknown = saver;
    } else {
        result->tag = kTagNil;
    }
    if (IsPresent(frame, 0)) {
        const bool on = IsTrue(frame->arg(0)) != 0;
        if (on != (g_engineSwitches.breakKey != 0)) SetEnginePollSwitch(on);
    }
    return 0;
}

int32_t CTvmObject::CheckIdentifier(ArgumentFrame* frame, ValueCell* result) {
    if (!g_isValidIdentifier) RaiseError(kErrCannotRun);
    SetBoolean(result, g_isValidIdentifier(frame->arg(0)->v.text->units) != 0);
    return 0;
}

int32_t CTvmObject::PutCheckMethodUndefined(ArgumentFrame* frame, ValueCell*) {
    g_engineSwitches.methodCheck = static_cast<uint8_t>(IsTrue(PutValue(frame)) ? 1 : 0);
    // Called after the switch is stored, so the listener can read the new state, and on each put
    // even if the value is unchanged.
    if (g_methodCheckSwitchChanged) g_methodCheckSwitchChanged(g_engineSwitches.methodCheck != 0);
    return 0;
}

// Looks for name in the folder of the given module. The answer is the joined path when something
// exists there and otherwise a duplicate of name, so the caller need not handle a failure.
CountedText* ResolveModuleRelativePath(HMODULE module, const CountedText* name) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameW(module, folder, MAX_PATH);
    // Zero means that the call failed, and a full MAX_PATH that the path was cut off; a cut path
    // could name the wrong folder, so both go to the fallback.
    if (n > 0 && n < MAX_PATH) {
        DWORD end = 0;
        for (DWORD i = 0; i < n; ++i)
            if (folder[i] == L'\\' || folder[i] == L'/' || folder[i] == L':') end = i + 1;
        if (end > 512) end = 512;
        wchar_t path[1024];
        // A name that does not fit behind the folder is answered as it is.
        if (static_cast<size_t>(end) + name->length() + 1 <= sizeof(path) / sizeof(path[0])) {
            std::wmemcpy(path, folder, end);
            // The extra unit copies the terminating zero, which the size test above has counted: a
            // folder of 7 and a name of 5 need 13 units.
            std::wmemcpy(path + end, name->units, name->length() + 1);
            wchar_t found[MAX_PATH];
            // Serves as a test of existence: a path that is already complete is looked up as it
            // stands, and any result but zero means it was found. The joined path is returned
            // rather than the text in found, so a result too long for that buffer does no harm.
            if (SearchPathW(nullptr, path, nullptr, MAX_PATH, found, nullptr)) return CountedTextFromWide(path);
        }
    }
    // Reached when the module path is unusable, the joined path does not fit, or nothing exists
    // there. An absolute name also ends here, as joining it to the folder gives no valid path.
    return DuplicateCountedText(name);
}
