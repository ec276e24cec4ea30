// What the code-object and compile-and-run tests share: texts, a current project of the test's
// own with the engine's option words kept, and compiling through an object's public interface.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "macro/module_core.h"
#include "macro/reference_list.h"
#include "macro/runtime_options.h"
#include "macro/variable_enumerators.h"
#include "runtime/convert.h"
#include "runtime_test_support.h"

struct Text {
    explicit Text(const wchar_t* units) : text(CountedTextFromWide(units)) {}
    ~Text() { FreeCountedText(text); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    CountedText* text;
};

class ProjectTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        options_ = GetOptionWords();
        previous_ = CurrentProject();
        project_ = new ReferenceList(nullptr);
        SetCurrentProject(project_);
    }
    void TearDown() override {
        SetCurrentProject(previous_);
        project_->Release();
        SetOptionWords(&options_);
        RuntimeTest::TearDown();
    }

public:
    // Also for the helpers that stand beside the tests.
    static void Compile(ModuleItemInterface* object, const wchar_t* source, uint32_t mode) {
        Text text(source);
        if (IUnknown* names = object->Compile(text.text, mode)) names->Release();
    }

protected:
    static std::wstring TextOf(const ValueCell* value) {
        ScopedTextHolder text;
        GetValueText(value, text.get());
        return text.get()->text->units;
    }
    // The "name=value;" pairs an enumerator gives, after checking its count; it is deleted.
    static std::wstring Listed(VariableEnumerator* e, uint32_t expectedCount) {
        EXPECT_EQ(e->Count(), expectedCount);
        std::wstring seen;
        const CountedText* name;
        ValueCell* cell;
        for (int more = e->First(&name, &cell); more == 0; more = e->Next(&name, &cell))
            seen += std::wstring(name->units) + L"=" + TextOf(cell) + L";";
        e->Delete();
        return seen;
    }
    RuntimeOptionWords options_{};
    ReferenceList* previous_ = nullptr;
    ReferenceList* project_ = nullptr;
};
