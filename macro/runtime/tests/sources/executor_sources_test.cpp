// Macro source texts compiled into a module and run: the value each leaves in its first module
// variable R, or the error row it raises.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "compiler/compilation_driver.h"
#include "macro/executor.h"
#include "macro/symbol_tables.h"
#include "runtime/convert.h"
#include "macro/runtime_options.h"
#include "macro/test_module.h"
#include "compiled_source_fixture.h"
#include "runtime_test_support.h"

namespace {

struct SourceCase {
    const wchar_t* source;
    uint32_t type;         // of R (0 with an error row)
    double number;         // integers, reals and booleans
    const wchar_t* text;   // strings
    uint32_t row;          // the row raised while running
};

class Sources : public CompiledSourceTest {
protected:

    // Compiles and runs; answers the row raised (0 for none). Constant folding is off, so that
    // the executor, not the compiler, computes what the source says.
    uint32_t CompileAndRun(TestModule& module, const wchar_t* text) {
        module.optionWords.options |= kOptionNoFolding;
        CountedText* source = CountedTextFromWide(text);
        uint32_t row = 0;
        try {
            if (IUnknown* names = CompileModule(&module, source, 0)) names->Release();
            RunMainBlock(static_cast<const MainBlockRecord*>(module.compiledCode), &module);
        } catch (CTvmException* e) {
            row = e->m_record.innerCode;
            line_ = e->m_record.line;
            message_ = e->m_record.message ? e->m_record.message : L"";
            // The record keeps the error's texts (where it was raised) until it is cleared.
            ResetErrorState();
        }
        FreeCountedText(source);
        return row;
    }

    void Check(const SourceCase& c) {
        // The value stack keeps the blocks it grows by; everything else a compile and a run make
        // goes with the module.
        const int32_t blocks = RuntimeLiveBlockCount();
        const uint32_t capacity = TheValueStack()->capacity;
        CheckIn(c);
        int32_t stackBlocks = static_cast<int32_t>((TheValueStack()->capacity - capacity) / kValueStackBlockCells);
        if (capacity == 0 && TheValueStack()->capacity != 0) ++stackBlocks;
        EXPECT_EQ(RuntimeLiveBlockCount() - stackBlocks, blocks)
            << "blocks left by " << testing::PrintToString(std::wstring(c.source));
    }
    void CheckIn(const SourceCase& c) {
        TestModule module;
        const uint32_t row = CompileAndRun(module, c.source);
        const std::string where = testing::PrintToString(std::wstring(c.source));
        EXPECT_EQ(row, c.row) << where;
        if (c.row || row) return;
        const ValueCell* found = nullptr;
        for (uint32_t i = 0; i < module.variables.count; ++i) {
            const VariableEntry* entry = module.variables.entries[i];
            if (std::wstring(entry->name->normalised.units) == L"R")
                found = &module.variableCells[entry->number & kNumberMask];
        }
        ASSERT_NE(found, nullptr) << where;
        const ValueCell& r = *found;
        EXPECT_EQ(r.type(), c.type) << where;
        switch (r.type()) {
            case kTypeInt32: EXPECT_EQ(r.v.i32, c.number) << where; break;
            case kTypeReal8: EXPECT_DOUBLE_EQ(r.v.r8, c.number) << where; break;
            case kTypeBoolean: EXPECT_EQ(r.v.boolean != 0, c.number != 0) << where; break;
            case kTypeString: EXPECT_STREQ(r.v.text->units, c.text) << where; break;
            default: break;
        }
    }

    std::wstring message_;
    uint32_t line_ = 0;
};

#define R L"DECLARE VARIABLE R\nR = "

TEST_F(Sources, Expressions) {
    const SourceCase cases[] = {
        {R L"1 + 2 * 3\n", kTypeInt32, 7, nullptr, 0},
        {R L"2147483647 + 1\n", kTypeReal8, 2147483648.0, nullptr, 0},
        {R L"7 / 2\n", kTypeReal8, 3.5, nullptr, 0},
        {R L"\"1\" + \"2\"\n", kTypeInt32, 3, nullptr, 0},
        {R L"\"1\" & 2\n", kTypeString, 0, L"12", 0},
        {R L"+\"12\"\n", kTypeInt32, 12, nullptr, 0},
        {R L"5 DIV 0\n", 0, 0, nullptr, 47},
        {R L"0 AND 5 DIV 0\n", kTypeBoolean, 0, nullptr, 0},
        {R L"1 OR 5 DIV 0\n", kTypeBoolean, 1, nullptr, 0},
        {R L"-(2 ^ 3) + 17 MOD 5\n", kTypeReal8, -6, nullptr, 0},
        {R L"\"abc\" LIKE \"a*c\"\n", kTypeBoolean, 1, nullptr, 0},
        {R L"\"ab\" LIKE \"a?c\"\n", kTypeBoolean, 0, nullptr, 0},
        {L"OPTION MATCH\n" R L"\"xabcx\" LIKE \"a*c\"\n", kTypeBoolean, 1, nullptr, 0},
        {L"OPTION COMPARE TEXT\n" R L"\"ABC\" LIKE \"abc\"\n", kTypeBoolean, 1, nullptr, 0},
        {R L"\"abc\" MATCH \"abc\"\n", kTypeBoolean, 0, nullptr, 0},
        // A selector that has no text is refused by a MATCH item as by the MATCH operator.
        {L"OPTION MATCH\nDECLARE VARIABLE R, A\nA = {1, 2}\nR = 0\nSELECT CASE A\nCASE IS MATCH \"a\"\nR = 1\nEND SELECT\n",
         0, 0, nullptr, 94},
        {R L"3 > 2 AND \"b\" >= \"a\"\n", kTypeBoolean, 1, nullptr, 0},
    };
    for (const SourceCase& c : cases) Check(c);
}

TEST_F(Sources, ElementsUnderOptionBase1) {
    const SourceCase cases[] = {
        {R L"{10, 20, 30}\n", kTypeAssocArray, 0, nullptr, 0},
        {L"OPTION BASE 1\n" R L"{10, 20, 30}(2)\n", kTypeInt32, 20, nullptr, 0},
        {L"OPTION BASE 1\n" R L"{10, 20}(3)\n", 0, 0, nullptr, 107},
        {L"OPTION BASE 1\n" R L"{10, 20}(0)\n", 0, 0, nullptr, 107},
        {L"OPTION BASE 1\n" R L"{10, 20}(1, 1)\n", 0, 0, nullptr, 107},
    };
    for (const SourceCase& c : cases) Check(c);
    const wchar_t* outside = L"OPTION BASE 1\n" R L"{10, 20}(3)\n";
    TestModule module;
    ASSERT_EQ(CompileAndRun(module, outside), 107u);
    EXPECT_EQ(message_, L"指定した添字は定義されていません。");
}

TEST_F(Sources, Statements) {
    const SourceCase cases[] = {
        {L"DECLARE VARIABLE R, I\nR = 0\nFOR I = 0.5 TO 2.5 STEP 0.5\nR = R + 1\nNEXT\n", kTypeInt32, 5, nullptr, 0},
        {L"DECLARE VARIABLE R, I\nR = 0\nFOR I = 10 TO 1 STEP -3\nR = R + I\nNEXT\n", kTypeInt32, 22, nullptr, 0},
        {L"DECLARE VARIABLE R, X\nX = 3\nR = 0\nSELECT CASE X\nCASE 1 TO 3\nR = 1\nCASE IS >= 5\nR = 2\nEND SELECT\n",
         kTypeInt32, 1, nullptr, 0},
        {L"DECLARE VARIABLE R, X\nX = 5\nR = 0\nSELECT CASE X\nCASE 1 TO 3\nR = 1\nCASE IS >= 5\nR = 2\nEND SELECT\n",
         kTypeInt32, 2, nullptr, 0},
        {L"DECLARE VARIABLE R, X\nX = 4\nR = 0\nSELECT CASE X\nCASE 1 TO 3\nR = 1\nCASE IS >= 5\nR = 2\nEND SELECT\n",
         kTypeInt32, 0, nullptr, 0},
        {L"DECLARE VARIABLE R, I, E\nR = 0\nFOR I = 1 TO 3\nFOREACH E IN {1, 2, 3}\nR = R + 1\nEXIT FOR\nNEXT\n"
         L"R = R + 100\nNEXT\nR = R + 10\n",
         kTypeInt32, 11, nullptr, 0},
        {L"DECLARE VARIABLE R, E\nR = 0\nFOREACH E IN {1, 2, 3}\nIF E = 2 THEN\nCONTINUE FOREACH\nEND IF\nR = R + E\nNEXT\n",
         kTypeInt32, 4, nullptr, 0},
        // The loop variable receives each element, also after (or instead of) an object: the
        // object it held is replaced, not given the element through its default member.
        {L"DECLARE VARIABLE R, E\nR = 0\nFOREACH E IN {MACROENGINE, MACROENGINE}\nR = R + 1\nNEXT\n", kTypeInt32, 2,
         nullptr, 0},
        {L"DECLARE VARIABLE R, E\nR = 0\nFOREACH E IN {NOTHING, NOTHING, 5}\nR = R + 1\nNEXT\nR = R + E\n", kTypeInt32, 8,
         nullptr, 0},
        {L"DECLARE VARIABLE R, E\nR = 0\nSET E = NOTHING\nFOREACH E IN {1, 2}\nR = R + E\nNEXT\n", kTypeInt32, 3,
         nullptr, 0},
        {L"DECLARE VARIABLE R, X\nSUB S(E)\nFOREACH E IN {NOTHING, 4}\nNEXT\nEND SUB\nSET X = NOTHING\nS(X)\nR = X\n",
         kTypeInt32, 4, nullptr, 0},
        {L"DECLARE VARIABLE R\nR = 1\nDO WHILE R < 100\nR = R * 2\nLOOP\n", kTypeInt32, 128, nullptr, 0},
        {L"DECLARE VARIABLE R\nR = 0\nTRY\nR = 5 DIV 0\nEXCEPTION\nCASE \"ArithmeticError\"\nR = 7\nEND TRY\n",
         kTypeInt32, 7, nullptr, 0},
        {L"DECLARE VARIABLE R\nR = 0\nTRY\nR = 5 DIV 0\nEXCEPTION\nCASE \"ProgramError\"\nR = 7\nEND TRY\n", 0, 0,
         nullptr, 47},
        {L"DECLARE VARIABLE R\nWITH 5\nEND WITH\n", 0, 0, nullptr, 79},
        // RAISE in a clause raises the error the clause handles, also after a nested error
        // was caught inside it, and after a clause of that nested error caught one more.
        {L"DECLARE VARIABLE R\nTRY\nR = 5 DIV 0\nEXCEPTION\nCASE ELSE\nTRY\nR = {1}(5)\nEXCEPTION\nCASE ELSE\n"
         L"END TRY\nRAISE\nEND TRY\n",
         0, 0, nullptr, 47},
        {L"DECLARE VARIABLE R\nTRY\nR = 5 DIV 0\nEXCEPTION\nCASE ELSE\nTRY\nR = {1}(5)\nEXCEPTION\nCASE ELSE\n"
         L"TRY\nR = NOWHERE(1)\nEXCEPTION\nCASE ELSE\nEND TRY\nEND TRY\nRAISE\nEND TRY\n",
         0, 0, nullptr, 47},
        {L"DECLARE VARIABLE R\nTRY\nR = 5 DIV 0\nEXCEPTION\nCASE ELSE\nTRY\nR = {1}(5)\nEXCEPTION\nCASE ELSE\n"
         L"TRY\nR = NOWHERE(1)\nEXCEPTION\nCASE ELSE\nEND TRY\nRAISE\nEND TRY\nEND TRY\n",
         0, 0, nullptr, 107},
        // The handled error of a clause that ends goes with it, also from the saved copy.
        {L"DECLARE VARIABLE R\nFUNCTION F(N)\nF = 1 DIV N\nEND FUNCTION\nTRY\nR = F(0)\nEXCEPTION\nCASE ELSE\n"
         L"TRY\nR = {1}(5)\nEXCEPTION\nCASE ELSE\nEND TRY\nR = 2\nEND TRY\n",
         kTypeInt32, 2, nullptr, 0},
    };
    for (const SourceCase& c : cases) Check(c);
}

// A FOR loop's own store, compare and sum raise at the FOR line, not at the last statement
// its body ran, and so does FOREACH's store.
TEST_F(Sources, ErrorsOfAForLoopsOwnStepsAreAtItsLine) {
    const struct {
        const wchar_t* source;
        uint32_t row;
    } cases[] = {
        {L"DECLARE VARIABLE R, I AS INTEGER(2)\nFOR I = 32766 TO 32767\nR = 1\nNEXT\n", 55},
        {L"DECLARE VARIABLE R, I\nFOR I = 1 TO 3\nR = 1\nI = {1}\nNEXT\n", 67},
        // And FOREACH's store of the next element into its variable.
        {L"DECLARE VARIABLE R, E AS INTEGER(2)\nFOREACH E IN {1, 100000}\nR = 1\nNEXT\n", 55},
        {L"DECLARE VARIABLE R, E AS INTEGER(2)\nFOREACH E IN {.A = 1, .B = {2}}\nR = 1\nNEXT\n", 94},
    };
    for (const auto& c : cases) {
        TestModule module;
        EXPECT_EQ(CompileAndRun(module, c.source), c.row) << testing::PrintToString(std::wstring(c.source));
        EXPECT_EQ(line_, 2u) << testing::PrintToString(std::wstring(c.source));
    }
}

TEST_F(Sources, Calls) {
    const SourceCase cases[] = {
        {L"DECLARE VARIABLE R\nFUNCTION TWICE(A)\nTWICE = A * 2\nEND FUNCTION\nR = TWICE(21)\n", kTypeInt32, 42, nullptr,
         0},
        {L"DECLARE VARIABLE R\nFUNCTION TWICE(A)\nTWICE = A * 2\nEND FUNCTION\nR = TWICE()\n", 0, 0, nullptr, 76},
        {L"DECLARE VARIABLE R\nR = NOWHERE(1)\n", 0, 0, nullptr, 117},
        {L"DECLARE VARIABLE R\nFUNCTION F(N)\nF = NOWHERE(N)\nEND FUNCTION\nR = F(1)\n", 0, 0, nullptr, 117},
        {L"DECLARE VARIABLE R\nSUB S(N)\nNOWHERE(N)\nEND SUB\nS(1)\n", 0, 0, nullptr, 117},
        {L"DECLARE VARIABLE R\nFUNCTION F(N)\nIF N <= 1 THEN\nF = 1\nELSE\nF = N * F(N - 1)\nEND IF\nEND FUNCTION\n"
         L"R = F(10)\n",
         kTypeInt32, 3628800, nullptr, 0},
        {L"DECLARE VARIABLE R\nFUNCTION DEEP(N)\nDEEP = DEEP(N + 1)\nEND FUNCTION\nR = DEEP(1)\n", 0, 0, nullptr, 3},
        {L"DECLARE VARIABLE R\nFUNCTION F(N)\nF = 1\nEXIT FUNCTION\nF = 2\nEND FUNCTION\nR = F(0)\n", kTypeInt32, 1,
         nullptr, 0},
        // A computed name is read before the arguments that follow it, not from what comes after
        // them (row 77 for the target, or a call of the text beside).
        {L"DECLARE VARIABLE R, S\nFUNCTION TWICE(A)\nTWICE = A * 2\nEND FUNCTION\nS = \"TWICE\"\n"
         L"R = (S AS FUNCTION)(21)\n",
         kTypeInt32, 42, nullptr, 0},
        {L"DECLARE VARIABLE R, S\nFUNCTION TWICE(A)\nTWICE = A * 2\nEND FUNCTION\nS = \"TWICE\"\n"
         L"R = (S AS FUNCTION)(20, 1) & \"X\"\n",
         kTypeString, 0, L"40X", 0},
        {L"DECLARE VARIABLE R, S\nS = 5\nR = (S AS FUNCTION)(1)\n", 0, 0, nullptr, 77},
    };
    for (const SourceCase& c : cases) Check(c);
}

// A member of a structure that holds a structure is the object of the member after it: a store
// through the chain lands in the outer structure (it went to a copy that the member's get made,
// and G.A.X kept reading 0), as a store through an element of an array of structures does. A
// plain read of the member still copies.
#define NESTED L"DECLARE TYPE IN1\nX AS INTEGER\nL(2) AS INTEGER\nEND TYPE\n" \
    L"DECLARE TYPE MID\nA AS IN1\nB(1) AS IN1\nEND TYPE\nDECLARE TYPE OUT1\nM AS MID\nA AS IN1\nV AS VARIANT\nEND TYPE\n" \
    L"DECLARE VARIABLE R, G AS OUT1, AR(2) AS OUT1, W AS IN1\n"
#define SETS_THROUGH_P L"SUB S(P AS OUT1)\nP.A.X = 11\nP.M.B(1).X = 12\nEND SUB\n"

TEST_F(Sources, StoresThroughNestedStructureMembers) {
    const SourceCase cases[] = {
        {NESTED L"G.A.X = 4\nR = G.A.X\n", kTypeInt32, 4, nullptr, 0},
        {NESTED L"G.M.A.X = 5\nR = G.M.A.X\n", kTypeInt32, 5, nullptr, 0},
        {NESTED L"G.M.B(1).X = 6\nR = G.M.B(1).X + G.M.B(0).X\n", kTypeInt32, 6, nullptr, 0},
        {NESTED L"AR(1).M.A.X = 7\nR = AR(1).M.A.X + AR(2).M.A.X\n", kTypeInt32, 7, nullptr, 0},
        {NESTED L"G.A.L(2) = 8\nR = G.A.L(2)\n", kTypeInt32, 8, nullptr, 0},
        {NESTED L"WITH G.M.A\n..X = 9\nEND WITH\nR = G.M.A.X\n", kTypeInt32, 9, nullptr, 0},
        {NESTED L"WITH G\n..M.A.X = 10\nEND WITH\nR = G.M.A.X\n", kTypeInt32, 10, nullptr, 0},
        {NESTED L"S(G)\nR = G.A.X + G.M.B(1).X\n" SETS_THROUGH_P, kTypeInt32, 23, nullptr, 0},
        // A structure held by a variant member is reached the same way.
        {NESTED L"G.V = W\nG.V.X = 13\nR = G.V.X & W.X\n", kTypeString, 0, L"130", 0},
        {NESTED L"G.V = {.K = W}\nG.V(\"K\").X = 16\nR = G.V(\"K\").X & W.X\n", kTypeString, 0, L"160", 0},
        {NESTED L"G.V = {.K = W}\nG.V(\"Q\").X = 16\n", 0, 0, nullptr, 107},
        // Copies stay apart from the structure they were read from.
        {NESTED L"W = G.A\nW.X = 3\nG.A.X = 14\nR = W.X & G.A.X\n", kTypeString, 0, L"314", 0},
        {NESTED L"R = G.A\nG.A.X = 15\nR = R.X\n", kTypeInt32, 0, nullptr, 0},
        // The structure reached keeps a reference of its own: replacing the outer one on the
        // way leaves the store in the structure it was read from, not in freed cells.
        {NESTED L"WITH G.A\nG = NIL\n..X = 17\nR = ..X & G.A.X\nEND WITH\n", kTypeString, 0, L"170", 0},
        {NESTED L"G.M.B(K()).X = 18\nR = G.M.B(1).X\nFUNCTION K()\nG = NIL\nK = 1\nEND FUNCTION\n", kTypeInt32, 0, nullptr, 0},
        {NESTED L"G.M.B(2).X = 1\n", 0, 0, nullptr, 107},
        {NESTED L"G.A.X.Y = 1\n", 0, 0, nullptr, 79},
        {NESTED L"G.A.Z = 1\n", 0, 0, nullptr, 113},
    };
    for (const SourceCase& c : cases) Check(c);
}

// A frame counts its arguments in 16 bits: a call with more is row 76, not a call whose count
// wrapped (65537 arguments were one).
TEST_F(Sources, ACallWithMoreArgumentsThanAFrameCountsIsRow76) {
    std::wstring arguments = L"\"A\"";
    for (int i = 0; i < 65536; ++i) arguments += L", \"A\"";
    const std::wstring member = L"DECLARE VARIABLE R\nR = MACROENGINE.CHECKIDENTIFIER(" + arguments + L")\n";
    const std::wstring procedure =
        L"DECLARE VARIABLE R\nFUNCTION F(A)\nF = A\nEND FUNCTION\nR = F(" + arguments + L")\n";
    for (const std::wstring* source : {&member, &procedure}) {
        TestModule module;
        EXPECT_EQ(CompileAndRun(module, source->c_str()), 76u) << (source == &member ? "a member" : "a procedure");
    }
}

// An object with two named members: F(x) answers 2x, P is a property that keeps what is put.
class NamedMembers : public FakeEngineObject {
public:
    int32_t kept = 0;
    uint32_t putFlags = 0;
    NamedMembers() {
        roles[kRoleItem] = 3;
        members[1] = [](ArgumentFrame* frame, ValueCell* result, uint32_t, void*) {
            result->tag = kTagInt32;
            result->v.i32 = 2 * ValueToInt32(frame->arg(0));
        };
        members[2] = [this](ArgumentFrame* frame, ValueCell* result, uint32_t flags, void*) {
            if (flags & (kCallPut | kCallPutRef)) {
                putFlags = flags;
                kept = ValueToInt32(frame->arg(frame->count - 1));
            } else {
                result->tag = kTagInt32;
                result->v.i32 = kept;
            }
        };
        members[3] = [](ArgumentFrame* frame, ValueCell* result, uint32_t, void*) {  // ITEM
            result->tag = kTagInt32;
            result->v.i32 = 100 + ValueToInt32(frame->arg(0));
        };
    }
    static int32_t Number(const wchar_t* name) {
        const std::wstring n(name);
        return n == L"F" ? 1 : n == L"P" ? 2 : n == L"ITEM" ? 3 : -1;
    }
    int32_t STDMETHODCALLTYPE FindMember(const wchar_t* name) override { return Number(name); }
    int32_t STDMETHODCALLTYPE FindMemberHashed(const wchar_t* name, uint32_t) override { return Number(name); }
    int32_t STDMETHODCALLTYPE CheckMemberName(int32_t member, const wchar_t* name) override {
        return Number(name) == member ? 0 : -1;
    }
};

class ObjectSources : public Sources {
protected:
    // Compiles, puts the object into the module variable O, runs; answers the row raised.
    uint32_t RunWithObject(TestModule& module, const wchar_t* text, NamedMembers* object) {
        module.optionWords.options |= kOptionNoFolding;
        CountedText* source = CountedTextFromWide(text);
        uint32_t row = 0;
        try {
            if (IUnknown* names = CompileModule(&module, source, 0)) names->Release();
            for (uint32_t i = 0; i < module.variables.count; ++i)
                if (std::wstring(module.variables.entries[i]->name->normalised.units) == L"O")
                    SetOwnedObject(&module.variableCells[module.variables.entries[i]->number & kNumberMask], object);
            RunMainBlock(static_cast<const MainBlockRecord*>(module.compiledCode), &module);
        } catch (CTvmException* e) {
            row = e->m_record.innerCode;
            ClearPendingError();
        }
        FreeCountedText(source);
        return row;
    }
    static int32_t Value(TestModule& module, const wchar_t* name) {
        for (uint32_t i = 0; i < module.variables.count; ++i)
            if (std::wstring(module.variables.entries[i]->name->normalised.units) == name)
                return module.variableCells[module.variables.entries[i]->number & kNumberMask].v.i32;
        return -1;
    }
};

TEST_F(ObjectSources, MembersAreCalledAndPropertiesPut) {
    NamedMembers object;
    {
        TestModule module;
        const wchar_t* text = L"DECLARE VARIABLE O, R, S\nO.P = 7\nR = O.F(21)\nS = O.P + O(5)\n";
        ASSERT_EQ(RunWithObject(module, text, &object), 0u);
        EXPECT_EQ(Value(module, L"R"), 42);
        EXPECT_EQ(Value(module, L"S"), 7 + 105);
        EXPECT_EQ(object.kept, 7);
        EXPECT_EQ(object.putFlags, static_cast<uint32_t>(kCallPut));
    }
    EXPECT_EQ(object.refs, 1u) << "every reference the run took is given back";
    TestModule module;
    const wchar_t* missing = L"DECLARE VARIABLE O, R\nR = O.G(1)\n";
    EXPECT_EQ(RunWithObject(module, missing, &object), 113u);
}

TEST_F(ObjectSources, WithReachesItsObjectThroughTheDots) {
    NamedMembers object;
    {
        TestModule module;
        const wchar_t* text = L"DECLARE VARIABLE O, R\nWITH O\n..P = 4\nR = ..F(..P)\nEND WITH\n";
        ASSERT_EQ(RunWithObject(module, text, &object), 0u);
        EXPECT_EQ(Value(module, L"R"), 8);
    }
    EXPECT_EQ(object.refs, 1u);
}

}  // namespace
