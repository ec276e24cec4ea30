// A script module's public procedures as automation clients call them: Invoke runs them with
// the arguments the client passed, errors come back as exceptions, and the module describes
// itself through its type information.
#include <gtest/gtest.h>

#include "compiled_source_fixture.h"
#include "macro/executor.h"
#include "macro/module_classes.h"

namespace {

// Compiles a small script into a module and calls it through IDispatch, as an automation client
// would. The fixture holds two references to the module, one from its creation and one from
// QueryInterface, and gives both back after each test. Calls go from a name to its DISPID and then
// to Invoke, and the tests compare the returned VARIANT, the EXCEPINFO or the type information
// with the script. Two of them also check that a call leaves no execution state behind.
constexpr const wchar_t* kSource =
    L"PUBLIC FUNCTION DIFF(A, B)\nDIFF = A - B\nEND FUNCTION\n"
    L"PUBLIC FUNCTION QUOTIENT(A, B)\nQUOTIENT = A DIV B\nEND FUNCTION\n"
    L"PRIVATE SUB HIDDEN\nEND SUB\n";

class ModuleDispatch : public CompiledSourceTest {
protected:
    void SetUp() override {
        CompiledSourceTest::SetUp();
        module_ = NewScriptModule(nullptr, false, nullptr);
        CountedText* source = CountedTextFromWide(kSource);
        // The returned object may be null, so success is judged by the compiled code below.
        IUnknown* names = module_->Compile(source, 0);
        FreeCountedText(source);
        if (names) names->Release();
        ASSERT_NE(module_->CompiledCode(), nullptr);
        ASSERT_EQ(module_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch_)), S_OK);
    }
    void TearDown() override {
        // The interface goes first: the module's own release is then the last one and must return
        // 0, which shows that the test leaked no reference.
        dispatch_->Release();
        EXPECT_EQ(module_->Release(), 0u);
        CompiledSourceTest::TearDown();
    }
    // A failed lookup is recorded without stopping the test, as EXPECT does not return.
    DISPID Id(const wchar_t* name) {
        DISPID id = -1;
        EXPECT_EQ(dispatch_->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(&name), 1, 0, &id), S_OK);
        return id;
    }
    // Invokes with integer arguments given in the order the procedure takes them.
    HRESULT Call(const wchar_t* name, int32_t a, int32_t b, VARIANT* result, EXCEPINFO* info,
                 const DISPID* named = nullptr) {
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[1].vt = args[0].vt = VT_I4;
        args[1].lVal = a;  // automation passes the last argument first
        args[0].lVal = b;
        // With `named`, each rgvarg[i] belongs to named[i], so `a` in args[1] goes to the
        // parameter named[1].
        DISPPARAMS params = {args, const_cast<DISPID*>(named), 2, named ? 2u : 0u};
        return dispatch_->Invoke(Id(name), IID_NULL, 0, DISPATCH_METHOD, &params, result, info, nullptr);
    }

    ModuleItemInterface* module_ = nullptr;
    IDispatch* dispatch_ = nullptr;
};

TEST_F(ModuleDispatch, InvokeRunsThePublicProcedureWithTheClientsArguments) {
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(Call(L"DIFF", 50, 8, &result, nullptr), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);
    // Named arguments: the parameters' own numbers, whatever the order they come in.
    DISPID ids[3] = {};
    const wchar_t* names[] = {L"DIFF", L"B", L"A"};
    ASSERT_EQ(dispatch_->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(names), 3, 0, ids), S_OK);
    // Call puts 50 in args[0] and 8 in args[1], so A = 50, B = 8 and DIFF is 42; taken by position
    // they would give 8 - 50 = -42.
    const DISPID named[2] = {ids[2], ids[1]};  // rgvarg[0] is A's value, rgvarg[1] B's
    VariantClear(&result);
    ASSERT_EQ(Call(L"DIFF", 8, 50, &result, nullptr, named), S_OK);
    EXPECT_EQ(result.lVal, 42);
    EXPECT_EQ(g_execution.currentActivation, nullptr);
    EXPECT_EQ(g_executor.activeRuns, 0u);
}

TEST_F(ModuleDispatch, AnErrorInTheProcedureIsTheClientsException) {
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO info = {};
    const RuntimeOptionWords before = GetOptionWords();
    ASSERT_EQ(Call(L"QUOTIENT", 1, 0, &result, &info), DISP_E_EXCEPTION);
    EXPECT_EQ(info.dwHelpContext, 0x30000u + 47);
    EXPECT_NE(info.bstrDescription, nullptr);
    // The caller of Invoke owns these strings; SysFreeString accepts null for one left unset.
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    EXPECT_EQ(GetOptionWords().options, before.options);
    EXPECT_FALSE(IsErrorPending());
    VariantClear(&result);
    ASSERT_EQ(Call(L"QUOTIENT", 84, 2, &result, nullptr), S_OK) << "the next call runs";
    EXPECT_EQ(result.lVal, 42);
}

TEST_F(ModuleDispatch, TheModuleDescribesItsPublicProcedures) {
    UINT count = 0;
    ASSERT_EQ(dispatch_->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    // A non-null start value, so that the null check proves the failing call cleared it.
    ITypeInfo* other = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(dispatch_->GetTypeInfo(1, 0, &other), E_INVALIDARG);
    EXPECT_EQ(other, nullptr);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(dispatch_->GetTypeInfo(0, 0, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // DIFF and QUOTIENT; the private HIDDEN is not counted.
    EXPECT_EQ(attr->cFuncs, 2);
    info->ReleaseTypeAttr(attr);
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(info->GetFuncDesc(0, &desc), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(info->GetDocumentation(desc->memid, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(desc->memid, Id(name)) << "the type's numbers are the module's own";
    SysFreeString(name);
    info->ReleaseFuncDesc(desc);
    // The type information keeps the module while the client holds it.
    module_->AddRef();
    EXPECT_GT(module_->Release(), 1u);
    // Must precede TearDown, where a module still held by its type information would not reach a
    // count of 0.
    EXPECT_EQ(info->Release(), 0u);
}

}  // namespace
