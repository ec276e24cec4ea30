// Host calls through the layer: descriptors become the cells a member sees, frames go on
// every way out, names that are missing make no call, and the non-throwing calls answer codes.
#include "fixtures.h"

#include <cstring>
#include <shlobj.h>

namespace {

using namespace preview;
using testing_support::RaisedRow;
using testing_support::RecordingObject;

// NvRaiseEntry is given the address of this entry, and RaisedRow then reports the same 87.
const NvCatalogueEntry kRow87 = {87};

// The stack's blocks are made on first use and kept: grow it before taking the counts.
uint32_t WarmStackTop() {
    NvPopStack(NvReserveStackCells(64));
    return NvValueStack.top;
}

// A snapshot to compare with after a call: the stack top and the number of live blocks have to be
// back where they were.
struct StackState {
    uint32_t top = WarmStackTop();
    // Members are initialised in declaration order, so this count has to stay below top: the
    // warming in WarmStackTop may make blocks, and they must already be included.
    int32_t blocks = NvLiveBlockCount();
    void ExpectUnchanged() const {
        EXPECT_EQ(NvValueStack.top, top);
        EXPECT_EQ(NvLiveBlockCount(), blocks);
    }
};

TEST(HostCallDescriptors, CellsAsTheMemberSeesThem) {
    RecordingObject target, argument;
    ValueCell referenced{};
    referenced.tag = kTagInt32;
    const StackState before;
    HostValue result;
    // Eight descriptors in one call, so that each conversion is checked at its own place in the
    // same frame.
    InvokeById(&target, 12, kCallMethod, result.get(),
               {TextArg(L""), TextArg(L"ab"), BoolArg(5), ObjectArg(&argument), UnknownArg(nullptr),
                RefArg(&referenced), IntArg(-3), ObjectArg(nullptr)});
    ASSERT_EQ(target.calls.size(), 1u);
    const RecordingObject::Call& call = target.calls[0];
    EXPECT_EQ(call.member, 12);
    EXPECT_EQ(call.flags, kCallMethod);
    // In the order of the descriptors above. The null IUnknown arrives as 0x00400001, while the
    // null object keeps the low half 0x0010 of a real object and differs from it only in the upper
    // half.
    const uint32_t expected[] = {0x4080000E, 0x8080000E, 0x00400002, 0x80880010,
                                 0x00400001, 0x40A00016, 0x00400005, 0x40880010};
    ASSERT_EQ(call.tags.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(call.tags[i], expected[i]) << "argument " << i;
    EXPECT_EQ(call.texts[1], L"ab");
    // The object argument held one reference of its own during the call, dropped with the frame.
    ASSERT_EQ(call.objectRefs.size(), 2u);  // the object, then the null object
    EXPECT_EQ(call.objectRefs[0], 2u);
    EXPECT_EQ(argument.refs, 1u);
    // The target has no behaviour set, so this is the default answer of RecordingObject.
    EXPECT_EQ(result.cell.v.i32, 7);
    before.ExpectUnchanged();
}

TEST(HostCallDescriptors, BooleanIsTrueForAnyNonZeroAndAnUnknownTagIsATypeError) {
    RecordingObject target;
    target.behaviour = [](int32_t, ValueFrame* frame, ValueCell*) {
        ValueCell* cell = NvStackCell(frame->base);
        // The table is indexed by the cell's type. The check runs inside the member, while the
        // frame still exists.
        EXPECT_TRUE(NvTruthTable[cell->type()](cell));
    };
    HostValue result;
    InvokeById(&target, 1, kCallMethod, result.get(), {BoolArg(5)});
    ArgDesc bad = NilArg();
    // A valid descriptor is taken and only its tag overwritten, so the tag alone causes the error.
    bad.tag = 26;
    const StackState before;
    // The text stands before the bad descriptor, so it is already converted when row 67 is raised;
    // the snapshot then shows that it was given back.
    EXPECT_EQ(RaisedRow([&] { InvokeById(&target, 1, kCallMethod, result.get(), {TextArg(L"kept"), bad}); }), 67);
    before.ExpectUnchanged();
}

TEST(HostCallFrames, ReleasedWhenTheMemberOrAConversionRaises) {
    RecordingObject target;
    target.behaviour = [](int32_t, ValueFrame*, ValueCell*) { NvRaiseEntry(&kRow87); };
    // One snapshot serves all three calls: each of them must return to it, not just the last.
    const StackState before;
    HostValue result;
    // No arguments: an empty block, nothing to release.
    EXPECT_EQ(RaisedRow([&] { CallMethodById(&target, 3, result.get()); }), 87);
    before.ExpectUnchanged();
    EXPECT_EQ(RaisedRow([&] { CallMethodById(&target, 3, result.get(), {TextArg(L"owned"), IntArg(1)}); }), 87);
    before.ExpectUnchanged();
    // The second descriptor's conversion raises after the first made an owned text.
    DecimalNumber bad{};
    bad.signAndCount = 30;  // more digits than a decimal holds
    EXPECT_EQ(RaisedRow([&] { CallMethodById(&target, 3, result.get(), {TextArg(L"owned"), DecimalArg(&bad)}); }), 66);
    before.ExpectUnchanged();
    // Three calls were made but two reached the member: in the third the decimal raised row 66
    // during conversion, before the call.
    EXPECT_EQ(target.calls.size(), 2u);
}

TEST(HostCallByName, MissingMembersMakeNoCall) {
    RecordingObject target;
    HostValue result;
    // Filled with a known 7 so that an untouched cell can be told from one that was cleared.
    result.cell.tag = kTagInt32;
    result.cell.v.i32 = 7;
    EXPECT_FALSE(GetPropertyByName(&target, L"Missing", result.get()));
    EXPECT_EQ(result.cell.tag, kTagInt32);
    EXPECT_EQ(result.cell.v.i32, 7);
    EXPECT_FALSE(SetPropertyByName(&target, L"Missing", {IntArg(1)}));
    EXPECT_TRUE(target.calls.empty());

    // The lower-case name is found because FindMember compares without regard to case.
    EXPECT_TRUE(SetPropertyByName(&target, L"value", {IntArg(1)}));
    // With no result cell given, the answer 7 goes to a temporary cell, which the check below
    // expects to be cleared.
    EXPECT_TRUE(CallMethodByName(&target, L"VALUE", nullptr));
    ASSERT_EQ(target.calls.size(), 2u);
    EXPECT_EQ(target.calls[0].member, 5);
    EXPECT_EQ(target.calls[0].flags, kCallPut);
    EXPECT_EQ(target.calls[1].flags, kCallMethod);
    // The temporary cell that took the result is nil again.
    EXPECT_EQ(TemporaryCells(1)->tag, kTagNil);
    // A get clears the caller's cell right before the call.
    target.behaviour = [](int32_t, ValueFrame*, ValueCell* r) { EXPECT_EQ(r->tag, kTagNil); };
    // The cell still holds the 7 from the start of the test, so the nil seen by the member comes
    // from this get.
    EXPECT_TRUE(GetPropertyByName(&target, L"Value", result.get()));
    EXPECT_EQ(target.calls.back().flags, kCallValue);

    // Done by hand because RaisedRow returns just a row, while here the class of the exception and
    // its m_sc matter. A null target throws; it does not count as a missing member.
    try {
        GetPropertyByName(nullptr, L"Value", result.get());
        FAIL() << "no exception";
    } catch (CException* e) {
        ASSERT_TRUE(e->IsKindOf(RUNTIME_CLASS(COleException)));
        EXPECT_EQ(static_cast<COleException*>(e)->m_sc, E_UNEXPECTED);
        e->Delete();
    }
}

TEST(HostCallTry, CodesForMissingObjectsMembersAndRaisingMembers) {
    RecordingObject target;
    target.behaviour = [](int32_t member, ValueFrame*, ValueCell*) {
        if (member == 6) NvRaiseEntry(&kRow87);
    };
    HostValue result;
    EXPECT_EQ(TryGetPropertyByName(&target, L"Missing", result.get()), -1);
    // The same null object that makes GetPropertyByName throw is answered with -1 here, like a
    // missing member.
    EXPECT_EQ(TryGetPropertyByName(nullptr, L"Value", result.get()), -1);
    EXPECT_EQ(TryGetPropertyByName(&target, L"Value", result.get()), 0);
    const StackState before;
    EXPECT_EQ(TryGetPropertyByName(&target, L"Fails", result.get(), {TextArg(L"x")}), 210);  // row 87's maker code
    // No exception reaches the test, so the call itself must have cleared the pending flag.
    EXPECT_FALSE(NvPendingError()->flags & kErrorPending);
    before.ExpectUnchanged();
    EXPECT_EQ(TryCallGlobalByName(L"Main", result.get()), -1);
}

TEST(HostValues, Int16RangeAndTexts) {
    struct Case {
        int32_t value;
        int expectedRow;  // -1: passes
    } cases[] = {{32767, -1}, {-32768, -1}, {40000, 49}, {-32769, 49}};
    // Both ends of the 16-bit range pass; 40000 and -32769, one below the lower end, raise row 49.
    for (const Case& c : cases) {
        ValueCell cell{};
        cell.tag = kTagInt32;
        cell.v.i32 = c.value;
        int16_t got = 0;
        EXPECT_EQ(RaisedRow([&] { got = HostValueToInt16(&cell); }), c.expectedRow) << c.value;
        // When the conversion raises, got keeps its 0, so it is compared only for the passing
        // cases.
        if (c.expectedRow == -1) EXPECT_EQ(got, c.value);
    }
    // Taken before the inner scope: the two texts are destroyed at its closing brace, and the
    // count must then be the same again.
    const int32_t blocks = NvLiveBlockCount();
    {
        HostText text;
        ValueCell number{};
        number.tag = kTagReal8;
        number.v.r8 = 12.5;
        preview::GetValueText(&number, text.get());
        EXPECT_STREQ(text.c_str(), L"12.5");
        HostText mid;
        // Starting at index 1 leaves three characters of "12.5"; the excess in the length of 100
        // is cut off.
        TextMid(mid.get(), text.get(), 1, 100);
        EXPECT_STREQ(mid.c_str(), L"2.5");
        EXPECT_EQ(TextFind(text.get(), L".5", 0), 2);
        // From index 3 only "5" is left, so the match at index 2 is no longer found.
        EXPECT_EQ(TextFind(text.get(), L".5", 3), -1);
    }
    EXPECT_EQ(NvLiveBlockCount(), blocks);
}

}  // namespace

namespace {

TEST(HostCallDescriptors, PointerPayloadsAreCopiedOrBorrowedByTheirState) {
    RecordingObject target;
    uint8_t bytes[3] = {1, 2, 3};
    // Both holders point at the same array, so comparing pointers later shows which one was
    // borrowed and which copied.
    const ByteHolder shared{kHolderShared, 3, bytes};
    const ByteHolder owned{kHolderOwned, 3, bytes};
    DecimalNumber decimal{};
    decimal.exponent = 1;
    // The exponent of 1 places the point after the first of the two digit pairs 12 and 34.
    decimal.signAndCount = 0x80 | 2;  // -12.34
    decimal.digits[0] = 12;
    decimal.digits[1] = 34;
    const int64_t amount = 123456;
    const __time64_t when = 1525132800;  // 2018-05-01 00:00 UTC
    tm local{};
    // The expected date is computed in local time, so the test does not depend on the machine's
    // time zone.
    _localtime64_s(&local, &when);
    std::vector<ValueCell> seen;
    target.behaviour = [&](int32_t, ValueFrame* frame, ValueCell*) {
        // The cells are copied out during the call because the frame does not outlive it. The
        // copies are shallow, so a payload pointer may be compared afterwards but not followed.
        for (uint32_t i = 0; i < frame->count; ++i) seen.push_back(*NvStackCell(frame->base + i));
    };
    HostValue result;
    InvokeById(&target, 1, kCallMethod, result.get(),
               {BytesArg(&shared), BytesArg(&owned), DecimalArg(&decimal), CurrencyArg(&amount), DateArgFromTime(&when)});
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].tag, 0x4080000Fu);
    EXPECT_EQ(seen[0].v.binary.bytes, bytes);
    EXPECT_EQ(seen[1].tag, 0x8080000Fu);
    EXPECT_NE(seen[1].v.binary.bytes, bytes);
    EXPECT_EQ(seen[2].tag, kFlagOwned | kTagDecimal);
    EXPECT_EQ(seen[3].tag, kTagCurrency);
    EXPECT_EQ(seen[3].v.currency, amount);
    EXPECT_EQ(seen[4].tag, kTagDate);
    EXPECT_EQ(seen[4].v.date.day, local.tm_mday);
    // tm_mon counts from 0 and tm_year from 1900: May 2018 is 4 and 118.
    EXPECT_EQ(seen[4].v.date.month, local.tm_mon + 1);
    EXPECT_EQ(seen[4].v.date.year, local.tm_year + 1900);
}

}  // namespace
