// Code objects and scopes as their clients use them: source texts compiled through the public
// interface, the code run by the executor, code records saved and loaded, snippets bound to a
// running procedure's variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "classlib/exceptions.h"
#include "code_objects_support.h"
#include "compiler/compilation_driver.h"
#include "macro/code_objects.h"
#include "macro/debugger.h"
#include "macro/executor.h"
#include "macro/module_image.h"
#include "macro/test_module.h"
#include "runtime/com_values.h"
#include "runtime/name_hash.h"

namespace {

class CodeObjects : public ProjectTest {
protected:
    // The value of an expression object's code, as text.
    static std::wstring Evaluate(ModuleItemInterface* object) {
        ScopedValue result;
        EvaluateCode(object->CompiledCode(), object->GetImplementation(), result.get());
        return TextOf(result.get());
    }
};

TEST_F(CodeObjects, CompiledExpressionsRunAndARecompileReplacesTheCode) {
    CodeObjectInterface* code = CreateCodeObject(false, CurrentProject());
    EXPECT_EQ(code->CompiledCode(), nullptr);
    Compile(code, L"1 + 2 * 3", 2);
    EXPECT_EQ(Evaluate(code), L"7");
    Compile(code, L"\"a\" & {1, 2}(2)", 2);  // a list constant of its own; arrays start at 1
    EXPECT_EQ(Evaluate(code), L"a2");
    EXPECT_EQ(code->Run(), 0);
    EXPECT_EQ(code->Release(), 0u);
}

TEST_F(CodeObjects, CompileErrorsCarryTheirPlaceAndLeaveTheCodeAsItWas) {
    CodeObjectInterface* code = CreateCodeObject(false, CurrentProject());
    Compile(code, L"40 + 2", 2);
    const void* before = code->CompiledCode();
    const int row = RaisedRowKeep([&] { Compile(code, L"1 +* 2", 2); });
    EXPECT_GT(row, 0);
    EXPECT_EQ(PendingErrorRecord()->line, 1u);
    EXPECT_EQ(PendingErrorRecord()->column, 4u);
    ResetErrorState();
    EXPECT_EQ(code->CompiledCode(), before);
    EXPECT_EQ(Evaluate(code), L"42");
    // A code object has no procedure variables of its own.
    EXPECT_EQ(RaisedRow([&] { Compile(code, L"%A + 1", 2); }), 176);
    code->Release();
}

TEST_F(CodeObjects, ReferenceCountsDoNotWrapAndOnlyTheFamilyInterfacesAnswer) {
    CodeObjectInterface* code = CreateCodeObject(false, CurrentProject());
    for (int i = 0; i < 65536; ++i) code->AddRef();
    for (int i = 0; i < 65536; ++i) code->Release();
    Compile(code, L"5", 2);  // still alive
    EXPECT_EQ(Evaluate(code), L"5");

    const IID* answered[] = {&IID_CodeObjectInterface, &IID_ModuleItemInterface, &IID_IUnknown};
    for (const IID* iid : answered) {
        void* out = nullptr;
        EXPECT_EQ(code->QueryInterface(*iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<void*>(code));
        static_cast<IUnknown*>(out)->Release();
    }
    const IID* refused[] = {&IID_PlainModuleInterface, &IID_ScriptModuleInterface, &IID_CodeScopeInterface,
                            &IID_IDispatch};
    for (const IID* iid : refused) {
        void* out = code;
        EXPECT_EQ(code->QueryInterface(*iid, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(code->Release(), 0u);
}

TEST_F(CodeObjects, ScopesKeepTheirOptionsSelfAndProject) {
    ReferenceList* other = new ReferenceList(nullptr);
    struct Case {
        bool flag;
        uint32_t selfKind;
    } cases[] = {{false, 1}, {true, 2}};
    for (const Case& c : cases) {
        CodeScopeInterface* scope = CreateCodeScope(c.flag, CurrentProject());
        ModuleObject* impl = scope->GetImplementation();
        auto* ops = reinterpret_cast<const CodeScopeOperations*>(impl->operations);
        EXPECT_EQ(scope->GetOptionWord(), 0x300u);
        EXPECT_EQ(ops->selfObject(impl), StubObjectUnknown(StaticStubObject(c.selfKind)));
        EXPECT_EQ(ModuleSelfLevel(impl), c.selfKind);
        // The top four bits stay what creation made them.
        scope->SetOptionWord(0xFFFFFFFF);
        EXPECT_EQ(scope->GetOptionWord(), 0x0FFFFFFFu);
        RuntimeOptionWords loaded{};
        ops->loadOptions(impl, &loaded);
        EXPECT_EQ(loaded.options, (c.flag ? 0x60000000u : 0x20000000u) | 0x0FFFFFFFu);
        EXPECT_EQ(loaded.units, 0x040C040Cu);
        EXPECT_EQ(RaisedRow([&] { ops->setBreakpoint(impl, 1, 0); }), 2);
        EXPECT_EQ(ops->ownerProject(impl), CurrentProject());
        EXPECT_EQ(RaisedRow([&] { ops->checkProject(impl); }), -1);
        // Code of this scope may not run from another project.
        SetCurrentProject(other);
        EXPECT_EQ(RaisedRow([&] { ops->checkProject(impl); }), 27);
        SetCurrentProject(project_);
        EXPECT_EQ(scope->Release(), 0u);
    }
    other->Release();
}

// Two code objects in one scope see the same variables; the scope lives while either holds it.
TEST_F(CodeObjects, ObjectsOfASharedScopeShareItsVariables) {
    CodeScopeInterface* scope = CreateCodeScope(false, CurrentProject());
    CodeObjectInterface* first = CreateSharedScopeCodeObject(scope);
    CodeObjectInterface* second = CreateSharedScopeCodeObject(scope);
    EXPECT_EQ(scope->Release(), 2u);  // the objects keep it

    Compile(first, L"DECLARE VARIABLE R\nR = 20\n", 0);
    RunMainBlock(static_cast<const MainBlockRecord*>(first->CompiledCode()), first->GetImplementation());
    EXPECT_EQ(first->Release(), 0u);
    Compile(second, L"DECLARE VARIABLE R, T\nT = 2\nR = R * T + 2\n", 0);
    RunMainBlock(static_cast<const MainBlockRecord*>(second->CompiledCode()), second->GetImplementation());

    ModuleObject* impl = second->GetImplementation();
    EXPECT_EQ(Listed(impl->operations->newVariableEnumerator(impl), 2), L"R=42;T=2;");
    EXPECT_EQ(second->Release(), 0u);
}

TEST_F(CodeObjects, CodeRecordsSaveAndLoadBackToTheSameBytes) {
    CodeObjectInterface* code = CreateCodeObject(false, CurrentProject());
    Compile(code, L"(3 + 4) * \"6\" & \"!\"", 2);
    ModuleImageBuffer saved;
    uint32_t version = 0;
    const uint32_t length = code->SaveCodeRecords(&saved, 0, &version);
    EXPECT_EQ(length, saved.size());
    EXPECT_GT(length, 0u);
    EXPECT_EQ(version, 3u);

    CodeObjectInterface* loaded = CreateCodeObject(false, CurrentProject());
    EXPECT_EQ(loaded->LoadCodeRecord(&saved), 1);
    EXPECT_EQ(Evaluate(loaded), L"42!");
    ModuleImageBuffer again;
    EXPECT_EQ(loaded->SaveCodeRecords(&again, 3, &version), length);
    EXPECT_EQ(again, saved);

    // The full image of a code object: a header without options, then the same record.
    ModuleImageBuffer image;
    const uint32_t imageLength = code->SaveImage(&image);
    EXPECT_EQ(imageLength, image.size());
    ASSERT_GE(image.size(), 30u + length);
    EXPECT_EQ(image[20], 30);
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), image.end() - length));
    CodeObjectInterface* fromImage = CreateCodeObject(false, CurrentProject());
    EXPECT_EQ(fromImage->LoadImage(&image), 1);
    EXPECT_EQ(Evaluate(fromImage), L"42!");
    fromImage->Release();

    // Versions above the current one are refused before anything is written.
    ModuleImageBuffer untouched{1, 2, 3};
    EXPECT_EQ(RaisedRow([&] { code->SaveCodeRecords(&untouched, 4, &version); }), 17);
    EXPECT_EQ(untouched, (ModuleImageBuffer{1, 2, 3}));
    // A cut record is the format error and leaves the object empty.
    ModuleImageBuffer cut(saved.begin(), saved.end() - 4);
    EXPECT_THROW(loaded->LoadCodeRecord(&cut), COleException*);
    EXPECT_EQ(loaded->CompiledCode(), nullptr);
    code->Release();
    loaded->Release();
}

// A code record of ((1 + 1) + 1) + ..., 200,000 deep, loads into a code object (which steps over
// the expression to find the code's end) and saves to the same bytes.
TEST_F(CodeObjects, ACodeRecordOfAnyDepthLoadsAndSavesBack) {
    constexpr uint32_t kDepth = 200000;
    ModuleImageBuffer record;
    const auto word = [&record](uint32_t v) {
        for (int i = 0; i < 4; ++i) record.push_back(uint8_t(v >> 8 * i));
    };
    for (uint32_t i = 0; i < kDepth; ++i) word(0x200A), word(1);                     // +, at position 1
    for (uint32_t i = 0; i <= kDepth; ++i) word(0x101B), word(2), word(5), word(1);  // the integer 1
    CodeObjectInterface* loaded = CreateCodeObject(false, CurrentProject());
    EXPECT_EQ(loaded->LoadCodeRecord(&record), 1);
    ModuleImageBuffer again;
    uint32_t version = 0;
    EXPECT_EQ(loaded->SaveCodeRecords(&again, 3, &version), record.size());
    EXPECT_EQ(again, record);
    loaded->Release();
}

// A snippet compiled for the running macro names the running procedure's variables: attached,
// each reference takes the variable's number and its list's class.
class ActivationBinding : public CodeObjects {
protected:
    void SetUp() override {
        CodeObjects::SetUp();
        Text source(L"FUNCTION F(X, Y)\nDECLARE STATIC VARIABLE S\n%L = X + S\nF = %L\nEND FUNCTION\n");
        if (IUnknown* names = CompileModule(&module_, source.text, 0)) names->Release();
        CountedText* name = CountedTextFromWide(L"F");
        const ProcedureEntry* entry = module_.operations->findProcedure(&module_, NameHash(name->units), name);
        FreeCountedText(name);
        ASSERT_NE(entry, nullptr);
        activation_.procedure = static_cast<const ScopeHeaderRecord*>(entry->procedure);
        activation_.module = &module_;
    }
    void TearDown() override {
        module_.freeAll();
        CodeObjects::TearDown();
    }
    // The number word of the snippet's reference to `name`.
    static uint32_t BoundNumber(ActivationCodeObject* object, const wchar_t* name) {
        for (const DeclaredEntry* e = object->attachment.lists.locals; e; e = e->next)
            if (std::wstring(e->name->normalised.units) == name) return e->number;
        ADD_FAILURE() << "no reference to " << testing::PrintToString(std::wstring(name));
        return 0;
    }
    TestModule module_;
    Activation activation_{};
};

TEST_F(ActivationBinding, ReferencesTakeTheRunningProceduresSlots) {
    CodeObjectInterface* code = CreateActivationCodeObject();
    ModuleObject* impl = code->GetImplementation();
    auto* object = static_cast<ActivationCodeObject*>(static_cast<CodeObjectCore*>(impl));
    EXPECT_EQ(RaisedRow([&] { impl->operations->attach(impl, nullptr); }), 22);

    impl->operations->setActivationModule(impl, &module_);
    Compile(code, L"%Y & %S & %L", 2);
    impl->operations->attach(impl, &activation_);
    EXPECT_EQ(activation_.module, impl);  // the head of the activation's module list
    // Parameters X 0, Y 1; static S 0; local L 0.
    EXPECT_EQ(BoundNumber(object, L"Y") & 0x7FFFFFFF, (3u << 28) | 1);
    EXPECT_EQ(BoundNumber(object, L"S") & 0x7FFFFFFF, (2u << 28) | 0);
    EXPECT_EQ(BoundNumber(object, L"L") & 0x7FFFFFFF, (1u << 28) | 0);
    EXPECT_EQ(code->GetOwnerProject(), nullptr);  // the running module's (a test module has none)
    impl->operations->detach(impl);
    EXPECT_EQ(activation_.module, &module_);
    code->Release();
}

TEST_F(ActivationBinding, AnUnknownNameIsRow115WithTheName) {
    CodeObjectInterface* code = CreateActivationCodeObject();
    ModuleObject* impl = code->GetImplementation();
    impl->operations->setActivationModule(impl, &module_);
    Compile(code, L"%X + %NOSUCH", 2);
    EXPECT_EQ(RaisedRowKeep([&] { impl->operations->attach(impl, &activation_); }), 115);
    EXPECT_NE(std::wstring(PendingErrorRecord()->message).find(L"NOSUCH"), std::wstring::npos);
    ResetErrorState();
    EXPECT_EQ(activation_.module, &module_);  // not attached
    code->Release();
}

TEST_F(CodeObjects, CompilingWhileAMacroRunsKeepsTheRunningModule) {
    TestModule running;
    g_execution.currentModule = &running;
    CodeObjectInterface* code = CreateCodeObject(false, CurrentProject());
    Compile(code, L"1", 2);
    EXPECT_EQ(g_execution.currentModule, &running);
    EXPECT_EQ(RaisedRow([&] { Compile(code, L"1 +", 2); }) > 0, true);
    EXPECT_EQ(g_execution.currentModule, &running);
    g_execution.currentModule = nullptr;
    code->Release();
}

}  // namespace
