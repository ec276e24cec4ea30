#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <cstring>
#include <string>
#include <vector>

#include "macro/symbol_tables.h"
#include "macro_test_support.h"
#include "one_hash_names.h"
#include "runtime/array.h"
#include "runtime/heap.h"
#include "runtime/hooks.h"
#include "runtime/name_hash.h"

namespace {

size_t BlockBytes(const void* block) { return HeapSize(GetProcessHeap(), 0, block); }

TypeSpec ScalarSpec(uint8_t code, uint32_t param32 = 0) {
    TypeSpec spec{};
    spec.code = code;
    spec.param32 = param32;
    return spec;
}

TEST(SymbolTables, NamesDifferingInCaseOrWidthInternOnceKeepingTheFirstSpelling) {
    TestEmitter em;
    TestText first(L"Abc");
    TestText upper(L"ABC");
    TestText wide(L"\xFF41\xFF42\xFF43");  // full-width abc
    TestText other(L"Abd");
    NameRecord* a = FindOrAddSymbolText(em->names, &em->arena, first);
    EXPECT_EQ(a, FindOrAddSymbolText(em->names, &em->arena, upper));
    EXPECT_EQ(a, FindOrAddSymbolText(em->names, &em->arena, wide));
    EXPECT_NE(a, FindOrAddSymbolText(em->names, &em->arena, other));
    EXPECT_EQ(em->names->count, 2u);
    EXPECT_EQ(TextOf(a->written), L"Abc");
    EXPECT_EQ(TextOf(&a->normalised), L"ABC");
    EXPECT_EQ(a->hash, NameHash(L"ABC"));
    // Interning by the normalised form alone leaves no written copy.
    TestText normal(L"XYZ");
    NameRecord* x = FindOrAddSymbol(em->names, &em->arena, NameHash(L"XYZ"), normal);
    EXPECT_EQ(x->written, nullptr);
    EXPECT_EQ(FindSymbol(em->names, NameHash(L"XYZ"), normal), x);
}

TEST(SymbolTables, SortedByHashAsSignedNumberThenTextWithPrefixesFirst) {
    TestEmitter em;
    // Shuffled insertions of many names: every one is found again and the order holds.
    std::vector<std::wstring> names;
    for (int i = 0; i < 300; ++i) names.push_back(L"N" + std::to_wstring((i * 7919) % 300));
    names.push_back(L"AAA\x0080");  // a hash with the sign bit set
    names.push_back(L"AB");
    names.push_back(L"ABA");
    for (const auto& n : names) {
        TestText t(n.c_str());
        FindOrAddSymbolText(em->names, &em->arena, t);
    }
    ASSERT_EQ(em->names->count, 303u);
    for (uint32_t i = 1; i < em->names->count; ++i) {
        const NameRecord* p = em->names->records[i - 1];
        const NameRecord* q = em->names->records[i];
        ASSERT_LT(CompareSymbolNames(p->hash, &p->normalised, q->hash, &q->normalised), 0) << i;
    }
    EXPECT_LT(static_cast<int32_t>(em->names->records[0]->hash), 0);
    for (const auto& n : names) {
        TestText t(n.c_str());
        NormalizedName normal(t.get()->units, t.get()->count);
        TestText nt(normal.text());
        EXPECT_NE(FindSymbol(em->names, normal.hash(), nt), nullptr) << std::string(n.begin(), n.end());
    }
    // Equal hashes: the shorter text (a prefix) sorts first.
    TestText a(L"AB");
    TestText b(L"AB\x0001");
    EXPECT_LT(CompareSymbolNames(5, a, 5, b), 0);
    EXPECT_GT(CompareSymbolNames(5, b, 5, a), 0);
}

// Names interned while a batch is current wait outside the sorted array, are found there in
// any spelling, and enter the array when the batch ends (by End or by its destructor), which
// is then as the single inserts would have left it.
// Numbered names, and names all of one hash (which the batch keeps by name once they crowd its
// slots), in a scrambled order.
TEST(SymbolTables, ABatchKeepsNewNamesAsideAndMergesThemAtItsEnd) {
    for (const bool oneHash : {false, true}) {
        TestEmitter em;
        auto intern = [&](const std::wstring& n) {
            TestText t(n.c_str());
            return FindOrAddSymbolText(em->names, &em->arena, t);
        };
        std::vector<std::wstring> names;
        for (uint32_t i = 0; i < 300; ++i) {
            const uint32_t k = (i * 7919) % 300;
            names.push_back(oneHash ? OneHashName(k) : L"N" + std::to_wstring(k));
        }
        NameRecord* before = intern(names[7]);
        intern(L"Old");
        std::vector<NameRecord*> records;
        {
            NameBatch batch(em->names, 2);
            for (const auto& n : names) records.push_back(intern(n));
            EXPECT_EQ(em->names->count, 2u);
            for (size_t i = 0; i < names.size(); ++i) {
                std::wstring lower = names[i];
                lower[0] = wchar_t(lower[0] - L'A' + L'a');
                EXPECT_EQ(intern(lower), records[i]);
                EXPECT_EQ(intern(wchar_t(names[i][0] - L'A' + 0xFF21) + names[i].substr(1)), records[i]);  // full width
            }
            EXPECT_EQ(records[7], before);
            TestText normal(names[123].c_str());
            EXPECT_EQ(FindSymbol(em->names, NameHash(names[123].c_str()), normal), records[123]);
            batch.End();
            EXPECT_EQ(em->names->count, 301u);
            intern(L"After");  // a plain insert again
        }
        {
            NameBatch unwound(em->names, 0);
            intern(L"Late");
        }
        ASSERT_EQ(em->names->count, 303u);
        EXPECT_EQ(BlockBytes(em->names->records), TableCapacity(303) * sizeof(void*));
        for (uint32_t i = 1; i < em->names->count; ++i) {
            const NameRecord* p = em->names->records[i - 1];
            const NameRecord* q = em->names->records[i];
            ASSERT_LT(CompareSymbolNames(p->hash, &p->normalised, q->hash, &q->normalised), 0) << i;
        }
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(intern(names[i]), records[i]);
            EXPECT_EQ(TextOf(records[i]->written), names[i]);
        }
        EXPECT_EQ(em->names->count, 303u);
    }
}

// Variables declared while a batch is current are numbered in the order of adding, found
// (also in another case) by every lookup, kept out of the array until the batch ends, and then
// stand sorted at the growth rule's capacity; a type redeclared otherwise is still row 73.
TEST(SymbolTables, AVariableBatchNumbersInTheOrderOfAddingAndMergesAtItsEnd) {
    TestEmitter em;
    VariableTable& table = *em->variables;
    auto declare = [&](const std::wstring& n, const TypeSpec* spec = nullptr) {
        TestText t(n.c_str());
        return DeclareTableVariable(&table, em->names, &em->arena, t, spec);
    };
    VariableEntry* first = declare(L"V0");
    std::vector<VariableEntry*> entries;
    const TypeSpec integer = ScalarSpec(4);
    const TypeSpec text = ScalarSpec(8);
    {
        VariableBatch batch(&table, 3);
        for (int i = 1; i <= 200; ++i) entries.push_back(declare(L"V" + std::to_wstring((i * 7919) % 211), &integer));
        EXPECT_EQ(table.count, 1u);
        EXPECT_EQ(declare(L"v0"), first);
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i]->number, (i + 1) | kDeclaredBit);
            EXPECT_EQ(declare(L"v" + std::wstring(WrittenName(entries[i]->name)->units).substr(1)), entries[i]);
            EXPECT_EQ(FindTableSymbol(&table, entries[i]->name), entries[i]);
        }
        EXPECT_EQ(RaisedRow([&] { declare(std::wstring(WrittenName(entries[5]->name)->units), &text); }), 73u);
        batch.End();
        TestText late(L"LATE");
        EXPECT_EQ(FindOrAddIndexedSymbol(&table, em->names, &em->arena, late)->number, 201u);
    }
    ASSERT_EQ(table.count, 202u);
    EXPECT_EQ(BlockBytes(table.entries), TableCapacity(202) * sizeof(void*));
    for (uint32_t i = 1; i < table.count; ++i) {
        const NameRecord* p = table.entries[i - 1]->name;
        const NameRecord* q = table.entries[i]->name;
        ASSERT_LT(CompareSymbolNames(p->hash, &p->normalised, q->hash, &q->normalised), 0) << i;
    }
    for (VariableEntry* entry : entries) EXPECT_EQ(FindTableSymbol(&table, entry->name), entry);
}

TEST(SymbolTables, ArraysGrowBySixteenAtTheSeventeenthInsertion) {
    TestEmitter em;
    LabelTable labels{};
    VariableTable& variables = *em->variables;
    for (int i = 0; i < 17; ++i) {
        TestText t((L"V" + std::to_wstring(i)).c_str());
        if (i == 16) {
            EXPECT_EQ(BlockBytes(em->names->records), 16 * sizeof(void*));
            EXPECT_EQ(BlockBytes(variables.entries), 16 * sizeof(void*));
            EXPECT_EQ(BlockBytes(labels.entries), 16 * sizeof(LabelEntry));
        }
        VariableEntry* v = FindOrAddIndexedSymbol(&variables, em->names, &em->arena, t);
        ASSERT_NE(DefineLabelSlot(&labels, v->name), nullptr);
    }
    EXPECT_EQ(BlockBytes(em->names->records), 32 * sizeof(void*));
    EXPECT_EQ(BlockBytes(variables.entries), 32 * sizeof(void*));
    EXPECT_EQ(BlockBytes(labels.entries), 32 * sizeof(LabelEntry));
    EXPECT_EQ(BlockBytes(labels.slots), 32 * sizeof(void*));
    // A table held at its exact count (as a loaded one) is brought back to the rule's capacity.
    labels.entries = static_cast<LabelEntry*>(ReallocRuntimeBlock(labels.entries, 17 * sizeof(LabelEntry)));
    NormaliseLabelTableCapacity(&labels);
    EXPECT_EQ(BlockBytes(labels.entries), 32 * sizeof(LabelEntry));
    FreeLabelTable(&labels);
}

TEST(SymbolTables, DeclaredListNumbersEntriesAndChecksRedeclaredTypes) {
    TestEmitter em;
    DeclaredEntry* list = nullptr;
    TestText x(L"x"), y(L"y"), z(L"z"), xUpper(L"X");
    const TypeSpec integer = ScalarSpec(kTypeInt32);
    const TypeSpec text = ScalarSpec(kTypeString, 10);

    DeclaredEntry* ex = AddListSymbol(&list, em->names, &em->arena, x);
    DeclaredEntry* ey = DeclareListVariable(&list, em->names, &em->arena, y, &integer);
    DeclaredEntry* ez = DeclareListVariable(&list, em->names, &em->arena, z, nullptr);
    EXPECT_EQ(list, ez);
    EXPECT_EQ(ex->number, 0u);                 // referred to only: no declared bit, no type
    EXPECT_EQ(ex->spec, nullptr);
    EXPECT_EQ(ey->number, 1u | kDeclaredBit);
    ASSERT_NE(ey->spec, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(ey->spec), reinterpret_cast<uint8_t*>(ey) + sizeof(DeclaredEntry));
    EXPECT_EQ(ey->spec->code, kTypeInt32);
    EXPECT_EQ(ez->number, 2u | kDeclaredBit);
    EXPECT_EQ(AddListSymbol(&list, em->names, &em->arena, xUpper), ex);

    struct Case {
        const CountedText* name;
        const TypeSpec* spec;
        uint32_t row;
    } cases[] = {
        {x, &integer, 73},   // first only referred to, then declared with a type
        {y, &integer, 0},    // the identical type again
        {y, &text, 73},      // another type
        {y, nullptr, 0},     // no type given: nothing to check
        {z, &integer, 73},   // declared without a type before
    };
    for (const Case& c : cases) {
        DeclaredEntry* found = nullptr;
        EXPECT_EQ(RaisedRow([&] { found = DeclareListVariable(&list, em->names, &em->arena, c.name, c.spec); }), c.row)
            << TextOf(c.name);
        if (c.row == 0) EXPECT_EQ(found, FindListSymbol(list, found->name->hash, &found->name->normalised));
    }
    EXPECT_EQ(list, ez);  // nothing was added by the redeclarations
}

// The entry FindListSymbol gives for a name.
DeclaredEntry* FindByName(DeclaredEntry* list, const wchar_t* name) {
    NormalizedName normal(name);
    CountedText* key = CountedTextFromWide(normal.text());
    DeclaredEntry* found = FindListSymbol(list, normal.hash(), key);
    FreeCountedText(key);
    return found;
}

// With an index of the list alive, a long list answers as its walk would: the entry of each
// name (case and width folded, names of one hash among them), the index catching up with entries
// added since, and a list begun anew in the same place indexed anew.
TEST(SymbolTables, AnIndexedLongListFindsWhatItsWalkFinds) {
    TestEmitter em;
    DeclaredEntry* list = nullptr;
    DeclaredListIndex index(&list);
    std::vector<std::wstring> names;
    for (uint32_t i = 0; i < 60; ++i) names.push_back(i % 2 ? OneHashName(i) : L"V" + std::to_wstring(i));
    std::vector<DeclaredEntry*> entries;
    TestText first(names.front().c_str());
    for (const std::wstring& name : names) {
        TestText text(name.c_str());
        entries.push_back(DeclareListVariable(&list, em->names, &em->arena, text, nullptr));
        // An earlier name is found again, not added.
        EXPECT_EQ(AddListSymbol(&list, em->names, &em->arena, first), entries.front());
    }
    EXPECT_EQ(list->number & kNumberMask, 59u);
    for (size_t i = 0; i < names.size(); ++i) {
        std::wstring lower = names[i];
        for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
        TestText text(lower.c_str());
        EXPECT_EQ(DeclareListVariable(&list, em->names, &em->arena, text, nullptr), entries[i]) << i;
        EXPECT_EQ(FindByName(list, names[i].c_str()), entries[i]) << i;
    }
    TestText fullWidth(L"\xFF56\xFF14\xFF10");  // v40
    EXPECT_EQ(AddListSymbol(&list, em->names, &em->arena, fullWidth), entries[40]);
    EXPECT_EQ(FindByName(list, L"V61"), nullptr);
    EXPECT_EQ(list->number & kNumberMask, 59u);

    // The same place holds a new list: the old names are gone from it.
    list = nullptr;
    for (uint32_t i = 0; i < 30; ++i) {
        TestText text((L"W" + std::to_wstring(i)).c_str());
        AddListSymbol(&list, em->names, &em->arena, text);
    }
    EXPECT_EQ(FindByName(list, L"w3")->number, 3u);
    EXPECT_EQ(FindByName(list, L"V2"), nullptr);
}

TEST(SymbolTables, ArrayTypesCompareTheirBoundsWhenRedeclared) {
    TestEmitter em;
    const TypeSpec element = ScalarSpec(kTypeInt16);
    const DimensionPair pairs[2] = {{3, 0}, {4, 1}};
    const DimensionPair otherPairs[2] = {{3, 0}, {4, 0}};
    TypeSpec* array = NewArrayTypeSpec(2, pairs, &element);
    TypeSpec* other = NewArrayTypeSpec(2, otherPairs, &element);
    TestText a(L"A");
    VariableTable& table = *em->variables;
    VariableEntry* entry = DeclareTableVariable(&table, em->names, &em->arena, a, array);
    ASSERT_NE(entry->spec, nullptr);
    EXPECT_NE(entry->spec, array);  // a copy with its pairs and element
    EXPECT_EQ(entry->spec->dimensionCount, 2);
    EXPECT_EQ(ArraySpecPairs(entry->spec)[1].lower, 1);
    EXPECT_EQ(ArrayElementSpec(entry->spec)->code, kTypeInt16);
    EXPECT_NE(ArrayElementSpec(entry->spec), &element);
    EXPECT_EQ(RaisedRow([&] { DeclareTableVariable(&table, em->names, &em->arena, a, array); }), 0u);
    EXPECT_EQ(RaisedRow([&] { DeclareTableVariable(&table, em->names, &em->arena, a, other); }), 73u);
    FreeRuntimeBlock(array);
    FreeRuntimeBlock(other);
}

TEST(SymbolTables, VariableTableNumbersFollowTheOrderOfAdding) {
    TestEmitter em;
    VariableTable& table = *em->variables;
    const wchar_t* order[] = {L"ZETA", L"ALPHA", L"MID", L"B"};
    std::vector<VariableEntry*> entries;
    for (const wchar_t* n : order) {
        TestText t(n);
        entries.push_back(n[0] == L'M' ? DeclareTableVariable(&table, em->names, &em->arena, t, nullptr)
                                       : FindOrAddIndexedSymbol(&table, em->names, &em->arena, t));
    }
    for (uint32_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i]->number & kNumberMask, i);
        EXPECT_EQ(FindTableSymbol(&table, entries[i]->name), entries[i]);
    }
    EXPECT_EQ(entries[2]->number, 2u | kDeclaredBit);
    EXPECT_EQ(entries[0]->number & kDeclaredBit, 0u);
    TestText alpha(L"alpha");
    EXPECT_EQ(FindOrAddIndexedSymbol(&table, em->names, &em->arena, alpha), entries[1]);
    EXPECT_EQ(table.count, 4u);
    // A name interned but never added is not in the table.
    TestText stranger(L"STRANGER");
    EXPECT_EQ(FindTableSymbol(&table, FindOrAddSymbolText(em->names, &em->arena, stranger)), nullptr);
}

TEST(SymbolTables, LabelSlotsAreDefinedOnceAndNumberedInOrderOfAdding) {
    TestEmitter em;
    LabelTable labels{};
    TestText b(L"B"), a(L"A");
    NameRecord* nb = FindOrAddSymbolText(em->names, &em->arena, b);
    NameRecord* na = FindOrAddSymbolText(em->names, &em->arena, a);
    int code1 = 0, code2 = 0;
    void** sb = DefineLabelSlot(&labels, nb);
    ASSERT_NE(sb, nullptr);
    *sb = &code1;
    void** sa = DefineLabelSlot(&labels, na);
    ASSERT_NE(sa, nullptr);  // still empty: a second request gives the same slot
    EXPECT_EQ(DefineLabelSlot(&labels, na), sa);
    *sa = &code2;
    EXPECT_EQ(DefineLabelSlot(&labels, nb), nullptr);
    EXPECT_EQ(DefineLabelSlot(&labels, na), nullptr);
    EXPECT_EQ(FindLabelSlot(&labels, nb->hash, &nb->normalised), 0);
    EXPECT_EQ(FindLabelSlot(&labels, na->hash, &na->normalised), 1);
    TestText c(L"C");
    EXPECT_EQ(FindLabelSlot(&labels, NameHash(L"C"), c), -1);
    FreeLabelTable(&labels);
}

TEST(SymbolTables, CopiedScopesAreSkippedWhenDefinedAndClearedByTheirOrigin) {
    TestEmitter em;
    LabelTable source{}, target{};
    // Scope headers that name their own table, as compiled procedures do.
    ScopeHeaderRecord own{}, p{}, q{};
    own.blockList = &target;
    p.blockList = q.blockList = &source;
    TestText np(L"P"), nq(L"Q"), nr(L"R");
    *DefineLabelSlot(&source, FindOrAddSymbolText(em->names, &em->arena, np)) = &p;
    *DefineLabelSlot(&source, FindOrAddSymbolText(em->names, &em->arena, nq)) = &q;
    DefineLabelSlot(&source, FindOrAddSymbolText(em->names, &em->arena, nr));  // undefined: not copied
    *DefineLabelSlot(&target, FindOrAddSymbolText(em->names, &em->arena, nq)) = &own;

    NameTable otherNames{};
    CopyLabelTable(&target, &otherNames, &em->arena, &source);
    EXPECT_EQ(target.count, 2u);
    NameRecord* inTarget = FindSymbol(&otherNames, NameHash(L"P"), TestText(L"P"));
    ASSERT_NE(inTarget, nullptr);
    int32_t slot = FindLabelSlot(&target, inTarget->hash, &inTarget->normalised);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(target.slots[slot], &p);
    slot = FindLabelSlot(&target, NameHash(L"Q"), TestText(L"Q"));
    EXPECT_EQ(target.slots[slot], &own);  // already defined in the target: kept

    ClearLabelSlotsOf(&target, &source);
    EXPECT_EQ(target.slots[FindLabelSlot(&target, NameHash(L"P"), TestText(L"P"))], nullptr);
    EXPECT_EQ(target.slots[slot], &own);
    FreeNameTable(&otherNames);
    FreeLabelTable(&source);
    FreeLabelTable(&target);
}

uint32_t g_options = 0;
uint32_t TestOptions() { return g_options; }

TEST(SymbolTables, CompareOptionsComeFromTheRuntimeOptionWord) {
    auto saved = g_runtimeHooks.runtimeOptionWord;
    g_runtimeHooks.runtimeOptionWord = TestOptions;
    struct {
        uint32_t options, pattern, expected;
    } cases[] = {
        {0, 0xFF, 0xF8},
        {0x3000, 0x100, 0x103},
        {0x8000, 0x7, 0x4},
        {0xB000, 0, 0x7},
        {0x4FFF, 0, 0},  // other option bits do not leak in
    };
    for (const auto& c : cases) {
        g_options = c.options;
        EXPECT_EQ(MergeCompareOptions(c.pattern), c.expected) << std::hex << c.options;
    }
    g_runtimeHooks.runtimeOptionWord = saved;
}

TEST(SymbolTables, TablesFreeEveryHeapBlock) {
    const int32_t before = RuntimeLiveBlockCount();
    {
        TestEmitter em;
        LabelTable labels{};
        DeclaredEntry* list = nullptr;
        for (int i = 0; i < 40; ++i) {
            TestText t((L"Name" + std::to_wstring(i)).c_str());
            DeclareListVariable(&list, em->names, &em->arena, t, nullptr);
            DeclareTableVariable(em->variables, em->names, &em->arena, t, nullptr);
            DefineLabelSlot(&labels, list->name);
        }
        FreeLabelTable(&labels);
    }
    EXPECT_EQ(RuntimeLiveBlockCount(), before);
}

}  // namespace
