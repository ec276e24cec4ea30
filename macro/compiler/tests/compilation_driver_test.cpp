/*
 * Checks what CompileModule leaves behind: the error it raises, the module's line table,
 * declaration block, code and option words, and the global engine state. The tests go through
 * Compile, which turns a raised CTvmException into a plain RaisedError or hands on the returned
 * object. Where a test must tell an untouched field from a rewritten one, it seeds the field with
 * a known value first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compiler/compilation_driver.h"
#include "macro/execution_state.h"
#include "macro/runtime_options.h"
#include "macro/test_module.h"
#include "runtime/error.h"
#include "runtime/heap.h"

namespace {

struct RaisedError {
    bool raised = false;
    std::wstring category, message;
    uint32_t code = 0, nvCode = 0, row = 0, topic = 0, line = 0, column = 0;
};

// The source text is freed on both paths. An object stored in result belongs to the caller, who
// must release it; without result it is released here. If the compile raises, result is left
// unwritten.
RaisedError Compile(TestModule& module, const wchar_t* text, uint32_t mode = 0, IUnknown** result = nullptr) {
    RaisedError r;
    CountedText* source = CountedTextFromWide(text);
    try {
        IUnknown* object = CompileModule(&module, source, mode);
        if (result) *result = object;
        else if (object) object->Release();
    } catch (CTvmException* e) {
        const ErrorRecord& rec = e->m_record;
        r.raised = true;
        // The category's count includes the terminating zero, so one unit is dropped.
        r.category.assign(rec.category->units, rec.category->count - 1);
        r.message = rec.message;
        r.code = static_cast<uint32_t>(rec.code);
        r.nvCode = rec.nvCode;
        r.row = rec.innerCode;
        r.topic = rec.topicId;
        r.line = rec.line;
        r.column = rec.column;
        // rec refers into the caught exception, so its fields are copied out before the pending
        // error is cleared.
        ClearPendingError();
    }
    FreeCountedText(source);
    return r;
}

uint8_t* HeapBytes(std::initializer_list<uint8_t> bytes) {
    auto* block = static_cast<uint8_t*>(AllocRuntimeBlock(bytes.size()));
    std::memcpy(block, bytes.begin(), bytes.size());
    return block;
}

TEST(CompilationDriver, ASyntaxErrorIsRaisedWithItsLocationAndLeavesTheModuleAsItWas) {
    TestModule module;
    module.lineTable.count = 1;
    module.lineTable.offsets = reinterpret_cast<uint32_t*>(HeapBytes({0, 0, 0, 0}));
    module.declarationBlock = HeapBytes({8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xFF});
    int oldCode = 0;
    module.compiledCode = &oldCode;
    uint32_t* oldLines = module.lineTable.offsets;
    uint8_t* oldBlock = module.declarationBlock;

    // The error sits on the closing parenthesis, where an operand was due: the 11th character of
    // the third line, counting both from 1.
    const RaisedError r = Compile(module, L"%A = 1\n%B = 2\n%C = (1 + )\n");
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.category, L"SyntaxError");
    EXPECT_EQ(r.code, 0x800401E4u);
    EXPECT_EQ(r.nvCode, 100u);
    EXPECT_EQ(r.row, 122u);
    // The topic carries the row in its low part: 0x30000 + 122 = 0x3007A.
    EXPECT_EQ(r.topic, 0x3007Au);
    EXPECT_EQ(r.message, L"構文に誤りがあります。");
    EXPECT_EQ(r.line, 3u);
    EXPECT_EQ(r.column, 11u);
    // No reset and unchanged pointers show that a failed parse never replaces the module's earlier
    // results.
    EXPECT_EQ(module.resetCount, 0u);
    EXPECT_EQ(module.compiledCode, &oldCode);
    EXPECT_EQ(module.lineTable.offsets, oldLines);
    EXPECT_EQ(module.declarationBlock, oldBlock);
    // The pointer leads to a local int, so it is taken out before the module is destroyed.
    module.compiledCode = nullptr;
}

TEST(CompilationDriver, TheEngineStateIsAsBeforeAfterEveryCompilation) {
    RuntimeOptionWords before = GetOptionWords();
    const RuntimeOptionWords mine{0x00000803u, 0x01020304u};
    SetOptionWords(&mine);
    int record = 0, activation = 0;
    g_execution.currentRecord = &record;
    g_execution.currentActivation = &activation;
    // The empty text compiles and the second one raises, so the state is checked after both ways
    // out.
    for (const wchar_t* text : {L"", L"%C = (1 + )\n"}) {
        TestModule module;
        Compile(module, text);
        EXPECT_EQ(GetOptionWords().options, mine.options);
        EXPECT_EQ(GetOptionWords().units, mine.units);
        EXPECT_EQ(g_execution.currentRecord, &record);
        EXPECT_EQ(g_execution.currentActivation, &activation);
        EXPECT_EQ(g_execution.currentModule, nullptr);
        EXPECT_EQ(g_currentEmitter, nullptr);
        EXPECT_EQ(g_parseContext, nullptr);
    }
    // Both pointers lead to locals of this test and must not outlive it.
    g_execution.currentRecord = nullptr;
    g_execution.currentActivation = nullptr;
    SetOptionWords(&before);
}

TEST(CompilationDriver, ASuccessfulParseResetsTheModuleAndHandsOverLinesBlockAndOptions) {
    TestModule module;
    module.optionWords.options = 0x10000000u;  // a top bit the store keeps
    const RaisedError r = Compile(module, L"\n\n");
    ASSERT_FALSE(r.raised) << r.row;
    EXPECT_EQ(module.resetCount, 1u);
    ASSERT_EQ(module.lineTable.count, 3u);
    // Two newlines make three lines, starting at offsets 0, 1 and 2.
    EXPECT_EQ(module.lineTable.offsets[2], 2u);
    ASSERT_NE(module.declarationBlock, nullptr);
    EXPECT_EQ(std::memcmp(module.declarationBlock, "\x08\0\0\0\x01\0\0\0\0\0\0\xFF", 12), 0);
    EXPECT_EQ(module.compiledCode, nullptr);
    EXPECT_EQ(module.optionWords.options, 0x10000000u);
    EXPECT_EQ(module.optionWords.units, 0x040C040Cu);
}

TEST(CompilationDriver, TheDeclarationsToReadAreReadBeforeTheParse) {
    TestModule module;
    const uint8_t version100[] = {8, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0x00, 0xFF};
    auto* block = static_cast<uint8_t*>(AllocRuntimeBlock(sizeof version100));
    std::memcpy(block, version100, sizeof version100);
    module.declarationsToRead = block;
    // The source is empty, so the error can only come from the declarations block.
    const RaisedError r = Compile(module, L"");
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.row, 19u);
    // The module still points at this block, so changing the one byte from 100 to 99 is enough for
    // the second compile to pass.
    block[4] = 99;
    EXPECT_FALSE(Compile(module, L"").raised);
    FreeRuntimeBlock(block);
}

TEST(CompilationDriver, ResultBitsAskForANameListObject) {
    TestModule module;
    IUnknown* object = nullptr;
    Compile(module, L"", 0x20000, &object);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(static_cast<NameListObject*>(object)->GetBuffer(), nullptr);
    EXPECT_EQ(object->Release(), 0u);
    // A non-null marker shows that the null below was really written by a compile that returned no
    // object.
    object = reinterpret_cast<IUnknown*>(1);
    Compile(module, L"", 0, &object);
    EXPECT_EQ(object, nullptr);
}

}  // namespace
