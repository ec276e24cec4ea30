// Compiled modules through their images: a source compiled into one module is saved (S1),
// loaded into a fresh module and saved again (S2 = S1 byte for byte), and the loaded module
// runs to the same result as the compiled source says.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "classlib/exceptions.h"
#include "compiler/compilation_driver.h"
#include "macro/executor.h"
#include "macro/module_image.h"
#include "macro/runtime_options.h"
#include "macro/symbol_tables.h"
#include "macro/test_module.h"
#include "compiled_source_fixture.h"
#include "runtime_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Into a buffer of nonzero bytes, so that a word the save leaves unwritten shows.
Bytes Save(TestModule& m) {
    const uint32_t size = SaveModuleImage(&m, nullptr, 0);
    Bytes out(size, 0xA5);
    EXPECT_EQ(SaveModuleImage(&m, out.data(), size), size);
    return out;
}

const ValueCell* VariableR(const TestModule& module) {
    for (uint32_t i = 0; i < module.variables.count; ++i) {
        const VariableEntry* entry = module.variables.entries[i];
        if (std::wstring(entry->name->normalised.units) == L"R") {
            const uint32_t n = entry->number & kNumberMask;
            return n < module.variableCellCount ? &module.variableCells[n] : nullptr;
        }
    }
    return nullptr;
}

class ImageSources : public CompiledSourceTest {
protected:
    void Compile(TestModule& module, const wchar_t* text) {
        module.optionWords.options |= kOptionNoFolding;
        CountedText* source = CountedTextFromWide(text);
        try {
            if (IUnknown* names = CompileModule(&module, source, 0)) names->Release();
        } catch (CTvmException* e) {
            ADD_FAILURE() << "row " << e->m_record.innerCode;
            ClearPendingError();
        }
        FreeCountedText(source);
    }
    void RunCase(const struct Case& c, const std::string& where);
    // Every single-byte change and every cut of the source's image.
    void CheckMutatedImage(const wchar_t* source);
};

struct Case {
    const wchar_t* source;
    int32_t r;
};

TEST_F(ImageSources, SavedLoadedAndRunAgain) {
    const Case cases[] = {
        {L"DECLARE VARIABLE R\nR = 1 + 2 * 3 - (10 MOD 4)\n", 5},
        {L"DECLARE VARIABLE R, I\nR = 0\nFOR I = 1 TO 10\nR = R + I\nNEXT\n", 55},
        {L"DECLARE VARIABLE R, I\nR = 0\nFOR I = 10 TO 1 STEP -3\nR = R + I\nNEXT\n", 22},
        {L"DECLARE VARIABLE R, I\nR = 0\nFOR I = 1 TO 5\nIF I = 2 THEN\nCONTINUE FOR\nELSEIF I = 4 THEN\nEXIT FOR\n"
         L"ELSE\nR = R + I\nEND IF\nNEXT\n", 4},
        {L"DECLARE VARIABLE R\nR = 1\nDO WHILE R < 100\nR = R * 3\nLOOP\n", 243},
        {L"DECLARE VARIABLE R\nR = 1\nDO\nR = R + 1\nLOOP UNTIL R >= 7\n", 7},
        {L"DECLARE VARIABLE R\nR = 0\nDO\nR = R + 2\nIF R > 9 THEN\nEXIT DO\nEND IF\nLOOP\n", 10},
        {L"DECLARE VARIABLE R\nFUNCTION F(N)\nIF N <= 1 THEN\nF = 1\nELSE\nF = N * F(N - 1)\nEND IF\nEND FUNCTION\n"
         L"R = F(5)\n", 120},
        {L"DECLARE VARIABLE R\nFUNCTION G(A, B)\nG = A + B\nEND FUNCTION\n"
         L"R = G(40, 2)\n", 42},
        // More parameters than a few: each keeps its place.
        {L"DECLARE VARIABLE R\nFUNCTION G(P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, P11, P12, P13, P14, P15, P16, P17, P18)\n"
         L"G = P1 - P2 + P17 * 100 + P18 * 1000\nEND FUNCTION\n"
         L"R = G(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18)\n", 19699},
        // Names of one length that begin alike, in one block: each binds to its own entry.
        {L"DECLARE VARIABLE R\nFUNCTION G(AB1, AB2)\nDECLARE VARIABLE ABC1, ABC2\nABC1 = AB1 * 2\nABC2 = AB2\n"
         L"G = ABC1 - ABC2 + AB1\nEND FUNCTION\nR = G(10, 3)\n", 27},
        // ... and that also end alike: each interns as its own name.
        {L"DECLARE VARIABLE R\nFUNCTION G(AB1X, AB2X)\nG = AB1X * 10 + AB2X\nEND FUNCTION\nR = G(4, 2)\n", 42},
        {L"DECLARE VARIABLE R\nR = 0\nIF \"ab\" & \"\" & \"c\" = \"abc\" THEN\nR = 5\nEND IF\n", 5},
        {L"DECLARE VARIABLE R, E\nR = 0\nFOREACH E IN {1, 2, 3}\nR = R + E\nNEXT\n", 6},
        {L"DECLARE VARIABLE R, X\nX = 5\nR = 0\nSELECT CASE X\nCASE 1 TO 3, 9\nR = 1\nCASE IS >= 5\nR = 2\nEND SELECT\n", 2},
        {L"DECLARE VARIABLE R, X\nX = 4\nSELECT CASE X\nCASE 1 TO 3\nR = 1\nCASE ELSE\nR = 3\nEND SELECT\n", 3},
        // AND and OR inside a tree, with operands after them.
        {L"DECLARE VARIABLE R, X\nX = 4\nR = 0\nIF X > 1 AND X < 9 OR X = 0 THEN\nR = 6 + X\nEND IF\n", 10},
        {L"DECLARE VARIABLE R, A(2)\nRESIZE A(6)\nA(6) = 4\nRESIZE A(2 TO 7)\nA(7) = 5\nR = A(6) * 10 + A(7)\n", 45},
        {L"DECLARE VARIABLE R\nR = 0\nTRY\nR = 5 DIV 0\nEXCEPTION\nCASE \"ProgramError\", \"ArithmeticError\"\nR = 7\n"
         L"END TRY\n", 7},
        // Declared types of module variables, arrays and a function result.
        {L"DECLARE VARIABLE R, N AS INTEGER, A(3)\nFUNCTION F(X) AS INTEGER\nF = X + 1\nEND FUNCTION\n"
         L"A(1) = 4\nN = A(1)\nR = F(N) + 0\n", 5},
        // Statements of each kind in a branch that does not run, each sized as it is written.
        {L"DECLARE VARIABLE R, O, E\nR = 8\nIF R = 1 THEN\nWITH O\n..P = 4\nEND WITH\nSCAN\nCONTINUE SCAN\nNEXT\n"
         L"SCAN O\nR = 2\nNEXT\nDO UNTIL R\nLOOP\nDO\nLOOP WHILE R\nFOREACH E IN O\nNEXT\nRAISE 5\nSTOP\nEND IF\n", 8},
        // Constant LIKE and MATCH patterns, compiled with the code under OPTION MATCH, as
        // operators and as case items (the empty pattern matches every text; MATCH none).
        {L"OPTION MATCH\nDECLARE VARIABLE R, Y\nY = \"abc\"\nR = 0\nIF Y LIKE \"a*c\" THEN\nR = R + 1\nEND IF\n"
         L"IF Y LIKE \"x*\" THEN\nR = R + 10\nEND IF\nIF Y MATCH \"a\" THEN\nR = R + 100\nEND IF\n"
         L"IF Y LIKE \"\" THEN\nR = R + 300000\nEND IF\n"
         L"SELECT CASE Y\nCASE IS LIKE \"?b*\"\nR = R + 1000\nEND SELECT\n"
         L"SELECT CASE Y\nCASE IS MATCH \"abc\"\nR = R + 10000\nCASE ELSE\nR = R + 20000\nEND SELECT\n", 321001},
        // The function-name type declared for a result, a parameter, a local and a static.
        {L"DECLARE VARIABLE R\nFUNCTION G(N)\nG = N * 2\nEND FUNCTION\nFUNCTION H() AS FUNCTION\nH = \"G\"\n"
         L"END FUNCTION\nFUNCTION F(P AS FUNCTION)\nDECLARE VARIABLE X AS FUNCTION\n"
         L"DECLARE STATIC VARIABLE Y AS FUNCTION\nX = P\nY = H()\nF = X(1) + Y(20)\nEND FUNCTION\nR = F(\"G\")\n", 42},
        // Member calls on objects that are not there, in a branch that does not run.
        {L"DECLARE VARIABLE R, O\nR = 8\nIF R = 1 THEN\nR = O.G(1, 2)\nO.P = 3\nEND IF\n", 8},
    };
    for (const Case& c : cases) {
        const std::string where = testing::PrintToString(std::wstring(c.source));
        // The value stack keeps the blocks it grows by, and compiling alone leaves what it leaves
        // (the compiler's, counted apart); everything else goes with the modules.
        int32_t compiledOnly = RuntimeLiveBlockCount();
        {
            TestModule alone;
            alone.hasDeclarationHolder = false;
            Compile(alone, c.source);
        }
        compiledOnly = RuntimeLiveBlockCount() - compiledOnly;
        blocks_ += 2 * compiledOnly;
        const int32_t blocks = RuntimeLiveBlockCount() + compiledOnly;
        const uint32_t capacity = TheValueStack()->capacity;
        RunCase(c, where);
        int32_t stackBlocks = static_cast<int32_t>((TheValueStack()->capacity - capacity) / kValueStackBlockCells);
        if (capacity == 0 && TheValueStack()->capacity != 0) ++stackBlocks;
        EXPECT_EQ(RuntimeLiveBlockCount() - stackBlocks, blocks) << "blocks left by " << where;
    }
}

void ImageSources::RunCase(const Case& c, const std::string& where) {
    {
        // A module that keeps no declaration block across loads: its image has no 0x7000.
        TestModule compiled;
        compiled.hasDeclarationHolder = false;
        Compile(compiled, c.source);
        Bytes s1;
        try {
            s1 = Save(compiled);
        } catch (CTvmException* e) {
            ADD_FAILURE() << where << " save row " << e->m_record.innerCode;
            ResetErrorState();
            return;
        }
        TestModule loaded;
        try {
            LoadModuleImage(&loaded, s1.data(), static_cast<uint32_t>(s1.size()));
        } catch (COleException* e) {
            ADD_FAILURE() << where << " load " << std::hex << e->m_sc;
            e->Delete();
            return;
        } catch (CTvmException* e) {
            ADD_FAILURE() << where << " load row " << e->m_record.innerCode;
            ResetErrorState();
            return;
        }
        EXPECT_EQ(Save(loaded), s1) << where;
        try {
            RunMainBlock(static_cast<const MainBlockRecord*>(compiled.compiledCode), &compiled);
        } catch (CTvmException* e) {
            ADD_FAILURE() << where << " compiled run row " << e->m_record.innerCode;
            ResetErrorState();
        }
        try {
            RunMainBlock(static_cast<const MainBlockRecord*>(loaded.compiledCode), &loaded);
        } catch (CTvmException* e) {
            ADD_FAILURE() << where << " run row " << e->m_record.innerCode;
            ResetErrorState();
            return;
        }
        const ValueCell* r = VariableR(loaded);
        ASSERT_NE(r, nullptr) << where;
        EXPECT_EQ(r->type(), kTypeInt32) << where;
        EXPECT_EQ(r->v.i32, c.r) << where;
    }
}

}  // namespace

namespace {

// Every single-byte change of a real image loads or fails with an exception of the engine,
// never a crash, and a failure leaves the module empty.
// The second image holds constant patterns, which the reader compiles again.
TEST_F(ImageSources, MutatedImagesFailCleanly) {
    for (const wchar_t* source :
         {L"DECLARE VARIABLE R, X, E\nFUNCTION F(N)\nIF N <= 1 THEN\nF = 1\nELSE\nF = N * F(N - 1)\nEND IF\n"
          L"END FUNCTION\nX = 4\nSELECT CASE X\nCASE 1 TO 3\nR = 1\nCASE ELSE\nR = F(X)\nEND SELECT\n"
          L"FOREACH E IN {1, \"a\"}\nR = R & E\nNEXT\nTRY\nR = 1 DIV 0\nEXCEPTION\nCASE \"ArithmeticError\"\n"
          L"R = 0\nEND TRY\n",
          L"OPTION MATCH\nDECLARE VARIABLE R, Y\nR = Y LIKE \"a*[b]?\" OR Y MATCH \"c\"\nSELECT CASE Y\n"
          L"CASE IS LIKE \"*d\", IS MATCH \"\"\nR = 1\nEND SELECT\n"}) {
        CheckMutatedImage(source);
    }
}

void ImageSources::CheckMutatedImage(const wchar_t* source) {
    TestModule compiled;
    compiled.hasDeclarationHolder = false;
    Compile(compiled, source);
    const Bytes image = Save(compiled);
    uint32_t seed = 12345;
    for (size_t at = 0; at < image.size(); ++at) {
        for (uint8_t change : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)}) {
            Bytes b = image;
            seed = seed * 1103515245u + 12345u;
            b[at] ^= (at % 7 == 0) ? uint8_t(seed >> 16) | 1 : change;
            TestModule m;
            bool failed = true;
            try {
                LoadModuleImage(&m, b.data(), static_cast<uint32_t>(b.size()));
                failed = false;
            } catch (CTvmException*) {
                ResetErrorState();
            } catch (CException* e) {
                e->Delete();
            }
            if (failed) {
                EXPECT_EQ(m.compiledCode, nullptr) << at;
                EXPECT_EQ(m.code, nullptr) << at;
            }
        }
    }
    // Every cut of it, inside any record's fixed words or body, is the format error, read
    // without a byte past the cut: the bytes end where a page no access may touch begins.
    const size_t pages = image.size() / 4096 + 2;
    auto* area = static_cast<uint8_t*>(VirtualAlloc(nullptr, pages * 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(area, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(VirtualProtect(area + (pages - 1) * 4096, 4096, PAGE_NOACCESS, &old));
    uint8_t* const end = area + (pages - 1) * 4096;
    for (size_t cut = 0; cut < image.size(); ++cut) {
        std::memcpy(end - cut, image.data(), cut);
        TestModule m;
        HRESULT code = S_OK;
        try {
            LoadModuleImage(&m, end - cut, static_cast<uint32_t>(cut));
        } catch (COleException* e) {
            code = e->m_sc;
            e->Delete();
        }
        EXPECT_EQ(code, kImageFormatError) << "cut at " << cut;
        EXPECT_EQ(m.compiledCode, nullptr) << cut;
    }
    VirtualFree(area, 0, MEM_RELEASE);
}

DWORD WINAPI RunBody(void* body) {
    (*static_cast<const std::function<void()>*>(body))();
    return 0;
}
// Runs `body` on a thread whose stack reserves `bytes`.
void RunOnStackOf(uint32_t bytes, const std::function<void()>& body) {
    HANDLE thread = CreateThread(nullptr, bytes, RunBody, const_cast<std::function<void()>*>(&body),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

// A member chain O.A.A...A as deep as the compiler takes it saves, loads and saves again to
// the same bytes. On a thread of a smaller stack (1 MB, the least a thread is given here), the
// save is the stack shortage, each level checking the room it needs: unchecked, the levels that
// the main thread's stack holds overflow this one.
TEST_F(ImageSources, DeepMemberChainsRoundTripAndAreTheStackShortageOnASmallerStack) {
    std::wstring source = L"DECLARE VARIABLE O\nFUNCTION T\nT = O";
    for (int i = 0; i < 8000; ++i) source += L".A";
    source += L"\nEND FUNCTION\n";
    TestModule compiled;
    compiled.hasDeclarationHolder = false;
    Compile(compiled, source.c_str());
    const Bytes image = Save(compiled);
    const auto size = static_cast<uint32_t>(image.size());
    TestModule loaded;
    loaded.hasDeclarationHolder = false;
    ASSERT_EQ(RowRaisedBy([&] { LoadModuleImage(&loaded, image.data(), size); }), 0u);
    EXPECT_EQ(Save(loaded), image);

    uint32_t sizeRow = 0, writeRow = 0;
    RunOnStackOf(1024 * 1024, [&] {
        sizeRow = RowRaisedBy([&] { SaveModuleImage(&compiled, nullptr, 0); });
        Bytes buffer(size);
        writeRow = RowRaisedBy([&] { SaveModuleImage(&compiled, buffer.data(), size); });
    });
    EXPECT_EQ(g_stackOverflowState, 0u);  // found before the guard page: nothing to re-arm
    EXPECT_EQ(sizeRow, kErrStackShortage);
    EXPECT_EQ(writeRow, kErrStackShortage);
}

// Chains of AND and OR as deep as the compiler takes them save, load and save again to the
// same bytes: the reader takes no more stack for them than it had room for before it checked.
TEST_F(ImageSources, DeepAndOrChainsRoundTrip) {
    for (const wchar_t* op : {L" AND B", L" OR B"}) {
        std::wstring source = L"PUBLIC FUNCTION T(N)\nDECLARE VARIABLE B\nB = N\nT = B";
        for (int i = 0; i < 10000; ++i) source += op;
        source += L"\nEND FUNCTION\n";
        TestModule compiled;
        compiled.hasDeclarationHolder = false;
        Compile(compiled, source.c_str());
        const Bytes image = Save(compiled);
        TestModule loaded;
        loaded.hasDeclarationHolder = false;
        ASSERT_EQ(RowRaisedBy([&] { LoadModuleImage(&loaded, image.data(), static_cast<uint32_t>(image.size())); }), 0u)
            << testing::PrintToString(std::wstring(op));
        EXPECT_EQ(Save(loaded), image);
    }
}

uint32_t Get32(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The names in the module variables' record of an image whose only tables are the line table
// and that record.
std::vector<std::wstring> ModuleVariableNames(const Bytes& image) {
    std::vector<std::wstring> names;
    size_t at = image.at(20);
    EXPECT_EQ(Get32(image, at), 0x7001u);
    at += 8 + Get32(image, at + 4);
    EXPECT_EQ(Get32(image, at), 0x7013u);
    const uint32_t count = Get32(image, at + 4);
    const size_t end = at + Get32(image, at + 8);
    at += 12;
    while (at < end) {
        EXPECT_EQ(image.at(at), 0) << "untyped";
        const uint32_t units = Get32(image, at + 1);
        std::wstring name;
        for (uint32_t i = 0; i + 1 < units; ++i) name += wchar_t(image.at(at + 5 + 2 * i) | image.at(at + 6 + 2 * i) << 8);
        names.push_back(name);
        at += 5 + 2 * units;
    }
    EXPECT_EQ(at, end);
    EXPECT_EQ(names.size(), count);
    return names;
}

// A constant pattern stands in the image as its image code, its position and its text, then,
// for an operator, its text operand (here the module variable Y, code 0x1004); a case item's
// pattern stands alone.
TEST_F(ImageSources, ConstantPatternsAreWrittenAsTheirTexts) {
    TestModule compiled;
    compiled.hasDeclarationHolder = false;
    Compile(compiled, L"OPTION MATCH\nDECLARE VARIABLE Y, X\nX = Y LIKE \"b\"\nX = Y MATCH \"cd\"\n"
                      L"SELECT CASE Y\nCASE IS LIKE \"e*\", IS MATCH \"f\"\nEND SELECT\n");
    const Bytes image = Save(compiled);
    const auto u32 = [&](size_t at) {
        uint32_t v = 0;
        if (at + 4 <= image.size()) std::memcpy(&v, image.data() + at, 4);
        return v;
    };
    // Where the record of `code` with `text` stands, 0 when it is not there.
    const auto find = [&](uint32_t code, const std::wstring& text) -> size_t {
        for (size_t at = 0; at + 12 <= image.size(); ++at) {
            if (u32(at) != code || u32(at + 8) != text.size() + 1) continue;
            bool same = true;
            for (size_t i = 0; i <= text.size(); ++i)
                same = same && (image.at(at + 12 + 2 * i) | image.at(at + 13 + 2 * i) << 8) == (i < text.size() ? text[i] : 0);
            if (same) return at;
        }
        return 0;
    };
    const size_t like = find(0x300A, L"b"), match = find(0x300B, L"cd");
    ASSERT_NE(like, 0u);
    ASSERT_NE(match, 0u);
    EXPECT_EQ(u32(like + 12 + 4), 0x1004u);
    EXPECT_EQ(u32(match + 12 + 6), 0x1004u);
    const size_t likeItem = find(0x500A, L"e*"), matchItem = find(0x500B, L"f");
    ASSERT_NE(likeItem, 0u);
    ASSERT_NE(matchItem, 0u);
    EXPECT_EQ(matchItem, likeItem + 12 + 6);  // the items one after the other
}

// The module variables' record lists the declared variables by their numbers, whatever order
// the module's table keeps them in, and with numbers that are not the table's places too.
TEST_F(ImageSources, ModuleVariablesAreWrittenByNumber) {
    TestModule compiled;
    compiled.hasDeclarationHolder = false;
    Compile(compiled, L"DECLARE VARIABLE ZEBRA, APPLE\nDECLARE VARIABLE MANGO, BANANA\nAPPLE = 1\n");
    VariableTable& table = compiled.variables;
    ASSERT_EQ(table.count, 4u);
    std::vector<std::wstring> byNumber(4);
    for (uint32_t i = 0; i < table.count; ++i) {
        const VariableEntry* e = table.entries[i];
        ASSERT_LT(e->number & kNumberMask, 4u);
        byNumber[e->number & kNumberMask] = e->name->normalised.units;
    }
    const Bytes image = Save(compiled);
    EXPECT_EQ(ModuleVariableNames(image), byNumber);

    // The table in the opposite order: the same image.
    std::reverse(table.entries, table.entries + table.count);
    EXPECT_EQ(Save(compiled), image);
    std::reverse(table.entries, table.entries + table.count);

    // The first-numbered variable renumbered past the others' and the count: it comes last.
    VariableEntry* first = nullptr;
    for (uint32_t i = 0; i < table.count; ++i)
        if ((table.entries[i]->number & kNumberMask) == 0) first = table.entries[i];
    ASSERT_NE(first, nullptr);
    const uint32_t number = first->number;
    first->number = (number & ~kNumberMask) | 9;
    std::vector<std::wstring> renumbered(byNumber.begin() + 1, byNumber.end());
    renumbered.push_back(byNumber[0]);
    EXPECT_EQ(ModuleVariableNames(Save(compiled)), renumbered);
    first->number = number;
}

// A block's LOCAL and STATIC entries are written in the order of their numbers however their
// list is linked: each list turned around (its numbers then rise), short or longer than a few,
// gives the same image.
TEST_F(ImageSources, DeclaredListsAreWrittenByNumber) {
    std::wstring text = L"FUNCTION F(A)\nDECLARE VARIABLE S, K, Z\nDECLARE STATIC VARIABLE T, U\nF = A\nEND FUNCTION\n"
                        L"FUNCTION G()\nDECLARE VARIABLE ";
    for (int i = 0; i < 20; ++i) text += (i ? L", V" : L"V") + std::to_wstring(i);
    text += L"\nG = V0\nEND FUNCTION\n";
    TestModule compiled;
    compiled.hasDeclarationHolder = false;
    Compile(compiled, text.c_str());
    const Bytes image = Save(compiled);
    const auto turnAround = [](DeclaredEntry*& list) {
        DeclaredEntry* turned = nullptr;
        while (list) {
            DeclaredEntry* next = list->next;
            list->next = turned;
            turned = list;
            list = next;
        }
        list = turned;
    };
    uint32_t lists = 0;
    for (auto* block = static_cast<MainBlockRecord*>(compiled.scopes.chainHead); block;
         block = static_cast<MainBlockRecord*>(block->nextSegment)) {
        for (DeclaredEntry** list : {&block->lists.locals, &block->lists.statics})
            if (*list && (*list)->next) {
                turnAround(*list);
                ++lists;
            }
    }
    ASSERT_EQ(lists, 3u);
    EXPECT_EQ(Save(compiled), image);
}

// A buffer smaller than the image, by any number of bytes: the save raises the memory exception
// and writes nothing past the size it was given. Long names and a string literal take fields
// longer than the short ones, and the end of the buffer falls inside every kind of field.
TEST_F(ImageSources, SavingIntoASmallerBufferRaisesAndStaysInsideIt) {
    TestModule compiled;
    compiled.hasDeclarationHolder = false;
    Compile(compiled, L"DECLARE VARIABLE R, A_VARIABLE_WHOSE_NAME_IS_LONGER_THAN_THIRTY_TWO_UNITS\n"
                      L"FUNCTION A_PROCEDURE_WHOSE_NAME_IS_LONGER_THAN_THIRTY_TWO_UNITS(N)\n"
                      L"A_PROCEDURE_WHOSE_NAME_IS_LONGER_THAN_THIRTY_TWO_UNITS = N & \"a text of some length\"\n"
                      L"END FUNCTION\nA_VARIABLE_WHOSE_NAME_IS_LONGER_THAN_THIRTY_TWO_UNITS = 3\n"
                      L"FOR R = 1 TO A_VARIABLE_WHOSE_NAME_IS_LONGER_THAN_THIRTY_TWO_UNITS STEP 2\n"
                      L"R = A_PROCEDURE_WHOSE_NAME_IS_LONGER_THAN_THIRTY_TWO_UNITS(R)\nNEXT\n");
    const Bytes image = Save(compiled);
    ASSERT_GT(image.size(), 200u);
    constexpr uint8_t kGuard = 0xA5;
    for (uint32_t size = 0; size < image.size(); ++size) {
        Bytes buffer(size + 64, kGuard);
        bool memory = false;
        try {
            SaveModuleImage(&compiled, buffer.data(), size);
        } catch (CMemoryException* e) {
            memory = true;
            e->Delete();
        }
        EXPECT_TRUE(memory) << size;
        EXPECT_EQ(Bytes(buffer.begin() + size, buffer.end()), Bytes(64, kGuard)) << size;
    }
    Bytes exact(image.size() + 64, kGuard);
    EXPECT_EQ(SaveModuleImage(&compiled, exact.data(), static_cast<uint32_t>(image.size())), image.size());
    EXPECT_EQ(Bytes(exact.begin(), exact.begin() + image.size()), image);
    EXPECT_EQ(Bytes(exact.begin() + image.size(), exact.end()), Bytes(64, kGuard));
}

}  // namespace

namespace {

// One external object registered for images: names beginning "EXT" are its members, the
// member of number k (the name's length) having the handle words {k, 0xE0} and the image
// handle 500 + k; "BAD" names are refused. `during` runs once, inside the next answer.
class ExternalObject final : public ImageObjectResolver {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    HRESULT STDMETHODCALLTYPE ResolveMemberName(const CountedText* name, uint32_t handle[2]) override {
        const std::wstring text(name->units);
        if (_wcsnicmp(text.c_str(), L"BAD", 3) == 0) return E_ACCESSDENIED;
        if (_wcsnicmp(text.c_str(), L"EXT", 3) != 0) return S_FALSE;
        handle[0] = static_cast<uint32_t>(text.size());
        handle[1] = 0xE0;
        return Answered();
    }
    HRESULT STDMETHODCALLTYPE ImageHandleOf(const uint32_t handle[2], uint32_t* imageHandle) override {
        if (handle[1] != 0xE0) return E_INVALIDARG;
        *imageHandle = 500 + handle[0];
        return Answered();
    }
    HRESULT STDMETHODCALLTYPE BindImageHandle(uint32_t imageHandle, uint32_t handle[2]) override {
        handle[0] = imageHandle - 500;
        handle[1] = 0xE0;
        return Answered();
    }
    ULONG references = 1;
    std::function<void()> during;

private:
    HRESULT Answered() {
        if (during) {
            const std::function<void()> once = std::move(during);
            during = nullptr;
            once();
        }
        return S_OK;
    }
};

uint32_t ModeEightCompile(TestModule& module, const wchar_t* text) {
    CountedText* source = CountedTextFromWide(text);
    uint32_t row = 0;
    try {
        if (IUnknown* names = CompileModule(&module, source, 8)) names->Release();
    } catch (CTvmException* e) {
        row = e->m_record.innerCode;
        ClearPendingError();
    }
    FreeCountedText(source);
    return row;
}

uint32_t KindOfCode(const TestModule& module) {
    return module.compiledCode ? RecordKindOf(*static_cast<const uint32_t*>(module.compiledCode)) : 0;
}

// Compile mode 8 resolves called names through the resolver registered for images; the call it
// makes is saved with the image handle and loaded back to the same handle words.
TEST_F(ImageSources, ModeEightExternalCallsResolveThroughTheImageResolver) {
    ExternalObject object;
    SetExternalObjectResolver(&object);
    {
        // Modules that keep no declaration block: the image holds no 0x7000 record.
        TestModule compiled;
        compiled.hasDeclarationHolder = false;
        ASSERT_EQ(ModeEightCompile(compiled, L"ExtSum(1, 2)"), 0u);
        ASSERT_EQ(KindOfCode(compiled), 161u);
        const auto* call = static_cast<const ExternalCallRecord*>(compiled.compiledCode);
        EXPECT_EQ(call->handle[0], 6u);
        EXPECT_EQ(call->handle[1], 0xE0u);
        EXPECT_EQ(call->arguments.count, 2u);

        const Bytes image = Save(compiled);
        // The record after the header and the line table: {0x1021, position, n, length, image handle}.
        size_t at = image[20];
        uint32_t words[5];
        ASSERT_GE(image.size(), at + 8);
        std::memcpy(words, image.data() + at, 8);
        if (words[0] == 0x7001) at += 8 + words[1];
        ASSERT_GE(image.size(), at + sizeof words);
        std::memcpy(words, image.data() + at, sizeof words);
        EXPECT_EQ(words[0], 0x1021u);
        EXPECT_EQ(words[2], 2u);
        EXPECT_EQ(words[4], 506u);

        TestModule loaded;
        loaded.hasDeclarationHolder = false;
        LoadModuleImage(&loaded, image.data(), static_cast<uint32_t>(image.size()));
        ASSERT_EQ(KindOfCode(loaded), 161u);
        const auto* back = static_cast<const ExternalCallRecord*>(loaded.compiledCode);
        EXPECT_EQ(back->handle[0], 6u);
        EXPECT_EQ(back->handle[1], 0xE0u);
        EXPECT_EQ(Save(loaded), image);
    }
    {
        // Other names stay ordinary calls; a refusal is raised as the error of its HRESULT.
        TestModule other;
        ASSERT_EQ(ModeEightCompile(other, L"Other(1)"), 0u);
        EXPECT_EQ(KindOfCode(other), 142u);
        TestModule refused;
        EXPECT_EQ(ModeEightCompile(refused, L"BadOne(1)"), RowForHResult(E_ACCESSDENIED));
    }
    SetExternalObjectResolver(nullptr);
    EXPECT_EQ(object.references, 1u);
    TestModule unresolved;
    ASSERT_EQ(ModeEightCompile(unresolved, L"ExtSum(1, 2)"), 0u);
    EXPECT_EQ(KindOfCode(unresolved), 142u);
}

// The resolver is host code that answers in the middle of a compile (mode 8), a save and a
// load. There a compile or load of the module being worked on is row 15, and so is a save of a
// module being compiled or loaded, while a save inside a save only reads the module and goes on;
// the outer work ends as it would have alone.
TEST_F(ImageSources, WorkOnAModuleInsideItsOwnCompileSaveOrLoadIsRefused) {
    ExternalObject object;
    SetExternalObjectResolver(&object);
    constexpr wchar_t kText[] = L"ExtSum(1, 2) + ExtTwo(3)";
    TestModule source;
    source.hasDeclarationHolder = false;
    ASSERT_EQ(ModeEightCompile(source, kText), 0u);
    const Bytes image = Save(source);

    enum Work { kCompile, kSave, kLoad };
    const char* const names[] = {"compile", "save", "load"};
    for (const Work outer : {kCompile, kSave, kLoad}) {
        for (const Work inner : {kCompile, kSave, kLoad}) {
            SCOPED_TRACE(std::string(names[inner]) + " inside " + names[outer]);
            TestModule module;
            module.hasDeclarationHolder = false;
            if (outer == kSave) ASSERT_EQ(ModeEightCompile(module, kText), 0u);
            uint32_t innerRow = ~0u;
            object.during = [&] {
                if (inner == kCompile)
                    innerRow = ModeEightCompile(module, L"1 + 2");
                else if (inner == kSave)
                    innerRow = RowRaisedBy([&] { Save(module); });
                else
                    innerRow = RowRaisedBy(
                        [&] { LoadModuleImage(&module, image.data(), static_cast<uint32_t>(image.size())); });
            };
            if (outer == kCompile) {
                EXPECT_EQ(ModeEightCompile(module, kText), 0u);
                EXPECT_EQ(Save(module), image);
            } else if (outer == kSave) {
                EXPECT_EQ(Save(module), image);
            } else {
                EXPECT_EQ(RowRaisedBy([&] {
                              LoadModuleImage(&module, image.data(), static_cast<uint32_t>(image.size()));
                          }),
                          0u);
                EXPECT_EQ(Save(module), image);
            }
            EXPECT_EQ(innerRow, outer == kSave && inner == kSave ? 0u : kRowCannotRun);
            object.during = nullptr;
        }
    }
    SetExternalObjectResolver(nullptr);
    EXPECT_EQ(object.references, 1u);
}

// A resolver that replaces itself while it answers is held until its answer returns.
TEST_F(ImageSources, AResolverReplacedWhileItAnswersIsHeldUntilItReturns) {
    constexpr wchar_t kText[] = L"ExtSum(1, 2)";
    ExternalObject object;
    SetExternalObjectResolver(&object);
    TestModule compiled;
    compiled.hasDeclarationHolder = false;
    ULONG held = 0;
    const auto replaceItself = [&] {
        SetExternalObjectResolver(nullptr);
        held = object.references;
        SetExternalObjectResolver(&object);
    };
    object.during = replaceItself;
    ASSERT_EQ(ModeEightCompile(compiled, kText), 0u);
    EXPECT_EQ(held, 2u) << "compile";
    held = 0;
    object.during = replaceItself;
    const Bytes image = Save(compiled);
    EXPECT_EQ(held, 2u) << "save";
    TestModule loaded;
    loaded.hasDeclarationHolder = false;
    held = 0;
    object.during = replaceItself;
    LoadModuleImage(&loaded, image.data(), static_cast<uint32_t>(image.size()));
    EXPECT_EQ(held, 2u) << "load";
    EXPECT_EQ(Save(loaded), image);
    SetExternalObjectResolver(nullptr);
    EXPECT_EQ(object.references, 1u);
}

}  // namespace
