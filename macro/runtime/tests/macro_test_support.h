// Helpers shared by the macro runtime's tests.
#pragma once

#include <cstdint>
#include <string>

#include "macro/code_emitter.h"
#include "runtime/counted_text.h"
#include "runtime/error.h"

// The catalogue row that `f` raises, 0 when it raises nothing.
template <typename F>
uint32_t RaisedRow(F&& f) {
    try {
        f();
    } catch (CTvmException* e) {
        const uint32_t row = e->m_record.innerCode;
        ClearPendingError();
        return row;
    }
    return 0;
}

// A counted text that frees itself.
class TestText {
public:
    explicit TestText(const wchar_t* text) : text_(CountedTextFromWide(text)) {}
    ~TestText() { FreeCountedText(text_); }
    TestText(const TestText&) = delete;
    TestText& operator=(const TestText&) = delete;
    const CountedText* get() const { return text_; }
    operator const CountedText*() const { return text_; }

private:
    CountedText* text_;
};

inline std::wstring TextOf(const CountedText* text) { return text ? std::wstring(text->units, text->count - 1) : L"<null>"; }

// An emitter on its own stand-in tables, freed with everything it made.
struct TestEmitter {
    CodeEmitter e;
    TestEmitter() {
        InitCodeEmitter(&e);
        e.variables = &e.ownVariables;
    }
    ~TestEmitter() {
        DestroyCodeEmitter(&e);
        FreeEmitterOwnData(&e);
    }
    TestEmitter(const TestEmitter&) = delete;
    TestEmitter& operator=(const TestEmitter&) = delete;
    CodeEmitter* operator->() { return &e; }
    CodeEmitter* get() { return &e; }
};
