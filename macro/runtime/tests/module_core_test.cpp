/*
 * Checks what a module does around compilation: mapping source offsets to lines, taking and
 * freeing compiled code, merging option words, and locating errors raised while code is emitted.
 * The module is driven through its `operations` table in a fixed order: resetForCompile points the
 * emitter at the module's own tables, code is emitted, and takeCode hands the finished block over.
 * Error locations depend on global state, the current module and the offset of the emitter's last
 * record, so the test that uses them restores the first and destroys the emitter to switch off the
 * second.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "macro/execution_state.h"
#include "macro/module_core.h"
#include "macro/test_module.h"
#include "macro_test_support.h"
#include "runtime/heap.h"

namespace {

TEST(ModuleCore, SourcePositionsMapToLinesAndColumns) {
    // Offsets at which lines start. Lines and columns count from 1: position 6 is in the line that
    // starts at 2, so its column is 6 - 2 + 1 = 5. The last line has no end, so position 100 gives
    // column 100 - 7 + 1 = 94.
    const uint32_t lines[] = {0, 2, 7};
    struct {
        uint32_t position, line, column;
    } cases[] = {
        {0, 1, 1}, {1, 1, 2}, {2, 2, 1}, {6, 2, 5}, {7, 3, 1}, {100, 3, 94},
    };
    for (const auto& c : cases) {
        uint32_t line = 9, column = 9;
        LocateSourcePosition(lines, 3, c.position, &line, &column);
        EXPECT_EQ(line, c.line) << c.position;
        EXPECT_EQ(column, c.column) << c.position;
    }
    uint32_t line = 9, column = 9;
    // Without a line table the answer is 0 for both, which no real position gives.
    LocateSourcePosition(nullptr, 0, 5, &line, &column);
    EXPECT_EQ(line, 0u);
    EXPECT_EQ(column, 0u);
    const uint32_t one[] = {0};
    LocateSourcePosition(one, 1, 0, &line, &column);
    EXPECT_EQ(line, 1u);
    EXPECT_EQ(column, 1u);
}

// Fills a module the way a compilation does: names, code, variables, a line table and a block.
void CompileSomethingInto(TestModule& module, CodeEmitter* e) {
    EXPECT_EQ(module.operations->resetForCompile(&module, e), module.emitterFlags);
    TestText a(L"A");
    // The one variable declared here becomes the single cell that the module holds after takeCode.
    DeclareTableVariable(e->variables, e->names, &e->arena, a, nullptr);
    BeginCodeBlock(e, kStMainBlock, 0, sizeof(MainBlockRecord));
    EmitInstruction(e, kStStop, 1, 4);
    module.operations->takeCode(&module, InsertBlockByLine(e), -1);
    module.lineTable.count = 1;
    // Must come from the runtime heap, because the module frees it on reset. Four bytes hold one
    // offset.
    module.lineTable.offsets = static_cast<uint32_t*>(AllocRuntimeBlock(4));
    module.lineTable.offsets[0] = 0;
    // Only its being freed matters, so its contents are left unset.
    module.declarationBlock = static_cast<uint8_t*>(AllocRuntimeBlock(12));
}

TEST(ModuleCore, TheTestModuleFreesWhatItHoldsOnResetAndAnswersItsFlags) {
    // Taken outside the inner scope, so that the last check also covers what the module's
    // destructor frees.
    const int32_t before = RuntimeLiveBlockCount();
    {
        TestModule module;
        module.emitterFlags = 4;
        CodeEmitter e;
        InitCodeEmitter(&e);
        CompileSomethingInto(module, &e);
        EXPECT_NE(module.compiledCode, nullptr);
        EXPECT_EQ(module.variableCellCount, 1u);
        EXPECT_EQ(module.variableCells[0].tag, kTagNil);
        EXPECT_EQ(module.operations->variableCell(&module, 0), &module.variableCells[0]);
        const int32_t holding = RuntimeLiveBlockCount();
        EXPECT_GT(holding, before);
        // A second reset frees all of it and hands the emitter the module's empty tables.
        EXPECT_EQ(module.operations->resetForCompile(&module, &e), 4u);
        EXPECT_EQ(module.compiledCode, nullptr);
        EXPECT_EQ(module.declarationBlock, nullptr);
        EXPECT_EQ(module.lineTable.offsets, nullptr);
        EXPECT_EQ(e.names, &module.names);
        EXPECT_EQ(e.variables, &module.variables);
        EXPECT_EQ(e.blockList, &module.scopes);
        EXPECT_EQ(e.module, &module);
        // The emitter is still alive here, so after the reset neither it nor the module holds a
        // block.
        EXPECT_EQ(RuntimeLiveBlockCount(), before);
        // Fills the module again, so that this time its destructor has something to free.
        CompileSomethingInto(module, &e);
        DestroyCodeEmitter(&e);
    }
    EXPECT_EQ(RuntimeLiveBlockCount(), before);
}

TEST(ModuleCore, OptionsAreLoadedWithoutBit28AndStoredKeepingTheTopBits) {
    TestModule module;
    // Bit 28 is set in 0xB0000103, and loading clears only that bit, which gives 0xA0000103.
    module.optionWords = {0xB0000103u, 0x11223344u};
    RuntimeOptionWords loaded{};
    module.operations->loadOptions(&module, &loaded);
    EXPECT_EQ(loaded.options, 0xA0000103u);
    EXPECT_EQ(loaded.units, 0x11223344u);
    // The top four bits of the new word are dropped and the module's old ones kept: 0xB from the
    // old word and 0x4000800 from the new one make 0xB4000800.
    const RuntimeOptionWords store{0x44000800u, 0x01020304u};
    uint8_t* bytes = module.operations->options(&module, &store);
    EXPECT_EQ(module.optionWords.options, 0xB4000800u);
    // The pointer returned leads to the units word, whose lowest byte comes first: 0x01020304
    // reads as 04, 03, 02, 01.
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[3], 0x01);
    EXPECT_EQ(module.operations->optionWord(&module), 0x04000800u);
    EXPECT_EQ(module.publicInterface()->GetImplementation(), &module);
    int context = 0;
    module.publicInterface()->SetContext(&context);
    EXPECT_EQ(module.publicInterface()->GetContext(), &context);
}

TEST(ModuleCore, ErrorsRaisedWhileGeneratingAreLocatedAtTheLastRecordEmitted) {
    TestModule module;
    void* savedModule = g_execution.currentModule;
    // The module is local to this test, so the saved pointer must be put back before the test
    // ends.
    g_execution.currentModule = &module;
    CodeEmitter e;
    InitCodeEmitter(&e);
    module.operations->resetForCompile(&module, &e);
    module.lineTable.count = 3;
    module.lineTable.offsets = static_cast<uint32_t*>(AllocRuntimeBlock(12));
    const uint32_t lines[] = {0, 5, 9};
    std::memcpy(module.lineTable.offsets, lines, sizeof(lines));

    auto raise = [](uint32_t row) -> ErrorRecord {
        ErrorRecord copy{};
        try {
            RaiseError(row);
        } catch (CTvmException* ex) {
            // The copy outlives the pending error, so any pointers in it may be stale after the
            // clear.
            copy = ex->m_record;  // only its numbers are read
            ClearPendingError();
        }
        return copy;
    };
    // Before any record the position is -1: nothing is located.
    ErrorRecord r = raise(42);
    EXPECT_EQ(r.line, 0u);
    EmitInstruction(&e, kExLocal, 7, 8);
    for (uint32_t row : {42u, 113u, 114u, 132u, 176u}) {
        r = raise(row);
        EXPECT_EQ(r.innerCode, row);
        EXPECT_EQ(r.line, 2u) << row;
        EXPECT_EQ(r.column, 3u) << row;
    }
    EXPECT_TRUE(g_errorOffsetOverride.active);
    EXPECT_EQ(g_errorOffsetOverride.offset, 7);
    // The location follows the newest record: 12 is in the line that starts at 9, at column 4.
    EmitInstruction(&e, kExLocal, 12, 8);
    r = raise(42);
    EXPECT_EQ(r.line, 3u);
    EXPECT_EQ(r.column, 4u);
    // Destroying the emitter also ends the override; otherwise later errors would still be placed
    // at offset 12.
    DestroyCodeEmitter(&e);
    EXPECT_FALSE(g_errorOffsetOverride.active);
    r = raise(42);
    EXPECT_EQ(r.line, 0u);
    g_execution.currentModule = savedModule;
}

}  // namespace
