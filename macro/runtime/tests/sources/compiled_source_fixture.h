// What the tests over modules compiled from source share: the engine's option words put back
// after each test, compiling into a module, and reading a module's variables and procedures.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "compiler/compilation_driver.h"
#include "macro/runtime_options.h"
#include "macro/symbol_tables.h"
#include "macro/test_module.h"
#include "runtime/convert.h"
#include "runtime/name_hash.h"
#include "runtime_test_support.h"

class CompiledSourceTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        options_ = GetOptionWords();
    }
    void TearDown() override {
        SetOptionWords(&options_);
        RuntimeTest::TearDown();
    }

    // The row that `body` raises, 0 when it raises none.
    template <typename Body>
    static uint32_t RowRaisedBy(Body body) {
        try {
            body();
        } catch (CTvmException* e) {
            const uint32_t row = e->m_record.innerCode;
            ClearPendingError();
            return row;
        }
        return 0;
    }

    // Compiles with constant folding off, so that the executor computes what the source says.
    static void CompileInto(TestModule& module, const wchar_t* text) {
        module.optionWords.options |= kOptionNoFolding;
        CountedText* source = CountedTextFromWide(text);
        const uint32_t row = RowRaisedBy([&] {
            if (IUnknown* names = CompileModule(&module, source, 0)) names->Release();
        });
        FreeCountedText(source);
        EXPECT_EQ(row, 0u) << "compiling " << testing::PrintToString(std::wstring(text));
    }

    // The cell of the module variable of that name, null when there is none.
    static ValueCell* VariableCell(TestModule& module, const wchar_t* name) {
        for (uint32_t i = 0; i < module.variables.count; ++i)
            if (std::wstring(module.variables.entries[i]->name->normalised.units) == name)
                return &module.variableCells[module.variables.entries[i]->number & kNumberMask];
        return nullptr;
    }
    // The module variable of that name as an integer(4), -1 when there is none.
    static int32_t IntegerVariable(TestModule& module, const wchar_t* name) {
        ValueCell* cell = VariableCell(module, name);
        return cell ? ValueToInt32(cell) : -1;
    }

    // The procedure table slot of a name (-1 when none) and its scope header.
    static int32_t ProcedureSlot(TestModule& module, const wchar_t* name) {
        NormalizedName key(name);
        CountedText* text = CountedTextFromWide(key.text());
        const int32_t slot = FindLabelSlot(&module.scopes, key.hash(), text);
        FreeCountedText(text);
        return slot;
    }
    static const void* Procedure(TestModule& module, const wchar_t* name) {
        const int32_t slot = ProcedureSlot(module, name);
        return slot < 0 ? nullptr : module.scopes.slots[slot];
    }

    RuntimeOptionWords options_{};
};
