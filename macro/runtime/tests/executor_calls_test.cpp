// Calls from code: procedures by name with the binding kept in the record, arguments bound
// evaluated or as expressions, table objects by generation, and the depth of recursion.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "executor_fixture.h"
#include "macro/activation_arguments.h"
#include "macro/guarded_evaluation.h"
#include "macro/module_compile.h"
#include "runtime/array.h"
#include "runtime/fault.h"

namespace {

std::map<std::wstring, const ScopeHeaderRecord*> g_procedures;
int g_lookups = 0;

bool FindTestProcedure(void*, const LookupName* name, const ScopeHeaderRecord** header, void** owner) {
    ++g_lookups;
    auto it = g_procedures.find(name->normalised->units);
    if (it == g_procedures.end()) return false;
    *header = it->second;
    *owner = it->second->module;
    return true;
}

class Calls : public ExecutorTest {
protected:
    int32_t sortedValues_[4] = {};
    void SetUp() override {
        ExecutorTest::SetUp();
        g_procedures.clear();
        g_lookups = 0;
        g_executorModuleHooks.findProcedure = FindTestProcedure;
    }
};

TEST_F(Calls, AnUnknownProcedureIsRow117UntilItExists) {
    VariableEntry* x = Variable(L"x");
    Assign(x, [&] { Call(L"F", {}); });
    const ScopeHeaderRecord* f = Procedure(L"F", 0, {}, [&] { AssignResult([&] { Int(42); }); });
    Finish();
    EXPECT_EQ(RaisedRow([&] { Run(); }), 117);
    g_procedures[L"F"] = f;
    Run();
    EXPECT_EQ(Cell(x)->v.i32, 42);
    // The record keeps the binding: the next run asks nobody.
    const int lookups = g_lookups;
    Run();
    EXPECT_EQ(g_lookups, lookups);
}

TEST_F(Calls, TooFewArgumentsAreRow76AndMoreAreEvaluated) {
    VariableEntry* x = Variable(L"x");
    Assign(x, [&] { Call(L"TWICE", {}); });
    VariableEntry* y = Variable(L"y");
    Assign(y, [&] { Call(L"TWICE", {[&] { Int(21); }, [&] { Int(1); }}); });
    g_procedures[L"TWICE"] =
        Procedure(L"TWICE", 1, {}, [&] { AssignResult([&] { Op(kExAdd, [&] { Parameter(0); }, [&] { Parameter(0); }); }); });
    Finish();
    EXPECT_EQ(RaisedRow([&] { Run(); }), 76);
    EXPECT_EQ(Cell(y)->type(), kTypeNil);
}

TEST_F(Calls, ArgumentsOfExpressionParametersAreNotEvaluatedAtTheCall) {
    VariableEntry* x = Variable(L"x");
    auto divideByZero = [&] { Op(kExIntegerDivide, [&] { Int(5); }, [&] { Int(0); }); };
    Assign(x, [&] { Call(L"LAZY", {divideByZero}); });
    g_procedures[L"LAZY"] = Procedure(L"LAZY", 1, {kParamUnevaluated}, [&] { AssignResult([&] { Int(1); }); });
    Finish();
    Run();
    EXPECT_EQ(Cell(x)->v.i32, 1);
}

TEST_F(Calls, AnExpressionArgumentIsEvaluatedWhenTheCalleeReadsIt) {
    VariableEntry* x = Variable(L"x");
    Assign(x, [&] { Call(L"LAZY", {[&] { Op(kExAdd, [&] { Int(2); }, [&] { Int(3); }); }}); });
    g_procedures[L"LAZY"] = Procedure(L"LAZY", 1, {kParamUnevaluated}, [&] {
        AssignResult([&] { Op(kExMultiply, [&] { Parameter(0); }, [&] { Int(10); }); });
    });
    Finish();
    Run();
    EXPECT_EQ(Cell(x)->v.i32, 50);
}

// An expression value kept beyond the call that captured it would run in a frame that is gone.
TEST_F(Calls, AnExpressionValueOutlivingItsActivationIsRefused) {
    Int(7);
    Finish();
    Activation gone{};
    ScopedValue value;
    value.cell.tag = kTagExpression;
    value.cell.v.expression = ExpressionPayload{reinterpret_cast<const uint8_t*>(main_) + sizeof(MainBlockRecord), &gone, 0};
    EXPECT_EQ(RaisedRow([&] { ResolveValueIfNeeded(value.get(), kResolveIndirect); }), 15);
    // Captured at module level it runs.
    value.cell.tag = kTagExpression;
    value.cell.v.expression.frame = nullptr;
    ResolveValueIfNeeded(value.get(), kResolveIndirect);
    EXPECT_EQ(value.cell.v.i32, 7);
}

TEST_F(Calls, UnboundedRecursionIsRow3AndTheNextCallWorks) {
    VariableEntry* x = Variable(L"x");
    VariableEntry* y = Variable(L"y");
    Assign(x, [&] { Call(L"ONE", {}); });
    Assign(y, [&] { Call(L"DEEP", {}); });
    const ScopeHeaderRecord* one = Procedure(L"ONE", 0, {}, [&] { AssignResult([&] { Int(1); }); });
    g_procedures[L"ONE"] = one;
    g_procedures[L"DEEP"] = Procedure(L"DEEP", 0, {}, [&] { AssignResult([&] { Call(L"DEEP", {}); }); });
    Finish();
    EXPECT_EQ(RaisedRow([&] { Run(); }), 3);
    EXPECT_EQ(g_execution.currentActivation, nullptr);
    EXPECT_EQ(Cell(x)->v.i32, 1);
    // Calls work again afterwards, from the same records.
    Cell(x)->v.i32 = 0;
    EXPECT_EQ(RaisedRow([&] { Run(); }), 3);
    EXPECT_EQ(Cell(x)->v.i32, 1);
}

struct TableObject {
    FakeEngineObject object;
    uint32_t generation = 1;
    int finds = 0;
};
TableObject* g_table = nullptr;

TEST_F(Calls, ATableBindingIsResolvedAgainWhenTheGenerationChanges) {
    TableObject table;
    g_table = &table;
    table.object.members[0] = [](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
        result->tag = kTagInt32;
        result->v.i32 = static_cast<int32_t>(g_table->generation) * 100;
    };
    g_executorModuleHooks.findTableObject = [](uint32_t kind, const LookupName*, uint32_t* index, uint32_t* generation) {
        if (kind != kProjectObjectTable) return false;
        ++g_table->finds;
        *index = 0;
        *generation = g_table->generation;
        return true;
    };
    g_executorModuleHooks.tableObject = [](uint32_t, uint32_t, uint32_t generation) -> EngineObjectInterface* {
        return generation == g_table->generation ? &g_table->object : nullptr;
    };
    VariableEntry* x = Variable(L"x");
    Assign(x, [&] { Call(L"Sheet", {}); });
    Finish();
    Run();
    Run();
    EXPECT_EQ(table.finds, 1);
    EXPECT_EQ(Cell(x)->v.i32, 100);
    table.generation = 2;
    Run();
    EXPECT_EQ(table.finds, 2);
    EXPECT_EQ(Cell(x)->v.i32, 200);
    g_table = nullptr;
}

// A call bound to a member of the module's extended object holds until a module is compiled
// or loaded: that module may be the object's, numbering its procedures anew. The call is then
// resolved again, once, and so is the question whether its target exists.
TEST_F(Calls, AnExtendedMemberBindingIsResolvedAgainAfterACompileOrLoad) {
    static FakeEngineObject extended;
    static int finds;
    static bool member;
    finds = 0;
    member = true;
    extended.members[3] = [](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
        result->tag = kTagInt32;
        result->v.i32 = 30;
    };
    g_executorModuleHooks.findExtendedMember = [](void*, const LookupName* name, EngineObjectInterface** object,
                                                  int32_t* number) {
        if (!member || std::wstring(name->normalised->units) != L"EXT") return false;
        ++finds;
        *object = &extended;
        *number = 3;
        return true;
    };
    VariableEntry* x = Variable(L"x");
    Assign(x, [&] { Call(L"EXT", {}); });
    Finish();
    Run();
    Run();
    EXPECT_EQ(finds, 1);
    ModuleObject compiled{};
    { const ModuleWork work(&compiled, ModuleWork::kBuilds); }
    Run();
    Run();
    EXPECT_EQ(finds, 2);
    EXPECT_EQ(Cell(x)->v.i32, 30);

    // The object's module is made again without the member: the bound call no longer counts.
    const auto* call = reinterpret_cast<const uint8_t*>(main_) + sizeof(MainBlockRecord) + 8;
    Activation running{};
    g_execution.currentActivation = &running;
    EXPECT_EQ(g_targetExistenceHooks.callTargetExists(call), 1);
    member = false;
    { const ModuleWork work(&compiled, ModuleWork::kBuilds); }
    EXPECT_EQ(g_targetExistenceHooks.callTargetExists(call), 0);
    g_execution.currentActivation = nullptr;
}

// A comparison named by a table's item: the table holds the item, not the call, and the item's
// own code may unload it while it runs.
TEST_F(Calls, AComparisonByATablesItemHoldsTheItemWhileItRuns) {
    TableObject table;
    g_table = &table;
    static ULONG refsInside;
    refsInside = 0;
    table.object.members[0] = [](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
        refsInside = g_table->object.refs;
        result->tag = kTagInt32;
        result->v.i32 = 0;
    };
    g_executorModuleHooks.findTableMember = [](uint32_t, const LookupName*, uint32_t*, int32_t*, uint32_t*) { return false; };
    g_executorModuleHooks.findTableObject = [](uint32_t kind, const LookupName*, uint32_t* index, uint32_t* generation) {
        *index = 0;
        *generation = g_table->generation;
        return kind == kRootObjectTable;
    };
    g_executorModuleHooks.tableObject = [](uint32_t, uint32_t, uint32_t) -> EngineObjectInterface* {
        return &g_table->object;
    };
    static const StaticCountedText name(L"byitem");
    ValueCell comparison{kTagString};
    comparison.v.text = const_cast<CountedText*>(name.get());
    ScopedValueFrame frame(2, 2);
    ScopedValue result;
    CallNamedWithFrame(&comparison, frame.get(), result.get());
    EXPECT_EQ(refsInside, 2u);
    EXPECT_EQ(table.object.refs, 1u);
    g_table = nullptr;
}

// Library code running inside a procedure: an extension record whose evaluation calls it.
struct Inline : CodeExtension {
    std::function<void(ValueCell*)> run;
    void STDMETHODCALLTYPE Release() override {}
    void STDMETHODCALLTYPE Evaluate(ValueCell* result) override { run(result); }
};

class LibraryCalls : public Calls {
public:
    void Extension(Inline* code) {
        const uint32_t r = Record(kExExtension, 16);
        Set(r, 4, 16);
        SetPointer(r, 12, code);
    }
};

TEST_F(LibraryCalls, ASortComparisonNamesAProcedure) {
    VariableEntry* list = Variable(L"list");
    Inline sort;
    sort.run = [&](ValueCell* result) {
        static StaticCountedText name(L"byvalue");
        ValueCell comparison{kTagString};
        comparison.v.text = name.get();
        SortArrayValue(Cell(list), &comparison, false);
        result->tag = kTagNil;
    };
    // The sort runs inside a procedure, where procedure names resolve.
    Assign(list, [&] { Call(L"SORTED", {}); });
    g_procedures[L"SORTED"] = Procedure(L"SORTED", 0, {}, [&] {
        const uint32_t r = Record(kStCallName, 4);
        (void)r;
        Extension(&sort);
    });
    g_procedures[L"BYVALUE"] = Procedure(L"BYVALUE", 2, {}, [&] {
        AssignResult([&] { Op(kExSubtract, [&] { Parameter(0); }, [&] { Parameter(1); }); });
    });
    Finish();
    const DimensionPair pair{4, 0};
    TypeSpec* spec = NewArrayTypeSpec(1, &pair, nullptr);
    ValueCell array{};
    InitArrayValue(&array, spec);
    FreeRuntimeBlock(spec);
    const int32_t values[] = {3, 1, 4, 2};
    for (int i = 0; i < 4; ++i) array.v.array.cells[i] = ValueCell{kTagInt32, {}, {}}, array.v.array.cells[i].v.i32 = values[i];
    *Cell(list) = array;
    // x = SORTED() assigns nil over the list afterwards: keep the sorted copy first.
    sort.run = [&, inner = sort.run](ValueCell* result) {
        inner(result);
        for (int i = 0; i < 4; ++i) sortedValues_[i] = Cell(list)->v.array.cells[i].v.i32;
    };
    Run();
    EXPECT_EQ(std::vector<int32_t>(sortedValues_, sortedValues_ + 4), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(LibraryCalls, ArgumentsOfTheRunningProcedureAreReadAndBound) {
    VariableEntry* x = Variable(L"x");
    Inline probe;
    probe.run = [&](ValueCell* result) {
        EXPECT_EQ(ActivationArgumentCount(), 2u);
        ScopedValue first, missing, bound;
        GetActivationArgument(0, first.get());
        EXPECT_EQ(first.cell.v.i32, 5);
        GetActivationArgument(2, missing.get());
        EXPECT_EQ(missing.cell.tag, kTagNil);
        // An integer cannot be referred to; the expression argument can.
        EXPECT_EQ(RaisedRow([&] { BindActivationArgumentValue(0, bound.get()); }), 84);
        BindActivationArgumentValue(1, bound.get());
        EXPECT_EQ(bound.cell.type(), kTypeReference);
        EXPECT_EQ(bound.cell.link.storeKind, kStoreValue);
        EXPECT_EQ(RaisedRow([&] { BindActivationArgumentValue(2, bound.get()); }), 84);
        result->tag = kTagInt32;
        result->v.i32 = 9;
    };
    Assign(x, [&] { Call(L"PROBE", {[&] { Int(5); }, [&] { Int(6); }}); });
    g_procedures[L"PROBE"] = Procedure(L"PROBE", 2, {0, kParamUnevaluated}, [&] { AssignResult([&] { Extension(&probe); }); });
    Finish();
    Run();
    EXPECT_EQ(Cell(x)->v.i32, 9);
    EXPECT_EQ(RaisedRow([] { ActivationArgumentCount(); }), 15);
}

TEST_F(LibraryCalls, ExistenceOfACallTargetIsAskedWithoutRaising) {
    Call(L"LATER", {});
    Finish();
    const auto* call = reinterpret_cast<const uint8_t*>(main_) + sizeof(MainBlockRecord);
    Activation running{};
    g_execution.currentActivation = &running;
    EXPECT_EQ(g_targetExistenceHooks.callTargetExists(call), 0);
    g_procedures[L"LATER"] = reinterpret_cast<const ScopeHeaderRecord*>(main_);
    EXPECT_EQ(g_targetExistenceHooks.callTargetExists(call), 1);
    g_execution.currentActivation = nullptr;
}

// A computed call's name stands before its arguments: the existence test reads it there.
TEST_F(LibraryCalls, ExistenceOfAComputedCallTargetReadsTheNameBeforeTheArguments) {
    const uint32_t r = Record(kExCallComputed, 12 + 4 * 2);
    Set(r, 8, 2);
    Str(L"LATER");
    Set(r, 12, Here() - r);
    Int(1);
    Set(r, 16, Here() - r);
    Int(2);
    SetEnd(r);
    // What follows the call is no part of it.
    Str(L"ELSEWHERE");
    Finish();
    const auto* call = reinterpret_cast<const uint8_t*>(main_) + sizeof(MainBlockRecord);
    Activation running{};
    g_execution.currentActivation = &running;
    g_procedures[L"ELSEWHERE"] = reinterpret_cast<const ScopeHeaderRecord*>(main_);
    EXPECT_EQ(g_targetExistenceHooks.computedCallTargetExists(call), 0);
    g_procedures[L"LATER"] = reinterpret_cast<const ScopeHeaderRecord*>(main_);
    EXPECT_EQ(g_targetExistenceHooks.computedCallTargetExists(call), 1);
    g_execution.currentActivation = nullptr;
}

// A procedure held by another module is found again at every call: that module may be gone by
// the next one, and a binding kept in the record would outlive it.
TEST_F(Calls, AProcedureOfAnotherModuleIsLookedUpAtEveryCall) {
    VariableEntry* x = Variable(L"x");
    Assign(x, [&] { Call(L"ELSEWHERE", {}); });
    const ScopeHeaderRecord* header = Procedure(L"ELSEWHERE", 0, {}, [&] { AssignResult([&] { Int(8); }); });
    Finish();
    static TestModule other;
    const_cast<ScopeHeaderRecord*>(header)->module = &other;
    g_procedures[L"ELSEWHERE"] = header;
    Run();
    Run();
    EXPECT_EQ(Cell(x)->v.i32, 8);
    EXPECT_EQ(g_lookups, 2);
    const auto* call = reinterpret_cast<const NameCallRecord*>(reinterpret_cast<const uint8_t*>(main_) + sizeof(MainBlockRecord) + 8);
    EXPECT_EQ(call->target, nullptr);
}

// SCAN without a collection asks the engine's scan objects for the current collection.
TEST_F(Calls, ScanWalksTheCurrentCollectionOfTheScanObjects) {
    static FakeEngineObject objects, collection;
    struct Enumerator : EngineEnumInterface {
        int next = 0;
        ULONG refs = 1;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
            *out = IsEqualIID(iid, IID_EngineEnumInterface) ? this : nullptr;
            if (!*out) return E_NOINTERFACE;
            AddRef();
            return S_OK;
        }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
        ULONG STDMETHODCALLTYPE Release() override { return --refs; }
        HRESULT STDMETHODCALLTYPE Next(ULONG, VARIANT*, ULONG*) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Skip(ULONG) override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
        HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT**) override { return E_NOTIMPL; }
        int32_t STDMETHODCALLTYPE FetchNextValue(ValueCell* cell) override {
            if (next == 3) return -1;
            cell->tag = kTagInt32;
            cell->v.i32 = ++next;
            return 0;
        }
        int32_t STDMETHODCALLTYPE BeginScan() override { return -1; }
    };
    static Enumerator enumerator;
    enumerator.next = 0;
    objects.roles[kRoleCurrent] = 1;
    // The switch answers the scan objects without a reference; their member's own code may put
    // others in the switch while it runs, so the statement holds them.
    static ULONG refsInside;
    refsInside = 0;
    objects.members[1] = [](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
        refsInside = objects.refs;
        SetOwnedObject(result, &collection);
    };
    collection.roles[kRoleCurrent] = 2;
    collection.roles[kRoleNewEnum] = 3;
    // SCAN of a collection that an expression gives holds it as well (below, one read from a
    // variable that holds it without a reference).
    static std::vector<ULONG> collectionRefsInside;
    collectionRefsInside.clear();
    collection.members[3] = [](ArgumentFrame*, ValueCell* result, uint32_t, void*) {
        collectionRefsInside.push_back(collection.refs);
        enumerator.next = 0;
        enumerator.AddRef();
        result->tag = kFlagOwned | kTagIUnknown;
        result->v.unknown = &enumerator;
    };
    g_executorModuleHooks.scanObjects = []() -> EngineObjectInterface* { return &objects; };
    VariableEntry* n = Variable(L"n");
    Assign(n, [&] { Int(0); });
    VariableEntry* c = Variable(L"c");
    const uint32_t r = Record(kStScan, 12);
    SetEnd(r, 8);
    Increment(n);
    SetEnd(r);
    const uint32_t given = Record(kStScan, 12);
    Get(c);
    SetEnd(given, 8);
    Increment(n);
    SetEnd(given);
    Finish();
    Cell(c)->tag = kTagObject;
    Cell(c)->v.object = &collection;
    Run();
    EXPECT_EQ(Cell(n)->v.i32, 6);
    EXPECT_EQ(refsInside, objects.refs + 1);
    EXPECT_EQ(collectionRefsInside, (std::vector<ULONG>{2, 2}));
    EXPECT_EQ(collection.refs, 1u);
    EXPECT_EQ(enumerator.refs, 1u);
}

}  // namespace
