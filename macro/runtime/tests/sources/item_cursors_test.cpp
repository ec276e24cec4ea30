// The module cursors over compiled code: its blocks, every record inside them, and records
// replaced by objects of the embedding application.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiled_source_fixture.h"
#include "macro/executor.h"
#include "macro/item_cursors.h"
#include "macro/module_classes.h"

namespace {

// An object that stands for an expression: it evaluates to its number and counts its release.
struct Standing : CodeExtension {
    int32_t value;
    // The object is a local of a test and not on the heap, so its release only adds to this count
    // and deletes nothing; the tests read the count after the record that held the object is gone.
    int released = 0;
    explicit Standing(int32_t v) : value(v) {}
    void STDMETHODCALLTYPE Release() override { ++released; }
    void STDMETHODCALLTYPE Evaluate(ValueCell* result) override {
        result->tag = kTagInt32;
        result->v.i32 = value;
    }
};

// Deletes the cursor at the end of the scope, also when a failed ASSERT leaves the test early.
struct CursorHolder {
    ItemCursor* cursor;
    ~CursorHolder() { cursor->Delete(); }
};

class ItemCursors : public CompiledSourceTest {
protected:
    // The module's code goes before the base fixture is torn down. A test may have called freeAll
    // itself already, so a second call has to be harmless.
    void TearDown() override {
        module_.freeAll();
        CompiledSourceTest::TearDown();
    }
    void Compile(const wchar_t* text) { CompileInto(module_, text); }
    ItemCursor* Cursor(uint32_t kind) { return module_.publicInterface()->CreateCursor(kind); }
    // Walks a fresh cursor of kind 0 to its end. The pointers lead into the compiled code itself,
    // so they hold only until the module is freed or compiled again, and a replaced record shows
    // its new kind through them.
    std::vector<uint8_t*> Records() {
        CursorHolder records{Cursor(0)};
        std::vector<uint8_t*> all;
        while (void* record = records.cursor->NextItem()) all.push_back(static_cast<uint8_t*>(record));
        return all;
    }
    uint8_t* FirstOfKind(uint32_t kind) {
        for (uint8_t* record : Records())
            if (RecordKind(record) == kind) return record;
        return nullptr;
    }
    // Runs the main block anew and reads R afterwards. The code is not compiled again in between,
    // so a record replaced since the last run shows in the answer.
    int32_t RunForR() {
        RunMainBlock(static_cast<const MainBlockRecord*>(module_.compiledCode), &module_);
        return IntegerVariable(module_, L"R");
    }

    TestModule module_;
};

// The main block computes F(1) = 2, F(2) = 3 and R = 3 * 2 = 6. Together with F and S it makes
// three blocks, and the WITH in S supplies the one end marker that lies inside a body.
constexpr const wchar_t* kModule =
    L"DECLARE VARIABLE R\n"
    L"FUNCTION F(N)\nF = N + 1\nEND FUNCTION\n"
    L"SUB S\nWITH NOTHING\nEND WITH\nEND SUB\n"
    L"R = F(F(1)) * 2\n";

TEST_F(ItemCursors, TheItemCursorStepsOverTheBlocksInChainOrder) {
    Compile(kModule);
    CursorHolder items{Cursor(kItemCursorKind)};
    std::vector<void*> blocks;
    // On a fresh cursor CurrentItem takes the first step, so the loop starts with this block and
    // calls NextItem only from the second one on.
    void* first = items.cursor->CurrentItem();
    while (void* block = blocks.empty() ? first : items.cursor->NextItem()) blocks.push_back(block);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0], module_.scopes.chainHead);
    // Written as i + 1 < size, because size() - 1 would wrap around for an empty list.
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        EXPECT_EQ(static_cast<MainBlockRecord*>(blocks[i])->nextSegment, blocks[i + 1]);
    int procedures = 0, mains = 0;
    for (void* block : blocks) {
        const uint32_t kind = RecordKind(static_cast<uint8_t*>(block));
        procedures += kind == kStScopeHeader;
        mains += kind == kStMainBlock;
    }
    EXPECT_EQ(procedures, 2);
    EXPECT_EQ(mains, 1);
    // A cursor that has reached its end keeps answering null and does not start again.
    EXPECT_EQ(items.cursor->NextItem(), nullptr);
    Standing object(1);
    EXPECT_EQ(RowRaisedBy([&] { items.cursor->ReplaceItem(first, &object); }), 15u);
}

TEST_F(ItemCursors, TheRecordCursorStepsOverEveryRecordOfEveryBlock) {
    Compile(kModule);
    const std::vector<uint8_t*> records = Records();
    int calls = 0, withs = 0, endMarkers = 0;
    for (uint8_t* record : records) {
        const uint32_t kind = RecordKind(record);
        EXPECT_TRUE(kind < 27 || (kind >= 128 && kind <= 213)) << kind << " is no record of a block's body";
        calls += kind == kExCallName;
        withs += kind == kStWith;
        endMarkers += kind == kStEndMarker;
    }
    EXPECT_EQ(calls, 2) << "both calls of F, the inner inside the outer's arguments";
    EXPECT_EQ(withs, 1);
    EXPECT_EQ(endMarkers, 1) << "END WITH's marker; the blocks' own end markers are not walked";
    CursorHolder again{Cursor(0)};
    EXPECT_EQ(again.cursor->CurrentItem(), records.front());
    EXPECT_EQ(again.cursor->CurrentItem(), records.front()) << "CurrentItem takes no step once there is one";
}

TEST_F(ItemCursors, AReplacedRecordEvaluatesItsObject) {
    Compile(kModule);
    CursorHolder records{Cursor(0)};
    uint8_t* call = nullptr;
    // The walk meets a call before the records of its arguments, so the first call found is the
    // outer one. Replacing it takes the inner call away too.
    while (auto* record = static_cast<uint8_t*>(records.cursor->NextItem()))
        if (RecordKind(record) == kExCallName) {
            call = record;  // the outer F(...)
            break;
        }
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(RunForR(), 6);
    // The objects answer in place of the whole outer call, and the multiplication by 2 stays: 20
    // gives R = 40 and 30 gives R = 60.
    Standing first(20), second(30);
    // The record is rewritten where it stands: the same address now holds the placeholder, and the
    // cursor still stands on it, so it can be replaced a second time.
    records.cursor->ReplaceItem(call, &first);
    EXPECT_EQ(RecordKind(call), kExExtension);
    EXPECT_EQ(records.cursor->CurrentItem(), call);
    EXPECT_EQ(RunForR(), 40);
    records.cursor->ReplaceItem(call, &second);
    EXPECT_EQ(first.released, 1) << "the object it stood for before is released";
    EXPECT_EQ(RunForR(), 60);
    // The walk goes on behind the whole replaced call: the inner call is gone with it.
    int calls = 0;
    for (uint8_t* record : Records()) calls += RecordKind(record) == kExCallName;
    EXPECT_EQ(calls, 0);
    const auto* main = static_cast<const MainBlockRecord*>(module_.compiledCode);
    // The release is asked for here because second is a local of this body, which has ended by the
    // time TearDown frees the module.
    ReleaseCodeRecords(static_cast<uint8_t*>(main->releaseChain), nullptr);
    EXPECT_EQ(second.released, 1) << "releasing the block's code releases the object it holds";
}

TEST_F(ItemCursors, AModuleReleasesTheObjectsItsRecordsStandFor) {
    ModuleItemInterface* module = NewScriptModule(nullptr, false, nullptr);
    CountedText* source = CountedTextFromWide(kModule);
    if (IUnknown* names = module->Compile(source, 0)) names->Release();
    FreeCountedText(source);
    Standing object(3);
    {
        // The inner scope deletes the cursor before the module's last Release, so that no cursor
        // is left on code that is gone.
        CursorHolder records{module->CreateCursor(0)};
        while (auto* record = static_cast<uint8_t*>(records.cursor->NextItem()))
            if (RecordKind(record) == kExCallName) {
                records.cursor->ReplaceItem(record, &object);
                break;
            }
    }
    // Placing the object in the code does not release it; only the end of the module's code does.
    EXPECT_EQ(object.released, 0);
    EXPECT_EQ(module->Release(), 0u);
    EXPECT_EQ(object.released, 1);
}

TEST_F(ItemCursors, ReplacingAnExpressionTakesItsPatternsOutOfTheReleaseChain) {
    Compile(L"OPTION MATCH\nDECLARE VARIABLE R, Y\nY = \"ab\"\nR = (Y LIKE \"a*\") AND (Y LIKE \"x*\")\n"
            L"SELECT CASE Y\nCASE IS LIKE \"a*\"\nR = R + 1\nEND SELECT\n");
    const auto* main = static_cast<const MainBlockRecord*>(module_.compiledCode);
    // The case item heads the release chain. The two LIKE patterns of the assignment follow it
    // there, and they lie inside the AND that is replaced below.
    uint8_t* item = FirstOfKind(kCaseLikeConstant);
    ASSERT_EQ(main->releaseChain, item);
    CursorHolder records{Cursor(0)};
    uint8_t* both = nullptr;
    while (auto* record = static_cast<uint8_t*>(records.cursor->NextItem()))
        if (RecordKind(record) == kExAnd) {
            both = record;
            break;
        }
    ASSERT_NE(both, nullptr);
    Standing stands(5);
    records.cursor->ReplaceItem(both, &stands);
    // The chain now runs from the case item to the placeholder and ends there.
    std::vector<uint32_t> kinds;
    // Each link is a signed distance from the record itself, and 0 ends the chain. The placeholder
    // keeps its link at 8, the other records at 4, so the kind has to be looked at before the link
    // is read.
    for (auto* r = static_cast<uint8_t*>(main->releaseChain); r;) {
        kinds.push_back(RecordKind(r));
        const int32_t link = RecordKind(r) == kExExtension ? static_cast<int32_t>(RecordWord(r, 8)) : RecordWord(r, 4);
        r = link ? r + link : nullptr;
    }
    EXPECT_EQ(kinds, (std::vector<uint32_t>{kCaseLikeConstant, kExExtension}));
    // The object gives R = 5 in place of the AND; Y is "ab", so CASE IS LIKE "a*" matches and adds
    // 1.
    EXPECT_EQ(RunForR(), 6);
    // Freed inside the body while stands still exists, since the module's code calls its Release.
    module_.freeAll();
    EXPECT_EQ(stands.released, 1) << "the module's code goes, and the object it holds with it";
}

TEST_F(ItemCursors, WhatCannotBeReplacedIsRow15) {
    Compile(kModule);
    CursorHolder records{Cursor(0)};
    uint8_t* statement = static_cast<uint8_t*>(records.cursor->NextItem());
    ASSERT_LT(RecordKind(statement), 30u);
    Standing object(1);
    EXPECT_EQ(RowRaisedBy([&] { records.cursor->ReplaceItem(statement, &object); }), 15u) << "a statement record";
    uint8_t* small = nullptr;
    // The walk goes on from the first statement to the use of N in F, which leaves F as the
    // cursor's current block for the refusals that follow.
    while (auto* record = static_cast<uint8_t*>(records.cursor->NextItem()))
        if (RecordKind(record) == kExParameter) {
            small = record;
            break;
        }
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(RowRaisedBy([&] { records.cursor->ReplaceItem(small, &object); }), 15u) << "too small for the placeholder";
    EXPECT_EQ(RowRaisedBy([&] { records.cursor->ReplaceItem(small + 4, &object); }), 15u) << "no record starts there";
    // A record of another block than the cursor's current one.
    uint8_t* call = nullptr;
    // Without a break the last call wins, which is the inner F(1) of the main block. It could be
    // replaced by its kind; only the block it lies in is wrong for this cursor.
    for (uint8_t* record : Records())
        if (RecordKind(record) == kExCallName) call = record;
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(RowRaisedBy([&] { records.cursor->ReplaceItem(call, &object); }), 15u) << "outside the current block";
    // A refused replacement leaves the object with the caller, unreleased.
    EXPECT_EQ(object.released, 0);
}

}  // namespace
