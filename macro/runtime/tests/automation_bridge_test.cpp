// Automation both ways, in process: VARIANTs into values and back, Invoke on engine objects
// with the frames and errors it makes, by-reference write-back, outbound calls on a real
// Scripting.Dictionary, the collection, safe-array and error objects and their enumerators.
#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../../runtime/tests/runtime_test_support.h"
#include "macro/automation_bridge.h"
#include "macro/automation_class.h"
#include "../src/made_up_type_info.h"
#include "runtime/array.h"
#include "runtime/assoc.h"
#include "runtime/convert.h"
#include "runtime/structure.h"
#include "runtime/value_stream.h"

namespace {

// Identifies the probe's class in two places that must agree: its interface map and its class
// record kProbeClass.
const IID IID_Probe = {0x6C1B2E40, 0x1F2A, 0x4B3C, {0x8D, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x01}};

// Declared ahead of its definition because the two need each other: the constructor of CProbe
// takes the table's address, and the table's accessors name member functions of CProbe, which must
// be a complete class by then.
extern const NativeMemberTable kProbeTable;

// An engine object whose members show what Invoke made of its arguments.
class CProbe : public EngineAutomationClass {
    // CProbe is seen from outside as a plain engine object. The tests reach it through
    // engineInterface() and Invoke, and read the two vectors directly to learn what arrived.
    DECLARE_DYNCREATE(CProbe)
    DECLARE_ENGINE_INTERFACE_MAP()
public:
    CProbe() : EngineAutomationClass(&kProbeTable) {}
    // Both vectors describe the latest KEEP or TYPED call, with one entry per position. The other
    // members leave them alone, so an empty vector also proves that Keep did not run.
    std::vector<uint32_t> types;  // the frame's types as the member saw them
    std::vector<int32_t> numbers;

    // KEEP(args...): records the frame, answers its first argument.
    int32_t Keep(ArgumentFrame* f, ValueCell* r) {
        // Without the clearing, a second call in the same test would append to the first one's
        // record and the comparisons of whole vectors would fail.
        types.clear();
        numbers.clear();
        for (uint32_t i = 0; i < f->count; ++i) {
            ValueCell* c = f->arg(i);
            // An argument passed by reference is recorded as what it refers to, so a
            // VT_BYREF|VT_I4 is listed as a 32-bit integer and not as a reference.
            if (c->type() == kTypeReference) c = c->v.reference.target;
            types.push_back(c->type());
            // Integers up to 32 bits are recorded by value and anything else as 0. A real such as
            // 3000000000 is thus not put through ValueToInt32, whose result could not hold it.
            numbers.push_back(c->type() == kTypeReal8 ? 0 : c->type() >= kTypeInt8 && c->type() <= kTypeInt32 ? ValueToInt32(c) : 0);
        }
        // An empty frame leaves the result untouched. A reference is followed first, so the answer
        // is a value that does not depend on the caller's variable.
        if (f->count) CopyValue(r, f->arg(0)->type() == kTypeReference ? f->arg(0)->v.reference.target : f->arg(0));
        return 0;
    }
    // ASSIGN(target, value): assigns the value to the by-reference target.
    int32_t Assign(ArgumentFrame* f, ValueCell*) {
        // The frame must hold two arguments with a reference first, which the calls in these tests
        // provide. The value is copied into a cell of its own, so the assignment does not work on
        // the frame's argument itself.
        ScopedValue value;
        CopyValue(value.get(), f->arg(1));
        AssignValue(f->arg(0)->v.reference.target, value.get());
        return 0;
    }
    // ASSIGNED(target, value): assigns as ASSIGN does and answers the value.
    int32_t Assigned(ArgumentFrame* f, ValueCell* r) {
        // The answer is in place before the assignment, and so before Invoke writes the target
        // back to the caller. That gives a test a call whose result already exists when the
        // write-back fails.
        CopyValue(r, f->arg(1));
        return Assign(f, nullptr);
    }
    // TAKE(target, value): answers the by-reference target's value and assigns the value to it.
    int32_t Take(ArgumentFrame* f, ValueCell* r) {
        // The order matters: after Assign the target holds the new value, so its old one has to be
        // copied out first. With an array as the old value, the answer keeps that array's wrapper
        // alive beyond the write-back.
        CopyValue(r, f->arg(0)->v.reference.target);
        return Assign(f, nullptr);
    }
    // Ends at the Invoke boundary as DISP_E_EXCEPTION with the engine's out-of-memory row.
    int32_t Starve(ArgumentFrame*, ValueCell*) { throw std::bad_alloc(); }
    // An exception with no row of its own in the engine: Invoke answers E_UNEXPECTED for it.
    int32_t Foreign(ArgumentFrame*, ValueCell*) { throw std::runtime_error("not ours"); }
};
IMPLEMENT_DYNCREATE(CProbe, EngineAutomationClass)
IMPLEMENT_ENGINE_INTERFACE_MAP(CProbe, IID_Probe)

constexpr MemberNameEntryOf kKeep(L"KEEP");
// The names are in capitals, as FindMember and the index table take them. Most tests skip the name
// lookup and call by the DISPID constants below.
constexpr MemberNameEntryOf kAssign(L"ASSIGN");
constexpr MemberNameEntryOf kTyped(L"TYPED");
constexpr MemberNameEntryOf kStarve(L"STARVE");
constexpr MemberNameEntryOf kForeign(L"FOREIGN");
constexpr MemberNameEntryOf kAssigned(L"ASSIGNED");
constexpr MemberNameEntryOf kTake(L"TAKE");
const uint32_t kNone = 0;
const uint8_t kAny[] = {kTypeVariant};
// Accepts zero or more arguments and has no specification for any of them, so the member sees the
// types that the conversion from VARIANT produced.
const ArgumentList kAnyArguments = {0, kNoArgumentLimit, nullptr};
const ValueRange* const kNoRange[] = {nullptr};  // every value is out of range
// Converts to a 32-bit integer and then tests the range. As kNoRange admits nothing, even a plain
// 0 is refused with kErrBadValue, which gives the tests an argument that fails after its
// conversion from VARIANT succeeded.
const ParameterSpec kIntSpec = {kPrepareConvertRanged, kTypeInt32, 0, nullptr, nullptr, nullptr, kNoRange};
const ParameterSpec* const kIntSpecs[] = {&kIntSpec, nullptr};
// The specification covers the first argument; those after it are accepted as they come, in any
// number.
const ArgumentList kIntFirst = {0, kNoArgumentLimit, kIntSpecs};
#define H(f) MemberHandlerOf<CProbe, &CProbe::f>
const MemberAccessor kKeepCall = {H(Keep), &kNone, &kAnyArguments, kAny};
const MemberAccessor kAssignCall = {H(Assign), &kNone, &kAnyArguments, kAny};
// TYPED shares its handler with KEEP and differs in the argument list alone, so a failure of TYPED
// comes from preparing the arguments and not from the member.
const MemberAccessor kTypedCall = {H(Keep), &kNone, &kIntFirst, kAny};
const MemberAccessor kStarveCall = {H(Starve), &kNone, &kAnyArguments, kAny};
const MemberAccessor kForeignCall = {H(Foreign), &kNone, &kAnyArguments, kAny};
const MemberAccessor kAssignedCall = {H(Assigned), &kNone, &kAnyArguments, kAny};
const MemberAccessor kTakeCall = {H(Take), &kNone, &kAnyArguments, kAny};
#undef H
// A DISPID is the member's place in kProbeMembers counted from 1: KEEP is entry 0 and has DISPID
// 1, TAKE is entry 6 and has DISPID 7. The enumerators must stay in the order of that table.
enum : DISPID {
    kMemberKeep = 1, kMemberAssign, kMemberTyped, kMemberStarve, kMemberForeign, kMemberAssigned, kMemberTake
};
// The order here fixes the DISPIDs. Inserting a member in the middle shifts the ones after it, so
// the enumeration above and the numbers in kProbeIndex have to move with it.
const MemberDescriptor kProbeMembers[] = {
    {kKeep.get(), nullptr, &kKeepCall, nullptr, kMemberIsMethod},
    {kAssign.get(), nullptr, &kAssignCall, nullptr, kMemberIsMethod},
    {kTyped.get(), nullptr, &kTypedCall, nullptr, kMemberIsMethod},
    {kStarve.get(), nullptr, &kStarveCall, nullptr, kMemberIsMethod},
    {kForeign.get(), nullptr, &kForeignCall, nullptr, kMemberIsMethod},
    {kAssigned.get(), nullptr, &kAssignedCall, nullptr, kMemberIsMethod},
    {kTake.get(), nullptr, &kTakeCall, nullptr, kMemberIsMethod},
};
// Pairs each name with its DISPID. The pairs are written in DISPID order, which is not
// alphabetical: ASSIGN comes after KEEP.
const auto kProbeIndex =
    SortedMemberIndex<7>({{{kKeep.get(), 1}, {kAssign.get(), 2}, {kTyped.get(), 3}, {kStarve.get(), 4},
                           {kForeign.get(), 5}, {kAssigned.get(), 6}, {kTake.get(), 7}}});
// One entry for each of the seven members, -1 throughout: no member of the probe has a role.
const int32_t kNoRoles[7] = {-1, -1, -1, -1, -1, -1, -1};
const EngineClassRecord kProbeClass = {IID_Probe, nullptr};
// The count 7 is written out for the index, the roles and the members. A new member needs all
// three raised, together with the array sizes above, or the table would describe less or more than
// the arrays hold.
const NativeMemberTable kProbeTable = {&kProbeClass, 1, kProbeIndex.data(), 7, kNoRoles, 7, kProbeMembers, 7,
                                       nullptr, 0};

// A VARIANT has no destructor, so whatever a test puts into one, such as a BSTR or a SAFEARRAY,
// must be freed by that test or handed to something that frees it.
VARIANT Make(VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}

// Gives each test a fresh probe inside an initialised COM apartment. Tests use `object` to call in
// and `probe` to see what the member was given; both name the same object and share one reference.
class AutomationBridge : public RuntimeTest {
protected:
    // The runtime comes up before the probe, which is an engine object, and COM before the tests
    // that create or register classes.
    void SetUp() override {
        RuntimeTest::SetUp();
        CoInitialize(nullptr);
        probe = new CProbe;
        object = probe->engineInterface();
    }
    // The release must bring the count to 0, so this line also checks that no test, wrapper or
    // frame has left a reference on the probe. It comes before COM and the runtime go down, while
    // the object can still be destroyed.
    void TearDown() override {
        EXPECT_EQ(object->Release(), 0u);
        CoUninitialize();
        RuntimeTest::TearDown();
    }
    // Invoke with positional arguments given first to last (the array holds them reversed).
    HRESULT Call(DISPID member, std::vector<VARIANT> args, VARIANT* result = nullptr, EXCEPINFO* info = nullptr,
                 UINT* argError = nullptr, WORD flags = DISPATCH_METHOD) {
        // Call({a, b, c}) sends the array c, b, a, as IDispatch requires. An argument at position
        // p of n is therefore at index n - 1 - p, which is the index that argError reports. The
        // copies are shallow: strings and arrays still belong to the caller.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        // With no arguments the array pointer is null and the count 0, a pair that Invoke accepts.
        // No named arguments are sent, so a test that needs them builds its own DISPPARAMS.
        DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
        return object->Invoke(member, IID_NULL, 0, flags, &params, result, info, argError);
    }
    CProbe* probe = nullptr;
    EngineObjectInterface* object = nullptr;
};

// The engine type depends on the value as well as on the VARTYPE. An unsigned value takes a signed
// type that holds it: VT_UI4 7 becomes a 32-bit integer, but 3000000000 is above 2147483647 and
// becomes a real(8); VT_UI1 100 stays in 8 bits, but 200 is above 127 and needs 16.
TEST_F(AutomationBridge, InboundVariantsBecomeValuesOfTheirWidth) {
    struct Case {
        VARTYPE vt;
        // The raw payload, written through llVal whatever the type is; the narrower union members
        // read its low bytes. For VT_I1 the value -5 & 0xFF is 251, which reads back as -5 in a
        // signed byte.
        LONGLONG bits;
        uint32_t type;
        double number;
    } cases[] = {
        {VT_UI4, 3000000000LL, kTypeReal8, 3000000000.0}, {VT_UI4, 7, kTypeInt32, 7},
        {VT_UI1, 200, kTypeInt16, 200},                    {VT_UI1, 100, kTypeInt8, 100},
        {VT_I1, -5 & 0xFF, kTypeInt8, -5},                 {VT_UI2, 40000, kTypeInt32, 40000},
        {VT_BOOL, VARIANT_TRUE & 0xFFFF, kTypeBoolean, 1}, {VT_EMPTY, 0, kTypeNil, 0},
        {VT_NULL, 0, kTypeNil, 0},                         {VT_BSTR, 0, kTypeNil, 0},
        {VT_UNKNOWN, 0, kTypeNil, 0},                      {VT_DISPATCH, 0, kTypeObject, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vt);
        VARIANT v = Make(c.vt);
        v.llVal = c.bits;
        // A new cell for each case, so that no result can be left over from the case before.
        ScopedValue cell;
        VariantToValue(cell.get(), &v);
        EXPECT_EQ(cell.cell.type(), c.type);
        // A null VT_DISPATCH becomes the Nothing object, while a null VT_UNKNOWN or VT_BSTR
        // becomes nil. Nil has no number to compare, so its type is the whole check.
        if (c.type == kTypeObject) EXPECT_EQ(cell.cell.v.object, NothingObject());
        else if (c.type != kTypeNil) EXPECT_EQ(ValueToReal(cell.get()), c.number);
    }
    // These types have no engine value and are refused with kErrBadType. RaisedRow runs the
    // function and gives the row of the error it raised, or -1 when it raised none.
    for (VARTYPE bad : {VARTYPE(VT_DECIMAL), VARTYPE(VT_I8), VARTYPE(VT_VARIANT), VARTYPE(15), VARTYPE(VT_RECORD)}) {
        VARIANT v = Make(bad);
        ScopedValue cell;
        EXPECT_EQ(RaisedRow([&] { VariantToValue(cell.get(), &v); }), kErrBadType) << bad;
    }
}

TEST_F(AutomationBridge, AMissingArgumentIsNilButAsAResultAnErrorObjectThatLeavesThePendingRecordAlone) {
    VARIANT missing = Make(VT_ERROR);
    missing.scode = DISP_E_PARAMNOTFOUND;
    ScopedValue argument;
    // The same VARIANT goes through two conversions. As an argument, DISP_E_PARAMNOTFOUND is the
    // Automation convention for one left out, hence nil; as a result, VT_ERROR is an error to hand
    // on.
    VariantArgToValue(argument.get(), &missing, nullptr);
    EXPECT_EQ(argument.cell.type(), kTypeNil);

    // Set before the conversion so that there is a record to disturb. Making the error object must
    // not go through the pending record, or a script that then asked for its last error would read
    // the wrong one.
    SetErrorByIndex(kErrBadValue);  // what LASTERROR would read
    ScopedValue result;
    VariantToValue(result.get(), &missing);
    ASSERT_EQ(result.cell.type(), kTypeObject);
    const ErrorRecord* record = ErrorObjectRecord(result.cell.v.object);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->code, DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(PendingErrorRecord()->innerCode, kErrBadValue);
    EXPECT_TRUE(IsErrorPending());
    // The error was set by hand and nothing raised it, so it has to be cleared here or it would
    // stay pending.
    ResetErrorState();
}

TEST_F(AutomationBridge, OutboundValuesTakeTheirVariantTypes) {
    VariantHolder v;
    ScopedValue small;
    // The 8-bit integer goes out as VT_I2, not VT_I1, so a trip out and back need not restore the
    // original width: -5 leaves in 16 bits.
    small.cell.tag = kTagInt8;
    small.cell.v.i8 = -5;
    ValueToVariant(&v.v, small.get());
    EXPECT_EQ(v.v.vt, VT_I2);
    EXPECT_EQ(v.v.iVal, -5);

    ScopedValue nil;
    VariantHolder asResult, asArgument;
    // Nil has two outbound forms. As a result it is VT_EMPTY; as an argument it is the
    // missing-argument error, the counterpart of what VariantArgToValue turns into nil on the way
    // in.
    ValueToVariant(&asResult.v, nil.get());
    EXPECT_EQ(asResult.v.vt, VT_EMPTY);
    ValueArgToVariant(&asArgument.v, nil.get(), nullptr);
    EXPECT_EQ(asArgument.v.vt, VT_ERROR);
    EXPECT_EQ(asArgument.v.scode, DISP_E_PARAMNOTFOUND);

    ScopedValue date;
    // The hour, minute and second are passed one greater than the clock shows: 13, 31, 1 stands
    // for 12:30:00. The check below reads 12 and 30 back, so a slip of one in either direction is
    // seen.
    SetDateTimeValue(date.get(), 2026, 12, 26, 13, 31, 1, 0);  // 12:30:00
    VariantHolder d;
    ValueToVariant(&d.v, date.get());
    ASSERT_EQ(d.v.vt, VT_DATE);
    // The platform's own conversion takes the date apart, so the check does not lean on the
    // engine's arithmetic. The comparison stops at the minutes, as a VT_DATE is a floating-point
    // number of days.
    SYSTEMTIME st;
    VariantTimeToSystemTime(d.v.date, &st);
    EXPECT_EQ(std::vector<int>({st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute}),
              std::vector<int>({2026, 12, 26, 12, 30}));
}

TEST_F(AutomationBridge, NamedArgumentsFillTheirPositionsAndThePutValueGoesLast) {
    // In DISPPARAMS the named arguments stand at the front of the array and the positional ones,
    // reversed, after them. Index 0 is therefore the named argument and index 1 the positional
    // one.
    VARIANT args[2] = {Make(VT_I4), Make(VT_I4)};
    args[0].lVal = 33;  // named DISPID 3
    args[1].lVal = 1;   // positional
    DISPID named[1] = {3};
    DISPPARAMS params = {args, named, 2, 1};
    ASSERT_EQ(object->Invoke(kMemberKeep, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    // DISPID 3 is taken as position 3, so the frame grows to four arguments. The positional one
    // fills position 0, and positions 1 and 2, which nobody gave, are nil.
    EXPECT_EQ(probe->types, (std::vector<uint32_t>{kTypeInt32, kTypeNil, kTypeNil, kTypeInt32}));
    EXPECT_EQ(probe->numbers[3], 33);

    // DISPID_PROPERTYPUT is negative and names no position. Its value goes after the positional
    // arguments, so the same two VARIANTs now make the frame 1, 33.
    DISPID put[1] = {DISPID_PROPERTYPUT};
    DISPPARAMS putParams = {args, put, 2, 1};
    ASSERT_EQ(object->Invoke(kMemberKeep, IID_NULL, 0, DISPATCH_METHOD, &putParams, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(probe->numbers, (std::vector<int32_t>{1, 33}));
}

// A position given twice (a positional argument named again, a repeated DISPID) keeps the value
// converted last; the ones before it are released, not lost.
TEST_F(AutomationBridge, APositionGivenTwiceKeepsTheLastValueAndLeaksNothing) {
    BSTR texts[3] = {SysAllocString(L"last"), SysAllocString(L"named"), SysAllocString(L"positional")};
    VARIANT args[3];
    for (int i = 0; i < 3; ++i) {
        args[i] = Make(VT_BSTR);
        args[i].bstrVal = texts[i];
    }
    // All three arguments claim position 0: both named ones have DISPID 0 and the positional one
    // starts there. The frame must come out with one argument, not three.
    DISPID named[2] = {0, 0};
    DISPPARAMS params = {args, named, 3, 2};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(object->Invoke(kMemberKeep, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(probe->types, (std::vector<uint32_t>{kTypeString}));
    ASSERT_EQ(result.vt, VT_BSTR);
    // The arguments are converted from the end of the array to its start, so index 0 is converted
    // last and its text wins over "named" and "positional".
    EXPECT_STREQ(result.bstrVal, L"last");
    VariantClear(&result);
    // The arguments stayed the caller's property through the call. The engine worked on copies, so
    // freeing the three originals here is right whichever of them won.
    for (BSTR text : texts) SysFreeString(text);
}

TEST_F(AutomationBridge, ArgumentErrorIndexNamesTheArgumentThatFailed) {
    // Starts at a value that none of the calls can produce, so an index that was not written shows
    // up.
    UINT argError = 99;
    EXCEPINFO info = {};
    VARIANT bad = Make(VT_DECIMAL);
    // VT_DECIMAL fails in the conversion from VARIANT, before any member is looked at. The middle
    // one of three has index 1 from either end, so this case does not show the direction of
    // counting; the next one does.
    EXPECT_EQ(Call(kMemberKeep, {Make(VT_EMPTY), bad, Make(VT_EMPTY)}, nullptr, &info, &argError), DISP_E_EXCEPTION);
    EXPECT_EQ(argError, 1u);
    FreeExcepInfoStrings(&info);

    argError = 99;
    EXPECT_EQ(Call(kMemberTyped, {Make(VT_I4), Make(VT_EMPTY), Make(VT_EMPTY)}, nullptr, &info, &argError),
              DISP_E_EXCEPTION);
    // The argument that fails is the first one given. In the reversed array it has index 3 - 1 - 0
    // = 2, and that is what Invoke reports.
    EXPECT_EQ(argError, 2u);  // position 1 of three
    // The help context is a fixed base plus the number of the error's row, which lets a test
    // recognise the row from outside without reading the message text.
    EXPECT_EQ(info.dwHelpContext, kErrorTopicBase + kErrBadValue);
    FreeExcepInfoStrings(&info);
    // The error has left through EXCEPINFO. If it also stayed pending, the next engine call would
    // start with an error that was already reported.
    EXPECT_FALSE(IsErrorPending());
}

TEST_F(AutomationBridge, UntrustedParametersAreRefusedBeforeAnythingRuns) {
    VARIANT arg = Make(VT_I4);
    // Together with the cases below this gives, in order: more named arguments than arguments, a
    // count without an array, a named count without DISPIDs, a DISPID of the largest signed value,
    // and a position far beyond the arguments given.
    DISPID named[2] = {0, 1};
    // Position 0x7FFFFFFF would need a frame of 0x80000000 cells, a count that a signed 32-bit
    // number cannot hold.
    DISPID huge[1] = {0x7FFFFFFF};
    // A position that can be counted but lies far past what a call may have. It is answered as an
    // unknown parameter and no frame of 70001 cells is made.
    DISPID distant[1] = {70000};
    struct Case {
        DISPPARAMS params;
        HRESULT expected;
    } cases[] = {
        {{&arg, named, 1, 2}, E_INVALIDARG},
        {{nullptr, nullptr, 1, 0}, E_INVALIDARG},
        {{&arg, nullptr, 1, 1}, E_INVALIDARG},
        {{&arg, huge, 1, 1}, E_INVALIDARG},
        {{&arg, distant, 1, 1}, DISP_E_PARAMNOTFOUND},
    };
    for (Case& c : cases) {
        // Starts as VT_I4 so that the reset to VT_EMPTY is visible. The caller of a refused call
        // must not find an old type in its result.
        VARIANT result = Make(VT_I4);
        EXPECT_EQ(object->Invoke(kMemberKeep, IID_NULL, 0, DISPATCH_METHOD, &c.params, &result, nullptr, nullptr),
                  c.expected);
        EXPECT_EQ(result.vt, VT_EMPTY);
    }
    // Keep records one type per argument, so after five refused calls an empty vector shows that
    // none of them reached the member.
    EXPECT_TRUE(probe->types.empty());
}

TEST_F(AutomationBridge, ExceptionsThatAreNotEngineErrorsStillEndAsHResults) {
    EXCEPINFO info = {};
    // std::bad_alloc has an engine row and so becomes an ordinary DISP_E_EXCEPTION with a filled
    // EXCEPINFO.
    EXPECT_EQ(Call(kMemberStarve, {}, nullptr, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.dwHelpContext, kErrorTopicBase + kErrOutOfMemory);
    FreeExcepInfoStrings(&info);
    // std::runtime_error has no engine row, so the plain HRESULT is the whole report. What matters
    // is that the C++ exception does not cross the COM boundary.
    EXPECT_EQ(Call(kMemberForeign, {}, nullptr, &info), E_UNEXPECTED);
    EXPECT_FALSE(IsErrorPending());
}

TEST_F(AutomationBridge, ByReferenceArgumentsAreWrittenBackOnlyWhenTheMemberChangedThem) {
    // A string assigned to a VT_I4 variable converts at the assignment.
    LONG number = 1;
    // Inside the engine the member assigns to a temporary cell. When it returns, Invoke compares
    // and stores a changed value through plVal, converting it to the type the pointer has.
    VARIANT target = Make(VT_BYREF | VT_I4);
    target.plVal = &number;
    VARIANT text = Make(VT_BSTR);
    text.bstrVal = SysAllocString(L"42");
    ASSERT_EQ(Call(kMemberAssign, {target, text}), S_OK);
    // The member assigned the text "42", and the caller's LONG receives the number 42: the type of
    // the caller's variable decides, not the type of the value.
    EXPECT_EQ(number, 42);
    SysFreeString(text.bstrVal);

    // VT_UI4 above the signed range arrives as real(8) and cannot go back.
    ULONG big = 3000000000u;
    VARIANT unsignedTarget = Make(VT_BYREF | VT_UI4);
    unsignedTarget.pulVal = &big;
    VARIANT result;
    ASSERT_EQ(Call(kMemberKeep, {unsignedTarget}, &result), S_OK);
    // 3000000000 does not fit 32 signed bits and so arrives as a real. KEEP leaves it unchanged,
    // so nothing is written back and the call succeeds although such a value could not be stored.
    EXPECT_EQ(probe->types[0], kTypeReal8);
    EXPECT_EQ(result.vt, VT_R8);
    VARIANT bigger = Make(VT_R8);
    // This value differs from the one that came in, so a write-back is due. It is refused with
    // kErrIntegerRange, and the caller's variable keeps 3000000000.
    bigger.dblVal = 3000000001.0;
    EXCEPINFO info = {};
    EXPECT_EQ(Call(kMemberAssign, {unsignedTarget, bigger}, nullptr, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.dwHelpContext, kErrorTopicBase + kErrIntegerRange);
    FreeExcepInfoStrings(&info);
    EXPECT_EQ(big, 3000000000u);
    // The write-back fails after the member answered: the failed call answers no value (a
    // caller does not clear the result of a failed call, so a text left there would be lost).
    VARIANT tooBig = Make(VT_BSTR);
    tooBig.bstrVal = SysAllocString(L"3000000001");
    // Starts as VT_I4 to show the reset. ASSIGNED puts its text in the result before the
    // write-back fails, so the result has to be released and emptied on the way out.
    VARIANT answered = Make(VT_I4);
    EXPECT_EQ(Call(kMemberAssigned, {unsignedTarget, tooBig}, &answered, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(answered.vt, VT_EMPTY);
    FreeExcepInfoStrings(&info);
    SysFreeString(tooBig.bstrVal);
    EXPECT_EQ(big, 3000000000u);

    // What VBScript passes: a variable as VT_BYREF|VT_VARIANT. Left alone, Null stays Null
    // and an array stays an array.
    VARIANT null = Make(VT_NULL);
    VARIANT nullRef = Make(VT_BYREF | VT_VARIANT);
    // pvarVal points at the caller's own variable, so a write-back could change its type as well
    // as its value. That is why an untouched argument must not be stored again: Null arrives as
    // nil and would go back as something else.
    nullRef.pvarVal = &null;
    SAFEARRAYBOUND bound = {3, 0};
    VARIANT array = Make(VT_ARRAY | VT_VARIANT);
    array.parray = SafeArrayCreate(VT_VARIANT, 1, &bound);
    VARIANT arrayRef = Make(VT_BYREF | VT_VARIANT);
    arrayRef.pvarVal = &array;
    ASSERT_EQ(Call(kMemberKeep, {nullRef, arrayRef}), S_OK);
    // The array is seen as an object, the wrapper that the engine puts around a SAFEARRAY, and
    // Null as nil.
    EXPECT_EQ(probe->types, (std::vector<uint32_t>{kTypeNil, kTypeObject}));
    EXPECT_EQ(null.vt, VT_NULL);
    EXPECT_EQ(array.vt, VT_ARRAY | VT_VARIANT);
    // The member left the array alone, so it still belongs to the caller's variable and is
    // destroyed here.
    VariantClear(&array);
}

TEST_F(AutomationBridge, ByReferenceChainsEndAtANullPointerOrAfterSixteenLinks) {
    VARIANT nullTarget = Make(VT_BYREF | VT_I4);
    nullTarget.plVal = nullptr;
    // The member may assign to such an argument, and the call succeeds; with a null pointer there
    // is nowhere to store the value, so the write-back is left out.
    ASSERT_EQ(Call(kMemberAssign, {nullTarget, Make(VT_I4)}), S_OK);

    LONG end = 5;
    // Elements 0 to 16 each refer to the next one, and element 17 refers to the LONG. Starting
    // further into the vector gives a shorter chain over the same data.
    std::vector<VARIANT> chain(18);
    chain[17] = Make(VT_BYREF | VT_I4);
    chain[17].plVal = &end;
    for (int i = 16; i >= 0; --i) {
        chain[i] = Make(VT_BYREF | VT_VARIANT);
        chain[i].pvarVal = &chain[i + 1];
    }
    ScopedValue cell;
    ByrefVariantToValue(cell.get(), &chain[2], nullptr);  // 15 links to the end
    EXPECT_EQ(cell.cell.v.i32, 5);
    ScopedValue tooLong;
    // From element 0 there are 17 steps to element 17, which is more than the limit of sixteen.
    // The limit also ends a chain that refers back to itself, which would otherwise go on for
    // ever.
    EXPECT_EQ(RaisedRow([&] { ByrefVariantToValue(tooLong.get(), &chain[0], nullptr); }), kErrBadType);
}

TEST_F(AutomationBridge, AnArrayAtTheEndOfAByReferenceChainIsNeverWrittenOverAsAScalar) {
    // A variable that refers on to a VT_BYREF|VT_ARRAY argument: the member sees the array, and
    // assigning it something else cannot be stored through the caller's array pointer.
    for (VARTYPE element : {VT_I4, VT_VARIANT, VT_BSTR}) {
        // The element types differ in what a careless store would hit: plain numbers, VARIANTs or
        // string pointers. The refusal must be the same for all three.
        SCOPED_TRACE(element);
        SAFEARRAYBOUND bound = {3, 0};
        // A second copy of the pointer, kept out of the callee's reach. `array` is the variable
        // the VARIANT points to, so comparing the two afterwards shows whether the pointer was
        // overwritten.
        SAFEARRAY* const made = SafeArrayCreate(element, 1, &bound);
        SAFEARRAY* array = made;
        VARIANT inner = Make(VT_BYREF | VT_ARRAY | element);
        inner.pparray = &array;
        VARIANT outer = Make(VT_BYREF | VT_VARIANT);
        outer.pvarVal = &inner;
        ASSERT_EQ(Call(kMemberKeep, {outer}), S_OK);
        EXPECT_EQ(probe->types, std::vector<uint32_t>{kTypeObject});
        VARIANT five = Make(VT_I4);
        five.lVal = 5;
        EXCEPINFO info = {};
        // The member's own assignment works, as its target is an engine cell; the failure comes
        // when the 5 has to be stored through a VT_BYREF|VT_ARRAY.
        EXPECT_EQ(Call(kMemberAssign, {outer, five}, nullptr, &info), DISP_E_EXCEPTION);
        EXPECT_EQ(info.dwHelpContext, kErrorTopicBase + kErrBadType);
        FreeExcepInfoStrings(&info);
        EXPECT_EQ(array, made);
        // A wrapper locks its array, and SafeArrayDestroy refuses a locked one. A count of 0 shows
        // that the failed call has let go of its wrapper too.
        EXPECT_EQ(made->cLocks, 0u);
        EXPECT_EQ(SafeArrayDestroy(made), S_OK);
    }
}

TEST_F(AutomationBridge, ASafeArrayMustAgreeWithTheVariantThatCarriesIt) {
    // Two dimensions: 3 elements from index 0 and 4 from index 1, which makes 12 in all.
    SAFEARRAYBOUND bounds[2] = {{3, 0}, {4, 1}};
    SAFEARRAY* reals = SafeArrayCreate(VT_R8, 2, bounds);
    // The VARIANT says 4-byte integers, the array holds 8-byte reals. Going by the VARIANT would
    // read the elements with the wrong width, so the array's own type has to match.
    VARIANT lying = Make(VT_ARRAY | VT_I4);
    lying.parray = reals;
    ScopedValue cell;
    EXPECT_EQ(RaisedRow([&] { VariantToValue(cell.get(), &lying); }), kErrBadType);

    VARIANT honest = Make(VT_ARRAY | VT_R8);
    honest.parray = reals;
    VariantToValue(cell.get(), &honest);
    ASSERT_EQ(cell.cell.type(), kTypeObject);
    EngineObjectInterface* wrapper = cell.cell.v.object;
    ScopedValue count;
    {
        ScopedValueFrame none(0);
        // Member 1 answers the number of elements over all dimensions, 3 times 4.
        wrapper->CallMember(1, nullptr, kCallGet, none.get(), count.get());
    }
    EXPECT_EQ(count.cell.v.i32, 12);
    ScopedValue item;
    {
        ScopedValueFrame one(1);
        one.arg(0)->tag = kTagInt32;
        // One index for an array of two dimensions is refused, not taken as a flat position.
        EXPECT_EQ(RaisedRow([&] { wrapper->CallMember(0, nullptr, kCallGet, one.get(), item.get()); }), kErrArgumentCount);
        ScopedValueFrame none(0);
        // Member -4 is DISPID_NEWENUM, the standard number for an enumerator. An array of two
        // dimensions has none and the request raises row 70.
        EXPECT_EQ(RaisedRow([&] { wrapper->CallMember(-4, nullptr, kCallGet, none.get(), item.get()); }), 70);
    }
    // The lock keeps the platform from freeing the array under the wrapper. It must be gone before
    // SafeArrayDestroy below, hence the clearing of the cell first.
    EXPECT_EQ(reals->cLocks, 1u);  // held while the wrapper lives
    ClearValue(cell.get());
    EXPECT_EQ(reals->cLocks, 0u);
    SafeArrayDestroy(reals);
}

TEST_F(AutomationBridge, ASafeArrayWhoseFeatureFlagsNameAnotherElementKindIsRefused) {
    // The platform copies elements by these flags: a number read as a string or a VARIANT, or
    // the array's own string handed out as a copy, would follow.
    struct Case {
        VARTYPE type;
        // Flags to set and to take away on an otherwise sound array. The row is the expected
        // error, with -1 for accepted; the last five cases show that untouched arrays of the same
        // kinds still pass.
        USHORT add, remove;
        int row;
    } cases[] = {
        {VT_I4, FADF_BSTR, 0, kErrBadType},      {VT_I4, FADF_VARIANT, 0, kErrBadType},
        {VT_I4, FADF_UNKNOWN, 0, kErrBadType},   {VT_BSTR, 0, FADF_BSTR, kErrBadType},
        {VT_VARIANT, FADF_BSTR, 0, kErrBadType}, {VT_I4, 0, 0, -1},
        {VT_BSTR, 0, 0, -1},                     {VT_VARIANT, 0, 0, -1},
        {VT_DISPATCH, 0, 0, -1},                 {VT_UNKNOWN, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " +" << c.add << " -" << c.remove);
        SAFEARRAYBOUND bound = {2, 0};
        SAFEARRAY* array = SafeArrayCreate(c.type, 1, &bound);
        ASSERT_NE(array, nullptr);
        // The first element gets something to find, so a copy made under wrong flags would meet a
        // number where it expects a pointer. The string given to the VT_BSTR array belongs to the
        // array from then on.
        if (c.type == VT_I4) static_cast<LONG*>(array->pvData)[0] = 5;
        if (c.type == VT_BSTR) static_cast<BSTR*>(array->pvData)[0] = SysAllocString(L"kept");
        const USHORT honest = array->fFeatures;
        // Features are set and removed directly in the descriptor, since SafeArrayCreate itself
        // makes flags that agree with the type.
        array->fFeatures = (honest | c.add) & ~c.remove;
        VARIANT v = Make(VT_ARRAY | c.type);
        v.parray = array;
        ScopedValue cell;
        EXPECT_EQ(RaisedRow([&] { VariantToValue(cell.get(), &v); }), c.row);
        ClearValue(cell.get());
        SetNil(cell.get());
        // Holds for both outcomes: a refused array was not left locked, and an accepted one was
        // unlocked when its wrapper went.
        EXPECT_EQ(array->cLocks, 0u);
        // SafeArrayDestroy frees the elements by these flags. Left changed, it would treat the
        // number 5 as a string pointer, or leave the string "kept" unfreed, so the true flags go
        // back first.
        array->fFeatures = honest;
        EXPECT_EQ(SafeArrayDestroy(array), S_OK);
    }
}

TEST_F(AutomationBridge, ElementsHoldingArraysOrReferencesArriveAsWhatTheyHold) {
    // A VARIANT array holding an array of 7, 8, 9 and a reference to 41: neither is read as
    // the number of its pointer, by ITEM or by the enumerator.
    SAFEARRAYBOUND three = {3, 0}, two = {2, 0};
    SAFEARRAY* inner = SafeArrayCreate(VT_I4, 1, &three);
    // Fills 7, 8 and 9, so index 1 gives 8 and an enumeration starts with 7.
    for (LONG i = 0; i < 3; ++i) static_cast<LONG*>(inner->pvData)[i] = 7 + i;
    LONG target = 41;
    SAFEARRAY* outer = SafeArrayCreate(VT_VARIANT, 1, &two);
    auto* elements = static_cast<VARIANT*>(outer->pvData);
    elements[0].vt = VT_ARRAY | VT_I4;
    // From here the outer array owns the inner one. Destroying the outer array clears its VARIANTs
    // and with them the inner array, so there is no separate destroy for `inner`.
    elements[0].parray = inner;
    elements[1].vt = VT_BYREF | VT_I4;
    // A reference owns nothing: when the outer array is destroyed, the LONG stays as it is.
    elements[1].plVal = &target;
    VARIANT carrier = Make(VT_ARRAY | VT_VARIANT);
    carrier.parray = outer;
    ScopedValue wrapped;
    VariantToValue(wrapped.get(), &carrier);
    EngineObjectInterface* array = wrapped.cell.v.object;
    // Reads one element by calling member 0 with a single index, which works for the outer wrapper
    // and for the nested one alike.
    auto item = [](EngineObjectInterface* of, int32_t index, ValueCell* into) {
        ScopedValueFrame one(1);
        one.arg(0)->tag = kTagInt32;
        one.arg(0)->v.i32 = index;
        of->CallMember(0, nullptr, kCallGet, one.get(), into);
    };
    ScopedValue nested, referenced, eight;
    item(array, 0, nested.get());
    ASSERT_EQ(nested.cell.type(), kTypeObject);
    // The nested array is reached through a wrapper of its own, and index 1 gives 8 of 7, 8, 9.
    item(nested.cell.v.object, 1, eight.get());
    EXPECT_EQ(eight.cell.v.i32, 8);
    item(array, 1, referenced.get());
    EXPECT_EQ(referenced.cell.type(), kTypeInt32);
    // The value behind the pointer, with the type it has there.
    EXPECT_EQ(referenced.cell.v.i32, 41);

    // The nested copy lives as long as its wrapper and the wrapper's enumerator.
    ScopedValue enumerator;
    {
        ScopedValueFrame none(0);
        nested.cell.v.object->CallMember(-4, nullptr, kCallGet, none.get(), enumerator.get());
    }
    // The wrapper goes before the enumerator is used. The 7 read below can then come only from
    // storage that the enumerator keeps alive itself.
    ClearValue(nested.get());
    SetNil(nested.get());
    EngineEnumInterface* e = nullptr;
    // The engine's own enumerator interface delivers engine values directly, with no VARIANT
    // between. FetchNextValue answers 0 when it has fetched one.
    ASSERT_EQ(enumerator.cell.v.unknown->QueryInterface(IID_EngineEnumInterface, reinterpret_cast<void**>(&e)), S_OK);
    ScopedValue seven;
    ASSERT_EQ(e->FetchNextValue(seven.get()), 0);
    EXPECT_EQ(seven.cell.v.i32, 7);
    e->Release();
    ClearValue(enumerator.get());
    SetNil(enumerator.get());
    ClearValue(wrapped.get());
    SetNil(wrapped.get());
    // The inner array was copied and not locked in place, so its count is 0 even after use, and
    // the outer array can destroy it.
    EXPECT_EQ(inner->cLocks, 0u);
    EXPECT_EQ(SafeArrayDestroy(outer), S_OK);
}

TEST_F(AutomationBridge, ErrorObjectsInvokedFromOutsideReportThroughExcepInfo) {
    EngineObjectInterface* error = NewErrorObject();
    EXCEPINFO info = {};
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // An unknown member number reports through EXCEPINFO, with DISP_E_MEMBERNOTFOUND as its scode,
    // while the return value is DISP_E_EXCEPTION.
    EXPECT_EQ(error->Invoke(999, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, &info, nullptr), DISP_E_EXCEPTION);
    EXPECT_EQ(info.scode, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(info.dwHelpContext, 0x30071u);
    EXPECT_EQ(info.bstrSource, nullptr);
    FreeExcepInfoStrings(&info);

    // A message put from a temporary BSTR is the object's own copy.
    VARIANT text = Make(VT_BSTR);
    text.bstrVal = SysAllocString(L"boom");
    // A property put has to name its value argument DISPID_PROPERTYPUT; the same one-element list
    // serves both puts in this test.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS putParams = {&text, &put, 1, 1};
    const DISPID message = error->FindMember(L"MESSAGE");
    ASSERT_EQ(error->Invoke(message, IID_NULL, 0, DISPATCH_PROPERTYPUT, &putParams, nullptr, nullptr, nullptr), S_OK);
    // Freed before the message is read back. If the object had kept the pointer, the read below
    // would touch freed memory.
    SysFreeString(text.bstrVal);
    VariantHolder read;
    ASSERT_EQ(error->Invoke(message, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &read.v, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::wstring(read.v.bstrVal), L"boom");

    // RAISE with CODE 0 is still a failure at a boundary without EXCEPINFO.
    VARIANT zero = Make(VT_I4);
    DISPPARAMS zeroParams = {&zero, &put, 1, 1};
    ASSERT_EQ(error->Invoke(error->FindMember(L"CODE"), IID_NULL, 0, DISPATCH_PROPERTYPUT, &zeroParams, nullptr,
                            nullptr, nullptr), S_OK);
    // Without an EXCEPINFO the HRESULT is all the caller gets. CODE 0 returned as it stands would
    // be S_OK, which reads as success, so E_FAIL takes its place.
    EXPECT_EQ(error->Invoke(error->FindMember(L"RAISE"), IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              E_FAIL);
    EXPECT_FALSE(IsErrorPending());
    // The test had the one reference, so neither the puts nor the raised error may have kept
    // another.
    EXPECT_EQ(error->Release(), 0u);
}

TEST_F(AutomationBridge, FreshErrorObjectsDescribeTheUserErrorRow) {
    EngineObjectInterface* error = NewErrorObject();
    // A case with a text is compared as a string, one without as a 32-bit number. The rows agree
    // with each other: TOPICID 0x300B4 is 0x30000 plus 0xB4, and 0xB4 is the 180 of INNERCODE.
    struct Case {
        const wchar_t* name;
        int32_t number;
        const wchar_t* text;
    } cases[] = {
        {L"INNERCODE", 180, nullptr}, {L"CODE", int32_t(0x8001FFFF), nullptr}, {L"TOPICID", 0x300B4, nullptr},
        {L"NVCODE", 800, nullptr}, {L"CATEGORY", 0, L"UserError"},
        {L"MESSAGE", 0, L"ユーザーエラーが発生しました。"}, {L"ARGUMENTPOSITION", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedValue value;
        ScopedValueFrame none(0);
        error->CallMember(error->FindMember(c.name), nullptr, kCallGet, none.get(), value.get());
        if (c.text) EXPECT_EQ(std::wstring(value.cell.v.text->units), c.text);
        else EXPECT_EQ(value.cell.v.i32, c.number);
    }
    ScopedValue nothing;
    ScopedValueFrame empty(1);
    // The shared empty text is marked static, so the cell does not own it and the frame will not
    // free it.
    empty.arg(0)->tag = kTagString | kFlagStatic;
    empty.arg(0)->v.text = const_cast<CountedText*>(EmptyCountedText());
    error->CallMember(error->FindMember(L"MESSAGE"), nullptr, kCallPut, empty.get(), nothing.get());
    ScopedValueFrame none(0);
    error->CallMember(error->FindMember(L"MESSAGE"), nullptr, kCallGet, none.get(), nothing.get());
    // Putting an empty text takes the message away, and reading it then gives nil, not an empty
    // string and not the standard message.
    EXPECT_EQ(nothing.cell.type(), kTypeNil);
    EXPECT_EQ(error->Release(), 0u);
}

TEST_F(AutomationBridge, CollectionWrappersIndexCountAddAndRefuseWhatTheirShapeForbids) {
    ScopedValue assoc;
    InitAssocArrayValue(assoc.get());
    EngineObjectInterface* wrapper = NewAssocArrayObject(assoc.get(), false);
    {
        ScopedValueFrame add(2);
        // ADD takes the value first and the key second, the opposite of ITEM put: here 10 is
        // stored under "a".
        add.arg(0)->tag = kTagInt32;
        add.arg(0)->v.i32 = 10;
        add.arg(1)->tag = kTagString | kFlagStatic;
        static const StaticCountedText key(L"a");
        add.arg(1)->v.text = const_cast<CountedText*>(key.get());
        ScopedValue ignored;
        wrapper->CallMember(wrapper->FindMember(L"ADD"), nullptr, kCallMethod, add.get(), ignored.get());
        ScopedValueFrame item(1);
        // A shallow copy shares the key's text with the other frame. It is set to nil before the
        // frames end, so the text is let go in one place.
        CopyValueShallow(item.arg(0), add.arg(1));
        ScopedValue value;
        wrapper->CallMember(0, nullptr, kCallGet, item.get(), value.get());
        EXPECT_EQ(value.cell.v.i32, 10);
        SetNil(item.arg(0));
    }
    EXPECT_EQ(assoc.cell.v.assoc.count, 0u);  // the variable's own array was copied
    EXPECT_EQ(wrapper->Release(), 0u);

    // Two elements by three, both from index 0, so the wrapper must count 6 below.
    const DimensionPair pairs[2] = {{2, 0}, {3, 0}};
    TypeSpec* spec = NewArrayTypeSpec(2, pairs, nullptr);
    ScopedValue array;
    InitArrayValue(array.get(), spec);
    // InitArrayValue has taken what it needs from the specification, so the test gives up its own
    // hold at once and the array goes on working.
    FreeRuntimeBlock(spec);
    EngineObjectInterface* arrayWrapper = NewArrayObject(array.get(), false);
    ScopedValueFrame one(1);
    one.arg(0)->tag = kTagInt32;
    ScopedValue out;
    EXPECT_EQ(RaisedRow([&] { arrayWrapper->CallMember(0, nullptr, kCallGet, one.get(), out.get()); }), kErrArgumentCount);
    ScopedValueFrame none(0);
    EXPECT_EQ(RaisedRow([&] { arrayWrapper->CallMember(-4, nullptr, kCallGet, none.get(), out.get()); }), 70);
    arrayWrapper->CallMember(1, nullptr, kCallGet, none.get(), out.get());
    EXPECT_EQ(out.cell.v.i32, 6);
    EXPECT_EQ(arrayWrapper->Release(), 0u);

    // The array without a shape (no TypeSpec, the value stream's empty array): no index fits
    // it, and it is no array of one dimension to enumerate.
    ScopedValue shapeless;
    // Just the tag is set, and the payload stays as the new cell has it. This is what a reader of
    // the value stream can produce, so the wrapper must not assume that a TypeSpec is there.
    shapeless.cell.tag = uint32_t(kTagArray) | kFlagOwned;
    EngineObjectInterface* shapelessWrapper = NewArrayObject(shapeless.get(), false);
    EXPECT_EQ(RaisedRow([&] { shapelessWrapper->CallMember(0, nullptr, kCallGet, one.get(), out.get()); }),
              kErrArgumentCount);
    // The put frame holds the index and then the value. Reading and writing are separate paths
    // through the wrapper, so both are tried.
    ScopedValueFrame put(2);
    put.arg(0)->tag = kTagInt32;
    put.arg(1)->tag = kTagInt32;
    EXPECT_EQ(RaisedRow([&] { shapelessWrapper->CallMember(0, nullptr, kCallPut, put.get(), out.get()); }),
              kErrArgumentCount);
    EXPECT_EQ(RaisedRow([&] { shapelessWrapper->CallMember(-4, nullptr, kCallGet, none.get(), out.get()); }), 70);
    shapelessWrapper->CallMember(1, nullptr, kCallGet, none.get(), out.get());
    // Counting is still allowed and gives 0; the refusals above concern indexing and enumeration.
    EXPECT_EQ(out.cell.v.i32, 0);
    EXPECT_EQ(shapelessWrapper->Release(), 0u);
}

// ISEXISTIN, ITEM put and ADD take their value before they look at the collection: the value here
// is a member reference whose member lets go of the container that the wrapper's reference
// reaches through its index path (H(1)). The collection is found after that: the path leads
// nowhere for ISEXISTIN, and the puts make it again (the nil variable becomes an associative
// array). Looked at first, the collection was the freed element (row 67, or a store into it).
TEST_F(AutomationBridge, CollectionMembersTakeTheirValueBeforeTheyLookAtTheCollection) {
    // valueAt tells which argument is the value: ADD takes it first, ITEM put takes it after the
    // key, and ISEXISTIN has nothing else. Row -1 means that the call succeeds.
    const struct {
        const wchar_t* member;
        uint32_t flags, count, valueAt;  // the other argument is the key 0
        int32_t row;
    } cases[] = {
        {L"ISEXISTIN", kCallValue, 1, 0, kErrUndefinedIndex},
        {L"ITEM", kCallPut, 2, 1, -1},
        {L"ADD", kCallMethod, 2, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.member)));
        ScopedValue h;
        InitAssocArrayValue(h.get());
        // Creates H(1), the container that the wrapper is to reach. It is a plain element of H, so
        // releasing H destroys it.
        ValueCell* element = AssocFindOrInsertIntKey(&h.cell.v.assoc, 1);
        const DimensionPair pair{40, 0};
        TypeSpec* spec = NewArrayTypeSpec(1, &pair, nullptr);
        if (c.flags == kCallMethod) InitAssocArrayValue(element);  // ADD needs an associative array
        else InitArrayValue(element, spec);
        FreeRuntimeBlock(spec);
        // Room for the path's head, one list and that list's single index: 4 bytes for the list's
        // count and one cell for the index.
        auto* path = static_cast<IndexPath*>(AllocRuntimeBlock(sizeof(IndexPath) + 4 + sizeof(ValueCell)));
        path->listCount = 1;
        uint32_t* list = IndexPathFirstList(path);
        *list = 1;
        IndexListCells(list)[0].tag = kTagInt32;
        IndexListCells(list)[0].v.i32 = 1;
        ScopedValue reference;
        reference.cell.tag = uint32_t(kTagReference) | kFlagOwned;
        // The reference points at the variable H and carries the index 1 separately. The container
        // is therefore looked up through the path, and a lookup done too early would hold a
        // pointer into H.
        reference.cell.v.reference.target = h.get();
        reference.cell.v.reference.path = path;
        EngineObjectInterface* wrapper = NewRefArrayObject(reference.get());

        FakeEngineObject releasing;
        // Stands for a property whose evaluation has side effects: it destroys all of H, including
        // H(1), and then answers 3.
        releasing.members[5] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
            ClearValue(h.get());
            SetNil(h.get());
            result->tag = kTagInt32;
            result->v.i32 = 3;
        };
        ScopedValueFrame arguments(c.count);
        arguments.arg(1 - c.valueAt)->tag = kTagInt32;  // the key 0 (unused for one argument)
        arguments.arg(1 - c.valueAt)->v.i32 = 0;
        // The cell set up below owns its member reference and will release the object once, so
        // that reference is taken here.
        releasing.AddRef();
        // A member reference is a call not yet made. The value comes into being when the wrapper
        // first reads the argument, which is the moment this test is about.
        arguments.arg(c.valueAt)->v.member = MemberRefPayload{&releasing, nullptr, 5, kCallValue};
        arguments.arg(c.valueAt)->tag = kFlagOwned | kTagMemberRef;
        ScopedValue answer;
        EXPECT_EQ(RaisedRow([&] {
                      wrapper->CallMember(wrapper->FindMember(c.member), nullptr, c.flags, arguments.get(), answer.get());
                  }),
                  c.row);
        // One evaluation per call: reading the argument a second time would repeat the side
        // effect.
        EXPECT_EQ(releasing.calls, 1);
        if (c.row == -1) {
            // The keys are 1 and 0, so this reads H(1)(0). Both levels were destroyed in mid-call,
            // and finding 3 there shows that the put made them again and stored into the new ones.
            ValueCell keys[2] = {};
            keys[0].tag = keys[1].tag = kTagInt32;
            keys[0].v.i32 = 1;
            ScopedValue stored;
            GetElementByIndices(h.get(), 2, keys, stored.get());
            EXPECT_EQ(stored.cell.v.i32, 3);
        }
        EXPECT_EQ(wrapper->Release(), 0u);
    }
}

// REMOVE with a key path reads the path's keys side by side: a frame that straddles two blocks of
// the value stack read its second key from beyond the first block (row 107, or another entry
// went). Every start position in a block.
TEST_F(AutomationBridge, RemoveFollowsItsKeyPathWhereverTheFrameStartsInABlock) {
    ScopedValue assoc;
    InitAssocArrayValue(assoc.get());
    EngineObjectInterface* wrapper = NewAssocArrayObject(assoc.get(), false);
    const int32_t remove = wrapper->FindMember(L"REMOVE");
    // Numbers the first n - 1 arguments 1, 2, 3 and so on, and puts `last` in the final one. For a
    // path of three with last = 7 this gives 1, 2, 7.
    auto fill = [](ScopedValueFrame& f, uint32_t n, int32_t last) {
        for (uint32_t i = 0; i < n; ++i) {
            f.arg(i)->tag = kTagInt32;
            f.arg(i)->v.i32 = i + 1 < n ? int32_t(i + 1) : last;
        }
    };
    ScopedValue ignored;
    // The bound is inclusive, so each start position within a block occurs and the first one comes
    // round once more.
    for (uint32_t padding = 0; padding <= kValueStackBlockCells; ++padding) {
        // Takes up cells on the value stack for the rest of the pass, which moves the frames below
        // along by the same number.
        ScopedValueFrame pad(padding);
        {
            ScopedValueFrame put(4);  // ITEM(1, 2, padding) = padding
            fill(put, 4, int32_t(padding));
            // fill has put 3 here, so it is replaced by the padding. Each pass then adds an entry
            // under its own key, and removing the wrong one would be noticed.
            put.arg(2)->v.i32 = int32_t(padding);
            wrapper->CallMember(0, nullptr, kCallPut, put.get(), ignored.get());
        }
        // The put frame has ended, so this one starts directly after the pad. It holds the full
        // path 1, 2, padding.
        ScopedValueFrame path(3);
        fill(path, 3, int32_t(padding));
        EXPECT_EQ(RaisedRow([&] { wrapper->CallMember(remove, nullptr, kCallMethod, path.get(), ignored.get()); }), -1)
            << "padding " << padding;
    }
    ScopedValueFrame inner(2);
    fill(inner, 2, 2);
    ScopedValue left;
    wrapper->CallMember(0, nullptr, kCallGet, inner.get(), left.get());
    ASSERT_EQ(left.cell.type(), kTypeAssocArray);
    // Reads the container at (1, 2) after the loop. It is still there but empty, so each pass
    // removed exactly its own entry and left the levels above in place.
    EXPECT_EQ(left.cell.v.assoc.count, 0u);
    EXPECT_EQ(wrapper->Release(), 0u);
}

// Three integers in an array, enumerated from a wrapper's _NEWENUM.
IEnumVARIANT* EnumeratorOfThree() {
    const DimensionPair pair = {3, 0};
    TypeSpec* spec = NewArrayTypeSpec(1, &pair, nullptr);
    ScopedValue array;
    InitArrayValue(array.get(), spec);
    FreeRuntimeBlock(spec);
    for (uint32_t i = 0; i < 3; ++i) {
        array.cell.v.array.cells[i].tag = kTagInt32;
        // The elements are 10, 20 and 30, which tells a value apart from its index.
        array.cell.v.array.cells[i].v.i32 = int32_t(10 * (i + 1));
    }
    // The local array is destroyed on return while the callers go on fetching, so the enumerator
    // cannot depend on the caller's cells.
    return NewArrayEnumerator(&array.cell.v.array);
}

TEST_F(AutomationBridge, EnumeratorsFetchWhatIsLeftAndClonesGoOnFromTheirPlace) {
    IEnumVARIANT* e = EnumeratorOfThree();
    VARIANT five[5];
    ULONG fetched = 0;
    // Asking for five of three fills what there is and answers S_FALSE with the count 3, which is
    // the IEnumVARIANT contract for a short fetch.
    EXPECT_EQ(e->Next(5, five, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(five[2].lVal, 30);
    EXPECT_EQ(e->Next(1, five, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // Skipping past the end is also S_FALSE, not an error, and Reset makes the elements available
    // again.
    EXPECT_EQ(e->Skip(10), S_FALSE);
    ASSERT_EQ(e->Reset(), S_OK);

    VARIANT one;
    // The count pointer may be null when a single element is asked for.
    ASSERT_EQ(e->Next(1, &one, nullptr), S_OK);
    ASSERT_EQ(e->Next(1, &one, nullptr), S_OK);
    IEnumVARIANT* clone = nullptr;
    // Two elements have been taken, so the clone starts at the third. Both then read 30, which
    // shows that the places are separate: the clone's step did not move the original.
    ASSERT_EQ(e->Clone(&clone), S_OK);
    ASSERT_EQ(clone->Next(1, &one, &fetched), S_OK);
    EXPECT_EQ(one.lVal, 30);
    ASSERT_EQ(e->Next(1, &one, &fetched), S_OK);
    EXPECT_EQ(one.lVal, 30);
    EXPECT_EQ(clone->Release(), 0u);

    // The same object also has the engine's interface. The engine's scan over it is refused,
    // although fetching through IEnumVARIANT works.
    auto* engine = static_cast<EngineEnumInterface*>(e);
    EXPECT_EQ(RaisedRow([&] { engine->BeginScan(); }), kErrNotScannable);
    EXPECT_EQ(e->Release(), 0u);
}

TEST_F(AutomationBridge, OutboundCallsReachAForeignObjectAndItsWrapperIsUnique) {
    // Needs the scripting runtime registered on the machine, as this test uses a real COM class
    // where the others make do with objects of their own.
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(L"Scripting.Dictionary", &clsid), S_OK);
    IDispatch* dictionary = nullptr;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&dictionary)), S_OK);
    EngineObjectInterface* wrapper = FindOrWrapDispatch(dictionary);
    EngineObjectInterface* again = FindOrWrapDispatch(dictionary);
    // Wrapping the same dispatch pointer twice gives the same wrapper with one more reference,
    // which is given back at once. Object identity in the engine can thus be compared by pointer.
    EXPECT_EQ(wrapper, again);
    again->Release();
    EXPECT_EQ(wrapper->GetDispatch(), dictionary);

    static const StaticCountedText key(L"k");
    ScopedValue ignored;
    {
        ScopedValueFrame add(2);
        add.arg(0)->tag = kTagString | kFlagStatic;
        add.arg(0)->v.text = const_cast<CountedText*>(key.get());
        add.arg(1)->tag = kTagInt32;
        add.arg(1)->v.i32 = 5;
        // The name is looked up on the foreign object, and both the DISPID and the name go into
        // the call. Add takes the key first here, unlike the engine's own ADD.
        wrapper->CallMember(wrapper->FindMember(L"Add"), L"Add", kCallMethod, add.get(), ignored.get());
    }
    ScopedValue item;
    {
        ScopedValueFrame get(1);
        get.arg(0)->tag = kTagString | kFlagStatic;
        get.arg(0)->v.text = const_cast<CountedText*>(key.get());
        wrapper->CallMember(wrapper->FindMember(L"Item"), L"Item", kCallGet, get.get(), item.get());
    }
    EXPECT_EQ(item.cell.type(), kTypeInt32);
    // The number comes back in the type it went out with: a 32-bit integer crossed as an argument
    // and returned as a result.
    EXPECT_EQ(item.cell.v.i32, 5);

    // A failing call raises its HRESULT with the argument it names.
    ScopedValueFrame twice(2);
    // The key "k" is in the dictionary already, and Add refuses a duplicate. The test asks merely
    // that some row is raised, since the foreign object chooses the HRESULT.
    twice.arg(0)->tag = kTagString | kFlagStatic;
    twice.arg(0)->v.text = const_cast<CountedText*>(key.get());
    twice.arg(1)->tag = kTagInt32;
    EXPECT_NE(RaisedRow([&] {
                  wrapper->CallMember(wrapper->FindMember(L"Add"), L"Add", kCallMethod, twice.get(), ignored.get());
              }),
              -1);
    // The wrapper gives up its reference before the test gives up its own, so the dictionary
    // outlives its wrapper.
    EXPECT_EQ(wrapper->Release(), 0u);
    dictionary->Release();
}

TEST_F(AutomationBridge, SerialisedValuesComeBackThroughTheForeignWrapper) {
    ScopedValue assoc;
    InitAssocArrayValue(assoc.get());
    ValueCell* element = AssocFindOrInsertIntKey(&assoc.cell.v.assoc, 1);
    element->tag = kTagInt32;
    element->v.i32 = 77;
    VariantHolder v;
    ValueToVariant(&v.v, assoc.get());
    // An associative array has no VARIANT type of its own, so it goes out as an object.
    ASSERT_EQ(v.v.vt, VT_DISPATCH);
    // As another engine sees it: a foreign IDispatch whose _xnvGetTvmCode carries the value.
    EngineObjectInterface* foreign = FindOrWrapDispatch(v.v.pdispVal);
    ScopedValue back;
    // The value is fetched through Automation and built anew from its serialised text, so `back`
    // is a separate array with the entry 1 = 77.
    foreign->GetValue(back.get());
    ASSERT_EQ(back.cell.type(), kTypeAssocArray);
    EXPECT_EQ(AssocFindIntKey(&back.cell.v.assoc, 1)->value.v.i32, 77);
    foreign->Release();

    // A count that does not fit the text's length is refused, even one that would wrap.
    for (uint32_t count : {0xFFFFFFFEu, 100u}) {
        wchar_t units[3] = {};
        // The count occupies the first 4 bytes, which are the first two wide units, and the text
        // ends there. A count of 100 plainly runs past it, and 0xFFFFFFFE plus those two units is
        // 0 in 32 bits.
        std::memcpy(units, &count, 4);
        ScopedValue out;
        EXPECT_EQ(RaisedRow([&] { ValueFromSerialisedText(units, 2, out.get()); }), kErrBadType) << count;
    }
}

// A type library made to order: one dispinterface with a method Test(long, BSTR*) as bool and
// one property.
ITypeInfo* ForeignTypeInfo(ICreateTypeLib2** keep) {
    // On success the caller owns two things, the returned type information and the library in
    // *keep, and has to release both. If the library cannot be created, the answer is null and
    // *keep is not set.
    ICreateTypeLib2* lib = nullptr;
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, path);
    wcscat(path, L"automation_bridge_test.tlb");
    if (FAILED(CreateTypeLib2(SYS_WIN32, path, &lib))) return nullptr;
    ICreateTypeInfo* info = nullptr;
    lib->CreateTypeInfo(const_cast<LPOLESTR>(L"IForeign"), TKIND_DISPATCH, &info);
    ITypeLib* stdole = nullptr;
    // The standard OLE library describes IDispatch. A dispinterface has to name it as its base, so
    // its type information is fetched and referenced below.
    LoadRegTypeLib(IID_StdOle, 2, 0, 0, &stdole);
    ITypeInfo* dispatchInfo = nullptr;
    stdole->GetTypeInfoOfGuid(IID_IDispatch, &dispatchInfo);
    HREFTYPE ref = 0;
    info->AddRefTypeInfo(dispatchInfo, &ref);
    // Makes IDispatch the base. Its functions are then part of the interface as the type
    // information reports it, and that shifts the index of the method added here.
    info->AddImplType(0, ref);
    TYPEDESC bstr = {};
    bstr.vt = VT_BSTR;
    ELEMDESC params[2] = {};
    params[0].tdesc.vt = VT_I4;
    // A BSTR* takes two levels: a VT_PTR whose lptdesc leads to the description of the BSTR. Both
    // descriptions are locals and need to last until AddFuncDesc has read them.
    params[1].tdesc.vt = VT_PTR;
    params[1].tdesc.lptdesc = &bstr;
    FUNCDESC f = {};
    f.memid = 1;
    f.funckind = FUNC_DISPATCH;
    f.invkind = INVOKE_FUNC;
    f.callconv = CC_STDCALL;
    f.cParams = 2;
    f.lprgelemdescParam = params;
    f.elemdescFunc.tdesc.vt = VT_BOOL;
    info->AddFuncDesc(0, &f);
    VARDESC var = {};
    var.memid = 2;
    var.varkind = VAR_DISPATCH;
    var.elemdescVar.tdesc.vt = VT_UI4;
    info->AddVarDesc(0, &var);
    // The layout has to be settled before the description is read back through ITypeInfo.
    info->LayOut();
    ITypeInfo* out = nullptr;
    // The creation interface and the reading interface belong to the same object. The caller gets
    // the reading one, and the creating one is released.
    info->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(&out));
    info->Release();
    dispatchInfo->Release();
    stdole->Release();
    *keep = lib;
    return out;
}

TEST_F(AutomationBridge, TheTypeInfoWrapperReportsForeignSignaturesInEngineTypeCodes) {
    ICreateTypeLib2* lib = nullptr;
    ITypeInfo* foreign = ForeignTypeInfo(&lib);
    ASSERT_NE(foreign, nullptr);
    ITypeInfo* wrapped = nullptr;
    ASSERT_EQ(NewTypeInfoWrapper(foreign, nullptr, &wrapped), S_OK);
    void* self = nullptr;
    // Asking for the wrapper's own interface proves that this is the wrapper and not the foreign
    // object passed through, which makes the cast below valid. The query added a reference, and
    // the Release after it takes that back.
    ASSERT_EQ(wrapped->QueryInterface(IID_TypeInfoWrapper, &self), S_OK);
    wrapped->Release();
    auto* ex = static_cast<TypeInfoWrapperInterface*>(wrapped);
    // The method is the function after IDispatch's own.
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(wrapped->GetTypeAttr(&attr), S_OK);
    // The functions of IDispatch are counted first, so the one method of the library has the
    // highest index.
    const UINT last = attr->cFuncs - 1;
    wrapped->ReleaseTypeAttr(attr);
    FuncDescHolder function = {};
    ASSERT_EQ(ex->GetFuncDescEx(last, &function), S_OK);
    EXPECT_EQ(function.desc->memid, 1);
    EXPECT_EQ(std::vector<uint8_t>(function.typeString, function.typeString + 4), (std::vector<uint8_t>{2, 5, 14, 0}));
    // The holder pairs the foreign description with a string the wrapper made; this call gives
    // both back, so a plain ReleaseFuncDesc would not be enough.
    ex->ReleaseFuncDescEx(&function);
    VarDescHolder variable = {};
    ASSERT_EQ(ex->GetVarDescEx(0, &variable), S_OK);
    EXPECT_EQ(variable.typeCode, 26u);
    ex->ReleaseVarDescEx(&variable);
    // The interface has one variable, so index 5 is out of range. The holder was used before, and
    // its pointer must be null after the failure so that nobody releases it again.
    EXPECT_EQ(ex->GetVarDescEx(5, &variable), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(variable.desc, nullptr);
    EXPECT_EQ(wrapped->Release(), 0u);
    foreign->Release();
    lib->Release();
}

// Foreign type information with one function whose description says it has `count`
// parameters and, when `described`, gives them.
class OneFunctionTypeInfo final : public MadeUpTypeInfo {
public:
    // The two settings are independent, so a test can state a number of parameters and withhold
    // their descriptions, or give a negative number.
    OneFunctionTypeInfo(SHORT count, bool described) : count_(count), described_(described) {}
    int released = 0;
    // The wrapper has to come into being without type attributes; the test relies on
    // NewTypeInfoWrapper succeeding all the same.
    HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT, FUNCDESC** out) override {
        *out = &desc_;
        // The description lives in this object and is rebuilt for each request, so it stays valid
        // for as long as the object does.
        desc_ = {};
        desc_.cParams = count_;
        desc_.lprgelemdescParam = described_ ? parameters_ : nullptr;
        return S_OK;
    }
    // Counting the releases shows whether the wrapper gives back a description that it refused,
    // where the early way out makes it easy to forget.
    void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC*) override { ++released; }
    HRESULT STDMETHODCALLTYPE GetVarDesc(UINT, VARDESC**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetNames(MEMBERID, BSTR*, UINT, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR*, UINT, MEMBERID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID, BSTR*, BSTR*, DWORD*, BSTR*) override { return E_NOTIMPL; }

private:
    SHORT count_;
    bool described_;
    FUNCDESC desc_ = {};
    ELEMDESC parameters_[2] = {};
};

TEST_F(AutomationBridge, AForeignFunctionDescriptionThatMiscountsItsParametersIsRefused) {
    struct Case {
        SHORT count;
        // Two negative counts, a count without descriptions, and a sound description that must
        // pass.
        bool described;
        HRESULT expected;
    } cases[] = {{-2, true, E_INVALIDARG}, {-1, true, E_INVALIDARG}, {2, false, E_INVALIDARG}, {2, true, S_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        auto* foreign = new OneFunctionTypeInfo(c.count, c.described);
        ITypeInfo* wrapped = nullptr;
        ASSERT_EQ(NewTypeInfoWrapper(foreign, nullptr, &wrapped), S_OK);
        auto* ex = static_cast<TypeInfoWrapperInterface*>(wrapped);
        FuncDescHolder function = {};
        EXPECT_EQ(ex->GetFuncDescEx(0, &function), c.expected);
        // For two parameters the zero that ends the string is at index 3, behind three codes,
        // which makes 2 + 2 bytes. By the same measure a count of -2 would ask for 0 bytes.
        if (c.expected == S_OK) EXPECT_EQ(function.typeString[3], 0);
        else EXPECT_EQ(function.typeString, nullptr);
        // Called after failures too: on a holder that was refused it must do nothing more, as the
        // next line allows exactly one release in either case.
        ex->ReleaseFuncDescEx(&function);
        EXPECT_EQ(foreign->released, 1);
        wrapped->Release();
        foreign->Release();
    }
}

}  // namespace

namespace {

TEST_F(AutomationBridge, StructureValuesDescribeTheirMembersInMadeUpTypeInformation) {
    const wchar_t* const names[] = {L"Name", L"Size", L"When"};
    // These specifications are locals, one for each member, and the structure type is built from
    // them in the order Name, Size, When.
    const TypeSpec text = {kTypeString}, number = {kTypeInt32}, when = {kTypeDate};
    const TypeSpec* const specs[] = {&text, &number, &when};
    StructureType* type = NewStructureType(L"Entry", 3, names, specs);
    TypeSpec spec = {kTypeStructure};
    spec.pointer = type;
    EngineObjectInterface* value = CreateStructureForSpec(&spec);
    UINT count = 0;
    ASSERT_EQ(value->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* info = nullptr;
    // There is one type information, at index 0; any other index is E_INVALIDARG.
    EXPECT_EQ(value->GetTypeInfo(1, 0, &info), E_INVALIDARG);
    ASSERT_EQ(value->GetTypeInfo(0, 0, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->cVars, 3);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    info->ReleaseTypeAttr(attr);
    LPOLESTR lower[] = {const_cast<LPOLESTR>(L"size"), const_cast<LPOLESTR>(L"other")};
    MEMBERID ids[2] = {0, 0};
    // Names match without regard to case. An unknown name gets MEMBERID_NIL in its place, yet the
    // call as a whole still answers S_OK, so a caller has to look at the ids.
    EXPECT_EQ(info->GetIDsOfNames(lower, 2, ids), S_OK);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], MEMBERID_NIL);
    VARDESC* desc = nullptr;
    // Indexes count from 0 and member ids from 1: variable 2 is When, with id 3. That is why id 2
    // above is Size.
    ASSERT_EQ(info->GetVarDesc(2, &desc), S_OK);
    EXPECT_EQ(desc->memid, 3);
    EXPECT_EQ(desc->elemdescVar.tdesc.vt, VT_DATE);
    info->ReleaseVarDesc(desc);
    BSTR name = nullptr;
    // Three members have the ids 1 to 3, so 4 is the first one that does not exist.
    EXPECT_EQ(info->GetDocumentation(4, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
    ASSERT_EQ(info->GetDocumentation(1, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::wstring(name), L"Name");
    SysFreeString(name);
    // The type lives as long as its type information does.
    EXPECT_EQ(value->Release(), 0u);
    ReleaseStructureType(type);
    ASSERT_EQ(info->GetDocumentation(2, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::wstring(name), L"Size");
    SysFreeString(name);
    EXPECT_EQ(info->Release(), 0u);
}

}  // namespace

namespace {

const CLSID CLSID_PersistThing = {0x4E2A7C10, 0x6B3D, 0x4F51, {0x8A, 0x22, 0x13, 0x35, 0x57, 0x79, 0x9B, 0x01}};

// A foreign automation object that persists one number through IPersistStream.
class PersistThing final : public IDispatch, public IPersistStream {
public:
    // The whole state of the object. The test sets it before writing and compares it after
    // reading.
    LONG number = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // The class has two COM bases and so two IUnknown parts. IUnknown is answered through the
        // IDispatch base each time, as COM compares objects by that pointer and it must not vary.
        if (iid == IID_IUnknown || iid == IID_IDispatch) *out = static_cast<IDispatch*>(this);
        else if (iid == IID_IPersistStream || iid == IID_IPersist) *out = static_cast<IPersistStream*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        // The object destroys itself, so it has to be created with new. The count starts at 1 for
        // the creator.
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override { *out = nullptr; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override {
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override { *clsid = CLSID_PersistThing; return S_OK; }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_OK; }
    // Load and Save move the same 4 bytes, and GetSizeMax promises 4, so the three have to change
    // together.
    HRESULT STDMETHODCALLTYPE Load(IStream* stream) override { return stream->Read(&number, 4, nullptr); }
    HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL) override { return stream->Write(&number, 4, nullptr); }
    HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override { size->QuadPart = 4; return S_OK; }

private:
    ULONG refs_ = 1;
};

// Stands on the test's stack, so its counts are constants and a Release cannot destroy it. For the
// same reason QueryInterface hands out the pointer without counting.
class PersistThingFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID iid, void** out) override {
        auto* thing = new PersistThing;
        const HRESULT hr = thing->QueryInterface(iid, out);
        // Gives up the creator's reference. If the query succeeded the caller's reference remains;
        // if it failed, this destroys the object and nothing is left behind.
        thing->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

TEST_F(AutomationBridge, AForeignPersistableObjectReadsBackFromTheValueStream) {
    PersistThingFactory factory;
    DWORD cookie = 0;
    // Registering the class for this process lets COM find it by its CLSID with no registry entry.
    // Reading the stream creates the object that way, so this has to come before DeserializeValue.
    ASSERT_EQ(CoRegisterClassObject(CLSID_PersistThing, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    auto* thing = new PersistThing;
    thing->number = 1234;
    ScopedValue value;
    value.cell.v.object = FindOrWrapDispatch(thing);
    // The cell owns the wrapper it was given and will release it, and the wrapper holds the
    // object. The test's own reference can go on the next line.
    value.cell.tag = kTagObject | kFlagOwned;
    thing->Release();
    // Called without a buffer, SerializeValue just measures. The second call writes and must
    // arrive at the same size, or the two passes disagree about the format.
    const uint32_t size = SerializeValue(nullptr, value.get(), 0);
    std::vector<uint8_t> bytes(size);
    ASSERT_EQ(SerializeValue(bytes.data(), value.get(), size), size);

    ScopedValue back;
    DeserializeValue(back.get(), bytes.data(), size);
    ASSERT_EQ(back.cell.type(), kTypeObject);
    IDispatch* dispatch = back.cell.v.object->GetDispatch();
    IPersistStream* persist = nullptr;
    ASSERT_EQ(dispatch->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), S_OK);
    // The cast from the interface to the class is valid since the object was made in this process
    // and apartment by the factory above, with no proxy between.
    EXPECT_EQ(static_cast<PersistThing*>(persist)->number, 1234);
    persist->Release();
    ClearValue(back.get());

    // As a named object it must describe a type, which a foreign object cannot.
    std::vector<uint8_t> named(bytes);
    const uint32_t objectTag = kTypeObject;
    // Finds the first object tag behind the header, so that equal bytes in the header are not
    // taken for it. Changing its low byte makes the stream claim a named object while the data
    // that follows stays the same.
    const auto at = std::search(named.begin() + kValueStreamHeaderSize, named.end(),
                                reinterpret_cast<const uint8_t*>(&objectTag), reinterpret_cast<const uint8_t*>(&objectTag) + 4);
    ASSERT_NE(at, named.end());
    *at = kTypeNamedObject;
    EXPECT_EQ(RaisedRow([&] { DeserializeValue(back.get(), named.data(), size); }), kErrNotNamedObject);
    // The factory is a local variable, so COM must forget it before the test returns.
    CoRevokeClassObject(cookie);
}

}  // namespace

namespace {

TEST_F(AutomationBridge, VariablesPassedByReferenceOutboundComeBackChangedOrAsTheyWere) {
    // The probe seen as a foreign object: the call leaves the engine and comes back in.
    EngineObjectInterface* foreign = FindOrWrapDispatch(object);
    ScopedValue variable, date;
    variable.cell.tag = kTagInt32;
    variable.cell.v.i32 = 1;
    SetDateValue(date.get(), 2026, 12, 26);
    static const StaticCountedText text(L"42");
    ScopedValue ignored;
    {
        ScopedValueFrame frame(2);
        // The frame's first argument refers to `variable`. It goes out as a by-reference VARIANT,
        // and on return a changed value is stored in the variable.
        InitReferenceValue(frame.arg(0), variable.get());
        frame.arg(1)->tag = kTagString | kFlagStatic;
        frame.arg(1)->v.text = const_cast<CountedText*>(text.get());
        foreign->CallMember(kMemberAssign, L"ASSIGN", kCallMethod, frame.get(), ignored.get());
    }
    // An engine variable has no fixed type, so it takes the text as it is. A caller's VT_I4
    // variable would receive the number 42 from the same call.
    EXPECT_EQ(variable.cell.type(), kTypeString);
    EXPECT_EQ(std::wstring(variable.cell.v.text->units), L"42");
    {
        ScopedValueFrame frame(1);
        InitReferenceValue(frame.arg(0), date.get());
        foreign->CallMember(kMemberKeep, L"KEEP", kCallMethod, frame.get(), ignored.get());
    }
    EXPECT_EQ(date.cell.type(), kTypeDate) << "a date the callee left alone stays a date";
    // VT_DATE has no separate form for a date without a time, so the callee saw a date with time.
    // Storing that back would have changed the variable's type, which shows that an untouched
    // argument is skipped.
    EXPECT_EQ(probe->types[0], kTypeDateTime);
    // A variable that holds the shared empty text (as a literal "" leaves it) owns no block: the
    // write-back replaces it without freeing it.
    const int32_t blocks = RuntimeLiveBlockCount();
    {
        ScopedValue empty, answer;
        empty.cell.tag = kTagString | kFlagStatic;
        empty.cell.v.text = const_cast<CountedText*>(EmptyCountedText());
        {
            ScopedValueFrame frame(1);
            InitReferenceValue(frame.arg(0), empty.get());
            foreign->CallMember(kMemberKeep, L"KEEP", kCallMethod, frame.get(), answer.get());
        }
        EXPECT_EQ(empty.cell.type(), kTypeString);
        EXPECT_EQ(std::wstring(empty.cell.v.text->units), L"");
    }
    EXPECT_EQ(RuntimeLiveBlockCount(), blocks) << "no block freed that was never allocated";
    EXPECT_EQ(foreign->Release(), 0u);
}

// A foreign object on the test's stack, known only by Invoke.
struct StackDispatch : IDispatch {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = iid == IID_IUnknown || iid == IID_IDispatch ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
};

// A foreign object whose call answers an array and puts another into its by-reference argument,
// each array holding a counted object, so that the test sees when the arrays are destroyed.
struct ArrayGiver final : StackDispatch {
    // Starts with the reference of the structure that contains it. Each array that holds it adds
    // one, so refs - 1 is the number of such arrays still alive.
    struct Counted final : IUnknown {
        LONG refs = 1;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
        ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    } counted;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                     UINT*) override {
        if (params->cArgs != 1 || params->rgvarg[0].vt != (VT_BYREF | VT_VARIANT) || !result) return E_FAIL;
        // A callee that replaces a by-reference VARIANT has to clear the old value first; from
        // then on the new array belongs to the caller.
        VariantClear(params->rgvarg[0].pvarVal);
        Give(params->rgvarg[0].pvarVal);
        Give(result);
        return S_OK;
    }
    void Give(VARIANT* into) {
        SAFEARRAYBOUND one = {1, 0};
        SAFEARRAY* array = SafeArrayCreate(VT_UNKNOWN, 1, &one);
        LONG first = 0;
        // SafeArrayPutElement takes its own reference on an interface pointer, and
        // SafeArrayDestroy gives it back. That is what links the count to the life of the array.
        SafeArrayPutElement(array, &first, &counted);
        into->vt = VT_ARRAY | VT_UNKNOWN;
        into->parray = array;
    }
};

TEST_F(AutomationBridge, ArraysThatComeBackFromAnOutboundCallGoWithTheirValues) {
    ArrayGiver giver;
    EngineObjectInterface* foreign = FindOrWrapDispatch(&giver);
    ScopedValue variable, answer;
    variable.cell.tag = kTagInt32;
    {
        ScopedValueFrame frame(1);
        InitReferenceValue(frame.arg(0), variable.get());
        foreign->CallMember(1, nullptr, kCallMethod, frame.get(), answer.get());
    }
    EXPECT_EQ(variable.cell.type(), kTypeObject);
    EXPECT_EQ(answer.cell.type(), kTypeObject);
    // One reference of its own and one for each of the two arrays, the one in the by-reference
    // argument and the one in the result.
    EXPECT_EQ(giver.counted.refs, 3);
    ClearValue(variable.get());
    SetNil(variable.get());
    ClearValue(answer.get());
    SetNil(answer.get());
    EXPECT_EQ(giver.counted.refs, 1) << "both arrays destroyed";
    EXPECT_EQ(foreign->Release(), 0u);
}

// A foreign object that counts the references the engine holds on it.
struct CountedDispatch final : StackDispatch {
    LONG refs = 1;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    // The call itself is of no interest here; the tests look at how long the engine holds the
    // object.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

// Each foreign object has one wrapper while it is wrapped, whichever wrappers are made and let
// go around it; a wrapper let go lets go of its object, and the object wrapped again gets a
// wrapper of its own.
TEST_F(AutomationBridge, EachForeignObjectKeepsItsOneWrapperWhileOthersComeAndGo) {
    CountedDispatch objects[3];
    EngineObjectInterface* wrappers[3];
    for (int i = 0; i < 3; ++i) wrappers[i] = FindOrWrapDispatch(&objects[i]);
    EXPECT_NE(wrappers[0], wrappers[1]);
    EXPECT_NE(wrappers[1], wrappers[2]);
    // The test's own reference and one from the wrapper make 2.
    for (const CountedDispatch& object : objects) EXPECT_EQ(object.refs, 2);

    EXPECT_EQ(wrappers[1]->Release(), 0u) << "neither the first made nor the last";
    EXPECT_EQ(objects[1].refs, 1);
    for (int i : {0, 2}) {
        EngineObjectInterface* again = FindOrWrapDispatch(&objects[i]);
        EXPECT_EQ(again, wrappers[i]);
        // Finding the wrapper again raised its count to 2, so this release leaves the 1 that the
        // array of wrappers stands for.
        EXPECT_EQ(again->Release(), 1u);
    }

    // The old pointer is not compared with the new one, as a new wrapper may be given the same
    // memory. What counts is the object it leads to and the reference it holds.
    EngineObjectInterface* fresh = FindOrWrapDispatch(&objects[1]);
    EXPECT_EQ(fresh->GetDispatch(), &objects[1]);
    EXPECT_EQ(objects[1].refs, 2);
    EXPECT_EQ(wrappers[0]->Release(), 0u);
    EXPECT_EQ(FindOrWrapDispatch(&objects[1]), fresh);
    // The lookup just above added a reference that was not kept in a variable. It is given back
    // here, and the next line gives back the first.
    EXPECT_EQ(fresh->Release(), 1u);
    EXPECT_EQ(fresh->Release(), 0u);
    EXPECT_EQ(wrappers[2]->Release(), 0u);
    for (const CountedDispatch& object : objects) EXPECT_EQ(object.refs, 1);
}

// An array passed in a by-reference VARIANT whose member keeps it (here as its answer) and
// assigns the argument another value: the write-back replaces the caller's array, which the
// kept wrapper still holds; the array goes when the last of its wrappers does.
TEST_F(AutomationBridge, ACallersArrayThatTheMemberKeepsGoesWithItsWrapperAfterTheWriteBack) {
    // The caller's variable: a VARIANT holding an array of one counted object.
    struct CallersArray {
        ArrayGiver::Counted counted;
        VARIANT held = Make(VT_ARRAY | VT_UNKNOWN);
        VARIANT byref = Make(VT_BYREF | VT_VARIANT);
        CallersArray() {
            // One element is enough: its reference count is 2 while the array lives and 1 once it
            // is destroyed.
            SAFEARRAYBOUND one = {1, 0};
            LONG first = 0;
            held.parray = SafeArrayCreate(VT_UNKNOWN, 1, &one);
            SafeArrayPutElement(held.parray, &first, &counted);
            byref.pvarVal = &held;
        }
    };
    VARIANT five = Make(VT_I4);
    five.lVal = 5;
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept" : "not kept");
        CallersArray variable;
        VariantHolder answer;
        // TAKE answers the old array and so keeps its wrapper, ASSIGN answers nothing. In both
        // cases the 5 is written over the caller's variable, and just the fate of the old array
        // differs.
        EXPECT_EQ(Call(kept ? kMemberTake : kMemberAssign, {variable.byref, five}, &answer.v), S_OK);
        EXPECT_EQ(variable.held.vt, VT_I4);
        EXPECT_EQ(variable.held.lVal, 5);
        // An array that the engine still holds in a wrapper goes out as that wrapper, a
        // VT_DISPATCH, and not as a SAFEARRAY.
        EXPECT_EQ(answer.v.vt, kept ? VT_DISPATCH : VT_EMPTY);
        EXPECT_EQ(variable.counted.refs, kept ? 2 : 1) << "the array lives while a wrapper holds it";
        VariantClear(&answer.v);
        EXPECT_EQ(variable.counted.refs, 1) << "and goes with the wrapper";
    }

    // The same array passed by value as well: it goes with the last of its two wrappers.
    CallersArray variable;
    VARIANT plain = Make(VT_ARRAY | VT_UNKNOWN);
    // The same SAFEARRAY pointer under a second VARIANT, without a copy. After the call the array
    // goes with its last wrapper, so the test must not clear `plain`: that would destroy it a
    // second time.
    plain.parray = variable.held.parray;
    VariantHolder answer;
    ASSERT_EQ(Call(kMemberTake, {variable.byref, five, plain}, &answer.v), S_OK);
    EXPECT_EQ(variable.held.vt, VT_I4);
    EXPECT_EQ(variable.counted.refs, 2);
    VariantClear(&answer.v);
    EXPECT_EQ(variable.counted.refs, 1);
}

// Counts the task allocations of the process (BSTRs among them, with the BSTR cache off) that
// are not yet freed.
struct OutstandingAllocations final : IMallocSpy {
    LONG outstanding = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        *out = iid == IID_IUnknown || iid == IID_IMallocSpy ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
    void* STDMETHODCALLTYPE PostAlloc(void* block) override {
        if (block) ++outstanding;
        return block;
    }
    void* STDMETHODCALLTYPE PreFree(void* block, BOOL spied) override {
        // `spied` tells whether the block was allocated while the spy was registered. Blocks from
        // before were not counted when they were made, so counting their release would push the
        // balance below its true value.
        if (block && spied) --outstanding;
        return block;
    }
    void STDMETHODCALLTYPE PostFree(BOOL) override {}
    SIZE_T STDMETHODCALLTYPE PreRealloc(void* block, SIZE_T size, void** out, BOOL) override {
        *out = block;
        return size;
    }
    void* STDMETHODCALLTYPE PostRealloc(void* block, BOOL) override { return block; }
    void* STDMETHODCALLTYPE PreGetSize(void* block, BOOL) override { return block; }
    SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
    void* STDMETHODCALLTYPE PreDidAlloc(void* block, BOOL) override { return block; }
    int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int answer) override { return answer; }
    void STDMETHODCALLTYPE PreHeapMinimize() override {}
    void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

// A foreign object whose _xnvGetTvmCode fails with an EXCEPINFO of all three texts.
struct FailingValue final : StackDispatch {
    // Answers any name with the same DISPID, so the engine's lookup of _xnvGetTvmCode succeeds and
    // the failure comes from Invoke.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* id) override {
        *id = 7;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO* info,
                                     UINT*) override {
        if (!info) return E_FAIL;
        info->scode = E_ACCESSDENIED;
        // The three strings pass to the caller with DISP_E_EXCEPTION, so the engine has to free or
        // keep each of them. A caller without an EXCEPINFO gets E_FAIL before anything is
        // allocated.
        info->bstrSource = SysAllocString(L"failing value");
        info->bstrDescription = SysAllocString(L"no value here");
        info->bstrHelpFile = SysAllocString(L"value.chm");
        return DISP_E_EXCEPTION;
    }
};

// The error of a failing value fetch takes the texts it keeps; the others are freed.
TEST_F(AutomationBridge, AFailingValueOfAForeignObjectLeavesNoTextsBehind) {
    // Static because COM may go on using a revoked spy until the blocks allocated under it are
    // freed, which can be after this test has returned.
    static OutstandingAllocations spy;
    ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
    FailingValue failing;
    EngineObjectInterface* foreign = FindOrWrapDispatch(&failing);
    // Taken once the wrapper exists, so that what it allocated belongs to the baseline and not to
    // the failing calls.
    const LONG before = spy.outstanding;
    for (bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "with an error pending" : "with none");
        if (pending) SetErrorByIndex(kErrBadValue);
        ScopedValue value;
        // With an error already pending, that one stays the reported row and the new texts have no
        // record to go into; these must be freed as well. RaisedRowKeep leaves the error state
        // standing, so the next line clears it before the allocations are compared.
        EXPECT_EQ(RaisedRowKeep([&] { foreign->GetValue(value.get()); }), pending ? kErrBadValue : 99);
        ResetErrorState();
        EXPECT_EQ(spy.outstanding, before);
    }
    EXPECT_EQ(foreign->Release(), 0u);
    CoRevokeMallocSpy();
}

// A foreign object whose every call keeps the object it is given, then fails.
struct Keeper final : StackDispatch {
    // Holds a reference of its own taken in Invoke, which the test releases later. It stands for a
    // callee that stores an argument and uses it after the call is over.
    IDispatch* kept = nullptr;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        if (params->cArgs == 1 && params->rgvarg[0].vt == VT_DISPATCH) {
            kept = params->rgvarg[0].pdispVal;
            kept->AddRef();
        }
        // Failing after the object was kept is the point: the engine takes the way out for errors,
        // where there is no write-back, and must still cut the wrapper off from the variable.
        return E_FAIL;
    }
};

// A collection passed by reference to a call that fails never takes a value of its own: a
// wrapper the callee kept must not reach the variable, whose cell the next frame takes over.
TEST_F(AutomationBridge, ACollectionKeptByACallThatFailsNoLongerReachesTheCallersVariable) {
    Keeper keeper;
    EngineObjectInterface* foreign = FindOrWrapDispatch(&keeper);
    ScopedValue variable;
    InitAssocArrayValue(variable.get());
    {
        ScopedValueFrame frame(1);
        // The variable's own collection goes out as an object that reaches the caller's cell, so
        // changes by the callee could appear there while the call runs.
        InitReferenceValue(frame.arg(0), variable.get());
        ScopedValue ignored;
        EXPECT_NE(RaisedRow([&] { foreign->CallMember(1, nullptr, kCallMethod, frame.get(), ignored.get()); }), -1);
    }
    EXPECT_EQ(foreign->Release(), 0u);
    ASSERT_NE(keeper.kept, nullptr);
    EngineObjectInterface* wrapper = nullptr;
    // Gets back from the IDispatch that the callee kept to the engine's interface. The query adds
    // a reference, and Keeper's own is dropped on the next line, so the final Release must answer
    // 0.
    ASSERT_EQ(keeper.kept->QueryInterface(IID_EngineObjectInterface, reinterpret_cast<void**>(&wrapper)), S_OK);
    keeper.kept->Release();
    // Another procedure's array now lives in the cell.
    ClearValue(variable.get());
    // The same cell now holds a different associative array. A wrapper that still had the cell's
    // address would find a valid collection there and change it unnoticed.
    InitAssocArrayValue(variable.get());
    static const StaticCountedText key(L"A");
    ScopedValueFrame add(2);
    add.arg(0)->tag = kTagInt32;
    add.arg(0)->v.i32 = 99;
    add.arg(1)->tag = kTagString | kFlagStatic;
    add.arg(1)->v.text = const_cast<CountedText*>(key.get());
    ScopedValue ignored;
    // The wrapper outlived the call but has no collection behind it any more, so ADD is refused
    // with kErrBadType and the new array stays empty.
    EXPECT_EQ(RaisedRow([&] { wrapper->CallMember(wrapper->FindMember(L"ADD"), L"ADD", kCallMethod, add.get(), ignored.get()); }),
              kErrBadType);
    EXPECT_EQ(variable.cell.v.assoc.count, 0u);
    EXPECT_EQ(wrapper->Release(), 0u);
}

}  // namespace
