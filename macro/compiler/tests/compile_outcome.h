// Compiling a source text into a test module through CompileModule: the row, line and column
// of the error it raises (all 0 when it compiles).
#pragma once

#include <cstdint>

#include "compiler/compilation_driver.h"
#include "macro/test_module.h"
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
