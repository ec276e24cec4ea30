// The option word: setters, the lock, readers, save and restore, and the runtime's hook.
#include <gtest/gtest.h>

#include "macro/execution_state.h"
#include "macro/runtime_options.h"
#include "runtime/convert.h"
#include "runtime/hooks.h"

namespace {

// Checks that changes to the two shared option words touch only the bits they should, and that
// other readers see the same words. Each test loads words of its own with SetOptionWords, goes
// through the setters and reads the result back with GetOptionWords. The words outlive a test, so
// the fixture copies both before it and puts them back afterwards.
class RuntimeOptions : public ::testing::Test {
protected:
    void SetUp() override { saved_ = GetOptionWords(); }
    void TearDown() override { SetOptionWords(&saved_); }
    RuntimeOptionWords saved_{};
};

TEST_F(RuntimeOptions, EachSetterChangesOnlyItsBitsAndTheRuntimeSeesTheWord) {
    const RuntimeOptionWords zero = {0, 0};
    SetOptionWords(&zero);
    struct Case {
        int (*set)(bool);
        uint32_t bit;
    } cases[] = {
        {SetEngineFlag01, 1u << 8}, {SetEngineFlag02, 1u << 9}, {SetEngineFlag04, 1u << 10},
        {SetEngineFlag08, 1u << 11}, {SetEngineFlag40, 1u << 14},
    };
    // Earlier bits stay set, so the word grows from 0x100 through 0x300 to 0x4F00, and a setter
    // that cleared a neighbour's bit would fail.
    for (const Case& c : cases) {
        const uint32_t before = GetOptionWords().options;
        EXPECT_EQ(c.set(true), 0);
        EXPECT_EQ(GetOptionWords().options, before | c.bit);
        EXPECT_EQ(g_runtimeHooks.runtimeOptionWord(), before | c.bit);
    }
    EXPECT_EQ(GetOptionBase(), 1u);
    EXPECT_EQ(GetBinaryOption(), 1u);
    EXPECT_EQ(SetEngineFlag01(false), 0);
    EXPECT_EQ(GetOptionBase(), 0u);
    EXPECT_EQ(GetOptionWords().options, 0x4E00u);

    EXPECT_EQ(SetCompareTextMode(true), 0);
    EXPECT_EQ(GetCompareMode(), 3u);
    EXPECT_EQ(SetCompareTextMode(false), 0);
    EXPECT_EQ(GetCompareMode(), 0u);

    // The values 1, 2 and 4 land on 0x1000, 0x2000 and 0x8000; bit 14 between them is
    // SetEngineFlag40's, hence the mask 0xB000.
    EXPECT_EQ(SetCompareOptions(1 | 4), 0);
    EXPECT_EQ(GetOptionWords().options & 0xB000u, 0x9000u);
    EXPECT_EQ(SetCompareOptions(2), 0);
    EXPECT_EQ(GetOptionWords().options & 0xB000u, 0x2000u);
    EXPECT_EQ(GetOptionWords().options & ~0xB000u, 0x4E00u) << "the other bits stay";

    EXPECT_EQ(SetOptionUnits(0x00FF00FFu, 0x000C000Cu), 0);
    EXPECT_EQ(GetOptionWords().units, 0x000C000Cu);
    EXPECT_EQ(CurrentDateUnits().date, 12) << "the conversions read the same companion word";
    EXPECT_EQ(CurrentDateUnits().datetime, 12);
}

TEST_F(RuntimeOptions, LockedOptionsRefuseEverySetterAndStayAsTheyAre) {
    const RuntimeOptionWords locked = {kOptionLocked | 0x100, 0x04000004};
    SetOptionWords(&locked);
    // Both values are tried because one alone may match the current bit: true would change nothing
    // for SetEngineFlag01, whose 0x100 is already set.
    for (int (*set)(bool) : {SetEngineFlag01, SetEngineFlag02, SetEngineFlag04, SetEngineFlag08, SetEngineFlag40,
                             SetCompareTextMode}) {
        EXPECT_EQ(set(false), -1);
        EXPECT_EQ(set(true), -1);
    }
    EXPECT_EQ(SetCompareOptions(7), -1);
    EXPECT_EQ(SetOptionUnits(0xFF, 1), -1);
    EXPECT_EQ(GetOptionWords().options, kOptionLocked | 0x100);
    EXPECT_EQ(GetOptionWords().units, 0x04000004u);
    // Loading a module's words is not a setter: it is never refused.
    EXPECT_EQ(ReplaceOptionBits(0xFF, 3), kOptionLocked | 0x100);
    // The mask 0xFF confines the change to the low byte, and the call above returned the word from
    // before it.
    EXPECT_EQ(GetOptionWords().options, kOptionLocked | 0x103);
}

TEST_F(RuntimeOptions, ASavedStatePutsBackBothWordsAndTheCurrentRecord) {
    const RuntimeOptionWords first = {0x100, 0x0C0C};
    SetOptionWords(&first);
    int record = 0;
    g_execution.currentRecord = &record;
    OptionState* state = SaveOptionState();
    const uint32_t other[] = {0x400, 0};
    SetOptionWord(other);
    EXPECT_EQ(GetOptionWords().options, 0x400u);
    EXPECT_EQ(GetOptionWords().units, 0x0C0Cu) << "SetOptionWord takes only the first word";
    // A full mask with value 0 wipes the units, so the restore has both words to put back.
    SetOptionUnits(0xFFFFFFFF, 0);
    g_execution.currentRecord = nullptr;
    RestoreRuntimeOptions(state);
    FreeOptionState(state);
    EXPECT_EQ(GetOptionWords().options, 0x100u);
    EXPECT_EQ(GetOptionWords().units, 0x0C0Cu);
    EXPECT_EQ(g_execution.currentRecord, &record);
    // The record is a local, so the global pointer must not outlive this test.
    g_execution.currentRecord = nullptr;
}

}  // namespace
