// Breakpoints on the lines and procedures of compiled source texts.
#include <gtest/gtest.h>

#include "compiler/compilation_driver.h"
#include "macro/breakpoints.h"
#include "macro/runtime_options.h"
#include "macro/test_module.h"
#include "runtime/name_hash.h"
#include "runtime_test_support.h"

namespace {

// Compiles short sources into a module and checks which statement or procedure a breakpoint lands
// on. SetBreakpoint answers with the line of the statement it marked, and the mark itself is read
// from bits 5 to 7 of that statement's first code word. The fixture owns the module: each test
// compiles first, because Statement walks the compiled block, and TearDown frees the code before
// the base class cleans up.
class Breakpoints : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        options_ = GetOptionWords();
    }
    void TearDown() override {
        module_.freeAll();
        SetOptionWords(&options_);
        RuntimeTest::TearDown();
    }
    void Compile(const wchar_t* text) {
        CountedText* source = CountedTextFromWide(text);
        // A compile error becomes a test failure naming its row; catching it here also lets the
        // source text be freed on both paths.
        try {
            if (IUnknown* names = CompileModule(&module_, source, 0)) names->Release();
        } catch (CTvmException* e) {
            ADD_FAILURE() << "row " << e->m_record.innerCode;
            ResetErrorState();
        }
        FreeCountedText(source);
    }
    // The statements of the main block, in order.
    const uint32_t* Statement(uint32_t index) {
        const auto* block = static_cast<const uint8_t*>(module_.compiledCode);
        const uint8_t* s = block + sizeof(MainBlockRecord);
        // Nothing checks the end of the block, so the index must be below the number of statements
        // compiled.
        for (uint32_t i = 0; i < index; ++i) s = NextInstruction(s);
        return reinterpret_cast<const uint32_t*>(s);
    }
    TestModule module_;
    RuntimeOptionWords options_{};
};

TEST_F(Breakpoints, LinesMarkTheStatementCoveringTheirEnd) {
    Compile(L"A = 1\n\nB = 2\n");
    // An empty line: the last statement that starts before its end.
    EXPECT_EQ(SetBreakpoint(&module_, 2, kBreakpointSet), 1);
    EXPECT_EQ(*Statement(0) & 0xE0, kBreakpointBit);
    EXPECT_EQ(*Statement(1) & 0xE0, 0u);
    EXPECT_EQ(SetBreakpoint(&module_, 3, kBreakpointTemporary), 3);
    EXPECT_EQ(*Statement(1) & 0xE0, kBreakpointBit | kTemporaryBreakpointBit);
    // Clearing takes bit 5 only; setting again clears the temporary bit.
    EXPECT_EQ(SetBreakpoint(&module_, 3, kBreakpointClear), 3);
    EXPECT_EQ(*Statement(1) & 0xE0, kTemporaryBreakpointBit);
    EXPECT_EQ(SetBreakpoint(&module_, 3, kBreakpointSet), 3);
    EXPECT_EQ(*Statement(1) & 0xE0, kBreakpointBit);
    // The statements still run as what they are.
    EXPECT_EQ(RecordKindOf(*Statement(0)), kStAssign);
}

TEST_F(Breakpoints, StatementsInsideCompoundStatements) {
    Compile(L"A = 0\nIF A = 0 THEN\nA = 1\nELSE\nA = 2\nEND IF\nDO WHILE A < 3\nA = A + 1\nLOOP\n");
    EXPECT_EQ(SetBreakpoint(&module_, 3, kBreakpointSet), 3);
    EXPECT_EQ(SetBreakpoint(&module_, 5, kBreakpointSet), 5);
    EXPECT_EQ(SetBreakpoint(&module_, 8, kBreakpointSet), 8);
}

TEST_F(Breakpoints, RefusedLinesModesAndModules) {
    Compile(L"A = 1\n\nB = 2\n");
    const uint32_t count = module_.lineTable.count;
    // Lines count from 1 up to the line table's count, so 0 and count + 1 are the nearest values
    // outside.
    EXPECT_EQ(RaisedRow([&] { SetBreakpoint(&module_, 0, kBreakpointSet); }), int(kRowBadValue));
    EXPECT_EQ(RaisedRow([&] { SetBreakpoint(&module_, count + 1, kBreakpointSet); }), int(kRowBadValue));
    EXPECT_EQ(RaisedRow([&] { SetBreakpoint(&module_, 1, 3); }), int(kRowBadValue));
    EXPECT_EQ(*Statement(0) & 0xE0, 0u);

    TestModule empty;
    EXPECT_EQ(RaisedRow([&] { SetBreakpoint(&empty, 1, kBreakpointSet); }), int(kRowBadBreakpointLine));
    // RefuseBreakpoint raises for a line and mode that SetBreakpoint would accept on this module.
    EXPECT_EQ(RaisedRow([&] { RefuseBreakpoint(&module_, 1, kBreakpointSet); }), int(kRowBadBreakpointLine));
}

TEST_F(Breakpoints, ProcedureBreakpointsMarkTheScopeHeader) {
    Compile(L"FUNCTION F(N)\nF = N\nEND FUNCTION\n\nSUB S\nEND SUB\nX = F(1)\n");
    CountedText* name = CountedTextFromWide(L"S");
    EXPECT_EQ(SetProcedureBreakpoint(&module_, NameHash(name->units), name, kBreakpointSet), 5);
    FreeCountedText(name);
    CountedText* missing = CountedTextFromWide(L"G");
    EXPECT_EQ(SetProcedureBreakpoint(&module_, NameHash(missing->units), missing, kBreakpointSet), -1);
    // The bad mode raises although the name is missing too, so it takes precedence over the -1
    // answer.
    EXPECT_EQ(RaisedRow([&] { SetProcedureBreakpoint(&module_, NameHash(missing->units), missing, 7); }),
              int(kRowBadValue));
    FreeCountedText(missing);
}

}  // namespace
