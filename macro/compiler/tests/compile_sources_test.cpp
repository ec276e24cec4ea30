// Source texts compiled through CompileModule into a plain module, with the records, tables
// and errors they give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "compiler/compilation_driver.h"
#include "compiler/code_generation.h"
#include "compiler/declaration_block.h"
#include "macro/runtime_options.h"
#include "macro/test_module.h"
#include "runtime/error.h"
#include "runtime/heap.h"
#include "compile_outcome.h"
#include "tree_builder.h"

namespace {

// The module's segments in block-list order.
std::vector<const MainBlockRecord*> Segments(const TestModule& module) {
    std::vector<const MainBlockRecord*> out;
    for (auto* s = static_cast<const MainBlockRecord*>(module.scopes.chainHead); s;
         s = static_cast<const MainBlockRecord*>(s->nextSegment))
        out.push_back(s);
    return out;
}

std::vector<WalkedRecord> MainRecords(const TestModule& module) {
    auto* main = static_cast<const MainBlockRecord*>(module.compiledCode);
    if (!main) return {};
    return WalkRecords(main, main->endDistance + 4);
}

const uint8_t* At(const TestModule& module, uint32_t offset) {
    return static_cast<const uint8_t*>(module.compiledCode) + offset;
}

TEST(CompileSources, AnAssignmentToADeclaredModuleVariable) {
    const RuntimeOptionWords before = GetOptionWords();
    TestModule module;
    ASSERT_EQ(CompileText(module, L"DECLARE VARIABLE A\nA = 1 + 2\n").row, 0u);
    const auto r = MainRecords(module);
    ASSERT_EQ(KindsOf(r), (std::vector<uint32_t>{28, 2, 155, 139, 0}));
    const uint32_t positions[] = {19, 19, 23, 19};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r[i].position, positions[i]) << i;
    EXPECT_EQ(WordAt(module.compiledCode, 28), 76u);
    EXPECT_EQ(WordAt(At(module, r[1].offset), 4), 44u);
    EXPECT_EQ(WordAt(At(module, r[2].offset), 4), 0x00400005u);
    EXPECT_EQ(WordAt(At(module, r[2].offset), 12), 3u);
    const auto* a = static_cast<const VariableEntry*>(*reinterpret_cast<void* const*>(At(module, r[3].offset) + 4));
    EXPECT_EQ(a->number, kDeclaredBit | 0);
    EXPECT_EQ(WordAt(At(module, r[4].offset), 0), 0xFFFFFF00u);
    EXPECT_EQ(module.optionWords.options, 0x04000000u);
    EXPECT_EQ(GetOptionWords().options, before.options);
    EXPECT_EQ(module.variableCellCount, 1u);
}

TEST(CompileSources, IfWithElseIfArmsPointsAtTheElseStatements) {
    TestModule module;
    ASSERT_EQ(CompileText(module, L"DECLARE VARIABLE A, B\nIF A THEN\nSTOP\nELSEIF B THEN\nSTOP\n"
                                  L"ELSEIF A THEN\nSTOP\nELSE\nA = 1\nEND IF\n").row, 0u);
    const auto r = MainRecords(module);
    std::vector<uint32_t> kinds = KindsOf(r);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 19u), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 20u), 3);
    ASSERT_EQ(kinds[1], 19u);
    const uint32_t elseAt = r[1].offset + WordAt(At(module, r[1].offset), 8);
    const auto assignment = std::find_if(r.begin(), r.end(), [](const WalkedRecord& w) { return w.kind == 2; });
    ASSERT_NE(assignment, r.end());
    EXPECT_EQ(elseAt, assignment->offset);
}

TEST(CompileSources, ExpressionRecordsOfOperatorsPathsAndTexts) {
    struct Case {
        const wchar_t* text;
        std::vector<uint32_t> kinds;  // the records of the assigned value
        uint32_t word4;               // the value's first record, its word at 4
    } cases[] = {
        {L"DECLARE VARIABLE A, B, X\nX = A AND B\n", {175, 132, 132}, 24},
        {L"DECLARE VARIABLE Y, X\nX = Y LIKE \"a*\"\n", {190, 132, 155}, 0},
        {L"DECLARE VARIABLE X\nX = [A][B][C]\n", {152, 151, 209, 209, 209}, 3},
    };
    for (const Case& c : cases) {
        TestModule module;
        ASSERT_EQ(CompileText(module, c.text).row, 0u);
        const auto r = MainRecords(module);
        // 28, 2, the value..., the target, the end marker.
        ASSERT_GE(r.size(), c.kinds.size() + 4);
        std::vector<uint32_t> value;
        for (size_t i = 2; i < 2 + c.kinds.size(); ++i) value.push_back(r[i].kind);
        EXPECT_EQ(value, c.kinds);
        const uint8_t* first = At(module, r[2].offset);
        if (c.word4) EXPECT_EQ(WordAt(first, 4), c.word4);
        if (c.kinds[0] == 152) EXPECT_EQ(WordAt(first, 8), 40u);
    }
}

TEST(CompileSources, OptionMatchCompilesAConstantPatternIntoTheReleaseChain) {
    TestModule module;
    ASSERT_EQ(CompileText(module, L"OPTION MATCH\nDECLARE VARIABLE Y, X\nX = Y LIKE \"a*\"\n").row, 0u);
    const auto r = MainRecords(module);
    ASSERT_EQ(KindsOf(r), (std::vector<uint32_t>{28, 2, 192, 132, 139, 0}));
    const auto* pattern = reinterpret_cast<const ChainedPatternRecord*>(At(module, r[2].offset));
    EXPECT_NE(pattern->pattern, nullptr);
    EXPECT_EQ(pattern->previous, 0);
    EXPECT_EQ(static_cast<const MainBlockRecord*>(module.compiledCode)->releaseChain, pattern);
    EXPECT_TRUE(module.optionWords.options & kOptionMatch);

    // A case item likewise: 205 without an operand, chained after the operator's 192.
    ASSERT_EQ(CompileText(module, L"OPTION MATCH\nDECLARE VARIABLE Y, X\nX = Y LIKE \"b\"\n"
                                  L"SELECT CASE Y\nCASE IS LIKE \"a*\"\nSTOP\nEND SELECT\n").row, 0u);
    const auto c = MainRecords(module);
    const auto item = std::find_if(c.begin(), c.end(), [](const WalkedRecord& w) { return w.kind == 205; });
    ASSERT_NE(item, c.end());
    EXPECT_EQ((item + 1)->kind, 1u);  // the arm's STOP follows directly
    const auto* chained = reinterpret_cast<const ChainedPatternRecord*>(At(module, item->offset));
    EXPECT_NE(chained->pattern, nullptr);
    EXPECT_EQ(item->offset + chained->previous, c[2].offset);
    EXPECT_EQ(static_cast<const MainBlockRecord*>(module.compiledCode)->releaseChain, chained);
}

TEST(CompileSources, TheEmptyStringIsTheSharedEmptyText) {
    TestModule module;
    ASSERT_EQ(CompileText(module, L"DECLARE VARIABLE X\nX = \"\"\n").row, 0u);
    const auto r = MainRecords(module);
    ASSERT_EQ(r[2].kind, 155u);
    const auto* literal = reinterpret_cast<const LiteralRecord*>(At(module, r[2].offset));
    EXPECT_EQ(literal->value.tag, 0x4080000Eu);
    EXPECT_EQ(literal->value.v.text, EmptyCountedText());
}

TEST(CompileSources, DeclarationsOnlyGiveNoMainSegment) {
    TestModule module;
    ASSERT_EQ(CompileText(module, L"DECLARE VARIABLE A\nSUB S\nEND SUB\n").row, 0u);
    EXPECT_EQ(module.compiledCode, nullptr);
    ASSERT_EQ(Segments(module).size(), 1u);
    EXPECT_EQ(RecordKindOf(Segments(module)[0]->header), 27u);
}

// Procedures are made from the last in the text to the first: F is made before S fails. The
// module is reset for the compile and again when it fails; it kept F (whose calls found it)
// and the variable G (with no cell made for it) until the next compile.
TEST(CompileSources, GenerationErrorsAreLocatedAndLeaveTheModuleReset) {
    TestModule module;
    ASSERT_EQ(CompileText(module, L"PUBLIC SUB P\nEND SUB\n").row, 0u);
    ASSERT_NE(module.declarationBlock, nullptr);
    module.emitterFlags = kEmitNoLocals;
    const Outcome o = CompileText(module, L"DECLARE VARIABLE G\nG = 1\nPUBLIC SUB S\n  DECLARE VARIABLE L\n  L = 2\nEND SUB\n"
                                          L"PUBLIC FUNCTION F()\nG = 5\nF = G\nEND FUNCTION\n");
    EXPECT_EQ(o.row, 176u);
    EXPECT_EQ(o.line, 5u);
    EXPECT_EQ(o.column, 7u);  // the last record emitted: the value 2
    EXPECT_EQ(module.resetCount, 3u);
    EXPECT_EQ(module.declarationBlock, nullptr);
    EXPECT_EQ(module.compiledCode, nullptr);
    EXPECT_TRUE(Segments(module).empty());
    EXPECT_EQ(module.scopes.count, 0u);
    EXPECT_EQ(module.variables.count, 0u);

    TestModule twice;
    const Outcome dup = CompileText(twice, L"SUB S\nEND SUB\nSUB s\nEND SUB\n");
    EXPECT_EQ(dup.row, 42u);
    EXPECT_EQ(dup.line, 3u);
}

TEST(CompileSources, APublicConstantIsKeptInTheDeclarationBlock) {
    TestModule module;
    ASSERT_EQ(CompileText(module, L"DECLARE PUBLIC CONST K AS STRING = \"ab\"\n").row, 0u);
    ASSERT_NE(module.declarationBlock, nullptr);
    uint32_t size;
    std::memcpy(&size, module.declarationBlock, 4);
    EXPECT_EQ(size, 64u);
    const uint8_t tail[] = {0x0E, 0, 0, 0, 0x03, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0x00, 0xFF};
    EXPECT_EQ(std::memcmp(module.declarationBlock + 4 + 64 - sizeof tail, tail, sizeof tail), 0);
}

TEST(CompileSources, TheDeclarationBlockHoldsThePublicProceduresInTheOrderTheTreeSavesThem) {
    // Public and private procedures around a declared one, in a plain and a public module: the
    // block the compile keeps (written as each procedure's code is made) is the one the
    // parsed tree saves whole.
    const wchar_t* text =
        L"DECLARE FUNCTION D(X)\nDECLARE PUBLIC CONST K = 1\nPUBLIC SUB A(P, Q)\nEND SUB\nPRIVATE SUB B\nEND SUB\n"
        L"FUNCTION D(X)\nEND FUNCTION\nSUB C\nEND SUB\nPUBLIC FUNCTION E(R) AS INTEGER\nEND FUNCTION\n"
        L"DECLARE VARIABLE V\nV = 1\n";
    for (const uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        TestModule compiled;
        ASSERT_EQ(CompileText(compiled, text, mode).row, 0u);
        ASSERT_NE(compiled.declarationBlock, nullptr);
        uint32_t size;
        std::memcpy(&size, compiled.declarationBlock, 4);
        const std::vector<uint8_t> kept(compiled.declarationBlock, compiled.declarationBlock + 4 + size);

        TestModule parsed;
        CountedText* source = CountedTextFromWide(text);
        const ParseRequest request{source, mode, nullptr};
        ParseNode* tree = ParseModuleTree(&parsed, &request);
        FreeCountedText(source);
        ASSERT_NE(tree, nullptr);
        uint8_t* saved = SaveDeclarationBlock(tree);
        std::memcpy(&size, saved, 4);
        const std::vector<uint8_t> whole(saved, saved + 4 + size);
        FreeRuntimeBlock(saved);
        FreeParseTree(tree, true);
        EXPECT_EQ(kept, whole);
        EXPECT_GT(kept.size(), 150u) << "the public procedures are there";
    }
}

TEST(CompileSources, ListConstantsAreBuiltIntoTheModulesTableAndFreedWithIt) {
    const int32_t before = RuntimeLiveBlockCount();
    {
        TestModule module;
        ASSERT_EQ(CompileText(module, L"DECLARE CONST L = {1, .K = {2, 3}}\nDECLARE VARIABLE X\nX = L\n").row, 0u);
        ASSERT_NE(module.constants, nullptr);
        ASSERT_EQ(module.constants->count, 1u);
        const ValueCell& list = module.constants->cells[0];
        EXPECT_EQ(list.type(), kTypeAssocArray);
        EXPECT_EQ(list.v.assoc.count, 2u);
        const auto r = MainRecords(module);
        ASSERT_GE(r.size(), 3u);
        EXPECT_EQ(r[2].kind, 160u);
        EXPECT_EQ(WordAt(At(module, r[2].offset), 4), 0u);
        // A constant list in code is a literal whose array lives in the arena.
        ASSERT_EQ(CompileText(module, L"DECLARE VARIABLE X\nX = {1, .K = \"a\"}\n").row, 0u);
        const auto code = MainRecords(module);
        ASSERT_EQ(code[2].kind, 155u);
        const auto* literal = reinterpret_cast<const LiteralRecord*>(At(module, code[2].offset));
        EXPECT_EQ(literal->value.tag, 0x00800013u);
        EXPECT_EQ(literal->value.v.assoc.count, 2u);
    }
    EXPECT_EQ(RuntimeLiveBlockCount(), before);
}

// Every list literal in code, nested, indexed, keyed, in a procedure, with and without folding:
// compiling it and freeing the module leaves no runtime block behind.
TEST(CompileSources, ListLiteralsInCodeGoWithTheModule) {
    const wchar_t* const sources[] = {
        L"DECLARE VARIABLE X\nX = {10, 20, 30}(2)\n",
        L"OPTION BASE 1\nDECLARE VARIABLE X\nX = {10, 20}(3)\n",
        L"DECLARE VARIABLE X\nX = {1, {2, {3, \"t\"}}, .K = {.J = \"a\"}}\n",
        L"DECLARE VARIABLE X\nX = {}\n",
        L"SUB S\nDECLARE VARIABLE Y\nY = {\"a\", \"b\"}(1) & {1, 2}(0)\nEND SUB\n",
    };
    for (const uint32_t options : {0u, static_cast<uint32_t>(kOptionNoFolding)}) {
        for (const wchar_t* text : sources) {
            const int32_t before = RuntimeLiveBlockCount();
            {
                TestModule module;
                module.optionWords.options |= options;
                EXPECT_EQ(CompileText(module, text).row, 0u) << testing::PrintToString(std::wstring(text));
            }
            EXPECT_EQ(RuntimeLiveBlockCount(), before)
                << testing::PrintToString(std::wstring(text)) << " options " << options;
        }
    }
}

// Names starting with "Ext" are members of an external object; "Bad" is refused.
struct TestResolver : ExternalObjectResolver {
    TestResolver() { resolve = Resolve; }
    static HRESULT Resolve(ExternalObjectResolver*, const CountedText* name, uint32_t handle[2]) {
        std::wstring text(name->units);
        for (wchar_t& c : text) c = static_cast<wchar_t>(towupper(c));
        if (text.rfind(L"BAD", 0) == 0) return E_ACCESSDENIED;
        if (text.rfind(L"EXT", 0) != 0) return 1;
        handle[0] = 0x1111;
        handle[1] = 0x2222;
        return 0;
    }
};

TEST(CompileSources, ModeEightCompilesExternalMembersThroughTheResolver) {
    TestResolver resolver;
    g_externalObjectResolver = &resolver;
    TestModule module;
    ASSERT_EQ(CompileText(module, L"ExtCall(1, 2)", 8).row, 0u);
    const auto* call = static_cast<const ExternalCallRecord*>(module.compiledCode);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(RecordKindOf(call->header), 161u);
    EXPECT_EQ(call->handle[0], 0x1111u);
    EXPECT_EQ(call->handle[1], 0x2222u);
    EXPECT_EQ(call->arguments.count, 2u);
    EXPECT_EQ(call->arguments.distances()[0], 24u + 8u - 12u);  // after the record, from its list

    ASSERT_EQ(CompileText(module, L"Other(1)", 8).row, 0u);
    EXPECT_EQ(RecordKindOf(*static_cast<const uint32_t*>(module.compiledCode)), 142u);
    EXPECT_EQ(CompileText(module, L"BadOne(1)", 8).row, RowForHResult(E_ACCESSDENIED));
    // Mode 2 asks no resolver.
    ASSERT_EQ(CompileText(module, L"ExtCall(1)", 2).row, 0u);
    EXPECT_EQ(RecordKindOf(*static_cast<const uint32_t*>(module.compiledCode)), 142u);
    g_externalObjectResolver = nullptr;
}

TEST(CompileSources, WithTheMethodCheckOnAModuleWithoutItsMethodIsRow113) {
    TestModule module;
    module.hasSpecialProcedures = true;
    g_methodCheckSwitch = true;
    EXPECT_EQ(CompileText(module, L"SUB S\nEND SUB\n").row, 113u);
    g_methodCheckSwitch = false;
    EXPECT_EQ(CompileText(module, L"SUB S\nEND SUB\n").row, 0u);
}

// A structure type keeps its member count in a byte and its block size in 16 bits: a TYPE past
// either is refused at its line, not cut to a type whose members are missing.
TEST(CompileSources, ATypeTooLargeForItsRunTimeBlockIsRow123) {
    const struct {
        uint32_t fields, nameLength, row;
    } cases[] = {{255, 4, 0}, {256, 4, 123}, {130, 250, 123}};
    for (const auto& c : cases) {
        std::wstring text = L"DECLARE VARIABLE R\nDECLARE TYPE T\n";
        for (uint32_t i = 1; i <= c.fields; ++i) {
            std::wstring field = L"F" + std::to_wstring(i);
            text += field + std::wstring(c.nameLength - std::min<size_t>(c.nameLength, field.size()), L'X') + L"\n";
        }
        text += L"END TYPE\nDECLARE VARIABLE V AS T\nR = 1\n";
        TestModule module;
        const Outcome outcome = CompileText(module, text.c_str());
        EXPECT_EQ(outcome.row, c.row) << c.fields;
        if (c.row) EXPECT_EQ(outcome.line, 2u) << c.fields;
    }
}

// A procedure's header counts its parameters in 16 bits: a call's argument check needs the whole
// count, so a longer list is refused at the procedure rather than counted short.
TEST(CompileSources, AProcedureOfMoreParametersThanItsHeaderCountsIsRow123) {
    for (const uint32_t n : {65535u, 65536u}) {
        std::wstring text = L"DECLARE VARIABLE R\nR = 1\nEND\nFUNCTION F(A1";
        for (uint32_t i = 2; i <= n; ++i) text += L", A" + std::to_wstring(i);
        text += L")\nF = A1\nEND FUNCTION\n";
        TestModule module;
        const Outcome outcome = CompileText(module, text.c_str());
        EXPECT_EQ(outcome.row, n > 65535 ? 123u : 0u) << n;
        if (outcome.row) EXPECT_EQ(outcome.line, 4u);
    }
}

TEST(CompileSources, ParseModuleTreeParsesAndHandsOverOnlyTheLineTable) {
    TestModule module;
    CountedText* source = CountedTextFromWide(L"DECLARE VARIABLE A\nA = 1\n");
    RuntimeOptionWords result{};
    const ParseRequest request{source, 0, &result};
    ParseNode* tree = ParseModuleTree(&module, &request);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->kind, kNodeRoot);
    EXPECT_NE(tree->root.globals, nullptr);
    EXPECT_EQ(module.lineTable.count, 3u);
    EXPECT_EQ(module.declarationBlock, nullptr);
    EXPECT_EQ(module.compiledCode, nullptr);
    EXPECT_EQ(result.units, 0x040C040Cu);
    ReleaseParseTree(&tree);
    EXPECT_EQ(tree, nullptr);
    FreeCountedText(source);
}

const uint8_t* g_otherBlock = nullptr;
const uint8_t* OtherProject(const CountedText* name, uint32_t* held) {
    if (std::wstring(name->units) != L"Other" || !g_otherBlock) return nullptr;
    uint32_t size;
    std::memcpy(&size, g_otherBlock, 4);
    *held = size + 4;
    return g_otherBlock;
}

// The project "Other", its module compiled from `source`, for INCLUDE while the object lives.
class OtherProjectScope {
public:
    explicit OtherProjectScope(const wchar_t* source) : saved_(g_declarationsOfProject) {
        EXPECT_EQ(CompileText(other_, source).row, 0u);
        g_otherBlock = other_.declarationBlock;
        g_declarationsOfProject = OtherProject;
    }
    ~OtherProjectScope() {
        g_declarationsOfProject = saved_;
        g_otherBlock = nullptr;
    }

private:
    TestModule other_;
    decltype(g_declarationsOfProject) saved_;
};

TEST(CompileSources, IncludeReadsAnotherProjectsDeclarations) {
    OtherProjectScope other(L"DECLARE PUBLIC CONST K AS STRING = \"ab\"\n");
    TestModule module;
    EXPECT_EQ(CompileText(module, L"INCLUDE \"Other\"\nDECLARE VARIABLE X\nX = K\n").row, 0u);
    const auto r = MainRecords(module);
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[2].kind, 155u);
    const auto* literal = reinterpret_cast<const LiteralRecord*>(At(module, r[2].offset));
    EXPECT_EQ(literal->value.type(), kTypeString);
    const Outcome missing = CompileText(module, L"INCLUDE \"Nobody\"\n");
    EXPECT_EQ(missing.row, 34u);
    EXPECT_EQ(missing.line, 1u);
}

// The included procedures join the module's declared ones however many the module declared
// before: a second declaration of one is a duplicate.
TEST(CompileSources, IncludedProceduresAreFoundBehindManyDeclaredOnes) {
    OtherProjectScope other(L"PUBLIC FUNCTION G(A)\nG = A\nEND FUNCTION\n");
    for (int declared : {1, 20}) {
        std::wstring text;
        for (int i = 1; i <= declared; ++i) text += L"DECLARE FUNCTION D" + std::to_wstring(i) + L"(X)\n";
        text += L"INCLUDE \"Other\"\nDECLARE FUNCTION G(A)\n";
        TestModule module;
        const Outcome outcome = CompileText(module, text.c_str());
        EXPECT_EQ(outcome.row, 43u) << declared;
        EXPECT_EQ(outcome.line, static_cast<uint32_t>(declared + 2)) << declared;
    }
}

}  // namespace

// Enough parameters, locals and statics in one procedure that the generator's by-node memory of
// declared entries has slots shared by several declarations: every reference, in any case of
// its name, still reaches the entry of its own variable, and implicit locals get their own.
TEST(CompileSources, EveryVariableReferenceReachesItsOwnEntry) {
    constexpr int kParameters = 20, kLocals = 80, kStatics = 10;
    std::wstring text = L"SUB S(";
    for (int i = 0; i < kParameters; ++i) text += (i ? L", P" : L"P") + std::to_wstring(i);
    text += L")\n  DECLARE VARIABLE ";
    for (int i = 0; i < kLocals; ++i) text += (i ? L", L" : L"L") + std::to_wstring(i);
    text += L"\n  DECLARE STATIC VARIABLE ";
    for (int i = 0; i < kStatics; ++i) text += (i ? L", S" : L"S") + std::to_wstring(i);
    text += L"\n";
    // Expected names of the variable records, in record order: value, operands, then target.
    std::vector<std::pair<uint32_t, std::wstring>> expected;
    for (int i = 0; i < kLocals; ++i) {
        const std::wstring p = L"P" + std::to_wstring(i % kParameters), s = L"S" + std::to_wstring(i % kStatics);
        const std::wstring l = L"L" + std::to_wstring(i);
        text += L"  " + (i % 2 ? l : L"l" + std::to_wstring(i)) + L" = " + p + L" + " + (i % 3 ? s : L"s" + s.substr(1)) + L"\n";
        expected.push_back({kExParameter, p});
        expected.push_back({kExStatic, s});
        expected.push_back({kExLocalRef, l});
    }
    text += L"  %Q = L0\n  %Q = %q\nEND SUB\n";
    expected.push_back({kExLocal, L"L0"});
    expected.push_back({kExLocalRef, L"Q"});
    expected.push_back({kExLocal, L"Q"});
    expected.push_back({kExLocalRef, L"Q"});

    TestModule module;
    ASSERT_EQ(CompileText(module, text.c_str()).row, 0u);
    ASSERT_EQ(module.scopes.count, 1u);
    auto* scope = static_cast<const ScopeHeaderRecord*>(module.scopes.slots[0]);
    std::vector<std::pair<uint32_t, std::wstring>> seen;
    for (const WalkedRecord& r : WalkRecords(scope, scope->endDistance + 4)) {
        if (r.kind != kExParameter && r.kind != kExStatic && r.kind != kExLocal && r.kind != kExLocalRef) continue;
        const auto* entry = reinterpret_cast<const DeclaredEntry*>(WordAt(scope, r.offset + 4));
        seen.push_back({r.kind, entry->name->normalised.units});
    }
    EXPECT_EQ(seen, expected);
}

// Module variables found through the generator's index of their declarations: many of them,
// one first met in a procedure (a global of its own, not declared), references from a
// procedure and from the main block in either case. Each record reaches the table entry of its
// own name.
TEST(CompileSources, EveryModuleVariableReferenceReachesItsOwnEntry) {
    constexpr int kGlobals = 300;
    std::wstring text;
    for (int i = 0; i < kGlobals; ++i) text += L"DECLARE VARIABLE G" + std::to_wstring(i) + L"\n";
    text += L"SUB S\n  $U = G7 + g8\n  G9 = $u\nEND SUB\n";
    const std::vector<std::pair<uint32_t, std::wstring>> procedure = {{kExModuleVariable, L"G7"},
                                                                      {kExModuleVariable, L"G8"},
                                                                      {kExModuleVariableRef, L"U"},
                                                                      {kExModuleVariable, L"U"},
                                                                      {kExModuleVariableRef, L"G9"}};
    std::vector<std::pair<uint32_t, std::wstring>> main;
    for (int i = 0; i < kGlobals; ++i) {
        const std::wstring target = L"G" + std::to_wstring(i), source = L"G" + std::to_wstring((7 * i) % kGlobals);
        text += (i % 2 ? target : L"g" + target.substr(1)) + L" = " + source + L"\n";
        main.push_back({kExModuleVariable, source});
        main.push_back({kExModuleVariableRef, target});
    }

    TestModule module;
    ASSERT_EQ(CompileText(module, text.c_str()).row, 0u);
    auto names = [](const void* segment, uint32_t bytes) {
        std::vector<std::pair<uint32_t, std::wstring>> seen;
        for (const WalkedRecord& r : WalkRecords(segment, bytes)) {
            if (r.kind != kExModuleVariable && r.kind != kExModuleVariableRef) continue;
            const auto* entry = reinterpret_cast<const VariableEntry*>(WordAt(segment, r.offset + 4));
            seen.push_back({r.kind, entry->name->normalised.units});
        }
        return seen;
    };
    ASSERT_EQ(module.scopes.count, 1u);
    auto* scope = static_cast<const ScopeHeaderRecord*>(module.scopes.slots[0]);
    EXPECT_EQ(names(scope, scope->endDistance + 4), procedure);
    auto* block = static_cast<const MainBlockRecord*>(module.compiledCode);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(names(block, block->endDistance + 4), main);
    // Each entry keeps its number: the root's list holds the globals newest first, U (declared
    // when its reference was read) before G299 ... G0.
    ASSERT_EQ(module.variables.count, static_cast<uint32_t>(kGlobals + 1));
    for (uint32_t i = 0; i < module.variables.count; ++i) {
        const VariableEntry* entry = module.variables.entries[i];
        const uint32_t number = entry->number & ~kDeclaredBit;
        const std::wstring name = entry->name->normalised.units;
        EXPECT_EQ(name, number == 0 ? std::wstring(L"U") : L"G" + std::to_wstring(kGlobals - number));
    }
}

// Many procedures, named in mixed case: the block list holds each once, sorted, numbered in
// the order the procedures were generated (the last in the text first), and finds each one's
// segment by its name, which keeps its first spelling. A name declared twice among them, in
// another case, is row 42 on its line.
TEST(CompileSources, EveryProcedureIsFoundInTheBlockListByItsName) {
    constexpr uint32_t kProcedures = 41;
    auto name = [](uint32_t i) { return (i % 2 ? L"Proc" : L"pROC") + std::to_wstring(i * 37); };
    std::wstring text = L"%A = 1\n";
    for (uint32_t i = 0; i < kProcedures; ++i) text += L"SUB " + name(i) + L"\n  %A = " + std::to_wstring(i) + L"\nEND SUB\n";

    TestModule module;
    ASSERT_EQ(CompileText(module, text.c_str()).row, 0u);
    ASSERT_EQ(module.scopes.count, kProcedures);
    for (uint32_t i = 1; i < kProcedures; ++i) {
        const NameRecord* a = module.scopes.entries[i - 1].name;
        const NameRecord* b = module.scopes.entries[i].name;
        EXPECT_LT(CompareSymbolNames(a->hash, &a->normalised, b->hash, &b->normalised), 0);
    }
    // The main block's segment comes first: it starts the text.
    std::vector<const MainBlockRecord*> segments = Segments(module);
    ASSERT_EQ(segments.size(), kProcedures + 1);
    EXPECT_EQ(segments[0], module.compiledCode);
    for (uint32_t i = 0; i < kProcedures; ++i) {
        auto* scope = reinterpret_cast<const ScopeHeaderRecord*>(segments[i + 1]);
        EXPECT_EQ(std::wstring(WrittenName(scope->name)->units), name(i));
        const int32_t slot = FindLabelSlot(&module.scopes, scope->name->hash, &scope->name->normalised);
        EXPECT_EQ(slot, static_cast<int32_t>(kProcedures - 1 - i)) << i;
        ASSERT_GE(slot, 0);
        EXPECT_EQ(module.scopes.slots[slot], scope) << i;
    }

    TestModule twice;
    const std::wstring again = text + L"SUB PROC185\nEND SUB\n";  // name(5) again
    const Outcome dup = CompileText(twice, again.c_str());
    EXPECT_EQ(dup.row, 42u);
}
