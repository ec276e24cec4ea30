// The type information of a compiled module: its public procedures as dispatch functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "compiled_source_fixture.h"
#include "macro/module_typeinfo.h"

namespace {

// The dispatch part the type information answers names through.
class NamingDispatch : public FakeEngineObject {
public:
    std::wstring asked;
    // The numbers are built from the locale, so a test can tell from the answer which locale was
    // passed on. Only the first name is remembered.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
        asked = names[0];
        for (UINT i = 0; i < count; ++i) ids[i] = static_cast<DISPID>(locale) + i;
        return S_OK;
    }
};

class ModuleTypeInfoTest : public CompiledSourceTest {
protected:
    // Six procedures, of which B alone is private. The others differ in how their result type
    // comes about: by plain assignment, by declaration, by SET, as a SUB or as TEXT.
    void SetUp() override {
        CompiledSourceTest::SetUp();
        CompileInto(module_,
            L"PUBLIC FUNCTION A(X AS STRING, Y)\nA = Y\nEND FUNCTION\n"
            L"PRIVATE SUB B\nEND SUB\n"
            L"PUBLIC FUNCTION C(O AS OBJECT) AS STRING\nC = \"c\"\nEND FUNCTION\n"
            L"PUBLIC SUB D\nEND SUB\n"
            L"PUBLIC FUNCTION E\nSET E = NOTHING\nEND FUNCTION\n"
            L"PUBLIC TEXT T\n>some text\nEND TEXT\n");
        ASSERT_EQ(NewModuleTypeInfo(&module_, &dispatch_, &info_), S_OK);
    }
    void TearDown() override {
        // The pointer is null when SetUp failed, as TearDown runs even then. A count of 0 shows
        // that no test left a reference behind.
        if (info_) EXPECT_EQ(info_->Release(), 0u);
        EXPECT_EQ(dispatch_.refs, 1u) << "the last release gives the dispatch part back";
        // The module goes only after the type information that was built over it has been
        // released.
        module_.freeAll();
        CompiledSourceTest::TearDown();
    }

    TestModule module_;
    NamingDispatch dispatch_;
    ITypeInfo* info_ = nullptr;
};

TEST_F(ModuleTypeInfoTest, TheTypeCountsThePublicProcedures) {
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info_->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    // A, C, D, E and T; the private B is not counted.
    EXPECT_EQ(attr->cFuncs, 5);
    EXPECT_EQ(attr->cVars, 0);
    EXPECT_EQ(attr->cbSizeInstance, 104u);
    EXPECT_EQ(attr->cbAlignment, 1);
    EXPECT_EQ(attr->lcid, 1024u);
    EXPECT_EQ(attr->memidConstructor, MEMBERID_NIL);
    info_->ReleaseTypeAttr(attr);
    // A non-null start value shows that the failing call itself clears the pointer. It is never
    // followed.
    VARDESC* var = reinterpret_cast<VARDESC*>(1);
    EXPECT_EQ(info_->GetVarDesc(0, &var), E_INVALIDARG);
    EXPECT_EQ(var, nullptr);
}

TEST_F(ModuleTypeInfoTest, EachFunctionIsAPublicProcedureWithItsTypes) {
    const struct {
        const wchar_t* name;
        std::initializer_list<VARTYPE> parameters;
        VARTYPE result;
    } expected[] = {
        {L"A", {VT_BSTR, VT_VARIANT}, VT_VARIANT},  // assigned: any value
        {L"C", {VT_DISPATCH}, VT_BSTR},             // declared
        {L"D", {}, VT_VOID},                        // a SUB
        {L"E", {}, VT_DISPATCH},                    // assigned by SET
        {L"T", {}, VT_BSTR},                        // TEXT
    };
    std::wstring seen;
    for (UINT index = 0; index < 5; ++index) {
        FUNCDESC* desc = nullptr;
        ASSERT_EQ(info_->GetFuncDesc(index, &desc), S_OK);
        BSTR name = nullptr;
        ASSERT_EQ(info_->GetDocumentation(desc->memid, &name, nullptr, nullptr, nullptr), S_OK);
        const std::wstring n(name);
        SysFreeString(name);
        seen += n;
        // The number is the procedure's place in the module's procedure table.
        EXPECT_EQ(desc->memid, ProcedureSlot(module_, n.c_str())) << n;
        EXPECT_EQ(desc->funckind, FUNC_DISPATCH);
        EXPECT_EQ(desc->invkind, INVOKE_FUNC);
        EXPECT_EQ(desc->callconv, 1);
        // The rows are found by name, so the test does not depend on the order in which the
        // functions are numbered.
        for (const auto& c : expected) {
            if (n != c.name) continue;
            // This has to stop the test: with a wrong count the loop below would read past the
            // parameter array.
            ASSERT_EQ(desc->cParams, static_cast<SHORT>(c.parameters.size())) << n;
            UINT i = 0;
            for (VARTYPE vt : c.parameters) EXPECT_EQ(desc->lprgelemdescParam[i++].tdesc.vt, vt) << n;
            EXPECT_EQ(desc->elemdescFunc.tdesc.vt, c.result) << n;
        }
        info_->ReleaseFuncDesc(desc);
    }
    // Sorting makes the order irrelevant, while a missing, repeated or extra procedure still
    // changes the string.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, L"ACDET") << "every public procedure once, the private B not";
    FUNCDESC* none = nullptr;
    // Indexes run from 0 to 4, so 5 is the first one past the end.
    EXPECT_EQ(info_->GetFuncDesc(5, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
}

TEST_F(ModuleTypeInfoTest, NamesAreTheProcedureThenItsParameters) {
    BSTR names[4] = {};
    UINT count = 0;
    const MEMBERID a = ProcedureSlot(module_, L"A");
    ASSERT_EQ(info_->GetNames(a, names, 4, &count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(names[0], L"A");
    EXPECT_STREQ(names[1], L"X");
    EXPECT_STREQ(names[2], L"Y");
    // SysFreeString accepts null, so entries that were not filled do no harm. Setting them to null
    // keeps the next round from freeing a string twice.
    for (BSTR& name : names) SysFreeString(name), name = nullptr;
    // With room for two, the procedure's name and its first parameter fit and Y is left out.
    ASSERT_EQ(info_->GetNames(a, names, 2, &count), S_OK);
    EXPECT_EQ(count, 2u) << "at most as many as asked for";
    for (BSTR& name : names) SysFreeString(name), name = nullptr;

    // B has a place in the procedure table too, so being in the table is not enough for a number
    // to be known here.
    for (MEMBERID unknown : std::initializer_list<MEMBERID>{ProcedureSlot(module_, L"B"), 6, -1, 1000}) {  // B is private
        EXPECT_EQ(info_->GetNames(unknown, names, 4, &count), TYPE_E_ELEMENTNOTFOUND) << unknown;
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(info_->GetDocumentation(unknown, nullptr, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
    }

    // The start values are neither null nor 0, so the checks below prove that the call writes
    // every output, even those it has nothing to say about.
    BSTR name = nullptr, doc = reinterpret_cast<BSTR>(1), file = reinterpret_cast<BSTR>(1);
    DWORD context = 7;
    ASSERT_EQ(info_->GetDocumentation(ProcedureSlot(module_, L"C"), &name, &doc, &context, &file), S_OK);
    EXPECT_STREQ(name, L"C");
    EXPECT_EQ(doc, nullptr);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(context, 0u);
    SysFreeString(name);
}

TEST_F(ModuleTypeInfoTest, NamesAreNumberedByTheModuleItself) {
    OLECHAR first[] = L"a";
    LPOLESTR names[] = {first};
    MEMBERID id = 0;
    // The question goes to the dispatch part and is not answered from the procedure names: the
    // lower-case "a" arrives unchanged, and the number is that object's 1024 + 0, not A's place in
    // the table.
    EXPECT_EQ(info_->GetIDsOfNames(names, 1, &id), S_OK);
    EXPECT_EQ(dispatch_.asked, L"a");
    EXPECT_EQ(id, 1024) << "asked with the type's locale";
}

TEST_F(ModuleTypeInfoTest, AModuleWithoutADispatchPartHasNoTypeInformation) {
    ITypeInfo* other = reinterpret_cast<ITypeInfo*>(1);
    // This overload is given no dispatch part, and the module has none to offer. The out pointer
    // must be cleared on failure.
    EXPECT_EQ(NewModuleTypeInfo(&module_, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(NewModuleTypeInfo(nullptr, &dispatch_, &other), E_INVALIDARG);
}

}  // namespace
