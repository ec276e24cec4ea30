// Duplicate names in declaration lists, short and long (long lists are searched through an
// index once they grow past a few entries): the duplicate is reported with the same row at the
// same line and column wherever it stands, names compared as the symbol tables fold them (case,
// width, code page 932 text); and long lists of distinct names compile and run.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "compiler/compilation_driver.h"
#include "macro/executor.h"
#include "macro/runtime_options.h"
#include "macro/symbol_tables.h"
#include "macro/test_module.h"
#include "runtime/convert.h"
#include "runtime/error.h"
#include "compile_outcome.h"
#include "compiler_test_support.h"

namespace {

// A list of `n` names "<prefix><i>", where the one at `at` (when at < n) is `repeat` instead:
// a name equal to an earlier one once folded.
struct NameList {
    std::wstring prefix;
    int n;
    int at;
    std::wstring repeat;

    std::wstring Name(int i) const { return i == at ? repeat : prefix + std::to_wstring(i); }
};

// How each list kind is written: the text before, between and after the items, each item's
// text around its name, and the row of a repeated name.
struct ListKind {
    const wchar_t* name;
    const wchar_t* before;
    const wchar_t* itemBefore;
    const wchar_t* itemAfter;
    const wchar_t* between;
    const wchar_t* after;
    uint32_t row;
    bool atName = false;  // reported at the name rather than at the item's start
};

const ListKind kParameters{L"parameters", L"SUB S(", L"", L"", L", ", L")\nEND SUB\n", 44};
const ListKind kFields{L"fields", L"DECLARE TYPE T\n", L"", L"", L"\n", L"\nEND TYPE\n", 39};
const ListKind kKeys{L"keys", L"DECLARE VARIABLE X\nX = {", L".", L" = 1", L", ", L"}\n", 46};
const ListKind kNamedArguments{L"named arguments", L"DECLARE VARIABLE X\nX = F(", L".", L" = 1", L", ", L")\n", 46};
const ListKind kLocals{L"locals", L"SUB S\n", L"DECLARE VARIABLE ", L"", L"\n", L"\nEND SUB\n", 45, true};
const ListKind kStatics{L"statics", L"SUB S\n", L"DECLARE STATIC VARIABLE ", L"", L"\n", L"\nEND SUB\n", 45, true};
const ListKind kOneDeclaration{L"one declaration", L"SUB S\nDECLARE VARIABLE ", L"", L"", L", ", L"\nEND SUB\n", 45};

// The source text, and the line and column where the repeated name's item starts.
struct Source {
    std::wstring text;
    uint32_t line = 0;
    uint32_t column = 0;
};

Source Write(const ListKind& kind, const NameList& names) {
    Source s;
    s.text = kind.before;
    for (int i = 0; i < names.n; ++i) {
        if (i) s.text += kind.between;
        if (i == names.at) {
            const size_t lineStart = s.text.rfind(L'\n');
            s.line = 1;
            for (wchar_t c : s.text) s.line += c == L'\n';
            s.column = static_cast<uint32_t>(s.text.size() - (lineStart == std::wstring::npos ? 0 : lineStart + 1)) + 1;
            if (kind.atName) s.column += static_cast<uint32_t>(std::wcslen(kind.itemBefore));
        }
        s.text += kind.itemBefore + names.Name(i) + kind.itemAfter;
    }
    s.text += kind.after;
    return s;
}

TEST(LongLists, ARepeatedNameIsReportedAtItsItemInShortAndLongLists) {
    struct Case {
        const ListKind* kind;
        NameList names;
    } const cases[] = {
        // Short lists, walked.
        {&kParameters, {L"P", 3, 2, L"p1"}},
        {&kFields, {L"F", 2, 1, L"f0"}},
        {&kKeys, {L"K", 4, 3, L"K0"}},
        {&kNamedArguments, {L"K", 3, 1, L"k0"}},
        {&kLocals, {L"V", 3, 2, L"v0"}},
        {&kStatics, {L"V", 3, 2, L"V1"}},
        {&kOneDeclaration, {L"V", 5, 4, L"V3"}},
        // At the start, the middle and the end of long lists.
        {&kParameters, {L"P", 3000, 1, L"p0"}},
        {&kParameters, {L"P", 3000, 1500, L"P700"}},
        {&kParameters, {L"P", 3000, 2999, L"p2998"}},
        {&kParameters, {L"P", 40, 17, L"P16"}},
        {&kFields, {L"F", 3000, 1, L"F0"}},
        {&kFields, {L"F", 3000, 1500, L"f20"}},
        {&kFields, {L"F", 3000, 2999, L"F2998"}},
        {&kKeys, {L"K", 3000, 1, L"k0"}},
        {&kKeys, {L"K", 3000, 1500, L"K1499"}},
        {&kKeys, {L"K", 3000, 2999, L"K5"}},
        {&kNamedArguments, {L"K", 3000, 2, L"K1"}},
        {&kNamedArguments, {L"K", 3000, 1700, L"k1000"}},
        {&kNamedArguments, {L"K", 3000, 2999, L"K2000"}},
        {&kLocals, {L"V", 3000, 2999, L"v1"}},
        {&kStatics, {L"V", 3000, 1500, L"V1499"}},
        {&kOneDeclaration, {L"V", 3000, 2999, L"v0"}},
        // Width folding and code page 932 names.
        {&kParameters, {L"P", 40, 30, L"\xFF30\xFF11\xFF10"}},  // full-width P10
        {&kFields, {L"F", 40, 39, L"\xFF46\xFF12"}},             // full-width f2
        {&kKeys, {L"K", 40, 25, L"\xFF2B\xFF13"}},               // full-width K3
        {&kParameters, {L"\x5024", 40, 38, L"\x5024\xFF11\xFF12"}},  // 値12 against 値１２
        {&kKeys, {L"\x30AD\x30FC", 40, 33, L"\x30AD\x30FC\x0033"}},  // キー3
    };
    for (const Case& c : cases) {
        const Source s = Write(*c.kind, c.names);
        TestModule module;
        const Outcome out = CompileText(module, s.text.c_str());
        EXPECT_EQ(out.row, c.kind->row) << c.kind->name << " " << c.names.n << " at " << c.names.at;
        EXPECT_EQ(out.line, s.line) << c.kind->name << " " << c.names.n << " at " << c.names.at;
        EXPECT_EQ(out.column, s.column) << c.kind->name << " " << c.names.n << " at " << c.names.at;
    }
}

// Names that fold apart stay apart, however long the list: no row at all. (A TYPE of more than
// 255 fields has no run-time type, row 123; a repeat would have been reported while parsing.)
TEST(LongLists, NamesThatDifferOnlyBeforeFoldingAreNotRepeats) {
    const ListKind* kinds[] = {&kParameters, &kFields, &kKeys, &kNamedArguments, &kLocals, &kStatics, &kOneDeclaration};
    for (const ListKind* kind : kinds) {
        for (int n : {5, 3000}) {
            // P1 and P10, P100 share a prefix; "P1_" and "P_1" share their units' sums.
            const Source s = Write(*kind, {L"P", n, n - 1, L"P_1"});
            TestModule module;
            const uint32_t row = kind == &kFields && n > 255 ? 123u : 0u;
            EXPECT_EQ(CompileText(module, s.text.c_str()).row, row) << kind->name << " " << n;
        }
    }
}

// Keys given as constants collide with positions and with equal texts as named keys do.
TEST(LongLists, ConstantKeysCollideWithPositionsAndNamedKeys) {
    auto positions = [](int n) {
        std::wstring text;
        for (int i = 0; i < n; ++i) text += std::to_wstring(i) + L", ";
        return text;
    };
    // `mark` is the text the reported column points at (its first occurrence).
    struct Case {
        std::wstring text;
        uint32_t row;
        const wchar_t* mark;
    } const cases[] = {
        {L"X = {" + positions(3) + L".(1) = 9}\n", 46, L".(1)"},
        {L"X = {" + positions(40) + L".(37) = 9}\n", 46, L".(37)"},
        {L"X = {" + positions(40) + L".(40) = 9}\n", 0, nullptr},
        {L"X = {" + positions(40) + L".(\"A\") = 1, .a = 2}\n", 46, L".a"},
        {L"X = {.(5) = 1, " + positions(40) + L"}\n", 46, L"5, "},
        {L"X = {.(30) = 1, " + positions(40) + L"}\n", 46, L"30, "},
    };
    for (const Case& c : cases) {
        TestModule module;
        const Outcome out = CompileText(module, (L"DECLARE VARIABLE X\n" + c.text).c_str());
        EXPECT_EQ(out.row, c.row) << c.text.substr(0, 40);
        if (c.mark) {
            EXPECT_EQ(out.line, 2u);
            EXPECT_EQ(out.column, c.text.find(c.mark) + 1) << c.text.substr(0, 40);
        }
    }
}

// A procedure with long lists of parameters, locals and statics: each name reaches its own slot.
TEST(LongLists, LongListsOfDistinctNamesCompileAndEachNameReachesItsSlot) {
    const int n = 250;
    std::wstring params, call, body;
    for (int i = 0; i < n; ++i) {
        const std::wstring k = std::to_wstring(i);
        params += (i ? L", P_" : L"P_") + k;
        call += (i ? L", " : L"") + k;
        body += L"DECLARE VARIABLE L_" + k + L"\nDECLARE STATIC VARIABLE S_" + k + L"\n";
    }
    for (int i = 0; i < n; ++i) {
        const std::wstring k = std::to_wstring(i);
        body += L"L_" + k + L" = P_" + k + L" * 2\nS_" + k + L" = S_" + k + L" + L_" + k + L"\n";
    }
    const std::wstring text = L"DECLARE VARIABLE R\nR = F(" + call + L")\nR = R * 1000 + F(" + call +
                              L")\nFUNCTION F(" + params + L")\n" + body +
                              L"F = S_7 - P_7 + (S_249 - L_249) * 10 + S_150 * 100\nEND FUNCTION\n";
    TestModule module;
    module.optionWords.options |= kOptionNoFolding;
    ASSERT_EQ(CompileText(module, text.c_str()).row, 0u);
    // P_i is i and L_i 2i; S_i is 2i after the first call and 4i after the second.
    EXPECT_EQ(RunForR(module), (7 + 0 + 30000) * 1000 + (21 + 4980 + 60000));
}


// DECLARE LIBRARY names each library once, numbered in the order first named, however many
// there are (names compared as written, case included).
TEST(LongLists, EachLibraryIsNumberedOnceInTheOrderFirstNamed) {
    for (int distinct : {3, 40}) {
        std::wstring text;
        for (int i = 0; i < 2 * distinct; ++i)
            text += L"DECLARE LIBRARY \"l" + std::to_wstring(i % distinct) + L".dll\" SUB S" + std::to_wstring(i) + L"()\n";
        text += L"DECLARE LIBRARY \"L1.dll\" SUB T()\n";
        ParseContext context{};
        const std::wstring dump = DumpTreeOf(text, &context);
        size_t libraries = 0;
        for (size_t at = dump.find(L"library @"); at != std::wstring::npos; at = dump.find(L"library @", at + 1)) ++libraries;
        EXPECT_EQ(libraries, size_t(distinct) + 1) << distinct;
        EXPECT_NE(dump.find(L"name=l1.dll index=2\n"), std::wstring::npos) << distinct;
        EXPECT_NE(dump.find(L"name=l" + std::to_wstring(distinct - 1) + L".dll index=" + std::to_wstring(distinct) + L"\n"),
                  std::wstring::npos)
            << distinct;
        EXPECT_NE(dump.find(L"name=L1.dll index=" + std::to_wstring(distinct + 1) + L"\n"), std::wstring::npos) << distinct;
    }
}

}  // namespace
