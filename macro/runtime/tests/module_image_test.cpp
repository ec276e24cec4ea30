// Module images read and written byte by byte: the images are written out in the tests, so
// that the layout is checked against independent bytes, and hostile variants of them must end
// in the format error (or their own row) with the module left empty.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classlib/exceptions.h"
#include "macro/code_records.h"
#include "macro/executor.h"
#include "macro/item_cursors.h"
#include "macro/module_classes.h"
#include "macro/module_image.h"
#include "macro/test_module.h"
#include "one_hash_names.h"
#include "runtime_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const char* text) {
    Bytes out;
    int high = -1;
    for (const char* p = text; *p; ++p) {
        int v = -1;
        if (*p >= '0' && *p <= '9') v = *p - '0';
        else if (*p >= 'A' && *p <= 'F') v = *p - 'A' + 10;
        else if (*p >= 'a' && *p <= 'f') v = *p - 'a' + 10;
        if (v < 0) continue;
        if (high < 0) high = v;
        else out.push_back(uint8_t(high << 4 | v)), high = -1;
    }
    return out;
}

// A main block holding STOP, with a one-line table and options.
const char* const kStopImage =
    "0000 54657373 6176656C 6D6F7261 6E00 03000000 26 01 2C000000 01000000 0C040C04 00030000"
    " 01700000 08000000 01000000 00000000"
    " 1C000000 00000000 01000000 05000000 1C000000 01000000 00000000";

void Put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
uint32_t Get32(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
void Append32(Bytes& b, uint32_t v) {
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, v);
}
void AppendText(Bytes& b, const wchar_t* text) {
    const uint32_t n = static_cast<uint32_t>(std::wcslen(text)) + 1;
    Append32(b, n);
    for (uint32_t i = 0; i < n; ++i) b.push_back(uint8_t(text[i])), b.push_back(uint8_t(text[i] >> 8));
}

// A 30-byte header (no options) over `body` holding `records` top-level records.
Bytes Image(const Bytes& body, uint32_t records) {
    Bytes b = Hex("0000 54657373 6176656C 6D6F7261 6E00 03000000 1E 00 00000000 00000000");
    Put32(b, 22, static_cast<uint32_t>(body.size()));
    Put32(b, 26, records);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
const Bytes kEmptyLineTable = Hex("01700000 04000000 00000000");

Bytes Save(TestModule& m) {
    const uint32_t size = SaveModuleImage(&m, nullptr, 0);
    Bytes out(size);
    EXPECT_EQ(SaveModuleImage(&m, out.data(), size), size);
    return out;
}

// What follows the header of an image (this module always writes its options: 38 bytes).
Bytes Body(const Bytes& image) {
    EXPECT_GE(image.size(), 30u);
    EXPECT_EQ(image[20], 38);
    return Bytes(image.begin() + image[20], image.end());
}

// 0 when the load succeeds, the SCODE of an OLE exception, or 0x10000 + a catalogue row.
uint32_t LoadFailure(ModuleObject& m, const Bytes& image) {
    uint32_t result = 0;
    try {
        LoadModuleImage(&m, image.data(), static_cast<uint32_t>(image.size()));
    } catch (COleException* e) {
        result = static_cast<uint32_t>(e->m_sc);
        e->Delete();
    } catch (CTvmException* e) {
        result = 0x10000 + e->m_record.innerCode;
        ResetErrorState();
    }
    return result;
}
constexpr uint32_t kFormat = static_cast<uint32_t>(kImageFormatError);

class ModuleImageTest : public RuntimeTest {};

// Decoding an image code answers the kind it was encoded from, and nothing else: every 16-bit
// code (and a few wider) decodes to -1, to a statement kind as itself, or to the one expression
// kind whose code it is.
TEST(ImageCodes, EveryCodeDecodesToTheKindEncodedAsIt) {
    for (uint32_t kind = 128; kind <= 213; ++kind) EXPECT_EQ(KindOfImageCode(ImageCodeOfKind(kind)), int32_t(kind));
    uint32_t expressions = 0;
    for (uint32_t code = 0; code <= 0x10001; ++code) {
        const int32_t kind = KindOfImageCode(code);
        if (code < 0x1000) {
            ASSERT_EQ(kind, code <= kStMainBlock ? int32_t(code) : -1) << code;
        } else if (kind >= 0) {
            ASSERT_GE(kind, 128) << code;
            ASSERT_EQ(ImageCodeOfKind(uint32_t(kind)), code) << code;
            ++expressions;
        }
    }
    EXPECT_EQ(expressions, 213u - 128u + 1u);
    EXPECT_EQ(KindOfImageCode(0xFFFFFFFFu), -1);
    EXPECT_EQ(KindOfImageCode(0x11000u), -1);
}

TEST_F(ModuleImageTest, StopImageLoadsAndSavesItsOwnBytes) {
    const Bytes image = Hex(kStopImage);
    ASSERT_EQ(image.size(), 82u);
    TestModule m;
    ASSERT_EQ(LoadModuleImage(&m, image.data(), 82), 1);
    const auto* main = static_cast<const uint32_t*>(m.compiledCode);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(RecordKindOf(main[0]), kStMainBlock);
    EXPECT_EQ(m.scopes.chainHead, main);
    const auto* block = reinterpret_cast<const MainBlockRecord*>(main);
    const auto* stop = main + 8;
    EXPECT_EQ(RecordKindOf(stop[0]), kStStop);
    EXPECT_EQ(block->endDistance, 36u);
    EXPECT_EQ(main[9], RecordHeaderWord(kStEndMarker, 5));
    EXPECT_EQ(m.optionWords.units, 0x040C040Cu);
    EXPECT_EQ(m.optionWords.options & 0x0FFFFFFF, 0x300u);
    EXPECT_EQ(m.lineTable.count, 1u);

    // This module has no size hints: the header keeps its 38 bytes and the image its bytes.
    EXPECT_EQ(Save(m), image);
}

TEST_F(ModuleImageTest, HostileHeadersAndCuts) {
    const Bytes good = Hex(kStopImage);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;  // a u32 at `at` (a byte when width 1)
        int width;
        uint32_t expected;
    };
    const Case cases[] = {
        {"version 4 before anything else", 16, 4, 4, 0x10000 + kRowImageVersion},
        {"version 4 with a bad body too", 16, 4, 4, 0x10000 + kRowImageVersion},
        {"a u16 of 1 at 0", 0, 1, 1, kFormat},
        {"two records claimed", 26, 2, 4, kFormat},
        {"header shorter than 30", 20, 29, 1, kFormat},
        {"option flag on a 30-byte header", 20, 30, 1, kFormat},
        {"size-hint flag on a 38-byte header", 21, 5, 1, kFormat},
        {"byte count one short", 22, 43, 4, kFormat},
        {"byte count one over", 22, 45, 4, kFormat},
        {"line table tag", 38, 0x7002, 4, kFormat},
        {"line table count past its record", 46, 3, 4, kFormat},
        {"unknown top-level record", 54, 0x7777, 4, kFormat},
        {"statement count past the bytes", 62, 0x40000000, 4, kFormat},
        {"block length", 70, 27, 4, kFormat},
        {"statement code 29", 74, 29, 4, kFormat},
        {"statement code 26 outside TRY", 74, 26, 4, kFormat},
        {"expression code of an unused slot", 74, 0x1022, 4, kFormat},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        if (c.width == 1) b[c.at] = uint8_t(c.value);
        else Put32(b, c.at, c.value);
        if (std::strcmp(c.what, "version 4 with a bad body too") == 0) Put32(b, 54, 0x7777);
        TestModule m;
        EXPECT_EQ(LoadFailure(m, b), c.expected) << c.what;
        EXPECT_EQ(m.compiledCode, nullptr) << c.what;
        EXPECT_EQ(m.scopes.chainHead, nullptr) << c.what;
    }
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const Bytes b(good.begin(), good.begin() + cut);
        TestModule m;
        EXPECT_EQ(LoadFailure(m, b), kFormat) << "cut at " << cut;
    }
}

TEST_F(ModuleImageTest, FailedLoadLeavesTheModuleEmpty) {
    TestModule m;
    const Bytes good = Hex(kStopImage);
    ASSERT_EQ(LoadModuleImage(&m, good.data(), 82), 1);
    Bytes bad = good;
    Put32(bad, 74, 0x1022);
    EXPECT_EQ(LoadFailure(m, bad), kFormat);
    EXPECT_EQ(m.compiledCode, nullptr);
    EXPECT_EQ(m.code, nullptr);
    EXPECT_EQ(m.arena, nullptr);
    EXPECT_EQ(m.names.count, 0u);
}

// Nesting far deeper than any thread's stack would take, each level a record that holds the
// next: `depth` DO statements one inside another around a STOP; a call statement whose object
// is a member call whose object is another, down to SELF.A (O.A.A...A); and a call statement
// whose one argument is a call whose argument is another, down to F() (F(F(...F()))).
Bytes NestedDoBody(uint32_t depth) {
    Bytes body = kEmptyLineTable;
    Append32(body, 28), Append32(body, 0), Append32(body, 1), Append32(body, 5), Append32(body, 28 + 16 * depth);
    for (uint32_t level = depth; level > 0; --level)
        Append32(body, 9), Append32(body, 0), Append32(body, 1), Append32(body, 8 + 16 * level);
    Append32(body, 1), Append32(body, 0);
    return body;
}
// Each level {code, position, designator -3 or -1, 0 arguments, length, [object], "A"}.
Bytes MemberChainBody(uint32_t depth) {
    Bytes body = kEmptyLineTable;
    Append32(body, 28), Append32(body, 0), Append32(body, 1), Append32(body, 5), Append32(body, 20 + 28 * depth);
    std::vector<size_t> texts;
    for (uint32_t level = depth; level > 0; --level) {
        Append32(body, level == depth ? 6 : 0x1010), Append32(body, 0);
        Append32(body, level > 1 ? uint32_t(-3) : uint32_t(-1)), Append32(body, 0), Append32(body, 28 * level);
    }
    for (uint32_t level = 0; level < depth; ++level) AppendText(body, L"A");
    return body;
}
// Each level {code, position, -4, arguments, length, "F", [argument]}.
Bytes CallChainBody(uint32_t depth) {
    Bytes body = kEmptyLineTable;
    Append32(body, 28), Append32(body, 0), Append32(body, 1), Append32(body, 5), Append32(body, 20 + 28 * depth);
    for (uint32_t level = depth; level > 0; --level) {
        Append32(body, level == depth ? 4 : 0x100E), Append32(body, 0);
        Append32(body, uint32_t(-4)), Append32(body, level > 1 ? 1 : 0), Append32(body, 28 * level);
        AppendText(body, L"F");
    }
    return body;
}

// A load that nests deeper than the stack allows is the stack shortage, as a run of that depth
// is; the module is left empty and loads the next image. A few levels of each load.
TEST_F(ModuleImageTest, NestingDeeperThanTheStackIsTheStackShortage) {
    const struct {
        const char* what;
        Bytes (*body)(uint32_t);
    } cases[] = {{"DO in DO", NestedDoBody}, {"member of member", MemberChainBody}, {"call in call", CallChainBody}};
    for (const auto& c : cases) {
        TestModule m;
        EXPECT_EQ(LoadFailure(m, Image(c.body(3), 1)), 0u) << c.what;
        EXPECT_EQ(Body(Save(m)), c.body(3)) << c.what;
        EXPECT_EQ(LoadFailure(m, Image(c.body(100000), 1)), 0x10000 + kErrStackShortage) << c.what;
        // Found before the guard page: no guard to re-arm, so later errors record their lines.
        EXPECT_EQ(g_stackOverflowState, 0u) << c.what;
        EXPECT_EQ(m.compiledCode, nullptr) << c.what;
        EXPECT_EQ(m.code, nullptr) << c.what;
        EXPECT_EQ(m.arena, nullptr) << c.what;
        EXPECT_EQ(m.names.count, 0u) << c.what;
        const Bytes good = Hex(kStopImage);
        EXPECT_EQ(LoadFailure(m, good), 0u) << c.what;
        EXPECT_EQ(Save(m), good) << c.what;
    }
}

TEST_F(ModuleImageTest, LineTableRecordFollowsTheModuleClass) {
    // A main block with nothing in it, without line table.
    Bytes body = Hex("1C000000 00000000 00000000 FFFFFF00 14000000");
    Put32(body, 12, 0xFFFFFF);
    TestModule withTable;
    EXPECT_EQ(LoadFailure(withTable, Image(body, 1)), kFormat);
    TestModule without;
    without.hasLineTable = false;
    EXPECT_EQ(LoadFailure(without, Image(body, 1)), 0u);
    EXPECT_NE(without.compiledCode, nullptr);
    EXPECT_EQ(Body(Save(without)), body);

    // No records: a module without code, and the image it saves is the same.
    TestModule none;
    EXPECT_EQ(LoadFailure(none, Image(kEmptyLineTable, 0)), 0u);
    EXPECT_EQ(none.compiledCode, nullptr);
    EXPECT_EQ(Body(Save(none)), kEmptyLineTable);
}

TEST_F(ModuleImageTest, ControlCodesAreReEncoded) {
    struct Case {
        uint32_t image;
        uint32_t pending;
    };
    const Case cases[] = {{0, kControlNone}, {2, kExitFor}, {6, kExitProcedure}, {257, kContinueDo},
                          {258, kContinueFor}, {260, kContinueScan}, {261, kResume}};
    for (const Case& c : cases) {
        Bytes body = kEmptyLineTable;
        Append32(body, 28), Append32(body, 0), Append32(body, 1), Append32(body, 9), Append32(body, 32);
        Append32(body, 24), Append32(body, 3), Append32(body, c.image);
        TestModule m;
        ASSERT_EQ(LoadFailure(m, Image(body, 1)), 0u) << c.image;
        const auto* main = static_cast<const uint32_t*>(m.compiledCode);
        EXPECT_EQ(main[8], RecordHeaderWord(kStControl, 3));
        EXPECT_EQ(main[9], c.pending);
        EXPECT_EQ(Body(Save(m)), body) << c.image;
    }
    for (uint32_t bad : {7u, 11u, 256u, 262u}) {
        Bytes body = kEmptyLineTable;
        Append32(body, 28), Append32(body, 0), Append32(body, 1), Append32(body, 9), Append32(body, 32);
        Append32(body, 24), Append32(body, 3), Append32(body, bad);
        TestModule m;
        EXPECT_EQ(LoadFailure(m, Image(body, 1)), kFormat) << bad;
    }
}

// A scope record {27, position, n, end, length, flags, p, q} with its flag words, its name, its
// untyped parameters A0, A1, ... and no body.
Bytes Scope(const wchar_t* name, uint32_t position, uint32_t parameters = 0) {
    Bytes s;
    Append32(s, 27), Append32(s, position), Append32(s, 0), Append32(s, position + 1);
    Append32(s, 0), Append32(s, 1), Append32(s, parameters), Append32(s, parameters);
    for (uint32_t i = 0; i < parameters; ++i) Append32(s, 0);
    AppendText(s, name);
    for (uint32_t i = 0; i < parameters; ++i) {
        s.push_back(0);
        AppendText(s, (L"A" + std::to_wstring(i)).c_str());
    }
    Put32(s, 16, static_cast<uint32_t>(s.size()));
    return s;
}

TEST_F(ModuleImageTest, ScopesLoadInImageOrderAndNamesAreUnique) {
    Bytes body = kEmptyLineTable;
    const Bytes a = Scope(L"Alpha", 10), b = Scope(L"Beta", 20);
    body.insert(body.end(), b.begin(), b.end());
    body.insert(body.end(), a.begin(), a.end());
    TestModule m;
    ASSERT_EQ(LoadFailure(m, Image(body, 2)), 0u);
    const auto* first = static_cast<const ScopeHeaderRecord*>(m.scopes.chainHead);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(RecordPositionOf(first->header), 20u);
    const auto* second = static_cast<const ScopeHeaderRecord*>(first->nextSegment);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(RecordPositionOf(second->header), 10u);
    EXPECT_EQ(second->nextSegment, nullptr);
    EXPECT_EQ(first->flags, kProcPublic);
    EXPECT_EQ(Body(Save(m)), body);

    Bytes twice = kEmptyLineTable;
    const Bytes again = Scope(L"ALPHA", 30);
    twice.insert(twice.end(), a.begin(), a.end());
    twice.insert(twice.end(), again.begin(), again.end());
    TestModule dup;
    EXPECT_EQ(LoadFailure(dup, Image(twice, 2)), 0x10000 + kRowDuplicateScope);
    EXPECT_EQ(dup.scopes.chainHead, nullptr);
}

// Enough scopes that their names' hashes come in no order and the tables grow more than once:
// the loaded tables are sorted, hold each name once and number the scopes in image order, both
// when the scopes' names are most of the module's names and when other names far outnumber them,
// for a few names and for hundreds. `kPaired`: the second half of the names are the first half's
// with their first and last letters swapped (T000S, then S000T), so that each hashes as its twin
// and the image holds the later name of each pair first. `kOneHash`: every name has the same
// hash (their letters at positions k and k + 4 sum alike), coming in falling order.
enum class Names { kNumbered, kPaired, kOneHash };
std::wstring ScopeName(Names kind, uint32_t i, uint32_t n) {
    switch (kind) {
    case Names::kNumbered: return L"S" + std::to_wstring(i);
    case Names::kPaired: {
        const std::wstring digits = std::to_wstring(1000 + i % (n / 2)).substr(1);
        return i < n / 2 ? L"T" + digits + L"S" : L"S" + digits + L"T";
    }
    case Names::kOneHash: break;
    }
    return OneHashName(n - 1 - i);
}
TEST_F(ModuleImageTest, ManyScopesLeaveSortedTablesNumberedInImageOrder) {
    struct Case {
        uint32_t scopes, parameters;
        Names names;
    };
    for (const Case c : {Case{40, 0, Names::kNumbered}, Case{3, 70, Names::kNumbered}, Case{300, 0, Names::kNumbered},
                         Case{300, 0, Names::kPaired}, Case{1000, 0, Names::kOneHash}}) {
        Bytes body = kEmptyLineTable;
        for (uint32_t i = 0; i < c.scopes; ++i) {
            const Bytes scope = Scope(ScopeName(c.names, i, c.scopes).c_str(), 10 * (i + 1), c.parameters);
            body.insert(body.end(), scope.begin(), scope.end());
        }
        TestModule m;
        ASSERT_EQ(LoadFailure(m, Image(body, c.scopes)), 0u) << c.scopes;
        ASSERT_EQ(m.scopes.count, c.scopes);
        ASSERT_EQ(m.names.count, c.scopes + c.parameters);
        for (uint32_t k = 0; k < c.scopes; ++k) {
            const LabelEntry& entry = m.scopes.entries[k];
            ASSERT_LT(entry.slot, c.scopes);
            const auto* scope = static_cast<const ScopeHeaderRecord*>(m.scopes.slots[entry.slot]);
            ASSERT_NE(scope, nullptr);
            EXPECT_EQ(RecordPositionOf(scope->header), 10 * (entry.slot + 1));
            EXPECT_EQ(scope->name, entry.name);
            EXPECT_EQ(FindSymbol(&m.names, entry.name->hash, &entry.name->normalised), entry.name);
            if (k == 0) continue;
            const NameRecord* a = m.scopes.entries[k - 1].name;
            EXPECT_LT(CompareSymbolNames(a->hash, &a->normalised, entry.name->hash, &entry.name->normalised), 0);
        }
        for (uint32_t k = 1; k < m.names.count; ++k) {
            const NameRecord* a = m.names.records[k - 1];
            const NameRecord* b = m.names.records[k];
            EXPECT_LT(CompareSymbolNames(a->hash, &a->normalised, b->hash, &b->normalised), 0);
        }
        EXPECT_EQ(Body(Save(m)), body) << c.scopes;
    }
    // Among a thousand names of one hash, a scope defined twice is still found.
    Bytes twice = kEmptyLineTable;
    for (uint32_t i = 0; i <= 1000; ++i) {
        const Bytes scope = Scope(ScopeName(Names::kOneHash, i == 1000 ? 500 : i, 1000).c_str(), 10 * (i + 1));
        twice.insert(twice.end(), scope.begin(), scope.end());
    }
    TestModule dup;
    EXPECT_EQ(LoadFailure(dup, Image(twice, 1001)), 0x10000 + kRowDuplicateScope);
}

TEST_F(ModuleImageTest, HostileScopeCountsAreRefusedBeforeAllocating) {
    struct Case {
        size_t at;
        uint32_t value;
    };
    // p, q and n far beyond the bytes left, and q beyond 65535.
    const Case cases[] = {{24, 0x10000000}, {28, 0x3FFFFFFF}, {28, 65536}, {8, 0x20000000}};
    for (const Case& c : cases) {
        Bytes s = Scope(L"Alpha", 10);
        Put32(s, c.at, c.value);
        Bytes body = kEmptyLineTable;
        body.insert(body.end(), s.begin(), s.end());
        TestModule m;
        EXPECT_EQ(LoadFailure(m, Image(body, 1)), kFormat) << c.at;
    }
}

// A 0x7010 record of `values` 32-bit integer values.
Bytes Constants(std::initializer_list<int32_t> values) {
    Bytes r;
    Append32(r, kImageConstants), Append32(r, static_cast<uint32_t>(values.size())), Append32(r, 0);
    for (int32_t v : values) Append32(r, kTypeInt32), Append32(r, static_cast<uint32_t>(v));
    Put32(r, 8, static_cast<uint32_t>(r.size()));
    return r;
}

TEST_F(ModuleImageTest, ConstantTable) {
    const Bytes record = Constants({7, -1});
    Bytes body = kEmptyLineTable;
    body.insert(body.end(), record.begin(), record.end());
    TestModule m;
    ASSERT_EQ(LoadFailure(m, Image(body, 1)), 0u);
    ASSERT_NE(m.constants, nullptr);
    ASSERT_EQ(m.constants->count, 2u);
    EXPECT_EQ(m.constants->cells[0].v.i32, 7);
    EXPECT_EQ(m.constants->cells[1].v.i32, -1);
    EXPECT_EQ(Body(Save(m)), body);

    // One byte short: the format error after the last value; a count whose cells would wrap
    // the allocation: refused before allocating.
    Bytes shortBody = body;
    Put32(shortBody, kEmptyLineTable.size() + 8, static_cast<uint32_t>(record.size() - 1));
    TestModule s;
    EXPECT_EQ(LoadFailure(s, Image(shortBody, 1)), kFormat);
    EXPECT_EQ(s.constants, nullptr);
    Bytes wrap = body;
    Put32(wrap, kEmptyLineTable.size() + 4, 0x0AAAAAAB);
    TestModule w;
    EXPECT_EQ(LoadFailure(w, Image(wrap, 1)), kFormat);
    // A bad second value: the first is freed with the module (the heap check sees it).
    Bytes badValue = body;
    Put32(badValue, kEmptyLineTable.size() + 20, 0x7777);
    TestModule b;
    EXPECT_EQ(LoadFailure(b, Image(badValue, 1)), kFormat);
}

TEST_F(ModuleImageTest, SizeHintsPreSizeOrAreIgnored) {
    Bytes image = Hex(kStopImage);
    // Make the header 46 bytes with hints.
    image.insert(image.begin() + 38, 8, 0);
    image[20] = 46;
    image[21] = 5;
    Put32(image, 38, 64);
    Put32(image, 42, 16);
    TestModule m;
    EXPECT_EQ(LoadFailure(m, image), 0u);
    EXPECT_NE(m.compiledCode, nullptr);
    // A hint far above what the image could hold is ignored, not allocated.
    Put32(image, 38, 0xFFFFFFFF);
    Put32(image, 42, 0x40000000);
    TestModule huge;
    EXPECT_EQ(LoadFailure(huge, image), 0u);
    EXPECT_NE(huge.compiledCode, nullptr);
}

}  // namespace

namespace {

const uint8_t* g_seenExtension = nullptr;
uint32_t g_seenExtensionSize = 0;
int g_extensionReleases = 0;
// The object an extension reader makes: a runtime block, so that one not released shows in
// the live block count.
struct CountedExtension : CodeExtension {
    void STDMETHODCALLTYPE Release() override {
        ++g_extensionReleases;
        this->~CountedExtension();
        FreeRuntimeBlock(this);
    }
    void STDMETHODCALLTYPE Evaluate(ValueCell*) override {}
};
void* KeepExtension(const uint8_t* record, uint32_t size) {
    g_seenExtension = record;
    g_seenExtensionSize = size;
    return static_cast<CodeExtension*>(new (AllocRuntimeBlock(sizeof(CountedExtension))) CountedExtension());
}

TEST_F(ModuleImageTest, ExtensionRecordsNeedTheirReader) {
    // RAISE of an extension record {0x101F, position, size 16, kind 3, 3 bytes of data}.
    Bytes body = kEmptyLineTable;
    Append32(body, 28), Append32(body, 0), Append32(body, 1), Append32(body, 9), Append32(body, 48);
    Append32(body, 23), Append32(body, 4), Append32(body, 28);
    Append32(body, 0x101F), Append32(body, 4), Append32(body, 16);
    for (uint8_t b : {3, 0xAA, 0xBB, 0xCC}) body.push_back(b);
    EXPECT_EQ(RaisedRow([] { SetImageExtensionReader(4, KeepExtension); }), int(kRowCannotRun));
    TestModule without;
    EXPECT_EQ(LoadFailure(without, Image(body, 1)), 0x10000 + kRowCannotRun);

    SetImageExtensionReader(kImageExtensionKind, KeepExtension);
    const Bytes image = Image(body, 1);
    const int blocksBefore = RuntimeLiveBlockCount();
    g_extensionReleases = 0;
    CountedText* name = CountedTextFromWide(L"Lib");
    {
        // A module class, which releases what its code's records hold when the code goes.
        ModuleItemInterface* library = NewLibraryModule(name, false);
        ModuleObject& m = *library->GetImplementation();
        EXPECT_EQ(LoadFailure(m, image), 0u);
        EXPECT_EQ(g_seenExtensionSize, 16u);
        EXPECT_EQ(g_seenExtension, image.data() + 30 + kEmptyLineTable.size() + 32);
        // The statement's operand is the extension record, holding the reader's object.
        ItemCursor* cursor = library->CreateCursor(0);
        const ExtensionRecord* extension = nullptr;
        for (void* r = cursor->NextItem(); r && !extension; r = cursor->NextItem())
            if (RecordKind(static_cast<uint8_t*>(r)) == kExExtension) extension = static_cast<const ExtensionRecord*>(r);
        cursor->Delete();
        ASSERT_NE(extension, nullptr);
        EXPECT_NE(extension->extension, nullptr);
        // Loading again over the module releases the first load's object with its code.
        EXPECT_EQ(LoadFailure(m, image), 0u);
        EXPECT_EQ(g_extensionReleases, 1);
        EXPECT_EQ(library->Release(), 0u);
    }
    FreeCountedText(name);
    // The module's code goes, and the object with it, once.
    EXPECT_EQ(g_extensionReleases, 2);
    EXPECT_EQ(RuntimeLiveBlockCount(), blocksBefore);
    // A wrong extension kind in the record is the format error.
    Bytes bad = body;
    bad[bad.size() - 4] = 2;
    TestModule k;
    EXPECT_EQ(LoadFailure(k, Image(bad, 1)), kFormat);
    SetImageExtensionReader(kImageExtensionKind, nullptr);
}

}  // namespace

namespace {

// Image handle h stands for the words {h - 1000, 7}; handle 13 cannot be bound.
class TestResolver final : public ImageObjectResolver {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE ImageHandleOf(const uint32_t handle[2], uint32_t* imageHandle) override {
        *imageHandle = handle[0] + 1000;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE BindImageHandle(uint32_t imageHandle, uint32_t handle[2]) override {
        if (imageHandle == 13) return E_FAIL;
        handle[0] = imageHandle - 1000;
        handle[1] = 7;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ResolveMemberName(const CountedText*, uint32_t*) override { return S_FALSE; }
    ULONG references = 1;
};

TEST_F(ModuleImageTest, ExternalCallsGoThroughTheResolver) {
    // RAISE of an external call {0x1021, position, n 0, length 20, image handle}.
    auto body = [](uint32_t imageHandle) {
        Bytes b = kEmptyLineTable;
        Append32(b, 28), Append32(b, 0), Append32(b, 1), Append32(b, 9), Append32(b, 52);
        Append32(b, 23), Append32(b, 4), Append32(b, 32);
        Append32(b, 0x1021), Append32(b, 4), Append32(b, 0), Append32(b, 20), Append32(b, imageHandle);
        return b;
    };
    TestModule without;
    EXPECT_EQ(LoadFailure(without, Image(body(1005), 1)), kFormat);

    TestResolver resolver;
    SetExternalObjectResolver(&resolver);
    EXPECT_EQ(resolver.references, 2u);
    TestModule m;
    EXPECT_EQ(LoadFailure(m, Image(body(1005), 1)), 0u);
    const auto* call = reinterpret_cast<const ExternalCallRecord*>(static_cast<const uint8_t*>(m.compiledCode) + 40);
    EXPECT_EQ(RecordKindOf(call->header), kExCallExternal);
    EXPECT_EQ(call->handle[0], 5u);
    EXPECT_EQ(call->handle[1], 7u);
    EXPECT_EQ(Body(Save(m)), body(1005));
    TestModule refused;
    EXPECT_NE(LoadFailure(refused, Image(body(13), 1)), 0u);
    EXPECT_EQ(refused.compiledCode, nullptr);

    ImageObjectResolver* got = GetExternalObjectResolver();
    EXPECT_EQ(got, &resolver);
    got->Release();
    SetExternalObjectResolver(nullptr);
    EXPECT_EQ(resolver.references, 1u);
}

}  // namespace
