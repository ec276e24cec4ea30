// Macros that compile and then run with values chosen to break the executor: each ends in its
// value or in the engine's own error row, with the runtime heap as it was. The suite runs with
// the heap's checks on, so a read or write of freed memory fails it too.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "compiled_source_fixture.h"
#include "macro/executor.h"
#include "macro/host_hooks.h"
#include "runtime/convert.h"

namespace {

struct HostileCase {
    const wchar_t* source;
    const wchar_t* text;  // R converted to text, when no row is raised
    uint32_t row;
};

struct AccessCase {
    const wchar_t* access;
    int32_t r;  // R once the access has run
};

class HostileValues : public CompiledSourceTest {
protected:
    // Compiles `declarations` and each case's access and runs them with O an object whose default
    // property assigns S another text and answers "B"; R must come out as the case's `r`, with no
    // row raised.
    static void RunAsOAssignsS(const wchar_t* declarations, std::initializer_list<AccessCase> cases);
    // Compiles and runs; answers the row raised (0 for none) and, without one, R as text.
    static uint32_t Run(const wchar_t* source, std::wstring* text) {
        TestModule module;
        CompileInto(module, source);
        const uint32_t row =
            RowRaisedBy([&] { RunMainBlock(static_cast<const MainBlockRecord*>(module.compiledCode), &module); });
        if (row) return row;
        for (uint32_t i = 0; i < module.variables.count; ++i) {
            const VariableEntry* entry = module.variables.entries[i];
            if (std::wstring(entry->name->normalised.units) != L"R") continue;
            ScopedTextHolder holder;
            ValueToText(&module.variableCells[entry->number & kNumberMask], holder.get());
            *text = holder.get()->text->units;
        }
        return 0;
    }
    static void Check(const HostileCase* cases, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const HostileCase& c = cases[i];
            std::wstring text;
            // The error state keeps the last error's record (and its texts) until the next one:
            // it is no block a row leaves.
            ResetErrorState();
            const uint32_t blocks = RuntimeLiveBlockCount();
            const uint32_t capacity = TheValueStack()->capacity;
            const uint32_t row = Run(c.source, &text);
            ResetErrorState();
            const std::string where = testing::PrintToString(std::wstring(c.source));
            EXPECT_EQ(row, c.row) << where;
            if (!c.row) EXPECT_EQ(text, c.text) << where;
            if (TheValueStack()->capacity == capacity)
                EXPECT_EQ(RuntimeLiveBlockCount(), blocks) << "blocks left by " << where;
        }
    }
};

// F assigns the variable G; the operand read from G before the call must not lose its value.
#define CALLED L"DECLARE VARIABLE R, G, AA(3)\nFUNCTION F()\nG = NIL\nRESIZE AA(0)\nF = \"q\"\nEND FUNCTION\n"

TEST_F(HostileValues, AnOperandReadBeforeACallKeepsItsValueWhenTheCallAssignsItsVariable) {
    const HostileCase cases[] = {
        {CALLED L"G = \"abc\"\nR = G & F()\n", L"abcq", 0},
        {CALLED L"G = \"abc\"\nR = G & (F() & \"\")\n", L"abcq", 0},
        {CALLED L"G = {\"abc\"}\nR = G(0) & F()\n", L"abcq", 0},
        {CALLED L"AA(1) = \"abc\"\nR = AA(1) & F()\n", L"abcq", 0},
        {CALLED L"G = \"abc\"\nR = G < F()\n", L"TRUE", 0},
        {CALLED L"G = \"q\"\nR = G LIKE F()\n", L"TRUE", 0},
        {CALLED L"G = (12.5 AS DECIMAL)\nR = G + (F() = \"q\")\n", L"13.5", 0},
        // Compared with a text, the array read before the call is still the array.
        {CALLED L"G = {1, 2}\nR = G = F()\n", nullptr, 67},
        // The indexed value is read before its index calls F.
        {CALLED L"G = {3, 1}\nR = G(F() = \"q\")\n", L"1", 0},
        {CALLED L"G = \"abc\"\nSELECT CASE G\nCASE F()\nR = 1\nCASE \"abc\"\nR = 2\nEND SELECT\n", L"2", 0},
        // An index read before the next index calls F.
        {CALLED L"G = \"abc\"\nR = {.ABC = {.Q = 5}}\nR = R(G, F())\n", L"5", 0},
        {CALLED L"G = \"abc\"\nR = {.ABC = {.Q = 5}}\nR(G, F()) = 7\nR = R(\"abc\")(\"q\")\n", L"7", 0},
        // The value of an assignment is read before its targets, whose indexes call F.
        {CALLED L"G = \"abc\"\nR = {}\nR((F() = \"q\") AS INTEGER) = G\nR = R(1)\n", L"abc", 0},
        {CALLED L"G = \"abc\"\nR, AA((F() = \"q\") AS INTEGER - 1) = G\nR = R & AA(0)\n", L"abcabc", 0},
    };
    Check(cases, std::size(cases));
}

// A structure's member is reached through the structure read before the indexes; an index whose
// call assigns the structure variable leaves the access on the structure it was read from.
#define STRUCTURE L"DECLARE TYPE P\nF AS VARIANT\nG(2) AS VARIANT\nEND TYPE\nDECLARE VARIABLE R, X AS P, Y AS P\n" \
    L"FUNCTION K()\nX = Y\nK = 1\nEND FUNCTION\nX.G(1) = \"abc\"\n"

TEST_F(HostileValues, AStructureMemberAccessKeepsItsStructureWhenAnIndexAssignsTheVariable) {
    const HostileCase cases[] = {
        {STRUCTURE L"R = X.G(K())\n", L"abc", 0},
        {STRUCTURE L"X.G(K()) = \"q\"\nR = X.G(1)\n", L"", 0},
        {STRUCTURE L"X.G(1) = \"q\"\nR = X.G(1)\n", L"q", 0},
    };
    Check(cases, std::size(cases));
}

// A decimal too long to sit in its cell is read from a variable as a borrowed copy; the bounds of
// a FOR keep it while the other bounds and the body assign the variable.
#define DECIMAL_G L"DECLARE VARIABLE R, G, C\nFUNCTION F()\nG = NIL\nF = 3\nEND FUNCTION\n" \
    L"G = (\"1.2345678901234567890123456789012345\" AS DECIMAL)\nC = 0\n"

TEST_F(HostileValues, TheBoundsOfAForLoopOutliveTheVariablesTheyWereReadFrom) {
    const HostileCase cases[] = {
        {DECIMAL_G L"FOR R = G TO F()\nC = C + 1\nNEXT\nR = C\n", L"2", 0},
        {DECIMAL_G L"FOR R = 1 TO G STEP F()\nC = C + 1\nNEXT\nR = C\n", L"1", 0},
        {DECIMAL_G L"FOR R = 0 TO G\nG = NIL\nC = C + 1\nNEXT\nR = C\n", L"2", 0},
        {DECIMAL_G L"FOR R = 0 TO 3 STEP G\nG = NIL\nC = C + 1\nNEXT\nR = C\n", L"3", 0},
    };
    Check(cases, std::size(cases));
}

// The comparison of SORTARRAY changes the array it sorts; the sort goes on only while the array
// still holds its elements, found again after every call.
#define SORTED(change) L"DECLARE VARIABLE R, C, G, A(20)\nFUNCTION CMP(X, Y)\n" change L"\nCMP = X - Y\nEND FUNCTION\n"

TEST_F(HostileValues, ASortWhoseComparisonChangesTheArrayEndsInRow66) {
    const HostileCase cases[] = {
        {SORTED(L"RESIZE A(0)") L"FOR C = 0 TO 20\nA(C) = 20 - C\nNEXT\nMACROENGINE.SORTARRAY(A, \"CMP\")\n", nullptr, 66},
        {SORTED(L"RESIZE A(40)") L"FOR C = 0 TO 20\nA(C) = 20 - C\nNEXT\nMACROENGINE.SORTARRAY(A, \"CMP\")\n", nullptr, 66},
        {SORTED(L"G = {1, 2, 3}") L"G = {5, 4, 3, 2, 1, 0, 9, 8, 7}\nMACROENGINE.SORTARRAY(G, \"CMP\")\n", nullptr, 66},
        {SORTED(L"G(99) = 1") L"G = {5, 4, 3, 2, 1, 0, 9, 8, 7}\nMACROENGINE.SORTARRAY(G, \"CMP\")\n", nullptr, 66},
        // Through an element of a list: the list's element is replaced, then the list itself.
        {SORTED(L"G(1) = {}") L"G = {1, {3, 1, 2, 9, 0}}\nMACROENGINE.SORTARRAY(G(1), \"CMP\")\n", nullptr, 66},
        {SORTED(L"G = NIL") L"G = {1, {3, 1, 2, 9, 0}}\nMACROENGINE.SORTARRAY(G(1), \"CMP\")\n", nullptr, 107},
        // A comparison that leaves the array alone sorts as before.
        {SORTED(L"") L"G = {1, {3, 1, 2, 9, 0}}\nMACROENGINE.SORTARRAY(G(1), \"CMP\")\nR = G(1)(0) & G(1)(4)\n", L"09", 0},
        {SORTED(L"R = G(0)") L"G = {3, 1, 2, 9, 0}\nMACROENGINE.SORTARRAY(G, \"CMP\")\nR = G(0) & G(4)\n", L"09", 0},
    };
    Check(cases, std::size(cases));
}

// A bound of RESIZE calls a function that assigns the array's variable (F) or replaces the
// container whose element a BYREF parameter names (K lets it go, J puts another array there):
// the resize finds the array again after its bounds, as it found it before them.
#define RESIZED L"DECLARE VARIABLE R, G, H, A(2), C(2)\nFUNCTION F()\nG = \"abc\"\nF = 3\nEND FUNCTION\n" \
    L"FUNCTION K()\nH = NIL\nK = 3\nEND FUNCTION\nFUNCTION J()\nH = {.B = C}\nJ = 4\nEND FUNCTION\n" \
    L"SUB SK(BYREF X)\nRESIZE X(K())\nEND SUB\nSUB SJ(BYREF X)\nRESIZE X(J())\nEND SUB\n" \
    L"FUNCTION N(V)\nDECLARE VARIABLE E\nN = 0\nFOREACH E IN V\nN = N + 1\nNEXT\nEND FUNCTION\n"

TEST_F(HostileValues, AResizeWhoseBoundReplacesTheArrayFindsItAgain) {
    const HostileCase cases[] = {
        {RESIZED L"G = A\nRESIZE G(F())\n", nullptr, 67},
        {RESIZED L"G = A\nRESIZE A(2), G(F())\n", nullptr, 67},
        {RESIZED L"H = {.B = A}\nSK(H(\"B\"))\n", nullptr, 107},
        {RESIZED L"C(1) = \"c\"\nH = {.B = A}\nSJ(H(\"B\"))\nR = H(\"B\")(1) & N(H(\"B\")) & N(C)\n", L"c53", 0},
    };
    Check(cases, std::size(cases));
}

// The comparison gets copies of the two elements; a comparison that stores into them changes its
// own copies and nothing the sort still holds.
TEST_F(HostileValues, AComparisonThatStoresIntoItsArgumentsChangesItsOwnCopies) {
    const HostileCase cases[] = {
        {L"DECLARE VARIABLE R, G\nFUNCTION CMP(X, Y)\nX(\"Z\") = 1\nX(\"Z2\") = 2\nY(\"Z\") = 3\n"
         L"CMP = X(\"K\") - Y(\"K\")\nEND FUNCTION\n"
         L"G = {{.K = 3}, {.K = 1}, {.K = 2}}\nMACROENGINE.SORTARRAY(G, \"CMP\")\n"
         L"R = G(0)(\"K\") & G(1)(\"K\") & G(2)(\"K\")\n",
         L"123", 0},
        {L"DECLARE VARIABLE R, G\nFUNCTION CMP(X, Y)\nX = X & \"!\"\nIF X > Y THEN\nCMP = 1\nELSE\nCMP = -1\nEND IF\n"
         L"END FUNCTION\nG = {\"c\", \"a\", \"b\"}\nMACROENGINE.SORTARRAY(G, \"CMP\")\nR = G(0) & G(1) & G(2)\n",
         L"abc", 0},
    };
    Check(cases, std::size(cases));
}

// A whole array assigned into a typed decimal array: each element's small decimal sits in the
// element's own cell, not in the conversion's copy that is gone once the assignment ends.
#define DECIMALS L"DECLARE VARIABLE R, D(2) AS DECIMAL, E(2) AS DECIMAL, S(2), T(2) AS DECIMAL\n" \
    L"S(0) = 1.5\nS(1) = 2.5\nS(2) = 3.5\nT(0) = 7.25\nT(1) = 8.25\nT(2) = 9.25\n"

TEST_F(HostileValues, AnArrayAssignedIntoATypedDecimalArrayKeepsEachDecimalInItsElement) {
    const HostileCase cases[] = {
        {DECIMALS L"D = S\nR = D(0) + D(1) + D(2)\n", L"7.5", 0},
        {DECIMALS L"D = S\nE = T\nR = (1.5 IN D) AND (2.5 IN D) AND (9.25 IN E)\n", L"TRUE", 0},
        {DECIMALS L"D = T\nS(0) = NIL\nE = S\nR = D(2) & \"|\" & E(1)\n", L"9.25|2.5", 0},
    };
    Check(cases, std::size(cases));
}

// The array without a shape (no TypeSpec: the value stream's empty array, which a settings blob
// or another engine's serialised value can hold) has no element to read and is no array of one
// dimension to walk.
TEST_F(HostileValues, TheArrayWithoutAShapeHasNoElementAndCannotBeWalked) {
    const struct {
        const wchar_t* source;
        uint32_t row;
    } cases[] = {
        {L"R = G(0)\n", 107},
        {L"R = G(0, 1)\n", 107},
        {L"G(0) = 1\n", 107},
        {L"FOREACH R IN G\nNEXT\n", 70},
    };
    for (const auto& c : cases) {
        TestModule module;
        CompileInto(module, (std::wstring(L"DECLARE VARIABLE R, G\n") + c.source).c_str());
        for (uint32_t i = 0; i < module.variables.count; ++i) {
            if (std::wstring(module.variables.entries[i]->name->normalised.units) != L"G") continue;
            ValueCell* g = &module.variableCells[module.variables.entries[i]->number & kNumberMask];
            ClearValue(g);
            std::memset(g->v.raw, 0, sizeof g->v.raw);
            g->tag = uint32_t(kTagArray) | kFlagOwned;
        }
        EXPECT_EQ(RowRaisedBy([&] { RunMainBlock(static_cast<const MainBlockRecord*>(module.compiledCode), &module); }),
                  c.row)
            << testing::PrintToString(std::wstring(c.source));
    }
}

// An object whose member F answers how many references the object has while it runs.
class CountedObject : public FakeEngineObject {
public:
    CountedObject() {
        members[1] = [this](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
            result->tag = kTagInt32;
            result->v.i32 = static_cast<int32_t>(refs);
        };
    }
    int32_t STDMETHODCALLTYPE FindMember(const wchar_t* name) override { return std::wstring(name) == L"F" ? 1 : -1; }
    int32_t STDMETHODCALLTYPE FindMemberHashed(const wchar_t* name, uint32_t) override { return FindMember(name); }
    int32_t STDMETHODCALLTYPE CheckMemberName(int32_t member, const wchar_t* name) override {
        return FindMember(name) == member ? 0 : -1;
    }
};

// The object of a member call is read before the arguments; an argument's call that releases
// the variable holding it must not take the object away from under the call.
TEST_F(HostileValues, AMemberCallKeepsItsObjectWhenAnArgumentReleasesTheVariable) {
    CountedObject object;
    {
        TestModule module;
        CompileInto(module, L"DECLARE VARIABLE O, R\nFUNCTION K()\nSET O = NOTHING\nK = 1\nEND FUNCTION\n"
                            L"R = O.F(K())\n");
        for (uint32_t i = 0; i < module.variables.count; ++i)
            if (std::wstring(module.variables.entries[i]->name->normalised.units) == L"O")
                SetOwnedObject(&module.variableCells[module.variables.entries[i]->number & kNumberMask], &object);
        ASSERT_EQ(RowRaisedBy([&] { RunMainBlock(static_cast<const MainBlockRecord*>(module.compiledCode), &module); }),
                  0u);
        // The test's own reference and the call's: with the variable's gone, a real object would
        // otherwise have been freed before F ran.
        EXPECT_EQ(IntegerVariable(module, L"R"), 2);
    }
    EXPECT_EQ(object.refs, 1u) << "every reference the run took is given back";
}

// An object that notes when its last reference goes.
class DroppedObject : public FakeEngineObject {
public:
    bool dropped = false;
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = FakeEngineObject::Release();
        if (left == 0) dropped = true;
        return left;
    }
};
DroppedObject* g_leftObject = nullptr;
int g_leftAliveAtHook = -1;

// The host's ":" and "::" take the left object after the right operand has run: a call there
// that releases the variable the object was read from must not let the object go before the
// host gets it.
TEST_F(HostileValues, TheHostsObjectOperatorsKeepTheLeftObjectWhileTheRightOneRuns) {
    const HostHookTable saved = g_hostHooks;
    auto hook = [](ValueCell* result, EngineObjectInterface* first, EngineObjectInterface*) {
        g_leftAliveAtHook = first == g_leftObject && !g_leftObject->dropped;
        result->tag = kTagNil;
    };
    g_hostHooks.ConnectObjectsHook = hook;
    g_hostHooks.DisconnectObjectsHook = hook;
    for (const wchar_t* pair : {L"R = (O) : K()\n", L"R = O :: K()\n"}) {
        DroppedObject object;
        g_leftObject = &object;
        g_leftAliveAtHook = -1;
        {
            TestModule module;
            CompileInto(module, (std::wstring(L"DECLARE VARIABLE O, R\nFUNCTION K()\nSET O = NOTHING\n"
                                              L"SET K = NOTHING\nEND FUNCTION\n") + pair).c_str());
            for (uint32_t i = 0; i < module.variables.count; ++i)
                if (std::wstring(module.variables.entries[i]->name->normalised.units) == L"O")
                    SetOwnedObject(&module.variableCells[module.variables.entries[i]->number & kNumberMask], &object);
            object.Release();  // the variable holds the only reference
            EXPECT_EQ(RowRaisedBy([&] { RunMainBlock(static_cast<const MainBlockRecord*>(module.compiledCode), &module); }),
                      0u);
        }
        EXPECT_EQ(g_leftAliveAtHook, 1) << testing::PrintToString(std::wstring(pair));
        EXPECT_EQ(object.refs, 0u) << "every reference the run took is given back";
    }
    g_hostHooks = saved;
}

// An index whose value comes from an object's default property, which clears the array variable:
// the element is read from the array as it was read, before its index.
TEST_F(HostileValues, AnIndexWhoseValueClearsTheArrayReadsTheArrayAsItWasRead) {
    TestModule module;
    CompileInto(module, L"DECLARE VARIABLE O, R, A(2)\nA(1) = \"abcdefghijklmnopqrstuvwxyz\"\nR = A(O)\n");
    ValueCell* a = nullptr;
    ValueCell* o = nullptr;
    for (uint32_t i = 0; i < module.variables.count; ++i) {
        const std::wstring name = module.variables.entries[i]->name->normalised.units;
        ValueCell* cell = &module.variableCells[module.variables.entries[i]->number & kNumberMask];
        if (name == L"A") a = cell;
        if (name == L"O") o = cell;
    }
    FakeEngineObject index;
    index.members[0] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
        ClearValue(a);
        SetNil(a);
        result->tag = kTagInt32;
        result->v.i32 = 1;
    };
    SetOwnedObject(o, &index);
    ASSERT_EQ(RowRaisedBy([&] { RunMainBlock(static_cast<const MainBlockRecord*>(module.compiledCode), &module); }), 0u);
    ScopedTextHolder r;
    for (uint32_t i = 0; i < module.variables.count; ++i)
        if (std::wstring(module.variables.entries[i]->name->normalised.units) == L"R")
            ValueToText(&module.variableCells[module.variables.entries[i]->number & kNumberMask], r.get());
    EXPECT_STREQ(r.get()->text->units, L"abcdefghijklmnopqrstuvwxyz");
    ClearValue(o);
    SetNil(o);
}

// The member of a structure that is the object of a further member (G.V(O).X) is indexed with
// O's value, which O's default member gives by running code; that code may give the member a
// value of another type. The indexes take their values before the member is looked at: the
// lookup went on in the array it had seen and read the text put there as an array (its first
// units as the array's shape), which ended in the internal error.
TEST_F(HostileValues, AnIndexOfANestedMemberThatChangesTheMemberIsTakenFirst) {
    const wchar_t* const sources[] = {L"R = G.V(O).X\n", L"G.V(O).X = 5\n"};
    for (const wchar_t* access : sources) {
        TestModule module;
        const std::wstring source = std::wstring(L"DECLARE TYPE IN1\nX AS INTEGER\nEND TYPE\n"
                                                 L"DECLARE TYPE OUT1\nV AS VARIANT\nEND TYPE\n"
                                                 L"DECLARE VARIABLE O, R, G AS OUT1, A(1) AS IN1\n"
                                                 L"A(1).X = 7\nG.V = A\n") + access;
        CompileInto(module, source.c_str());
        ValueCell* g = VariableCell(module, L"G");
        ValueCell* o = VariableCell(module, L"O");
        // G.V = T, T a text whose first units, read as an array's shape, are one dimension of
        // 16 elements from 0.
        std::wstring text(L"\0\0\x10\0\0\0", 6);
        text.resize(65600, L'x');
        FakeEngineObject index;
        index.members[0] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
            EngineObjectInterface* structure = g->v.object;
            ScopedValueFrame put(1);
            put.arg(0)->tag = kTagString | kFlagOwned;
            put.arg(0)->v.text = NewCountedText(text.c_str(), static_cast<uint32_t>(text.size() + 1));
            ScopedValue ignored;
            structure->CallMember(structure->FindMember(L"V"), nullptr, kCallPut, put.get(), ignored.get());
            result->tag = kTagInt32;
            result->v.i32 = 1;
        };
        SetOwnedObject(o, &index);
        EXPECT_EQ(RowRaisedBy([&] { RunMainBlock(static_cast<const MainBlockRecord*>(module.compiledCode), &module); }),
                  kErrNotCollection)
            << testing::PrintToString(std::wstring(access));
        ClearValue(o);
        SetNil(o);
    }
}

// An object whose default property assigns a variable another text and answers `answer`, as a
// script's function that assigns the variable does.
class ReassigningObject : public FakeEngineObject {
public:
    ReassigningObject(ValueCell* variable, const wchar_t* answer) {
        members[0] = [variable, answer](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
            ClearValue(variable);
            SetOwnedString(variable, L"another text of the same length");
            SetOwnedString(result, answer);
        };
    }
};

void HostileValues::RunAsOAssignsS(const wchar_t* declarations, std::initializer_list<AccessCase> cases) {
    for (const AccessCase& c : cases) {
        TestModule module;
        CompileInto(module, (std::wstring(declarations) + c.access).c_str());
        ValueCell* o = VariableCell(module, L"O");
        ReassigningObject key(VariableCell(module, L"S"), L"B");
        SetOwnedObject(o, &key);
        EXPECT_EQ(RowRaisedBy([&] { RunMainBlock(static_cast<const MainBlockRecord*>(module.compiledCode), &module); }),
                  0u)
            << testing::PrintToString(std::wstring(c.access));
        EXPECT_EQ(IntegerVariable(module, L"R"), c.r) << testing::PrintToString(std::wstring(c.access));
        ClearValue(o);
        SetNil(o);
    }
}

// The key of a BYREF parameter's element is an object, whose default property gives its value
// when RESIZE finds the element: once, when the walk reaches an array with it. The property
// there turns V, an array of arrays, into a text; the walk went on in V as the array it had
// seen, reading the text as its shape and the freed cells as its elements (the internal error).
TEST_F(HostileValues, AResizeThroughAnElementTakesAnObjectKeysValueOnceFirst) {
    const struct {
        const wchar_t* source;
        uint32_t row;
        int32_t r;
        int calls;
    } cases[] = {
        {L"H = {.B = A}\nS(H(O))\nR = 0\nFOREACH E IN H(\"B\")\nR = R + 1\nNEXT\n", 0, 5, 1},
        {L"V = G\nS(V(O))\nR = 1\n", 107, 0, 1},
        // An element of an object is no array to resize: its key is never asked for its value.
        {L"V = G\nV(1) = O\nT(V(1))\nR = 1\nSUB T(BYREF Y)\nS(Y(O))\nEND SUB\n", 107, 0, 0},
    };
    for (const auto& c : cases) {
        TestModule module;
        CompileInto(module, (std::wstring(L"DECLARE VARIABLE O, R, E, V, H, A(2), G(2)\nSUB S(BYREF X)\nRESIZE X(4)\n"
                                          L"END SUB\nG(1) = A\n") + c.source).c_str());
        ValueCell* o = VariableCell(module, L"O");
        ValueCell* v = VariableCell(module, L"V");
        // A text whose count and first units, read as an array's shape, are one dimension.
        std::wstring text(L"\0\0\x10\0\0\0", 6);
        text.resize(65600, L'x');
        int calls = 0;
        FakeEngineObject key;
        key.members[0] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
            ++calls;
            if (v->type() == kTypeArray) {
                ClearValue(v);
                v->tag = kTagString | kFlagOwned;
                v->v.text = NewCountedText(text.c_str(), static_cast<uint32_t>(text.size() + 1));
            }
            SetOwnedString(result, v->type() == kTypeString ? L"1" : L"B");
        };
        SetOwnedObject(o, &key);
        EXPECT_EQ(RowRaisedBy([&] { RunMainBlock(static_cast<const MainBlockRecord*>(module.compiledCode), &module); }),
                  c.row)
            << testing::PrintToString(std::wstring(c.source));
        if (!c.row) EXPECT_EQ(IntegerVariable(module, L"R"), c.r) << testing::PrintToString(std::wstring(c.source));
        EXPECT_EQ(calls, c.calls) << testing::PrintToString(std::wstring(c.source));
        ClearValue(o);
        SetNil(o);
    }
}

// A member's arguments are prepared one after the other: S, passed by reference, is taken as its
// text, then O's default property gives the second argument and assigns S. The first argument
// keeps the text it was given; it was a borrowed copy of S's text, read by the member after S
// had freed it (under the debug heap the freed count asked for 4 GB for the name).
TEST_F(HostileValues, AnArgumentTakenFromAVariableKeepsItsValueWhenALaterArgumentAssignsIt) {
    TestModule module;
    CompileInto(module, L"DECLARE VARIABLE S, O, R, E\nS = \"ABCDEFGHIJKLM\" & \"NOPQRSTUVWXYZ\"\n"
                        L"MACROENGINE.REGISTERSYSTEMOBJECT(S, O, \"B\")\n"
                        L"FOREACH E IN MACROENGINE.DEFINEDOBJECTLIST\nR = E(1)\nNEXT\n"
                        L"MACROENGINE.DELETEALLSYSTEMOBJECTS()\n");
    ValueCell* o = VariableCell(module, L"O");
    ReassigningObject definition(VariableCell(module, L"S"), L"A");
    SetOwnedObject(o, &definition);
    ASSERT_EQ(RowRaisedBy([&] { RunMainBlock(static_cast<const MainBlockRecord*>(module.compiledCode), &module); }), 0u);
    ScopedTextHolder name;
    ValueToText(VariableCell(module, L"R"), name.get());
    EXPECT_STREQ(name.get()->text->units, L"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    ClearValue(o);
    SetNil(o);
}

// The keys of a structure member's element that is the object of a further member are taken
// one after the other: S, passed by reference, is taken as its text, then O's default property
// gives the second key and assigns S. The first key keeps the text it was given; it was a
// borrowed copy of S's text, and the lookup read the freed text (under the debug heap its count
// asked for 4 GB).
TEST_F(HostileValues, AKeyTakenFromAVariableKeepsItsValueWhenALaterKeyAssignsIt) {
    RunAsOAssignsS(L"DECLARE TYPE IN1\nX AS INTEGER\nEND TYPE\n"
                   L"DECLARE TYPE OUT1\nV AS VARIANT\nEND TYPE\n"
                   L"DECLARE VARIABLE S, O, R, K, H AS OUT1, W AS IN1\nW.X = 7\n"
                   L"K = \"ABCDEFGHIJKLM\" & \"NOPQRSTUVWXYZ\"\nS = K\n"
                   L"H.V = {.ABCDEFGHIJKLMNOPQRSTUVWXYZ = {.B = W}}\n",
                   {{L"R = H.V(S, O).X\n", 7}, {L"H.V(S, O).X = 9\nR = H.V(K, \"B\").X\n", 9}});
}

// A key or an operand read from a variable waits for the other, whose object runs its default
// property only when the lookup or the operator takes it: that code assigns S another text. The
// first keeps the text it was read as; it was a borrowed copy of S's text, and the lookup or the
// operator read the freed text.
TEST_F(HostileValues, AValueReadFromAVariableKeepsItWhenTheOthersObjectAssignsIt) {
    RunAsOAssignsS(L"DECLARE VARIABLE S, O, R, K, Q, T\n"
                   L"K = \"ABCDEFGHIJKLM\" & \"NOPQRSTUVWXYZ\"\nS = K\n"
                   L"T = {.ABCDEFGHIJKLMNOPQRSTUVWXYZ = {.B = 7}}\n",
                   {
                       {L"R = T(S, O)\n", 7},
                       {L"Q = S & O\nIF Q = K & \"B\" THEN\nR = 7\nEND IF\n", 7},
                       {L"Q = S & O & S\nIF Q = K & \"Banother text of the same length\" THEN\nR = 7\nEND IF\n", 7},
                       {L"S = S & O\nIF S = K & \"B\" THEN\nR = 7\nEND IF\n", 7},
                       {L"S = S & \"x\" & O\nIF S = K & \"xB\" THEN\nR = 7\nEND IF\n", 7},
                   });
}

// RAISE E calls E's raise member, V IN E its ISEXISTIN member (or, without one, its _NEWENUM),
// storing a named object E calls its duplicator, a store into an object its default or its
// ITEM member, and E[A] its DEFAULTCOLLECTIONS or ITEM member; that member's code may let go of
// the only variable that holds the object (E, H whose element it is, or the member O of the
// structure X; set to nil here), so the caller holds the object while its member runs.
TEST_F(HostileValues, AnObjectIsHeldWhileItsOwnMemberLetsGoOfItsVariable) {
    const struct {
        const wchar_t* source;
        int32_t role;  // -1: the default member
        const wchar_t* cleared;
        uint32_t row;
    } cases[] = {
        {L"RAISE E\n", kRoleRaise, L"E", kErrNotErrorObject},
        {L"R = 5 IN E\n", kRoleIsExistIn, L"E", 0},
        {L"R = 5 IN E\n", kRoleNewEnum, L"E", kErrNotCollectionObject},
        {L"R = E\n", kRoleDuplicator, L"E", 0},
        {L"E = 5\n", -1, L"E", 0},
        {L"E(1) = 5\n", kRoleItem, L"E", 0},
        // A BYREF parameter naming an element of the object, read and written through its path.
        {L"SUB G(BYREF X)\nR = X\nEND SUB\nH = {}\nSET H(0) = E\nSET E = NOTHING\nG(H(0)(1))\n", kRoleItem, L"H", 0},
        {L"SUB P(BYREF X)\nX = 5\nEND SUB\nH = {}\nSET H(0) = E\nSET E = NOTHING\nP(H(0)(1))\n", kRoleItem, L"H", 0},
        {L"R = E[A]\n", kRoleItem, L"E", 0},
        // The default collections answer no object here.
        {L"R = E[A]\n", kRoleDefaultCollections, L"E", kErrNotObjectExpression},
        // A structure member's element: the member cell is all that holds the object.
        {L"SET X.O = E\nSET E = NOTHING\nR = X.O(1)\n", kRoleItem, L"X.O", 0},
        {L"SET X.O = E\nSET E = NOTHING\nX.O(1) = 5\n", kRoleItem, L"X.O", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.source)) + " role " + std::to_string(c.role));
        TestModule module;
        CompileInto(module, (std::wstring(L"DECLARE TYPE T\nO AS VARIANT\nEND TYPE\nDECLARE VARIABLE E, R, H, X AS T\n") +
                             c.source)
                                .c_str());
        const bool inStructure = std::wstring(c.cleared) == L"X.O";
        ValueCell* cleared = VariableCell(module, inStructure ? L"X" : c.cleared);
        FakeEngineObject member;
        if (c.role >= 0) member.roles[c.role] = 3;
        ULONG refsAfterRelease = 0;
        member.members[c.role >= 0 ? 3 : 0] = [&](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
            if (inStructure) {
                // SET X.O = NOTHING: a by-reference put of nil into the structure's member.
                ScopedValueFrame frame(1, 1);
                ScopedValue ignored;
                cleared->v.structure->CallMember(1, nullptr, kCallPutRef, frame.get(), ignored.get());
            } else {
                ClearValue(cleared);
                SetNil(cleared);
            }
            refsAfterRelease = member.refs;
            result->tag = kTagBoolean;
            std::memset(result->v.raw, 0, sizeof result->v.raw);
            result->v.boolean = 1;
        };
        SetOwnedObject(VariableCell(module, L"E"), &member, c.role == kRoleDuplicator ? kTagNamedObject : kTagObject);
        EXPECT_EQ(RowRaisedBy([&] { RunMainBlock(static_cast<const MainBlockRecord*>(module.compiledCode), &module); }),
                  c.row);
        EXPECT_EQ(member.calls, 1);
        EXPECT_GE(refsAfterRelease, 2u) << "the test's own reference and the caller's";
        ClearValue(VariableCell(module, L"E"));
        SetNil(VariableCell(module, L"E"));
        EXPECT_EQ(member.refs, 1u);
    }
}

// S = S & E1 & ... & Ek appends to the text S owns, each E being any plain expression, S itself
// included; a typed S, or an E that is not plain, takes the evaluation and the store.
TEST_F(HostileValues, AnAppendToAVariablesOwnTextGivesWhatTheConcatenationGives) {
    const HostileCase cases[] = {
        {L"DECLARE VARIABLE R, I\nR = \"\"\nFOR I = 1 TO 5\nR = R & I\nNEXT\n", L"12345", 0},
        {L"DECLARE VARIABLE R, I\nR = \"ab\" & \"\"\nFOR I = 1 TO 3\nR = R & R\nNEXT\n", L"abababababababab", 0},
        {L"DECLARE VARIABLE R, I\nR = \"\" & \"\"\nFOR I = 1 TO 3\nR = R & I & \",\" & (I * 2)\nNEXT\nR = R & R & \"|\" & R\n",
         L"1,22,43,61,22,43,6|1,22,43,6", 0},
        {L"DECLARE VARIABLE R, T\nT = \"cd\"\nR = \"ab\" & \"\"\nR = R & (T & 1.5)\nR = R & \"\"\nR = R & NIL\nR = R & TRUE\n",
         L"abcd1.5TRUE", 0},
        {L"DECLARE VARIABLE R AS STRING, I\nFOR I = 1 TO 3\nR = R & I\nNEXT\n", L"123", 0},
        {L"DECLARE VARIABLE R\nFUNCTION F(S)\nDECLARE VARIABLE L\nL = S & \"\"\nL = L & S\nS = S & L\nF = S\nEND FUNCTION\n"
         L"R = F(\"ab\")\n",
         L"ababab", 0},
        {L"DECLARE VARIABLE R, T\nT = {1}\nR = \"ab\" & \"\"\nR = R & T\n", nullptr, 94},
    };
    Check(cases, std::size(cases));
}

// An element's base read from a variable stays borrowed across an index that is an operator over
// plain values (no copy of the whole container at every read); an operator that takes an object
// runs its default property, which assigns S, so the base holds its own payload first.
TEST_F(HostileValues, AnElementsBaseIsHeldAcrossAnOperatorIndexOnlyWhenItTakesAnObject) {
    RunAsOAssignsS(L"DECLARE VARIABLE S, O, R, K, J, N, A(3)\nK = \"C\"\nJ = \"D\"\nN = 2\nA(1) = 30\nA(2) = 40\n"
                   L"S = {.B = 7, .C = 8, .D = {8, 9}}\n",
                   {
                       {L"R = S(O & \"\")\n", 7},
                       {L"R = S(\"\" & (\"\" & O))\n", 7},
                       {L"R = S(K & \"\") + A(N - 1) + A(-N + 2 * N)\n", 8 + 30 + 40},
                       {L"R = S(J & \"\", N * 0 + 1)\n", 9},
                   });
}

}  // namespace
