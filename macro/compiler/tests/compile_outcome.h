// Compiling a source text into a test module through CompileModule: the row, line and column
// of the error it raises (all 0 when it compiles); running its main block for a variable's value.
#pragma once

#include <cstdint>
#include <string>

#include "compiler/compilation_driver.h"
#include "macro/executor.h"
#include "macro/symbol_tables.h"
#include "macro/test_module.h"
#include "runtime/convert.h"
#include "runtime/error.h"

struct Outcome {
    uint32_t row = 0;
    uint32_t line = 0;
    uint32_t column = 0;
};

inline Outcome CompileText(TestModule& module, const wchar_t* text, uint32_t mode = 0) {
    Outcome out;
    CountedText* source = CountedTextFromWide(text);
    try {
        if (IUnknown* result = CompileModule(&module, source, mode)) result->Release();
    } catch (CTvmException* e) {
        out = {e->m_record.innerCode, e->m_record.line, e->m_record.column};
        ClearPendingError();
    }
    FreeCountedText(source);
    return out;
}

// The value of module variable R after running the main block.
inline int32_t RunForR(TestModule& module) {
    RunMainBlock(static_cast<const MainBlockRecord*>(module.compiledCode), &module);
    for (uint32_t i = 0; i < module.variables.count; ++i)
        if (std::wstring(module.variables.entries[i]->name->normalised.units) == L"R")
            return ValueToInt32(&module.variableCells[module.variables.entries[i]->number & kNumberMask]);
    return -1;
}
