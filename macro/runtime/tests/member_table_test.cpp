// The engine object interface over a member table: lookups by name and number, GetIDsOfNames,
// CallMember with its accessor choice, argument preparation, defaults, ranges and the
// default-member fallback, through a test engine class with a table of its own.
#include <cmath>
#include <cstring>
#include <vector>

#include "../../../runtime/tests/runtime_test_support.h"
#include "macro/automation_class.h"
#include "runtime/convert.h"

namespace {

// Drives an engine object through its COM-style interface against a hand-built member table, so
// that lookups and calls meet known rows. Ranges, parameter specs, argument lists and accessors
// are constants that build up to kThingTable, which the test class hands to its base on
// construction. The fixture makes one such object per test; its Call helper fills a frame and goes
// through CallMember to a handler, and the recording handlers leave what they received in `seen`.
// Objects are counted by hand: each `new` needs its own ++alive, since only the destructor changes
// the count. The last test needs no object and compares doubles.
const IID IID_TestThing = {0x7D1E5A11, 0x42B0, 0x4C7E, {0x9A, 0x31, 0x5E, 0x11, 0x20, 0x6B, 0x77, 0x01}};

constexpr MemberNameEntryOf kCount(L"COUNT");
constexpr MemberNameEntryOf kValue(L"VALUE");
constexpr MemberNameEntryOf kSetOnly(L"SETONLY");
constexpr MemberNameEntryOf kItems(L"ITEMS");
constexpr MemberNameEntryOf kNotObject(L"NOTOBJECT");
constexpr MemberNameEntryOf kItem(L"ITEM");
constexpr MemberNameEntryOf kRanged(L"RANGED");
constexpr MemberNameEntryOf kDefaulted(L"DEFAULTED");
constexpr MemberNameEntryOf kLastError(L"LASTERROR");
constexpr MemberNameEntryOf kRefused(L"REFUSED");
constexpr MemberNameEntryOf kNamed(L"NAMED");
constexpr MemberNameEntryOf kFirstParam(L"FIRST");
constexpr MemberNameEntryOf kSecondParam(L"SECOND");

// Member numbers start at 1: member n is row n - 1 of kThingMembers, so kMemberCount is row 0 and
// kMemberNamed (12) is row 11. A new member must go to the same place in both.
enum : int32_t {
    kMemberCount = 1, kMemberValue, kMemberSetOnly, kMemberItems, kMemberNotObject, kMemberItem,
    kMemberRanged, kMemberDefaulted, kMemberLastError, kMemberRefused, kMemberUnused, kMemberNamed,
};

class CTestThing;
// The class needs the table's address in its constructor and the table needs the class's methods,
// so the table is declared here and defined after both.
extern const NativeMemberTable kThingTable;

class CTestThing : public EngineAutomationClass {
    DECLARE_DYNCREATE(CTestThing)
    DECLARE_ENGINE_INTERFACE_MAP()
public:
    CTestThing() : EngineAutomationClass(&kThingTable) {}
    // The constructor leaves this alone, so whoever creates a thing must increment it or the check
    // in TearDown is off by one.
    static int alive;
    ~CTestThing() override { --alive; }

    // Starts at 7 so that a put of 5 shows.
    int32_t value = 7;
    std::vector<std::vector<ValueCell>> seen;  // shallow copies of each call's arguments
    std::vector<std::wstring> texts;           // the texts among them
    CTestThing* collection = nullptr;          // what ITEMS answers

    // Records the frame as the handler sees it, after preparation: f->count includes arguments
    // that were filled in from defaults.
    void Remember(ArgumentFrame* f) {
        std::vector<ValueCell> cells;
        for (uint32_t i = 0; i < f->count; ++i) {
            ValueCell c;
            CopyValueShallow(&c, f->arg(i));
            cells.push_back(c);
            // The shallow cell holds only a pointer to the text, and a text made for the call may
            // be gone when the test looks, so its characters are copied here.
            if (c.type() == kTypeString) texts.push_back(c.v.text->units);
        }
        seen.push_back(cells);
    }
    int32_t GetCount(ArgumentFrame*, ValueCell* r) { r->tag = kTagInt32; r->v.i32 = 3; return 0; }
    int32_t GetValue(ArgumentFrame*, ValueCell* r) { r->tag = kTagInt32; r->v.i32 = value; return 0; }
    // The new value is the last argument. At least one argument must be there, as count is
    // unsigned and count - 1 would wrap at 0; kOneArgument asks for exactly one.
    int32_t PutValue(ArgumentFrame* f, ValueCell*) { value = ValueToInt32(f->arg(f->count - 1)); return 0; }
    // `collection` must be set before ITEMS is read. GetValue puts an owned reference in the
    // result, which the receiver has to release.
    int32_t GetItems(ArgumentFrame*, ValueCell* r) { collection->m_engine.GetValue(r); return 0; }
    // Answers an integer although its accessor declares an object result, which gives the fallback
    // something it cannot index.
    int32_t GetNotObject(ArgumentFrame*, ValueCell* r) { r->tag = kTagInt32; r->v.i32 = 1; return 0; }
    // Adding 100 to the first argument marks the result as coming from here: 105 means that ITEM
    // ran and was given 5.
    int32_t Item(ArgumentFrame* f, ValueCell* r) {
        Remember(f);
        r->tag = kTagInt32;
        r->v.i32 = 100 + ValueToInt32(f->arg(0));
        return 0;
    }
    int32_t Record(ArgumentFrame* f, ValueCell*) { Remember(f); return 0; }
    // The refused member has a working accessor like its neighbours, so its kErrCannotRun can come
    // only from this answer.
    BOOL IsInvokeAllowed(LONG member) override { return member != kMemberRefused; }
};
int CTestThing::alive = 0;
IMPLEMENT_DYNCREATE(CTestThing, EngineAutomationClass)
IMPLEMENT_ENGINE_INTERFACE_MAP(CTestThing, IID_TestThing)

const uint32_t kNone = 0;
// GetMemberSignature answers the address held in the accessor, so tests compare with &kOne and not
// with the number 1.
const uint32_t kOne = 1;
const uint8_t kIntResult[] = {kTypeInt32};
const uint8_t kObjectResult[] = {kTypeObject};
const ArgumentList kNoArguments = {0, 0, nullptr};
const ArgumentList kAnyArguments = {0, kNoArgumentLimit, nullptr};
const ArgumentList kOneArgument = {1, 1, nullptr};

// Both ends belong to the range: 1 and 10 pass, 0 and 11 do not.
const ValueRange kOneToTen = {kRangeLowerInclusive | kRangeUpperInclusive, {{1, 10}}};
// Only the lower end belongs to the range: 100 passes and 200 fails.
const ValueRange kHundreds = {kRangeLowerInclusive, {{100, 200}}};
// The ranges are alternatives and the list ends with null. A value needs to lie in one of them:
// 100 is outside the first but passes by the second, while 11 is in neither.
const ValueRange* const kRangedRanges[] = {&kOneToTen, &kHundreds, nullptr};
const ParameterSpec kRangedFirst = {kPrepareConvert | kParamOptional, kTypeInt32, 0, nullptr, nullptr, nullptr, nullptr};
// Positions in the specs count from 0, but an error reports them from 1, so a bad value here is
// reported as argument 2.
const ParameterSpec kRangedSecond = {kPrepareConvertRanged, kTypeInt32, 1, nullptr, nullptr, nullptr, kRangedRanges};
const ParameterSpec* const kRangedSpecs[] = {&kRangedFirst, &kRangedSecond, nullptr};
const ArgumentList kRangedArguments = {2, 2, kRangedSpecs};

const int32_t kFortyTwo = 42;
constexpr StaticCountedText kDefaultText(L"none");
// The default is read through a pointer to a 32-bit integer but delivered in the declared type, so
// the handler gets 42 in an int16 cell.
const ParameterSpec kDefaultFirst = {kPrepareConvert | kParamDefault, kTypeInt16, 0, &kFortyTwo, nullptr, nullptr, nullptr};
// The cell is pointed straight at this static text, with no copy made, so the text must outlive
// every call that uses it.
const ParameterSpec kDefaultSecond = {kPrepareConvert | kParamDefault, kTypeString, 1, kDefaultText.get(), nullptr, nullptr, nullptr};
// Optional without a default: when it is missing nothing is filled in, and the frame stops at the
// two positions before it.
const ParameterSpec kDefaultThird = {kPrepareIntegerOrText | kParamOptional, kTypeVariant, 2, nullptr, nullptr, nullptr, nullptr};
const ParameterSpec* const kDefaultSpecs[] = {&kDefaultFirst, &kDefaultSecond, &kDefaultThird, nullptr};
const ArgumentList kDefaultArguments = {0, 3, kDefaultSpecs};

// The method is a template argument, so each accessor refers to an instantiation made for that one
// method.
#define HANDLER(f) MemberHandlerOf<CTestThing, &CTestThing::f>
const MemberAccessor kGetCount = {HANDLER(GetCount), &kNone, &kNoArguments, kIntResult};
const MemberAccessor kGetValue = {HANDLER(GetValue), &kNone, &kNoArguments, kIntResult};
// Shared by VALUE and SETONLY, so a put to either changes the same field.
const MemberAccessor kPutValue = {HANDLER(PutValue), &kOne, &kOneArgument, kIntResult};
const MemberAccessor kGetItems = {HANDLER(GetItems), &kNone, &kNoArguments, kObjectResult};
const MemberAccessor kGetNotObject = {HANDLER(GetNotObject), &kNone, &kNoArguments, kObjectResult};
const MemberAccessor kCallItem = {HANDLER(Item), &kOne, &kAnyArguments, kIntResult};
const MemberAccessor kCallRanged = {HANDLER(Record), &kNone, &kRangedArguments, kIntResult};
const MemberAccessor kCallDefaulted = {HANDLER(Record), &kNone, &kDefaultArguments, kIntResult};
const MemberAccessor kCallRecord = {HANDLER(Record), &kNone, &kAnyArguments, kIntResult};
#undef HANDLER

// A parameter's index in this null-terminated list is the id GetIDsOfNames gives it: FIRST is 0
// and SECOND is 1.
const MemberNameEntry* const kNamedParameters[] = {kFirstParam.get(), kSecondParam.get(), nullptr};

// Each row holds the name, the parameter names, the accessor for reading or calling, the accessor
// for putting, and flags. A null accessor means that the member cannot be used that way. The empty
// row holds number 11 open, so that NAMED stays 12 and a gap in the numbering is tested too.
const MemberDescriptor kThingMembers[] = {
    {kCount.get(), nullptr, &kGetCount, nullptr, 0},
    {kValue.get(), nullptr, &kGetValue, &kPutValue, 0},
    {kSetOnly.get(), nullptr, nullptr, &kPutValue, 0},
    {kItems.get(), nullptr, &kGetItems, nullptr, 0},
    {kNotObject.get(), nullptr, &kGetNotObject, nullptr, 0},
    {kItem.get(), nullptr, &kCallItem, nullptr, kMemberIsMethod},
    {kRanged.get(), nullptr, &kCallRanged, nullptr, kMemberIsMethod},
    {kDefaulted.get(), nullptr, &kCallDefaulted, nullptr, kMemberIsMethod},
    {kLastError.get(), nullptr, &kCallRecord, nullptr, kMemberIsMethod},
    {kRefused.get(), nullptr, &kCallRecord, nullptr, kMemberIsMethod},
    {nullptr, nullptr, nullptr, nullptr, 0},
    {kNamed.get(), kNamedParameters, &kCallRecord, nullptr, kMemberIsMethod},
};
// The entries are written in member order, but the lookup needs them by signed hash, which the
// first test checks. The empty row has no entry, so its number cannot be reached by name.
const auto kThingIndex = SortedMemberIndex<11>({{
    {kCount.get(), kMemberCount}, {kValue.get(), kMemberValue}, {kSetOnly.get(), kMemberSetOnly},
    {kItems.get(), kMemberItems}, {kNotObject.get(), kMemberNotObject}, {kItem.get(), kMemberItem},
    {kRanged.get(), kMemberRanged}, {kDefaulted.get(), kMemberDefaulted}, {kLastError.get(), kMemberLastError},
    {kRefused.get(), kMemberRefused}, {kNamed.get(), kMemberNamed},
}});
// Indexed by role, with -1 for a role nobody fills. Only slot 2, kRoleItem, is set; it makes ITEM
// the member that indexes a collection.
const int32_t kThingRoles[7] = {-1, -1, kMemberItem, -1, -1, -1, -1};
const EngineClassRecord kThingClass = {IID_TestThing, nullptr};
// The counts 11, 7 and 12 are written by hand and must change together with the index, the roles
// and the member rows.
const NativeMemberTable kThingTable = {&kThingClass, 1, kThingIndex.data(), 11, kThingRoles, 7, kThingMembers, 12,
                                       nullptr, 0};

// Holds one thing per test and the interface pointer that owns its only reference. `thing` is a
// plain view of the same object for looking at its fields, and is dead once `object` has been
// released.
class MemberTables : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        thing = new CTestThing;
        ++CTestThing::alive;
        object = thing->engineInterface();
    }
    void TearDown() override {
        // This should be the last reference, so the destructor runs here and the count falls to 0.
        // A reference that a test or a call failed to give back leaves it at 1 or more.
        object->Release();
        EXPECT_EQ(CTestThing::alive, 0);
        RuntimeTest::TearDown();
    }
    std::vector<std::vector<ValueCell>>& seen() { return thing->seen; }

    // Calls a member with integer arguments (nil for kNil) and answers the result cell.
    static constexpr int32_t kNil = INT32_MIN;
    void Call(int32_t member, uint32_t flags, std::vector<int32_t> args, ValueCell* result) {
        ScopedValueFrame frame(static_cast<uint32_t>(args.size()));
        for (size_t i = 0; i < args.size(); ++i) {
            ValueCell* c = frame.arg(static_cast<uint32_t>(i));
            if (args[i] == kNil) c->tag = kTagNil;
            else {
                c->tag = kTagInt32;
                c->v.i32 = args[i];
            }
        }
        object->CallMember(member, nullptr, flags, frame.get(), result);
        // The count is read after the call because filling in defaults can raise it: DEFAULTED
        // called with no arguments ends with 2.
        ASSERT_TRUE(seen().empty() || seen().back().size() <= frame.get()->count);
    }

    CTestThing* thing = nullptr;
    EngineObjectInterface* object = nullptr;
};

TEST_F(MemberTables, NamesFoldCaseAndWidthAndTheIndexIsSortedBySignedHash) {
    EXPECT_EQ(object->FindMember(L"LASTERROR"), kMemberLastError);
    EXPECT_EQ(object->FindMember(L"lasterror"), kMemberLastError);
    // The same name in full-width lower-case letters, so both foldings are needed to find it.
    EXPECT_EQ(object->FindMember(L"\xFF4C\xFF41\xFF53\xFF54\xFF45\xFF52\xFF52\xFF4F\xFF52"), kMemberLastError);
    // One letter too many, and below one too few: a match on a prefix is not enough.
    EXPECT_EQ(object->FindMember(L"LASTERRORS"), -1);
    EXPECT_EQ(object->FindMember(L"LASTERRO"), -1);
    // LASTERROR has nine letters; the count includes the terminator.
    EXPECT_EQ(kLastError.count, 10u);
    // The + 1 turns "less than" into "not greater", so equal hashes are allowed. The casts matter:
    // compared as unsigned, hashes with the top bit set would belong at the end and not at the
    // start.
    for (size_t i = 1; i < kThingIndex.size(); ++i)
        EXPECT_LT(static_cast<int32_t>(kThingIndex[i - 1].name->hash), static_cast<int32_t>(kThingIndex[i].name->hash) + 1);
    // Every name is found through the index, whatever the sign of its hash.
    for (const auto& entry : kThingIndex) EXPECT_EQ(object->FindMember(entry.name->units), entry.member);
    EXPECT_EQ(object->CheckMemberName(kMemberCount, L"COUNT"), 0);
    EXPECT_EQ(object->CheckMemberName(kMemberCount, L"COUNTS"), -1);
    // The empty row has no name, and an empty text does not count as a match for it.
    EXPECT_EQ(object->CheckMemberName(kMemberUnused, L""), -1);
    EXPECT_EQ(object->CheckMemberName(99, L"COUNT"), -1);
    EXPECT_EQ(object->GetRoleMember(kRoleItem), kMemberItem);
    EXPECT_EQ(object->GetRoleMember(kRoleNewEnum), -1);
    // The table has roles 0 to 6, so 7 is the first one past its end.
    EXPECT_EQ(object->GetRoleMember(7), -1);
}

TEST_F(MemberTables, InterfacesAndReferenceCountingGoThroughTheCommandTarget) {
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    EXPECT_EQ(static_cast<void*>(dispatch), static_cast<void*>(object));
    void* own = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_TestThing, &own), S_OK);
    EXPECT_EQ(own, static_cast<void*>(object));
    // Starts as a non-null pointer, so that the failed query is seen to clear it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(IID_IPersist, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // The fixture's reference and the two successful queries make 3, so the two releases answer 2
    // and 1, and the fixture's own is left for TearDown.
    EXPECT_EQ(object->Release(), 2u);
    EXPECT_EQ(dispatch->Release(), 1u);
    EXPECT_EQ(object->GetOwnerObject(), static_cast<CObject*>(thing));
    EXPECT_EQ(object->GetDispatch(), static_cast<IDispatch*>(object));
    EXPECT_EQ(object->KeepAsObject(), 1);
    EXPECT_EQ(object->IsNamedObject(), 0);
    EXPECT_EQ(object->GetTypeDefinition(), nullptr);
    UINT n = 9;
    EXPECT_EQ(object->GetTypeInfoCount(&n), S_OK);
    EXPECT_EQ(n, 1u);
    // With this flag set the object reports no type information at all; it is cleared again below,
    // so that index 1 fails for being out of range.
    thing->enginePart()->setFlags(kPartNoTypeInfo);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(object->GetTypeInfo(0, 0, &info), E_NOTIMPL);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(object->GetTypeInfoCount(&n), S_OK);
    EXPECT_EQ(n, 0u);
    thing->enginePart()->setFlags(0);
    EXPECT_EQ(object->GetTypeInfo(1, 0, &info), E_INVALIDARG);
    ScopedValue value;
    object->GetValue(value.get());
    // The owned flag says that the cell carries a reference of its own, which ScopedValue gives
    // back before TearDown counts the objects.
    EXPECT_EQ(value.cell.tag, kTagObject | kFlagOwned);
    EXPECT_EQ(value.cell.v.object, object);
}

// COUNT can be read by a get or a method call, but has no put accessor. SETONLY has only a put
// accessor, so a get is "not readable" while a method call finds no such member. Number 113 lies
// past the table, and flags of 0 select no accessor even for a member that exists.
TEST_F(MemberTables, CallMemberPicksTheAccessorByTheCallFlags) {
    struct Case {
        int32_t member;
        uint32_t flags;
        int row;  // -1: no error
    } cases[] = {
        {kMemberCount, kCallGet, -1},    {kMemberCount, kCallMethod, -1},  {kMemberCount, kCallPut, kErrPropertyNotWritable},
        {kMemberSetOnly, kCallGet, kErrPropertyNotReadable}, {kMemberSetOnly, kCallMethod, kErrNoSuchMember},
        {kMemberValue, kCallPut, -1},    {kMemberUnused, kCallGet, kErrNoSuchMember}, {113, kCallGet, kErrNoSuchMember},
        {kMemberRefused, kCallMethod, kErrCannotRun}, {kMemberCount, 0, kErrNoSuchMember},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member * 100 + static_cast<int>(c.flags));
        ScopedValue result;
        // A put needs the value to store; the other calls are made without arguments.
        const std::vector<int32_t> args = (c.flags & kCallPut) ? std::vector<int32_t>{5} : std::vector<int32_t>{};
        EXPECT_EQ(RaisedRow([&] { Call(c.member, c.flags, args, result.get()); }), c.row);
    }
    // The field started at 7, so the one put that was allowed did reach its handler.
    EXPECT_EQ(thing->value, 5);
    int isMethod = 9;
    EXPECT_EQ(object->GetMemberSignature(kMemberItem, kCallValue, &isMethod), &kOne);
    EXPECT_EQ(isMethod, 1);
    // An empty row answers null without raising, while a member that exists but lacks the accessor
    // asked for raises, as the next check shows.
    EXPECT_EQ(object->GetMemberSignature(kMemberUnused, kCallValue, &isMethod), nullptr);
    EXPECT_EQ(RaisedRow([&] { object->GetMemberSignature(kMemberCount, kCallPut, &isMethod); }), kErrPropertyNotWritable);
}

TEST_F(MemberTables, APropertyReadWithArgumentsIndexesTheCollectionItGives) {
    auto* items = new CTestThing;
    ++CTestThing::alive;
    thing->collection = items;
    ScopedValue result;
    // The getter of ITEMS takes no arguments, so it runs without the 5, and the 5 then goes to
    // ITEM, the default member of the object it gave: 100 + 5 = 105.
    Call(kMemberItems, kCallValue, {5}, result.get());
    EXPECT_EQ(result.cell.tag, kTagInt32);
    EXPECT_EQ(result.cell.v.i32, 105);
    // The call was recorded by the collection and not by `thing`, which shows which object ran
    // ITEM.
    ASSERT_EQ(items->seen.size(), 1u);
    EXPECT_EQ(RaisedRow([&] { Call(kMemberNotObject, kCallValue, {5}, result.get()); }), kErrNotObjectExpression);
    // A getter that takes arguments has no fallback: the count is wrong.
    EXPECT_EQ(RaisedRow([&] { Call(kMemberRanged, kCallValue, {1}, result.get()); }), kErrArgumentCount);
    // The collection's temporary is released: only the test's own reference is left.
    EXPECT_EQ(items->engineInterface()->Release(), 0u);
}

TEST_F(MemberTables, ARangeFailureNamesTheArgumentAndRestoresTheContext) {
    // Position 9 is a marker that no argument here can have, so a context left behind by the call
    // would show.
    const ArgumentContext outer{nullptr, 9};
    g_argumentContext = outer;
    ScopedValue result;
    struct Case {
        int32_t second;
        int row;
    } cases[] = {{1, -1}, {10, -1}, {0, kErrBadValue}, {11, kErrBadValue}, {100, -1}, {200, kErrBadValue}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        // This variant keeps the pending error, so that its argument position can be read;
        // ResetErrorState below then drops it before the next case.
        const int row = RaisedRowKeep([&] { Call(kMemberRanged, kCallMethod, {kNil, c.second}, result.get()); });
        EXPECT_EQ(row, c.row);
        if (row == kErrBadValue) EXPECT_EQ(PendingErrorRecord()->argumentPosition, 2u);
        EXPECT_EQ(g_argumentContext.position, 9u);
        ResetErrorState();
        g_argumentContext = outer;
    }
    // The context is global, so the marker must not stay behind for later tests.
    g_argumentContext = ArgumentContext{nullptr, 0};
    // An optional argument that is nil stays nil.
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen().front()[0].type(), kTypeNil);
}

TEST_F(MemberTables, MissingArgumentsTakeTheirDefaults) {
    ScopedValue result;
    // Positions 0 and 1 have defaults and position 2 has none, so an empty frame grows to two
    // cells.
    Call(kMemberDefaulted, kCallMethod, {}, result.get());
    ASSERT_EQ(seen().size(), 1u);
    ASSERT_EQ(seen()[0].size(), 2u) << "the frame grows to the last defaulted position";
    EXPECT_EQ(seen()[0][0].tag, kTagInt16);
    EXPECT_EQ(seen()[0][0].v.i16, 42);
    EXPECT_EQ(seen()[0][1].type(), kTypeString);
    EXPECT_EQ(seen()[0][1].v.text, kDefaultText.get()) << "the default text is borrowed";
    // A nil argument takes the default too; a given one is converted.
    Call(kMemberDefaulted, kCallMethod, {kNil, 12}, result.get());
    EXPECT_EQ(seen()[1][0].v.i16, 42);
    ASSERT_EQ(seen()[1][1].type(), kTypeString);
    // One text for each call: the default from the first and the converted 12 from the second.
    ASSERT_EQ(thing->texts.size(), 2u);
    EXPECT_EQ(thing->texts[0], L"none");
    EXPECT_EQ(thing->texts[1], L"12");
}

TEST_F(MemberTables, IntegerOrTextLeavesNumbersAndTextsAndConvertsTheRest) {
    ScopedValue result;
    // The frame is built by hand because Call takes only integers and nil, and because the cell is
    // examined after the call.
    ScopedValueFrame frame(3);
    frame.arg(0)->tag = kTagNil;
    frame.arg(1)->tag = kTagNil;
    SetDateValue(frame.arg(2), 2024, 5, 6);
    object->CallMember(kMemberDefaulted, nullptr, kCallMethod, frame.get(), result.get());
    // Preparation works in the caller's frame: the date's own cell now holds the text.
    EXPECT_EQ(frame.arg(2)->type(), kTypeString);
    // Frees the converted text before the tag is overwritten; after that nothing would know that
    // the cell owned it.
    ClearValue(frame.arg(2));
    frame.arg(2)->tag = kTagReal8;
    frame.arg(2)->v.r8 = 2.5;
    object->CallMember(kMemberDefaulted, nullptr, kCallMethod, frame.get(), result.get());
    EXPECT_EQ(frame.arg(2)->tag, kTagReal8);
}

TEST_F(MemberTables, GetIDsOfNamesUsesItsOwnCopyOfTheNames) {
    // The names lie in read-only memory: a write into the array would fault.
    static const wchar_t* const kUnknown[] = {L"NOSUCH", L"a", L"b"};
    // Filled with 5 so that each entry is seen to be written, including those after the name that
    // failed.
    DISPID ids[3] = {5, 5, 5};
    // When the member itself is unknown the parameter names cannot be looked up, so all three ids
    // become -1.
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(kUnknown), 3, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], -1);
    EXPECT_EQ(ids[1], -1);
    EXPECT_EQ(ids[2], -1);
    static const wchar_t* const kNamedCall[] = {L"named", L"second", L"third"};
    // An unknown parameter name gets -1, but the call still succeeds.
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(kNamedCall), 3, 0, ids), S_OK);
    EXPECT_EQ(ids[0], kMemberNamed);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], -1);
    static const wchar_t* const kOne[] = {L"\xFF43\xFF4F\xFF55\xFF4E\xFF54"};
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(kOne), 1, 0, ids), S_OK);
    EXPECT_EQ(ids[0], kMemberCount);
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, nullptr, 1, 0, ids), E_INVALIDARG);
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(kOne), 0, 0, ids), E_INVALIDARG);
}

TEST(RealNearness, LastPlaceUnitsNaNInfinityAndTinyValues) {
    // Steps a double by a number of last-place units by adding to its bits. For a negative number
    // this moves away from zero, so plus(-1.0, 64) is below -1.0 and the comparison expects 1.
    auto plus = [](double x, int64_t units) {
        uint64_t bits;
        std::memcpy(&bits, &x, 8);
        bits += static_cast<uint64_t>(units);
        std::memcpy(&x, &bits, 8);
        return x;
    };
    const double nan = std::nan("");
    const double inf = HUGE_VAL;
    // Up to 63 units apart counts as equal and 64 does not: 0x1FFFF and 0x2003F are 64 apart,
    // while 0xFFFF and 0x1000A are only 11 apart and equal. NaN equals itself and sorts below both
    // 5 and infinity. The smallest denormal equals zero but is less than 1e-300.
    struct Case {
        double a, b;
        int expected;
    } cases[] = {
        {1.0, plus(1.0, 63), 0},      {1.0, plus(1.0, 64), -1},    {plus(1.0, 65536), 1.0, 1},
        {1.0, plus(1.0, 65536), -1},  {plus(1.0, 0xFFFF), plus(1.0, 0x10000 + 10), 0},
        {plus(1.0, 0x1FFFF), plus(1.0, 0x20000 + 63), -1}, {-1.0, plus(-1.0, 63), 0}, {-1.0, plus(-1.0, 64), 1},
        {2.0, 1.0, 1},                {-2.0, 1.0, -1},             {nan, 5.0, -1},        {5.0, nan, 1},
        {nan, nan, 0},                {5.0, -inf, 1},              {-inf, -inf, 0},       {inf, inf, 0},
        {inf, nan, 1},                {0.0, -0.0, 0},              {0.0, 4.9e-324, 0},    {4.9e-324, 1e-300, -1},
        {-1e-300, 0.0, -1},           {1e308, inf, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(CompareRealsNearlyEqual(c.a, c.b), c.expected);
    }
}

}  // namespace
